// The drawing calls of the application side. Each call becomes a record
// with the attributes in force; a printer context keeps the records of its
// page for the end of the page, a memory context draws them at once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "../internal.h"
#include "gdi.h"

namespace plat::gdi {
namespace {

// Orders each coordinate pair so left <= right and top <= bottom. For example, (10, 5, 2, 8) gives
// {2, 5, 10, 8}. The extents keep their size, and right and bottom stay exclusive.
RECTL Normalized(LONG l, LONG t, LONG r, LONG b) {
  return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// Moves every side outwards by d. A negative d shrinks the rectangle.
RECTL Inflate(RECTL r, LONG d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// Builds the exclusive box of n points, counting each point as a 1 x 1 pixel (hence the +1), then
// widens it by margin. It reads pts[0] unconditionally, so callers pass n >= 1. For example, (0,
// 0) and (10, 4) with margin 2 give {-2, -2, 13, 7}.
RECTL BoundsOf(const POINT* pts, int n, LONG margin) {
  RECTL b = {pts[0].x, pts[0].y, pts[0].x + 1, pts[0].y + 1};
  for (int i = 1; i < n; ++i) {
    b.left = std::min(b.left, pts[i].x);
    b.top = std::min(b.top, pts[i].y);
    b.right = std::max(b.right, pts[i].x + 1);
    b.bottom = std::max(b.bottom, pts[i].y + 1);
  }
  return Inflate(b, margin);
}

// Reach of the pen beyond the geometry it strokes.
LONG PenMargin(const PenDesc& pen) { return std::max(1, pen.width) / 2 + 2; }

// Whether a ROP3 reads the source / the pattern.
bool UsesSource(DWORD rop) {
  // Bit P*4+S*2+D of the ROP index (bits 16..23) holds the result for those pattern, source and
  // destination bits. Shifting by 2 pairs each S=1 entry with its S=0 entry, and 0x33 keeps the
  // S=0 positions, so a nonzero value means the source changes the result. SRCCOPY (0xCC) gives
  // 0x33, true; PATCOPY (0xF0) gives 0, false.
  const unsigned idx = (rop >> 16) & 0xFF;
  return (((idx >> 2) ^ idx) & 0x33) != 0;
}
bool UsesPattern(DWORD rop) {
  // Same test for the pattern: a shift of 4 pairs P=1 with P=0 entries, and 0x0F keeps the P=0
  // half. PATCOPY (0xF0) gives 0x0F, true; SRCCOPY (0xCC) gives 0xC0 & 0x0F = 0, false.
  const unsigned idx = (rop >> 16) & 0xFF;
  return (((idx >> 4) ^ idx) & 0x0F) != 0;
}

// Null when the selected pen handle is not a live pen object; HasPen then treats the DC as having
// no pen.
const PenDesc* PenOf(const DC& dc) {
  Object* o = GetObjectOf(dc.pen, Kind::Pen);
  return o ? &o->pen : nullptr;
}

// A PS_NULL pen counts as no pen, so shapes skip their outline.
bool HasPen(const DC& dc) {
  const PenDesc* p = PenOf(dc);
  return p && p->style != PS_NULL;
}
// A missing brush object also counts as none, matching CaptureAttributes, which stores BS_NULL in
// that case.
bool HasBrush(const DC& dc) {
  Object* o = GetObjectOf(dc.brush, Kind::Brush);
  return o && o->brush.style != BS_NULL;
}

// Stores the pixels of a bitmap region as the source of a record: rows
// top..bottom (top-down) of the source.
void SetSource(DC& dc, Record& r, const Pixels& px, int top, int bottom) {
  (void)dc;
  // The copy is detached from the bitmap, so later drawing on the source does not change the
  // record. Width, bpp and palette match the source, so each row has the source's stride and
  // px.Stride() bytes fit. Row() follows the source's bottomUp flag, while the copy keeps the
  // default top-down order.
  auto copy = std::make_shared<Pixels>();
  copy->width = px.width;
  copy->height = bottom - top;
  copy->bpp = px.bpp;
  copy->palette = px.palette;
  copy->bits.resize(copy->Stride() * static_cast<size_t>(copy->height));
  for (int y = top; y < bottom; ++y)
    std::memcpy(copy->bits.data() + copy->Stride() * static_cast<size_t>(y - top), px.Row(y), px.Stride());
  r.srcWidth = copy->width;
  r.srcHeight = copy->height;
  r.srcBpp = copy->bpp;
  r.srcPalette = copy->palette;
  r.srcPixels = std::move(copy);
}

// A printer context draws only inside a page; a memory one needs a bitmap.
DC* DrawingDC(HDC hdc) {
  // On an unknown handle GetDC has already set its own error.
  DC* dc = GetDC(hdc);
  if (!dc) return nullptr;
  // Info contexts never draw, and a printer context refuses while no page is open.
  if (dc->type == DcType::Info || (dc->type == DcType::Printer && !dc->inPage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return dc;
}

// Snapshots the DC's attributes, so later attribute changes leave journaled records as they were.
Record NewRecord(const DC& dc, Op op) {
  Record r;
  r.op = op;
  CaptureAttributes(dc, &r);
  return r;
}

// Stores 28.4 fixed coordinates and the point's PT_* type in the parallel types vector; both
// vectors always grow together.
void AddPoint(Record& r, LONG x, LONG y, BYTE type) {
  r.points.push_back({LTOFX(x), LTOFX(y)});
  r.types.push_back(type);
}

// Shared by Polyline, Polygon and Rectangle. The stroke follows the pen, and the fill needs both
// the caller's request and a non-null brush.
bool Shape(HDC hdc, const POINT* pts, int n, bool close, bool fill) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  if (!dc) return false;
  // Fewer than two points is an error, even for a closed shape.
  if (!pts || n < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Record r = NewRecord(*dc, Op::Path);
  r.stroke = HasPen(*dc);
  r.fill = fill && HasBrush(*dc);
  // Nothing would be visible, so the call succeeds without a record.
  if (!r.stroke && !r.fill) return true;
  for (int i = 0; i < n; ++i) AddPoint(r, pts[i].x, pts[i].y, i == 0 ? PT_MOVETO : PT_LINETO);
  // PT_CLOSE on the last type joins the figure back to its first point.
  if (close) r.types.back() |= PT_CLOSE;
  r.bounds = BoundsOf(pts, n, PenMargin(r.pen));
  // Returns Submit's result: false when a memory DC has no bitmap or memory runs out.
  return Submit(*dc, std::move(r));
}

}  // namespace

// Copies descriptors, not handles, so deleting or reselecting an object after the call does not
// affect the record. Without a pen object the default PenDesc stays; without a brush object the
// style is set to BS_NULL; without a font object the font stays zeroed.
void CaptureAttributes(const DC& dc, Record* r) {
  if (const PenDesc* p = PenOf(dc)) r->pen = *p;
  if (Object* o = GetObjectOf(dc.brush, Kind::Brush)) r->brush = o->brush;
  else r->brush.style = BS_NULL;
  if (Object* o = GetObjectOf(dc.font, Kind::Font)) r->font = o->font;
  r->textColor = dc.textColor;
  r->bkColor = dc.bkColor;
  r->bkMode = dc.bkMode;
  r->rop2 = dc.rop2;
  r->fillMode = dc.fillMode;
  r->stretchMode = dc.stretchMode;
  r->brushOrg = dc.brushOrg;
}

// A memory DC draws at once on its selected bitmap with origin (0, 0), clipped to the whole
// bitmap; any other DC appends to the page journal.
bool Submit(DC& dc, Record&& r) {
  if (dc.type == DcType::Memory) {
    Object* o = GetObjectOf(dc.bitmap, Kind::Bitmap);
    // Fails without SetLastError when the memory DC has no usable bitmap.
    if (!o || !o->bitmap) return false;
    RECTL clip = {0, 0, o->bitmap->px.width, o->bitmap->px.height};
    return PlayRecord(dc, o->bitmap->surface, r, 0, 0, clip);
  }
  // The record keeps only the file offset; dropping the in-memory copy keeps a page's images on
  // disk.
  if (r.srcPixels) {
    // Pixel data wait in the journal's file until the page is played.
    r.srcOffset = dc.journal.StorePixels(r.srcPixels->bits.data(), r.srcPixels->bits.size());
    // UINT64_MAX is StorePixels' failure value.
    if (r.srcOffset == UINT64_MAX) return false;
    r.srcPixels.reset();
  }
  // A failed vector growth throws bad_alloc; catching it lets the API return FALSE with an error
  // code instead of throwing.
  try {
    dc.journal.records.push_back(std::move(r));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

}  // namespace plat::gdi

using namespace plat;
using namespace plat::gdi;

// Uses GetDC, not DrawingDC, so the position can be set on any live DC, including info contexts
// and printers between pages.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->pos;
  dc->pos = {x, y};
  return TRUE;
}

// The position moves before the pen test, so a null pen still advances it.
BOOL LineTo(HDC hdc, int x, int y) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  if (!dc) return FALSE;
  // The old position is read before it is overwritten; it becomes the start of the segment.
  POINT from = dc->pos;
  dc->pos = {x, y};
  if (!HasPen(*dc)) return TRUE;
  Record r = NewRecord(*dc, Op::LineTo);
  r.from = from;
  r.to = {x, y};
  POINT pts[2] = {from, {x, y}};
  r.bounds = BoundsOf(pts, 2, PenMargin(r.pen));
  return Submit(*dc, std::move(r));
}

// Open and unfilled: the brush is ignored.
BOOL Polyline(HDC hdc, const POINT* apt, int cpt) { return Shape(hdc, apt, cpt, false, false); }

// Closed and filled with the DC's brush.
BOOL Polygon(HDC hdc, const POINT* apt, int cpt) { return Shape(hdc, apt, cpt, true, true); }

// Takes no lock itself; Shape does. For example, (0, 0, 10, 5) gives the corners (0, 0), (9, 0),
// (9, 4), (0, 4). Extents under 2 succeed without drawing.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  const RECTL n = Normalized(left, top, right, bottom);
  if (n.right - n.left < 2 || n.bottom - n.top < 2) return TRUE;  // nothing inside the frame
  // The frame runs on the outermost pixels: right and bottom are excluded.
  POINT pts[4] = {{n.left, n.top}, {n.right - 1, n.top}, {n.right - 1, n.bottom - 1}, {n.left, n.bottom - 1}};
  return Shape(hdc, pts, 4, true, true);
}

// Instead of points, the record carries the ellipse flag and dst; the header defines the path as
// the ellipse inscribed in dst.
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  if (!dc) return FALSE;
  const RECTL n = Normalized(left, top, right, bottom);
  if (n.right - n.left < 2 || n.bottom - n.top < 2) return TRUE;
  Record r = NewRecord(*dc, Op::Path);
  r.stroke = HasPen(*dc);
  r.fill = HasBrush(*dc);
  if (!r.stroke && !r.fill) return TRUE;
  r.ellipse = true;
  // Inclusive corners, as in Rectangle: (0, 0, 10, 6) gives dst {0, 0, 9, 5}.
  r.dst = {n.left, n.top, n.right - 1, n.bottom - 1};
  r.bounds = Inflate(n, PenMargin(r.pen));
  return Submit(*dc, std::move(r));
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  if (!dc) return FALSE;
  const RECTL n = Normalized(left, top, right, bottom);
  if (n.right - n.left < 2 || n.bottom - n.top < 2) return TRUE;
  // The corners are quarters of a width x height ellipse, no larger than
  // the rectangle; like Rectangle, right and bottom are excluded.
  const double l = n.left, t = n.top, r = n.right - 1, b = n.bottom - 1;
  // Each radius is half the requested corner size, capped at half the inclusive rectangle. For
  // example, (0, 0, 21, 11) with 8 x 30 gives r = 20, b = 10, rx = min(4, 10) = 4, ry = min(15, 5)
  // = 5.
  const double rx = std::min(std::abs(width) / 2.0, (r - l) / 2.0), ry = std::min(std::abs(height) / 2.0, (b - t) / 2.0);
  // Radii under half a pixel give a plain rectangle; the recursive lock lets Rectangle take it
  // again.
  if (rx < 0.5 || ry < 0.5) return Rectangle(hdc, left, top, right, bottom);
  Record rec = NewRecord(*dc, Op::Path);
  rec.stroke = HasPen(*dc);
  rec.fill = HasBrush(*dc);
  if (!rec.stroke && !rec.fill) return TRUE;
  const double k = 0.5522847498;  // control distance of a quarter circle
  // Multiplying by 16 and rounding gives the same 28.4 fixed format as AddPoint.
  auto pt = [&](double x, double y, BYTE type) {
    rec.points.push_back({static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))});
    rec.types.push_back(type);
  };
  // Adds one cubic Bézier quarter arc around (cx, cy). Each control point is an endpoint pulled k
  // times the radius towards the other endpoint's direction. The first corner call gives the
  // controls (r - rx + rx*k, t) and (r, t + ry - ry*k), and the end (r, t + ry).
  auto corner = [&](double cx, double cy, double sx0, double sy0, double sx1, double sy1) {
    // From (cx + sx0 * rx, cy + sy0 * ry) to (cx + sx1 * rx, cy + sy1 * ry).
    pt(cx + sx0 * rx + sx1 * rx * k, cy + sy0 * ry + sy1 * ry * k, PT_BEZIERTO);
    pt(cx + sx1 * rx + sx0 * rx * k, cy + sy1 * ry + sy0 * ry * k, PT_BEZIERTO);
    pt(cx + sx1 * rx, cy + sy1 * ry, PT_BEZIERTO);
  };
  // Clockwise on screen from the top edge: top, top-right arc, right edge, bottom-right arc,
  // bottom, bottom-left arc, left edge, top-left arc, ending back at (l + rx, t).
  pt(l + rx, t, PT_MOVETO);
  pt(r - rx, t, PT_LINETO);
  corner(r - rx, t + ry, 0, -1, 1, 0);
  pt(r, b - ry, PT_LINETO);
  corner(r - rx, b - ry, 1, 0, 0, 1);
  pt(l + rx, b, PT_LINETO);
  corner(l + rx, b - ry, 0, 1, -1, 0);
  pt(l, t + ry, PT_LINETO);
  corner(l + rx, t + ry, -1, 0, 0, -1);
  rec.types.back() |= PT_CLOSE;
  rec.bounds = Inflate(n, PenMargin(rec.pen));
  return Submit(*dc, std::move(rec));
}

// Paints with the given brush, not the DC's, using PATCOPY, and returns 1 or 0. A null DC, brush
// or rectangle gives 0. An empty or inverted rectangle, or a null brush, gives 1 without drawing;
// the rectangle is not normalized.
int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  Object* b = GetObjectOf(hbr, Kind::Brush);
  if (!dc || !b || !lprc) return 0;
  if (lprc->right <= lprc->left || lprc->bottom <= lprc->top || b->brush.style == BS_NULL) return 1;
  Record r = NewRecord(*dc, Op::PatBlt);
  // Replaces the captured DC brush with the caller's brush.
  r.brush = b->brush;
  r.rop = PATCOPY;
  r.dst = {lprc->left, lprc->top, lprc->right, lprc->bottom};
  r.bounds = r.dst;
  return Submit(*dc, std::move(r)) ? 1 : 0;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  if (!dc) return FALSE;
  // Only ROPs that do not read a source are accepted here.
  if (UsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record r = NewRecord(*dc, Op::PatBlt);
  r.rop = rop;
  // Negative sizes are normalized: x = 10, w = -4 gives left 6, right 10.
  r.dst = Normalized(x, y, x + w, y + h);
  if (r.dst.right == r.dst.left || r.dst.bottom == r.dst.top) return TRUE;
  // ROPs that do not read the pattern, such as DSTINVERT, still draw with a null brush.
  if (UsesPattern(rop) && r.brush.style == BS_NULL) return TRUE;  // a null brush paints nothing
  r.bounds = r.dst;
  return Submit(*dc, std::move(r));
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  // Source-free ROPs go to PatBlt before any check on hdcSrc.
  if (!UsesSource(rop)) return PatBlt(hdcDest, xDest, yDest, wDest, hDest, rop);
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdcDest);
  DC* src = GetDC(hdcSrc);
  if (!dc || !src) return FALSE;
  // Only a memory DC with a selected bitmap can be read as a source.
  Object* o = src->type == DcType::Memory ? GetObjectOf(src->bitmap, Kind::Bitmap) : nullptr;
  // Source sizes must be positive. Destination sizes may be negative and are normalized below.
  if (!o || !o->bitmap || wSrc <= 0 || hSrc <= 0 || wDest == 0 || hDest == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Pixels& px = o->bitmap->px;
  // The part of the source rectangle inside the bitmap, and the matching
  // part of the destination.
  const LONG sl = std::max(xSrc, 0), st = std::max(ySrc, 0);
  const LONG sr = std::min<LONG>(xSrc + wSrc, px.width), sb = std::min<LONG>(ySrc + hSrc, px.height);
  if (sr <= sl || sb <= st) return TRUE;
  const RECTL d = Normalized(xDest, yDest, xDest + wDest, yDest + hDest);
  // Scale factors from source to destination pixels.
  const double fx = double(d.right - d.left) / wSrc, fy = double(d.bottom - d.top) / hSrc;
  Record r = NewRecord(*dc, Op::Blt);
  r.rop = rop;
  // Maps the clipped source edges into the destination. For example, xSrc = -10, wSrc = 40 on a
  // 20-wide bitmap, with a destination 80 wide: fx = 2, sl = 0, sr = 20, giving left d.left + 20
  // and right d.left + 60.
  r.dst = {d.left + LONG(std::lround((sl - xSrc) * fx)), d.top + LONG(std::lround((st - ySrc) * fy)),
           d.left + LONG(std::lround((sr - xSrc) * fx)), d.top + LONG(std::lround((sb - ySrc) * fy))};
  // Clipping can round the destination down to nothing, which still succeeds.
  if (r.dst.right <= r.dst.left || r.dst.bottom <= r.dst.top) return TRUE;
  // Only rows st..sb are copied, at full width, so src keeps bitmap columns but rebases its top
  // row to 0.
  SetSource(*dc, r, px, st, sb);
  r.src = {sl, 0, sr, sb - st};
  // Monochrome sources take the destination's text and background colours.
  if (px.bpp == 1) r.srcPalette = {dc->textColor, dc->bkColor};
  r.bounds = r.dst;
  return Submit(*dc, std::move(r));
}

// Same size on both sides, so both scale factors are 1.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

// Returns SrcHeight on success, including when nothing is visible, and 0 on failure.
int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  if (!dc) return 0;
  // The recursive lock lets PatBlt take it again.
  if (!UsesSource(rop)) return PatBlt(hdc, xDest, yDest, DestWidth, DestHeight, rop) ? SrcHeight : 0;
  if (!lpbmi || !lpBits || iUsage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  const int bpp = h.biBitCount;
  // Accepts only uncompressed 1, 8, 24 or 32 bpp DIBs up to 65535 pixels on each side; a negative
  // height means top-down rows.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB ||
      (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) ||
      h.biWidth <= 0 || h.biWidth > 65535 || h.biHeight == 0 || h.biHeight < -65535 || h.biHeight > 65535 ||
      SrcWidth <= 0 || SrcHeight <= 0 || DestWidth == 0 || DestHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const bool bottomUp = h.biHeight > 0;
  Pixels view;
  view.width = width;
  view.height = height;
  view.bpp = bpp;
  if (bpp <= 8) {
    // biClrUsed of 0 means a full table, and larger values are capped: 8 bpp with biClrUsed 16
    // reads 16 entries, and with 0 reads 256.
    DWORD n = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << bpp) : (1u << bpp);
    for (DWORD i = 0; i < n; ++i) {
      const RGBQUAD& q = lpbmi->bmiColors[i];
      view.palette.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
  }
  // The source rectangle in top-down rows; for a bottom-up DIB ySrc counts
  // from the bottom line.
  LONG top = bottomUp ? height - ySrc - SrcHeight : ySrc;
  LONG sl = std::max(xSrc, 0), sr = std::min(xSrc + SrcWidth, width);
  LONG st = std::max<LONG>(top, 0), sb = std::min<LONG>(top + SrcHeight, height);
  // A source rectangle outside the DIB draws nothing, yet counts as success.
  if (sr <= sl || sb <= st) return SrcHeight;
  const RECTL d = Normalized(xDest, yDest, xDest + DestWidth, yDest + DestHeight);
  const double fx = double(d.right - d.left) / SrcWidth, fy = double(d.bottom - d.top) / SrcHeight;
  Record r = NewRecord(*dc, Op::Blt);
  r.rop = rop;
  r.dst = {d.left + LONG(std::lround((sl - xSrc) * fx)), d.top + LONG(std::lround((st - top) * fy)),
           d.left + LONG(std::lround((sr - xSrc) * fx)), d.top + LONG(std::lround((sb - top) * fy))};
  if (r.dst.right <= r.dst.left || r.dst.bottom <= r.dst.top) return SrcHeight;
  std::vector<ULONG> palette = view.palette;
  // A 1 bpp DIB with fewer than two colours falls back to black and white in the record.
  if (bpp == 1 && palette.size() < 2) palette = {0x000000, 0xFFFFFF};
  const uint8_t* bits = static_cast<const uint8_t*>(lpBits);
  if (dc->type == DcType::Printer && !bottomUp) {
    // Top-down rows lie in the caller's buffer as the journal keeps them:
    // they go to its pixel file as they are, without a copy in between.
    const size_t rowBytes = view.Stride();
    // The row at st starts at rowBytes * st in the caller's buffer, since the DIB's stride equals
    // the journal's.
    r.srcOffset = dc->journal.StorePixels(bits + rowBytes * static_cast<size_t>(st),
                                          rowBytes * static_cast<size_t>(sb - st));
    if (r.srcOffset == UINT64_MAX) return 0;
    r.srcWidth = width;
    r.srcHeight = sb - st;
    r.srcBpp = bpp;
    r.srcPalette = std::move(palette);
    r.src = {sl, 0, sr, sb - st};
    r.bounds = r.dst;
    return Submit(*dc, std::move(r)) ? SrcHeight : 0;
  }
  // Copy the rows the rectangle covers, top-down.
  auto copy = std::make_shared<Pixels>();
  copy->width = width;
  copy->height = sb - st;
  copy->bpp = bpp;
  copy->palette = view.palette;
  const size_t stride = copy->Stride();
  // A large DIB can exhaust memory here; the error is returned, not thrown.
  try {
    copy->bits.resize(stride * static_cast<size_t>(copy->height));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  for (LONG y = st; y < sb; ++y) {
    // A bottom-up buffer holds the last image row first: with height 100, top-down row 70 lies in
    // buffer row 29.
    const LONG row = bottomUp ? height - 1 - y : y;
    std::memcpy(copy->bits.data() + stride * static_cast<size_t>(y - st), bits + stride * static_cast<size_t>(row),
                stride);
  }
  r.srcWidth = width;
  r.srcHeight = copy->height;
  r.srcBpp = bpp;
  r.srcPalette = std::move(palette);
  r.srcPixels = std::move(copy);
  r.src = {sl, 0, sr, sb - st};
  r.bounds = r.dst;
  return Submit(*dc, std::move(r)) ? SrcHeight : 0;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const INT* lpDx) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = DrawingDC(hdc);
  if (!dc) return FALSE;
  // A null string is allowed only with a zero count.
  if (c > 0 && !lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record r = NewRecord(*dc, Op::Text);
  // The rectangle is used only with ETO_OPAQUE or ETO_CLIPPED, and is normalized.
  if (lprect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    RECTL rc = Normalized(lprect->left, lprect->top, lprect->right, lprect->bottom);
    if (options & ETO_CLIPPED) {
      r.clipped = true;
      r.clipRect = rc;
    }
    if (options & ETO_OPAQUE) {
      r.textOptions |= ETO_OPAQUE;
      r.opaque = rc;
    }
  }
  // With no text and no opaque rectangle, nothing is drawn.
  if (c == 0 && !(r.textOptions & ETO_OPAQUE)) return TRUE;
  FONTOBJ* pfo = FontFor(*dc, r.font);
  if (!pfo) return FALSE;
  LONG ascent = 0, descent = 0, lineHeight = 0;
  EngHost_GetFontMetrics(pfo, &ascent, &descent, &lineHeight);
  // Copies exactly c code units, with no terminator needed.
  r.text.assign(lpString ? lpString : u"", c);
  LONG width = 0;
  // Explicit advances set the width as their sum; otherwise the font engine measures the string.
  if (lpDx) {
    for (UINT i = 0; i < c; ++i) {
      r.dx.push_back(lpDx[i]);
      width += lpDx[i];
    }
  } else if (c > 0) {
    SIZEL ext = {};
    EngHost_GetTextExtent(pfo, r.text.c_str(), c, &ext);
    width = ext.cx;
  }
  // The reference point given is moved to the baseline origin of the first
  // glyph, along the escapement direction (counter-clockwise tenths of a
  // degree; y grows downwards).
  const double angle = r.font.lfEscapement * M_PI / 1800.0;
  const double ux = std::cos(angle), uy = -std::sin(angle);  // along the baseline
  const double vx = std::sin(angle), vy = std::cos(angle);   // down from the baseline
  POINT ref = (dc->textAlign & TA_UPDATECP) ? dc->pos : POINT{x, y};
  double ox = ref.x, oy = ref.y;
  // The TA_BASELINE and TA_CENTER masks extract the whole vertical and horizontal alignment
  // fields.
  const UINT vertical = dc->textAlign & TA_BASELINE;
  if (vertical == TA_TOP) ox += vx * ascent, oy += vy * ascent;
  else if (vertical == TA_BOTTOM) ox -= vx * descent, oy -= vy * descent;
  const UINT horizontal = dc->textAlign & TA_CENTER;
  // Centred text moves back by half its width: width 100 at angle 0 gives ox - 50.
  if (horizontal == TA_CENTER) ox -= ux * width / 2.0, oy -= uy * width / 2.0;
  else if (horizontal == TA_RIGHT) ox -= ux * width, oy -= uy * width;
  r.origin = {static_cast<LONG>(std::lround(ox)), static_cast<LONG>(std::lround(oy))};
  // The current position advances to the end of the text, but right-aligned text leaves it at the
  // reference point.
  if (dc->textAlign & TA_UPDATECP) {
    dc->pos = {static_cast<LONG>(std::lround(ox + ux * width)), static_cast<LONG>(std::lround(oy + uy * width))};
    if (horizontal == TA_RIGHT) dc->pos = ref;
  }
  // The cell box: its four corners turned with the text, plus room for
  // italic overhang and glyphs that reach outside their cell.
  const double cx[4] = {0, double(width), double(width), 0}, cy[4] = {-double(ascent), -double(ascent),
                                                                      double(descent), double(descent)};
  double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
  for (int i = 0; i < 4; ++i) {
    const double px = r.origin.x + ux * cx[i] + vx * cy[i], py = r.origin.y + uy * cx[i] + vy * cy[i];
    minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
  }
  // For example, ascent 12 and descent 4 give slack 10.
  const LONG slack = (ascent + descent) / 2 + 2;
  r.bounds = {static_cast<LONG>(std::floor(minX)) - slack, static_cast<LONG>(std::floor(minY)) - slack,
              static_cast<LONG>(std::ceil(maxX)) + slack, static_cast<LONG>(std::ceil(maxY)) + slack};
  // An opaque background mode fills the cell only for unrotated text without an explicit opaque
  // rectangle.
  if (r.bkMode == OPAQUE && !(r.textOptions & ETO_OPAQUE) && r.font.lfEscapement == 0 && c > 0) {
    // An opaque background fills the text's cell.
    r.textOptions |= ETO_OPAQUE;
    r.opaque = {r.origin.x, r.origin.y - ascent, r.origin.x + width, r.origin.y + descent};
  }
  // The opaque rectangle may reach beyond the glyphs, so the bounds must cover it.
  if (r.textOptions & ETO_OPAQUE) {
    r.bounds.left = std::min(r.bounds.left, r.opaque.left);
    r.bounds.top = std::min(r.bounds.top, r.opaque.top);
    r.bounds.right = std::max(r.bounds.right, r.opaque.right);
    r.bounds.bottom = std::max(r.bounds.bottom, r.opaque.bottom);
  }
  // Underline and strike-out: bars along the baseline in the text colour,
  // turned with the text, and clipped like it.
  std::vector<Record> bars;
  if ((r.font.lfUnderline || r.font.lfStrikeOut) && width > 0) {
    // For example, ascent 20 and descent 8 give thick = 2, an underline top at 3, and a strike-out
    // top at -6 - 1 = -7.
    const double thick = std::max(1.0, std::round((ascent + descent) / 14.0));
    std::vector<double> offsets;  // top of each bar below the baseline
    if (r.font.lfUnderline) offsets.push_back(std::max(1.0, std::round(descent / 3.0)));
    if (r.font.lfStrikeOut) offsets.push_back(-std::round(ascent * 0.3) - thick / 2);
    for (double off : offsets) {
      // Each bar is a filled, unstroked path with a default solid brush in the text colour.
      Record bar = NewRecord(*dc, Op::Path);
      bar.fill = true;
      bar.stroke = false;
      bar.brush = BrushDesc{};
      bar.brush.color = r.textColor;
      bar.clipped = r.clipped;
      bar.clipRect = r.clipRect;
      const double along[4] = {0, double(width), double(width), 0}, down[4] = {off, off, off + thick, off + thick};
      double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
      for (int i = 0; i < 4; ++i) {
        const double px = r.origin.x + ux * along[i] + vx * down[i], py = r.origin.y + uy * along[i] + vy * down[i];
        // Rotated corners in 28.4 fixed coordinates.
        bar.points.push_back({static_cast<FIX>(std::lround(px * 16)), static_cast<FIX>(std::lround(py * 16))});
        bar.types.push_back(i == 0 ? PT_MOVETO : PT_LINETO);
        minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
      }
      bar.types.back() |= PT_CLOSE;
      bar.bounds = {static_cast<LONG>(std::floor(minX)) - 1, static_cast<LONG>(std::floor(minY)) - 1,
                    static_cast<LONG>(std::ceil(maxX)) + 1, static_cast<LONG>(std::ceil(maxY)) + 1};
      bars.push_back(std::move(bar));
    }
  }
  // The text is recorded before its bars, so the bars draw over it. A failing bar returns FALSE,
  // while records already submitted remain.
  if (!Submit(*dc, std::move(r))) return FALSE;
  for (Record& bar : bars)
    if (!Submit(*dc, std::move(bar))) return FALSE;
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  // A negative count is rejected before the lock; the rest goes to ExtTextOutW with no options,
  // rectangle or advances.
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  // GetDC, not DrawingDC, so text can be measured on info contexts and outside pages.
  DC* dc = GetDC(hdc);
  if (!dc || !psizl || c < 0 || (c > 0 && !lpString)) {
    // An unknown handle keeps GetDC's own error.
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Object* f = GetObjectOf(dc->font, Kind::Font);
  // Measures with the DC's selected font; without one the call fails.
  FONTOBJ* pfo = f ? FontFor(*dc, f->font) : nullptr;
  SIZEL ext = {};
  if (!pfo || !EngHost_GetTextExtent(pfo, lpString, static_cast<ULONG>(c), &ext)) return FALSE;
  psizl->cx = ext.cx;
  psizl->cy = ext.cy;
  return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  // Only memory DCs have pixels to read.
  if (!dc || dc->type != DcType::Memory) return CLR_INVALID;
  Object* o = GetObjectOf(dc->bitmap, Kind::Bitmap);
  if (!o || !o->bitmap) return CLR_INVALID;
  const Pixels& px = o->bitmap->px;
  if (x < 0 || y < 0 || x >= px.width || y >= px.height) return CLR_INVALID;
  const uint8_t* row = px.Row(y);
  if (px.bpp <= 8) {
    // Repeats Color's index test so that an index outside the palette gives CLR_INVALID instead of
    // Color's 0.
    const unsigned idx = px.bpp == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
    if (idx >= px.palette.size()) return CLR_INVALID;
  }
  return px.Color(row, x);
}
