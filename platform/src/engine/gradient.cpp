// EngGradientFill: horizontal and vertical rectangle gradients and Gouraud
// triangles, colours interpolated per pixel centre and, on 1-bit
// destinations, halftoned with the device's cell aligned to the dither
// origin.
#include <algorithm>
#include <cmath>

#include "engine.h"

using namespace eng;

namespace {
ULONG Mix3(const TRIVERTEX& a, double wa, const TRIVERTEX& b, double wb, const TRIVERTEX& c, double wc) {
  auto ch = [&](COLOR16 A, COLOR16 B, COLOR16 C) {
    double v = (A * wa + B * wb + C * wc) / 256.0;
    return (ULONG)std::clamp((int)std::lround(v), 0, 255);
  };
  return ch(a.Red, b.Red, c.Red) | (ch(a.Green, b.Green, c.Green) << 8) | (ch(a.Blue, b.Blue, c.Blue) << 16);
}
}  // namespace

WINAPI_BEGIN

BOOL APIENTRY EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                              PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  (void)pxlo;
  // An nMesh of 0 passes these checks and returns TRUE without drawing. A mode above the triangle
  // mode is rejected.
  if (!psoDest || !psoDest->pvScan0 || !pVertex || !pMesh || nVertex == 0 || ulMode > GRADIENT_FILL_TRIANGLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RgbWriter wr;
  wr.cs = SurfaceColors(psoDest);
  wr.cell = &SurfaceCell(psoDest);
  // Halftoning is always requested, but RgbWriter::Write only screens 1 bpp destinations. Other
  // formats get the nearest value or a direct write.
  wr.halftone = true;
  POINTL org = pptlDitherOrg ? *pptlDitherOrg : POINTL{0, 0};
  for (ULONG m = 0; m < nMesh; ++m) {
    RECTL box;
    const TRIVERTEX *v0, *v1, *v2 = nullptr;
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
      const GRADIENT_TRIANGLE& t = static_cast<GRADIENT_TRIANGLE*>(pMesh)[m];
      // An element that names a vertex past nVertex is skipped, not treated as a failure. The
      // elements before and after it are still drawn.
      if (t.Vertex1 >= nVertex || t.Vertex2 >= nVertex || t.Vertex3 >= nVertex) continue;
      v0 = &pVertex[t.Vertex1];
      v1 = &pVertex[t.Vertex2];
      v2 = &pVertex[t.Vertex3];
      // The maximum coordinates become the exclusive right and bottom edges. Every pixel centre
      // tested below therefore lies inside the vertices' span.
      box = RECTL{std::min({v0->x, v1->x, v2->x}), std::min({v0->y, v1->y, v2->y}),
                  std::max({v0->x, v1->x, v2->x}), std::max({v0->y, v1->y, v2->y})};
    } else {
      const GRADIENT_RECT& r = static_cast<GRADIENT_RECT*>(pMesh)[m];
      if (r.UpperLeft >= nVertex || r.LowerRight >= nVertex) continue;
      v0 = &pVertex[r.UpperLeft];
      v1 = &pVertex[r.LowerRight];
      box = RECTL{std::min(v0->x, v1->x), std::min(v0->y, v1->y), std::max(v0->x, v1->x), std::max(v0->y, v1->y)};
    }
    if (prclExtents && !Intersect(box, *prclExtents, &box)) continue;
    RECTL vis;
    if (!VisibleRect(psoDest, pco, box, &vis)) continue;
    LONG w = vis.right - vis.left, h = vis.bottom - vis.top;
    TempBitmap temp(w, h, psoDest->iBitmapFormat, 0);
    TempBitmap mask(w, h, BMF_1BPP, 0);
    // Column 0 of the temporary row is destination column vis.left, so the dither origin's x is
    // moved by that amount. Write receives the destination y, so org.y stays as given.
    wr.org = POINTL{org.x - vis.left, org.y};
    std::vector<ULONG> row(w);
    double area = 0;
    // The cross product is twice the signed area. Dividing each barycentric numerator by it makes
    // all three weights non-negative inside the triangle, whichever way its vertices wind.
    // Collinear vertices give 0, and that element is skipped.
    if (v2) area = (double)(v1->x - v0->x) * (v2->y - v0->y) - (double)(v2->x - v0->x) * (v1->y - v0->y);
    if (v2 && area == 0) continue;
    for (LONG y = vis.top; y < vis.bottom; ++y) {
      BYTE* mrow = mask.Row(y - vis.top);
      for (LONG x = vis.left; x < vis.right; ++x) {
        double px = x + 0.5, py = y + 0.5;
        ULONG c;
        if (v2) {
          double w0 = ((v1->x - px) * (v2->y - py) - (v2->x - px) * (v1->y - py)) / area;
          double w1 = ((v2->x - px) * (v0->y - py) - (v0->x - px) * (v2->y - py)) / area;
          double w2 = 1 - w0 - w1;
          // A pixel centre outside the triangle keeps mask bit 0, so BlitTemp leaves that pixel
          // untouched.
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          c = Mix3(*v0, w0, *v1, w1, *v2, w2);
        } else {
          double t;
          // t is the pixel centre's fraction along the gradient axis. For v0->x = 0, v1->x = 10
          // and x = 4, t = 4.5 / 10 = 0.45. A zero-width axis uses v0's colour alone.
          if (ulMode == GRADIENT_FILL_RECT_H)
            t = v1->x == v0->x ? 0 : (px - v0->x) / (double)(v1->x - v0->x);
          else
            t = v1->y == v0->y ? 0 : (py - v0->y) / (double)(v1->y - v0->y);
          t = std::clamp(t, 0.0, 1.0);
          // With the third weight 0, Mix3 blends just two colours.
          c = Mix3(*v0, 1 - t, *v1, t, *v0, 0);
        }
        row[x - vis.left] = c;
        WritePixel(mrow, x - vis.left, 1, 1);
      }
      // The whole row is converted, covered or not. The mask decides which pixels reach the
      // destination.
      wr.Write(row.data(), w, temp.Row(y - vis.top), 0, y);
    }
    // A failed transfer stops at once. Mesh elements already transferred stay drawn.
    if (!BlitTemp(psoDest, pco, vis, temp, &mask, nullptr, nullptr, ROP4_SRCCOPY)) return FALSE;
  }
  return TRUE;
}

WINAPI_END
