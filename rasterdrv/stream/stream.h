// The printer stream: PJL job header, framed raster pages and job end block.
//
// The builders in the first half produce the exact bytes from explicit
// parameters; the device-record entry points (Prnt_*, PJL_* with a record)
// gather those parameters and write the bytes to the spooler or the dispatch
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// --- Stream constants -------------------------------------------------------

#define PJL_UEL "\x1B%-12345X"
// Printer reset, then a PJL cancel of whatever job the printer still holds.
#define PJL_CANCEL_PREFIX "\x1B" "E" PJL_UEL "@PJL CANCEL\r\n@PJL EOJ\r\n" PJL_UEL
#define PJL_ENTER_LANGUAGE "@PJL ENTER LANGUAGE=CRGDI\r\n"
#define PJL_ALIGNMENT_LINE "@PJL COMMENT DATA ALIGNMENT 512\r\n"
#define PJL_DRIVER_VERSION "20.21.05.19"
inline constexpr size_t PJL_ALIGNMENT_LINE_LEN = 33;
inline constexpr uint32_t PJL_ALIGNMENT = 512;

// DriverFeature bits the stream writer reads.
enum : uint32_t {
  DF_DISABLE_COMPRESS = 1u << 0,
  DF_OKTAV_ATM = 1u << 4,
  DF_PJL_COPY_INDEX = 1u << 17,
  DF_LONG_PAPER = 1u << 19,
  DF_COLOR_PRINTER = 1u << 21,
  DF_QX7_CHIP = 1u << 24,
  DF_A3 = 1u << 25,
  DF_FAKE_PRINTER = 1u << 26,
  DF_GDI = 1u << 27,
  DF_FAX = 1u << 30,
};
// PrinterFeature bits (from the printer's CAP_FEATURE codes).
enum : uint16_t {
  PF_SECURE_PRINT = 0x02,
  PF_PRINTER_COPIES = 0x04,
  PF_DEEP_SLEEP = 0x1000,
  PF_CHECK_VALUE = 0x10,
  PF_IMPR = 0x20,
  PF_NO_COMPRESS = 0x40,
  PF_TWO_BIT = 0x80,
  PF_ENCRYPTION = 0x100,
  PF_HOST_TONER_SAVE = 0x200,
  PF_RET = 0x400,
};
inline constexpr uint32_t TRAY_AUTO_SELECT = 250;
inline constexpr uint8_t PAPER_CODE_LONG_PAPER = 37;  // '%'

// --- Page header --------------------------------------------------------------

#pragma pack(push, 1)
struct GdiPageHeader {
  char reset[2];         // ESC "E"
  char magic[4];         // "GDI" and a 0 byte
  uint32_t width;        // raster width in pixels
  uint32_t height;       // lines
  uint32_t rawSize;      // uncompressed raster bytes
  uint32_t payloadLen;   // N: encoded data with check value, before encryption
  uint32_t blackDots;    // black dot count
  uint8_t paper;         // paper list index, or 37 on long-paper models
  uint8_t media;         // media code
  uint8_t tray;          // tray code (automatic selection mapped)
  int8_t collateType;    // CollateType when 2 or more, else 0
  uint8_t bitsPerSample; // 1, or 2 in two-bit mode
  uint8_t planes;        // colour planes
  uint8_t monoType;      // mono type of the page
  uint8_t compressMode;  // 0..4
};
#pragma pack(pop)
static_assert(sizeof(GdiPageHeader) == 34);
static_assert(offsetof(GdiPageHeader, reset) == 0);
static_assert(offsetof(GdiPageHeader, magic) == 2);
static_assert(offsetof(GdiPageHeader, width) == 6);
static_assert(offsetof(GdiPageHeader, height) == 10);
static_assert(offsetof(GdiPageHeader, rawSize) == 14);
static_assert(offsetof(GdiPageHeader, payloadLen) == 18);
static_assert(offsetof(GdiPageHeader, blackDots) == 22);
static_assert(offsetof(GdiPageHeader, paper) == 26);
static_assert(offsetof(GdiPageHeader, media) == 27);
static_assert(offsetof(GdiPageHeader, tray) == 28);
static_assert(offsetof(GdiPageHeader, collateType) == 29);
static_assert(offsetof(GdiPageHeader, bitsPerSample) == 30);
static_assert(offsetof(GdiPageHeader, planes) == 31);
static_assert(offsetof(GdiPageHeader, monoType) == 32);
static_assert(offsetof(GdiPageHeader, compressMode) == 33);

// Values that go into one page header, before the stream's mapping rules.
struct PageHeaderParams {
  uint32_t driverFeature = DF_GDI;
  uint32_t width = 0, height = 0, rawSize = 0, payloadLen = 0, blackDots = 0;
  uint32_t paperIndex = 0;  // curPaper
  uint32_t mediaCode = 0;
  uint32_t trayCode = 0;  // printer tray id, 250 = automatic selection
  int32_t collateType = 0;
  bool twoBit = false;
  bool twinColor = false;
  uint32_t monoType = 0;
  uint32_t compressMode = 0;
};
// Fills the 34-byte header (integers little-endian).
void PJL_PackPageHeader(const PageHeaderParams& p, GdiPageHeader* out);

// --- Job header and end block ---------------------------------------------------

// A text that may be missing because it could not be converted to the code
// page of the stream.
struct PjlText {
  std::string text;
  bool ok = true;
};

// Everything the type 2 (print) job header says, already converted to the
// ANSI code page. Secrets (secPassword, actPwd, order codes) are only ever
// placed in lines marked secret, which the debug log never shows.
struct PjlJobParams {
  uint32_t driverFeature = DF_GDI;
  uint16_t printerFeature = 0;
  std::string jobName;       // JobName (tick count text)
  uint32_t copyIndex = 0;    // copy index of the software spool (bit 17)
  uint32_t cCopies = 1;
  uint32_t pjlTimeout = 0;   // pdm.PJLTimeOut
  std::string docName;       // document name as the spooler has it (ANSI)
  PjlText userName, machineName, deviceName, portName, printerIP;
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int jbigOrder = 0, jbigOptions = 8;
  // Print-order integration (DriverFeature bit 4).
  uint32_t workType = 0;
  std::string orderAuthCode, orderNo, orderAppIP, orderAppPort, orderNotifyURL, orderCheckAuthURL;
  // Secure print and accounting.
  uint32_t secLevel = 0;
  PjlText secID, secPassword;
  uint32_t holdLimit = 0;
  bool accounting = false;
  PjlText actName, actPwd;
  // Print settings.
  bool tonerSave = false;
  uint32_t density = 0;
  uint32_t trayCode = 0;
  bool duplexEnable = false;
  uint32_t duplexMode = 0;
  uint32_t resolutionID = 3;
  bool fallback1200 = false;
  uint32_t dmPrintQuality = 600;
  bool collate = false;
  uint32_t dmCopies = 1;
  bool bidi = false;          // level-2 attributes have PRINTER_ATTRIBUTE_ENABLE_BIDI
  uint32_t bookletMode = 0;
  int32_t firstPageOri = 1;
  uint32_t nup = 1;
};

struct PjlLine {
  std::string text;     // bytes sent to the printer
  bool secret = false;  // never logged as it is
};

// The document name of the job header: the part after the last "\" (or "/"),
// the part after " - " when "Microsoft" precedes it, names longer than 64
// bytes cut to 63.
std::string PJL_JobDocName(const std::string& docName);
// Builds the type 2 job header. Returns false (and no lines) when a value the
// header must carry could not be converted.
bool PJL_BuildStartJobType2(const PjlJobParams& p, std::vector<PjlLine>& lines);

// Type 3 (fax) job header.
struct PjlFaxParams {
  std::u16string docName;  // pwDocName
  uint32_t faxDelay = 0;
  int32_t orientation = 1;
  std::vector<PjlText> faxNumbers;  // recipients in order, converted to ANSI
  bool accounting = false;
  PjlText actName, actPwd;
};
// The fax document name: "Fax-" and pwDocName after its last separator, the
// " - " rule, names longer than 60 characters cut to 59; UTF-8.
std::string PJL_FaxJobName(const std::u16string& docName);
// Returns false when a recipient or accounting value could not be converted;
// the header is then not written and the job fails.
bool PJL_BuildStartJobType3(const PjlFaxParams& p, std::vector<PjlLine>& lines);

// Type 2 end block. jobSize is the byte count written for the job so far;
// the alignment line is added when jobSize + block length is a multiple of
// 512. *aligned tells whether it was.
struct PjlCloseParams {
  uint32_t driverFeature = DF_GDI;
  uint16_t printerFeature = 0;
  uint32_t secLevel = 0;
  std::string docName;  // as written in the header (PJL_JobDocName)
  uint32_t pageCount = 0;
  uint32_t nup = 1;
};
std::string PJL_BuildCloseJobType2(const PjlCloseParams& p, uint32_t jobSize, bool* aligned);
std::string PJL_BuildCloseJobType3();

// Joins lines into the stream text.
std::string PJL_JoinLines(const std::vector<PjlLine>& lines);
// The same text for the debug log: secret lines keep their key and show
// "****" as their value.
std::string PJL_RedactLine(const PjlLine& line);

// Running job counters: bytes written and their byte sum.
void Prnt_AddToJobCounters(uint32_t* jobSize, uint32_t* jobChecksum, const uint8_t* data, size_t length);

// ANSI (system code page) text to UTF-8, in place.
void MISC_AsciiToUTF8(std::string& text);
