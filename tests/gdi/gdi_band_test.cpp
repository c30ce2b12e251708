// Printer device contexts through the test driver: the band protocol, what
// each band receives, hook routing, the spooled job and cancellation.
#include <cstring>

#include "gdi_test.h"

namespace {

// A page with every kind of call, several of them across band borders.
void DrawRichPage(HDC dc) {
  // Whiteness over the whole 256 x 200 page first, so every band draws on the same known
  // background.
  ASSERT_TRUE(PatBlt(dc, 0, 0, 256, 200, WHITENESS));
  HBRUSH grey = CreateSolidBrush(RGB(90, 90, 90));
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 0));
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 0, 200));
  HPEN dashed = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
  HGDIOBJ oldBrush = SelectObject(dc, grey);
  HGDIOBJ oldPen = SelectObject(dc, wide);
  EXPECT_TRUE(Rectangle(dc, 10, 40, 120, 150));
  SelectObject(dc, hatch);
  // The ellipse spans y 30 to 180, across band borders at 64 and 128; the polyline below spans y 5
  // to 195 and crosses 192 too.
  EXPECT_TRUE(Ellipse(dc, 100, 30, 240, 180));
  SelectObject(dc, dashed);
  POINT zigzag[] = {{5, 5}, {60, 190}, {120, 10}, {180, 195}, {250, 60}};
  EXPECT_TRUE(Polyline(dc, zigzag, 5));
  POINT tri[] = {{30, 160}, {90, 199}, {5, 199}};
  SelectObject(dc, grey);
  EXPECT_TRUE(Polygon(dc, tri, 3));
  // A nearly flat line from row 63 to row 65, across the border between the first two 64-line
  // bands.
  EXPECT_TRUE(MoveToEx(dc, 0, 63, nullptr));
  EXPECT_TRUE(LineTo(dc, 255, 65));
  HFONT font = CreateFontW(-28, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Liberation Sans");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 120, 0));
  // A 28-pixel font at y 50 puts the text across the border at row 64.
  EXPECT_TRUE(TextOutW(dc, 20, 50, u"Band edge", 9));
  // A gradient image of 64 x 48 pixels stretched over band borders.
  std::vector<BYTE> img(64 * 3 * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      BYTE* p = &img[(y * 64 + x) * 3];
      p[0] = static_cast<BYTE>(x * 4), p[1] = static_cast<BYTE>(y * 5), p[2] = static_cast<BYTE>(255 - x * 2);
    }
  BITMAPINFO bmi = {};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, 48, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // StretchDIBits returns the number of source lines, 48; this copy is enlarged to 96 x 80 at row
  // 100, so it spans rows 100 to 179, across the border at 128.
  EXPECT_EQ(StretchDIBits(dc, 150, 100, 96, 80, 0, 0, 64, 48, img.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 48);
  // Rows 5 to 52: inside the first 64-line band but across the borders of the 37- and 7-line bands
  // used later.
  EXPECT_EQ(StretchDIBits(dc, 170, 5, 64, 48, 0, 0, 64, 48, img.data(), &bmi, DIB_RGB_COLORS, SRCCOPY), 48);
  // The old objects are selected back before the new ones are deleted, so no deleted object stays
  // selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(font);
  DeleteObject(grey);
  DeleteObject(hatch);
  DeleteObject(wide);
  DeleteObject(dashed);
}

// Prints one page drawn by `draw`; returns the page image the driver made.
template <class F>
std::vector<BYTE> PrintOnePage(HDC dc, F&& draw) {
  // Callers read the finished page through LastPage and the driver log after the document has
  // ended.
  DOCINFOW di = {sizeof di, u"one page", nullptr, nullptr, 0};
  EXPECT_GT(StartDocW(dc, &di), 0);
  EXPECT_GT(StartPage(dc), 0);
  draw(dc);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  return {};
}

class BandTest : public GdiTest {};

TEST_F(BandTest, EnablesTheDriverAsTheEngineDoesAndReportsItsCaps) {
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr) << GetLastError();
  // The test driver's default page: 256 x 200 printable dots at 100 dots per inch, starting 20
  // lines below the paper's top edge on a 276-dot-wide sheet.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 256);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 200);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 100);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 20);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 276);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING);
  EXPECT_TRUE(DeleteDC(dc));
  const std::string log = DriverLog();
  const char* order[] = {"DrvEnableDriver version=30100", "DrvEnablePDEV", "DrvEnableSurface banding=1",
                         "DrvDisableSurface", "DrvDisablePDEV", "DrvDisableDriver"};
  size_t at = 0;
  for (const char* step : order) {
    // Each step is searched from where the previous one was found, so a step logged before its
    // predecessor fails.
    size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " missing or out of order in\n" << log;
    at = found;
  }
}

TEST_F(BandTest, BandsRunFromStartBandingUntilTheDriverEndsThePage) {
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr);
  PrintOnePage(dc, [](HDC h) {
    // Rows 50 to 149 fall in bands 0 (rows 0 to 63), 1 (64 to 127) and 2 (128 to 191).
    PatBlt(h, 10, 50, 90, 100, BLACKNESS);  // bands 0, 1 and 2
    PatBlt(h, 0, 195, 20, 5, BLACKNESS);    // the last, partial band
  });
  DeleteDC(dc);
  EXPECT_EQ(LogLines("DrvStartBanding").size(), 1u);
  // 200 lines in bands of 64 give four bands: three full ones and a last of 8 lines, rows 192 to
  // 199.
  EXPECT_EQ(LogLines("DrvNextBand").size(), 4u);  // 200 lines in bands of 64
  // A banding driver hands its page over band by band, so DrvSendPage is never called.
  EXPECT_EQ(LogLines("DrvSendPage").size(), 0u);
  const std::vector<std::string> blts = LogLines("DrvBitBlt");
  const std::vector<std::string> expected = {
      "DrvBitBlt band=0 clip=0,0,256,64", "DrvBitBlt band=1 clip=0,0,256,64", "DrvBitBlt band=2 clip=0,0,256,64",
      "DrvBitBlt band=3 clip=0,0,256,8"};
  EXPECT_EQ(blts, expected);
}

// A top-down DIB prints like the same image stored bottom-up, for whole
// images, parts of them, parts reaching past their edges, enlarged or not.
TEST_F(BandTest, TopDownAndBottomUpDibsPrintAlike) {
  const int w = 64, h = 48;
  std::vector<BYTE> topDown(w * 3 * h), bottomUp(w * 3 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = &topDown[(y * w + x) * 3];
      p[0] = static_cast<BYTE>(x * 4), p[1] = static_cast<BYTE>(y * 5), p[2] = static_cast<BYTE>((x * y) & 0xFF);
      // Row y of the top-down image is stored as row h - 1 - y of the bottom-up one, so both hold
      // the same picture.
      std::memcpy(&bottomUp[((h - 1 - y) * w + x) * 3], p, 3);
    }
  struct Part {
    int xDest, yDest, destW, destH, xSrc, ySrc, srcW, srcH;  // ySrc counted from the top line
  };
  // The last part starts 6 columns and 4 lines before the image, so part of its source lies
  // outside it; the third part enlarges 30 x 20 to 90 x 60.
  const Part parts[] = {
      {0, 0, 64, 48, 0, 0, 64, 48},      {100, 70, 30, 20, 10, 5, 30, 20},  {60, 130, 90, 60, 4, 8, 30, 20},
      {200, 10, 40, 40, 40, 30, 40, 40}, {5, 150, 20, 30, -6, -4, 20, 30},
  };
  std::vector<BYTE> pages[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "top-down" : "bottom-up");
    HDC dc = CreatePrinterDC();
    ASSERT_NE(dc, nullptr);
    PrintOnePage(dc, [&](HDC hdc) {
      BITMAPINFO bmi = {};
      // A negative height marks the top-down layout.
      bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, i == 0 ? -h : h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      for (const Part& p : parts) {
        // For the bottom-up DIB the source origin counts from the bottom line: a part starting 5
        // lines from the top with 20 lines starts at 48 - 5 - 20 = 23.
        const int ySrc = i == 0 ? p.ySrc : h - p.ySrc - p.srcH;
        EXPECT_EQ(StretchDIBits(hdc, p.xDest, p.yDest, p.destW, p.destH, p.xSrc, ySrc, p.srcW, p.srcH,
                                i == 0 ? topDown.data() : bottomUp.data(), &bmi, DIB_RGB_COLORS, SRCCOPY),
                  p.srcH);
      }
    });
    DeleteDC(dc);
    pages[i] = LastPage();
  }
  size_t ink = 0;
  for (BYTE b : pages[0]) ink += b != 0xFF;
  // The page must carry ink, so equality is not between two blank pages.
  EXPECT_GT(ink, 10000u);
  EXPECT_EQ(pages[0], pages[1]);
}

// The page a banding driver assembles equals the page drawn in one piece,
// whatever the band height: every band sees exactly its part.
TEST_F(BandTest, BandedPageEqualsThePageDrawnWhole) {
  // Band height 0 makes the driver take the page in one piece, which is why DrvSendPage appears
  // once.
  SetDword(u"TestBand", 0);
  HDC whole = CreatePrinterDC();
  ASSERT_NE(whole, nullptr);
  PrintOnePage(whole, DrawRichPage);
  DeleteDC(whole);
  EXPECT_EQ(LogLines("DrvSendPage").size(), 1u);
  const std::vector<BYTE> reference = LastPage();
  DumpLastPage("whole");
  ASSERT_EQ(reference.size(), 256u * 200 * 3);
  size_t ink = 0;
  for (BYTE b : reference) ink += b != 0xFF;
  EXPECT_GT(ink, 20000u);  // the page is really drawn
  // 37 and 7 do not divide 200, so their last band is partial.
  for (DWORD band : {64u, 37u, 7u}) {
    SCOPED_TRACE(band);
    SetDword(u"TestBand", band);
    ClearDriverLog();
    HDC dc = CreatePrinterDC();
    ASSERT_NE(dc, nullptr);
    PrintOnePage(dc, DrawRichPage);
    DeleteDC(dc);
    // Bands are 200 over the band height, rounded up: 4 for 64, 6 for 37 (five full and 15 lines),
    // 29 for 7 (28 full and 4 lines).
    EXPECT_EQ(LogLines("DrvNextBand").size(), (200 + band - 1) / band);
    std::vector<BYTE> page = LastPage();
    DumpLastPage("band" + std::to_string(band));
    ASSERT_EQ(page.size(), reference.size());
    size_t diff = 0;
    for (size_t i = 0; i < page.size(); ++i) diff += page[i] != reference[i];
    EXPECT_EQ(diff, 0u);
  }
}

TEST_F(BandTest, UnhookedCallsGoToTheEngineWithTheSameResult) {
  // With an engine-managed surface the engine can draw whatever the driver does not hook.
  SetDword(u"TestSurface", 1);  // an engine-managed surface the engine can draw on
  HDC all = CreatePrinterDC();
  ASSERT_NE(all, nullptr);
  PrintOnePage(all, DrawRichPage);
  DeleteDC(all);
  const std::vector<BYTE> reference = LastPage();
  EXPECT_FALSE(LogLines("DrvTextOut").empty());
  EXPECT_FALSE(LogLines("DrvStrokeAndFillPath").empty());

  // Only bit-block transfers are hooked now; text and paths must be drawn by the engine and still
  // give the reference page.
  SetDword(u"TestHooks", HOOK_BITBLT);
  ClearDriverLog();
  HDC some = CreatePrinterDC();
  ASSERT_NE(some, nullptr);
  PrintOnePage(some, DrawRichPage);
  DeleteDC(some);
  EXPECT_FALSE(LogLines("DrvBitBlt").empty());
  for (const char* fn : {"DrvTextOut", "DrvStrokePath", "DrvFillPath", "DrvStrokeAndFillPath", "DrvLineTo",
                         "DrvStretchBlt"})
    EXPECT_TRUE(LogLines(fn).empty()) << fn;
  EXPECT_EQ(LastPage(), reference);
}

TEST_F(BandTest, JobLandsInTheSpoolStoreWithTheDriversBytes) {
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr);
  // A name with a drive letter and backslashes must come back unchanged in the job.
  DOCINFOW di = {sizeof di, u"C:\\docs\\report.txt", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    PatBlt(dc, page * 50, 0, 40, 200, BLACKNESS);
    ASSERT_GT(EndPage(dc), 0);
  }
  // Taken after the second EndPage, so it holds the second page.
  const std::vector<BYTE> last = LastPage();
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  EXPECT_EQ(LogLines("DrvStartDoc job=" + std::to_string(job)).size(), 1u);
  // flags=0 marks a document that ended normally; abandoned ones log flags=1.
  EXPECT_EQ(LogLines("DrvEndDoc flags=0").size(), 1u);

  DWORD needed = 0, count = 0;
  EnumJobsW(Printer(), 0, 10, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumJobsW(Printer(), 0, 10, 2, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  const JOB_INFO_2W* info = reinterpret_cast<const JOB_INFO_2W*>(buf.data());
  EXPECT_EQ(info->JobId, static_cast<DWORD>(job));
  EXPECT_EQ(std::u16string(info->pDocument), u"C:\\docs\\report.txt");
  EXPECT_EQ(info->Status & JOB_STATUS_SPOOLING, 0u);
  EXPECT_EQ(info->TotalPages, 2u);

  char path[512];
  ASSERT_TRUE(Spl_GetJobSpoolFile(info->JobId, path, sizeof path));
  const std::string data = ReadFile(path);
  EXPECT_EQ(data.size(), info->Size);
  // Each page is stored as a binary PPM: this 15-byte header followed by 256 * 200 * 3 = 153600
  // pixel bytes.
  const std::string header = "P6\n256 200\n255\n";
  ASSERT_EQ(data.size(), 2 * (header.size() + last.size()));
  EXPECT_EQ(data.compare(0, header.size(), header), 0);
  // The second page as the driver wrote it (R, G, B from its B, G, R image).
  const size_t second = header.size() * 2 + last.size();
  bool same = true;
  for (size_t i = 0; i < last.size() && same; i += 3)
    same = static_cast<BYTE>(data[second + i]) == last[i + 2] && static_cast<BYTE>(data[second + i + 2]) == last[i];
  EXPECT_TRUE(same);
}

TEST_F(BandTest, JobDeletedWhilePrintingMakesEngCheckAbortTrueAndLeavesNoJob) {
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di = {sizeof di, u"doomed", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  PatBlt(dc, 0, 0, 100, 100, BLACKNESS);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  PatBlt(dc, 0, 0, 100, 100, BLACKNESS);
  // Another user deletes the job while page 2 is being drawn.
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &other, nullptr));
  // The delete goes through a second printer handle, as another user's would.
  ASSERT_TRUE(SetJobW(other, static_cast<DWORD>(job), 0, nullptr, JOB_CONTROL_DELETE));
  JOB_INFO_1W* info = nullptr;
  DWORD needed = 0;
  GetJobW(other, static_cast<DWORD>(job), 1, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetJobW(other, static_cast<DWORD>(job), 1, buf.data(), needed, &needed));
  info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  // While the context still has the job open, it is only marked as deleting.
  EXPECT_TRUE(info->Status & JOB_STATUS_DELETING);

  // The next page end sees the deleted job: the band loop is told abort=1 and EndPage returns
  // SP_USERABORT.
  EXPECT_EQ(EndPage(dc), SP_USERABORT);
  EXPECT_EQ(LogLines("DrvNextBand abort=1").size(), 1u);
  // AbortDoc ends the document with flags=1; once the context is gone the job no longer exists.
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_EQ(LogLines("DrvEndDoc flags=1").size(), 1u);
  DeleteDC(dc);
  // count starts at 5 so the check shows EnumJobsW wrote zero into it.
  DWORD count = 5;
  EXPECT_TRUE(EnumJobsW(other, 0, 10, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(GetJobW(other, static_cast<DWORD>(job), 1, buf.data(), needed, &needed));
  ClosePrinter(other);
}

TEST_F(BandTest, EscapesReachTheDriver) {
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr);
  char out[8] = {};
  // Three input bytes and an eight-byte output buffer; the log shows both sizes reached the
  // driver, and 7 is the driver's return value.
  EXPECT_EQ(ExtEscape(dc, 4242, 3, "abc", sizeof out, out), 7);
  EXPECT_EQ(LogLines("DrvEscape 4242 in=3 out=8").size(), 1u);
  EXPECT_EQ(ExtEscape(dc, 99, 0, nullptr, 0, nullptr), 0);
  DeleteDC(dc);
}

TEST_F(BandTest, DrawingOutsideAPageAndOnStaleHandlesFails) {
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr);
  // No StartPage yet, so drawing fails.
  EXPECT_FALSE(Rectangle(dc, 0, 0, 10, 10));  // no page started
  EXPECT_EQ(StartPage(dc), SP_ERROR);         // no document started
  DOCINFOW di = {sizeof di, u"x", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  EXPECT_EQ(StartDocW(dc, &di), SP_ERROR);  // one document at a time
  // Deleting the context in the middle of a document abandons the job.
  EXPECT_TRUE(DeleteDC(dc));
  // flags=1 is the same abandon mark AbortDoc gives, and no job remains afterwards.
  EXPECT_EQ(LogLines("DrvEndDoc flags=1").size(), 1u);
  DWORD needed = 0, count = 7;
  EXPECT_TRUE(EnumJobsW(Printer(), 0, 10, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
  // A second delete of the same handle fails, and the stale handle reports 0 for HORZRES.
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 0);
  // A context for a printer that is not installed is not created.
  EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
}

TEST_F(BandTest, ResetDCMovesARunningDocumentToTheNewDevice) {
  HDC dc = CreatePrinterDC();
  ASSERT_NE(dc, nullptr);
  DOCINFOW di = {sizeof di, u"reset", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  DEVMODEW dm = {};
  dm.dmSize = sizeof dm;
  // Between pages ResetDCW returns the same handle and calls DrvResetPDEV once.
  EXPECT_EQ(ResetDCW(dc, &dm), dc);
  EXPECT_EQ(LogLines("DrvResetPDEV").size(), 1u);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(ResetDCW(dc, &dm), nullptr);  // not inside a page
  PatBlt(dc, 0, 0, 10, 10, BLACKNESS);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // Both pages, before and after the reset, were written.
  EXPECT_EQ(LogLines("page written=1").size(), 2u);
}

}  // namespace
