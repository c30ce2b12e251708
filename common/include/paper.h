// Paper, resolution, tray and media tables, and the paper geometry shared by
// the drivers: paper codes and sizes turned into device pixels, margins and
// scale factors, and the bilinear scaler of page images.
#pragma once

#include <stdint.h>

#include "windows.h"

// ---- records ------------------------------------------------------------

#pragma pack(push, 1)
// One row of the built-in paper table and of every paper list (62 bytes).
// Sizes are in hundredths of a millimetre. Bytes 12..43 are zero in the
// table; in a computed paper format they hold pixel sizes at the chosen
// resolution (Lres_CalPaperFormat).
typedef struct _PaperEntry {
  int16_t code;             // 0   dmPaperSize value; -1 ends a table
  int16_t doubleCode;       // 2   paper holding two of these side by side (0: none)
  int16_t nameId;           // 4   string resource id of the name
  int16_t zero;             // 6
  int32_t strId;            // 8   the same string id; this copy loads the name
  int32_t outXPhys;         // 12  output (printable) width
  int32_t outYPhys;         // 16  output height
  int32_t XPhys;            // 20  drawing width
  int32_t YPhys;            // 24  drawing height
  int32_t XPrintingOffset;  // 28  left margin
  int32_t YPrintingOffset;  // 32  top margin
  int32_t XPaperSize;       // 36  paper width
  int32_t YPaperSize;       // 40  paper length
  int32_t width;            // 44  hundredths of a millimetre
  int32_t length;           // 48  hundredths of a millimetre
  int16_t paper_type;       // 52  the printer's paper id (bit 7: other feeding direction)
  uint32_t attrib;          // 54  attribute bits from the printer description
  int16_t enabled;          // 58  bit 0: listed by the printer description
  int16_t feeding;          // 60  feeding direction code, 1 or 2
} PaperEntry, *PPaperEntry;

// One row of the resolution table.
typedef struct _ResolutionEntry {
  int16_t id;
  int16_t xdpi;
  int16_t ydpi;
  int16_t allowed;
} ResolutionEntry;

// One row of the tray or media table and lists (14 bytes).
typedef struct _TrayMediaEntry {
  int16_t code;       // 0   dmDefaultSource or dmMediaType value; -1 ends a list
  int32_t nameId;     // 2   string resource id of the name
  int16_t printerId;  // 6   the printer's id for it
  uint32_t attrib;    // 8   attribute bits from the printer description
  int16_t enabled;    // 12
} TrayMediaEntry, TrayEntry, MediaEntry;
#pragma pack(pop)

static_assert(sizeof(PaperEntry) == 62);
static_assert(offsetof(PaperEntry, doubleCode) == 2);
static_assert(offsetof(PaperEntry, nameId) == 4);
static_assert(offsetof(PaperEntry, zero) == 6);
static_assert(offsetof(PaperEntry, strId) == 8);
static_assert(offsetof(PaperEntry, outXPhys) == 12);
static_assert(offsetof(PaperEntry, outYPhys) == 16);
static_assert(offsetof(PaperEntry, XPhys) == 20);
static_assert(offsetof(PaperEntry, YPhys) == 24);
static_assert(offsetof(PaperEntry, XPrintingOffset) == 28);
static_assert(offsetof(PaperEntry, YPrintingOffset) == 32);
static_assert(offsetof(PaperEntry, XPaperSize) == 36);
static_assert(offsetof(PaperEntry, YPaperSize) == 40);
static_assert(offsetof(PaperEntry, width) == 44);
static_assert(offsetof(PaperEntry, length) == 48);
static_assert(offsetof(PaperEntry, paper_type) == 52);
static_assert(offsetof(PaperEntry, attrib) == 54);
static_assert(offsetof(PaperEntry, enabled) == 58);
static_assert(offsetof(PaperEntry, feeding) == 60);
static_assert(sizeof(ResolutionEntry) == 8);
static_assert(sizeof(TrayMediaEntry) == 14);
static_assert(offsetof(TrayMediaEntry, nameId) == 2);
static_assert(offsetof(TrayMediaEntry, printerId) == 6);
static_assert(offsetof(TrayMediaEntry, attrib) == 8);
static_assert(offsetof(TrayMediaEntry, enabled) == 12);

// ---- tables ---------------------------------------------------------------

#define PAPER_TABLE_ROWS 24
#define RESOLUTION_TABLE_ROWS 6
#define TRAY_TABLE_ROWS 6
#define MEDIA_TABLE_ROWS 10
// Lists built from the printer description hold at most this many rows
// before their end row (code -1); arrays are LIST_MAX_ROWS + 1 long.
#define LIST_MAX_ROWS 25
#define LIST_SIZE (LIST_MAX_ROWS + 1)

// Each table ends with a row whose code (or id) is -1.
extern const PaperEntry g_PaperTable[PAPER_TABLE_ROWS + 1];
extern const ResolutionEntry g_ResolutionTable[RESOLUTION_TABLE_ROWS + 1];
extern const TrayMediaEntry g_TrayTable[TRAY_TABLE_ROWS + 1];
extern const TrayMediaEntry g_MediaTable[MEDIA_TABLE_ROWS + 1];

// English text of the string resources that name papers, trays and media
// (the ids of the tables above); null for an unknown id.
const char* Paper_EnglishName(int32_t stringId);

// Paper attribute bits.
#define PAPER_ATTR_DUMMY 0x10000   // printed on another paper
#define PAPER_ATTR_CUSTOM 0x200    // the user-defined paper in the graphics driver

// ---- geometry -----------------------------------------------------------

#define DEF_SCALE_UNIT 1000
#define MAX_SCALE 400
#define DEF_PAGE_MARGIN 43  // tenths of a millimetre

// Row index of the allowed resolution row with this id, else 0.
int LocateResTblInx(int resolutionID);
// Margin in tenths of a millimetre to pixels: ceil(margin * dpi * 100 / 25400).
int Lres_GetPageMargin(int margin, int dpi);
// Printable page of a paper at a resolution: copies the paper's list entry
// (or makes a user-defined entry for code 256 or 0 with width and length in
// tenths of a millimetre) into *paperFormat and fills its pixel sizes.
// Returns 1, 0 for null arguments.
int Lres_CalPaperFormat(const PaperEntry* paperList, int code, int width, int length, int orientation,
                        int resolutionID, int unit, int nup, int pageMargin, PaperEntry* paperFormat);
// Pixel size of the drawing area of a page (the x and y of
// Lres_CalPaperFormat); resolutions are exchanged for a paper fed the other
// way; a fax driver always gets 1728 x 2208. Returns 1, 0 for null arguments.
int Lres_CalPaperSize(const PaperEntry* paperList, int code, int width, int length, int orientation,
                      int resolutionID, DWORD driverFeature, int unit, int nup, int pageMargin, int* pixelWidth,
                      int* pixelLength);
// Printer paper id of the first entry with this code, else the code itself.
int Lres_LocatePaperType(const PaperEntry* paperList, int code);
// Code of the first entry with this printer paper id, else 0.
int Lres_LocatePaperCode(const PaperEntry* paperList, int paperType);

// Index of the first usable (enabled bit 0) entry with this code, else 1.
int Lib_LocatePaperFormatIdx(const PaperEntry* paperList, int code);
// Duplex mode code: 0 off, 1, 170 manual, 171 long edge, 172 short edge,
// 173/174 booklet.
int Lib_GetDuplexMode(int duplexEnable, int dmDuplex, int duplexEx);
// Scale in thousandths that fits n source pages (paper code and size in
// tenths of a millimetre) onto the target paper less the margins.
int Lib_CalculatePaperResizeScale(const PaperEntry* paperList, int nup, int sourceCode, int sourceWidth,
                                  int sourceLength, int targetCode, HANDLE hPrinter, DWORD driverFeature);

// ---- bilinear scaler ------------------------------------------------------

// State of one scaling job. Zero-initialise before the first call; a call
// with a null source frees it and resets the counts.
typedef struct _ScaleContext {
  int lineCount;         // lines received for the page (kept by band capture)
  int srcDone;           // source lines consumed so far
  int dstDone;           // target lines produced so far
  int srcWidth;          // geometry of the job, fixed at the first call
  int dstWidth;
  int bytesPerPixel;
  double xRate;
  double yRate;
  int* colLeft;          // per target column: left and right source byte offsets
  int* colRight;
  float* colRightWeight; // weight of the right column; the left one is 1 - it
  BYTE* carry;           // source lines kept for later target lines
  int carryFirst;        // source line number of the first kept line
  int carryLines;
  int carryCapacity;
} ScaleContext;

// Scales `lines` more source lines (sourceWidth pixels of bitsPerPixel 8 or
// 24, unpadded) of a sourceHeight-line image by Xrate and Yrate into target
// (targetWidth pixels per line, unpadded). The target lines of this call are
// written from the first line of target on; in all the job never writes more
// than targetHeight lines. Returns the number of target lines written (0 on
// bad arguments). source == null frees the context.
int iBitmap_ScaleProcess(ScaleContext* context, const BYTE* source, int sourceWidth, int sourceHeight, int lines,
                         BYTE* target, int targetWidth, int targetHeight, double Xrate, double Yrate,
                         int bitsPerPixel);
