// EngAlphaBlend: the source (stretched by nearest sampling when the
// rectangles differ) blended over the destination with a constant alpha
// and, for 32-bit sources with AC_SRC_ALPHA, the premultiplied per-pixel
// alpha. 1-bit destinations receive the blended colour halftoned with the
// device's cell.
#include <algorithm>
#include <cstdlib>

#include "engine.h"

using namespace eng;

WINAPI_BEGIN

BOOL APIENTRY EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  // A source format with zero bits per pixel cannot be read and is rejected.
  if (!psoDest || !psoDest->pvScan0 || !psoSrc || !psoSrc->pvScan0 || !prclDest || !prclSrc || !pBlendObj ||
      BitsPerPixel(psoSrc->iBitmapFormat) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BLENDFUNCTION& bf = pBlendObj->BlendFunction;
  if (bf.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG dw = prclDest->right - prclDest->left, dh = prclDest->bottom - prclDest->top;
  LONG sw = prclSrc->right - prclSrc->left, sh = prclSrc->bottom - prclSrc->top;
  // Empty or inverted rectangles succeed without drawing.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return TRUE;
  RECTL vis;
  if (!VisibleRect(psoDest, pco, *prclDest, &vis)) return TRUE;
  ColorSpace dcs = SurfaceColors(psoDest);
  SrcReader sr = MakeSrcReader(psoSrc, pxlo, dcs);
  // AC_SRC_ALPHA is honoured only for 32-bit sources. Other depths blend with the constant alpha
  // alone.
  bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) && sr.bpp == 32;
  RgbWriter wr;
  wr.cs = dcs;
  wr.cell = &SurfaceCell(psoDest);
  wr.halftone = true;
  wr.org = POINTL{-vis.left, 0};
  LONG w = vis.right - vis.left, h = vis.bottom - vis.top;
  // Blended rows are built here in the destination format, then copied through the clip by
  // BlitTemp.
  TempBitmap temp(w, h, psoDest->iBitmapFormat, 0);
  std::vector<ULONG> out(w);
  int ca = bf.SourceConstantAlpha;
  for (LONG y = vis.top; y < vis.bottom; ++y) {
    // Samples the source at pixel centres: row = top + (2·offset+1)·sh / (2·dh). With dh=4 and
    // sh=2, offsets 0–3 give rows 0, 0, 1, 1. The 64-bit product avoids overflow, and the clamp
    // keeps the row inside the bitmap.
    LONG sy = std::clamp<LONG>(prclSrc->top + (LONG)((int64_t)(2 * (y - prclDest->top) + 1) * sh / (2 * dh)), 0,
                               psoSrc->sizlBitmap.cy - 1);
    const BYTE* srow = static_cast<const BYTE*>(psoSrc->pvScan0) + (ptrdiff_t)sy * psoSrc->lDelta;
    const BYTE* drow = static_cast<const BYTE*>(psoDest->pvScan0) + (ptrdiff_t)y * psoDest->lDelta;
    for (LONG x = vis.left; x < vis.right; ++x) {
      LONG sx = std::clamp<LONG>(prclSrc->left + (LONG)((int64_t)(2 * (x - prclDest->left) + 1) * sw / (2 * dw)),
                                 0, psoSrc->sizlBitmap.cx - 1);
      ULONG s = sr.Rgb(srow, sx);
      ULONG d = dcs.ToRgb(ReadPixel(drow, x, dcs.bpp));
      int a = ca;  // weight of the source, 0..255
      int sa = 255;
      // Per-pixel alpha is byte 3 of the 32-bit source pixel.
      if (perPixel) sa = srow[4 * sx + 3];
      ULONG r = 0;
      for (int k = 0; k < 3; ++k) {
        int sc = (s >> (8 * k)) & 0xFF, dc = (d >> (8 * k)) & 0xFF;
        int v;
        if (perPixel)  // premultiplied source: S * ca + D * (1 - sa * ca)
          v = (sc * a + dc * (255 * 255 - sa * a) / 255 + 127) / 255;
        else
          v = (sc * a + dc * (255 - a) + 127) / 255;
        // The clamp bounds premultiplied channels that exceed their alpha.
        r |= (ULONG)std::clamp(v, 0, 255) << (8 * k);
      }
      out[x - vis.left] = r;
    }
    // The writer converts each row to the destination format, halftoning 1-bit targets.
    wr.Write(out.data(), w, temp.Row(y - vis.top), 0, y);
  }
  return BlitTemp(psoDest, pco, vis, temp, nullptr, nullptr, nullptr, ROP4_SRCCOPY);
}

WINAPI_END
