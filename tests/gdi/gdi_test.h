// A fresh machine root with a printer whose graphics driver is the test
// driver (tests/gdi/testdrv), and helpers to read what the driver saw.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "windows.h"
#include "winddi.h"
#include "wingdi.h"

// Each test runs against a new temporary machine root that holds one printer, kPrinter, whose
// model names the test driver library as its graphics driver. The test also opens that library
// itself so it can read the driver's log and its last page.
class GdiTest : public ::testing::Test {
 protected:
  static constexpr const char16_t* kPrinter = u"Test Printer";

  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/gdi_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
    // The test keeps the driver loaded to read its log.
    driver_ = dlopen(TESTDRV_PATH, RTLD_NOW);
    // dlerror supplies the loader's reason when the driver library cannot be opened.
    ASSERT_NE(driver_, nullptr) << dlerror();
    log_ = reinterpret_cast<const char* (*)()>(dlsym(driver_, "TestDrv_Log"));
    clear_ = reinterpret_cast<void (*)()>(dlsym(driver_, "TestDrv_ClearLog"));
    lastPage_ = reinterpret_cast<const BYTE* (*)(size_t*)>(dlsym(driver_, "TestDrv_LastPage"));
    // All three exports must resolve before clear_ is called on the next line.
    ASSERT_TRUE(log_ && clear_ && lastPage_);
    // A library that is already loaded in this process is not loaded again by dlopen, so its log
    // and last page may still hold output from an earlier test until they are cleared here.
    clear_();
    // The first printer added becomes printers_.front(), which is the handle Printer() returns.
    AddPrinter(kPrinter);
  }

  void TearDown() override {
    // Every handle in printers_ is closed here, including handles that tests open themselves and
    // push onto the list.
    for (HANDLE h : printers_) ClosePrinter(h);
    if (driver_) dlclose(driver_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(root_, ec);
  }

  HANDLE AddPrinter(const char16_t* name) {
    PRINTER_INFO_2W info = {};
    // The PRINTER_INFO_2W name fields are non-const pointers, so they point into these local
    // mutable strings.
    std::u16string printerName(name), port(u"NUL:"), driver(u"Test Driver");
    info.pPrinterName = printerName.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(h, nullptr) << "AddPrinterW error " << GetLastError();
    printers_.push_back(h);
    // The model installation names the graphics driver library.
    HKEY key;
    // The GraphicsDriver value written under the "Test Driver" model key holds the path of the
    // driver library.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\Brinwell\\Printer\\Test Driver", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::u16string path = plat::FromUtf8(TESTDRV_PATH);
    // The byte count includes the terminating null: a 10-character path is stored as (10 + 1) * 2
    // = 22 bytes.
    RegSetValueExW(key, u"GraphicsDriver", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return h;
  }

  // Returns the first printer added, which is kPrinter from SetUp.
  HANDLE Printer() const { return printers_.front(); }

  void SetDword(const char16_t* name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(Printer(), const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof value),
              ERROR_SUCCESS);
  }

  HDC CreatePrinterDC() { return CreateDCW(nullptr, kPrinter, nullptr, nullptr); }

  std::string DriverLog() const { return log_(); }
  void ClearDriverLog() { clear_(); }
  std::vector<BYTE> LastPage() const {
    size_t n = 0;
    const BYTE* p = lastPage_(&n);
    return std::vector<BYTE>(p, p + n);
  }
  // Lines of the driver log that begin with the prefix.
  std::vector<std::string> LogLines(const std::string& prefix) const {
    std::vector<std::string> out;
    std::string log = DriverLog();
    size_t pos = 0;
    while (pos < log.size()) {
      size_t end = log.find('\n', pos);
      std::string line = log.substr(pos, end - pos);
      // rfind(prefix, 0) == 0 tests whether the line starts with prefix, so an empty prefix
      // matches every line.
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
      pos = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
  }

  // With BW_GDI_DUMP set, writes the last page the driver made to that
  // folder as NAME.ppm (for looking at it while debugging).
  void DumpLastPage(const std::string& name) const {
    const char* dir = getenv("BW_GDI_DUMP");
    if (!dir) return;
    std::vector<BYTE> page = LastPage();
    std::ofstream out(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
    // The width is fixed at 256, the driver's default, and the height is derived from the size:
    // 153600 bytes / 768 gives 200 rows.
    const size_t w = 256, h = page.size() / (w * 3);
    out << "P6\n" << w << " " << h << "\n255\n";
    // Pixels are stored B, G, R and written out as R, G, B; the i + 2 bound skips any partial
    // pixel at the end.
    for (size_t i = 0; i + 2 < page.size(); i += 3) out << page[i + 2] << page[i + 1] << page[i];
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string root_;
  void* driver_ = nullptr;
  // These three point to the driver's TestDrv_Log, TestDrv_ClearLog and TestDrv_LastPage exports.
  const char* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
  const BYTE* (*lastPage_)(size_t*) = nullptr;
  std::vector<HANDLE> printers_;
};
