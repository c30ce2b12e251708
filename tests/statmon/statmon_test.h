// A fresh machine root per test with a printer, a queued job and the
// status INI, and helpers that write the INI the way the language monitor
// does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "statmon.h"
#include "statmon_ui.h"

// Each test gets a new mkdtemp directory as the platform root, an empty UTF-16 status INI and
// process state from SM_InitProcess.
class StatmonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in this buffer, so root_ is copied from it afterwards.
    char pattern[] = "/tmp/statmon_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The root is initialised and then made current before any path below is resolved.
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
    // The status INI as the language monitor leaves it: a UTF-16 file.
    WCHAR ini[MAX_PATH];
    ASSERT_TRUE(MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI));
    ASSERT_TRUE(MISC_CreateUniFile(ini));
    // Fills g_SM.StatusIniPath, which WriteIni and ReadIni use. The next assert requires it to be
    // non-empty.
    SM_InitProcess("statmon");
    ASSERT_NE(g_SM.StatusIniPath[0], 0);
    g_HeadlessDialog = SM_HeadlessDialog();
  }
  void TearDown() override {
    std::error_code ec;
    // Removal errors land in ec instead of throwing, so leftover files do not fail the test.
    std::filesystem::remove_all(root_, ec);
  }

  // A printer with one queued (complete) job; returns the job id.
  DWORD AddPrinterWithJob(const char16_t* name = u"Status Printer", const char16_t* portName = u"NUL:") {
    PRINTER_INFO_2W info = {};
    // info points into these strings, so they must outlive AddPrinterW.
    std::u16string printerName(name), port(portName), driver(u"Test Driver");
    info.pPrinterName = printerName.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(printer, nullptr);
    // On failure, callers get job 0, and printerName_ keeps its old value.
    if (!printer) return 0;
    std::u16string doc(u"status test");
    DOC_INFO_1W docInfo = {doc.data(), nullptr, nullptr};
    // Four bytes are spooled and the document is ended, so the job stays queued and complete.
    // printerName_ then feeds JobNames, JobExists and PrinterStatus.
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&docInfo));
    char data[] = "page";
    DWORD written = 0;
    WritePrinter(printer, data, 4, &written);
    EndDocPrinter(printer);
    ClosePrinter(printer);
    printerName_ = name;
    return job;
  }

  // Document names of the printer's jobs.
  std::vector<std::u16string> JobNames() {
    std::vector<std::u16string> names;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printerName_.data(), &printer, nullptr)) return names;
    DWORD needed = 0, count = 0;
    // The first call with no buffer only reports the size needed for up to 255 jobs from index 0.
    // With no jobs, needed stays 0 and the list is empty.
    EnumJobsW(printer, 0, 255, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed ? needed : 1);
    if (needed && EnumJobsW(printer, 0, 255, 1, buf.data(), needed, &needed, &count))
      for (DWORD i = 0; i < count; ++i)
        names.push_back(reinterpret_cast<JOB_INFO_1W*>(buf.data())[i].pDocument);
    ClosePrinter(printer);
    return names;
  }

  bool JobExists(DWORD job) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printerName_.data(), &printer, nullptr)) return false;
    DWORD needed = 0;
    // The code takes a nonzero required size from GetJobW to mean the job exists.
    GetJobW(printer, job, 1, nullptr, 0, &needed);
    ClosePrinter(printer);
    return needed != 0;
  }

  DWORD PrinterStatus() {
    HANDLE printer = nullptr;
    // 0xFFFFFFFF signals an open or read failure, which keeps it apart from a cleared status of 0.
    if (!OpenPrinterW(printerName_.data(), &printer, nullptr)) return 0xFFFFFFFFu;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    DWORD status = 0xFFFFFFFFu;
    if (needed && GetPrinterW(printer, 2, buf.data(), needed, &needed))
      status = reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status;
    ClosePrinter(printer);
    return status;
  }

  void WriteIni(const char16_t* section, const char16_t* key, const std::u16string& value) {
    // An ASSERT in a void helper only returns from the helper, so the calling test continues.
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value.c_str(), g_SM.StatusIniPath));
  }
  std::u16string ReadIni(const char16_t* section, const char16_t* key) {
    WCHAR text[512];
    GetPrivateProfileStringW(section, key, u"<none>", text, 512, g_SM.StatusIniPath);
    return text;
  }

  // The language monitor's start of a document and its report of a status
  // code list ("%4d|" per code), with a fresh time stamp.
  void StartDocument(DWORD job) {
    // Each field is written as decimal text, for example job 7 becomes "7".
    WriteIni(SM_INI_JOB, u"JobID", plat::FromUtf8(std::to_string(job)));
    WriteIni(SM_INI_JOB, u"LMRun", u"1");
    WriteIni(SM_INI_PRINTER, u"ContinuePrint", u"0");
    WriteIni(SM_INI_PRINTER, u"Message", u"0");
    WriteIni(SM_INI_PRINTER, u"Status", u"0");
    WriteIni(SM_INI_PRINTER, u"LastMsg", u"0");
  }
  void Report(DWORD message, const std::u16string& list) {
    WriteIni(SM_INI_PRINTER, u"Message", plat::FromUtf8(std::to_string(message)));
    WriteIni(SM_INI_PRINTER, u"Status", list);
    // LastMsg is written after Message and Status. tick_ starts at 1000, so the first report
    // writes 1001 and each later one a higher value.
    WriteIni(SM_INI_PRINTER, u"LastMsg", plat::FromUtf8(std::to_string(++tick_)));
  }
  static std::u16string List(const std::vector<int>& codes) {
    std::string text;
    char item[16];
    for (int code : codes) {
      // "%4d|" pads each code to four characters: List({33}) gives "  33|", and List({265, 5})
      // gives " 265|   5|".
      snprintf(item, sizeof(item), "%4d|", code);
      text += item;
    }
    return plat::FromUtf8(text);
  }

  std::string root_;
  std::u16string printerName_;
  unsigned long tick_ = 1000;
};
