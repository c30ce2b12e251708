// Drawing hooks and brushes on the driver's surfaces, driven through the
// engine: realised pattern and hatch brushes, the pattern fill, the twin
// colour target choice, escapes.
#include <array>

#include "rasterdrv_test.h"

namespace {

// Reads pixel x of a 1-bit row, most significant bit first. For example, x = 9 is bit 6 of byte 1.
int Bit(const BYTE* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Every pattern surface, brush and colour translation a test makes is kept here. TearDown releases
// them before the base fixture's TearDown runs.
class HookTest : public DriverTest {
 protected:
  // An 8 x 8 one-bit pattern surface with the given rows.
  SURFOBJ* Pattern(const std::array<BYTE, 8>& rows) {
    SIZEL size = {8, 8};
    // Creates a top-down 8 × 8 1-bit bitmap with 4-byte rows. Only the first byte of each row is
    // set, and it holds all 8 pixels.
    HBITMAP hbm = EngCreateBitmap(size, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
    EXPECT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    for (int r = 0; r < 8; ++r) static_cast<BYTE*>(so->pvScan0)[r * so->lDelta] = rows[r];
    patterns_.push_back(so);
    return so;
  }
  // Realises a pattern brush with the colours of bit 0 and bit 1.
  const RealizedBrush* Realize(const std::array<BYTE, 8>& rows, ULONG color0, ULONG color1, ULONG hatch = HS_DDI_MAX) {
    SURFOBJ* pat = Pattern(rows);
    ULONG colors[2] = {color0, color1};
    BRUSHOBJ* pbo = EngHost_CreatePatternBrush(pso_, pat, colors, 2);
    XLATEOBJ* xlo = EngHost_CreateXlate(BMF_1BPP, colors, 2, pso_);
    brushes_.push_back(pbo);
    xlates_.push_back(xlo);
    if (!DrvRealizeBrush(pbo, pso_, pat, nullptr, xlo, hatch)) return nullptr;
    return static_cast<const RealizedBrush*>(pbo->pvRbrush);
  }
  void TearDown() override {
    for (auto* b : brushes_) EngHost_DeleteBrush(b);
    for (auto* x : xlates_) EngHost_DeleteXlate(x);
    for (auto* so : patterns_) {
      // hsurf is read before the unlock, and so is not used after it.
      HSURF h = so->hsurf;
      EngUnlockSurface(so);
      EngDeleteSurface(h);
    }
    DriverTest::TearDown();
  }
  // dmPrintQuality carries the x dpi and dmYResolution the y dpi.
  ENVIRONMENT AtDpi(int x, int y) {
    ENVIRONMENT env = Settings();
    env.dm.dmPrintQuality = static_cast<short>(x);
    env.dm.dmYResolution = static_cast<short>(y);
    return env;
  }
  std::vector<BRUSHOBJ*> brushes_;
  std::vector<XLATEOBJ*> xlates_;
  std::vector<SURFOBJ*> patterns_;
};

// Row r has only bit r clear, so the clear pixels run along x = y.
const std::array<BYTE, 8> kDiagonal = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};

}  // namespace

// At 1200 dpi the diagonal is recognised as code 0 and given as a 32 × 32 pattern. Its clear
// pixels run along x = y and are three pixels wide.
TEST_F(HookTest, RecognisedPatternAt1200AndEnlargedAt600) {
  Open(AtDpi(1200, 1200));
  const RealizedBrush* rb = Realize(kDiagonal, 0x000000, 0xFFFFFF);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->code, 0u);
  EXPECT_EQ(rb->width, 32u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // d is x − y brought into the range 0…31, so x = 0, y = 1 gives 31.
      const int d = ((x - y) % 32 + 32) % 32;
      ASSERT_EQ(Bit(rb->bits + y * 4, x), (d == 31 || d == 0 || d == 1) ? 0 : 1) << x << "," << y;
    }
  Close();
  Open(AtDpi(600, 600));
  rb = Realize(kDiagonal, 0x000000, 0xFFFFFF);
  ASSERT_NE(rb, nullptr);
  // At 600 dpi each pattern pixel becomes 2 × 2, and the 16-pixel result repeats twice. For
  // example, pixel (5, 3) reads row 1, column 2 of kDiagonal.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(Bit(rb->bits + y * 4, x), Bit(&kDiagonal[(y % 16) / 2], (x % 16) / 2));
}

// Only row 4 is clear. Doubled into 16-pixel cells, it gives a clear line wherever y % 16 is 8,
// once every 16 rows.
TEST_F(HookTest, HatchBrushAt600UsesSixteenPixelCells) {
  Open(AtDpi(600, 600));
  const RealizedBrush* rb = Realize({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF}, 0x000000, 0xFFFFFF, 0);
  ASSERT_NE(rb, nullptr);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(Bit(rb->bits + y * 4, x), (y % 16 == 8) ? 0 : 1) << x << "," << y;
}

TEST_F(HookTest, ColouredBrushesBecomeDitherPatterns) {
  Open(AtDpi(1200, 1200));
  // Rows that match no recognition row: red on white gives a 96 x 96 brush.
  const std::array<BYTE, 8> plain = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  // 96 holds whole repeats of both the 32-pixel enlarged pattern and the 24-pixel dither matrix,
  // and 96 / 8 gives 12 bytes a row.
  const RealizedBrush* rb = Realize(plain, 0x0000FF, 0xFFFFFF);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->width, 96u);
  EXPECT_EQ(rb->rowBytes, 12u);
  const BYTE* m24 = Brush_Matrix24();
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      const bool red = (x % 32) < 16;  // bit 0 of the pattern (enlarged 4 x 4): the first colour
      // The first colour, red, prints as grey 76 dithered by the 24 × 24 matrix: a bit is set
      // wherever 76 is at least the matrix entry. The second colour, white, is all ones.
      const int want = red ? (76 >= m24[(y % 24) * 24 + x % 24]) : 1;
      ASSERT_EQ(Bit(rb->bits + y * 12, x), want) << x << "," << y;
    }
  // The rows of code 257 keep 32 x 32; the red grey 76 is lightened to 45.
  const std::array<BYTE, 8> code257 = {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF};
  rb = Realize(code257, 0x0000FF, 0xFFFFFF);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->code, 257u);
  EXPECT_EQ(rb->width, 32u);
  const BYTE* m16 = Brush_Matrix16();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Clear pattern bits pick the first colour, and each pattern bit covers 4 × 4 pixels. The
      // grey 45 is dithered by the 16 × 16 matrix.
      const bool first = !Bit(&code257[(y / 4) % 8], (x / 4) % 8);
      const int want = first ? (45 >= m16[(y % 16) * 16 + x % 16]) : 1;
      ASSERT_EQ(Bit(rb->bits + y * 4, x), want) << x << "," << y;
    }
  // Black on white keeps its bits.
  rb = Realize(plain, 0x000000, 0xFFFFFF);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->width, 32u);
  // Pixel 0 takes the first colour, black, as 0, and pixel 16 takes white as 1.
  EXPECT_EQ(Bit(rb->bits, 0), 0);
  EXPECT_EQ(Bit(rb->bits, 16), 1);
}

// A 16-pixel-wide pattern, a mask and a missing pattern must each be refused.
TEST_F(HookTest, RefusedPatterns) {
  Open(AtDpi(600, 600));
  SIZEL size = {16, 8};
  HBITMAP hbm = EngCreateBitmap(size, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* wide = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  patterns_.push_back(wide);
  SURFOBJ* pat = Pattern(kDiagonal);
  BRUSHOBJ* pbo = EngHost_CreatePatternBrush(pso_, pat, nullptr, 0);
  brushes_.push_back(pbo);
  EXPECT_FALSE(DrvRealizeBrush(pbo, pso_, wide, nullptr, nullptr, HS_DDI_MAX));
  EXPECT_FALSE(DrvRealizeBrush(pbo, pso_, pat, pat, nullptr, HS_DDI_MAX));  // with a mask
  EXPECT_FALSE(DrvRealizeBrush(pbo, pso_, nullptr, nullptr, nullptr, HS_DDI_MAX));
}

TEST_F(HookTest, PatternFillXorInvertsWherePatternIsSet) {
  Open(AtDpi(600, 600));
  StartSpoolerJob();
  ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"fill"), job_));
  ASSERT_TRUE(DrvStartPage(pso_));
  SURFOBJ* band = static_cast<SURFOBJ*>(dev_->psoBand);
  ASSERT_EQ(band->iBitmapFormat, (ULONG)BMF_1BPP);
  SURFOBJ* pat = Pattern(kDiagonal);
  BRUSHOBJ* pbo = EngHost_CreatePatternBrush(pso_, pat, nullptr, 0);
  brushes_.push_back(pbo);
  // 0xFFFFFFFF in iSolidColor marks a brush with no solid colour, so the fill has to realise the
  // pattern.
  ASSERT_EQ(pbo->iSolidColor, 0xFFFFFFFFu);
  RECTL r = {64, 64, 160, 128};
  POINTL org = {0, 0};
  // 0x5A5A XORs the pattern into the band over the rectangle, with the brush origin at 0, 0.
  ASSERT_TRUE(DrvBitBlt(pso_, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, pbo, &org, 0x5A5A));
  const RealizedBrush* rb = static_cast<const RealizedBrush*>(pbo->pvRbrush);
  ASSERT_NE(rb, nullptr);
  const BYTE* bits = static_cast<const BYTE*>(band->pvScan0);
  // The band starts as all ones. Inside the rectangle each pixel must be 1 ^ the pattern bit at (x
  // % 32, y % 32), and a four-pixel ring outside it must stay untouched.
  for (LONG y = 60; y < 132; ++y)
    for (LONG x = 60; x < 164; ++x) {
      const int pixel = Bit(bits + y * band->lDelta, x);
      const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      const int p = Bit(rb->bits + (y % 32) * 4, x % 32);
      ASSERT_EQ(pixel, inside ? (1 ^ p) : 1) << x << "," << y;
    }
  DrvEndDoc(pso_, 0);
}

TEST_F(HookTest, TwinColourSendsRedToTheRedBand) {
  ENVIRONMENT env = AtDpi(600, 600);
  env.pdm.TwinColorEnable = 1;
  env.pdm.TwinColorDiff = 60;
  Open(env);
  ASSERT_NE(dev_->pTwinBufMem, nullptr);
  ASSERT_EQ(dev_->TwinColorDiff, 60);
  StartSpoolerJob();
  ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"twin"), job_));
  ASSERT_TRUE(DrvStartPage(pso_));
  // Counts the bytes in a buffer that are not white (0xFF).
  auto blackIn = [&](const BYTE* buf) {
    size_t n = 0;
    for (DWORD i = 0; i < dev_->bandBufSz; ++i) n += buf[i] != 0xFF;
    return n;
  };
  RECTL r = {0, 0, 256, 64};
  struct Case {
    ULONG rgb;
    bool red;
  } cases[] = {{0x0000FF, true}, {0x808080, false}, {0x000000, false}};
  for (const auto& c : cases) {
    // Both bands are made white before each fill, so the counts reflect that fill alone.
    std::memset(dev_->pBandBufMem, 0xFF, dev_->bandBufSz);
    std::memset(dev_->pTwinBufMem, 0xFF, dev_->bandBufSz);
    BRUSHOBJ* brush = EngHost_CreateSolidBrush(pso_, c.rgb);
    // CheckBrushColor gives 1 for red, 0 for grey and black, and 2 for white.
    EXPECT_EQ(CheckBrushColor(brush, dev_), c.red ? 1 : 0);
    POINTL org = {0, 0};
    // 0xF0F0 copies the brush into the rectangle. Red must land only in the twin band, and the
    // other colours only in the colour band.
    ASSERT_TRUE(EngHost_BitBlt(pso_, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &org, 0xF0F0));
    EngHost_DeleteBrush(brush);
    EXPECT_EQ(blackIn(dev_->pTwinBufMem) > 0, c.red) << std::hex << c.rgb;
    EXPECT_EQ(blackIn(dev_->pBandBufMem) > 0, !c.red) << std::hex << c.rgb;
  }
  BRUSHOBJ* white = EngHost_CreateSolidBrush(pso_, 0xFFFFFF);
  EXPECT_EQ(CheckBrushColor(white, dev_), 2);
  EngHost_DeleteBrush(white);
  DrvEndDoc(pso_, 0);
}

TEST_F(HookTest, Escapes) {
  Open(AtDpi(600, 600));
  DWORD esc = 19, out = 0;
  // Escape 8 with a 4-byte code reports 19 as supported and 6001 as not supported. A 2-byte input
  // is refused.
  EXPECT_EQ(DrvEscape(pso_, 8, 4, &esc, 0, nullptr), (ULONG)TRUE);
  EXPECT_EQ(DrvEscape(pso_, 8, 2, &esc, 0, nullptr), (ULONG)FALSE);
  esc = 6001;
  EXPECT_EQ(DrvEscape(pso_, 8, 4, &esc, 0, nullptr), (ULONG)FALSE);
  DWORD copies = 150;
  // Escape 17 clamps 150 copies to 99, writes that back and stores it in cCopies. A count of 0
  // copies is refused.
  EXPECT_EQ(DrvEscape(pso_, 17, 4, &copies, 4, &out), (ULONG)TRUE);
  EXPECT_EQ(out, 99u);
  EXPECT_EQ(dev_->cCopies, 99u);
  copies = 0;
  EXPECT_EQ(DrvEscape(pso_, 17, 4, &copies, 4, &out), (ULONG)FALSE);
  StartSpoolerJob();
  // Escape 19 data starts with a little-endian length. A length of 5 matches the five bytes after
  // it and returns 5, and 6 runs past them and fails with ERROR_INVALID_DATA. A 2-byte input fails
  // with ERROR_INVALID_PARAMETER.
  const BYTE good[] = {0x05, 0x00, 'A', 'B', 'C', 'D', 'E'};
  EXPECT_EQ(DrvEscape(pso_, 19, sizeof good, const_cast<BYTE*>(good), 0, nullptr), 5u);
  const BYTE bad[] = {0x06, 0x00, 'A', 'B', 'C', 'D', 'E'};
  EXPECT_EQ(DrvEscape(pso_, 19, sizeof bad, const_cast<BYTE*>(bad), 0, nullptr), (ULONG)FALSE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
  EXPECT_EQ(DrvEscape(pso_, 19, 2, const_cast<BYTE*>(good), 0, nullptr), (ULONG)FALSE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  const BYTE hdc[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Escape 6001 stores its 8 bytes, little-endian, in OverlayHDC and returns 0.
  EXPECT_EQ(DrvEscape(pso_, 6001, 8, const_cast<BYTE*>(hdc), 0, nullptr), 0u);
  EXPECT_EQ(dev_->OverlayHDC, 0x0807060504030201ull);
  // An unknown escape returns 0 and sets ERROR_INVALID_FUNCTION.
  EXPECT_EQ(DrvEscape(pso_, 4242, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FUNCTION);
}
