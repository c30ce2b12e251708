// Ordered dither of grey images and the built-in threshold cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "band.h"
#include "bits.h"

using namespace pagechain_test;

namespace {

// Direct reference of the dither rule.
std::vector<BYTE> ReferenceHalftone(const std::vector<BYTE>& grey, const std::vector<BYTE>& cell, int cw, int ch,
                                    int phase, int w, int lines) {
  const int lb = (w + 7) / 8;
  std::vector<BYTE> out(static_cast<size_t>(lb) * lines, 0);
  for (int k = 0; k < lines; ++k)
    for (int x = 0; x < w; ++x) {
      const BYTE g = grey[static_cast<size_t>(k) * w + x];
      const BYTE t = cell[static_cast<size_t>((phase + k) % ch) * cw + x % cw];
      if (g == 255 || (g >= t && g != 0)) SetBit(out, lb, x, k, 1);
    }
  return out;
}

struct Cell {
  int w, h;
};

TEST(GrayToHalftone, MatchesReferenceForAnyWidthAndCell) {
  // Cell widths that are and are not multiples of 16, image widths with and
  // without a partial last byte or vector block; cells hold 0 and 255 too.
  const Cell cells[] = {{16, 16}, {64, 64}, {5, 3}, {128, 2}, {1, 1}, {24, 7}};
  const int widths[] = {1, 7, 16, 37, 64, 129, 200};
  for (const auto& c : cells)
    for (int w : widths) {
      SCOPED_TRACE(testing::Message() << "cell " << c.w << "x" << c.h << " width " << w);
      const int lines = 11, phase = 13;
      std::vector<BYTE> cell(static_cast<size_t>(c.w) * c.h), grey(static_cast<size_t>(w) * lines);
      FillRandom(cell, c.w * 7 + c.h);
      FillRandom(grey, w * 3 + 1);
      cell[0] = 0;
      if (cell.size() > 1) cell[1] = 255;
      for (size_t i = 0; i < grey.size(); i += 5) grey[i] = (i / 5) % 2 ? 0 : 255;
      const auto expect = ReferenceHalftone(grey, cell, c.w, c.h, phase, w, lines);
      auto image = grey;
      iBitmap_GrayToHalftone(image.data(), cell.data(), c.w, c.h, phase, w, lines);
      image.resize(expect.size());
      ASSERT_EQ(image, expect);
    }
}

TEST(GrayToHalftone, WhiteAndBlackWhateverTheCell) {
  for (BYTE t : {BYTE{0}, BYTE{1}, BYTE{128}, BYTE{255}}) {
    std::vector<BYTE> cell(16 * 16, t);
    std::vector<BYTE> img(32 * 2);
    std::fill(img.begin(), img.begin() + 32, 255);
    std::fill(img.begin() + 32, img.end(), 0);
    iBitmap_GrayToHalftone(img.data(), cell.data(), 16, 16, 0, 32, 2);
    EXPECT_EQ((std::vector<BYTE>(img.begin(), img.begin() + 8)),
              (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}))
        << "threshold " << int(t);
  }
}

TEST(GrayToHalftone, CellRowFollowsPhaseAndLine) {
  // A 1-wide cell of 4 rows with thresholds 10, 20, 30, 40 and grey 25:
  // white only where the row's threshold is at most 25.
  const BYTE cell[4] = {10, 20, 30, 40};
  std::vector<BYTE> img(8 * 6, 25);
  iBitmap_GrayToHalftone(img.data(), cell, 1, 4, 7, 8, 6);  // rows 3,0,1,2,3,0
  EXPECT_EQ((std::vector<BYTE>(img.begin(), img.begin() + 6)),
            (std::vector<BYTE>{0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF}));
}

struct BuiltIn {
  DWORD type;
  DWORD size;
  BYTE first[8];
};

const BuiltIn kBuiltIn[] = {
    {1, 128, {67, 51, 59, 114, 190, 206, 198, 143}}, {2, 64, {1, 8, 90, 248, 253, 249, 199, 14}},
    {3, 64, {1, 2, 20, 52, 100, 200, 232, 246}},     {4, 64, {6, 22, 86, 224, 248, 232, 168, 29}},
    {5, 64, {7, 49, 254, 153, 13, 62, 245, 134}},    {6, 64, {0, 52, 246, 201, 3, 75, 240, 186}},
    {7, 64, {1, 7, 54, 239, 255, 255, 255, 253}},    {8, 64, {0, 58, 255, 231, 0, 95, 251, 221}},
    {0, 16, {6, 82, 233, 254, 251, 226, 70, 5}},     {99, 16, {6, 82, 233, 254, 251, 226, 70, 5}},
};

TEST(HalftoneCells, SizesFirstValuesAndFlatGreyCoverage) {
  for (const auto& b : kBuiltIn) {
    SCOPED_TRACE(testing::Message() << "type " << b.type);
    DWORD w = 0, h = 0;
    BYTE* cell = nullptr;
    ASSERT_EQ(MISC_GetHalftoneTable(b.type, &w, &h, &cell), 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(w, b.size);
    EXPECT_EQ(h, b.size);
    EXPECT_TRUE(std::equal(b.first, b.first + 8, cell));
    const size_t distinct = std::set<BYTE>(cell, cell + w * h).size();
    if (b.size == 128) {
      EXPECT_EQ(distinct, 255u);
    } else if (b.size == 16) {
      EXPECT_EQ(distinct, 119u);
    }

    // A flat grey g over two cells in each direction: the white dots are
    // exactly the cell positions whose threshold admits g, four times, and
    // the coverage grows with g from all black to all white.
    const DWORD W = 2 * w, H = 2 * h;
    size_t lastWhite = 0;
    for (int g : {0, 1, 32, 64, 128, 192, 254, 255}) {
      std::vector<BYTE> img(static_cast<size_t>(W) * H, static_cast<BYTE>(g));
      iBitmap_GrayToHalftone(img.data(), cell, static_cast<int>(w), static_cast<int>(h), 0, static_cast<int>(W),
                             static_cast<int>(H));
      size_t white = 0;
      for (size_t i = 0; i < static_cast<size_t>(W / 8) * H; ++i) white += __builtin_popcount(img[i]);
      size_t admit = 0;
      for (DWORD i = 0; i < w * h; ++i) admit += g == 255 || (g != 0 && g >= cell[i]);
      EXPECT_EQ(white, 4 * admit) << "grey " << g;
      EXPECT_GE(white, lastWhite);
      lastWhite = white;
      if (g == 0) {
        EXPECT_EQ(white, 0u);
      } else if (g == 255) {
        EXPECT_EQ(white, static_cast<size_t>(W) * H);
      }
    }
    delete[] cell;
  }
}

TEST(GammaTable, DensityCurves) {
  BYTE t[256];
  MISC_CreateGammaTable(t, 3);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  MISC_CreateGammaTable(t, 1);
  EXPECT_EQ(t[64], 147);
  MISC_CreateGammaTable(t, 7);
  EXPECT_EQ(t[128], 23);
}

TEST(QualityFilter, MarksLightPixelsBorderingDarkDetail) {
  // 16 x 6 white page with a black pixel at (5, 2). The filter responds at
  // the eight neighbours (light pixels next to dark detail) and nowhere
  // else: the flat white and the black pixel itself give 0 or less.
  const int w = 16, h = 6;
  std::vector<BYTE> img(w * h, 255);
  img[2 * w + 5] = 0;
  MISC_QualityFilter(img.data(), w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool neighbour = std::abs(x - 5) <= 1 && std::abs(y - 2) <= 1 && !(x == 5 && y == 2);
      ASSERT_EQ(GetBit(img, 2, x, y), neighbour ? 1 : 0) << x << "," << y;
    }
  // Flat grey of any level: no edges; the edge lines of the image repeat
  // their neighbours, so the border gives no response either.
  std::vector<BYTE> flat(w * h, 77);
  MISC_QualityFilter(flat.data(), w, h);
  for (int i = 0; i < 2 * h; ++i) ASSERT_EQ(flat[i], 0);
}

}  // namespace
