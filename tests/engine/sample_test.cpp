// A sample page drawn through the engine on a 1-bit device: text in several
// faces and sizes, lines, shapes, brushes and a halftoned photo-like image.
// The page is written as PNG (to $ENGINE_SAMPLE_PNG when set, for looking
// at it) and checked for its broad content.
#include <cmath>
#include <cstdlib>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

POINTFIX Fx(double x, double y) { return POINTFIX{(FIX)std::lround(x * 16), (FIX)std::lround(y * 16)}; }

LOGFONTW Font(const char16_t* face, LONG height, LONG weight = 400, BYTE italic = 0, LONG esc = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfEscapement = esc;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

void Text(SURFOBJ* pso, BRUSHOBJ* pbo, const LOGFONTW& lf, LONG x, LONG y, const std::u16string& s) {
  FONTOBJ* pfo = EngHost_CreateFont(&lf, 300, 300);
  ASSERT_NE(pfo, nullptr);
  STROBJ* pstro = EngHost_CreateString(pfo, s.data(), (ULONG)s.size(), x, y, nullptr);
  EXPECT_TRUE(EngHost_TextOut(pso, pstro, pfo, nullptr, nullptr, nullptr, pbo, nullptr, nullptr, MIX_COPYPEN));
  EngHost_DeleteString(pstro);
  EngHost_DeleteFont(pfo);
}

TEST(Sample, PageRendersToPng) {
  TestDevice dev(Config(BMF_1BPP, 900, 600));
  memset(dev.pso->pvBits, 0xFF, dev.pso->cjBits);
  SURFOBJ* pso = dev.pso;
  BRUSHOBJ* black = EngHost_CreateSolidBrush(pso, 0x000000);
  BRUSHOBJ* grey = EngHost_CreateSolidBrush(pso, 0xA0A0A0);
  BRUSHOBJ* red = EngHost_CreateSolidBrush(pso, 0x0000FF);
  BRUSHOBJ* hatch = EngHost_CreateHatchBrush(pso, HS_DIAGCROSS, 0x000000, 0xFFFFFF);

  Text(pso, black, Font(u"Liberation Sans", -36, 700), 20, 50, u"Engine sample page");
  Text(pso, black, Font(u"Liberation Serif", -20), 20, 85, u"The quick brown fox jumps over the lazy dog 0123456789");
  Text(pso, black, Font(u"Liberation Serif", -20, 400, 1), 20, 112, u"Italic serif text, small and crisp.");
  Text(pso, black, Font(u"Liberation Mono", -13), 20, 135, u"monospace 13px: {}[]()<>;:'\"|\\/~!@#$%^&*");
  Text(pso, black, Font(u"Liberation Sans", -24, 400, 0, 900), 880, 400, u"Rotated 90");

  // Lines: cosmetic, styled and wide.
  for (int i = 0; i < 8; ++i)
    EngHost_LineTo(pso, nullptr, black, 20, 160 + i * 6, 300, 160 + i * 14, nullptr, MIX_COPYPEN);
  PATHOBJ* wide = EngHost_CreatePath();
  EngHost_PathMoveTo(wide, Fx(320, 170));
  POINTFIX zig[3] = {Fx(380, 250), Fx(440, 170), Fx(500, 250)};
  EngHost_PathLineTo(wide, zig, 3);
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.elWidth.e = 9;
  la.iJoin = JOIN_ROUND;
  la.iEndCap = ENDCAP_ROUND;
  EngHost_StrokePath(pso, wide, nullptr, nullptr, black, nullptr, &la, MIX_COPYPEN);
  EngHost_DeletePath(wide);

  // Shapes: a grey ellipse with a black outline, a hatched rectangle, a red triangle.
  PATHOBJ* ell = EngHost_CreatePath();
  RECTFX er{Fx(520, 150).x, Fx(520, 150).y, Fx(700, 270).x, Fx(700, 270).y};
  EngHost_PathAddEllipse(ell, &er);
  LINEATTRS thin{};
  EngHost_StrokeAndFillPath(pso, ell, nullptr, nullptr, black, &thin, grey, nullptr, MIX_COPYPEN, FP_WINDINGMODE);
  EngHost_DeletePath(ell);
  RECTL hr{720, 150, 860, 270};
  EngHost_BitBlt(pso, nullptr, nullptr, nullptr, nullptr, &hr, nullptr, nullptr, hatch, nullptr, ROP4_PATCOPY);
  PATHOBJ* tri = EngHost_CreatePath();
  EngHost_PathMoveTo(tri, Fx(40, 300));
  POINTFIX tp[2] = {Fx(200, 300), Fx(120, 420)};
  EngHost_PathLineTo(tri, tp, 2);
  EngHost_PathCloseFigure(tri);
  EngHost_FillPath(pso, tri, nullptr, red, nullptr, MIX_COPYPEN, FP_ALTERNATEMODE);
  EngHost_DeletePath(tri);

  // A photo-like picture: a radial light, a sky gradient and coloured discs,
  // halftoned with the device's cell.
  Bitmap photo(240, 160, BMF_24BPP);
  for (LONG y = 0; y < 160; ++y)
    for (LONG x = 0; x < 240; ++x) {
      double d = std::hypot(x - 80.0, y - 60.0) / 140.0;
      int g = (int)std::lround(255 * std::clamp(1.0 - d, 0.0, 1.0));
      int r = g, gg = g, b = std::min(255, g + (int)(60 * (1 - y / 160.0)));
      if (std::hypot(x - 170.0, y - 110.0) < 30) r = 220, gg = 40, b = 40;
      if (std::hypot(x - 60.0, y - 120.0) < 20) r = 20, gg = 20, b = 120;
      SetPixel(photo.so, x, y, (ULONG)(b | (gg << 8) | (r << 16)));
    }
  RECTL pd{260, 300, 740, 580}, ps{0, 0, 240, 160};
  POINTL org{0, 0};
  ASSERT_TRUE(EngHost_StretchBlt(pso, photo.so, nullptr, nullptr, nullptr, nullptr, &org, &pd, &ps, nullptr,
                                 HALFTONE));

  // Broad checks: a black title, a grey ellipse that is partly white, the
  // photo's dark disc mostly black and its light centre mostly white.
  auto darkShare = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    int n = 0, b = 0;
    for (LONG y = y0; y < y1; ++y)
      for (LONG x = x0; x < x1; ++x, ++n) b += Pixel(pso, x, y) == 0;
    return (double)b / n;
  };
  EXPECT_GT(darkShare(20, 20, 400, 55), 0.15);
  double ellipse = darkShare(580, 190, 640, 230);
  EXPECT_GT(ellipse, 0.2);
  EXPECT_LT(ellipse, 0.6);
  EXPECT_GT(darkShare(370, 530, 390, 550), 0.8);   // blue disc at source (60, 120)
  EXPECT_LT(darkShare(410, 410, 430, 430), 0.25);  // near the light at source (80, 60)

  const char* out = getenv("ENGINE_SAMPLE_PNG");
  TempDir tmp;
  std::string path = out && *out ? std::string(out) : tmp.path + "/sample.png";
  EXPECT_TRUE(WritePng(pso, path));
  EngHost_DeleteBrush(hatch);
  EngHost_DeleteBrush(red);
  EngHost_DeleteBrush(grey);
  EngHost_DeleteBrush(black);
}

}  // namespace
