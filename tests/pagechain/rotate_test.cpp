// Quarter turns, half turn, mirror and crop of page images, checked pixel by
// pixel against a direct reference of the mapping.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "band.h"
#include "bits.h"

using namespace pagechain_test;

namespace {

struct TurnCase {
  DWORD w, h;
};

// Sizes with and without padding, narrow and tall, single pixels; the tall
// ones run over several 512-line spans of the vector path, with a short last
// span and edge blocks.
const TurnCase kTurnCases[] = {{16, 8},   {40, 21},  {8, 40},     {1, 1},     {7, 3},     {33, 17},
                               {64, 64},  {9, 100},  {100, 9},    {130, 67},  {3, 130},   {256, 72},
                               {520, 300}, {263, 161}, {136, 1100}, {129, 1031}, {257, 536}};

// Source line bytes deliberately larger than needed for some cases, so that
// the turns honour the stride.
DWORD SourceStride(DWORD w) { return (w + 7) / 8 + (w % 3 == 0 ? 2 : 0); }

std::vector<BYTE> Turn(const std::vector<BYTE>& src, DWORD w, DWORD h, int dir) {
  const DWORD tlb = (h + 7) / 8;
  std::vector<BYTE> dst(static_cast<size_t>(w) * tlb, 0xA5);  // junk that must be overwritten
  Band_Rotate90(src.data(), dst.data(), SourceStride(w), tlb, w, h, dir);
  return dst;
}

TEST(QuarterTurn, MatchesPixelMappingBothWays) {
  for (const auto& c : kTurnCases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const DWORD slb = SourceStride(c.w), tlb = (c.h + 7) / 8;
    std::vector<BYTE> src(static_cast<size_t>(slb) * c.h);
    FillRandom(src, c.w * 131 + c.h);
    const auto cw = Turn(src, c.w, c.h, 1);
    const auto ccw = Turn(src, c.w, c.h, 0);
    for (DWORD Y = 0; Y < c.w; ++Y) {
      for (DWORD X = 0; X < c.h; ++X) {
        ASSERT_EQ(GetBit(cw, tlb, X, Y), GetBit(src, slb, Y, c.h - 1 - X)) << "cw X=" << X << " Y=" << Y;
        ASSERT_EQ(GetBit(ccw, tlb, X, Y), GetBit(src, slb, c.w - 1 - Y, X)) << "ccw X=" << X << " Y=" << Y;
      }
      for (DWORD X = c.h; X < tlb * 8; ++X) {
        ASSERT_EQ(GetBit(cw, tlb, X, Y), 0) << "cw padding";
        ASSERT_EQ(GetBit(ccw, tlb, X, Y), 0) << "ccw padding";
      }
    }
  }
}

TEST(QuarterTurn, DocumentedCorners) {
  // 16 x 8: clockwise (0,0) -> (7,0) and (15,7) -> (0,15); counter-clockwise
  // (0,0) -> (0,15) and (15,0) -> (0,0).
  const DWORD w = 16, h = 8;
  for (auto [sx, sy, dir, tx, ty] : std::vector<std::array<DWORD, 5>>{
           {0, 0, 1, 7, 0}, {15, 7, 1, 0, 15}, {0, 0, 0, 0, 15}, {15, 0, 0, 0, 0}}) {
    std::vector<BYTE> src(2 * h, 0);
    SetBit(src, 2, sx, sy, 1);
    std::vector<BYTE> dst(w, 0);
    Band_Rotate90(src.data(), dst.data(), 2, 1, w, h, static_cast<int>(dir));
    int count = 0;
    for (BYTE b : dst) count += __builtin_popcount(b);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(GetBit(dst, 1, tx, ty), 1) << sx << "," << sy << " dir " << dir;
  }
}

TEST(QuarterTurn, RotatePageReplacesImageAndSizes) {
  auto job = std::make_unique<PageJob>();
  const DWORD w = 40, h = 21, lb = 5;
  job->fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, lb * h));
  std::vector<BYTE> src(lb * h);
  FillRandom(src, 7);
  std::memcpy(job->fmBits, src.data(), src.size());
  job->fmWidth = w;
  job->fmHeight = h;
  job->fmWidthBytes = lb;
  job->size = lb * h;
  ASSERT_EQ(Band_RotatePage(job.get(), 1), 1);
  EXPECT_EQ(job->fmWidth, 21u);
  EXPECT_EQ(job->fmHeight, 40u);
  EXPECT_EQ(job->fmWidthBytes, 3u);
  EXPECT_EQ(job->size, 120u);
  for (DWORD Y = 0; Y < w; ++Y)
    for (DWORD X = 0; X < h; ++X) ASSERT_EQ(GetBit(job->fmBits, 3, X, Y), GetBit(src, lb, Y, h - 1 - X));
  // Turning back counter-clockwise restores the original pixels.
  ASSERT_EQ(Band_RotatePage(job.get(), 0), 1);
  for (DWORD y = 0; y < h; ++y)
    for (DWORD x = 0; x < w; ++x) ASSERT_EQ(GetBit(job->fmBits, lb, x, y), GetBit(src, lb, x, y));
  Band_FreePageResource(job.get());
  EXPECT_EQ(job->fmBits, nullptr);

  EXPECT_EQ(Band_RotatePage(job.get(), 1), 0);  // no image
  EXPECT_EQ(Band_RotatePage(nullptr, 1), 0);
}

TEST(HalfTurnAndMirror, MatchReferenceOnOddSizes) {
  // Line byte counts odd and even, total byte counts odd and even, widths
  // that leave padding and widths that do not.
  const TurnCase cases[] = {{8, 1}, {24, 3}, {40, 5}, {17, 7}, {72, 9}, {256, 33}, {1000, 3}, {13, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const DWORD lb = (c.w + 7) / 8, bits = lb * 8;
    std::vector<BYTE> src(static_cast<size_t>(lb) * c.h);
    FillRandom(src, c.w + 1000 * c.h);
    auto half = src;
    Band_Rotate180(half.data(), lb, c.h);
    auto mirror = src;
    Band_MirrorImage(mirror.data(), lb, c.w, c.h);
    for (DWORD y = 0; y < c.h; ++y)
      for (DWORD x = 0; x < bits; ++x) {
        // Over the padded line width the half turn is exact; the mirror
        // reverses the whole padded line.
        ASSERT_EQ(GetBit(half, lb, x, y), GetBit(src, lb, bits - 1 - x, c.h - 1 - y));
        ASSERT_EQ(GetBit(mirror, lb, x, y), GetBit(src, lb, bits - 1 - x, y));
      }
  }
}

TEST(HalfTurnAndMirror, OddByteCountMiddleByteOnlyBitReversed) {
  std::vector<BYTE> img = {0x01, 0x80, 0xF0, 0x12, 0x34};
  Band_Rotate180(img.data(), 5, 1);
  EXPECT_EQ(img, (std::vector<BYTE>{0x2C, 0x48, 0x0F, 0x01, 0x80}));
  std::vector<BYTE> line = {0x01, 0xC3, 0x02};
  Band_MirrorImage(line.data(), 3, 24, 1);
  EXPECT_EQ(line, (std::vector<BYTE>{0x40, 0xC3, 0x80}));
}

TEST(HalfTurnAndMirror, TwoClockwiseTurnsEqualHalfTurn) {
  const DWORD w = 64, h = 48, lb = 8;
  std::vector<BYTE> src(lb * h);
  FillRandom(src, 99);
  std::vector<BYTE> once(w * (h / 8)), twice(lb * h);
  Band_Rotate90(src.data(), once.data(), lb, h / 8, w, h, 1);
  Band_Rotate90(once.data(), twice.data(), h / 8, lb, h, w, 1);
  auto half = src;
  Band_Rotate180(half.data(), lb, h);
  EXPECT_EQ(twice, half);
}

TEST(Crop, CopiesTopLeftAndLeavesTheRest) {
  const DWORD sw = 16, sh = 100, slb = 2;
  std::vector<BYTE> src(slb * sh);
  for (DWORD i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i);
  // Target: 80 lines, longer lines (3 bytes) than the source: the third
  // byte of each line keeps what the caller put there.
  std::vector<BYTE> dst(3 * 80, 0xEE);
  Band_CropImage(src.data(), sw, sh, slb, dst.data(), 24, 80, 3);
  for (DWORD y = 0; y < 80; ++y) {
    EXPECT_EQ(dst[y * 3], src[y * 2]);
    EXPECT_EQ(dst[y * 3 + 1], src[y * 2 + 1]);
    EXPECT_EQ(dst[y * 3 + 2], 0xEE);
  }
  // A taller target than the source: lines below the source stay untouched.
  std::vector<BYTE> tall(2 * 120, 0x77);
  Band_CropImage(src.data(), sw, sh, slb, tall.data(), 16, 120, 2);
  EXPECT_EQ(std::memcmp(tall.data(), src.data(), src.size()), 0);
  for (size_t i = src.size(); i < tall.size(); ++i) ASSERT_EQ(tall[i], 0x77);
  Band_CropImage(nullptr, sw, sh, slb, dst.data(), 24, 80, 3);  // no crash
}

}  // namespace
