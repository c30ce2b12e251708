// Halftoning: the built-in threshold cells of the standard pattern sizes and
// the conversion of colour rows into destination rows, screened with the
// device's cell on 1-bit destinations (a grey g is white where g >= the
// threshold, so grey 255 is all white and grey 0 all black).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine.h"

namespace eng {

namespace {
// Recursive Bayer matrix of size n (a power of two), values 0 .. n*n-1.
int Bayer(int x, int y, int n) {
  int v = 0;
  // Bit interleaving of x ^ y and y, lowest bits most significant.
  int levels = 0;
  while ((1 << levels) < n) ++levels;
  for (int i = 0; i < levels; ++i) {
    int xb = (x >> i) & 1, yb = (y >> i) & 1;
    v |= ((xb ^ yb) << (2 * (levels - 1 - i) + 1)) | (yb << (2 * (levels - 1 - i)));
  }
  return v;
}

Cell RankCell(int n, const std::vector<double>& key) {
  std::vector<int> order(n * n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key[a] < key[b]; });
  Cell c;
  c.w = c.h = n;
  c.t.assign(n * n, 1);
  for (int r = 0; r < n * n; ++r) {
    int t = n * n == 1 ? 128 : 1 + (r * 254) / (n * n - 1);
    c.t[order[r]] = (BYTE)t;
  }
  return c;
}

Cell DispersedCell(int n) {
  std::vector<double> key(n * n);
  int p = 1;
  while (p < n) p *= 2;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) key[y * n + x] = Bayer(x, y, p);
  return RankCell(n, key);
}

Cell ClusteredCell(int n) {
  // Dots grow from the cell centre outwards.
  std::vector<double> key(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double fx = (x + 0.5) / n * 2 * M_PI, fy = (y + 0.5) / n * 2 * M_PI;
      key[y * n + x] = -(std::cos(fx) + std::cos(fy)) + 1e-6 * (y * n + x);
    }
  return RankCell(n, key);
}
}  // namespace

Cell StandardCell(ULONG patSize) {
  if (patSize >= HT_PATSIZE_SUPERCELL) return ClusteredCell(16);
  int n = 2 + 2 * (int)(patSize / 2);
  return (patSize & 1) ? DispersedCell(n) : ClusteredCell(n);
}

const Cell& DefaultCell() {
  static const Cell c = DispersedCell(8);
  return c;
}

void RgbWriter::Write(const ULONG* rgb, LONG n, BYTE* row, LONG x0, LONG y) const {
  int bpp = cs.bpp;
  if (bpp == 1) {
    bool screen = halftone && cell && cell->w > 0;
    const BYTE* trow = nullptr;
    LONG cx0 = 0;
    if (screen) {
      LONG cy = (y - org.y) % cell->h;
      if (cy < 0) cy += cell->h;
      trow = &cell->t[cy * cell->w];
      cx0 = (x0 - org.x) % cell->w;
      if (cx0 < 0) cx0 += cell->w;
    }
    LONG cx = cx0;
    for (LONG i = 0; i < n; ++i) {
      ULONG v;
      if (screen) {
        v = Lum(rgb[i]) >= trow[cx] ? cs.white : cs.black;
        if (++cx == cell->w) cx = 0;
      } else {
        v = cs.FromRgb(rgb[i]);
      }
      LONG x = x0 + i;
      BYTE bit = (BYTE)(0x80 >> (x & 7));
      if (v) row[x >> 3] |= bit;
      else row[x >> 3] &= (BYTE)~bit;
    }
    return;
  }
  if (bpp == 24) {
    BYTE* p = row + 3 * x0;
    for (LONG i = 0; i < n; ++i, p += 3) {
      ULONG c = rgb[i];
      p[0] = (BYTE)(c >> 16);
      p[1] = (BYTE)(c >> 8);
      p[2] = (BYTE)c;
    }
    return;
  }
  if (bpp == 8 && cs.greyRamp) {
    for (LONG i = 0; i < n; ++i) row[x0 + i] = (BYTE)Lum(rgb[i]);
    return;
  }
  for (LONG i = 0; i < n; ++i) WritePixel(row, x0 + i, bpp, cs.FromRgb(rgb[i]));
}

}  // namespace eng
