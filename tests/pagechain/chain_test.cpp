// The page chain on small synthetic pages: one-bit, 8-bit and 24-bit
// pipelines, the final one-bit steps, placing, scaling and the dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "band.h"
#include "bits.h"
#include "drv.h"
#include "paper.h"
#include "plat.h"

using namespace pagechain_test;

namespace {

class PageChain : public testing::Test {
 protected:
  void SetUp() override { Band_SetStepDelay(0); }
  void TearDown() override {
    // TearDown frees the page resources of every job that MakeJob created, including jobs whose
    // buffer a test replaced. The halftone cell is released with delete[], the same way
    // halftone_test releases the cells it gets from MISC_GetHalftoneTable.
    for (auto& j : jobs_) Band_FreePageResource(j.get());
    delete[] cell_;
  }

  // A page job for a small user-defined paper (30 x 40 mm at 600 dpi); the
  // image is the paper's drawing size unless given.
  PageJob* MakeJob(DWORD bpp, DWORD w = 0, DWORD h = 0) {
    // jobs_ owns each PageJob through a unique_ptr, so a returned PageJob pointer stays valid when
    // the vector grows, until TearDown.
    jobs_.push_back(std::make_unique<PageJob>());
    PageJob* job = jobs_.back().get();
    job->PaperList[0].code = -1;
    job->dmPaperSize = DMPAPER_USER;
    job->PaperWidth = 300;
    job->PaperLength = 400;
    job->resolutionID = 3;
    job->PageMargin = DEF_PAGE_MARGIN;
    job->NUP = 1;
    job->orientation = job->dmOrientation = 1;
    job->feeding = 1;
    job->DuplexMode = 1;
    job->imgScale = 1000;
    job->epPageIndex = 1;
    job->epType = bpp == 1 ? EPTYPE_1BPP : bpp == 8 ? EPTYPE_8BPP : EPTYPE_24BPP;
    job->dmPrintQuality = job->dmYResolution = 600;
    int pw = 0, ph = 0;
    // The expected paper size is computed here with the same user paper and resolution as the job.
    // Its width and height become paperW_ and paperH_, which later tests use as the expected
    // whole-page size.
    EXPECT_EQ(Lres_CalPaperSize(job->PaperList, DMPAPER_USER, 300, 400, 1, 3, 0, 1000, 1, DEF_PAGE_MARGIN, &pw, &ph),
              1);
    paperW_ = static_cast<DWORD>(pw);
    paperH_ = static_cast<DWORD>(ph);
    job->XPhys = job->outXPhys = paperW_;
    job->YPhys = job->outYPhys = paperH_;
    if (!w) w = paperW_;
    if (!h) h = paperH_;
    job->fmWidth = w;
    job->fmHeight = h;
    // A one-bit line is rounded up to whole bytes, so a 40-pixel line takes 5 bytes. Eight-bit and
    // 24-bit jobs both use one byte per pixel here. A 64 x 24 one-bit job therefore has size 8 *
    // 24 = 192.
    job->fmWidthBytes = bpp == 1 ? (w + 7) / 8 : w;
    job->size = job->fmWidthBytes * h;
    job->fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, job->size));
    if (bpp != 1) {
      // The cell is fetched once per test, with type 0 (a 16 x 16 cell in halftone_test). Every
      // 8-bit or 24-bit job of that test shares it.
      if (!cell_) MISC_GetHalftoneTable(0, &cw_, &ch_, &cell_);
      job->Halftone_tbl = cell_;
      job->ClusterWidth = cw_;
      job->ClusterHeight = ch_;
    }
    return job;
  }
  // The copy runs to the job's current size, so comparisons see the image as the chain steps have
  // resized it.
  static std::vector<BYTE> Image(const PageJob* job) { return {job->fmBits, job->fmBits + job->size}; }
  static void Fill(PageJob* job, const std::vector<BYTE>& v) { std::memcpy(job->fmBits, v.data(), job->size); }

  std::vector<std::unique_ptr<PageJob>> jobs_;
  BYTE* cell_ = nullptr;
  DWORD cw_ = 0, ch_ = 0;
  DWORD paperW_ = 0, paperH_ = 0;
};

std::vector<BYTE> Invert(std::vector<BYTE> v) {
  for (auto& b : v) b = static_cast<BYTE>(~b);
  return v;
}
// The turned image has w lines of (h+7)/8 bytes each. A 64 x 24 page becomes 64 lines of 3 bytes,
// which is the layout BackSideTurnRule expects.
std::vector<BYTE> TurnClockwise(const std::vector<BYTE>& v, DWORD w, DWORD h) {
  std::vector<BYTE> out(static_cast<size_t>(w) * ((h + 7) / 8));
  Band_Rotate90(v.data(), out.data(), (w + 7) / 8, (h + 7) / 8, w, h, 1);
  return out;
}
// The turn works on a copy taken by value, so the caller's vector stays untouched.
std::vector<BYTE> HalfTurn(std::vector<BYTE> v, DWORD lb, DWORD h) {
  Band_Rotate180(v.data(), lb, h);
  return v;
}

TEST_F(PageChain, PaperIsSmallAndAligned) {
  MakeJob(1);
  EXPECT_EQ(paperW_ % 32, 0u);
  EXPECT_GT(paperW_, 0u);
  // The width must be a multiple of 32 and the page must stay under two million pixels.
  EXPECT_LT(paperW_ * paperH_, 2000000u);
}

TEST(IsNeedRotate, FeedingOrientationAndNup) {
  struct {
    int f, o, n, want;
  } cases[] = {{1, 2, 1, 1}, {1, 1, 4, 0}, {2, 2, 6, 1}, {1, 1, 2, 1}, {2, 1, 16, 1},
               {2, 1, 2, 0}, {1, 1, 1, 0}, {0, 1, 1, 0}, {3, 3, 2, 0}, {1, 2, 9, 1}};
  // The arguments are feeding, orientation and N-up count. In these cases a feeding of 0 or 3
  // never asks for a turn.
  for (const auto& c : cases) EXPECT_EQ(Lib_IsNeedRotate(c.f, c.o, c.n), c.want) << c.f << c.o << c.n;
}

// One-bit one-up pages: the chain keeps the page, then the final steps
// invert it (unless negative), turn it for the paper path and turn it by
// half when asked.
TEST_F(PageChain, OneBitOneUpFinalSteps) {
  struct {
    SHORT feeding, orientation;
    DWORD negative;
    SHORT rotate180;
  } cases[] = {{1, 1, 0, 0}, {1, 1, 1, 0}, {1, 2, 0, 0}, {1, 2, 0, 1}, {2, 2, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.feeding << c.orientation << c.negative << c.rotate180);
    // The whole-page size follows the orientation; the image matches it.
    int w = 0, h = 0;
    // probe only supplies the drawing size for this case's orientation. The size is swapped for
    // orientation 2, so the image and the device sizes follow the orientation.
    PageJob probe{};
    probe.PaperList[0].code = -1;
    Lres_CalPaperSize(probe.PaperList, DMPAPER_USER, 300, 400, c.orientation, 3, 0, 1000, 1, DEF_PAGE_MARGIN, &w, &h);
    if (c.orientation == 2) std::swap(w, h);
    PageJob* job = MakeJob(1, static_cast<DWORD>(w), static_cast<DWORD>(h));
    job->feeding = c.feeding;
    job->orientation = job->dmOrientation = c.orientation;
    job->negative = c.negative;
    job->Rotate180 = c.rotate180;
    job->XPhys = job->outXPhys = job->fmWidth;  // the device's sizes follow the orientation too
    job->YPhys = job->outYPhys = job->fmHeight;
    std::vector<BYTE> src(job->size);
    FillRandom(src, 5);
    Fill(job, src);

    // A one-up one-bit page is expected to pass through unchanged, with ContinueProc 1, so the
    // final steps still have to run. NupAndBookletWithoutComposerLeaveThePage shows the 0 case.
    ASSERT_EQ(Band_PrintOneBandProc(job), 1);
    EXPECT_EQ(job->ContinueProc, 1u);
    EXPECT_EQ(Image(job), src);
    ASSERT_EQ(Band_EnhanceProc(job), 1);

    // The expected result is built in the order the final steps are expected to apply them. First
    // the image is inverted unless the job is negative. Then it is turned clockwise when feeding
    // and orientation differ, which swaps width and height. Last comes the half turn, using the
    // line bytes of the possibly turned width. Case {1,2,0,1} takes all three steps.
    auto expect = c.negative ? src : Invert(src);
    DWORD ew = job->fmWidth, eh = job->fmHeight;
    if (c.feeding != c.orientation) {
      expect = TurnClockwise(expect, static_cast<DWORD>(w), static_cast<DWORD>(h));
      ew = static_cast<DWORD>(h);
      eh = static_cast<DWORD>(w);
    }
    if (c.rotate180) expect = HalfTurn(expect, (ew + 7) / 8, eh);
    EXPECT_EQ(job->fmWidth, ew);
    EXPECT_EQ(job->fmHeight, eh);
    EXPECT_EQ(Image(job), expect);
    size_t ones = 0;
    // BlackDots must equal the set bits of the final image, which is counted after inversion, so 1
    // means black.
    for (BYTE b : expect) ones += __builtin_popcount(b);
    EXPECT_EQ(job->BlackDots, ones);
  }
}

// Back sides of two-sided sheets on printers with feature bit 24.
TEST_F(PageChain, BackSideTurnRule) {
  struct {
    DWORD feature;
    SHORT duplex;
    WORD printerFeature;
    DWORD page;
    SHORT twin;
    // The table expects a half turn only with DRVF_QX7, a duplex mode, printer feature 0x20 clear,
    // no twin plane and an even page index. Long-edge duplex needs an unturned page and short-edge
    // duplex needs a turned one.
    SHORT orientation;  // 2 with feeding 1: the paper-path turn happens
    bool halfTurn;
  } cases[] = {
      {DRVF_QX7, DUPLEX_LONG_EDGE, 0, 2, 0, 1, true},    // even sheet, not turned: long edge
      {DRVF_QX7, DUPLEX_LONG_EDGE, 0, 1, 0, 1, false},   // odd sheet
      {DRVF_QX7, DUPLEX_LONG_EDGE, 0, 2, 0, 2, false},   // turned: only short edge applies
      {DRVF_QX7, DUPLEX_SHORT_EDGE, 0, 2, 0, 2, true},   // turned with short edge
      {DRVF_QX7, DUPLEX_SHORT_EDGE, 0, 2, 0, 1, false},  // not turned with short edge
      {DRVF_QX7, DUPLEX_LONG_EDGE, 0x20, 2, 0, 1, false},  // printer turns itself
      {0, DUPLEX_LONG_EDGE, 0, 2, 0, 1, false},           // feature bit off
      {DRVF_QX7, DUPLEX_LONG_EDGE, 0, 2, 1, 1, false},    // twin-colour plane
      {DRVF_QX7, 1, 0, 2, 0, 1, false},                   // one-sided
      {DRVF_QX7, DUPLEX_LONG_EDGE, 0, 0, 0, 1, true},     // sheet 0 is even
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << " page " << c.page << " ori " << c.orientation);
    PageJob* job = MakeJob(1, 64, 24);
    job->DriverFeature = c.feature;
    job->DuplexMode = c.duplex;
    job->PrinterFeature = c.printerFeature;
    job->epPageIndex = c.page;
    job->TwinColorEnable = c.twin;
    job->orientation = c.orientation;
    std::vector<BYTE> src(job->size);
    FillRandom(src, c.page + 17);
    Fill(job, src);
    ASSERT_EQ(Band_EnhanceProc(job), 1);
    auto expect = Invert(src);
    // An unturned 64 x 24 page has 8 line bytes over 24 lines. The clockwise turn gives 3 line
    // bytes over 64 lines.
    DWORD lb = 8, lines = 24;
    if (c.orientation == 2) {
      expect = TurnClockwise(expect, 64, 24);
      lb = 3;
      lines = 64;
    }
    if (c.halfTurn) expect = HalfTurn(expect, lb, lines);
    EXPECT_EQ(Image(job), expect);
  }
}

TEST_F(PageChain, EightBitPageIsHalftoned) {
  PageJob* job = MakeJob(8);
  job->ImageProcType = 1;
  std::vector<BYTE> grey(job->size);
  for (DWORD y = 0; y < job->fmHeight; ++y)
    for (DWORD x = 0; x < job->fmWidth; ++x) grey[y * job->fmWidth + x] = static_cast<BYTE>((x * 3 + y) & 0xFF);
  Fill(job, grey);
  const DWORD w = job->fmWidth, h = job->fmHeight;
  auto expect = grey;
  // The reference dither uses the image height both as the phase and as the line count. It writes
  // packed bits to the front of the buffer, and the resize keeps w/8 bytes per line, which relies
  // on w being a multiple of 32.
  iBitmap_GrayToHalftone(expect.data(), cell_, 16, 16, static_cast<int>(h), static_cast<int>(w), static_cast<int>(h));
  expect.resize(w / 8 * h);

  ASSERT_EQ(Band_PrintOneBandProc(job), 1);
  // After halftoning, the job describes a one-bit page, with size and line bytes both shrunk by a
  // factor of 8.
  EXPECT_EQ(job->fmWidthBytes, w / 8);
  EXPECT_EQ(job->size, w / 8 * h);
  EXPECT_EQ(Image(job), expect);
  ASSERT_EQ(Band_EnhanceProc(job), 1);
  EXPECT_EQ(Image(job), Invert(expect));  // printer polarity: 1 = black
}

TEST_F(PageChain, EightBitWithoutCellFails) {
  PageJob* job = MakeJob(8);
  // Without a cell, the 8-bit page cannot be halftoned, and the step is expected to report 0.
  job->Halftone_tbl = nullptr;
  std::memset(job->fmBits, 128, job->size);
  EXPECT_EQ(Band_PrintOneBandProc(job), 0);
}

// 24-bit quality pipeline: a larger drawing is cut to the output size, then
// halftoned with edge reinforcement; a colour printer halftones plainly.
TEST_F(PageChain, TwentyFourBitQualityPipeline) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "mono");
    PageJob* job = MakeJob(24, 0, 0);
    const DWORD w = job->outXPhys, h = job->outYPhys;
    // The job keeps outXPhys and outYPhys as the output size. Its own buffer is freed and replaced
    // by a drawing 40 pixels wider and 9 lines taller.
    Band_FreePageResource(job);
    job->fmWidth = job->fmWidthBytes = w + 40;  // drawing larger than the output
    job->fmHeight = h + 9;
    job->XPhys = job->fmWidth;
    job->YPhys = job->fmHeight;
    job->size = job->fmWidth * job->fmHeight;
    job->fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, job->size));
    job->ImageProcType = 2;
    job->DriverFeature = colour ? static_cast<DWORD>(DRVF_COLOR_PRINTER) : 0u;
    std::memset(job->fmBits, 255, job->size);
    // A black square and a mid-grey block on white.
    for (DWORD y = 20; y < 30; ++y)
      for (DWORD x = 40; x < 50; ++x) job->fmBits[y * job->fmWidth + x] = 0;
    for (DWORD y = 60; y < 90; ++y)
      for (DWORD x = 100; x < 160; ++x) job->fmBits[y * job->fmWidth + x] = 140;

    std::vector<BYTE> grey(static_cast<size_t>(w) * h);
    // The expected page is the top-left w x h corner of the larger drawing, taken line by line
    // with the drawing's own stride.
    for (DWORD y = 0; y < h; ++y) std::memcpy(&grey[y * w], job->fmBits + y * job->fmWidth, w);
    auto expect = grey;
    iBitmap_GrayToHalftone(expect.data(), cell_, 16, 16, static_cast<int>(h), static_cast<int>(w),
                           static_cast<int>(h));
    expect.resize(w / 8 * h);
    if (!colour) {
      auto edge = grey;
      MISC_QualityFilter(edge.data(), static_cast<int>(w), static_cast<int>(h));
      // Where the quality filter marks a pixel, its halftone bit is cleared, which makes it black
      // (0 before the final inversion). Pixel (39,25) touches the square's left side and (50,19)
      // its top-right corner, so both turn black. Pixel (52,25) lies two pixels away and stays
      // white.
      for (size_t i = 0; i < expect.size(); ++i) expect[i] &= static_cast<BYTE>(~edge[i]);
      // The white ring around the black square has turned black.
      EXPECT_EQ(GetBit(expect, w / 8, 39, 25), 0);
      EXPECT_EQ(GetBit(expect, w / 8, 50, 19), 0);
      EXPECT_EQ(GetBit(expect, w / 8, 52, 25), 1);
    }

    ASSERT_EQ(Band_PrintOneBandProc(job), 1);
    EXPECT_EQ(job->fmWidth, w);
    EXPECT_EQ(job->fmHeight, h);
    EXPECT_EQ(Image(job), expect);
  }
}

TEST_F(PageChain, PlaneCopiedIntoTwinBuffer) {
  PageJob* job = MakeJob(1, 64, 16);
  // The twin buffer holds two planes of one page size each. TwinPageIndex 1 selects the second
  // one, so the first must keep its 0x5A fill.
  std::vector<BYTE> twin(2 * job->size, 0x5A);
  job->TwinBuf = twin.data();
  job->TwinColorEnable = 1;
  job->TwinPageIndex = 1;
  std::vector<BYTE> src(job->size);
  FillRandom(src, 3);
  Fill(job, src);
  ASSERT_EQ(Band_EnhanceProc(job), 1);
  EXPECT_EQ(std::vector<BYTE>(twin.begin(), twin.begin() + job->size), std::vector<BYTE>(job->size, 0x5A));
  EXPECT_EQ(std::vector<BYTE>(twin.begin() + job->size, twin.end()), Invert(src));
}

TEST_F(PageChain, WholePagePlacement) {
  // Same size: unchanged. 100 pixels narrower and centred: shifted by 48
  // pixels and centred vertically; elsewhere white.
  PageJob* same = MakeJob(1);
  std::vector<BYTE> src(same->size);
  FillRandom(src, 11);
  Fill(same, src);
  ASSERT_EQ(Band_WholePageAdjust(same), 1);
  EXPECT_EQ(Image(same), src);

  PageJob* job = MakeJob(1, paperW_ - 100, paperH_ - 20);
  job->CenterImage = 1;
  std::memset(job->fmBits, 0, job->size);  // all black
  const DWORD iw = job->fmWidth;
  ASSERT_EQ(Band_WholePageAdjust(job), 1);
  EXPECT_EQ(job->fmWidth, paperW_);
  EXPECT_EQ(job->fmHeight, paperH_);
  const DWORD lb = job->fmWidthBytes;
  for (DWORD y = 0; y < paperH_; ++y)
    for (DWORD x = 0; x < paperW_; ++x) {
      // The image is 100 pixels narrower, so the half margin is 50 pixels; the expected left edge
      // is 48, the next lower multiple of 8. Placement copies whole bytes, so the black width is
      // iw rounded up to 8. The image is 20 lines shorter, which leaves 10 white lines above and
      // below.
      const bool inside = x >= 48 && x < 48 + ((iw + 7) / 8) * 8 && y >= 10 && y < paperH_ - 10;
      ASSERT_EQ(GetBit(job->fmBits, lb, x, y), inside ? 0 : 1) << x << "," << y;
    }
  job->CenterImage = 0;
  Band_FreePageResource(job);
  // After the page resource is freed, the adjustment has no buffer and must report 0.
  EXPECT_EQ(Band_WholePageAdjust(job), 0);
}

TEST_F(PageChain, ScaleDownToMultiplesOf32) {
  PageJob* job = MakeJob(8);
  job->ScaleOption = 1;
  job->imgScale = 500;
  std::memset(job->fmBits, 0, job->size);
  const DWORD w = job->fmWidth, h = job->fmHeight;
  ASSERT_EQ(Band_ScalePage(job), 1);
  // At 50 %, each side is halved and taken down to a multiple of 32; a width of 700 would give 350
  // and then 320. The effective imgScale may drop below 500 to match that rounding, but must stay
  // above 400.
  EXPECT_EQ(job->fmWidth, w * 500 / 1000 / 32 * 32);
  EXPECT_EQ(job->fmHeight, h * 500 / 32000 * 32);
  EXPECT_EQ(job->fmWidthBytes, job->fmWidth);
  EXPECT_LE(job->imgScale, 500);
  EXPECT_GT(job->imgScale, 400);
  // The scaled page is black where the page was drawn.
  EXPECT_EQ(job->fmBits[0], 0);
}

TEST_F(PageChain, ZoomKeepsTopLeftPartThenFillsThePage) {
  PageJob* job = MakeJob(8);
  job->imgScale = 2000;  // 200 %
  const DWORD w = job->fmWidth, h = job->fmHeight;
  for (DWORD y = 0; y < h; ++y)
    for (DWORD x = 0; x < w; ++x) job->fmBits[y * w + x] = x < w / 2 && y < h / 2 ? 0 : 255;
  // At 200 %, the prescale keeps only the top-left quarter, which is entirely black here. The
  // scale step then enlarges that quarter back to the full page, so the centre pixel must be
  // black.
  ASSERT_EQ(Band_PreScalePage(job), 1);
  EXPECT_EQ(job->fmWidth, w / 2);
  EXPECT_EQ(job->fmHeight, h / 2);
  for (DWORD i = 0; i < job->size; ++i) ASSERT_EQ(job->fmBits[i], 0);
  ASSERT_EQ(Band_ScalePage(job), 1);
  EXPECT_EQ(job->fmWidth, w);
  EXPECT_EQ(job->fmHeight, h);
  EXPECT_EQ(job->fmBits[(h / 2) * w + w / 2], 0);
}

TEST_F(PageChain, NupAndBookletWithoutComposerLeaveThePage) {
  PageJob* two = MakeJob(1);
  two->NUP = 2;
  std::memset(two->fmBits, 0xF0, two->size);
  EXPECT_EQ(Band_PrintOneBandProc(two), 1);
  // With two-up, ContinueProc is 0, so the final one-bit steps are not expected to run for this
  // page.
  EXPECT_EQ(two->ContinueProc, 0u);  // the sheet is finished by the N-up composer

  PageJob* booklet = MakeJob(1, 64, 24);
  booklet->BookletMode = DUPLEX_BOOKLET;
  booklet->orientation = 2;
  std::vector<BYTE> src(booklet->size);
  FillRandom(src, 23);
  Fill(booklet, src);
  ASSERT_EQ(Band_PrintOneBandProc(booklet), 1);
  // Landscape booklet pages are turned counter-clockwise.
  EXPECT_EQ(booklet->fmWidth, 24u);
  EXPECT_EQ(booklet->fmHeight, 64u);
  // After the counter-clockwise turn, the 64 x 24 page is 24 wide (3 line bytes) and 64 tall. Its
  // top-left source pixel lands at (0,63), the bottom-left corner.
  EXPECT_EQ(GetBit(booklet->fmBits, 3, 0, 63), GetBit(src, 8, 0, 0));

  EXPECT_EQ(Band_PrintOneBandProc(nullptr), 0);
  EXPECT_EQ(Band_EnhanceProc(nullptr), 0);
}

TEST_F(PageChain, SavePageWritesBottomUpBmp) {
  char dirTemplate[] = "/tmp/pagechain-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  PageJob* job = MakeJob(1, 40, 3);
  job->epPageIndex = 7;
  std::memset(job->fmBits, 0, job->size);
  job->fmBits[0] = 0x80;  // top-left pixel
  auto wide = plat::FromUtf8(dir);
  std::memcpy(job->SavePath, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  ASSERT_EQ(Band_SavePage(job), 1);
  ASSERT_EQ(Band_SavePage(job), 1);  // a second dump gets its own name
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 2u);
  // Dump names start with "p" and the page index, 7 here. The second dump must not overwrite the
  // first, so two files must exist.
  EXPECT_EQ(files[0].filename().string().rfind("p7-", 0), 0u);
  EXPECT_EQ(files[0].extension(), ".bmp");
  std::ifstream in(files[0], std::ios::binary);
  std::vector<BYTE> bmp((std::istreambuf_iterator<char>(in)), {});
  // A 40 x 3 one-bit BMP needs 5 bytes per line, padded to 8. The file is 14 header bytes, 40 info
  // bytes, a two-entry palette of 8 bytes and 3 lines of 8, which makes 86, with the pixels at
  // offset 62. The value 23622 at offset 38 is 600 dpi in pixels per metre.
  ASSERT_EQ(bmp.size(), 14u + 40 + 8 + 8 * 3);
  auto u32 = [&](size_t o) { return bmp[o] | bmp[o + 1] << 8 | bmp[o + 2] << 16 | bmp[o + 3] << 24; };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(u32(2), bmp.size());
  EXPECT_EQ(u32(10), 62u);
  EXPECT_EQ(u32(18), 40u);
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(bmp[28], 1);
  EXPECT_EQ(u32(38), 23622u);
  EXPECT_EQ(bmp[62 + 2 * 8], 0x80);  // top line stored last
  EXPECT_EQ(bmp[62], 0);

  job->SavePath[0] = 0;
  // Both an empty save path and a folder that does not exist are expected to make the dump report
  // 0.
  EXPECT_EQ(Band_SavePage(job), 0);
  wide = plat::FromUtf8(dir + "/missing/folder");
  std::memcpy(job->SavePath, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  EXPECT_EQ(Band_SavePage(job), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
