// Paper geometry, resize scales and the bilinear scaler.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "paper.h"
#include "printerdesc.h"

// Copies a field of a byte-packed record, so that the test macros (which
// take references) never bind to a misaligned address.
#include <type_traits>
#define PK(x) (static_cast<std::remove_cv_t<decltype(x)>>(x))

namespace {

// A paper list of A4, Letter, A3 and the user paper, all enabled.
std::vector<PaperEntry> List() {
  // The list holds LIST_SIZE entries, and the fill is expected to report 4 entries, one for each
  // code in the string.
  std::vector<PaperEntry> list(LIST_SIZE);
  EXPECT_EQ(MISC_FillPaperFromINF(0, u"2|15|1|96|", list.data(), g_PaperTable), 4);
  return list;
}

TEST(PaperGeometry, PageMarginAndResolutionRows) {
  // The 1200 dpi margin is expected to be exactly twice the 600 dpi one, and a zero margin gives
  // 0.
  EXPECT_EQ(Lres_GetPageMargin(43, 600), 102);
  EXPECT_EQ(Lres_GetPageMargin(43, 1200), 204);
  EXPECT_EQ(Lres_GetPageMargin(0, 600), 0);
  // Some resolution values map to a row of their own; 1 and the out-of-range 77 both give row 0.
  EXPECT_EQ(LocateResTblInx(3), 3);
  EXPECT_EQ(LocateResTblInx(4), 4);
  EXPECT_EQ(LocateResTblInx(1), 0);  // not allowed
  EXPECT_EQ(LocateResTblInx(77), 0);
}

TEST(PaperGeometry, LetterAt600Dpi) {
  std::vector<PaperEntry> list = List();
  PaperEntry f{};
  // Letter is 2159 by 2794 tenths of a millimetre, 8.5 by 11 inches, so 5100 by 6600 dots at 600
  // dpi; the expected printable width is 5100 − 2 × 102 = 4896, which is 153 × 32.
  ASSERT_EQ(Lres_CalPaperFormat(list.data(), 1, 2159, 2794, 1, 3, 1000, 1, 43, &f), 1);
  EXPECT_EQ(PK(f.code), 1);
  EXPECT_EQ(PK(f.XPaperSize), 5100);
  EXPECT_EQ(PK(f.YPaperSize), 6600);
  EXPECT_EQ(PK(f.XPhys), 4896);
  EXPECT_EQ(PK(f.outXPhys), 4896);
  // The printable height is 6600 − 2 × 100, matching the vertical offset of 100 rather than the
  // horizontal margin of 102.
  EXPECT_EQ(PK(f.YPhys), 6400);
  EXPECT_EQ(PK(f.outYPhys), 6400);
  EXPECT_EQ(PK(f.XPrintingOffset), 102);
  EXPECT_EQ(PK(f.YPrintingOffset), 100);
  EXPECT_EQ(PK(f.paper_type), 15);

  int w = 0, h = 0;
  // Lres_CalPaperSize is expected to give the same printable width and height as the format call
  // for the same input.
  ASSERT_EQ(Lres_CalPaperSize(list.data(), 1, 2159, 2794, 1, 3, 0, 1000, 1, 43, &w, &h), 1);
  EXPECT_EQ(w, 4896);
  EXPECT_EQ(h, 6400);
}

TEST(PaperGeometry, ZeroMarginAndUserPaperAndFeedingAndFax) {
  std::vector<PaperEntry> list = List();
  PaperEntry f{};
  // No margin: x rounded down to 32, y kept.
  ASSERT_EQ(Lres_CalPaperFormat(list.data(), 9, 2100, 2970, 1, 3, 1000, 1, 0, &f), 1);
  // 210 mm at 600 dpi is about 4960.6 dots, and 4960 is 155 × 32; the height, about 7015.7 dots,
  // is only truncated to 7015.
  EXPECT_EQ(PK(f.XPaperSize), 4960);
  EXPECT_EQ(PK(f.XPhys), 4960);
  EXPECT_EQ(PK(f.YPaperSize), 7015);
  EXPECT_EQ(PK(f.YPhys), 7015);

  // User paper: sizes given in tenths of a millimetre, printer id 96.
  ASSERT_EQ(Lres_CalPaperFormat(list.data(), 256, 1000, 1500, 1, 3, 1000, 1, 43, &f), 1);
  EXPECT_EQ(PK(f.code), 256);
  EXPECT_EQ(PK(f.width), 10000);
  EXPECT_EQ(PK(f.length), 15000);
  EXPECT_EQ(PK(f.paper_type), 96);
  EXPECT_EQ(PK(f.XPaperSize), 2362);

  // A paper fed the other way exchanges the resolutions (600 x 1200).
  std::vector<PaperEntry> turned(LIST_SIZE);
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"130|", turned.data(), g_PaperTable), 1);
  int w = 0, h = 0;
  ASSERT_EQ(Lres_CalPaperSize(turned.data(), 9, 0, 0, 1, 5, 0, 1000, 1, 43, &w, &h), 1);
  int w2 = 0, h2 = 0;
  ASSERT_EQ(Lres_CalPaperSize(list.data(), 9, 0, 0, 1, 5, 0, 1000, 1, 43, &w2, &h2), 1);
  // The turned list must give a wider, shorter page than the regular list for the same code 9 and
  // the same resolution row 5.
  EXPECT_GT(w, w2);
  EXPECT_LT(h, h2);

  // A fax page is always 1728 x 2208.
  ASSERT_EQ(Lres_CalPaperSize(list.data(), 8, 0, 0, 1, 4, DF_FAX, 1000, 1, 43, &w, &h), 1);
  EXPECT_EQ(w, 1728);
  EXPECT_EQ(h, 2208);
}

TEST(PaperGeometry, ListLookups) {
  std::vector<PaperEntry> list = List();
  // Lookups return positions in the list: code 9 is at position 0 and code 8 at position 2.
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list.data(), 1), 1);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list.data(), 9), 0);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list.data(), 8), 2);
  list[2].enabled = 0;  // the only A3 entry is not usable
  // With position 2 disabled, code 8 gives 1, which is also the result for code 70, a code that is
  // not in the list at all.
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list.data(), 8), 1);
  EXPECT_EQ(Lib_LocatePaperFormatIdx(list.data(), 70), 1);

  // Lres_LocatePaperType maps a code to its paper type and returns an unlisted code unchanged;
  // Lres_LocatePaperCode maps a type back to its code and gives 0 for an unknown type.
  EXPECT_EQ(Lres_LocatePaperType(list.data(), 9), 2);
  EXPECT_EQ(Lres_LocatePaperType(list.data(), 70), 70);
  EXPECT_EQ(Lres_LocatePaperCode(list.data(), 15), 1);
  EXPECT_EQ(Lres_LocatePaperCode(list.data(), 99), 0);

  // An empty list falls back to the built-in paper instead of reading past it.
  std::vector<PaperEntry> empty(LIST_SIZE);
  // A code of -1 in the first entry marks the end of the list, so no entry is usable.
  empty[0].code = -1;
  PaperEntry f{};
  ASSERT_EQ(Lres_CalPaperFormat(empty.data(), 8, 0, 0, 1, 3, 1000, 1, 43, &f), 1);
  EXPECT_EQ(PK(f.code), 8);
  // The fallback width is in the same unit as the user paper above, ten times tenths of a
  // millimetre.
  EXPECT_EQ(PK(f.width), 29700);
}

TEST(PaperGeometry, DuplexMode) {
  struct Case {
    int enable, dmDuplex, ex, mode;
  } cases[] = {{0, 2, 170, 0},   {1, 2, 170, 170}, {1, 1, 170, 170}, {1, 2, 173, 173}, {1, 2, 174, 174},
               {1, 3, 173, 172}, {1, 2, 0, 171},   {1, 3, 0, 172},   {1, 1, 0, 1},     {1, 0, 0, 1}};
  // The cases give the rules. A zero enable gives 0. A nonzero ex is returned for dmDuplex 1 or 2,
  // but 173 with dmDuplex 3 gives 172. With ex 0, dmDuplex 2 gives 171, 3 gives 172, and 0 or 1
  // give 1.
  for (const Case& c : cases)
    EXPECT_EQ(Lib_GetDuplexMode(c.enable, c.dmDuplex, c.ex), c.mode) << c.enable << " " << c.dmDuplex << " " << c.ex;
}

TEST(PaperGeometry, ResizeScale) {
  std::vector<PaperEntry> list = List();
  struct Case {
    const char* name;
    int nup, src, sw, sl, dst;
    DWORD features;
    // scale is in thousandths, with 1000 meaning the same size: A4 onto A3 expects 1426 and A3
    // onto A4 expects 698.
    int scale;
  } cases[] = {
      {"A4 on A4", 1, 9, 2100, 2970, 9, 0, 1000},
      {"4-up on A4", 4, 9, 2100, 2970, 9, 0, 489},
      {"A4 on A3", 1, 9, 2100, 2970, 8, 0, 1426},
      {"A3 on A4", 1, 8, 0, 0, 9, 0, 698},
      {"user paper from its size", 1, 256, 2100, 2970, 9, 0, 1000},
      {"2-up A4 on A4", 2, 9, 2100, 2970, 9, 0, 668},
      {"long paper has no vertical margin", 1, 9, 2100, 2970, 9, DF_LONG_PAPER, 1000},
      {"no size at all", 1, 256, 0, 0, 9, 0, 1000},
      {"nup 0 counts as 1", 0, 9, 2100, 2970, 9, 0, 1000},
  };
  // A zero size for user paper and an nup of 0 both end at 1000, the same result as A4 on A4.
  for (const Case& c : cases)
    EXPECT_EQ(Lib_CalculatePaperResizeScale(list.data(), c.nup, c.src, c.sw, c.sl, c.dst, nullptr, c.features),
              c.scale)
        << c.name;
  // 6-up: cell TL / 3 by TW / 2.
  EXPECT_EQ(Lib_CalculatePaperResizeScale(list.data(), 6, 9, 2100, 2970, 9, nullptr, 0), 341);
}

// ---- scaler ------------------------------------------------------------------

std::vector<BYTE> Gradient(int w, int h, int bpp) {
  // Each byte is (7x + 3y + b) mod 256, so neighbouring pixels and channels all differ.
  std::vector<BYTE> img(static_cast<size_t>(w) * h * bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int b = 0; b < bpp; ++b) img[(static_cast<size_t>(y) * w + x) * bpp + b] = static_cast<BYTE>((x * 7 + y * 3 + b) & 0xFF);
  return img;
}

std::vector<BYTE> ScaleWhole(const std::vector<BYTE>& src, int w, int h, int tw, int th, double xr, double yr,
                             int bits, int* lines) {
  // dst starts as 0xFF so that bytes the scaler leaves alone stay visible; the whole source is
  // passed as one block of h lines.
  std::vector<BYTE> dst(static_cast<size_t>(tw) * th * (bits / 8), 0xFF);
  ScaleContext ctx{};
  *lines = iBitmap_ScaleProcess(&ctx, src.data(), w, h, h, dst.data(), tw, th, xr, yr, bits);
  // The call with null buffers and zero sizes follows the last block of every scaling run here and
  // ends that run's use of ctx.
  iBitmap_ScaleProcess(&ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0);
  return dst;
}

TEST(Scaler, IdentityKeepsPixels) {
  std::vector<BYTE> src = Gradient(40, 30, 1);
  int lines = 0;
  std::vector<BYTE> dst = ScaleWhole(src, 40, 30, 40, 30, 1.0, 1.0, 8, &lines);
  // At rate 1.0 one target line is produced for each of the 30 source lines.
  EXPECT_EQ(lines, 30);
  // Exact positions with the +0.9 bias of the rounding.
  EXPECT_EQ(dst, src);
}

TEST(Scaler, UniformImageStaysUniformAtEveryRate) {
  for (double rate : {0.25, 0.489, 0.5, 1.5, 2.0, 3.7}) {
    SCOPED_TRACE(rate);
    std::vector<BYTE> src(64 * 50, 200);
    // Target sizes are truncated products; for example, 64 × 0.489 = 31.296 gives 31 columns.
    int tw = static_cast<int>(64 * rate), th = static_cast<int>(50 * rate);
    int lines = 0;
    std::vector<BYTE> dst = ScaleWhole(src, 64, 50, tw, th, rate, rate, 8, &lines);
    EXPECT_EQ(lines, th);
    // Interpolating between equal values must give that same value, whatever the weights.
    for (BYTE v : dst) ASSERT_EQ(v, 200);
  }
}

TEST(Scaler, DoublingInterpolatesBetweenPixels) {
  std::vector<BYTE> src = {0, 100, 0, 100};  // 2 x 2: columns 0 and 100
  int lines = 0;
  std::vector<BYTE> dst = ScaleWhole(src, 2, 2, 4, 4, 2.0, 2.0, 8, &lines);
  ASSERT_EQ(lines, 4);
  // x = i / 2: 0, 0.5, 1, 1.5 (limited to the last column)
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 50);
  EXPECT_EQ(dst[2], 100);
  EXPECT_EQ(dst[3], 100);
}

TEST(Scaler, BlocksGiveTheSameResultAsTheWholeImage) {
  for (double rate : {0.5, 0.75, 1.0, 1.6, 2.5}) {
    SCOPED_TRACE(rate);
    const int w = 33, h = 47, bpp = 3;
    std::vector<BYTE> src = Gradient(w, h, bpp);
    int tw = static_cast<int>(w * rate), th = static_cast<int>(h * rate);
    int whole = 0;
    std::vector<BYTE> expected = ScaleWhole(src, w, h, tw, th, rate, rate, 24, &whole);

    std::vector<BYTE> got(expected.size(), 0xFF);
    ScaleContext ctx{};
    int produced = 0;
    // The same ctx is kept across blocks, so any lines a block needs from the one before must
    // carry over between calls. produced moves the output pointer on by the lines each call
    // returns.
    for (int y = 0; y < h;) {
      int block = (y % 3) + 1;  // blocks of 1, 2 and 3 lines
      if (y + block > h) block = h - y;
      produced += iBitmap_ScaleProcess(&ctx, src.data() + static_cast<size_t>(y) * w * bpp, w, h, block,
                                       got.data() + static_cast<size_t>(produced) * tw * bpp, tw, th, rate, rate, 24);
      y += block;
    }
    iBitmap_ScaleProcess(&ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(produced, whole);
    EXPECT_EQ(got, expected);
  }
}

TEST(Scaler, NeverWritesPastTheTargetAndRefusesBadArguments) {
  std::vector<BYTE> src = Gradient(100, 100, 1);
  // Target smaller than 100 * 0.5 lines: only targetHeight lines are written.
  std::vector<BYTE> dst(50 * 40 + 16, 0xAB);
  ScaleContext ctx{};
  EXPECT_EQ(iBitmap_ScaleProcess(&ctx, src.data(), 100, 100, 100, dst.data(), 50, 40, 0.5, 0.5, 8), 40);
  // The 16 guard bytes after the 50 × 40 target must keep their 0xAB fill.
  for (size_t i = 50 * 40; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xAB);
  iBitmap_ScaleProcess(&ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0);

  // A null context, a zero x rate, 1 bit per pixel and a zero source width each make the call
  // return 0 lines.
  EXPECT_EQ(iBitmap_ScaleProcess(nullptr, src.data(), 100, 100, 100, dst.data(), 50, 40, 0.5, 0.5, 8), 0);
  EXPECT_EQ(iBitmap_ScaleProcess(&ctx, src.data(), 100, 100, 100, dst.data(), 50, 40, 0.0, 0.5, 8), 0);
  EXPECT_EQ(iBitmap_ScaleProcess(&ctx, src.data(), 100, 100, 100, dst.data(), 50, 40, 0.5, 0.5, 1), 0);
  EXPECT_EQ(iBitmap_ScaleProcess(&ctx, src.data(), 0, 100, 100, dst.data(), 50, 40, 0.5, 0.5, 8), 0);
  iBitmap_ScaleProcess(&ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0);
}

}  // namespace
