// Drawing for user interfaces on memory device contexts: bitmaps of every
// depth, stock and solid objects, shapes, raster operations and masked
// pictures, fonts by face name and the text options, checked pixel by pixel.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "windows.h"
#include "wingdi.h"
#include "winuser.h"

namespace {

// A memory context over a DIB section of the given depth, filled white.
struct Canvas {
  // Each handle is created in the constructor and released in the destructor; old keeps the
  // context's original bitmap so it can be selected back before deletion.
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  int w, h;
  Canvas(int width, int height, int bpp) : w(width), h(height) {
    // The buffer holds the header plus room for 256 palette entries, enough for any depth up to 8
    // bits.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    // A negative height makes the DIB top-down, so its first row in memory is the top row.
    bi->bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
    if (bpp <= 8) {
      const int n = 1 << bpp;
      for (int i = 0; i < n; ++i) {
        // The palette is a grey ramp: at 1 bit n = 2 gives 0 and 255 (black and white), and at 8
        // bits entry i is grey level i. Deeper bitmaps get no palette.
        const BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
        bi->bmiColors[i] = {v, v, v, 0};
      }
    }
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    old = SelectObject(dc, bmp);
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // The bitmap is selected out first, because GDI does not delete a bitmap that is still
    // selected into a context.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  // Pixels for which pred holds, and their bounding box.
  int Count(const std::function<bool(COLORREF)>& pred, RECT* box = nullptr) const {
    int n = 0;
    // The box starts inverted, so the first match sets it; when nothing matches it stays {w, h,
    // -1, -1}. Right and bottom are exclusive (x + 1).
    RECT b = {w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (pred(At(x, y))) {
          ++n;
          b.left = std::min<LONG>(b.left, x), b.top = std::min<LONG>(b.top, y);
          b.right = std::max<LONG>(b.right, x + 1), b.bottom = std::max<LONG>(b.bottom, y + 1);
        }
    if (box) *box = b;
    return n;
  }
};

// A pixel is dark when its channel sum is below 200; for example RGB(60, 60, 60) sums to 180 and
// counts.
bool Dark(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 200; }
bool NotWhite(COLORREF c) { return c != RGB(255, 255, 255); }

class Depths : public ::testing::TestWithParam<int> {};

TEST_P(Depths, StockAndSolidObjectsAndShapes) {
  const int bpp = GetParam();
  Canvas c(20, 20, bpp);
  EXPECT_EQ(c.At(5, 5), RGB(255, 255, 255));
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  // With a null brush, Rectangle draws only the pen outline. The right and bottom edges are
  // exclusive, so the outline's last column is x = 11.
  EXPECT_TRUE(Rectangle(c.dc, 2, 2, 12, 12));
  EXPECT_EQ(c.At(2, 2), RGB(0, 0, 0));
  EXPECT_EQ(c.At(11, 7), RGB(0, 0, 0));
  EXPECT_EQ(c.At(12, 7), RGB(255, 255, 255)) << "right is excluded";
  EXPECT_EQ(c.At(6, 6), RGB(255, 255, 255)) << "a null brush leaves the inside";
  RECT r = {14, 14, 18, 18};
  EXPECT_TRUE(FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(c.At(14, 14), RGB(0, 0, 0));
  // FillRect leaves out the right and bottom edges, so (18, 18) stays white.
  EXPECT_EQ(c.At(18, 18), RGB(255, 255, 255));
  r = {0, 14, 6, 20};
  // FrameRect paints a one-pixel border of {0,14,6,20} with the brush, so (5, 19) is on the frame
  // and (3, 17) is inside it.
  EXPECT_TRUE(FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(c.At(0, 14), RGB(0, 0, 0));
  EXPECT_EQ(c.At(5, 19), RGB(0, 0, 0));
  EXPECT_EQ(c.At(3, 17), RGB(255, 255, 255));
  MoveToEx(c.dc, 0, 0, nullptr);
  // LineTo leaves out its end point, so the check is made at the middle of the line.
  EXPECT_TRUE(LineTo(c.dc, 19, 0));
  EXPECT_EQ(c.At(10, 0), RGB(0, 0, 0));
  // Red is checked only at true-colour depths; the 1- and 8-bit palettes hold only greys.
  if (bpp >= 24) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    r = {4, 4, 8, 8};
    FillRect(c.dc, &r, red);
    EXPECT_EQ(c.At(5, 5), RGB(255, 0, 0));
    DeleteObject(red);
  }
  // GetDIBits gives the colours at 24 and 32 bits whatever the depth.
  for (int want : {24, 32}) {
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -20, 1, static_cast<WORD>(want), BI_RGB, 0, 0, 0, 0, 0};
    // Rows are padded to 32 bits: at 24 bits (20*24+31)/32 = 15 dwords, which is 60 bytes per row;
    // at 32 bits a row is 80 bytes.
    std::vector<BYTE> bits(((20 * want + 31) / 32) * 4 * 20);
    // GetDIBits returns the number of scan lines copied, which must be all 20.
    ASSERT_EQ(GetDIBits(c.dc, c.bmp, 0, 20, bits.data(), &bi, DIB_RGB_COLORS), 20) << want;
    const size_t stride = ((20 * want + 31) / 32) * 4;
    // The negative height in the request makes the rows top-down, so row 2 starts at stride*2. At
    // 24 bits pixel (2, 2) is at byte 60*2 + 3*2 = 126.
    const BYTE* p = bits.data() + stride * 2 + (want / 8) * 2;  // pixel (2, 2): black frame
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << want;
    p = bits.data() + stride * 6 + (want / 8) * 10;  // (10, 6): white
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << want;
  }
}

// Every Depths test runs once for each of the depths 1, 8, 24 and 32.
INSTANTIATE_TEST_SUITE_P(UiDrawing, Depths, ::testing::Values(1, 8, 24, 32));

TEST(UiDrawing, RoundRectLeavesTheCornersOut) {
  Canvas c(40, 40, 24);
  HBRUSH gray = CreateSolidBrush(RGB(128, 128, 128));
  HGDIOBJ oldBrush = SelectObject(c.dc, gray);
  HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(c.dc, blue);
  // The 16 x 16 corner ellipses curve away from the corners, so (0,0), (1,1) and the last pixel
  // (39,39) stay white. The pen draws the straight edges and the brush fills the middle.
  EXPECT_TRUE(RoundRect(c.dc, 0, 0, 40, 40, 16, 16));
  EXPECT_EQ(c.At(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.At(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(c.At(39, 39), RGB(255, 255, 255));
  EXPECT_EQ(c.At(20, 0), RGB(0, 0, 255)) << "the straight edge";
  EXPECT_EQ(c.At(0, 20), RGB(0, 0, 255));
  EXPECT_EQ(c.At(20, 20), RGB(128, 128, 128));
  // The 8 x 8 marker with corner size 8 of the status dialog.
  Canvas m(12, 12, 24);
  SelectObject(m.dc, GetStockObject(BLACK_BRUSH));
  // With an 8 x 8 box and corner size 8 the shape is almost round. x = 10 is the exclusive right
  // edge, so it stays white.
  EXPECT_TRUE(RoundRect(m.dc, 2, 2, 10, 10, 8, 8));
  EXPECT_EQ(m.At(2, 2), RGB(255, 255, 255));
  EXPECT_EQ(m.At(6, 6), RGB(0, 0, 0));
  EXPECT_EQ(m.At(10, 6), RGB(255, 255, 255));
  // The pen and brush are selected out before they are deleted; the Canvas destructor restores
  // only the bitmap.
  SelectObject(c.dc, oldBrush);
  SelectObject(c.dc, oldPen);
  DeleteObject(gray);
  DeleteObject(blue);
}

TEST(UiDrawing, RasterOperations) {
  // Source pixels, destination colour and what each operation leaves.
  const COLORREF src[2] = {RGB(0, 255, 0), RGB(255, 255, 255)};
  // Tracing blue against the table: SRCAND gives green AND blue = black, SRCINVERT gives white XOR
  // blue = yellow, and NOTSRCCOPY inverts green to magenta.
  const COLORREF dst = RGB(0, 0, 255);
  struct Case {
    DWORD rop;
    const char* name;
    COLORREF want[2];
  } cases[] = {
      {SRCCOPY, "SRCCOPY", {RGB(0, 255, 0), RGB(255, 255, 255)}},
      {SRCAND, "SRCAND", {RGB(0, 0, 0), RGB(0, 0, 255)}},
      {SRCPAINT, "SRCPAINT", {RGB(0, 255, 255), RGB(255, 255, 255)}},
      {SRCINVERT, "SRCINVERT", {RGB(0, 255, 255), RGB(255, 255, 0)}},
      {NOTSRCCOPY, "NOTSRCCOPY", {RGB(255, 0, 255), RGB(0, 0, 0)}},
  };
  // Only true-colour depths are used, so the mixed colours are stored exactly.
  for (int bpp : {24, 32}) {
    Canvas s(2, 1, bpp);
    for (int x = 0; x < 2; ++x) {
      HBRUSH b = CreateSolidBrush(src[x]);
      RECT r = {x, 0, x + 1, 1};
      FillRect(s.dc, &r, b);
      DeleteObject(b);
    }
    for (const Case& k : cases) {
      // Each case gets a fresh blue destination, because every operation except SRCCOPY reads the
      // destination.
      Canvas d(2, 1, bpp);
      HBRUSH b = CreateSolidBrush(dst);
      RECT r = {0, 0, 2, 1};
      FillRect(d.dc, &r, b);
      DeleteObject(b);
      ASSERT_TRUE(BitBlt(d.dc, 0, 0, 2, 1, s.dc, 0, 0, k.rop)) << k.name;
      EXPECT_EQ(d.At(0, 0), k.want[0]) << k.name << " " << bpp;
      EXPECT_EQ(d.At(1, 0), k.want[1]) << k.name << " " << bpp;
    }
  }
}

TEST(UiDrawing, MaskedPictureKeepsTheBackground) {
  // The picture: a red square on black; the mask: white (1) where the
  // background shows through, black (0) on the square.
  Canvas pic(8, 8, 24);
  RECT all = {0, 0, 8, 8}, square = {2, 2, 6, 6};
  FillRect(pic.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(pic.dc, &square, red);
  // The mask canvas starts white, so only the square is cleared to black.
  Canvas mask(8, 8, 1);
  FillRect(mask.dc, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  Canvas d(16, 16, 24);
  HBRUSH face = CreateSolidBrush(RGB(240, 240, 240));
  RECT dall = {0, 0, 16, 16};
  FillRect(d.dc, &dall, face);
  // Stretched to twice the size, as the status dialog does with its pictures.
  ASSERT_TRUE(StretchBlt(d.dc, 0, 0, 16, 16, mask.dc, 0, 0, 8, 8, SRCAND));
  // XOR with black leaves the background unchanged, and red XOR zero gives red inside the cleared
  // square.
  ASSERT_TRUE(StretchBlt(d.dc, 0, 0, 16, 16, pic.dc, 0, 0, 8, 8, SRCINVERT));
  EXPECT_EQ(d.At(1, 1), RGB(240, 240, 240));
  EXPECT_EQ(d.At(15, 15), RGB(240, 240, 240));
  EXPECT_EQ(d.At(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(d.At(11, 11), RGB(255, 0, 0));
  EXPECT_EQ(d.At(12, 12), RGB(240, 240, 240));
  // SRCPAINT does the same with a black-backed picture.
  FillRect(d.dc, &dall, face);
  BitBlt(d.dc, 0, 0, 8, 8, mask.dc, 0, 0, SRCAND);
  // OR works the same way: black OR face keeps the face colour, and red OR zero gives red. Without
  // stretching the square covers 2..5, so (3,3) is red.
  BitBlt(d.dc, 0, 0, 8, 8, pic.dc, 0, 0, SRCPAINT);
  EXPECT_EQ(d.At(0, 0), RGB(240, 240, 240));
  EXPECT_EQ(d.At(3, 3), RGB(255, 0, 0));
  DeleteObject(red);
  DeleteObject(face);
}

TEST(UiDrawing, FontsByFaceName) {
  Canvas c(10, 10, 24);
  for (const char16_t* face : {u"Arial", u"Courier New", u"MS UI Gothic"}) {
    // The negative height asks for a character height of 20 pixels, not counting internal leading.
    HFONT f = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(c.dc, f);
    SIZE sz = {};
    EXPECT_TRUE(GetTextExtentPoint32W(c.dc, u"Hello", 5, &sz));
    EXPECT_GT(sz.cx, 20);
    EXPECT_GE(sz.cy, 20);
    EXPECT_LE(sz.cy, 32);
    TEXTMETRICW tm = {};
    EXPECT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    WCHAR name[LF_FACESIZE];
    EXPECT_GT(GetTextFaceW(c.dc, LF_FACESIZE, name), 0);
    // The reported face must equal the requested name, so the face was not substituted.
    EXPECT_EQ(std::u16string(name), face);
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
  // "Courier New" is matched by a fixed-pitch face; bold is wider.
  HFONT mono = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ old = SelectObject(c.dc, mono);
  SIZE narrow, wide;
  GetTextExtentPoint32W(c.dc, u"iiii", 4, &narrow);
  GetTextExtentPoint32W(c.dc, u"WWWW", 4, &wide);
  // In a fixed-pitch face, four narrow and four wide letters have the same width.
  EXPECT_EQ(narrow.cx, wide.cx);
  HFONT arial = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HFONT bold = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  SelectObject(c.dc, arial);
  GetTextExtentPoint32W(c.dc, u"Status Message", 14, &narrow);
  SelectObject(c.dc, bold);
  GetTextExtentPoint32W(c.dc, u"Status Message", 14, &wide);
  EXPECT_GT(wide.cx, narrow.cx);
  SelectObject(c.dc, old);
  DeleteObject(mono);
  DeleteObject(arial);
  DeleteObject(bold);
}

// The text canvas is a 24-bit canvas with 20-pixel Arial. Non-antialiased output gives glyph
// pixels exactly the text colour, which lets the tests count colours exactly. Escapement and
// orientation get the same tenths of a degree.
struct TextCanvas : Canvas {
  HFONT font;
  HGDIOBJ oldFont;
  TextCanvas(int w, int h, int escapement = 0, bool underline = false, bool strike = false)
      : Canvas(w, h, 24) {
    font = CreateFontW(-20, 0, escapement, escapement, FW_NORMAL, 0, underline, strike, DEFAULT_CHARSET, 0, 0,
                       NONANTIALIASED_QUALITY, 0, u"Arial");
    oldFont = SelectObject(dc, font);
  }
  // This runs before the Canvas destructor, so the font is selected out while the context still
  // exists.
  ~TextCanvas() {
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
};

TEST(UiDrawing, TextColoursAndBackground) {
  {
    TextCanvas t(60, 30);
    SetBkMode(t.dc, TRANSPARENT);
    SetBkColor(t.dc, RGB(255, 0, 0));
    SetTextColor(t.dc, RGB(0, 0, 255));
    EXPECT_TRUE(TextOutW(t.dc, 2, 2, u"Hi", 2));
    // In TRANSPARENT mode the background colour is never painted.
    EXPECT_EQ(t.Count([](COLORREF c) { return c == RGB(255, 0, 0); }), 0) << "a transparent background";
    EXPECT_GT(t.Count([](COLORREF c) { return c == RGB(0, 0, 255); }), 10) << "the text colour";
  }
  {
    TextCanvas t(60, 30);
    SetBkMode(t.dc, OPAQUE);
    SetBkColor(t.dc, RGB(255, 0, 0));
    EXPECT_TRUE(TextOutW(t.dc, 2, 2, u"Hi", 2));
    RECT box;
    // In OPAQUE mode the text cell is filled with the background colour. Its top-left corner is
    // the text origin (2,2) under the default top-left alignment.
    EXPECT_GT(t.Count([](COLORREF c) { return c == RGB(255, 0, 0); }, &box), 50);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 2);
  }
  {
    // ETO_OPAQUE fills the rectangle; ETO_CLIPPED keeps the text inside it.
    TextCanvas t(80, 30);
    SetBkMode(t.dc, TRANSPARENT);
    SetBkColor(t.dc, RGB(0, 255, 0));
    RECT r = {0, 0, 12, 30};
    // ETO_OPAQUE fills r even though the mode is TRANSPARENT. ETO_CLIPPED cuts six W's at x = 12,
    // so nothing reaches column 12 and the fill covers r down to (11, 29).
    EXPECT_TRUE(ExtTextOutW(t.dc, 0, 2, ETO_OPAQUE | ETO_CLIPPED, &r, u"WWWWWW", 6, nullptr));
    RECT box;
    t.Count(NotWhite, &box);
    EXPECT_EQ(box.right, 12);
    EXPECT_EQ(t.At(11, 29), RGB(0, 255, 0));
    EXPECT_TRUE(ExtTextOutW(t.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr)) << "no text: only the fill";
    EXPECT_EQ(t.At(5, 5), RGB(0, 255, 0));
  }
}

TEST(UiDrawing, UnderlineStrikeOutAndRotation) {
  // Spaces draw nothing but the bars.
  int baseline;
  {
    TextCanvas plain(80, 40);
    SetBkMode(plain.dc, TRANSPARENT);
    TextOutW(plain.dc, 4, 4, u"    ", 4);
    EXPECT_EQ(plain.Count(NotWhite), 0);
    TEXTMETRICW tm;
    GetTextMetricsW(plain.dc, &tm);
    // With top alignment, the baseline lies the font ascent below y = 4.
    baseline = 4 + tm.tmAscent;
  }
  {
    TextCanvas under(80, 40, 0, true, false);
    SetBkMode(under.dc, TRANSPARENT);
    TextOutW(under.dc, 4, 4, u"    ", 4);
    RECT box;
    EXPECT_GT(under.Count(Dark, &box), 10);
    EXPECT_GE(box.top, baseline) << "the underline is below the baseline";
    EXPECT_EQ(box.left, 4);
  }
  {
    TextCanvas strike(80, 40, 0, false, true);
    SetBkMode(strike.dc, TRANSPARENT);
    TextOutW(strike.dc, 4, 4, u"    ", 4);
    RECT box;
    EXPECT_GT(strike.Count(Dark, &box), 10);
    EXPECT_LT(box.bottom, baseline) << "the strike-out is above the baseline";
    EXPECT_GT(box.top, 4);
  }
  {
    // Escapement 900: the text runs upwards.
    TextCanvas up(60, 120, 900);
    SetBkMode(up.dc, TRANSPARENT);
    // With baseline alignment, (30, 110) lies on the baseline. Rotated glyphs rise to the left of
    // x = 30, so the box is at least twice as tall as it is wide and ends at or above y = 111.
    SetTextAlign(up.dc, TA_BASELINE | TA_LEFT);
    EXPECT_TRUE(TextOutW(up.dc, 30, 110, u"HHHHHH", 6));
    RECT box;
    ASSERT_GT(up.Count(Dark, &box), 20);
    EXPECT_GT(box.bottom - box.top, 2 * (box.right - box.left));
    EXPECT_LE(box.right, 31) << "the glyphs stand left of the baseline";
    EXPECT_LE(box.bottom, 111);
  }
}

}  // namespace
