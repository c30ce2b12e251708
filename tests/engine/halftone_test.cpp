// Halftoning with the device's own cell: stretched photos and colour
// brushes on a 1-bit device print a grey g white exactly where g >= the
// cell's threshold, with the cell aligned to the halftone or brush origin.
#include "engine_test_util.h"

using namespace enginetest;

namespace {

// 4 x 4 user cell with thresholds 1, 17, ..., 241 in a scattered order.
const BYTE kCell[16] = {1, 129, 33, 161, 193, 65, 225, 97, 49, 177, 17, 145, 241, 113, 209, 81};

int WhiteInCell(BYTE grey) {
  int n = 0;
  for (BYTE t : kCell) n += grey >= t;
  return n;
}

TESTDRV_CONFIG CellConfig(LONG cx, LONG cy) {
  TESTDRV_CONFIG c = Config(BMF_1BPP, cx, cy);
  c.cxCell = c.cyCell = 4;
  c.pCell = kCell;
  return c;
}

void FillGrey(SURFOBJ* so, BYTE g) {
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < so->sizlBitmap.cx; ++x) SetPixel(so, x, y, g * 0x010101u);
}

class HalftoneLevel : public ::testing::TestWithParam<int> {};

TEST_P(HalftoneLevel, FlatGreyCoversCellCount) {
  const BYTE grey = (BYTE)GetParam();
  TestDevice dev(CellConfig(32, 32));
  Bitmap src(8, 8, BMF_24BPP);
  FillGrey(src.so, grey);
  RECTL rcDst{0, 0, 32, 32}, rcSrc{0, 0, 8, 8};
  POINTL org{1, 2};
  ASSERT_TRUE(EngStretchBlt(dev.pso, src.so, nullptr, nullptr, nullptr, nullptr, &org, &rcDst, &rcSrc, nullptr,
                            HALFTONE));
  for (LONG cy = 0; cy < 32; cy += 4)
    for (LONG cx = 0; cx < 32; cx += 4) {
      int white = 0;
      for (LONG y = cy; y < cy + 4; ++y)
        for (LONG x = cx; x < cx + 4; ++x) white += Pixel(dev.pso, x, y);
      ASSERT_EQ(white, WhiteInCell(grey)) << "cell at " << cx << "," << cy;
    }
  // Each pixel follows the cell position counted from the halftone origin.
  for (LONG y = 0; y < 32; ++y)
    for (LONG x = 0; x < 32; ++x) {
      BYTE t = kCell[((y - org.y) & 3) * 4 + ((x - org.x) & 3)];
      ASSERT_EQ(Pixel(dev.pso, x, y), grey >= t ? 1u : 0u) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, HalftoneLevel, ::testing::Values(0, 1, 16, 17, 100, 128, 240, 241, 255));

// Shrinking averages the source under each destination pixel: a fine
// checkerboard halved becomes the grey 128.
TEST(Halftone, DownscaleAveragesSource) {
  TestDevice dev(CellConfig(16, 16));
  Bitmap src(32, 32, BMF_8BPP);
  for (LONG y = 0; y < 32; ++y)
    for (LONG x = 0; x < 32; ++x) SetPixel(src.so, x, y, ((x + y) & 1) ? 255 : 0);
  RECTL rcDst{0, 0, 16, 16}, rcSrc{0, 0, 32, 32};
  ASSERT_TRUE(EngStretchBlt(dev.pso, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &rcDst, &rcSrc, nullptr,
                            HALFTONE));
  int white = 0;
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 16; ++x) white += Pixel(dev.pso, x, y);
  EXPECT_EQ(white, 16 * WhiteInCell(128));
}

// Without HALFTONE a colour source maps to the nearest colour, and an
// inverted destination rectangle mirrors the image.
TEST(Halftone, ColorOnColorMirrors) {
  TestDevice dev(Config(BMF_8BPP, 8, 1));
  Bitmap src(8, 1, BMF_8BPP);
  for (LONG x = 0; x < 8; ++x) SetPixel(src.so, x, 0, x * 10);
  RECTL rcDst{8, 0, 0, 1}, rcSrc{0, 0, 8, 1};
  ASSERT_TRUE(EngStretchBlt(dev.pso, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &rcDst, &rcSrc, nullptr,
                            COLORONCOLOR));
  for (LONG x = 0; x < 8; ++x) EXPECT_EQ(Pixel(dev.pso, x, 0), (ULONG)(7 - x) * 10);
}

// A grey brush on the 1-bit device: the driver is asked (DrvDitherColor),
// the brush is not solid, and painting screens it with the cell from the
// brush origin; black stays a solid colour.
TEST(Halftone, GreyBrushIsScreenedWithCell) {
  TestDevice dev(CellConfig(16, 8));
  BRUSHOBJ* black = EngHost_CreateSolidBrush(dev.pso, 0x000000);
  EXPECT_EQ(black->iSolidColor, 0u);
  EXPECT_EQ(TestDrv_CountOf(INDEX_DrvDitherColor), 0u);
  BRUSHOBJ* grey = EngHost_CreateSolidBrush(dev.pso, 0x808080);
  EXPECT_EQ(grey->iSolidColor, 0xFFFFFFFFu);
  EXPECT_EQ(TestDrv_CountOf(INDEX_DrvDitherColor), 1u);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(grey), 0x808080u);
  POINTL org{3, 1};
  ASSERT_TRUE(EngPaint(dev.pso, nullptr, grey, &org, MIX_COPYPEN));
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 16; ++x) {
      BYTE t = kCell[((y - org.y) & 3) * 4 + ((x - org.x) & 3)];
      ASSERT_EQ(Pixel(dev.pso, x, y), 128 >= t ? 1u : 0u) << x << "," << y;
    }
  EngHost_DeleteBrush(grey);
  EngHost_DeleteBrush(black);
}

// A driver reporting a standard pattern size gets the engine's cell of that
// size: half grey is exactly half the 8 x 8 cell.
TEST(Halftone, StandardPatternSize) {
  TestDevice dev(Config(BMF_1BPP, 8, 8));
  EXPECT_EQ(dev.gi.ulHTPatternSize, (ULONG)HT_PATSIZE_8x8);
  Bitmap src(1, 1, BMF_24BPP);
  SetPixel(src.so, 0, 0, 0x808080);
  RECTL rcDst{0, 0, 8, 8}, rcSrc{0, 0, 1, 1};
  ASSERT_TRUE(EngStretchBlt(dev.pso, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &rcDst, &rcSrc, nullptr,
                            HALFTONE));
  int white = 0;
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 8; ++x) white += Pixel(dev.pso, x, y);
  EXPECT_EQ(white, 32);
}

// A colour photo screens like its own luminance as an 8-bit grey image: the
// same bits for every placement, enlargement and mirroring, and across runs
// of white (which are white bytes whatever the cell) and single near-white
// pixels inside them. A 3 x 2 cell does not divide a byte.
TEST(Halftone, ColourSourceScreensLikeItsGrey) {
  static const BYTE kOddCell[6] = {40, 200, 120, 250, 1, 90};
  const LONG sw = 64, sh = 24;
  Bitmap colour(sw, sh, BMF_24BPP), grey(sw, sh, BMF_8BPP);
  uint32_t seed = 12345;
  for (LONG y = 0; y < sh; ++y)
    for (LONG x = 0; x < sw; ++x) {
      seed = seed * 1103515245u + 12345u;
      ULONG c = (seed >> 8) & 0xFFFFFF;
      if (y >= 6 && y < 9) c = 0xFFFFFF;                      // white rows
      if (x >= 16 && x < 40 && y % 3 != 2) c = 0xFFFFFF;      // white runs
      if (x == 27 && y == 4) c = 0xFEFFFF;                    // near white in a run
      if (x == 35 && y == 10) c = 0xFFFFFE;
      SetPixel(colour.so, x, y, c);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      SetPixel(grey.so, x, y, (ULONG)((77 * r + 151 * g + 28 * b) >> 8));
    }
  struct Case {
    const char* name;
    RECTL dst, src;
    POINTL org;
  };
  const Case cases[] = {
      {"one to one", {3, 5, 64, 25}, {0, 0, 61, 20}, {1, 2}},
      {"one to one, source offset", {17, 1, 57, 18}, {5, 2, 45, 19}, {-3, 7}},
      {"three times", {2, 3, 62, 33}, {20, 10, 40, 20}, {0, 0}},
      {"uneven enlargement", {0, 0, 50, 31}, {7, 3, 20, 10}, {5, 1}},
      {"mirrored", {66, 0, 6, 20}, {0, 0, 60, 20}, {2, 3}},
      {"source partly outside", {0, 0, 60, 20}, {-3, -2, 57, 18}, {0, 0}},
  };
  for (const BYTE* cell : {kCell, kOddCell}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cell == kCell ? ", 4 x 4 cell" : ", 3 x 2 cell"));
      std::vector<BYTE> pages[2];
      for (int i = 0; i < 2; ++i) {
        TESTDRV_CONFIG cfg = Config(BMF_1BPP, 72, 40);
        cfg.pCell = cell;
        cfg.cxCell = cell == kCell ? 4 : 3;
        cfg.cyCell = cell == kCell ? 4 : 2;
        TestDevice dev(cfg);
        RECTL dst = c.dst, src = c.src;
        POINTL org = c.org;
        ASSERT_TRUE(EngStretchBlt(dev.pso, i == 0 ? colour.so : grey.so, nullptr, nullptr, nullptr, nullptr, &org,
                                  &dst, &src, nullptr, HALFTONE));
        for (LONG y = 0; y < 40; ++y) pages[i].insert(pages[i].end(), Row(dev.pso, y), Row(dev.pso, y) + 9);
      }
      EXPECT_EQ(pages[0], pages[1]);
      size_t white = 0;
      for (BYTE b : pages[0]) white += __builtin_popcount(b);
      EXPECT_GT(white, 200u);  // not a blank result
    }
  }
}

}  // namespace
