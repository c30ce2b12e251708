// Page data encoding: the steps that turn a finished one-bit page raster into
// the payload of one printer-stream page (toner saving, black-dot count,
// two-bit expansion, JBIG, check values, AES).
//
// The routines in the first half work on explicit buffers and sizes so that
// they can be used (and tested) without a device record; the page-job entry
// points at the end wire them to the page work slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Compression modes (compressMode of the device record and the page job).
enum : uint32_t {
  COMPRESS_NONE = 0,
  COMPRESS_JBIG = 1,          // JBIG without its 20-byte header (BIH)
  COMPRESS_JBIG_BIH = 2,      // JBIG with the BIH
  COMPRESS_JBIG_CHK = 3,      // as 1, followed by a 4-byte check value
  COMPRESS_JBIG_BIH_CHK = 4,  // as 2, followed by a 4-byte check value
};

inline constexpr size_t JBIG_BIH_SIZE = 20;
// Payload of a blank page of a blank-page job.
inline constexpr uint8_t BLANK_PAGE_MARKER[2] = {0xFF, 0x02};
// Byte that replaces the four corner bytes of the raster once their values
// have been folded into the corner check value; the printer firmware expects
// this value in all four corners before it restores them.
inline constexpr uint8_t CORNER_MARKER_BYTE = 0xA5;
// Value of the corner check value when the raster is unusable.
inline constexpr uint32_t CORNER_CHKSUM_INVALID = 0xAABBCCDDu;

// Results of EncryptionAES.
enum : int {
  AES_OK = 1,
  AES_ERR_ARGS = -2,    // missing argument or failed key set-up
  AES_ERR_MEMORY = -3,  // out of memory
};
inline constexpr size_t AES_KEY_LEN = 16;

// --- Raster steps -----------------------------------------------------------

// Number of 1 bits of every byte value.
extern const std::array<uint8_t, 256> g_BitCountTable;
uint32_t Prnt_CountBlackDots(const uint8_t* data, size_t length);

// Toner-saving thinning table for a resolution code (4 = 1200 x 1200 dpi,
// any other code the 600-dpi rules).
void Prnt_BuildTonerSaveTable(uint32_t resolutionID, uint8_t table[256]);
void Prnt_ApplyByteTable(uint8_t* data, size_t length, const uint8_t table[256]);

// Two bits per pixel: each source byte becomes two bytes, pixel 1 -> bits 10,
// pixel 0 -> bits 00, high nibble first. dst must hold 2 * length bytes.
void Prnt_ExpandTwoBit(const uint8_t* src, size_t length, uint8_t* dst);

// Corner check value (QX7 controllers): TL<<24 | TR<<16 | BL<<8 | BR of the
// corner bytes, lines of widthPx/8 bytes at a stride of widthBytes; the four
// corners are then set to CORNER_MARKER_BYTE. CORNER_CHKSUM_INVALID when the
// raster is missing or narrower than one byte.
uint32_t Prnt_DataPatternChkSum(uint8_t* bits, uint32_t widthPx, uint32_t widthBytes, uint32_t height);
// Sampled check value (other controllers): for every line i that is a
// multiple of 32, the byte at column i mod (widthPx/8); then the last byte of
// the raster. 0 when the raster is missing or narrower than 8 pixels.
uint32_t Prnt_DataPatternChkSum_old(const uint8_t* bits, uint32_t widthPx, uint32_t widthBytes, uint32_t height);

// --- JBIG -------------------------------------------------------------------

// JBIG-encodes a one-plane raster (MSB first, 1 = black) as one layer and one
// stripe covering the whole page, appending the bi-level image entity (BIH
// included) to out. Lines are widthBytes apart; when that differs from
// (width + 7) / 8 the lines are repacked first. Order values of 16 or more
// are taken as 0. Returns the number of bytes appended (0 on failure).
size_t Prnt_JbigEncode(const uint8_t* bits, uint32_t width, uint32_t height, uint32_t widthBytes, int order,
                       int options, std::vector<uint8_t>& out);

// --- AES --------------------------------------------------------------------

// AES-128-CBC with the key and IV taken as the 16 ASCII bytes of keyText and
// ivText. The input is padded to the next multiple of 16 with k bytes of value
// k (a full block when already aligned). output receives the cipher text.
// AES_OK, AES_ERR_ARGS (missing arguments, a key or IV text that is not 16
// bytes, a failed key set-up) or AES_ERR_MEMORY; on failure output is empty.
int EncryptionAES(const uint8_t* input, size_t length, const char* keyText, const char* ivText,
                  std::vector<uint8_t>& output);

// Key material used when the printer data names none. The values belong to
// the printer model's firmware; installations override them per printer with
// the printer-data strings AES_KEY_VALUE_NAME and AES_IV_VALUE_NAME.
struct AesKeyDefaults {
  const char* key;
  const char* iv;
};
extern const AesKeyDefaults g_AesKeyDefaults;
#define AES_KEY_VALUE_NAME u"AESKey"
#define AES_IV_VALUE_NAME u"AESIV"

// --- Whole payload ------------------------------------------------------------

// Builds the payload of one page from a raster that has already been thinned,
// counted and (in two-bit mode) expanded: optional check value (which marks
// the corners of the raster in place), compression by mode, BIH removal for
// modes 1 and 3, check value appended little-endian. widthPx is the width of
// the raster as encoded (doubled in two-bit mode). Returns false when the
// encoder produced nothing.
struct PayloadParams {
  uint32_t compressMode = COMPRESS_JBIG;
  bool qx7 = false;  // DriverFeature bit 24: corner check value
  int jbigOrder = 0;
  int jbigOptions = 8;
};
bool Prnt_BuildPayload(uint8_t* bits, uint32_t widthPx, uint32_t widthBytes, uint32_t height,
                       const PayloadParams& p, std::vector<uint8_t>& payload, uint32_t* checkValue);

// Replaces payload by the 4-byte little-endian cipher length L followed by the
// L bytes of cipher text. Returns the EncryptionAES result; on failure the
// payload is left unchanged and the caller must fail the page.
int Prnt_EncryptPayload(std::vector<uint8_t>& payload, const char* keyText, const char* ivText);
