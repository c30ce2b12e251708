// Test support for the graphics driver: a fresh machine root with a printer
// of this family, and a device context driven the way the engine drives it
// (DrvEnableDriver, the engine's device, DrvEnablePDEV, DrvEnableSurface),
// with the pages handed to the worker threads captured for inspection.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "drv.h"
#include "engine_host.h"
#include "settings.h"
#include "stream_writer.h"
#include "windows.h"

// DriverFeature of a plain GDI printer.
inline constexpr DWORD kGdiPrinter = 1u << 27;

struct CapturedPage {
  DWORD index;      // epPageIndex
  DWORD plane;      // TwinPageIndex
  DWORD width, height, lineBytes;
  std::vector<BYTE> bits;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rasterdrv_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
    Drv_SetTempDirDelay(0);
    Prnt_SetWriteRetryDelay(0);
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = const_cast<LPWSTR>(u"Test Laser");
    pi.pDriverName = const_cast<LPWSTR>(u"Brinwell Mono");
    pi.pPortName = const_cast<LPWSTR>(u"NUL:");
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr) << GetLastError();
    SetDword(u"DriverFeature", kGdiPrinter);
    // A6, A4 and Letter, each printable on both sides (attribute 0x100).
    SetString(u"DriverPaperFormat", u"260|258|271|");
    Page_SetCaptureHook(&DriverTest::Capture, this);
  }

  void TearDown() override {
    Close();
    Page_SetCaptureHook(nullptr, nullptr);
    Drv_SetAvailMemoryMB(0);
    if (printer_) ClosePrinter(printer_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void SetDword(const char16_t* name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof value),
              (DWORD)ERROR_SUCCESS);
  }
  void SetString(const char16_t* name, const char16_t* value) {
    std::u16string v(value);
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name), REG_SZ,
                              reinterpret_cast<LPBYTE>(v.data()), static_cast<DWORD>((v.size() + 1) * 2)),
              (DWORD)ERROR_SUCCESS);
  }

  // Default settings on A6 paper at 600 dpi.
  ENVIRONMENT Settings() {
    ENVIRONMENT env{};
    SetDefaultDevMode(&env, u"Test Laser", 1);
    env.dm.dmPaperSize = 70;
    env.dm.dmPaperWidth = 1050;
    env.dm.dmPaperLength = 1480;
    return env;
  }

  // Creates the device context and its surface like the engine.
  void Open(const ENVIRONMENT& env) {
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof ded_, &ded_));
    hdev_ = EngHost_CreateDevice(&ded_, printer_, nullptr, nullptr);
    ASSERT_NE(hdev_, nullptr);
    std::memset(&gi_, 0, sizeof gi_);
    std::memset(&di_, 0, sizeof di_);
    ENVIRONMENT copy = env;
    DHPDEV dhpdev = DrvEnablePDEV(&copy.dm, nullptr, 0, nullptr, sizeof gi_, reinterpret_cast<ULONG*>(&gi_),
                                  sizeof di_, &di_, hdev_, const_cast<LPWSTR>(u"Test Laser"), printer_);
    ASSERT_NE(dhpdev, nullptr);
    dev_ = reinterpret_cast<DeviceRecord*>(dhpdev);
    ASSERT_TRUE(EngHost_CompleteDevice(hdev_, dhpdev, &gi_, &di_));
    DrvCompletePDEV(dhpdev, hdev_);
    hsurf_ = DrvEnableSurface(dhpdev);
    ASSERT_NE(hsurf_, nullptr);
    pso_ = EngLockSurface(hsurf_);
    ASSERT_NE(pso_, nullptr);
  }

  void Close() {
    if (pso_) EngUnlockSurface(pso_);
    pso_ = nullptr;
    if (dev_) {
      DrvDisableSurface(reinterpret_cast<DHPDEV>(dev_));
      DrvDisablePDEV(reinterpret_cast<DHPDEV>(dev_));
    }
    dev_ = nullptr;
    if (hdev_) EngHost_DeleteDevice(hdev_);
    hdev_ = nullptr;
    if (job_) EndDocPrinter(printer_);
    job_ = 0;
  }

  // A spooler job for the document (its id lets the driver see a cancel).
  DWORD StartSpoolerJob() {
    DOC_INFO_1W di{};
    di.pDocName = const_cast<LPWSTR>(u"test document");
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&di));
    EXPECT_NE(job_, 0u);
    return job_;
  }

  // One page: StartPage, the drawing (called once per band with the band's
  // origin), the band loop, SendPage.
  template <class Draw>
  bool PrintPage(Draw draw) {
    if (!DrvStartPage(pso_)) return false;
    POINTL org = {dev_->BandOrgX, dev_->BandOrgY};
    if (!dev_->BandFitsPage && !DrvStartBanding(pso_, &org)) return false;
    while (org.x != -1) {
      draw(org);
      if (dev_->BandFitsPage) return DrvSendPage(pso_) != FALSE;
      if (!DrvNextBand(pso_, &org)) return false;
    }
    return true;
  }

  // Black rectangle in page coordinates, drawn into the current band.
  void FillRect(POINTL band, RECTL page, ULONG rgb = 0) {
    BRUSHOBJ* brush = EngHost_CreateSolidBrush(pso_, rgb);
    RECTL r = {page.left - band.x, page.top - band.y, page.right - band.x, page.bottom - band.y};
    CLIPOBJ* clip = EngHost_CreateClip(&r, 1, nullptr);
    EngHost_Paint(pso_, clip, brush, nullptr, 0x0D0D);
    EngHost_DeleteClip(clip);
    EngHost_DeleteBrush(brush);
  }

  std::vector<CapturedPage> Pages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_;
  }

  static void Capture(const PageJob* job, void* self) {
    auto* t = static_cast<DriverTest*>(self);
    CapturedPage p{job->epPageIndex, static_cast<DWORD>(job->TwinPageIndex), job->fmWidth, job->fmHeight,
                   job->fmWidthBytes, {}};
    if (job->fmBits) p.bits.assign(job->fmBits, job->fmBits + static_cast<size_t>(job->fmWidthBytes) * job->fmHeight);
    std::lock_guard<std::mutex> lock(t->mutex_);
    t->pages_.push_back(std::move(p));
  }

  std::string root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  DRVENABLEDATA ded_{};
  HDEV hdev_ = nullptr;
  GDIINFO gi_{};
  DEVINFO di_{};
  DeviceRecord* dev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* pso_ = nullptr;
  std::mutex mutex_;
  std::vector<CapturedPage> pages_;
};

// A bare device record for the routines that need no engine.
inline DeviceRecord* NewRecord() {
  DeviceRecord* dev = new DeviceRecord();
  dev->BeginID = PDEV_BEGIN_ID;
  dev->EndID = PDEV_END_ID;
  dev->size = sizeof(DeviceRecord);
  return dev;
}
