// Memory device contexts: drawing calls rendered at once on bitmaps, read
// back with GetPixel and GetDIBits.
#include "gdi_test.h"

namespace {

class MemoryDcTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    bmp_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    ASSERT_NE(bmp_, nullptr);
    old_ = SelectObject(dc_, bmp_);
    ASSERT_TRUE(PatBlt(dc_, 0, 0, 32, 32, WHITENESS));
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    EXPECT_TRUE(DeleteObject(bmp_));
    EXPECT_TRUE(DeleteDC(dc_));
    GdiTest::TearDown();
  }
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0);

TEST_F(MemoryDcTest, RectangleFramesWithThePenAndFillsWithTheBrush) {
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ oldBrush = SelectObject(dc_, red);
  ASSERT_TRUE(Rectangle(dc_, 4, 4, 20, 20));
  EXPECT_EQ(GetPixel(dc_, 10, 10), kRed);
  EXPECT_EQ(GetPixel(dc_, 4, 10), kBlack);   // left edge
  EXPECT_EQ(GetPixel(dc_, 19, 10), kBlack);  // right edge: right - 1
  EXPECT_EQ(GetPixel(dc_, 20, 10), kWhite);  // right itself is outside
  EXPECT_EQ(GetPixel(dc_, 2, 2), kWhite);
  // The pixels are the section's, top-down as its header says.
  const BYTE* px = static_cast<const BYTE*>(bits_) + 10 * 96 + 10 * 3;
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[0], 0);
  // A selected object cannot be deleted; a stock one always "can".
  EXPECT_FALSE(DeleteObject(red));
  SelectObject(dc_, oldBrush);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
  EXPECT_FALSE(DeleteObject(red));  // stale now
}

TEST_F(MemoryDcTest, PatternBrushesTileFromTheBrushOrigin) {
  const BYTE rows[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH checker = CreatePatternBrush(pattern);
  DeleteObject(pattern);  // the brush keeps its own copy
  HGDIOBJ old = SelectObject(dc_, checker);
  ASSERT_TRUE(PatBlt(dc_, 0, 0, 32, 32, PATCOPY));
  for (int y = 0; y < 32; y += 5)
    for (int x = 0; x < 32; x += 3) {
      // 0x55 = 01010101: even columns of even rows are 0 bits (text colour).
      const bool zero = ((x + y) % 2) == 0;
      EXPECT_EQ(GetPixel(dc_, x, y), zero ? kBlack : kWhite) << x << "," << y;
    }
  SelectObject(dc_, old);
  DeleteObject(checker);
}

TEST_F(MemoryDcTest, BitBltCombinesSourceAndDestinationWithTheRop) {
  HDC src = CreateCompatibleDC(dc_);
  BITMAPINFO bmi = {};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};  // bottom-up
  void* srcBits = nullptr;
  HBITMAP srcBmp = CreateDIBSection(src, &bmi, DIB_RGB_COLORS, &srcBits, nullptr, 0);
  HGDIOBJ old = SelectObject(src, srcBmp);
  ASSERT_TRUE(PatBlt(src, 0, 0, 8, 8, BLACKNESS));
  ASSERT_TRUE(PatBlt(src, 0, 0, 8, 4, WHITENESS));  // top half white
  ASSERT_TRUE(BitBlt(dc_, 0, 0, 8, 8, src, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dc_, 3, 1), kWhite);
  EXPECT_EQ(GetPixel(dc_, 3, 6), kBlack);
  ASSERT_TRUE(BitBlt(dc_, 0, 0, 8, 8, src, 0, 0, SRCINVERT));  // x ^ x = 0
  EXPECT_EQ(GetPixel(dc_, 3, 1), kBlack);
  EXPECT_EQ(GetPixel(dc_, 3, 6), kBlack);
  EXPECT_EQ(GetPixel(dc_, 9, 1), kWhite);
  // Rows come back through GetDIBits in the order the header asks for.
  std::vector<BYTE> rows(8 * 32 * 3);
  BITMAPINFO want = {};
  want.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(GetDIBits(dc_, bmp_, 0, 8, rows.data(), &want, DIB_RGB_COLORS), 8);
  EXPECT_EQ(rows[0], 0);
  EXPECT_EQ(rows[96 * 1 + 9 * 3], 255);
  // A printer context is not a source.
  EXPECT_FALSE(BitBlt(dc_, 0, 0, 8, 8, nullptr, 0, 0, SRCCOPY));
  SelectObject(src, old);
  DeleteObject(srcBmp);
  DeleteDC(src);
}

TEST_F(MemoryDcTest, TextDrawsInTheTextColourAndMeasures) {
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Liberation Sans");
  HGDIOBJ old = SelectObject(dc_, font);
  SIZE size = {};
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"WW", 2, &size));
  EXPECT_GT(size.cx, 20);
  EXPECT_GE(size.cy, 18);
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, kRed);
  ASSERT_TRUE(TextOutW(dc_, 0, 0, u"WW", 2));
  int red = 0, other = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      COLORREF c = GetPixel(dc_, x, y);
      red += c == kRed;
      other += c != kRed && c != kWhite;
    }
  EXPECT_GT(red, 40);
  EXPECT_EQ(other, 0);  // one-bit glyphs: no grey edges
  SelectObject(dc_, old);
  DeleteObject(font);
}

}  // namespace
