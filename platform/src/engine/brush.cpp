// Brush objects: solid colours (exact, or halftoned with the device's cell
// when the device cannot show them), hatch brushes and pattern brushes; the
// driver's realisation (DrvRealizeBrush, BRUSHOBJ_pvAllocRbrush,
// BRUSHOBJ_pvGetRbrush) and the engine's own realisation for drawing.
#include <cstring>

#include "engine.h"

namespace eng {

namespace {
// 8 x 8 hatch patterns, rows top to bottom, a 0 bit on the hatch line.
const BYTE kHatch[6][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF},  // HS_HORIZONTAL
    {0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7},  // HS_VERTICAL
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},  // HS_FDIAGONAL
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},  // HS_BDIAGONAL
    {0xF7, 0xF7, 0xF7, 0xF7, 0x00, 0xF7, 0xF7, 0xF7},  // HS_CROSS
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},  // HS_DIAGCROSS
};

// The brush takes its device from the target surface, with a null device when the target is not an
// engine surface. Registration is what lets BrushFromObj accept it later.
Brush* NewBrush(SURFOBJ* target) {
  auto* b = new Brush();
  b->target = target;
  Surface* s = SurfaceFromObj(target);
  b->hdev = s ? s->hdev : nullptr;
  Register(b, Kind::Brush);
  return b;
}

// Does the device show this colour by halftoning?
bool NeedsHalftone(Brush* b, const ColorSpace& cs, ULONG rgb, ULONG* solid) {
  if (cs.Exact(rgb, solid)) return false;
  if (cs.bpp > 8) return false;
  Device* d = DeviceFromHandle(b->hdev);
  // A driver's DrvDitherColor decides if present: DCR_SOLID gives the nearest colour, and any
  // other answer means halftone. pul is zeroed scratch space that the driver fills, and its
  // contents are not used.
  if (auto fn = DrvFn<PFN_DrvDitherColor>(d, INDEX_DrvDitherColor)) {
    ULONG pul[64] = {};
    ULONG r = fn(d->dhpdev, cs.bpp == 1 ? DM_MONOCHROME : DM_DEFAULT, rgb, pul);
    if (r == DCR_SOLID) {
      *solid = cs.FromRgb(rgb);
      return false;
    }
    return true;  // DCR_HALFTONE (and DCR_DRIVER, screened by the engine)
  }
  // Without the driver hook, 8 bpp uses the nearest palette colour. Other depths of 8 bits or
  // fewer are halftoned.
  if (cs.bpp == 8) {
    *solid = cs.FromRgb(rgb);
    return false;
  }
  return true;
}

// Builds one cell-sized pattern. Each pixel is white when the colour's luminance reaches the
// cell's threshold at that position, otherwise black. For example, with threshold 128, luminance
// 200 gives white and 100 gives black.
void MakeHalftone(const Cell& cell, const ColorSpace& cs, ULONG rgb, Pattern* out) {
  out->solid = false;
  out->w = cell.w;
  out->h = cell.h;
  out->bpp = cs.bpp;
  // Row bytes are rounded up with no further alignment; 10 pixels at 1 bpp take 2 bytes.
  out->delta = (LONG)(((int64_t)cell.w * cs.bpp + 7) / 8);
  out->bits.assign((size_t)out->delta * cell.h, 0);
  int l = Lum(rgb);
  for (int y = 0; y < cell.h; ++y)
    for (int x = 0; x < cell.w; ++x)
      WritePixel(out->bits.data() + (size_t)y * out->delta, x, cs.bpp,
                 l >= cell.t[y * cell.w + x] ? cs.white : cs.black);
}

// Builds a w by h pattern in cs's format by asking get for each pixel's RGB and converting it with
// FromRgb. ctx is passed through to get unchanged.
void MakeFromPixels(LONG w, LONG h, const ColorSpace& cs, Pattern* out, ULONG (*get)(void*, LONG, LONG),
                    void* ctx) {
  out->solid = false;
  out->w = w;
  out->h = h;
  out->bpp = cs.bpp;
  out->delta = (LONG)(((int64_t)w * cs.bpp + 7) / 8);
  out->bits.assign((size_t)out->delta * h, 0);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      WritePixel(out->bits.data() + (size_t)y * out->delta, x, cs.bpp, cs.FromRgb(get(ctx, x, y)));
}

ULONG HatchPixel(void* ctx, LONG x, LONG y) {
  Brush* b = static_cast<Brush*>(ctx);
  // Bit x of row y, counted from the most significant bit. A 1 gives the background colour and a 0
  // (the hatch line) gives the foreground colour. The hatch index was range-checked when the brush
  // was created.
  return ((kHatch[b->hatch][y] >> (7 - x)) & 1) ? b->rgbBack : b->rgb;
}

// Carries a pattern brush together with the colours of its format and palette, and its bits per
// pixel, for PatternPixel.
struct PatternCtx {
  Brush* b;
  ColorSpace cs;
  int bpp;
};
ULONG PatternPixel(void* ctx, LONG x, LONG y) {
  auto* c = static_cast<PatternCtx*>(ctx);
  // Reads from the brush's own copy of the pattern using its stored row stride, then converts the
  // value to RGB.
  return c->cs.ToRgb(ReadPixel(c->b->pbits.data() + (size_t)y * c->b->pdelta, x, c->bpp));
}
}  // namespace

// Accepts only brushes registered by NewBrush and not yet deleted; the BRUSHOBJ pointer is then
// treated as the Brush itself.
Brush* BrushFromObj(BRUSHOBJ* pbo) { return IsLive(pbo, Kind::Brush) ? reinterpret_cast<Brush*>(pbo) : nullptr; }

bool RealizeForDest(BRUSHOBJ* pbo, SURFOBJ* dst, Pattern* out) {
  if (!pbo) return false;
  Brush* b = BrushFromObj(pbo);
  ColorSpace cs = SurfaceColors(dst);
  if (!b) {
    // A brush the driver built itself carries only a solid colour index.
    if (pbo->iSolidColor == 0xFFFFFFFF) return false;
    out->solid = true;
    out->value = pbo->iSolidColor;
    return true;
  }
  switch (b->type) {
    case Brush::Solid: {
      ULONG v;
      // Exact or driver-approved colours become solid. At 1 bpp, other colours are halftoned with
      // a cell: the target's device cell, else the brush device's cell, else the default cell.
      // Other depths fall back to the nearest colour.
      if (!NeedsHalftone(b, cs, b->rgb, &v)) {
        out->solid = true;
        out->value = v;
      } else if (cs.bpp == 1) {
        MakeHalftone(SurfaceCell(dst, b->hdev), cs, b->rgb, out);
      } else {
        out->solid = true;
        out->value = cs.FromRgb(b->rgb);
      }
      return true;
    }
    case Brush::Hatch:
      // Hatches are always 8 x 8, converted to the destination's colours.
      MakeFromPixels(8, 8, cs, out, HatchPixel, b);
      return true;
    case Brush::Pattern: {
      PatternCtx c{b, FormatColors(b->pfmt, b->ppal.empty() ? nullptr : b->ppal.data(), (ULONG)b->ppal.size()),
                   BitsPerPixel(b->pfmt)};
      MakeFromPixels(b->pw, b->ph, cs, out, PatternPixel, &c);
      return true;
    }
  }
  return false;
}

}  // namespace eng

using namespace eng;

WINAPI_BEGIN

BRUSHOBJ* EngHost_CreateSolidBrush(SURFOBJ* psoTarget, ULONG rgb) {
  if (!SurfaceFromObj(psoTarget)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Brush* b = NewBrush(psoTarget);
  b->type = Brush::Solid;
  // Only the low 24 bits (the RGB part) are kept.
  b->rgb = rgb & 0xFFFFFF;
  ColorSpace cs = SurfaceColors(psoTarget);
  ULONG v = 0;
  b->halftone = NeedsHalftone(b, cs, b->rgb, &v);
  // Halftoned brushes report no solid index, so drivers must realise them; the others report the
  // device colour value.
  b->bo.iSolidColor = b->halftone ? 0xFFFFFFFF : v;
  b->bo.flColorType = 0;
  return &b->bo;
}

BRUSHOBJ* EngHost_CreateHatchBrush(SURFOBJ* psoTarget, ULONG iHatch, ULONG rgbFore, ULONG rgbBack) {
  // Range-checking iHatch keeps kHatch and HatchPixel lookups in bounds.
  if (!SurfaceFromObj(psoTarget) || iHatch >= HS_DDI_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Brush* b = NewBrush(psoTarget);
  b->type = Brush::Hatch;
  b->hatch = iHatch;
  b->rgb = rgbFore & 0xFFFFFF;
  b->rgbBack = rgbBack & 0xFFFFFF;
  b->bo.iSolidColor = 0xFFFFFFFF;
  return &b->bo;
}

BRUSHOBJ* EngHost_CreatePatternBrush(SURFOBJ* psoTarget, SURFOBJ* psoPattern, const ULONG* pulColors,
                                     ULONG cColors) {
  int bpp = psoPattern ? BitsPerPixel(psoPattern->iBitmapFormat) : 0;
  // Pattern sizes are limited to 1..4096 pixels on each side.
  if (!SurfaceFromObj(psoTarget) || !psoPattern || !psoPattern->pvScan0 || bpp == 0 ||
      psoPattern->sizlBitmap.cx <= 0 || psoPattern->sizlBitmap.cy <= 0 || psoPattern->sizlBitmap.cx > 4096 ||
      psoPattern->sizlBitmap.cy > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Brush* b = NewBrush(psoTarget);
  b->type = Brush::Pattern;
  b->pw = psoPattern->sizlBitmap.cx;
  b->ph = psoPattern->sizlBitmap.cy;
  b->pfmt = psoPattern->iBitmapFormat;
  // Stored rows use the format's default stride. Only rowBytes are copied from each caller row, so
  // any padding stays zero.
  b->pdelta = DefaultDelta(b->pfmt, b->pw);
  b->pbits.assign((size_t)b->pdelta * b->ph, 0);
  size_t rowBytes = (size_t)(((int64_t)b->pw * bpp + 7) / 8);
  for (LONG y = 0; y < b->ph; ++y)
    memcpy(b->pbits.data() + (size_t)y * b->pdelta,
           static_cast<const BYTE*>(psoPattern->pvScan0) + (ptrdiff_t)y * psoPattern->lDelta, rowBytes);
  if (pulColors && cColors) b->ppal.assign(pulColors, pulColors + cColors);
  // For indexed formats, the palette becomes the format's full colour table, and rgb/rgbBack take
  // the colours of index 0 and 1.
  if (bpp <= 8) {
    ColorSpace pcs = FormatColors(b->pfmt, b->ppal.empty() ? nullptr : b->ppal.data(), (ULONG)b->ppal.size());
    b->ppal = pcs.pal;
    b->rgb = pcs.ToRgb(0);
    b->rgbBack = pcs.ToRgb(1);
  }
  b->bo.iSolidColor = 0xFFFFFFFF;
  return &b->bo;
}

VOID EngHost_DeleteBrush(BRUSHOBJ* pbo) {
  Brush* b = BrushFromObj(pbo);
  if (!b) return;
  // Unregistering first makes any later use of the pointer fail BrushFromObj instead of reaching
  // freed memory.
  Unregister(b);
  delete b;
}

PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  Brush* b = BrushFromObj(pbo);
  // Sizes from 1 byte to 64 MiB are accepted. A new allocation replaces any earlier realisation
  // and is zeroed before being published through pvRbrush.
  if (!b || cj == 0 || cj > (64u << 20)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  b->rbrush.reset(new (std::nothrow) BYTE[cj]);
  if (!b->rbrush) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  memset(b->rbrush.get(), 0, cj);
  pbo->pvRbrush = b->rbrush.get();
  return b->rbrush.get();
}

PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  Brush* b = BrushFromObj(pbo);
  // A BRUSHOBJ the engine did not create just returns its own pvRbrush.
  if (!b) return pbo ? pbo->pvRbrush : nullptr;
  if (b->rbrush) return b->rbrush.get();
  // Driver realisation is tried at most once per brush; a failure is not retried on later calls.
  if (b->realizeTried) return nullptr;
  b->realizeTried = true;
  Device* d = DeviceFromHandle(b->hdev);
  // Requires a DrvRealizeBrush entry. Solid brushes that need no halftone are never realised by
  // the driver.
  if (!d || !d->fn[INDEX_DrvRealizeBrush] || (b->type == Brush::Solid && !b->halftone)) return nullptr;
  if (!SurfaceFromObj(b->target)) return nullptr;
  // The pattern handed to the driver: the halftone of a colour in device
  // format, the 8 x 8 hatch bitmap, or the application's pattern.
  std::unique_ptr<TempBitmap> pat;
  XLATEOBJ* xlo = nullptr;
  ULONG iHatch = HS_DDI_MAX;
  if (b->type == Brush::Solid) {
    Pattern p;
    // Only a halftone cell is handed over; if realisation produces a solid colour, there is
    // nothing for the driver to realise.
    if (!RealizeForDest(pbo, b->target, &p) || p.solid) return nullptr;
    pat.reset(new TempBitmap(p.w, p.h, b->target->iBitmapFormat, 0));
    for (LONG y = 0; y < p.h; ++y) memcpy(pat->Row(y), p.bits.data() + (size_t)y * p.delta, p.delta);
    ColorSpace cs = SurfaceColors(b->target);
    xlo = EngHost_CreateXlate(b->target->iBitmapFormat, cs.pal.empty() ? nullptr : cs.pal.data(),
                              (ULONG)cs.pal.size(), b->target);
  } else if (b->type == Brush::Hatch) {
    pat.reset(new TempBitmap(8, 8, BMF_1BPP, 0xFF));
    for (int y = 0; y < 8; ++y) pat->Row(y)[0] = kHatch[b->hatch][y];
    // Index 0 is the foreground and index 1 the background, matching the hatch bits used by
    // HatchPixel.
    ULONG pal[2] = {b->rgb, b->rgbBack};
    xlo = EngHost_CreateXlate(BMF_1BPP, pal, 2, b->target);
    iHatch = b->hatch;
  } else {
    pat.reset(new TempBitmap(b->pw, b->ph, b->pfmt, 0));
    for (LONG y = 0; y < b->ph; ++y) memcpy(pat->Row(y), b->pbits.data() + (size_t)y * b->pdelta, b->pdelta);
    xlo = EngHost_CreateXlate(b->pfmt, b->ppal.empty() ? nullptr : b->ppal.data(), (ULONG)b->ppal.size(),
                              b->target);
  }
  auto fn = DrvFn<PFN_DrvRealizeBrush>(d, INDEX_DrvRealizeBrush);
  // The driver is expected to call BRUSHOBJ_pvAllocRbrush during this call. Success needs both a
  // TRUE return and an allocation.
  BOOL ok = fn(pbo, b->target, pat->so(), nullptr, xlo, iHatch);
  EngHost_DeleteXlate(xlo);
  // On failure, any allocation the driver did make is released and pvRbrush is cleared.
  if (!ok || !b->rbrush) {
    b->rbrush.reset();
    pbo->pvRbrush = nullptr;
    return nullptr;
  }
  pbo->pvRbrush = b->rbrush.get();
  return pbo->pvRbrush;
}

ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  Brush* b = BrushFromObj(pbo);
  if (!b) return 0xFFFFFFFF;
  // Only solid brushes report their RGB; hatch and pattern brushes report 0xFFFFFFFF.
  return b->type == Brush::Solid ? b->rgb : 0xFFFFFFFF;
}

HANDLE APIENTRY BRUSHOBJ_hGetColorTransform(BRUSHOBJ* pbo) {
  (void)pbo;
  return nullptr;
}

WINAPI_END
