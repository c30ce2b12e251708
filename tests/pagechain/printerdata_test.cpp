// Chain steps that follow the printer data: the "mirror" switch and the
// custom halftone cell file ("HNAME", "HWIDTH", "HHEIGHT").
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "band.h"
#include "bits.h"
#include "plat.h"
#include "windows.h"

using namespace pagechain_test;

namespace {

// Each test gets a new temporary directory made the machine root, with one printer added in it;
// SetDword and SetString store printer data under that printer, and TearDown deletes the whole
// directory.
class PrinterData : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/pagechain_root_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
    Band_SetStepDelay(0);
    // Value-initialised, so every field not set below is null or zero.
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = const_cast<LPWSTR>(u"Chain Laser");
    pi.pDriverName = const_cast<LPWSTR>(u"Brinwell Mono");
    pi.pPortName = const_cast<LPWSTR>(u"NUL:");
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // An ASSERT inside a void helper returns from the helper only; the calling test carries on after
  // a failed store.
  void SetDword(const char16_t* name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof value),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void SetString(const char16_t* name, const std::string& utf8) {
    std::u16string v = plat::FromUtf8(utf8);
    // REG_SZ sizes are in bytes and include the terminator: a 3-unit name takes (3 + 1) * 2 = 8
    // bytes.
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name), REG_SZ, reinterpret_cast<LPBYTE>(v.data()),
                              static_cast<DWORD>((v.size() + 1) * 2)),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  std::string root_;
  HANDLE printer_ = nullptr;
};

TEST_F(PrinterData, MirrorSwitchMirrorsEveryLine) {
  SetDword(u"mirror", 1);
  auto job = std::make_unique<PageJob>();
  job->hPrinter = printer_;
  job->NUP = 1;
  job->feeding = job->orientation = 1;
  job->fmWidth = 64;
  job->fmHeight = 5;
  job->fmWidthBytes = 8;
  job->size = 40;
  job->fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 40));
  // A copy of the page, since Band_EnhanceProc changes fmBits in place.
  std::vector<BYTE> src(40);
  FillRandom(src, 31);
  std::memcpy(job->fmBits, src.data(), 40);
  ASSERT_EQ(Band_EnhanceProc(job.get()), 1);
  // Each output pixel is the inverse of the source pixel in the mirrored column: x = 0 is compared
  // with source column 63 of the same line.
  for (DWORD y = 0; y < 5; ++y)
    for (DWORD x = 0; x < 64; ++x) ASSERT_EQ(GetBit(job->fmBits, 8, x, y), 1 - GetBit(src, 8, 63 - x, y));
  Band_FreePageResource(job.get());
}

TEST_F(PrinterData, CustomCellReplacesTheDeviceCellOnlyWhenComplete) {
  const std::string file = root_ + "/cell.bin";
  std::vector<BYTE> custom(64 * 64, 255);  // only grey 255 stays white
  auto run = [&](size_t fileBytes) {
    // The temporary stream is closed at the end of this statement, so exactly fileBytes bytes are
    // on disk before the halftone step reads the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(custom.data()),
                                                static_cast<std::streamsize>(fileBytes));
    BYTE device[16 * 16];
    std::memset(device, 1, sizeof device);  // every grey but 0 stays white
    auto job = std::make_unique<PageJob>();
    job->hPrinter = printer_;
    job->Halftone_tbl = device;
    job->ClusterWidth = job->ClusterHeight = 16;
    // One grey byte per pixel going in; after halftoning the 64 pixels pack into 8 bytes per line,
    // as checked below.
    job->fmWidth = job->fmWidthBytes = 64;
    job->fmHeight = 2;
    job->size = 128;
    job->fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 128));
    std::memset(job->fmBits, 200, 128);
    EXPECT_EQ(Band_Gray2Halftone(job.get()), 1);
    EXPECT_EQ(job->fmWidthBytes, 8u);
    const BYTE first = job->fmBits[0];
    Band_FreePageResource(job.get());
    return first;
  };
  // HWIDTH x HHEIGHT is 64 x 64 = 4096 bytes, so run(4096) writes a full cell file and run(4095)
  // one byte short.
  SetString(u"HNAME", file);
  SetDword(u"HWIDTH", 64);
  SetDword(u"HHEIGHT", 64);
  EXPECT_EQ(run(4096), 0x00);  // the custom cell: grey 200 is black
  EXPECT_EQ(run(4095), 0xFF);  // one byte short: the device's cell
}

}  // namespace
