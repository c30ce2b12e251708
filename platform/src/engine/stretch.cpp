// Stretching transfers: EngStretchBlt and EngStretchBltROP (with mirroring
// for inverted rectangles and the four stretch modes; HALFTONE averages the
// source under each destination pixel and screens 1-bit destinations with
// the device's halftone cell aligned to the halftone origin), EngPlgBlt
// (parallelogram destinations) and EngTransparentBlt (a source colour left
// out). Each builds the visible part of the result in destination format and
// hands it to the raster core with the clip, mask and ROP.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine.h"

namespace eng {

namespace {
struct Axis {
  LONG dlo = 0, dlen = 0;  // destination start and length
  LONG slo = 0, slen = 0;  // source start and length
  bool flip = false;
  // Source range [a, b) under destination pixel d (absolute).
  void Range(LONG d, LONG* a, LONG* b) const {
    int64_t u = d - dlo;
    if (flip) u = dlen - 1 - u;
    *a = slo + (LONG)(u * slen / dlen);
    *b = slo + (LONG)((u + 1) * slen / dlen);
    if (*b <= *a) *b = *a + 1;
  }
  LONG Nearest(LONG d) const {
    int64_t u = d - dlo;
    if (flip) u = dlen - 1 - u;
    return slo + (LONG)((2 * u + 1) * slen / (2 * (int64_t)dlen));
  }
};

Axis MakeAxis(LONG d0, LONG d1, LONG s0, LONG s1) {
  Axis a;
  a.dlo = std::min(d0, d1);
  a.dlen = std::abs(d1 - d0);
  a.slo = std::min(s0, s1);
  a.slen = std::abs(s1 - s0);
  a.flip = (d1 < d0) != (s1 < s0);
  return a;
}

inline LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : v > hi ? hi : v; }

const BYTE* Row(SURFOBJ* so, LONG y) { return static_cast<const BYTE*>(so->pvScan0) + (ptrdiff_t)y * so->lDelta; }

bool Readable(SURFOBJ* so) { return so && so->pvScan0 && BitsPerPixel(so->iBitmapFormat) != 0; }

// Colours of a 24 or 32-bit source row at the given columns (0x00BBGGRR).
void ReadRgbDeep(const BYTE* srow, const LONG* xs, LONG w, int bpp, ULONG* rgb) {
  const int step = bpp / 8;
  for (LONG i = 0; i < w; ++i) {
    const BYTE* p = srow + (size_t)xs[i] * step;
    rgb[i] = (ULONG)p[2] | ((ULONG)p[1] << 8) | ((ULONG)p[0] << 16);
  }
}

// Screens a 24-bit source row straight into a 1-bit row with the writer's
// cell: destination pixel i shows source column xs[i] (or column
// first + i when the columns run one by one, first >= 0). Whole bytes are
// written; the bits past w are cleared. Eight white source pixels in a row
// are a white byte without looking at the cell, as grey 255 passes every
// threshold.
void ScreenRow24(const BYTE* srow, const LONG* xs, LONG first, LONG w, const RgbWriter& wr, LONG y, BYTE* out) {
  const Cell& cell = *wr.cell;
  LONG cy = (y - wr.org.y) % cell.h;
  if (cy < 0) cy += cell.h;
  const BYTE* trow = &cell.t[(size_t)cy * cell.w];
  LONG cx = (0 - wr.org.x) % cell.w;
  if (cx < 0) cx += cell.w;
  const BYTE whiteBits = wr.cs.white ? 0xFF : 0x00;
  const BYTE whiteBit = wr.cs.white ? 1 : 0, blackBit = wr.cs.black ? 1 : 0;
  for (LONG i = 0; i < w; i += 8) {
    const LONG n = std::min<LONG>(8, w - i);
    if (first >= 0 && n == 8) {
      const BYTE* p = srow + (size_t)(first + i) * 3;
      uint64_t a, b, c;
      memcpy(&a, p, 8);
      memcpy(&b, p + 8, 8);
      memcpy(&c, p + 16, 8);
      if ((a & b & c) == ~uint64_t(0)) {
        out[i >> 3] = whiteBits;
        cx = (cx + 8) % cell.w;
        continue;
      }
    }
    unsigned acc = 0;
    for (LONG k = 0; k < n; ++k) {
      const BYTE* p = srow + (size_t)(first >= 0 ? first + i + k : xs[i + k]) * 3;
      const int lum = (77 * p[2] + 151 * p[1] + 28 * p[0]) >> 8;
      acc |= (unsigned)(lum >= trow[cx] ? whiteBit : blackBit) << (7 - k);
      if (++cx == cell.w) cx = 0;
    }
    out[i >> 3] = (BYTE)acc;
  }
}

// Builds the stretched source over the visible destination rectangle vis.
void StretchInto(SURFOBJ* src, const SrcReader& sr, const Axis& ax, const Axis& ay, const RECTL& vis, ULONG iMode,
                 const RgbWriter& wr, bool direct, TempBitmap* out) {
  LONG w = vis.right - vis.left;
  LONG sw = src->sizlBitmap.cx, sh = src->sizlBitmap.cy;
  std::vector<LONG> xa(w), xb(w), xn(w);
  bool singleX = true;  // every destination column covers exactly one source column
  for (LONG i = 0; i < w; ++i) {
    ax.Range(vis.left + i, &xa[i], &xb[i]);
    xa[i] = Clamp(xa[i], 0, sw - 1);
    xb[i] = Clamp(xb[i], xa[i] + 1, sw);
    xn[i] = Clamp(ax.Nearest(vis.left + i), 0, sw - 1);
    if (xb[i] != xa[i] + 1) singleX = false;
  }
  std::vector<ULONG> rgb(w);
  int dbpp = wr.cs.bpp;
  const bool nearest = iMode == COLORONCOLOR || (iMode != HALFTONE && iMode != BLACKONWHITE && iMode != WHITEONBLACK);
  // The averaging modes over a single source pixel take that pixel's colour:
  // they read like nearest sampling at the range starts.
  const std::vector<LONG>& cols = nearest ? xn : xa;
  // Columns that run one by one from cols[0] (no stretching, no mirroring).
  LONG run = w > 0 && cols[w - 1] - cols[0] == w - 1 ? cols[0] : -1;
  if (run >= 0)
    for (LONG i = 1; i < w && run >= 0; ++i)
      if (cols[i] != cols[i - 1] + 1) run = -1;
  const bool deep = sr.bpp == 24 || sr.bpp == 32;
  const bool screen1 = dbpp == 1 && wr.halftone && wr.cell && wr.cell->w > 0 && wr.cell->h > 0;
  // Rows whose output depends on the source row only are copied when the
  // source row repeats (enlarging); screened 1-bit rows also depend on y.
  const bool rowsRepeat = !screen1 || (nearest && direct);
  const size_t rowBytes = (size_t)out->s.so.lDelta;
  const BYTE* lastSrow = nullptr;
  BYTE* lastOrow = nullptr;
  for (LONG y = vis.top; y < vis.bottom; ++y) {
    BYTE* orow = out->Row(y - vis.top);
    const BYTE* srow = nullptr;
    if (nearest) {
      srow = Row(src, Clamp(ay.Nearest(y), 0, sh - 1));
    } else if (singleX) {
      LONG ya, yb;
      ay.Range(y, &ya, &yb);
      ya = Clamp(ya, 0, sh - 1);
      yb = Clamp(yb, ya + 1, sh);
      if (yb == ya + 1) srow = Row(src, ya);
    }
    if (srow) {
      if (rowsRepeat && srow == lastSrow) {
        memcpy(orow, lastOrow, rowBytes);
        continue;
      }
      lastSrow = srow;
      lastOrow = orow;
      if (nearest && direct) {
        if (sr.identity && run >= 0 && (sr.bpp == 8 || sr.bpp == 16 || sr.bpp == 24)) {
          memcpy(orow, srow + (size_t)run * (sr.bpp / 8), (size_t)w * (sr.bpp / 8));
          continue;
        }
        for (LONG i = 0; i < w; ++i) {
          ULONG raw = ReadPixel(srow, xn[i], sr.bpp);
          WritePixel(orow, i, dbpp, sr.identity ? raw : sr.table[raw]);
        }
        continue;
      }
      if (screen1 && sr.bpp == 24) {
        ScreenRow24(srow, cols.data(), run, w, wr, y, orow);
        continue;
      }
      if (deep) ReadRgbDeep(srow, cols.data(), w, sr.bpp, rgb.data());
      else
        for (LONG i = 0; i < w; ++i) rgb[i] = sr.Rgb(srow, cols[i]);
      wr.Write(rgb.data(), w, orow, 0, y);  // x offset applied through the writer's origin
      continue;
    }
    LONG ya, yb;
    ay.Range(y, &ya, &yb);
    ya = Clamp(ya, 0, sh - 1);
    yb = Clamp(yb, ya + 1, sh);
    for (LONG i = 0; i < w; ++i) {
      if (iMode == HALFTONE) {
        ULONG r = 0, g = 0, b = 0, n = 0;
        for (LONG sy = ya; sy < yb; ++sy) {
          const BYTE* srow = Row(src, sy);
          for (LONG sx = xa[i]; sx < xb[i]; ++sx) {
            ULONG c = sr.Rgb(srow, sx);
            r += c & 0xFF;
            g += (c >> 8) & 0xFF;
            b += (c >> 16) & 0xFF;
            ++n;
          }
        }
        rgb[i] = (r + n / 2) / n | (((g + n / 2) / n) << 8) | (((b + n / 2) / n) << 16);
      } else {
        // BLACKONWHITE keeps the darkest source pixel, WHITEONBLACK the lightest.
        bool dark = iMode == BLACKONWHITE;
        int best = dark ? 256 : -1;
        ULONG bc = 0;
        for (LONG sy = ya; sy < yb; ++sy) {
          const BYTE* srow = Row(src, sy);
          for (LONG sx = xa[i]; sx < xb[i]; ++sx) {
            ULONG c = sr.Rgb(srow, sx);
            int l = Lum(c);
            if (dark ? l < best : l > best) {
              best = l;
              bc = c;
            }
          }
        }
        rgb[i] = bc;
      }
    }
    wr.Write(rgb.data(), w, orow, 0, y);
  }
}

// Nearest-sampled 1-bit mask over vis from a mask surface whose pixel
// (mx, my) belongs to the source's top-left corner.
void StretchMask(SURFOBJ* msk, POINTL morg, const Axis& ax, const Axis& ay, const RECTL& vis, TempBitmap* out) {
  for (LONG y = vis.top; y < vis.bottom; ++y) {
    LONG my = ay.Nearest(y) - ay.slo + morg.y;
    BYTE* orow = out->Row(y - vis.top);
    if (my < 0 || my >= msk->sizlBitmap.cy) continue;
    const BYTE* mrow = Row(msk, my);
    for (LONG x = vis.left; x < vis.right; ++x) {
      LONG mx = ax.Nearest(x) - ax.slo + morg.x;
      if (mx >= 0 && mx < msk->sizlBitmap.cx && ReadPixel(mrow, mx, 1)) WritePixel(orow, x - vis.left, 1, 1);
    }
  }
}

BOOL Stretch(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, POINTL* pptlHTOrg,
             RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) {
  if (!psoDest || !prclDest || !prclSrc || !Readable(psoSrc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Axis ax = MakeAxis(prclDest->left, prclDest->right, prclSrc->left, prclSrc->right);
  Axis ay = MakeAxis(prclDest->top, prclDest->bottom, prclSrc->top, prclSrc->bottom);
  if (ax.dlen == 0 || ay.dlen == 0 || ax.slen == 0 || ay.slen == 0) return TRUE;
  RECTL vis;
  if (!VisibleRect(psoDest, pco, *prclDest, &vis)) return TRUE;
  int dbpp = BitsPerPixel(psoDest->iBitmapFormat);
  if (dbpp == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RgbWriter wr;
  wr.cs = SurfaceColors(psoDest);
  wr.cell = &SurfaceCell(psoDest);
  wr.halftone = iMode == HALFTONE;
  // The writer works on temp columns: shift the cell origin by the temp's left edge.
  POINTL org = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
  wr.org = POINTL{org.x - vis.left, org.y};
  SrcReader sr = MakeSrcReader(psoSrc, pxlo, wr.cs);
  bool direct = (sr.identity || sr.useTable) && BitsPerPixel(psoSrc->iBitmapFormat) <= 32;
  TempBitmap temp(vis.right - vis.left, vis.bottom - vis.top, psoDest->iBitmapFormat, 0);
  StretchInto(psoSrc, sr, ax, ay, vis, iMode, wr, direct, &temp);
  std::unique_ptr<TempBitmap> mask;
  if (psoMask && Readable(psoMask) && psoMask->iBitmapFormat == BMF_1BPP) {
    mask.reset(new TempBitmap(vis.right - vis.left, vis.bottom - vis.top, BMF_1BPP, 0));
    StretchMask(psoMask, pptlMask ? *pptlMask : POINTL{0, 0}, ax, ay, vis, mask.get());
  }
  return BlitTemp(psoDest, pco, vis, temp, mask.get(), pbo, pptlHTOrg, rop4);
}
}  // namespace

}  // namespace eng

using namespace eng;

WINAPI_BEGIN

BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode) {
  (void)pca;
  return Stretch(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, nullptr,
                 ROP4_SRCCOPY);
}

BOOL APIENTRY EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                               POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  (void)pca;
  return Stretch(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo,
                 rop4 & 0xFFFF);
}

BOOL APIENTRY EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                        ULONG iMode) {
  (void)pca;
  if (!psoTrg || !Readable(psoSrc) || !pptfx || !prcl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Corners: A = source top-left, B = top-right, C = bottom-left.
  double ax = pptfx[0].x / 16.0, ay = pptfx[0].y / 16.0;
  double ux = pptfx[1].x / 16.0 - ax, uy = pptfx[1].y / 16.0 - ay;
  double vx = pptfx[2].x / 16.0 - ax, vy = pptfx[2].y / 16.0 - ay;
  double det = ux * vy - uy * vx;
  if (std::fabs(det) < 1e-9) return TRUE;
  double xs[4] = {ax, ax + ux, ax + vx, ax + ux + vx}, ys[4] = {ay, ay + uy, ay + vy, ay + uy + vy};
  RECTL box{(LONG)std::floor(*std::min_element(xs, xs + 4)), (LONG)std::floor(*std::min_element(ys, ys + 4)),
            (LONG)std::ceil(*std::max_element(xs, xs + 4)), (LONG)std::ceil(*std::max_element(ys, ys + 4))};
  RECTL vis;
  if (!VisibleRect(psoTrg, pco, box, &vis)) return TRUE;
  LONG sl = std::min(prcl->left, prcl->right), st = std::min(prcl->top, prcl->bottom);
  LONG sw = std::abs(prcl->right - prcl->left), sh = std::abs(prcl->bottom - prcl->top);
  if (sw == 0 || sh == 0) return TRUE;
  RgbWriter wr;
  wr.cs = SurfaceColors(psoTrg);
  wr.cell = &SurfaceCell(psoTrg);
  wr.halftone = iMode == HALFTONE;
  POINTL org = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
  SrcReader sr = MakeSrcReader(psoSrc, pxlo, wr.cs);
  LONG w = vis.right - vis.left, h = vis.bottom - vis.top;
  TempBitmap temp(w, h, psoTrg->iBitmapFormat, 0);
  TempBitmap mask(w, h, BMF_1BPP, 0);
  std::vector<ULONG> rgb(1);
  for (LONG y = vis.top; y < vis.bottom; ++y) {
    for (LONG x = vis.left; x < vis.right; ++x) {
      double px = x + 0.5 - ax, py = y + 0.5 - ay;
      double u = (px * vy - py * vx) / det, v = (ux * py - uy * px) / det;
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      LONG sx = std::clamp<LONG>(sl + (LONG)(u * sw), 0, psoSrc->sizlBitmap.cx - 1);
      LONG sy = std::clamp<LONG>(st + (LONG)(v * sh), 0, psoSrc->sizlBitmap.cy - 1);
      if (psoMsk && Readable(psoMsk)) {
        LONG mx = sx - sl + (pptl ? pptl->x : 0), my = sy - st + (pptl ? pptl->y : 0);
        if (mx < 0 || my < 0 || mx >= psoMsk->sizlBitmap.cx || my >= psoMsk->sizlBitmap.cy ||
            !ReadPixel(Row(psoMsk, my), mx, 1))
          continue;
      }
      rgb[0] = sr.Rgb(Row(psoSrc, sy), sx);
      RgbWriter one = wr;
      one.org = POINTL{org.x - vis.left, org.y};
      one.Write(rgb.data(), 1, temp.Row(y - vis.top), x - vis.left, y);
      WritePixel(mask.Row(y - vis.top), x - vis.left, 1, 1);
    }
  }
  return BlitTemp(psoTrg, pco, vis, temp, &mask, nullptr, nullptr, ROP4_SRCCOPY);
}

BOOL APIENTRY EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  (void)ulReserved;
  if (!psoDst || !Readable(psoSrc) || !prclDst || !prclSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Axis ax = MakeAxis(prclDst->left, prclDst->right, prclSrc->left, prclSrc->right);
  Axis ay = MakeAxis(prclDst->top, prclDst->bottom, prclSrc->top, prclSrc->bottom);
  if (ax.dlen == 0 || ay.dlen == 0 || ax.slen == 0 || ay.slen == 0) return TRUE;
  RECTL vis;
  if (!VisibleRect(psoDst, pco, *prclDst, &vis)) return TRUE;
  RgbWriter wr;
  wr.cs = SurfaceColors(psoDst);
  SrcReader sr = MakeSrcReader(psoSrc, pxlo, wr.cs);
  int sbpp = sr.bpp;
  LONG w = vis.right - vis.left, h = vis.bottom - vis.top;
  TempBitmap temp(w, h, psoDst->iBitmapFormat, 0);
  TempBitmap mask(w, h, BMF_1BPP, 0);
  ULONG rgb;
  for (LONG y = vis.top; y < vis.bottom; ++y) {
    const BYTE* srow = Row(psoSrc, Clamp(ay.Nearest(y), 0, psoSrc->sizlBitmap.cy - 1));
    BYTE* orow = temp.Row(y - vis.top);
    for (LONG x = vis.left; x < vis.right; ++x) {
      ULONG raw = ReadPixel(srow, Clamp(ax.Nearest(x), 0, psoSrc->sizlBitmap.cx - 1), sbpp);
      // The transparent colour is given in the source's own values.
      if (raw == iTransColor) continue;
      if (sr.identity) WritePixel(orow, x - vis.left, wr.cs.bpp, raw);
      else if (sr.useTable) WritePixel(orow, x - vis.left, wr.cs.bpp, sr.table[raw]);
      else {
        rgb = sr.cs.ToRgb(raw);
        wr.Write(&rgb, 1, orow, x - vis.left, y);
      }
      WritePixel(mask.Row(y - vis.top), x - vis.left, 1, 1);
    }
  }
  return BlitTemp(psoDst, pco, vis, temp, &mask, nullptr, nullptr, ROP4_SRCCOPY);
}

WINAPI_END
