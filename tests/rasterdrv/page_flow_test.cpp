// Document, page and band flow with the page worker threads: page images as
// handed to the threads, threaded and non-threaded runs, blank pages,
// cancellation.
#include "rasterdrv_test.h"

namespace {

class FlowTest : public DriverTest {
 protected:
  // Prints `pages` pages, page k with a black bar at rows 10k..10k+9.
  void PrintDocument(int pages, const std::function<void(int)>& beforePage = nullptr) {
    StartSpoolerJob();
    ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"C:\\docs\\report.txt"), job_));
    for (int k = 0; k < pages; ++k) {
      if (beforePage) beforePage(k);
      ASSERT_TRUE(PrintPage([&](POINTL band) { FillRect(band, {32, 10 * k, 96, 10 * k + 10}); })) << k;
    }
    ASSERT_TRUE(DrvEndDoc(pso_, 0));
  }
  static bool AllWhite(const CapturedPage& p) {
    for (BYTE b : p.bits)
      if (b != 0xFF) return false;
    return true;
  }
  static int Bit(const CapturedPage& p, int x, int y) {
    return (p.bits[static_cast<size_t>(y) * p.lineBytes + x / 8] >> (7 - x % 8)) & 1;
  }
};

}  // namespace

TEST_F(FlowTest, ThreadedAndPlainRunsGiveTheSamePages) {
  std::vector<std::vector<CapturedPage>> runs;
  struct Run {
    DWORD threads;
    ULONGLONG memoryMB;  // 216 MB: one page in flight
  } configs[] = {{0, 0}, {1, 216}, {1, 4096}};
  for (const auto& c : configs) {
    SetDword(u"ThreadJBIG", c.threads);
    Drv_SetAvailMemoryMB(c.memoryMB ? c.memoryMB : 4096);
    pages_.clear();
    Open(Settings());
    ASSERT_EQ(dev_->EnableThreadJBIG, static_cast<SHORT>(c.threads));
    if (c.threads) {
      EXPECT_EQ(dev_->ThreadJBIGMax, c.memoryMB == 216 ? 1u : 30u);
    }
    PrintDocument(4);
    EXPECT_EQ(dev_->m_JobData.PageCount.load(), 4u);
    for (const PageJob& slot : dev_->PageJobs) EXPECT_FALSE(Page_SlotBusy(&slot));
    EXPECT_EQ(dev_->devFlags & PDEV_JOB_STARTED, 0u);
    Close();
    runs.push_back(Pages());
  }
  ASSERT_EQ(runs[0].size(), 4u);
  for (const auto& page : runs[0]) {
    // The bar of page k is black (0 bits) in the captured one-bit page.
    const int k = static_cast<int>(page.index) - 1;
    EXPECT_EQ(Bit(page, 40, 10 * k + 5), 0) << k;
    EXPECT_EQ(Bit(page, 40, 10 * k + 15), 1) << k;
    EXPECT_EQ(Bit(page, 100, 10 * k + 5), 1) << k;
  }
  for (size_t r = 1; r < runs.size(); ++r) {
    ASSERT_EQ(runs[r].size(), runs[0].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
      EXPECT_EQ(runs[r][i].index, runs[0][i].index);
      EXPECT_EQ(runs[r][i].bits, runs[0][i].bits) << "run " << r << " page " << i;
    }
  }
}

TEST_F(FlowTest, DuplexPaperChangeInsertsBlankBackSide) {
  ENVIRONMENT env = Settings();
  env.pdm.DuplexEnable = 1;
  env.dm.dmDuplex = 2;
  Open(env);
  ASSERT_TRUE(dev_->DuplexEnable);
  ASSERT_EQ(dev_->DuplexMode, 171);
  // Page 4 is on another paper: page 3 was a front side, so a blank back
  // side comes first; the document then ends on a front side and gets a
  // blank back side too.
  PrintDocument(4, [&](int k) {
    if (k == 3) dev_->dm.dm.dmPaperSize = 9;
  });
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 6u);
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].index, i + 1);
  EXPECT_FALSE(AllWhite(pages[2]));
  EXPECT_TRUE(AllWhite(pages[3]));
  EXPECT_FALSE(AllWhite(pages[4]));
  EXPECT_TRUE(AllWhite(pages[5]));
}

TEST_F(FlowTest, SimplexPaperChangeAddsNothing) {
  Open(Settings());
  PrintDocument(3, [&](int k) {
    if (k == 1) dev_->dm.dm.dmPaperSize = 9;
  });
  EXPECT_EQ(Pages().size(), 3u);
}

TEST_F(FlowTest, StartDocTwiceStartsTheJobOnce) {
  Open(Settings());
  StartSpoolerJob();
  ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"C:\\a\\b.txt"), job_));
  EXPECT_EQ(std::u16string(dev_->pwDocName), u"b.txt");
  const std::string name = dev_->JobName;
  Sleep(2);
  ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"other"), job_));
  EXPECT_EQ(std::string(dev_->JobName), name);
  EXPECT_EQ(std::u16string(dev_->pwDocName), u"b.txt");
  EXPECT_TRUE(DrvEndDoc(pso_, 0));
}

TEST_F(FlowTest, CancelWhileWaitingForASlot) {
  SetDword(u"ThreadJBIG", 1);
  Drv_SetAvailMemoryMB(216);
  Open(Settings());
  ASSERT_EQ(dev_->ThreadJBIGMax, 1u);
  StartSpoolerJob();
  ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"cancel"), job_));
  // The only slot holds a page still in processing when the job is deleted.
  dev_->PageJobs[0].flag = PAGE_FLAG_PROCESSING;
  ASSERT_TRUE(SetJobW(printer_, job_, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(Page_WaitForFreeSlot(dev_, 0), 0);
  EXPECT_EQ(dev_->ExitAllThread.load(), 1u);
  // The next hook sees the cancel and fails; the document still ends cleanly.
  EXPECT_FALSE(DrvStartPage(pso_));
  EXPECT_TRUE(DrvEndDoc(pso_, 0));
  EXPECT_EQ(dev_->m_JobData.hJBIGThread, nullptr);
  EXPECT_FALSE(Page_SlotBusy(&dev_->PageJobs[0]));
}

TEST_F(FlowTest, CancelDuringTheDocumentStopsThePages) {
  SetDword(u"ThreadJBIG", 1);
  Drv_SetAvailMemoryMB(216);
  Open(Settings());
  StartSpoolerJob();
  ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"cancel"), job_));
  ASSERT_TRUE(PrintPage([&](POINTL band) { FillRect(band, {0, 0, 64, 64}); }));
  ASSERT_TRUE(SetJobW(printer_, job_, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(PrintPage([&](POINTL band) { FillRect(band, {0, 0, 64, 64}); }));
  EXPECT_TRUE(DrvEndDoc(pso_, 0));
  EXPECT_EQ(Pages().size(), 1u);
  for (const PageJob& slot : dev_->PageJobs) EXPECT_FALSE(Page_SlotBusy(&slot));
}

TEST_F(FlowTest, BandProtocolOnOtherSurfaces) {
  Open(Settings());
  SURFOBJ other = *pso_;
  other.iType = STYPE_BITMAP;
  POINTL org;
  EXPECT_FALSE(DrvStartBanding(&other, &org));
  EXPECT_FALSE(DrvSendPage(&other));
  PERBANDINFO pbi{};
  EXPECT_TRUE(DrvQueryPerBandInfo(pso_, &pbi));
  EXPECT_FALSE(pbi.bRepeatThisBand);
  EXPECT_EQ(pbi.ulHorzRes, gi_.ulHorzRes);
  EXPECT_FALSE(DrvQueryPerBandInfo(nullptr, &pbi));
}

TEST_F(FlowTest, ResetPDEVCarriesTheRunningJob) {
  SetDword(u"ThreadJBIG", 1);
  Open(Settings());
  StartSpoolerJob();
  ASSERT_TRUE(DrvStartDoc(pso_, const_cast<LPWSTR>(u"reset"), job_));
  ASSERT_TRUE(PrintPage([&](POINTL band) { FillRect(band, {0, 0, 64, 64}); }));
  // The application changes the settings between pages: a new record.
  ENVIRONMENT env = Settings();
  env.dm.dmOrientation = 2;
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV fresh = DrvEnablePDEV(&env.dm, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di,
                               &di, hdev_, const_cast<LPWSTR>(u"Test Laser"), printer_);
  ASSERT_NE(fresh, nullptr);
  DeviceRecord* n = reinterpret_cast<DeviceRecord*>(fresh);
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(dev_), fresh));
  EXPECT_NE(n->devFlags & PDEV_JOB_STARTED, 0u);
  EXPECT_EQ(n->epPageCount, 1u);
  EXPECT_EQ(n->m_JobData.PageCount.load(), 1u);
  EXPECT_EQ(n->JobId, job_);
  EXPECT_EQ(std::string(n->JobName), std::string(dev_->JobName));
  EXPECT_EQ(n->orientation, 2);
  EXPECT_EQ(dev_->m_JobData.hJBIGThread, nullptr);
  // The engine drops the old device context and goes on with the new one.
  EngUnlockSurface(pso_);
  pso_ = nullptr;
  DrvDisableSurface(reinterpret_cast<DHPDEV>(dev_));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(dev_));
  dev_ = n;
  ASSERT_TRUE(EngHost_CompleteDevice(hdev_, fresh, &gi, &di));
  DrvCompletePDEV(fresh, hdev_);
  hsurf_ = DrvEnableSurface(fresh);
  ASSERT_NE(hsurf_, nullptr);
  pso_ = EngLockSurface(hsurf_);
  ASSERT_TRUE(PrintPage([&](POINTL band) { FillRect(band, {0, 0, 64, 64}); }));
  ASSERT_TRUE(DrvEndDoc(pso_, 0));
  EXPECT_EQ(dev_->m_JobData.PageCount.load(), 2u);
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].index, 2u);
  EXPECT_GT(pages[1].width, pages[1].height);  // landscape
}
