// A fresh machine root per test, removed afterwards; helpers for printers
// and files inside it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

// SetUp creates a unique temporary folder, prepares it as the machine root and then selects it.
// Any failed ASSERT there stops the test. TearDown closes the printer, if one was added, and
// deletes the folder.
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/common_test_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The root is initialised before it is selected as the current root.
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
  }
  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(root_, ec);
  }

  // Native path of a file inside the root.
  std::string Native(const std::string& relative) const { return root_ + "/" + relative; }
  // Gives the same native path as Native, but as UTF-16.
  std::u16string Wide(const std::string& relative) const { return plat::FromUtf8(Native(relative)); }

  // Opening in binary mode with truncation replaces the file's contents byte for byte, creating
  // the file when needed.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    // Opening at the end lets tellg report the size. A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::string();
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  // A printer of this root, opened; its handle stays open until TearDown.
  HANDLE AddPrinter(const char16_t* name = u"Test Printer") {
    // This is a level-2 description with only the name, port and driver set; the local strings
    // keep those pointers valid during the call.
    PRINTER_INFO_2W info = {};
    std::u16string printerName(name), port(u"NUL:"), driver(u"Test Driver");
    info.pPrinterName = printerName.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    // A failure is only EXPECTed, so the test goes on with a null printer_, and later lookups use
    // that null handle.
    EXPECT_NE(added, nullptr) << "AddPrinterW error " << GetLastError();
    // Only the most recently added handle is kept, and TearDown closes only that one.
    printer_ = added;
    return added;
  }
  void SetDword(const char16_t* valueName, DWORD value) {
    // An ASSERT inside a helper returns from the helper only, and the test itself keeps running.
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(valueName), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof(value)),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void SetData(const char16_t* valueName, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(valueName), type,
                              static_cast<LPBYTE>(const_cast<void*>(data)), size),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void SetString(const char16_t* valueName, const std::u16string& text) {
    // The size includes the terminator, so "12" is stored as 6 bytes.
    SetData(valueName, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  }

  std::string root_;
  // This is the handle that the Set helpers and the calls under test read from, and TearDown
  // closes.
  HANDLE printer_ = nullptr;
};
