// Bit-block transfers with every ROP3 and with foreground/background ROP4
// splits on 1-, 8- and 24-bit surfaces, checked pixel by pixel against a
// direct evaluation of the ROP's truth table.
#include <random>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

ULONG RefRop(BYTE rop, ULONG p, ULONG s, ULONG d, int bits) {
  ULONG r = 0;
  for (int b = 0; b < bits; ++b) {
    int idx = (((p >> b) & 1) << 2) | (((s >> b) & 1) << 1) | ((d >> b) & 1);
    r |= (ULONG)((rop >> idx) & 1) << b;
  }
  return r;
}

int ValueBits(ULONG fmt) { return fmt == BMF_1BPP ? 1 : fmt == BMF_8BPP ? 8 : 24; }

void Randomize(SURFOBJ* so, std::mt19937& rng) {
  BYTE* p = static_cast<BYTE*>(so->pvBits);
  for (ULONG i = 0; i < so->cjBits; ++i) p[i] = (BYTE)rng();
}

struct RopCase {
  ULONG fmt;
  const char* name;
};

class RopTest : public ::testing::TestWithParam<RopCase> {};

// Destination 75 x 23, drawn at (5, 2)-(70, 19) through a clip of two
// overlapping rectangles, source from (9, 4) of another bitmap, pattern
// tiled from brush origin (3, 5).
TEST_P(RopTest, EveryRop3MatchesTruthTable) {
  const ULONG fmt = GetParam().fmt;
  TestDevice dev(Config(fmt, 75, 23));
  std::mt19937 rng(1234 + fmt);
  Bitmap src(80, 30, fmt);
  Randomize(src.so, rng);
  LONG pw = fmt == BMF_1BPP ? 8 : fmt == BMF_8BPP ? 5 : 4, ph = fmt == BMF_1BPP ? 8 : 3;
  Bitmap pat(pw, ph, fmt);
  Randomize(pat.so, rng);
  BRUSHOBJ* pbo = EngHost_CreatePatternBrush(dev.pso, pat.so, nullptr, 0);
  ASSERT_NE(pbo, nullptr);
  RECTL clipRects[2] = {{0, 0, 40, 12}, {20, 8, 75, 23}};
  CLIPOBJ* pco = EngHost_CreateClip(clipRects, 2, nullptr);
  ASSERT_EQ(pco->iDComplexity, DC_COMPLEX);
  RECTL rc{5, 2, 70, 19};
  POINTL ptSrc{9, 4}, org{3, 5};
  int bits = ValueBits(fmt);
  auto inClip = [&](LONG x, LONG y) {
    for (const RECTL& r : clipRects)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  std::vector<BYTE> before(dev.pso->cjBits);
  for (int rop = 0; rop < 256; ++rop) {
    Randomize(dev.pso, rng);
    memcpy(before.data(), dev.pso->pvBits, before.size());
    Bitmap snap(75, 23, fmt);
    memcpy(snap.so->pvBits, before.data(), before.size());
    ASSERT_TRUE(EngBitBlt(dev.pso, src.so, nullptr, pco, nullptr, &rc, &ptSrc, nullptr, pbo, &org,
                          (ROP4)(rop * 0x101)))
        << "rop " << rop;
    int bad = 0;
    for (LONG y = 0; y < 23 && bad < 3; ++y)
      for (LONG x = 0; x < 75 && bad < 3; ++x) {
        ULONG d0 = Pixel(snap.so, x, y);
        ULONG want = d0;
        if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom && inClip(x, y)) {
          ULONG s = Pixel(src.so, x - rc.left + ptSrc.x, y - rc.top + ptSrc.y);
          ULONG p = Pixel(pat.so, ((x - org.x) % pw + pw) % pw, ((y - org.y) % ph + ph) % ph);
          want = RefRop((BYTE)rop, p, s, d0, bits);
        }
        if (Pixel(dev.pso, x, y) != want) {
          ++bad;
          ADD_FAILURE() << GetParam().name << " rop 0x" << std::hex << rop << std::dec << " at (" << x << ","
                        << y << "): got " << Pixel(dev.pso, x, y) << " want " << want;
        }
      }
    if (bad) break;
  }
  EngHost_DeleteClip(pco);
  EngHost_DeleteBrush(pbo);
}

// A ROP4 whose foreground and background differ takes the foreground ROP3
// where the mask is 1 and the background ROP3 where it is 0.
TEST_P(RopTest, MaskSelectsForegroundAndBackground) {
  const ULONG fmt = GetParam().fmt;
  TestDevice dev(Config(fmt, 50, 16));
  std::mt19937 rng(99 + fmt);
  Bitmap src(50, 16, fmt), mask(60, 20, BMF_1BPP);
  Randomize(src.so, rng);
  Randomize(mask.so, rng);
  BRUSHOBJ* pbo = EngHost_CreateSolidBrush(dev.pso, 0x000000);
  int bits = ValueBits(fmt);
  ULONG black = 0;  // the device palettes put black at index/value 0
  const ROP4 rops[] = {0xCCAA, 0xAACC, 0x5AF0, 0x66CC, 0x0FF0, 0x3355};
  for (ROP4 rop4 : rops) {
    Randomize(dev.pso, rng);
    Bitmap snap(50, 16, fmt);
    memcpy(snap.so->pvBits, dev.pso->pvBits, dev.pso->cjBits);
    RECTL rc{3, 1, 47, 15};
    POINTL ptSrc{1, 0}, ptMask{7, 3};
    ASSERT_TRUE(EngBitBlt(dev.pso, src.so, mask.so, nullptr, nullptr, &rc, &ptSrc, &ptMask, pbo, nullptr, rop4));
    for (LONG y = 0; y < 16; ++y)
      for (LONG x = 0; x < 50; ++x) {
        ULONG d0 = Pixel(snap.so, x, y), want = d0;
        if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) {
          bool m = Pixel(mask.so, x - rc.left + ptMask.x, y - rc.top + ptMask.y);
          BYTE rop = m ? (BYTE)rop4 : (BYTE)(rop4 >> 8);
          want = RefRop(rop, black, Pixel(src.so, x - rc.left + ptSrc.x, y - rc.top + ptSrc.y), d0, bits);
        }
        ASSERT_EQ(Pixel(dev.pso, x, y), want) << "rop4 " << std::hex << rop4 << " at " << std::dec << x << ","
                                              << y;
      }
  }
  EngHost_DeleteBrush(pbo);
}

INSTANTIATE_TEST_SUITE_P(Formats, RopTest,
                         ::testing::Values(RopCase{BMF_1BPP, "1bpp"}, RopCase{BMF_8BPP, "8bpp"},
                                           RopCase{BMF_24BPP, "24bpp"}),
                         [](const ::testing::TestParamInfo<RopCase>& i) { return std::string(i.param.name); });

// Copying a bitmap onto an overlapping part of itself reads the source
// before it is overwritten.
TEST(BitBlt, OverlappingCopyOnSameSurface) {
  TestDevice dev(Config(BMF_1BPP, 64, 8));
  for (LONG x = 0; x < 64; ++x) SetPixel(dev.pso, x, 0, (x / 3) & 1);
  Bitmap ref(64, 8, BMF_1BPP);
  memcpy(ref.so->pvBits, dev.pso->pvBits, dev.pso->cjBits);
  RECTL rc{5, 0, 60, 1};
  POINTL pt{0, 0};
  ASSERT_TRUE(EngCopyBits(dev.pso, dev.pso, nullptr, nullptr, &rc, &pt));
  for (LONG x = 5; x < 60; ++x) EXPECT_EQ(Pixel(dev.pso, x, 0), Pixel(ref.so, x - 5, 0)) << x;
}

// Source pixels are translated into the destination's colours: a 24-bit
// source on a 1-bit device becomes black or white by luminance, an indexed
// source goes through its palette.
TEST(BitBlt, TranslatesSourceColours) {
  TestDevice dev(Config(BMF_1BPP, 16, 2));
  Bitmap src(4, 1, BMF_24BPP);
  const ULONG bgr[4] = {0x000000, 0xFFFFFF, 0x0000FF /* red: dark */, 0x00FFFF /* yellow: light */};
  for (LONG x = 0; x < 4; ++x) SetPixel(src.so, x, 0, bgr[x]);
  RECTL rc{0, 0, 4, 1};
  POINTL pt{0, 0};
  ASSERT_TRUE(EngCopyBits(dev.pso, src.so, nullptr, nullptr, &rc, &pt));
  EXPECT_EQ(Pixel(dev.pso, 0, 0), 0u);
  EXPECT_EQ(Pixel(dev.pso, 1, 0), 1u);
  EXPECT_EQ(Pixel(dev.pso, 2, 0), 0u);
  EXPECT_EQ(Pixel(dev.pso, 3, 0), 1u);

  // A 1-bit source whose palette is (white, black) arrives inverted.
  Bitmap mono(8, 1, BMF_1BPP);
  Row(mono.so, 0)[0] = 0xF0;
  ULONG pal[2] = {0xFFFFFF, 0x000000};
  XLATEOBJ* xlo = EngHost_CreateXlate(BMF_1BPP, pal, 2, dev.pso);
  ASSERT_NE(xlo, nullptr);
  EXPECT_EQ(xlo->flXlate & XO_TABLE, (FLONG)XO_TABLE);
  EXPECT_EQ(XLATEOBJ_iXlate(xlo, 0), 1u);
  RECTL rc2{8, 1, 16, 2};
  ASSERT_TRUE(EngCopyBits(dev.pso, mono.so, nullptr, xlo, &rc2, &pt));
  EXPECT_EQ(Row(dev.pso, 1)[1], 0x0F);
  EngHost_DeleteXlate(xlo);
}

TEST(BitBlt, RejectsMissingOperands) {
  TestDevice dev(Config(BMF_8BPP, 8, 8));
  RECTL rc{0, 0, 4, 4};
  // A source ROP without a source, a pattern ROP without a brush.
  EXPECT_FALSE(EngBitBlt(dev.pso, nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, nullptr, nullptr,
                         ROP4_SRCCOPY));
  EXPECT_FALSE(EngBitBlt(dev.pso, nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, nullptr, nullptr,
                         ROP4_PATCOPY));
  EXPECT_FALSE(EngBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &rc, nullptr, nullptr, nullptr, nullptr,
                         ROP4_BLACKNESS));
  // Rectangles beyond the surface are cut, not written out of bounds.
  RECTL big{-100, -100, 1000, 1000};
  EXPECT_TRUE(EngBitBlt(dev.pso, nullptr, nullptr, nullptr, nullptr, &big, nullptr, nullptr, nullptr, nullptr,
                        ROP4_BLACKNESS));
  EXPECT_EQ(Pixel(dev.pso, 7, 7), 0u);
}

}  // namespace
