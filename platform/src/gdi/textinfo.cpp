// Facts about the font selected into a device context: its metrics
// (GetTextMetricsW) and its face name (GetTextFaceW).
#include <algorithm>

#include "../internal.h"
#include "gdi.h"

using namespace plat;
using namespace plat::gdi;

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return FALSE;
  if (!lptm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Object* f = GetObjectOf(dc->font, Kind::Font);
  FONTOBJ* pfo = f ? FontFor(*dc, f->font) : nullptr;
  LONG ascent = 0, descent = 0, lineHeight = 0;
  if (!pfo || !EngHost_GetFontMetrics(pfo, &ascent, &descent, &lineHeight)) return FALSE;
  const LOGFONTW& lf = f->font;
  *lptm = {};
  lptm->tmHeight = ascent + descent;
  lptm->tmAscent = ascent;
  lptm->tmDescent = descent;
  // A negative height asks for the em size; the rest of the cell is the
  // internal leading.
  lptm->tmInternalLeading = lf.lfHeight < 0 ? std::max<LONG>(0, lptm->tmHeight + lf.lfHeight) : 0;
  lptm->tmExternalLeading = std::max<LONG>(0, lineHeight - lptm->tmHeight);
  // The average width of the Latin letters, as dialog base units use it.
  static const WCHAR letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZEL ext = {};
  EngHost_GetTextExtent(pfo, letters, 52, &ext);
  lptm->tmAveCharWidth = (ext.cx / 26 + 1) / 2;
  SIZEL w = {};
  EngHost_GetTextExtent(pfo, u"W", 1, &w);
  lptm->tmMaxCharWidth = w.cx;
  lptm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  lptm->tmDigitizedAspectX = dc->DpiX();
  lptm->tmDigitizedAspectY = dc->DpiY();
  lptm->tmFirstChar = 0x20;
  lptm->tmLastChar = 0xFFFC;
  lptm->tmDefaultChar = 0x1F;
  lptm->tmBreakChar = 0x20;
  lptm->tmItalic = lf.lfItalic;
  lptm->tmUnderlined = lf.lfUnderline;
  lptm->tmStruckOut = lf.lfStrikeOut;
  lptm->tmPitchAndFamily = lf.lfPitchAndFamily;
  lptm->tmCharSet = lf.lfCharSet;
  return TRUE;
}

int GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return 0;
  Object* f = GetObjectOf(dc->font, Kind::Font);
  if (!f) return 0;
  const int len = lstrlenW(f->font.lfFaceName);
  if (!lpName) return len + 1;
  if (c <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lstrcpynW(lpName, f->font.lfFaceName, c);
  return std::min(len, c - 1);
}
