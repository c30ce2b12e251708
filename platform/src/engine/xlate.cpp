// Colour translation objects (XLATEOBJ) from a source format and palette to
// a destination surface's colours, and the source readers the drawing
// services use to turn source pixels into destination values.
#include <atomic>

#include "engine.h"

namespace eng {

namespace {
// Source of each new XLATEOBJ's iUniq, starting at 1; fetch_add is atomic, so translations created
// on different threads get distinct values until the counter wraps.
std::atomic<ULONG> g_xlateUniq{1};
}

// Returns the Xlate only when IsLive confirms pxlo is a registered Kind::Xlate object, so an
// XLATEOBJ not made by EngHost_CreateXlate gives nullptr and callers fall back to its public
// fields.
Xlate* XlateFromObj(XLATEOBJ* pxlo) { return IsLive(pxlo, Kind::Xlate) ? reinterpret_cast<Xlate*>(pxlo) : nullptr; }

// The source colours come from one of three places: our own Xlate when it was made for this source
// format, a foreign XO_TABLE copied as given, or the surface's own colours. A same-depth source is
// then marked identity. Otherwise an indexed source gets a precomputed index-to-destination table,
// and a deeper one gets neither flag.
SrcReader MakeSrcReader(SURFOBJ* psoSrc, XLATEOBJ* pxlo, const ColorSpace& dst) {
  SrcReader r;
  r.so = psoSrc;
  r.bpp = BitsPerPixel(psoSrc->iBitmapFormat);
  Xlate* x = XlateFromObj(pxlo);
  // A translation made for another source format (a driver passing the
  // caller's translation on to its own intermediate bitmap) does not apply.
  if (x && x->srcFormat == psoSrc->iBitmapFormat) {
    r.cs = x->src;
  } else if (pxlo && !x && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && r.bpp <= 8) {
    // A table from elsewhere: use it as given.
    r.cs = SurfaceColors(psoSrc);
    r.useTable = true;
    // For example, a 4 bpp source gives 16 slots; slots past pxlo->cEntries stay 0.
    size_t n = (size_t)1 << r.bpp;
    r.table.assign(n, 0);
    for (size_t i = 0; i < n && i < pxlo->cEntries; ++i) r.table[i] = pxlo->pulXlate[i];
    return r;
  } else {
    r.cs = SurfaceColors(psoSrc);
  }
  // Above 8 bpp equal depth alone counts as identity, so two 32 bpp surfaces pass pixels through;
  // indexed formats also need equal palettes.
  if (r.bpp == dst.bpp && (r.bpp > 8 ? true : r.cs.pal == dst.pal)) {
    r.identity = true;
    return r;
  }
  if (r.bpp <= 8) {
    size_t n = (size_t)1 << r.bpp;
    r.useTable = true;
    r.table.resize(n);
    // Each index goes through RGB: its source colour, then dst.FromRgb turns that into a
    // destination value.
    for (size_t i = 0; i < n; ++i) r.table[i] = dst.FromRgb(r.cs.ToRgb((ULONG)i));
  }
  return r;
}

}  // namespace eng

using namespace eng;

WINAPI_BEGIN

XLATEOBJ* EngHost_CreateXlate(ULONG iSrcFormat, const ULONG* pulSrcColors, ULONG cSrcColors, SURFOBJ* psoDest) {
  int sbpp = BitsPerPixel(iSrcFormat);
  // BitsPerPixel gives 0 for a format it does not know; the destination must be a live surface.
  if (sbpp == 0 || !SurfaceFromObj(psoDest)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* x = new Xlate();
  x->srcFormat = iSrcFormat;
  x->src = FormatColors(iSrcFormat, pulSrcColors, cSrcColors);
  x->dst = SurfaceColors(psoDest);
  // Palette copies kept for XLATEOBJ_cGetPalette, which reads srcPal and dstPal.
  x->srcPal = x->src.pal;
  x->dstPal = x->dst.pal;
  x->xo.iUniq = g_xlateUniq.fetch_add(1);
  if (sbpp <= 8) {
    size_t n = (size_t)1 << sbpp;
    x->table.resize(n);
    bool ident = BitsPerPixel(psoDest->iBitmapFormat) == sbpp;
    for (size_t i = 0; i < n; ++i) {
      x->table[i] = x->dst.FromRgb(x->src.ToRgb((ULONG)i));
      // Trivial needs equal depths and every index to map to itself with an unchanged colour after
      // the round trip.
      if (x->table[i] != i || (x->dst.ToRgb(x->table[i]) != x->src.ToRgb((ULONG)i))) ident = false;
    }
    x->xo.flXlate = ident ? XO_TRIVIAL : XO_TABLE;
    x->xo.cEntries = (ULONG)n;
    // pulXlate points into x->table, so it is valid only until EngHost_DeleteXlate frees x.
    x->xo.pulXlate = x->table.data();
  } else {
    // A 16 bpp source is never marked trivial, even onto a 16 bpp surface.
    bool same = BitsPerPixel(psoDest->iBitmapFormat) == sbpp && sbpp != 16;
    x->xo.flXlate = same ? XO_TRIVIAL : 0;
  }
  // XO_TO_MONO is added on top of XO_TRIVIAL or XO_TABLE whenever the destination is 1 bpp.
  if (x->dst.bpp == 1) x->xo.flXlate |= XO_TO_MONO;
  Register(x, Kind::Xlate);
  return &x->xo;
}

VOID EngHost_DeleteXlate(XLATEOBJ* pxlo) {
  Xlate* x = XlateFromObj(pxlo);
  if (!x) return;
  Unregister(x);
  delete x;
}

// Order: null or trivial passes iColor through, then a table lookup (0 for an index past
// cEntries), then the RGB conversion of a live Xlate; anything else returns iColor unchanged.
ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo) return iColor;
  if (pxlo->flXlate & XO_TRIVIAL) return iColor;
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
  Xlate* x = XlateFromObj(pxlo);
  if (!x) return iColor;
  return x->dst.FromRgb(x->src.ToRgb(iColor));
}

ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  Xlate* x = XlateFromObj(pxlo);
  if (!x) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::vector<ULONG>* pal = nullptr;
  if (iPal == XO_SRCPALETTE) pal = &x->srcPal;
  else if (iPal == XO_DESTPALETTE || iPal == XO_DESTDCPALETTE) pal = &x->dstPal;
  else if (iPal == XO_SRCBITFIELDS || iPal == XO_DESTBITFIELDS) {
    // Bit fields of a 16/24/32-bit palette: red, green, blue masks.
    const ColorSpace& cs = iPal == XO_SRCBITFIELDS ? x->src : x->dst;
    static const ULONG bgr[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    static const ULONG f555[3] = {0x7C00, 0x03E0, 0x001F};
    const ULONG* m = cs.bpp == 16 ? f555 : bgr;
    ULONG n = cPal < 3 ? cPal : 3;
    if (!pPal) return 3;
    for (ULONG i = 0; i < n; ++i) pPal[i] = m[i];
    return n;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With no buffer the full size is reported; otherwise min(cPal, size) entries are copied, e.g.
  // cPal 16 of a 256-entry palette gives 16.
  if (!pPal) return (ULONG)pal->size();
  ULONG n = cPal < pal->size() ? cPal : (ULONG)pal->size();
  for (ULONG i = 0; i < n; ++i) pPal[i] = (*pal)[i];
  return n;
}

// A trivial translation has no XO_TABLE flag, so it also gives nullptr.
ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo) {
  if (!pxlo || !(pxlo->flXlate & XO_TABLE)) return nullptr;
  return pxlo->pulXlate;
}

WINAPI_END
