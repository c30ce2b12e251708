// Text: glyph bitmaps from FreeType land at the positions the string
// object gives, advance along the escapement, and are drawn crisp (1 bit).
#include <cmath>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

LOGFONTW Font(const char16_t* face, LONG height, LONG weight = 400, LONG esc = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfEscapement = esc;
  // lf is zeroed first, and at most LF_FACESIZE - 1 characters are copied, so the face name stays
  // terminated.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

TEST(Text, GlyphBitsLandAtGlyphPositions) {
  TestDevice dev(Config(BMF_1BPP, 240, 100));
  memset(dev.pso->pvBits, 0xFF, dev.pso->cjBits);
  // A negative height asks for a character height of 40 pixels, excluding internal leading.
  LOGFONTW lf = Font(u"Liberation Sans", -40);
  FONTOBJ* pfo = EngHost_CreateFont(&lf, 600, 600);
  ASSERT_NE(pfo, nullptr);
  const char16_t text[] = u"HiW";
  // Pen at (20, 60) with no explicit advances, so the font's own advances are used.
  STROBJ* pstro = EngHost_CreateString(pfo, text, 3, 20, 60, nullptr);
  ASSERT_NE(pstro, nullptr);
  EXPECT_EQ(pstro->cGlyphs, 3u);
  EXPECT_TRUE(pstro->flAccel & SO_HORIZONTAL);
  BRUSHOBJ* black = EngHost_CreateSolidBrush(dev.pso, 0);
  ASSERT_TRUE(EngTextOut(dev.pso, pstro, pfo, nullptr, nullptr, nullptr, black, nullptr, nullptr, MIX_COPYPEN));

  ULONG c;
  GLYPHPOS* gp;
  STROBJ_vEnumStart(pstro);
  // FALSE means this batch is the last: all three glyphs come in one enumeration.
  EXPECT_FALSE(STROBJ_bEnum(pstro, &c, &gp));
  ASSERT_EQ(c, 3u);
  size_t bitsSet = 0;
  for (ULONG i = 0; i < c; ++i) {
    EXPECT_EQ(gp[i].ptl.y, 60);
    if (i) {
      EXPECT_GT(gp[i].ptl.x, gp[i - 1].ptl.x);
    }
    const GLYPHBITS* gb = gp[i].pgdf->pgb;
    ASSERT_GT(gb->sizlBitmap.cx, 0);
    // The glyph sits on the baseline: its top is above, its bottom near it.
    EXPECT_LT(gb->ptlOrigin.y, -20);
    // Glyph rows are padded to whole bytes, most significant bit first; a 21-pixel-wide glyph uses
    // 3 bytes per row.
    LONG bytes = (gb->sizlBitmap.cx + 7) / 8;
    for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < gb->sizlBitmap.cx; ++x)
        if ((gb->aj[y * bytes + x / 8] >> (7 - x % 8)) & 1) {
          ++bitsSet;
          // Each set bit must be black at pen position plus glyph origin plus bit offset.
          ASSERT_EQ(Pixel(dev.pso, gp[i].ptl.x + gb->ptlOrigin.x + x, gp[i].ptl.y + gb->ptlOrigin.y + y), 0u);
        }
    // FONTOBJ_cGetGlyphs hands out the same bitmap.
    HGLYPH hg = gp[i].hg;
    GLYPHDATA* gd = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
    EXPECT_EQ(gd->gdf.pgb, gb);
  }
  // Nothing else was drawn (the glyphs do not overlap).
  size_t black_px = 0;
  for (LONG y = 0; y < 100; ++y)
    for (LONG x = 0; x < 240; ++x) black_px += Pixel(dev.pso, x, y) == 0;
  // Since every glyph bit was checked black, equal counts mean no pixel outside the glyphs was
  // drawn.
  EXPECT_EQ(black_px, bitsSet);
  // The background box spans the advances and the cell.
  SIZEL ext;
  ASSERT_TRUE(EngHost_GetTextExtent(pfo, text, 3, &ext));
  EXPECT_NEAR(pstro->rclBkGround.right - pstro->rclBkGround.left, ext.cx, 2);
  LONG asc, desc, lh;
  ASSERT_TRUE(EngHost_GetFontMetrics(pfo, &asc, &desc, &lh));
  // The box top is the baseline at 60 minus the ascent.
  EXPECT_EQ(pstro->rclBkGround.top, 60 - asc);
  EXPECT_EQ(ext.cy, asc + desc);
  EXPECT_NE(FONTOBJ_pifi(pfo), nullptr);
  EngHost_DeleteBrush(black);
  EngHost_DeleteString(pstro);
  EngHost_DeleteFont(pfo);
}

// Escapement 90 degrees: the text runs upwards; given advances are used.
TEST(Text, EscapementAndAdvances) {
  LOGFONTW lf = Font(u"Liberation Serif", -30, 700, 900);
  FONTOBJ* pfo = EngHost_CreateFont(&lf, 300, 300);
  ASSERT_NE(pfo, nullptr);
  // Escapement is in tenths of a degree, so 900 turns the baseline 90 degrees. The second glyph
  // then stays near x 50 and moves up, to a smaller y.
  STROBJ* up = EngHost_CreateString(pfo, u"AB", 2, 50, 200, nullptr);
  EXPECT_NEAR(up->pgp[1].ptl.x, 50, 1);
  EXPECT_LT(up->pgp[1].ptl.y, 200 - 10);
  EXPECT_FALSE(up->flAccel & SO_HORIZONTAL);
  EngHost_DeleteString(up);
  EngHost_DeleteFont(pfo);

  LOGFONTW flat = Font(u"Liberation Mono", -20);
  pfo = EngHost_CreateFont(&flat, 300, 300);
  LONG dx[3] = {40, 40, 40};
  STROBJ* spaced = EngHost_CreateString(pfo, u"abc", 3, 10, 50, dx);
  // The given advances override the font's: the pen moves from 10 to 50 to 90.
  EXPECT_EQ(spaced->pgp[1].ptl.x, 50);
  EXPECT_EQ(spaced->pgp[2].ptl.x, 90);
  EXPECT_FALSE(spaced->flAccel & SO_FLAG_DEFAULT_PLACEMENT);
  EngHost_DeleteString(spaced);
  EngHost_DeleteFont(pfo);
}

TEST(Text, OpaqueRectangleAndUnderline) {
  TestDevice dev(Config(BMF_8BPP, 60, 30));
  memset(dev.pso->pvBits, 0xFF, dev.pso->cjBits);
  LOGFONTW lf = Font(u"Liberation Sans", -12);
  FONTOBJ* pfo = EngHost_CreateFont(&lf, 96, 96);
  // An empty string, so only the opaque and extra rectangles are drawn.
  STROBJ* pstro = EngHost_CreateString(pfo, u"", 0, 5, 20, nullptr);
  BRUSHOBJ* fore = EngHost_CreateSolidBrush(dev.pso, 0x000000);
  BRUSHOBJ* back = EngHost_CreateSolidBrush(dev.pso, 0x808080);
  RECTL opaque{2, 2, 20, 10};
  // The extra rectangle list ends at an all-zero rectangle.
  RECTL extra[2] = {{30, 25, 50, 27}, {0, 0, 0, 0}};
  ASSERT_TRUE(EngTextOut(dev.pso, pstro, pfo, nullptr, extra, &opaque, fore, back, nullptr, MIX_COPYPEN));
  // 128 is the grey-ramp index of 0x808080. Right and bottom edges are exclusive, so column 20
  // keeps the white 255.
  EXPECT_EQ(Pixel(dev.pso, 2, 2), 128u);
  EXPECT_EQ(Pixel(dev.pso, 19, 9), 128u);
  EXPECT_EQ(Pixel(dev.pso, 20, 9), 255u);
  EXPECT_EQ(Pixel(dev.pso, 30, 25), 0u);
  EXPECT_EQ(Pixel(dev.pso, 49, 26), 0u);
  EXPECT_EQ(Pixel(dev.pso, 50, 26), 255u);
  EngHost_DeleteBrush(fore);
  EngHost_DeleteBrush(back);
  EngHost_DeleteString(pstro);
  EngHost_DeleteFont(pfo);
}

}  // namespace
