// Playing a recorded call on a surface: the record's objects become the
// engine's (brushes, paths, strings, source bitmaps) for that surface, its
// coordinates move by the band origin, and the call goes to the driver's
// hook or to the engine's own service.
#include <algorithm>
#include <cstring>

#include "../internal.h"
#include "gdi.h"

namespace plat::gdi {
namespace {

RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }
RECTL Shift(const RECTL& r, LONG dx, LONG dy) { return {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy}; }

// Brush and halftone origins: a driver gets them in page coordinates and
// aligns them with its bands itself (as banding drivers do); the engine's
// own services draw in surface coordinates, so for them the origin moves
// with the band.
POINTL OriginFor(SURFOBJ* pso, FLONG hooks, const Record& r, LONG ox, LONG oy) {
  if (EngHost_GetSurfaceHooks(pso) & hooks) return {r.brushOrg.x, r.brushOrg.y};
  return {r.brushOrg.x - ox, r.brushOrg.y - oy};
}

ROP4 Rop4Of(DWORD rop3) {
  const ULONG idx = (rop3 >> 16) & 0xFF;
  return idx | (idx << 8);
}
MIX MixOf(int rop2) { return static_cast<MIX>(rop2 | (rop2 << 8)); }

// An engine bitmap over pixels the caller keeps alive.
struct EngBitmap {
  HBITMAP hbm = nullptr;
  SURFOBJ* pso = nullptr;
  explicit EngBitmap(Pixels& px) : EngBitmap(px, px.bits.data()) {}
  // px describes the rows at bits.
  EngBitmap(const Pixels& px, uint8_t* bits) {
    SIZEL size = {px.width, px.height};
    hbm = EngCreateBitmap(size, static_cast<LONG>(px.Stride()), px.Format(), BMF_TOPDOWN, bits);
    if (hbm) pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  }
  ~EngBitmap() {
    if (pso) EngUnlockSurface(pso);
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  }
  EngBitmap(const EngBitmap&) = delete;
  EngBitmap& operator=(const EngBitmap&) = delete;
};

// Engine objects of one played record, released together.
struct Objects {
  std::vector<BRUSHOBJ*> brushes;
  CLIPOBJ* clip = nullptr;
  PATHOBJ* path = nullptr;
  XLATEOBJ* xlate = nullptr;
  STROBJ* str = nullptr;
  std::unique_ptr<Pixels> patternPixels;
  std::unique_ptr<EngBitmap> pattern;
  ~Objects() {
    for (BRUSHOBJ* b : brushes) EngHost_DeleteBrush(b);
    if (clip) EngHost_DeleteClip(clip);
    if (path) EngHost_DeletePath(path);
    if (xlate) EngHost_DeleteXlate(xlate);
    if (str) EngHost_DeleteString(str);
  }
};

BRUSHOBJ* Solid(Objects& o, SURFOBJ* pso, COLORREF c) {
  BRUSHOBJ* b = EngHost_CreateSolidBrush(pso, c & 0xFFFFFF);
  if (b) o.brushes.push_back(b);
  return b;
}

// The fill brush of a record; NULL for a null brush.
BRUSHOBJ* Fill(Objects& o, SURFOBJ* pso, const Record& r) {
  const BrushDesc& b = r.brush;
  BRUSHOBJ* pbo = nullptr;
  switch (b.style) {
    case BS_SOLID: return Solid(o, pso, b.color);
    case BS_HATCHED:
      pbo = EngHost_CreateHatchBrush(pso, static_cast<ULONG>(b.hatch), b.color, r.bkColor);
      break;
    case BS_PATTERN: {
      if (!b.pattern) return nullptr;
      o.patternPixels = std::make_unique<Pixels>(*b.pattern);
      o.pattern = std::make_unique<EngBitmap>(*o.patternPixels);
      if (!o.pattern->pso) return nullptr;
      std::vector<ULONG> colors = o.patternPixels->palette;
      // Monochrome patterns take the text colour for 0 bits and the
      // background colour for 1 bits.
      if (o.patternPixels->bpp == 1) colors = {r.textColor, r.bkColor};
      pbo = EngHost_CreatePatternBrush(pso, o.pattern->pso, colors.empty() ? nullptr : colors.data(),
                                       static_cast<ULONG>(colors.size()));
      break;
    }
    default: return nullptr;
  }
  if (pbo) o.brushes.push_back(pbo);
  return pbo;
}

// Line attributes of a pen; styles repeat in units of the device's style
// step for thin lines and of the pen width for wide ones.
struct LineStyle {
  LINEATTRS la = {};
  FLOAT_LONG style[6] = {};
};
void MakeLineAttrs(const PenDesc& pen, const GDIINFO* gi, LineStyle* ls) {
  static const LONG kDash[] = {3, 1}, kDot[] = {1, 1}, kDashDot[] = {3, 1, 1, 1}, kDashDotDot[] = {3, 1, 1, 1, 1, 1};
  const LONG* pattern = nullptr;
  ULONG n = 0;
  switch (pen.style) {
    case PS_DASH: pattern = kDash, n = 2; break;
    case PS_DOT: pattern = kDot, n = 2; break;
    case PS_DASHDOT: pattern = kDashDot, n = 4; break;
    case PS_DASHDOTDOT: pattern = kDashDotDot, n = 6; break;
    default: break;
  }
  LINEATTRS& la = ls->la;
  const bool geometric = pen.width > 1;
  la.iJoin = (pen.flags & PS_JOIN_MASK) == PS_JOIN_BEVEL ? JOIN_BEVEL
             : (pen.flags & PS_JOIN_MASK) == PS_JOIN_MITER ? JOIN_MITER
                                                          : JOIN_ROUND;
  la.iEndCap = (pen.flags & PS_ENDCAP_MASK) == PS_ENDCAP_FLAT     ? ENDCAP_BUTT
               : (pen.flags & PS_ENDCAP_MASK) == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE
                                                                  : ENDCAP_ROUND;
  la.eMiterLimit = 10.0f;
  if (geometric) {
    la.fl = LA_GEOMETRIC;
    la.elWidth.e = static_cast<FLOATL>(pen.width);
  } else {
    la.elWidth.l = 1;
  }
  if (pattern) {
    la.fl |= LA_STYLED;
    la.cstyle = n;
    la.pstyle = ls->style;
    const float unit = std::max<float>(static_cast<float>(pen.width),
                                       gi && gi->denStyleStep ? static_cast<float>(gi->denStyleStep) : 8.0f);
    for (ULONG i = 0; i < n; ++i) {
      if (geometric) ls->style[i].e = unit * pattern[i];
      else ls->style[i].l = pattern[i];
    }
  }
}

// Rows [first, last) of a record's source, loaded from the journal or taken
// from the record itself, into the DC's row buffer; *out describes them (its
// own bits stay empty).
bool LoadSource(DC& dc, const Record& r, LONG first, LONG last, Pixels* out, uint8_t** rows) {
  out->width = r.srcWidth;
  out->height = last - first;
  out->bpp = r.srcBpp;
  out->palette = r.srcPalette;
  const size_t stride = out->Stride();
  const size_t bytes = stride * static_cast<size_t>(out->height);
  try {
    // Grown only: what is there is overwritten below, so it is not cleared.
    if (dc.playRows.size() < bytes) dc.playRows.resize(bytes);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  *rows = dc.playRows.data();
  if (r.srcPixels) {
    std::memcpy(*rows, r.srcPixels->bits.data() + stride * static_cast<size_t>(first), bytes);
    return true;
  }
  return dc.journal.LoadPixels(r.srcOffset + stride * static_cast<uint64_t>(first), *rows, bytes);
}

bool PlayBlt(DC& dc, SURFOBJ* pso, const Record& r, LONG ox, LONG oy, const RECTL& clip, Objects& o) {
  const LONG sw = r.src.right - r.src.left, sh = r.src.bottom - r.src.top;
  const LONG dw = r.dst.right - r.dst.left, dh = r.dst.bottom - r.dst.top;
  RECTL dst = Shift(r.dst, ox, oy);
  RECTL src = r.src;
  LONG first = r.src.top, last = r.src.bottom;
  const bool stretched = sw != dw || sh != dh;
  if (!stretched) {
    // Unstretched: only the rows that land inside the clip are read.
    const LONG top = std::max(dst.top, clip.top), bottom = std::min(dst.bottom, clip.bottom);
    if (bottom <= top) return true;
    first = r.src.top + (top - dst.top);
    last = first + (bottom - top);
    dst.top = top;
    dst.bottom = bottom;
  }
  Pixels rows;
  uint8_t* bits = nullptr;
  if (!LoadSource(dc, r, first, last, &rows, &bits)) return false;
  src.top -= first;
  src.bottom = src.top + (last - first);
  if (!stretched) src.top = 0, src.bottom = last - first;
  EngBitmap bmp(rows, bits);
  if (!bmp.pso) return false;
  o.xlate = EngHost_CreateXlate(rows.Format(), rows.palette.empty() ? nullptr : rows.palette.data(),
                                static_cast<ULONG>(rows.palette.size()), pso);
  const ROP4 rop4 = Rop4Of(r.rop);
  BRUSHOBJ* pbo = nullptr;
  const ULONG idx = rop4 & 0xFF;
  if ((((idx >> 4) ^ idx) & 0x0F) != 0) pbo = Fill(o, pso, r);
  POINTL org = OriginFor(pso, stretched ? HOOK_STRETCHBLT | HOOK_STRETCHBLTROP : HOOK_BITBLT, r, ox, oy);
  if (!stretched) {
    POINTL ptlSrc = {src.left, src.top};
    return EngHost_BitBlt(pso, bmp.pso, nullptr, o.clip, o.xlate, &dst, &ptlSrc, nullptr, pbo, &org, rop4);
  }
  return EngHost_StretchBltROP(pso, bmp.pso, nullptr, o.clip, o.xlate, nullptr, &org, &dst, &src, nullptr,
                               static_cast<ULONG>(r.stretchMode), pbo, rop4);
}

bool PlayPath(const DC& dc, SURFOBJ* pso, const Record& r, LONG ox, LONG oy, Objects& o) {
  o.path = EngHost_CreatePath();
  if (!o.path) return false;
  const FIX fx = LTOFX(ox), fy = LTOFX(oy);
  if (r.ellipse) {
    RECTFX rc = {LTOFX(r.dst.left) - fx, LTOFX(r.dst.top) - fy, LTOFX(r.dst.right) - fx, LTOFX(r.dst.bottom) - fy};
    if (!EngHost_PathAddEllipse(o.path, &rc)) return false;
  } else {
    for (size_t i = 0; i < r.points.size();) {
      const BYTE type = r.types[i] & ~PT_CLOSE;
      if (type == PT_MOVETO) {
        if (!EngHost_PathMoveTo(o.path, {r.points[i].x - fx, r.points[i].y - fy})) return false;
        if (r.types[i] & PT_CLOSE) EngHost_PathCloseFigure(o.path);
        ++i;
        continue;
      }
      // A run of points of the same kind goes in one call.
      size_t j = i;
      std::vector<POINTFIX> run;
      while (j < r.points.size() && (r.types[j] & ~PT_CLOSE) == type) {
        run.push_back({r.points[j].x - fx, r.points[j].y - fy});
        if (r.types[j++] & PT_CLOSE) break;
      }
      bool ok = type == PT_BEZIERTO ? EngHost_PathBezierTo(o.path, run.data(), static_cast<ULONG>(run.size()))
                                    : EngHost_PathLineTo(o.path, run.data(), static_cast<ULONG>(run.size()));
      if (!ok) return false;
      if (r.types[j - 1] & PT_CLOSE) EngHost_PathCloseFigure(o.path);
      i = j;
    }
  }
  const FLONG hook = r.fill && r.stroke ? HOOK_STROKEANDFILLPATH : r.fill ? HOOK_FILLPATH : HOOK_STROKEPATH;
  POINTL org = OriginFor(pso, hook, r, ox, oy);
  const FLONG mode = r.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
  MIX mix = MixOf(r.rop2);
  // Hatches leave their gaps alone in transparent mode.
  if (r.brush.style == BS_HATCHED && r.bkMode == TRANSPARENT) mix = static_cast<MIX>(r.rop2 | (R2_NOP << 8));
  BRUSHOBJ* fill = r.fill ? Fill(o, pso, r) : nullptr;
  BRUSHOBJ* pen = r.stroke ? Solid(o, pso, r.pen.color) : nullptr;
  LineStyle ls;
  MakeLineAttrs(r.pen, dc.type == DcType::Memory ? nullptr : &dc.gdiInfo, &ls);
  if (fill && pen)
    return EngHost_StrokeAndFillPath(pso, o.path, o.clip, nullptr, pen, &ls.la, fill, &org, mix, mode);
  if (fill) return EngHost_FillPath(pso, o.path, o.clip, fill, &org, mix, mode);
  if (pen) return EngHost_StrokePath(pso, o.path, o.clip, nullptr, pen, &org, &ls.la, MixOf(r.rop2));
  return true;
}

}  // namespace

bool PlayRecord(DC& dc, SURFOBJ* pso, const Record& r, LONG ox, LONG oy, const RECTL& clip) {
  if (!pso) return false;
  RECTL area = clip;
  if (r.clipped) area = Intersect(area, Shift(r.clipRect, ox, oy));
  if (Empty(area) || Empty(Intersect(area, Shift(r.bounds, ox, oy)))) return true;
  Objects o;
  o.clip = EngHost_CreateClip(nullptr, 0, &area);
  if (!o.clip) return false;
  POINTL org = OriginFor(pso, r.op == Op::Text ? HOOK_TEXTOUT : HOOK_BITBLT, r, ox, oy);
  switch (r.op) {
    case Op::PatBlt: {
      RECTL dst = Shift(r.dst, ox, oy);
      BRUSHOBJ* pbo = Fill(o, pso, r);
      const ROP4 rop4 = Rop4Of(r.rop);
      const ULONG idx = rop4 & 0xFF;
      if (!pbo && (((idx >> 4) ^ idx) & 0x0F) != 0) return true;
      return EngHost_BitBlt(pso, nullptr, nullptr, o.clip, nullptr, &dst, nullptr, nullptr, pbo, &org, rop4);
    }
    case Op::Blt: return PlayBlt(dc, pso, r, ox, oy, area, o);
    case Op::Path: return PlayPath(dc, pso, r, ox, oy, o);
    case Op::LineTo: {
      BRUSHOBJ* pen = Solid(o, pso, r.pen.color);
      if (!pen) return false;
      if (r.pen.width <= 1 && r.pen.style == PS_SOLID) {
        RECTL b = Shift(r.bounds, ox, oy);
        return EngHost_LineTo(pso, o.clip, pen, r.from.x - ox, r.from.y - oy, r.to.x - ox, r.to.y - oy, &b,
                              MixOf(r.rop2));
      }
      Record line = r;
      line.op = Op::Path;
      line.stroke = true;
      line.fill = false;
      line.points = {{LTOFX(r.from.x), LTOFX(r.from.y)}, {LTOFX(r.to.x), LTOFX(r.to.y)}};
      line.types = {PT_MOVETO, PT_LINETO};
      return PlayPath(dc, pso, line, ox, oy, o);
    }
    case Op::Text: {
      FONTOBJ* pfo = FontFor(dc, r.font);
      if (!pfo) return false;
      BRUSHOBJ* fore = Solid(o, pso, r.textColor);
      BRUSHOBJ* back = nullptr;
      RECTL opaque = Shift(r.opaque, ox, oy);
      RECTL* prclOpaque = nullptr;
      if (r.textOptions & ETO_OPAQUE) {
        back = Solid(o, pso, r.bkColor);
        prclOpaque = &opaque;
      }
      if (r.text.empty()) {
        // An opaque rectangle without text is a plain fill.
        return back ? EngHost_BitBlt(pso, nullptr, nullptr, o.clip, nullptr, &opaque, nullptr, nullptr, back, &org,
                                     ROP4_PATCOPY)
                    : true;
      }
      o.str = EngHost_CreateString(pfo, r.text.c_str(), static_cast<ULONG>(r.text.size()), r.origin.x - ox,
                                   r.origin.y - oy, r.dx.empty() ? nullptr : r.dx.data());
      if (!o.str || !fore) return false;
      return EngHost_TextOut(pso, o.str, pfo, o.clip, nullptr, prclOpaque, fore, back, &org, MIX_COPYPEN);
    }
  }
  return false;
}

}  // namespace plat::gdi
