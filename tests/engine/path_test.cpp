// Paths and lines: enumeration of path objects, fills that cover exactly
// the pixels whose centres lie inside (no anti-aliasing), both fill modes,
// cosmetic one-pixel lines without their last pixel, and wide strokes.
#include <algorithm>
#include <cmath>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

// Converts pixel coordinates to 28.4 fixed point by scaling by 16 and rounding, so (1, 2) becomes
// (16, 32) and 3.0625 becomes exactly 49.
POINTFIX Fx(double x, double y) { return POINTFIX{(FIX)std::lround(x * 16), (FIX)std::lround(y * 16)}; }

// Builds one closed figure: a move to the first point, lines through the rest, then a close that
// joins the last point back to the first. The caller owns the path and deletes it.
PATHOBJ* Polygon(const std::vector<POINTFIX>& pts) {
  PATHOBJ* ppo = EngHost_CreatePath();
  EngHost_PathMoveTo(ppo, pts[0]);
  EngHost_PathLineTo(ppo, pts.data() + 1, (ULONG)pts.size() - 1);
  EngHost_PathCloseFigure(ppo);
  return ppo;
}

// On these devices black is index 0 and the white fill sets every bit to 1, so this counts the
// pixels that were drawn.
int CountBlack(SURFOBJ* so) {
  int n = 0;
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < so->sizlBitmap.cx; ++x) n += Pixel(so, x, y) == 0;
  return n;
}

// The destructor deletes the brush before the TestDevice base is destroyed, so the brush never
// outlives its device.
struct Device1 : TestDevice {
  BRUSHOBJ* black;
  Device1(LONG cx, LONG cy) : TestDevice(Config(BMF_1BPP, cx, cy)) {
    memset(pso->pvBits, 0xFF, pso->cjBits);
    black = EngHost_CreateSolidBrush(pso, 0);
  }
  ~Device1() { EngHost_DeleteBrush(black); }
};

// Lines and the Bézier count as separate curves, so two lines plus one Bézier give cCurves 3.
TEST(PathObj, EnumeratesRecordsAndBounds) {
  PATHOBJ* ppo = EngHost_CreatePath();
  ASSERT_TRUE(EngHost_PathMoveTo(ppo, Fx(1, 2)));
  POINTFIX lines[2] = {Fx(5, 2), Fx(5, 6)};
  ASSERT_TRUE(EngHost_PathLineTo(ppo, lines, 2));
  POINTFIX bez[3] = {Fx(4, 9), Fx(2, 9), Fx(1, 6)};
  ASSERT_TRUE(EngHost_PathBezierTo(ppo, bez, 3));
  ASSERT_TRUE(EngHost_PathCloseFigure(ppo));
  EXPECT_FALSE(EngHost_PathBezierTo(ppo, bez, 2));  // not a multiple of three
  EXPECT_EQ(ppo->cCurves, 3u);
  EXPECT_TRUE(ppo->fl & PO_BEZIERS);
  EXPECT_TRUE(ppo->fl & PO_ALL_INTEGERS);
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  // The first record holds the start point and the two line points, and bEnum returns TRUE because
  // another record follows. The Bézier record comes last and returns FALSE.
  EXPECT_TRUE(PATHOBJ_bEnum(ppo, &pd));
  EXPECT_EQ(pd.flags, (FLONG)(PD_BEGINSUBPATH | PD_RESETSTYLE));
  ASSERT_EQ(pd.count, 3u);
  EXPECT_EQ(pd.pptfx[0].x, Fx(1, 2).x);
  EXPECT_FALSE(PATHOBJ_bEnum(ppo, &pd));
  EXPECT_EQ(pd.flags, (FLONG)(PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE));
  EXPECT_EQ(pd.count, 3u);
  RECTFX b;
  PATHOBJ_vGetBounds(ppo, &b);
  // The bounds take in control points: the curve itself reaches only y = 6 + 0.75 * 3 = 8.25, yet
  // yBottom is 9 * 16.
  EXPECT_EQ(b.xLeft, 16);
  EXPECT_EQ(b.yTop, 32);
  EXPECT_EQ(b.xRight, 80);
  EXPECT_EQ(b.yBottom, 9 * 16);
  EngHost_DeletePath(ppo);
}

// Right and bottom edges are exclusive. Pixel 19's centre, 19.5, lies inside x < 20, but pixel
// 20's centre does not, so exactly 10 x 7 pixels are filled.
TEST(FillPath, RectangleCoversExactPixels) {
  Device1 dev(32, 20);
  PATHOBJ* ppo = Polygon({Fx(10, 5), Fx(20, 5), Fx(20, 12), Fx(10, 12)});
  ASSERT_TRUE(EngFillPath(dev.pso, ppo, nullptr, dev.black, nullptr, MIX_COPYPEN, FP_ALTERNATEMODE));
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 32; ++x)
      ASSERT_EQ(Pixel(dev.pso, x, y), (x >= 10 && x < 20 && y >= 5 && y < 12) ? 0u : 1u) << x << "," << y;
  EngHost_DeletePath(ppo);
}

TEST(FillPath, TriangleCoversPixelCentres) {
  Device1 dev(40, 24);
  // Vertices on the 1/16 pixel grid of FIX coordinates.
  double ax = 2.25, ay = 2.25, bx = 35.75, by = 3.0625, cx = 3.3125, cy = 21.875;
  PATHOBJ* ppo = Polygon({Fx(ax, ay), Fx(bx, by), Fx(cx, cy)});
  ASSERT_TRUE(EngFillPath(dev.pso, ppo, nullptr, dev.black, nullptr, MIX_COPYPEN, FP_WINDINGMODE));
  // This is the cross product of the edge and the point offset. Its sign tells which side of the
  // edge the point lies on, and its size divided by the edge length gives the distance.
  auto side = [](double x0, double y0, double x1, double y1, double px, double py) {
    return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
  };
  for (LONG y = 0; y < 24; ++y)
    for (LONG x = 0; x < 40; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double s1 = side(ax, ay, bx, by, px, py), s2 = side(bx, by, cx, cy, px, py), s3 = side(cx, cy, ax, ay, px, py);
      // Checking both sign patterns makes the result independent of whether the vertices run
      // clockwise or anticlockwise.
      bool inside = (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
      // Centres within 1/50 pixel of an edge are at the rasteriser's precision: skipped.
      double d1 = std::fabs(s1) / std::hypot(bx - ax, by - ay), d2 = std::fabs(s2) / std::hypot(cx - bx, cy - by),
             d3 = std::fabs(s3) / std::hypot(ax - cx, ay - cy);
      if (std::min({d1, d2, d3}) < 0.02) continue;
      ASSERT_EQ(Pixel(dev.pso, x, y), inside ? 0u : 1u) << x << "," << y;
    }
  EngHost_DeletePath(ppo);
}

// A pentagram: its centre is inside with winding fill, outside with
// alternate fill.
TEST(FillPath, WindingAndAlternate) {
  std::vector<POINTFIX> star;
  for (int i = 0; i < 5; ++i) {
    // Each step turns 144 degrees, so every second vertex of a pentagon is visited and the edges
    // cross. The inner pentagon then has winding number 2: filled under winding, empty under
    // alternate.
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    // The centre is at 20.3, so pixel (20, 20), whose centre is (20.5, 20.5), lies deep in the
    // inner pentagon. The top point reaches y = 2.3, which puts pixel (20, 4) inside it.
    star.push_back(Fx(20.3 + 18 * std::cos(a), 20.3 + 18 * std::sin(a)));
  }
  for (FLONG mode : {FP_WINDINGMODE, FP_ALTERNATEMODE}) {
    Device1 dev(41, 41);
    PATHOBJ* ppo = Polygon(star);
    ASSERT_TRUE(EngFillPath(dev.pso, ppo, nullptr, dev.black, nullptr, MIX_COPYPEN, mode));
    EXPECT_EQ(Pixel(dev.pso, 20, 20), mode == FP_WINDINGMODE ? 0u : 1u);
    EXPECT_EQ(Pixel(dev.pso, 20, 4), 0u);  // a point of the star is filled either way
    EngHost_DeletePath(ppo);
  }
}

TEST(LineTo, CosmeticLineLeavesOutLastPixel) {
  Device1 dev(20, 10);
  // Pixels 2 to 11 are drawn and the end pixel 12 is left out, giving 10 pixels.
  ASSERT_TRUE(EngLineTo(dev.pso, nullptr, dev.black, 2, 3, 12, 3, nullptr, MIX_COPYPEN));
  for (LONG x = 0; x < 20; ++x) EXPECT_EQ(Pixel(dev.pso, x, 3), (x >= 2 && x < 12) ? 0u : 1u) << x;
  EXPECT_EQ(CountBlack(dev.pso), 10);
  // A diagonal covers one pixel per step.
  memset(dev.pso->pvBits, 0xFF, dev.pso->cjBits);
  ASSERT_TRUE(EngLineTo(dev.pso, nullptr, dev.black, 0, 0, 5, 5, nullptr, MIX_COPYPEN));
  for (LONG i = 0; i < 5; ++i) EXPECT_EQ(Pixel(dev.pso, i, i), 0u);
  EXPECT_EQ(CountBlack(dev.pso), 5);
  // R2_NOT inverts what is there.
  ASSERT_TRUE(EngLineTo(dev.pso, nullptr, dev.black, 0, 0, 5, 5, nullptr, 0x0606 /* R2_NOT */));
  EXPECT_EQ(CountBlack(dev.pso), 0);
}

TEST(StrokePath, WideLineWithButtEnds) {
  Device1 dev(32, 20);
  PATHOBJ* ppo = EngHost_CreatePath();
  EngHost_PathMoveTo(ppo, Fx(5, 10));
  POINTFIX end = Fx(25, 10);
  EngHost_PathLineTo(ppo, &end, 1);
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.iEndCap = ENDCAP_BUTT;
  la.iJoin = JOIN_MITER;
  // A width of 4 centred on y = 10 covers rows 8 to 11. Butt caps stop at x = 5 and x = 25 without
  // extending.
  la.elWidth.e = 4;
  la.eMiterLimit = 10;
  ASSERT_TRUE(EngStrokePath(dev.pso, ppo, nullptr, nullptr, dev.black, nullptr, &la, MIX_COPYPEN));
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 32; ++x)
      ASSERT_EQ(Pixel(dev.pso, x, y), (x >= 5 && x < 25 && y >= 8 && y < 12) ? 0u : 1u) << x << "," << y;
  EngHost_DeletePath(ppo);
}

// Cosmetic styled lines take their dash lengths in style units of
// denStyleStep / xStyleStep pixels (24 at 600 dpi).
TEST(StrokePath, StyledCosmeticLine) {
  Device1 dev(120, 4);
  PATHOBJ* ppo = EngHost_CreatePath();
  EngHost_PathMoveTo(ppo, Fx(0, 1));
  POINTFIX end = Fx(120, 1);
  EngHost_PathLineTo(ppo, &end, 1);
  FLOAT_LONG style[2];
  style[0].l = 1;
  style[1].l = 1;
  LINEATTRS la{};
  la.fl = LA_STYLED;
  la.cstyle = 2;
  la.pstyle = style;
  ASSERT_TRUE(EngStrokePath(dev.pso, ppo, nullptr, nullptr, dev.black, nullptr, &la, MIX_COPYPEN));
  // The style is one unit on and one off, so each 24-pixel run alternates, starting with black.
  for (LONG x = 0; x < 120; ++x) EXPECT_EQ(Pixel(dev.pso, x, 1), ((x / 24) % 2 == 0) ? 0u : 1u) << x;
  EngHost_DeletePath(ppo);
}

TEST(FillPath, ClipLimitsFill) {
  Device1 dev(32, 32);
  RECTL lim{8, 8, 16, 16};
  // There are no rectangles, only the bounds, so the 8 x 8 bounds alone limit drawing.
  CLIPOBJ* pco = EngHost_CreateClip(nullptr, 0, &lim);
  RECTFX r{Fx(0, 0).x, Fx(0, 0).y, Fx(32, 0).x, Fx(0, 32).y};
  PATHOBJ* ppo = EngHost_CreatePath();
  ASSERT_TRUE(EngHost_PathAddEllipse(ppo, &r));
  ASSERT_TRUE(EngFillPath(dev.pso, ppo, pco, dev.black, nullptr, MIX_COPYPEN, FP_ALTERNATEMODE));
  // The ellipse fills the whole surface, centred at (16, 16) with radius 16. The farthest clip
  // pixel centre, (8.5, 8.5), is about 10.6 from that centre, so all 64 clipped pixels are inside.
  EXPECT_EQ(CountBlack(dev.pso), 64);
  EngHost_DeletePath(ppo);
  EngHost_DeleteClip(pco);
}

}  // namespace
