// A fresh machine root per test with one printer of a described model, and
// helpers for its printer data, jobs and the printer-control library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface.h"
#include "misc.h"
#include "windows.h"

// Each test gets a new mkdtemp directory as its machine root; SetUp makes it the platform root,
// and TearDown closes the open printer, resets the capability clock and network hooks and deletes
// the directory, ignoring errors through the error_code overload.
class UidrvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/uidrv_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
    // With ProgramFiles cleared, the driver finds a printer-control library only after a test
    // calls InstallFakeDevGate.
    unsetenv("ProgramFiles");
    unsetenv("ProgramFiles(x86)");
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    unsetenv("ProgramFiles");
    Cap_SetClock(nullptr);
    Net_SetTestHooks(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Adds a printer with a P600-like description in its printer data.
  HANDLE AddPrinter(const std::u16string& name = u"UI Printer", const std::u16string& port = u"NUL:",
                    DWORD attributes = PRINTER_ATTRIBUTE_LOCAL) {
    // Any previously open handle is closed and the new printer becomes the target of the Set
    // helpers, which write the model description. EXPECT is used rather than ASSERT because
    // gtest's ASSERT macros only work in functions returning void.
    PRINTER_INFO_2W info = {};
    std::u16string n = name, p = port, d = u"Brinwell Test GDI";
    info.pPrinterName = n.data();
    info.pPortName = p.data();
    info.pDriverName = d.data();
    info.Attributes = attributes;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(h, nullptr) << GetLastError();
    if (printer_) ClosePrinter(printer_);
    printer_ = h;
    name_ = name;
    SetDword(u"DriverFeature", 0x08030008);
    SetString(u"DriverPaperFormat", u"7170|7183|7184|7171|4100|7180|7188|7185|4238|7200|4124|4192|");
    SetString(u"DriverPaperTray", u"262138|154369|261888|");
    SetString(u"DriverMediaType", u"0|8|10|2|17|19|20|1|3|5|");
    SetString(u"PrintArea", u"760|2159|1270|3556|760|2159|1270|3556|");
    SetString(u"DefaultDM", u"0|0|0|300|0|3|0|");
    return h;
  }
  // A failed ASSERT_EQ inside this helper ends only the helper; the calling test carries on.
  void SetDword(const char16_t* valueName, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(valueName), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof(value)),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void SetQword(const char16_t* valueName, ULONGLONG value) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(valueName), REG_QWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof(value)),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // The size counts the terminating zero: u"ab" is written as 6 bytes.
  void SetString(const char16_t* valueName, const std::u16string& text) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(valueName), REG_SZ,
                              reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.c_str())),
                              static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // The fallback 0xFFFFFFFF is passed to MISC_GetPrinterDataDWORD as the default, so a test can
  // tell a missing value from a stored 0.
  DWORD GetDword(const char16_t* valueName, DWORD fallback = 0xFFFFFFFF) {
    return MISC_GetPrinterDataDWORD(printer_, valueName, fallback);
  }

  // Installs the test's printer-control library where the driver looks for it.
  void InstallFakeDevGate() {
    // copy_file with default options fails when the target exists, so call this once per test;
    // setenv overwrites any ProgramFiles value.
    const std::string dir = root_ + "/ProgramFiles/PrinterStatusMonitor";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(FAKE_DEVGATE, dir + "/DevGate64.so");
    setenv("ProgramFiles", (root_ + "/ProgramFiles").c_str(), 1);
  }

  // Document names of the printer's jobs.
  std::vector<std::u16string> JobNames() {
    DWORD needed = 0, returned = 0;
    // The first call, with no buffer, only learns the size needed; 0 means there are no jobs. Up
    // to 255 jobs at level 1 are listed, and a missing document name becomes an empty string.
    EnumJobsW(printer_, 0, 255, 1, nullptr, 0, &needed, &returned);
    std::vector<std::u16string> names;
    if (!needed) return names;
    std::vector<BYTE> buf(needed);
    if (!EnumJobsW(printer_, 0, 255, 1, buf.data(), needed, &needed, &returned)) return names;
    auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buf.data());
    for (DWORD i = 0; i < returned; ++i) names.push_back(jobs[i].pDocument ? jobs[i].pDocument : u"");
    return names;
  }

  std::string root_;
  std::u16string name_;
  HANDLE printer_ = nullptr;
};
