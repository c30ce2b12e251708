// Paper geometry: paper codes and sizes to device pixels and margins, paper
// look-ups in paper lists, duplex mode and the resize scale of fit-to-page
// and N-up.
#include <math.h>
#include <stdint.h>

#include "dbglog.h"
#include "misc.h"
#include "paper.h"
#include "printerdesc.h"

namespace {

// Paper type given to entries built from a custom width and length.
constexpr int kUserPaperType = 96;
// Fixed page size in pixels for fax drivers; it is used whatever the paper and resolution.
constexpr int kFaxWidth = 1728;
constexpr int kFaxLength = 2208;

// Counts rows up to the -1 terminator, capped at LIST_MAX_ROWS; a null list has 0 rows.
int ListRows(const PaperEntry* list) {
  int n = 0;
  if (list)
    while (n < LIST_MAX_ROWS && list[n].code != -1) ++n;
  return n;
}

// The paper entry of a code: the list entry Lib_LocatePaperFormatIdx
// chooses; when the list is too short for that index, the built-in row of
// the code, else the built-in A4 row.
PaperEntry PaperEntryOf(const PaperEntry* list, int code) {
  // Lib_LocatePaperFormatIdx returns 1, not -1, for a code it does not find. So when the list has
  // two or more rows, an unknown code gets list[1].
  int idx = Lib_LocatePaperFormatIdx(list, code);
  if (idx < ListRows(list)) return list[idx];
  for (int i = 0; g_PaperTable[i].code != -1; ++i)
    if (g_PaperTable[i].code == code) return g_PaperTable[i];
  return g_PaperTable[1];
}

// Width and length (hundredths of a millimetre) of the first list entry of
// a code; false when the list does not hold it.
bool ListSizeOf(const PaperEntry* list, int code, int64_t* w, int64_t* l) {
  // Leaves *w and *l untouched on a miss, so callers keep whatever defaults they stored there.
  int rows = ListRows(list);
  for (int i = 0; i < rows; ++i) {
    if (list[i].code == code) {
      *w = list[i].width;
      *l = list[i].length;
      return true;
    }
  }
  return false;
}

// Steps 1 to 4 of the paper format: the drawing size x, y in pixels and the
// paper size in pixels, for an entry and a pair of resolutions.
void DrawingSize(const PaperEntry& e, int xdpi, int ydpi, int pageMargin, int* x, int* y, int* xPaper,
                 int* yPaper) {
  int mx = Lres_GetPageMargin(pageMargin, xdpi);
  int my = Lres_GetPageMargin(pageMargin, ydpi);
  // Computes the size in tenths of a pixel, rounds up, then truncates to whole pixels. For
  // example, width 21000 at 600 dpi gives 49607 tenths, which is 4960 pixels.
  int xp = static_cast<int>(ceil(static_cast<double>(e.width) * xdpi * 100.0 / 25400.0)) / 10;
  int yp = static_cast<int>(ceil(static_cast<double>(e.length) * ydpi * 100.0 / 25400.0)) / 10;
  int xv = xp - 2 * mx;
  int yv = yp - 2 * my;
  // With a margin, both sides are rounded to the nearest multiple of 32, where a remainder of 15
  // or more rounds up. For example, 4960 - 2*102 = 4756 becomes 4768. Without a margin, only the
  // width is cut down to a multiple of 32.
  if (pageMargin != 0) {
    xv = ((xv + 17) / 32) * 32;
    yv = ((yv + 17) / 32) * 32;
  } else {
    xv = (xv / 32) * 32;
  }
  // Margins wider than the paper would leave a negative size; it is clamped to 0.
  if (xv < 0) xv = 0;
  if (yv < 0) yv = 0;
  *x = xv;
  *y = yv;
  *xPaper = xp;
  *yPaper = yp;
}

// Codes DMPAPER_USER and 0 are custom. Their width and length are scaled by 10 into the entry's
// units. Every other code takes its list or built-in entry.
PaperEntry MakeEntry(const PaperEntry* list, int code, int width, int length) {
  if (code != DMPAPER_USER && code != 0) return PaperEntryOf(list, code);
  PaperEntry e{};
  e.code = static_cast<int16_t>(code);
  e.width = width * 10;
  e.length = length * 10;
  e.paper_type = kUserPaperType;
  e.enabled = 1;
  e.feeding = 1;
  return e;
}

}  // namespace

// Returns the first allowed row with this id, else row 0. It never returns -1, so callers index
// the table directly.
int LocateResTblInx(int resolutionID) {
  for (int i = 0; g_ResolutionTable[i].id != -1; ++i)
    if (g_ResolutionTable[i].id == resolutionID && g_ResolutionTable[i].allowed == 1) return i;
  return 0;
}

// Rounds up. For example, margin 43 at 600 dpi gives 101.6, which becomes 102 pixels.
int Lres_GetPageMargin(int margin, int dpi) {
  return static_cast<int>(ceil(static_cast<double>(margin) * dpi * 100.0 / 25400.0));
}

int Lres_CalPaperFormat(const PaperEntry* paperList, int code, int width, int length, int orientation,
                        int resolutionID, int unit, int nup, int pageMargin, PaperEntry* paperFormat) {
  DBG_Scope scope("Lres_CalPaperFormat");
  (void)orientation;
  (void)unit;
  (void)nup;
  // A null output is the only failure. An unknown resolution falls back to row 0, and an unknown
  // paper code falls back through PaperEntryOf.
  if (!paperFormat) return 0;
  const ResolutionEntry& res = g_ResolutionTable[LocateResTblInx(resolutionID)];
  PaperEntry e = MakeEntry(paperList, code, width, length);
  if (code == DMPAPER_USER || code == 0) DBG_Msg(DBG_INFO, "customer paper");
  int x, y;
  DrawingSize(e, res.xdpi, res.ydpi, pageMargin, &x, &y, &e.XPaperSize, &e.YPaperSize);
  e.outXPhys = e.XPhys = x;
  e.outYPhys = e.YPhys = y;
  // Centres the drawing area on the paper. Half of the pixels that rounding removed go to each
  // side.
  e.XPrintingOffset = (e.XPaperSize - x) / 2;
  e.YPrintingOffset = (e.YPaperSize - y) / 2;
  DBG_Msg(DBG_INFO, "paper %d: XPaperSize %d, YPaperSize %d, XPhys %d, YPhys %d", code, e.XPaperSize,
          e.YPaperSize, x, y);
  *paperFormat = e;
  return 1;
}

int Lres_CalPaperSize(const PaperEntry* paperList, int code, int width, int length, int orientation,
                      int resolutionID, DWORD driverFeature, int unit, int nup, int pageMargin, int* pixelWidth,
                      int* pixelLength) {
  DBG_Scope scope("Lres_CalPaperSize");
  (void)orientation;
  (void)unit;
  (void)nup;
  if (!pixelWidth || !pixelLength) return 0;
  // Fax output ignores the paper and resolution entirely.
  if (driverFeature & DF_FAX) {
    *pixelWidth = kFaxWidth;
    *pixelLength = kFaxLength;
    return 1;
  }
  const ResolutionEntry& res = g_ResolutionTable[LocateResTblInx(resolutionID)];
  PaperEntry e = MakeEntry(paperList, code, width, length);
  int xdpi = res.xdpi, ydpi = res.ydpi;
  // An entry with feeding 2 has its horizontal and vertical resolutions swapped before the size is
  // computed.
  if (e.feeding == 2) {
    xdpi = res.ydpi;
    ydpi = res.xdpi;
  }
  int xp, yp;
  DrawingSize(e, xdpi, ydpi, pageMargin, pixelWidth, pixelLength, &xp, &yp);
  DBG_Msg(DBG_INFO, "paper %d: w %d, h %d", code, *pixelWidth, *pixelLength);
  return 1;
}

// Returns the code itself when the list does not hold it.
int Lres_LocatePaperType(const PaperEntry* paperList, int code) {
  int rows = ListRows(paperList);
  for (int i = 0; i < rows; ++i)
    if (paperList[i].code == code) return paperList[i].paper_type;
  return code;
}

int Lres_LocatePaperCode(const PaperEntry* paperList, int paperType) {
  int rows = ListRows(paperList);
  for (int i = 0; i < rows; ++i)
    if (paperList[i].paper_type == paperType) return paperList[i].code;
  return 0;
}

// Only rows whose enabled bit 0 is set can match. A miss returns 1, which callers cannot tell from
// a match at row 1.
int Lib_LocatePaperFormatIdx(const PaperEntry* paperList, int code) {
  int rows = ListRows(paperList);
  for (int i = 0; i < rows; ++i)
    if (paperList[i].code == code && (paperList[i].enabled & 1)) return i;
  return 1;
}

// Checks run in order: disabled gives 0; duplexEx 170 wins over dmDuplex; 173 or 174 is kept only
// with vertical duplex. Otherwise vertical gives 171, horizontal gives 172 and anything else gives
// 1.
int Lib_GetDuplexMode(int duplexEnable, int dmDuplex, int duplexEx) {
  if (!duplexEnable) return 0;
  if (duplexEx == 170) return 170;
  if ((duplexEx == 173 || duplexEx == 174) && dmDuplex == DMDUP_VERTICAL) return duplexEx;
  if (dmDuplex == DMDUP_VERTICAL) return 171;
  if (dmDuplex == DMDUP_HORIZONTAL) return 172;
  return 1;
}

int Lib_CalculatePaperResizeScale(const PaperEntry* paperList, int nup, int sourceCode, int sourceWidth,
                                  int sourceLength, int targetCode, HANDLE hPrinter, DWORD driverFeature) {
  DBG_Scope scope("Lib_CalculatePaperResizeScale");
  // f is the side reserve and g the step per extra N-up row; both defaults keep f = 20 * g.
  int64_t f = 860, g = 43;
  if (hPrinter && DBG_Enabled()) {
    g = MISC_GetPrinterDataDWORD(hPrinter, u"PageMargin", DEF_PAGE_MARGIN);
    f = 20 * g;
  }
  // An nup below 1 is treated as 1, that is, one page per sheet.
  int64_t n = nup < 1 ? 1 : nup;

  // Custom sizes are scaled by 10. A listed code replaces them with its list size, and the target
  // starts equal to the source.
  int64_t W = static_cast<int64_t>(sourceWidth) * 10, H = static_cast<int64_t>(sourceLength) * 10;
  if (sourceCode != DMPAPER_USER && sourceCode != 0) ListSizeOf(paperList, sourceCode, &W, &H);
  int64_t TW = W, TL = H;
  if (targetCode != DMPAPER_USER && targetCode != 0) ListSizeOf(paperList, targetCode, &TW, &TL);
  DBG_Msg(DBG_INFO, "nSrcW = %lld, nSrcH = %lld, nDstW = %lld, nDstH = %lld", static_cast<long long>(W),
          static_cast<long long>(H), static_cast<long long>(TW), static_cast<long long>(TL));

  int64_t r = f;
  // The target width reserve grows with N-up. With f 860 and g 43, both 2-up and 4-up give 860 +
  // 430 * 1 = 1290, and 9-up gives 1720.
  if (n >= 2) {
    double root = sqrt(static_cast<double>(n));
    r = f + 10 * g * static_cast<int64_t>((root > 2.0 ? root : 2.0) - 1.0);
  }
  // For long paper, no length reserve is taken.
  int64_t v = (driverFeature & DF_LONG_PAPER) ? 0 : f;
  W -= f;
  H -= v;
  TW -= r;
  TL -= v;
  // Also keeps W and H non-zero for the divisions below.
  if (W <= 0 || H <= 0 || TW <= 0 || TL <= 0) {
    DBG_Msg(DBG_ERROR, "paper smaller than its margins, scale = %d", DEF_SCALE_UNIT);
    return DEF_SCALE_UNIT;
  }

  int64_t cellW, cellH;
  // 2-up splits the target length into two cells and keeps the target's aspect. 6-up uses a 3 by 2
  // grid.
  if (n == 2) {
    if (TL * TL < 2 * TW * TW) {
      cellH = TL * TL / (2 * TW);
      cellW = TL / 2;
    } else {
      cellW = TW * TW / TL;
      cellH = TW;
    }
  } else if (n == 6) {
    cellW = TL / 3;
    cellH = TW / 2;
  } else {
    // k is the floor of the square root, so 3-up gives k = 1 and one full-page cell. Each cell's
    // width keeps the target aspect ratio.
    int64_t k = static_cast<int64_t>(sqrt(static_cast<double>(n)));
    cellH = TL / (k < 1 ? 1 : k);
    cellW = TW * cellH / TL;
  }
  DBG_Msg(DBG_INFO, "newW = %lld, newH = %lld", static_cast<long long>(cellW), static_cast<long long>(cellH));
  // Scale is in thousandths, and the smaller ratio makes the page fit. For example, A4 to A4 at
  // 1-up: 20140 * 1000 / 20140 = 1000.
  int64_t tmpW = cellW * 1000 / W;
  int64_t tmpH = cellH * 1000 / H;
  DBG_Msg(DBG_INFO, "tmpW = %lld, tmpH = %lld", static_cast<long long>(tmpW), static_cast<long long>(tmpH));
  int64_t scale = tmpW < tmpH ? tmpW : tmpH;
  if (scale > INT32_MAX) scale = INT32_MAX;
  DBG_Msg(DBG_INFO, "scale = %lld", static_cast<long long>(scale));
  return static_cast<int>(scale);
}
