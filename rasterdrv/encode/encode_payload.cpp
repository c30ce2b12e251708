// Assembly of one page payload: check value, compression, BIH removal and
// encryption framing.
#include "encode.h"

#include <new>

namespace {
// Writes the lowest byte first: 0x12345678 becomes 78 56 34 12.
void AppendLE32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
}  // namespace

bool Prnt_BuildPayload(uint8_t* bits, uint32_t widthPx, uint32_t widthBytes, uint32_t height,
                       const PayloadParams& p, std::vector<uint8_t>& payload, uint32_t* checkValue) {
  payload.clear();
  // Only modes 3 and 4 carry a check value; it is taken before compression because the corner
  // variant overwrites the raster's corner bytes, which are then compressed as marked.
  const bool withCheck = p.compressMode == COMPRESS_JBIG_CHK || p.compressMode == COMPRESS_JBIG_BIH_CHK;
  uint32_t check = 0;
  if (withCheck) {
    check = p.qx7 ? Prnt_DataPatternChkSum(bits, widthPx, widthBytes, height)
                  : Prnt_DataPatternChkSum_old(bits, widthPx, widthBytes, height);
  }
  // Callers receive 0 when the mode has no check value.
  if (checkValue != nullptr) *checkValue = check;

  try {
    if (p.compressMode == COMPRESS_NONE) {
      if (bits == nullptr) return false;
      payload.assign(bits, bits + static_cast<size_t>(widthBytes) * height);
    } else {
      payload.reserve(static_cast<size_t>(widthBytes) * height / 8 + 1024);
      // A result of 20 bytes or less is at most the BIH with no image data, so the page fails.
      if (Prnt_JbigEncode(bits, widthPx, height, widthBytes, p.jbigOrder, p.jbigOptions, payload) <= JBIG_BIH_SIZE) {
        payload.clear();
        return false;
      }
      if (p.compressMode == COMPRESS_JBIG || p.compressMode == COMPRESS_JBIG_CHK) {
        payload.erase(payload.begin(), payload.begin() + JBIG_BIH_SIZE);
      }
    }
    if (withCheck) AppendLE32(payload, check);
  } catch (const std::bad_alloc&) {
    payload.clear();
    return false;
  }
  return !payload.empty();
}

// The cipher is built in a separate vector and swapped in only at the end, so any failure leaves
// payload untouched; 100 bytes encrypt to 112, and the framed payload is 116 bytes starting 70 00
// 00 00.
int Prnt_EncryptPayload(std::vector<uint8_t>& payload, const char* keyText, const char* ivText) {
  std::vector<uint8_t> cipher;
  const int rc = EncryptionAES(payload.data(), payload.size(), keyText, ivText, cipher);
  if (rc != AES_OK) return rc;
  try {
    std::vector<uint8_t> framed;
    framed.reserve(4 + cipher.size());
    AppendLE32(framed, static_cast<uint32_t>(cipher.size()));
    framed.insert(framed.end(), cipher.begin(), cipher.end());
    payload.swap(framed);
  } catch (const std::bad_alloc&) {
    return AES_ERR_MEMORY;
  }
  return AES_OK;
}
