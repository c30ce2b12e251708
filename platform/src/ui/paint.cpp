// Painting of windows: device contexts over each window's own bitmap
// (GetDC, BeginPaint), invalidation and WM_PAINT, the system colours and
// metrics, and the user-interface drawing helpers (FrameRect, DrawEdge,
// DrawTextW) and rectangle helpers.
#include <algorithm>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

// What ReleaseDC needs to undo GetDC: the window (null for the screen context) and the bitmap the
// new memory DC held before the surface was selected into it.
struct WindowDc {
  HWND hwnd;
  HGDIOBJ oldBitmap;
};

// Every DC handed out by GetDC, keyed by handle. It is accessed only under the window lock.
std::map<HDC, WindowDc>& WindowDcs() {
  static auto* m = new std::map<HDC, WindowDc>;
  return *m;
}

}  // namespace
}  // namespace plat::ui

using namespace plat;
using namespace plat::ui;

// Each call makes a new memory DC and selects into it either the window's bitmap from Surface or,
// for a null window, a 1x1 24-bit DIB of its own. The window's font and background colour are
// preset. The DC must be returned through ReleaseDC or EndPaint, which put the old bitmap back and
// delete the DC.
HDC GetDC(HWND hWnd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  HBITMAP bmp = nullptr;
  HFONT font = nullptr;
  if (hWnd) {
    Window* w = Find(hWnd);
    if (!w) {
      DeleteDC(dc);
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    bmp = Surface(*w);
    font = w->font;
  } else {
    // The screen: a 24-bit context for measuring and for compatible bitmaps.
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  }
  // A null bmp also ends here, because Surface or CreateDIBSection returned nothing, and is
  // reported with the same ERROR_BUSY.
  HGDIOBJ old = bmp ? SelectObject(dc, bmp) : nullptr;
  if (!old) {
    // The bitmap is in use by another context of the window.
    if (!hWnd && bmp) DeleteObject(bmp);
    DeleteDC(dc);
    SetLastError(ERROR_BUSY);
    return nullptr;
  }
  if (font) SelectObject(dc, font);
  // Windows get FaceColor as background; the screen context gets white.
  SetBkColor(dc, hWnd ? FaceColor() : RGB(255, 255, 255));
  WindowDcs()[dc] = {hWnd, old};
  return dc;
}

HDC GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

// hWnd does not choose what is undone; the DC's own record does. An unknown DC returns 0 and
// changes nothing.
int ReleaseDC(HWND hWnd, HDC hDC) {
  (void)hWnd;
  HGDIOBJ screen = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    auto it = WindowDcs().find(hDC);
    if (it == WindowDcs().end()) return 0;
    // Putting the old bitmap back returns the one drawn on. For the screen context that is the 1x1
    // DIB, deleted once the lock is released.
    HGDIOBJ cur = SelectObject(hDC, it->second.oldBitmap);
    if (!it->second.hwnd) screen = cur;
    // paintCount rises on each release of a window DC, just as it does on InvalidateRect.
    if (Window* w = Find(it->second.hwnd)) ++w->paintCount;
    WindowDcs().erase(it);
    DeleteDC(hDC);
  }
  if (screen) DeleteObject(screen);
  // What was drawn shows on the page.
  if (hWnd) Changed();
  return 1;
}

// Validates the window as it opens the DC; that is what stops Take from reporting WM_PAINT for it.
// rcPaint is always the whole client area, because invalidation is not kept by rectangle.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *lpPaint = {};
  HDC dc = GetDC(hWnd);
  if (!dc) return nullptr;
  bool erase;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hWnd);
    // An erase is owed only if an InvalidateRect with bErase is still pending. Both flags are
    // cleared together under the lock.
    erase = w && w->invalid && w->needErase;
    if (w) w->invalid = false, w->needErase = false;
  }
  lpPaint->hdc = dc;
  GetClientRect(hWnd, &lpPaint->rcPaint);
  // fErase tells the window procedure that the background still needs erasing.
  lpPaint->fErase = erase && !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? TRUE : FALSE;
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (!lpPaint) return FALSE;
  ReleaseDC(hWnd, lpPaint->hdc);
  return TRUE;
}

// lpRect is ignored, so the whole window becomes invalid. needErase only accumulates: one call
// with bErase keeps the erase owed until BeginPaint. A null window invalidates every window.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  (void)lpRect;
  std::vector<DWORD> threads;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    if (hWnd) {
      Window* w = Find(hWnd);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      w->invalid = true;
      w->needErase |= bErase != 0;
      ++w->paintCount;
      threads.push_back(w->thread);
    } else {
      for (const auto& [h, w] : All())
        w->invalid = true, w->needErase |= bErase != 0, ++w->paintCount, threads.push_back(w->thread);
    }
  }
  // Owning threads are woken outside the lock, so a GetMessageW sleeping on them picks up the
  // WM_PAINT.
  for (DWORD t : threads) WakeThread(t);
  Changed();
  return TRUE;
}

// The region and rectangle are passed on or ignored. Only RDW_INVALIDATE, RDW_ERASE,
// RDW_ALLCHILDREN and RDW_UPDATENOW act. Children are handled recursively with the same flags, so
// RDW_UPDATENOW paints each of them too.
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags) {
  (void)hrgnUpdate;
  if (flags & RDW_INVALIDATE) InvalidateRect(hWnd, lprcUpdate, (flags & RDW_ERASE) != 0);
  if (flags & RDW_ALLCHILDREN) {
    // Copied so the lock is not held across the sends UpdateWindow may make.
    std::vector<HWND> children;
    {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      if (Window* w = Find(hWnd)) children = w->children;
    }
    for (HWND c : children) RedrawWindow(c, nullptr, nullptr, flags);
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(hWnd);
  return TRUE;
}

// Paints only a window that is invalid and has its own visible flag set. SendMessageW runs
// WM_PAINT on the window's thread. The window is validated afterwards even if the procedure never
// called BeginPaint.
BOOL UpdateWindow(HWND hWnd) {
  bool paint;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    paint = w->invalid && w->visible;
  }
  if (paint) {
    SendMessageW(hWnd, WM_PAINT, 0, 0);
    std::lock_guard<std::recursive_mutex> lk(Lock());
    if (Window* w = Find(hWnd)) w->invalid = false;
  }
  return TRUE;
}

DWORD GetSysColor(int nIndex) {
  // The colours of the Windows 7 standard scheme.
  switch (nIndex) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(51, 153, 255);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return FaceColor();
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    default: return 0;
  }
}

// Cached per index, so repeated calls return one handle. An unknown index gives a black brush,
// also cached.
HBRUSH GetSysColorBrush(int nIndex) {
  static std::mutex mu;
  static auto* brushes = new std::map<int, HBRUSH>;
  std::lock_guard<std::mutex> lk(mu);
  auto it = brushes->find(nIndex);
  if (it != brushes->end()) return it->second;
  // Made once and kept: the system colour brushes are never deleted.
  HBRUSH b = CreateSolidBrush(GetSysColor(nIndex));
  (*brushes)[nIndex] = b;
  return b;
}

// Fixed values for a 1280x1024 screen. Any other index gives 0.
int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN: return 1280;
    case SM_CYSCREEN: return 1024;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 22;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
  }
}

// Four one-pixel FillRect strips: top and bottom span the full width, left and right the full
// height. An empty rectangle draws nothing and still returns 1.
int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  if (!lprc) return 0;
  const RECT& r = *lprc;
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  RECT sides[4] = {{r.left, r.top, r.right, r.top + 1},
                   {r.left, r.bottom - 1, r.right, r.bottom},
                   {r.left, r.top, r.left + 1, r.bottom},
                   {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& s : sides)
    if (!FillRect(hDC, &s, hbr)) return 0;
  return 1;
}

// Each ring draws one pixel and then shrinks the rectangle by one. So a raised outer plus inner
// edge on {0,0,10,10} puts the inner ring on {1,1,9,9}. When both the raised and the sunken bit of
// a ring are set, raised wins.
BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags) {
  if (!qrc) return FALSE;
  RECT r = *qrc;
  // Outer then inner line: raised edges are light on the top left.
  const struct {
    UINT raised, sunken;
    COLORREF light, dark;
  } rings[2] = {{BDR_RAISEDOUTER, BDR_SUNKENOUTER, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW)},
                {BDR_RAISEDINNER, BDR_SUNKENINNER, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)}};
  for (const auto& ring : rings) {
    // A skipped ring does not shrink the rectangle, so an inner-only edge lies on the outermost
    // pixels.
    if (!(edge & (ring.raised | ring.sunken))) continue;
    const bool raised = edge & ring.raised;
    HBRUSH tl = CreateSolidBrush(raised ? ring.light : ring.dark);
    HBRUSH br = CreateSolidBrush(raised ? ring.dark : ring.light);
    RECT s;
    if (grfFlags & BF_TOP) s = {r.left, r.top, r.right, r.top + 1}, FillRect(hdc, &s, tl);
    if (grfFlags & BF_LEFT) s = {r.left, r.top, r.left + 1, r.bottom}, FillRect(hdc, &s, tl);
    if (grfFlags & BF_BOTTOM) s = {r.left, r.bottom - 1, r.right, r.bottom}, FillRect(hdc, &s, br);
    if (grfFlags & BF_RIGHT) s = {r.right - 1, r.top, r.right, r.bottom}, FillRect(hdc, &s, br);
    DeleteObject(tl);
    DeleteObject(br);
    InflateRect(&r, -1, -1);
  }
  return TRUE;
}

// Splits the text into lines and gives each line the height tmHeight + tmExternalLeading.
// DT_CALCRECT only measures, setting right and bottom. Otherwise lines are drawn downward from the
// chosen top, and the total height is returned in both cases.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (!lpchText || !lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative count means the text is null-terminated.
  std::u16string text = cchText < 0 ? std::u16string(lpchText) : std::u16string(lpchText, static_cast<size_t>(cchText));
  TEXTMETRICW tm = {};
  if (!GetTextMetricsW(hdc, &tm)) return 0;
  const LONG lineHeight = tm.tmHeight + tm.tmExternalLeading;
  auto width = [&](const std::u16string& s) {
    SIZE sz = {};
    GetTextExtentPoint32W(hdc, s.c_str(), static_cast<int>(s.size()), &sz);
    return sz.cx;
  };
  // Lines: at line feeds, and at spaces when the text must wrap.
  std::vector<std::u16string> lines;
  const LONG maxWidth = lprc->right - lprc->left;
  size_t start = 0;
  // The <= lets a trailing line feed produce a final empty line, so "a\n" gives two lines.
  while (start <= text.size()) {
    size_t end = (format & DT_SINGLELINE) ? text.size() : text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      while (width(line) > maxWidth) {
        // Moves left to the last space whose prefix fits. If no such space remains, or only one at
        // position 0, the rest stays as one overlong line.
        size_t cut = line.rfind(u' ');
        while (cut != std::u16string::npos && cut > 0 && width(line.substr(0, cut)) > maxWidth)
          cut = line.rfind(u' ', cut - 1);
        if (cut == std::u16string::npos || cut == 0) break;
        lines.push_back(line.substr(0, cut));
        // Only the one space at the cut is dropped; further leading spaces stay on the next line.
        line = line.substr(cut + 1);
      }
    }
    lines.push_back(line);
    if (end >= text.size()) break;
    start = end + 1;
  }
  const LONG total = lineHeight * static_cast<LONG>(lines.size());
  if (format & DT_CALCRECT) {
    LONG w = 0;
    for (const auto& l : lines) w = std::max(w, width(l));
    lprc->right = lprc->left + w;
    lprc->bottom = lprc->top + total;
    return total;
  }
  LONG y = lprc->top;
  if (format & DT_SINGLELINE) {
    // Vertical alignment applies only to DT_SINGLELINE. A 30-pixel box with one 16-pixel line
    // starts at top + 7.
    if (format & DT_VCENTER) y = lprc->top + (lprc->bottom - lprc->top - total) / 2;
    else if (format & DT_BOTTOM) y = lprc->bottom - total;
  }
  // Without DT_NOCLIP each line is clipped to the whole formatting rectangle.
  const UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (const auto& l : lines) {
    LONG x = lprc->left;
    const LONG w = width(l);
    // Centring uses the box width, so a 120-pixel line in a 100-pixel box starts at left - 10.
    if (format & DT_CENTER) x = lprc->left + (maxWidth - w) / 2;
    else if (format & DT_RIGHT) x = lprc->right - w;
    ExtTextOutW(hdc, x, y, options, lprc, l.c_str(), static_cast<UINT>(l.size()), nullptr);
    y += lineHeight;
  }
  return total;
}

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = {xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

// Negative amounts shrink: -1,-1 on {0,0,10,10} gives {1,1,9,9}.
BOOL InflateRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left -= dx, lprc->right += dx, lprc->top -= dy, lprc->bottom += dy;
  return TRUE;
}

BOOL OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx, lprc->right += dx, lprc->top += dy, lprc->bottom += dy;
  return TRUE;
}

// Left and top edges are inside, right and bottom are not: {0,0,10,10} holds (9,9) but not (10,0).
BOOL PtInRect(const RECT* lprc, POINT pt) {
  return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

// A null rectangle also counts as empty.
BOOL IsRectEmpty(const RECT* lprc) { return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top; }

// With no overlap, the result is all zeros and the return is FALSE. Rectangles that only touch,
// such as right 5 against left 5, count as no overlap.
BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
  if (!lprcDst || !lprcSrc1 || !lprcSrc2) return FALSE;
  RECT r = {std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
            std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
  if (IsRectEmpty(&r)) {
    *lprcDst = {0, 0, 0, 0};
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (!lprcDst || !lprcSrc) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}
