// Ordered dither of a grey image (one byte per pixel, 255 = white) with a
// threshold cell, in place, into a one-bit image (1 = white, leftmost pixel
// in the most significant bit).
//
// A pixel is white when its grey value is 255, or when it is at least the
// cell's threshold and not 0. That is the same as g >= clamp(t, 1, 255), so
// the cell is clamped once and the inner loop is a plain compare-and-pack,
// done sixteen pixels at a time with SSE2 where available.
#include <cstring>
#include <memory>
#include <new>

#include "band.h"
#include "rotate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bit-reversal table: the SSE2 mask has pixel 0 in bit 0, the image wants
// it in bit 7.
struct ReverseTable {
  BYTE v[256];
  ReverseTable() {
    for (int i = 0; i < 256; ++i) v[i] = Rotate_ReverseByte(static_cast<BYTE>(i));
  }
};
const ReverseTable kReverse;

// One output line: `width` grey pixels against a threshold row (already
// clamped to 1..255) that repeats every `period` bytes; period is a multiple
// of 16 or at least the width.
void PackLine(const BYTE* grey, const BYTE* thr, size_t period, BYTE* out, int width) {
  int x = 0;
  size_t tx = 0;  // x % period
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + tx));
    const __m128i ge = _mm_cmpeq_epi8(_mm_max_epu8(g, t), g);  // g >= t, unsigned
    const int mask = _mm_movemask_epi8(ge);
    out[x / 8] = kReverse.v[mask & 0xFF];
    out[x / 8 + 1] = kReverse.v[(mask >> 8) & 0xFF];
    tx += 16;
    if (tx == period) tx = 0;
  }
#endif
  for (; x < width; x += 8) {
    const int n = width - x < 8 ? width - x : 8;
    BYTE b = 0;
    for (int i = 0; i < n; ++i)
      if (grey[x + i] >= thr[(static_cast<size_t>(x) + i) % period]) b |= static_cast<BYTE>(0x80 >> i);
    out[x / 8] = b;  // pixels beyond the width stay 0
  }
}

}  // namespace

void iBitmap_GrayToHalftone(BYTE* image, const BYTE* cell, int cellWidth, int cellHeight, int phase, int width,
                            int lines) {
  if (!image || !cell || cellWidth <= 0 || cellHeight <= 0 || width <= 0 || lines <= 0) return;
  const size_t cw = static_cast<size_t>(cellWidth);
  const size_t outBytes = (static_cast<size_t>(width) + 7) / 8;

  // Threshold rows clamped to 1..255. A cell whose width is a multiple of 16
  // is used row by row as it is; any other width is repeated across the
  // image width once per cell row (or per line for very tall custom cells).
  const bool periodic = cw % 16 == 0;
  const size_t period = periodic ? cw : static_cast<size_t>(width) + 16;
  const bool perLine = !periodic && static_cast<size_t>(cellHeight) * period > (8u << 20);
  std::unique_ptr<BYTE[]> rows(new (std::nothrow) BYTE[perLine ? period : static_cast<size_t>(cellHeight) * period]);
  if (!rows) {
    // No memory for the threshold rows: compare pixel by pixel.
    for (int k = 0; k < lines; ++k) {
      const BYTE* src = cell + static_cast<size_t>((((phase + k) % cellHeight) + cellHeight) % cellHeight) * cw;
      const BYTE* grey = image + static_cast<size_t>(k) * static_cast<size_t>(width);
      BYTE* out = image + static_cast<size_t>(k) * outBytes;
      for (int x = 0; x < width; x += 8) {
        BYTE b = 0;
        for (int i = 0; i < 8 && x + i < width; ++i) {
          const BYTE g = grey[x + i], t = src[static_cast<size_t>(x + i) % cw];
          if (g == 255 || (g >= t && g != 0)) b |= static_cast<BYTE>(0x80 >> i);
        }
        out[x / 8] = b;
      }
    }
    return;
  }
  auto fillRow = [&](int r, BYTE* dst) {
    const BYTE* src = cell + static_cast<size_t>(r) * cw;
    for (size_t x = 0; x < period; ++x) {
      const BYTE t = src[x % cw];
      dst[x] = t == 0 ? 1 : t;
    }
  };
  if (!perLine)
    for (int r = 0; r < cellHeight; ++r) fillRow(r, rows.get() + static_cast<size_t>(r) * period);

  // Each output line is written over the start of the buffer after its own
  // source line has been read: output line k ends before source line k + 1
  // begins, and within a line the packer reads pixels before it writes
  // their bytes, which lie at lower addresses.
  int row = ((phase % cellHeight) + cellHeight) % cellHeight;
  for (int k = 0; k < lines; ++k) {
    const BYTE* grey = image + static_cast<size_t>(k) * static_cast<size_t>(width);
    BYTE* out = image + static_cast<size_t>(k) * outBytes;
    const BYTE* thr;
    if (perLine) {
      fillRow(row, rows.get());
      thr = rows.get();
    } else {
      thr = rows.get() + static_cast<size_t>(row) * period;
    }
    PackLine(grey, thr, period, out, width);
    if (++row == cellHeight) row = 0;
  }
}
