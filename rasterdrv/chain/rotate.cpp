// Geometric operations on page images: the quarter turns of a one-bit page
// (by 8 x 8 pixel blocks), the half turn and the mirror in place, the
// top-left crop, and the release of a page's raster.
//
// The quarter turns transpose each 8 x 8 block as one 64-bit word (three
// exchange steps of a bit-matrix transpose) instead of 16 table lookups per
// block. Source blocks are read eight lines at a time along the line, and the
// block results are collected so that every target line receives eight
// consecutive bytes at once, which keeps both sides of the copy in cache.
// With SSE2, tiles of 16 lines x 16 byte columns are byte-transposed in
// registers and their pixel columns peeled off with movemask, sixteen target
// bits at a time, stored straight into their target lines. The tiles are
// taken in spans of 64 target bytes per target line, so the target lines
// are written a whole cache line at a time while the span's source lines
// stay cached, and the tile code is fully unrolled so that the 16 registers
// never spill. The blocks at the edges go the 64-bit way.
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "band.h"
#include "dbglog.h"
#include "rotate.h"

namespace {

// Transposes an 8 x 8 bit matrix held as 8 bytes, row 0 in the most
// significant byte and column 0 in the most significant bit of each row:
// afterwards row j holds what was column j (row i of the source in bit 7 - i).
inline uint64_t Transpose8x8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// Reverses the bit order inside each byte of a 64-bit word.
inline uint64_t ReverseBitsInBytes(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  return x;
}

inline uint64_t Load64(const BYTE* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(BYTE* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Groups of eight 8 x 8 blocks are gathered before writing, so that each
// target line gets 8 consecutive bytes per pass.
constexpr DWORD kGroupBlocks = 8;
// Target byte columns the SSE2 quarter turns finish for a strip of target
// lines before moving along the source lines: whole cache lines per target
// line, while the source lines of the span stay in the cache.
constexpr DWORD kLineSpan = 64;

#if defined(__x86_64__)
// Reverses 16 bytes and the bits of each: nibble lookups with pshufb.
__attribute__((target("ssse3"))) inline __m128i ReversePixels16(__m128i v) {
  const __m128i lut = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i lo = _mm_shuffle_epi8(lut, _mm_and_si128(v, low));
  const __m128i hi = _mm_shuffle_epi8(lut, _mm_and_si128(_mm_srli_epi16(v, 4), low));
  const __m128i bits = _mm_or_si128(_mm_slli_epi16(lo, 4), hi);
  return _mm_shuffle_epi8(bits, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Exchanges 16-byte blocks from both ends while they do not overlap;
// advances lo and hi past what it did.
__attribute__((target("ssse3"))) void ReverseBitsSsse3(BYTE* data, size_t& lo, size_t& hi) {
  while (hi - lo >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + lo));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + hi - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + lo), ReversePixels16(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + hi - 16), ReversePixels16(a));
    lo += 16;
    hi -= 16;
  }
}

bool HaveSsse3() {
  static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
  return have;
}
#endif

}  // namespace

BYTE Rotate_ReverseByte(BYTE value) {
  return static_cast<BYTE>(ReverseBitsInBytes(value) & 0xFF);
}

void Rotate_ReverseBits(BYTE* data, size_t count) {
  if (!data || count == 0) return;
  size_t lo = 0, hi = count;
#if defined(__x86_64__)
  if (HaveSsse3()) ReverseBitsSsse3(data, lo, hi);
#endif
  // Exchange 8-byte words from both ends while they do not overlap.
  while (hi - lo >= 16) {
    const uint64_t a = Load64(data + lo);
    const uint64_t b = Load64(data + hi - 8);
    Store64(data + lo, ReverseBitsInBytes(__builtin_bswap64(b)));
    Store64(data + hi - 8, ReverseBitsInBytes(__builtin_bswap64(a)));
    lo += 8;
    hi -= 8;
  }
  while (hi - lo >= 2) {
    const BYTE a = data[lo];
    data[lo] = Rotate_ReverseByte(data[hi - 1]);
    data[hi - 1] = Rotate_ReverseByte(a);
    ++lo;
    --hi;
  }
  if (hi - lo == 1) data[lo] = Rotate_ReverseByte(data[lo]);
}

namespace {

// Eight source bytes of one byte column, from line `first` downwards by
// `step` lines, as a matrix word (the first of them in the most significant
// byte). Lines outside 0 .. height - 1 read as 0.
uint64_t GatherRows(const BYTE* column, size_t stride, long first, long step, long height) {
  uint64_t x = 0;
  if (first >= 0 && first < height && first + 7 * step >= 0 && first + 7 * step < height) {
    const BYTE* p = column + first * static_cast<long>(stride);
    const long d = step * static_cast<long>(stride);
    for (int r = 0; r < 8; ++r, p += d) x |= static_cast<uint64_t>(*p) << (56 - 8 * r);
    return x;
  }
  for (int r = 0; r < 8; ++r) {
    const long line = first + r * step;
    if (line >= 0 && line < height) x |= static_cast<uint64_t>(column[line * static_cast<long>(stride)]) << (56 - 8 * r);
  }
  return x;
}

// Clockwise: target (X, Y) = source (Y, h - 1 - X). Source lines
// h - 8 - 8k .. h - 1 - 8k form target byte column k (the lowest-numbered
// line in the least significant bit); source byte column c gives target
// lines 8c .. 8c + 7. Turns target byte columns [k0, k1) of source byte
// columns [c0, c1); lines above the image (target padding) read as 0.
void TurnClockwiseBlocks(const BYTE* source, BYTE* target, DWORD slb, DWORD tlb, DWORD width, DWORD height,
                         DWORD k0, DWORD k1, DWORD c0, DWORD c1) {
  const long h = static_cast<long>(height);
  uint64_t block[kGroupBlocks];
  for (DWORD kb = k0; kb < k1; kb += kGroupBlocks) {
    const DWORD kn = k1 - kb < kGroupBlocks ? k1 - kb : kGroupBlocks;
    for (DWORD c = c0; c < c1; ++c) {
      const DWORD lines = (c + 1) * 8 <= width ? 8 : width - c * 8;
      // Row r of block g is source line h - 1 - 8(kb + g) - r: target pixel
      // 8k + r comes from line h - 1 - 8k - r.
      for (DWORD g = 0; g < kn; ++g)
        block[g] = Transpose8x8(GatherRows(source + c, slb, h - 1 - 8 * static_cast<long>(kb + g), -1, h));
      for (DWORD j = 0; j < lines; ++j) {
        BYTE* out = target + static_cast<size_t>(c * 8 + j) * tlb + kb;
        const int shift = 56 - 8 * static_cast<int>(j);
        for (DWORD g = 0; g < kn; ++g) out[g] = static_cast<BYTE>(block[g] >> shift);
      }
    }
  }
}

// Counter-clockwise: target (X, Y) = source (w - 1 - Y, X). Source lines
// 8j .. 8j + 7 form target byte column j; source pixel 8c + p goes to target
// line w - 1 - 8c - p. Turns target byte columns [j0, j1) of source byte
// columns [c0, c1).
void TurnCounterClockwiseBlocks(const BYTE* source, BYTE* target, DWORD slb, DWORD tlb, DWORD width, DWORD height,
                                DWORD j0, DWORD j1, DWORD c0, DWORD c1) {
  const long h = static_cast<long>(height);
  uint64_t block[kGroupBlocks];
  for (DWORD jb = j0; jb < j1; jb += kGroupBlocks) {
    const DWORD jn = j1 - jb < kGroupBlocks ? j1 - jb : kGroupBlocks;
    for (DWORD c = c0; c < c1; ++c) {
      const DWORD pixels = (c + 1) * 8 <= width ? 8 : width - c * 8;
      for (DWORD g = 0; g < jn; ++g)
        block[g] = Transpose8x8(GatherRows(source + c, slb, 8 * static_cast<long>(jb + g), 1, h));
      for (DWORD p = 0; p < pixels; ++p) {
        BYTE* out = target + static_cast<size_t>(width - 1 - c * 8 - p) * tlb + jb;
        const int shift = 56 - 8 * static_cast<int>(p);
        for (DWORD g = 0; g < jn; ++g) out[g] = static_cast<BYTE>(block[g] >> shift);
      }
    }
  }
}

#if defined(__SSE2__)
// Turns a tile of 16 source lines x 16 full source byte columns. rows[i] is
// the source line whose pixel of each column becomes bit i of the 16-bit
// result of that column (bits 0..7 the first target byte, most significant
// pixel first, as the movemask of the byte-transposed tile yields them).
// Each result goes straight to its target line as two bytes: pixel p of
// tile column c lands at out + (8c + p) * lineStep.
inline void TurnTile16(const BYTE* const rows[16], BYTE* out, ptrdiff_t lineStep) {
  __m128i v[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i]));
  // 16 x 16 byte transpose: four perfect-shuffle rounds.
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    __m128i t[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) v[i] = t[i];
  }
  // v[c] now holds column c of the 16 lines; peel its pixels from the most
  // significant bit down.
#pragma GCC unroll 16
  for (int c = 0; c < 16; ++c) {
    __m128i x = v[c];
#pragma GCC unroll 8
    for (int p = 0; p < 8; ++p, out += lineStep) {
      const uint16_t bits = static_cast<uint16_t>(_mm_movemask_epi8(x));
      std::memcpy(out, &bits, 2);
      x = _mm_add_epi8(x, x);
    }
  }
}
#endif

}  // namespace

void Rotate90Clockwise(const BYTE* source, BYTE* target, DWORD sourceLineBytes, DWORD targetLineBytes, DWORD width,
                       DWORD height) {
  if (!source || !target || width == 0 || height == 0) return;
  const DWORD srcCols = (width + 7) / 8, dstCols = (height + 7) / 8;
  DWORD kVec = 0, cVec = 0;  // target byte columns and source byte columns done by tiles
#if defined(__SSE2__)
  kVec = (height / 8) & ~1u;  // pairs of target byte columns lying wholly inside the image
  cVec = (width / 8) & ~15u;  // full byte columns, 16 at a time
  const size_t slb = sourceLineBytes, tlb = targetLineBytes;
  // A span of target byte columns is finished for 128 target lines before
  // the next 16 source byte columns, so each target line gets whole cache
  // lines while the span's source lines stay in the cache.
  for (DWORD k0 = 0; k0 < kVec; k0 += kLineSpan) {
    const DWORD kEnd = k0 + kLineSpan < kVec ? k0 + kLineSpan : kVec;
    for (DWORD c = 0; c < cVec; c += 16) {
      for (DWORD k = k0; k < kEnd; k += 2) {
        // Target byte columns k, k + 1: lines top .. top + 15 with
        // top = h - 16 - 8k; bit i < 8 of the first byte is line top + 8 + i,
        // of the second line top + i.
        const size_t top = height - 16 - 8 * static_cast<size_t>(k);
        const BYTE* rows[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
          rows[i] = source + (top + 8 + i) * slb + c;
          rows[8 + i] = source + (top + i) * slb + c;
        }
        TurnTile16(rows, target + static_cast<size_t>(c) * 8 * tlb + k, static_cast<ptrdiff_t>(tlb));
      }
    }
  }
#endif
  TurnClockwiseBlocks(source, target, sourceLineBytes, targetLineBytes, width, height, 0, kVec, cVec, srcCols);
  TurnClockwiseBlocks(source, target, sourceLineBytes, targetLineBytes, width, height, kVec, dstCols, 0, srcCols);
}

void Rotate90CounterClockwise(const BYTE* source, BYTE* target, DWORD sourceLineBytes, DWORD targetLineBytes,
                              DWORD width, DWORD height) {
  if (!source || !target || width == 0 || height == 0) return;
  const DWORD srcCols = (width + 7) / 8, dstCols = (height + 7) / 8;
  DWORD jVec = 0, cVec = 0;
#if defined(__SSE2__)
  jVec = (height / 8) & ~1u;
  cVec = (width / 8) & ~15u;
  const size_t slb = sourceLineBytes, tlb = targetLineBytes;
  for (DWORD j0 = 0; j0 < jVec; j0 += kLineSpan) {
    const DWORD jEnd = j0 + kLineSpan < jVec ? j0 + kLineSpan : jVec;
    for (DWORD c = 0; c < cVec; c += 16) {
      for (DWORD j = j0; j < jEnd; j += 2) {
        // Lines first .. first + 15, first = 8j; bit i < 8 is line
        // first + 7 - i, then first + 15 - i. Pixel p of source byte column
        // c goes to target line w - 1 - 8c - p.
        const size_t first = 8 * static_cast<size_t>(j);
        const BYTE* rows[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
          rows[i] = source + (first + 7 - i) * slb + c;
          rows[8 + i] = source + (first + 15 - i) * slb + c;
        }
        TurnTile16(rows, target + (static_cast<size_t>(width) - 1 - static_cast<size_t>(c) * 8) * tlb + j,
                   -static_cast<ptrdiff_t>(tlb));
      }
    }
  }
#endif
  TurnCounterClockwiseBlocks(source, target, sourceLineBytes, targetLineBytes, width, height, 0, jVec, cVec, srcCols);
  TurnCounterClockwiseBlocks(source, target, sourceLineBytes, targetLineBytes, width, height, jVec, dstCols, 0,
                             srcCols);
}

void Band_Rotate90(const BYTE* source, BYTE* target, DWORD sourceLineBytes, DWORD targetLineBytes, DWORD width,
                   DWORD height, int direction) {
  DBG_Scope scope("Band_Rotate90");
  DBG_Msg(DBG_INFO, "dir = %d", direction);
  if (direction)
    Rotate90Clockwise(source, target, sourceLineBytes, targetLineBytes, width, height);
  else
    Rotate90CounterClockwise(source, target, sourceLineBytes, targetLineBytes, width, height);
  DBG_Msg(DBG_INFO, "Out");
}

int Band_RotatePage(PageJob* job, int direction) {
  DBG_Scope scope("Band_RotatePage");
  if (!job || !job->fmBits) {
    DBG_Msg(DBG_ERROR, "source buffer is NULL!");
    return 0;
  }
  const DWORD w = job->fmWidth, h = job->fmHeight;
  DBG_Msg(DBG_INFO, "x = %u", w);
  DBG_Msg(DBG_INFO, "y = %u", h);
  const DWORD newLineBytes = (h + 7) / 8;
  const size_t buflen = static_cast<size_t>(w) * newLineBytes;
  DBG_Msg(DBG_INFO, "buflen = %zu", buflen);
  BYTE* target = buflen ? static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, buflen)) : nullptr;
  if (!target) {
    DBG_Msg(DBG_ERROR, "allocate rotate memory fail!");
    return 0;
  }
  Band_Rotate90(job->fmBits, target, (w + 7) / 8, newLineBytes, w, h, direction);
  DBG_Msg(DBG_INFO, "x = %u", h);
  DBG_Msg(DBG_INFO, "y = %u", w);
  DBG_Msg(DBG_INFO, "lpbuf = %p", static_cast<void*>(job->fmBits));
  DBG_Msg(DBG_INFO, "lpbuf = %p", static_cast<void*>(target));
  GlobalFree(job->fmBits);
  job->fmBits = target;
  job->fmWidth = h;
  job->fmHeight = w;
  job->fmWidthBytes = newLineBytes;
  job->size = static_cast<DWORD>(buflen);
  return 1;
}

void Band_Rotate180(BYTE* image, DWORD lineBytes, DWORD lines) {
  Rotate_ReverseBits(image, static_cast<size_t>(lineBytes) * lines);
}

void Band_MirrorImage(BYTE* image, DWORD lineBytes, DWORD /*width*/, DWORD lines) {
  if (!image) return;
  for (DWORD y = 0; y < lines; ++y) Rotate_ReverseBits(image + static_cast<size_t>(y) * lineBytes, lineBytes);
}

void Band_CropImage(const BYTE* source, DWORD sourceWidth, DWORD sourceHeight, DWORD sourceLineBytes, BYTE* target,
                    DWORD targetWidth, DWORD targetHeight, DWORD targetLineBytes) {
  DBG_Scope scope("Band_CropImage");
  DBG_Msg(DBG_INFO, "sw = %u", sourceWidth);
  DBG_Msg(DBG_INFO, "sh = %u", sourceHeight);
  DBG_Msg(DBG_INFO, "tw = %u", targetWidth);
  DBG_Msg(DBG_INFO, "th = %u", targetHeight);
  DBG_Msg(DBG_INFO, "slinebytes = %u", sourceLineBytes);
  DBG_Msg(DBG_INFO, "tlinebytes = %u", targetLineBytes);
  if (!source || !target) return;
  const DWORD rows = sourceHeight < targetHeight ? sourceHeight : targetHeight;
  const DWORD bytes = sourceLineBytes < targetLineBytes ? sourceLineBytes : targetLineBytes;
  for (DWORD i = 0; i < rows; ++i)
    std::memcpy(target + static_cast<size_t>(i) * targetLineBytes, source + static_cast<size_t>(i) * sourceLineBytes,
                bytes);
  DBG_Msg(DBG_INFO, "i = %u", rows);
  DBG_Msg(DBG_INFO, "j = %u", bytes);
  DBG_Msg(DBG_INFO, "k = %u", rows);
  DBG_Msg(DBG_INFO, "end crop");
}

void Band_FreePageResource(PageJob* job) {
  if (!job) return;
  if (job->fmBits) {
    DBG_TagMsg("Band_FreePageResource", "free page %u memory", job->epPageIndex);
    GlobalFree(job->fmBits);
  }
  job->fmBits = nullptr;
  job->size = 0;
}
