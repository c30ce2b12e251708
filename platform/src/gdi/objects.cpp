// GDI objects: pens, brushes, fonts and bitmaps, the stock objects, and the
// registry of live handles that lets every call refuse a stale handle.
#include <cstring>
#include <set>

#include "../internal.h"
#include "gdi.h"

namespace plat::gdi {
namespace {

// Holds every live pen, brush, font and bitmap handle, stock ones included. The set is allocated
// once and never freed, so it is never destroyed, even at exit.
std::set<const void*>& Live() {
  static auto* s = new std::set<const void*>;
  return *s;
}
// Holds every live device context. GetDC and GetObjectType validate handles against this set, and
// Selected scans it.
std::set<DC*>& LiveDCs() {
  static auto* s = new std::set<DC*>;
  return *s;
}

// Stock objects are registered in Live directly rather than through AddObject. Their stock flag
// makes DeleteObject report success without freeing them.
Object* MakeStock(Kind kind) {
  auto* o = new Object(kind);
  o->stock = true;
  Live().insert(o);
  return o;
}

// The stock objects, made once and never deleted.
Object* Stock(int i) {
  static Object* table[DEFAULT_GUI_FONT + 1] = {};
  if (i < 0 || i > DEFAULT_GUI_FONT || i == 9) return nullptr;
  // The cache is read and filled under the lock, so two threads asking for the same index build
  // only one object.
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  if (table[i]) return table[i];
  Object* o = nullptr;
  auto brush = [&](UINT style, COLORREF c) {
    o = MakeStock(Kind::Brush);
    o->brush.style = style;
    o->brush.color = c;
  };
  auto pen = [&](int style, COLORREF c) {
    o = MakeStock(Kind::Pen);
    o->pen.style = style;
    o->pen.color = c;
  };
  switch (i) {
    case WHITE_BRUSH: brush(BS_SOLID, RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: brush(BS_SOLID, RGB(192, 192, 192)); break;
    case GRAY_BRUSH: brush(BS_SOLID, RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: brush(BS_SOLID, RGB(64, 64, 64)); break;
    case BLACK_BRUSH: brush(BS_SOLID, RGB(0, 0, 0)); break;
    case NULL_BRUSH: brush(BS_NULL, 0); break;
    case WHITE_PEN: pen(PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: pen(PS_SOLID, RGB(0, 0, 0)); break;
    case NULL_PEN: pen(PS_NULL, 0); break;
    // No object is made or cached here, so every call for this index returns null again.
    case DEFAULT_PALETTE: return nullptr;
    // Every remaining index up to DEFAULT_GUI_FONT becomes a font. The three fixed indices get
    // Courier New, the rest Arial, and only SYSTEM_FONT is bold.
    default: {  // fonts
      o = MakeStock(Kind::Font);
      const bool fixed = i == OEM_FIXED_FONT || i == ANSI_FIXED_FONT || i == SYSTEM_FIXED_FONT;
      const char16_t* face = fixed ? u"Courier New" : u"Arial";
      // Copies the length plus one code units, terminator included. For example, "Arial" copies 6
      // units.
      std::memcpy(o->font.lfFaceName, face, (std::char_traits<char16_t>::length(face) + 1) * sizeof(WCHAR));
      o->font.lfWeight = i == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
      o->font.lfCharSet = DEFAULT_CHARSET;
      break;
    }
  }
  table[i] = o;
  return o;
}

// Whether any device context has the object selected.
bool Selected(const Object* o) {
  // Compares stored handles with the object pointer, which works because a handle is the Object
  // pointer itself. The cost grows with the number of live device contexts.
  for (DC* dc : LiveDCs())
    if (dc->pen == o || dc->brush == o || dc->font == o || dc->bitmap == o) return true;
  return false;
}

// Wraps the description in a fresh, non-stock Object and registers it through AddObject.
HGDIOBJ NewPen(const PenDesc& pen) {
  auto o = std::make_unique<Object>(Kind::Pen);
  o->pen = pen;
  return AddObject(std::move(o));
}

HGDIOBJ NewBrush(const BrushDesc& brush) {
  auto o = std::make_unique<Object>(Kind::Brush);
  o->brush = brush;
  return AddObject(std::move(o));
}

}  // namespace

// The mutex is recursive because functions that hold it, such as SelectObject, call GetObject,
// GetDC and AddObject, which lock it again.
std::recursive_mutex& GdiLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

Object* GetObject(HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  // The pointer is dereferenced only after it is found in Live. A deleted or foreign handle
  // therefore fails with ERROR_INVALID_HANDLE instead of being read.
  if (!h || !Live().count(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<Object*>(h);
}

Object* GetObjectOf(HGDIOBJ h, Kind kind) {
  Object* o = GetObject(h);
  // A valid handle of the wrong kind is reported as an invalid handle too.
  if (o && o->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return o;
}

HGDIOBJ AddObject(std::unique_ptr<Object> obj) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  // Ownership moves from the unique_ptr to the Live registry. Only DeleteObject frees the object.
  Object* o = obj.release();
  Live().insert(o);
  return o;
}

DC* GetDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = reinterpret_cast<DC*>(hdc);
  if (!dc || !LiveDCs().count(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return dc;
}

HDC AddDC(std::unique_ptr<DC> dc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* p = dc.release();
  LiveDCs().insert(p);
  return reinterpret_cast<HDC>(p);
}

void RemoveDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = reinterpret_cast<DC*>(hdc);
  // Deletes only a registered context, so an unknown or repeated handle does nothing.
  if (LiveDCs().erase(dc)) delete dc;
}

Bitmap::~Bitmap() {
  // Unlocks in the reverse order of MakeBitmap: the surface lock is released before the engine
  // surface is deleted.
  if (surface) EngUnlockSurface(surface);
  if (engine) EngDeleteSurface(reinterpret_cast<HSURF>(engine));
}

std::shared_ptr<Bitmap> MakeBitmap(int width, int height, int bpp, const std::vector<ULONG>& palette,
                                   bool bottomUp) {
  // Width and height must each lie in 1..65535, and bpp must be 1, 8, 24 or 32.
  if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) || width > 65535 || height > 65535) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bmp = std::make_shared<Bitmap>();
  bmp->px.width = width;
  bmp->px.height = height;
  bmp->px.bpp = bpp;
  bmp->px.palette = palette;
  bmp->px.bottomUp = bottomUp;
  // A 1-bpp bitmap with fewer than two palette entries gets black and white.
  if (bpp == 1 && bmp->px.palette.size() < 2) bmp->px.palette = {0x000000, 0xFFFFFF};
  // An empty 8-bpp palette becomes a grey ramp; for example, entry 128 becomes 0x808080.
  if (bpp == 8 && bmp->px.palette.empty())
    for (ULONG i = 0; i < 256; ++i) bmp->px.palette.push_back(i | (i << 8) | (i << 16));
  try {
    // New bitmaps start zeroed (black), as on Windows.
    bmp->px.bits.assign(bmp->px.Stride() * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SIZEL size = {width, height};
  // The engine bitmap points straight at bits.data(), so the vector must not be resized while the
  // Bitmap lives. A bottom-up bitmap passes no flags, and a top-down one passes BMF_TOPDOWN.
  bmp->engine = EngCreateBitmap(size, static_cast<LONG>(bmp->px.Stride()), bmp->px.Format(),
                                bottomUp ? 0 : BMF_TOPDOWN, bmp->px.bits.data());
  // On failure the shared_ptr frees the partly built Bitmap, and its destructor skips the members
  // that are still null.
  if (!bmp->engine) return nullptr;
  bmp->surface = EngLockSurface(reinterpret_cast<HSURF>(bmp->engine));
  if (!bmp->surface) return nullptr;
  return bmp;
}

}  // namespace plat::gdi

using namespace plat;
using namespace plat::gdi;

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  // The low bits selected by PS_STYLE_MASK are the style and the remaining bits are kept as flags.
  // A negative width becomes 0, and the colour's top byte is dropped.
  if ((iStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PenDesc p;
  p.style = iStyle & PS_STYLE_MASK;
  p.flags = static_cast<DWORD>(iStyle) & ~static_cast<DWORD>(PS_STYLE_MASK);
  p.width = cWidth < 0 ? 0 : cWidth;
  p.color = color & 0xFFFFFF;
  // Wide pens draw solid, as on Windows for styles other than solid.
  if (p.width > 1 && p.style != PS_NULL && p.style != PS_INSIDEFRAME && !(p.flags & PS_GEOMETRIC))
    p.style = PS_SOLID;
  return static_cast<HPEN>(NewPen(p));
}

HPEN CreatePenIndirect(const LOGPEN* plpen) {
  if (!plpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

// Accepts only a solid brush, ignores any custom style array, caps the width at 100000 and does
// not apply CreatePen's wide-pen rule.
HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle, const DWORD* pstyle) {
  (void)cStyle;
  (void)pstyle;
  if (!plbrush || plbrush->lbStyle != BS_SOLID || (iPenStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PenDesc p;
  p.style = static_cast<int>(iPenStyle & PS_STYLE_MASK);
  p.flags = iPenStyle & ~static_cast<DWORD>(PS_STYLE_MASK);
  p.width = static_cast<int>(cWidth > 100000 ? 100000 : cWidth);
  p.color = plbrush->lbColor & 0xFFFFFF;
  return static_cast<HPEN>(NewPen(p));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  BrushDesc b;
  b.color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(NewBrush(b));
}

HBRUSH CreateHatchBrush(int iHatch, COLORREF color) {
  // Only hatch indices from HS_HORIZONTAL to HS_DIAGCROSS are accepted.
  if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BrushDesc b;
  b.style = BS_HATCHED;
  b.hatch = iHatch;
  b.color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(NewBrush(b));
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
  // Holding the lock keeps the bitmap alive between the lookup and the copy. The brush keeps its
  // own snapshot of the pixels, so later drawing into the bitmap, or deleting it, leaves the brush
  // unchanged.
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  Object* o = GetObjectOf(hbm, Kind::Bitmap);
  if (!o || !o->bitmap) return nullptr;
  BrushDesc b;
  b.style = BS_PATTERN;
  b.pattern = std::make_shared<const Pixels>(o->bitmap->px);
  return static_cast<HBRUSH>(NewBrush(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush) {
  if (!plbrush) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (plbrush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(plbrush->lbColor);
    // Returns the stock null brush, so deleting the result is a successful no-op.
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(plbrush->lbHatch), plbrush->lbColor);
    // For pattern brushes, lbHatch carries the bitmap handle.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(plbrush->lbHatch));
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto o = std::make_unique<Object>(Kind::Font);
  o->font = *lplf;
  // Forces a terminator into the last slot, so a face name with no terminator in the caller's
  // buffer is cut short rather than overrun.
  o->font.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(AddObject(std::move(o)));
}

HFONT CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                  DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
  LOGFONTW lf = {};
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  // The three boolean flags become 0 or 1, and the later DWORD arguments are truncated to a byte
  // each.
  lf.lfItalic = bItalic ? 1 : 0;
  lf.lfUnderline = bUnderline ? 1 : 0;
  lf.lfStrikeOut = bStrikeOut ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(iCharSet);
  lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
  lf.lfQuality = static_cast<BYTE>(iQuality);
  lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
  if (pszFaceName) lstrcpynW(lf.lfFaceName, pszFaceName, LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  // Only 1, 24 and 32 bits are accepted here, although MakeBitmap also supports 8.
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 24 && nBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bmp = MakeBitmap(nWidth, nHeight, static_cast<int>(nBitCount), {});
  if (!bmp) return nullptr;
  if (lpBits) {
    // Device-dependent bitmap rows are WORD aligned.
    const size_t src = ((static_cast<size_t>(nWidth) * nBitCount + 15) / 16) * 2;
    for (int y = 0; y < nHeight; ++y)
      std::memcpy(bmp->px.Row(y), static_cast<const uint8_t*>(lpBits) + src * y,
                  std::min(src, bmp->px.Stride()));
  }
  auto o = std::make_unique<Object>(Kind::Bitmap);
  o->bitmap = std::move(bmp);
  return static_cast<HBITMAP>(AddObject(std::move(o)));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return nullptr;
  // Defaults to 24 bpp. A memory DC whose selected bitmap is 1 or 32 bpp passes that depth on, and
  // an 8-bpp selection yields 24.
  int bpp = 24;
  if (dc->type == DcType::Memory) {
    Object* sel = GetObjectOf(dc->bitmap, Kind::Bitmap);
    if (sel && sel->bitmap) bpp = sel->bitmap->px.bpp == 1 ? 1 : sel->bitmap->px.bpp == 32 ? 32 : 24;
  }
  auto bmp = MakeBitmap(cx, cy, bpp, {});
  if (!bmp) return nullptr;
  auto o = std::make_unique<Object>(Kind::Bitmap);
  o->bitmap = std::move(bmp);
  return static_cast<HBITMAP>(AddObject(std::move(o)));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset) {
  (void)hdc;
  (void)offset;
  if (ppvBits) *ppvBits = nullptr;
  if (!pbmi || usage != DIB_RGB_COLORS || hSection || pbmi->bmiHeader.biCompression != BI_RGB) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  const int bpp = h.biBitCount;
  std::vector<ULONG> palette;
  if (bpp == 1 || bpp == 8) {
    // biClrUsed of 0 means the full table, and the count is capped at the depth's maximum. For
    // example, 8 bpp with biClrUsed 300 reads 256 entries.
    DWORD n = h.biClrUsed ? h.biClrUsed : (1u << bpp);
    if (n > (1u << bpp)) n = 1u << bpp;
    for (DWORD i = 0; i < n; ++i) {
      const RGBQUAD& q = pbmi->bmiColors[i];
      palette.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
  }
  // A positive height is a bottom-up section: the caller's pointer sees the
  // rows in that order.
  if (h.biHeight == 0 || h.biHeight < -65535) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bmp = MakeBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, bpp, palette, h.biHeight > 0);
  if (!bmp) return nullptr;
  // The caller writes straight into the bitmap's own pixel vector. The pointer stays valid until
  // the bitmap is deleted, because the vector is never resized.
  if (ppvBits) *ppvBits = bmp->px.bits.data();
  auto o = std::make_unique<Object>(Kind::Bitmap);
  o->bitmap = std::move(bmp);
  return static_cast<HBITMAP>(AddObject(std::move(o)));
}

// An index out of range or 9 returns null without setting a last error.
HGDIOBJ GetStockObject(int i) { return Stock(i); }

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  Object* o = GetObject(h);
  if (!dc || !o) return nullptr;
  // The first selection into a fresh context may return a null previous handle.
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::Pen: old = dc->pen, dc->pen = h; break;
    case Kind::Brush: old = dc->brush, dc->brush = h; break;
    case Kind::Font: old = dc->font, dc->font = h; break;
    case Kind::Bitmap: {
      // Only memory device contexts hold bitmaps, one context per bitmap.
      if (dc->type != DcType::Memory || !o->bitmap || (o->bitmap->selected && dc->bitmap != h)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      old = dc->bitmap;
      // If no bitmap was selected before, this lookup fails and the reset is simply skipped.
      if (Object* prev = GetObjectOf(old, Kind::Bitmap); prev && prev->bitmap) prev->bitmap->selected = false;
      o->bitmap->selected = true;
      dc->bitmap = h;
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return nullptr;
  switch (type) {
    // Returns the stored handles as they are, without checking that they are still live.
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ ho) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  Object* o = GetObject(ho);
  if (!o) return FALSE;
  // Stock objects report success but stay registered and allocated.
  if (o->stock) return TRUE;
  // Objects in use by any context are refused with ERROR_BUSY.
  if (Selected(o)) {
    // Windows refuses to delete an object a device context still uses.
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // The handle leaves Live before the memory is freed, so later calls treat it as stale.
  Live().erase(o);
  delete o;
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ h) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  // Device contexts are tried first, and this check sets no error on a miss. Only the object
  // lookup that follows sets ERROR_INVALID_HANDLE.
  if (DC* dc = reinterpret_cast<DC*>(h); dc && LiveDCs().count(dc)) return dc->type == DcType::Memory ? OBJ_MEMDC : OBJ_DC;
  Object* o = GetObject(h);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    default: return 0;
  }
}

int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  Object* o = GetObject(h);
  if (!o) return 0;
  auto out = [&](const void* data, int size) {
    // With no buffer, the call returns the size the caller needs. A buffer smaller than that size
    // gets 0 and ERROR_INSUFFICIENT_BUFFER.
    if (!pv) return size;
    if (c < size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(pv, data, static_cast<size_t>(size));
    return size;
  };
  switch (o->kind) {
    case Kind::Pen: {
      // Merges the style and flag bits back into lopnStyle and puts the width in x with a y of 0.
      LOGPEN lp = {static_cast<UINT>(o->pen.style) | o->pen.flags, {o->pen.width, 0}, o->pen.color};
      return out(&lp, sizeof lp);
    }
    case Kind::Brush: {
      LOGBRUSH lb = {o->brush.style, o->brush.color, static_cast<ULONG_PTR>(o->brush.hatch)};
      return out(&lb, sizeof lb);
    }
    case Kind::Font: return out(&o->font, sizeof o->font);
    case Kind::Bitmap: {
      const Pixels& px = o->bitmap->px;
      // Reports a plane count of 1 and the real stride as bmWidthBytes. bmBits points at the live
      // pixels, not at a copy.
      BITMAP bm = {0, px.width, px.height, static_cast<LONG>(px.Stride()), 1, static_cast<WORD>(px.bpp),
                   o->bitmap->px.bits.data()};
      return out(&bm, sizeof bm);
    }
    default: return 0;
  }
}
