// Printer-data reads with defaults.
#include <gtest/gtest.h>

#include <string>

#include "misc.h"
#include "test_root.h"

namespace {

class MiscPrinterDataTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    AddPrinter();
  }
};

// Each lookup falls back to the caller's default unless the value exists and is exactly four
// bytes. This covers a missing name, a REG_SZ value and a null handle.
TEST_F(MiscPrinterDataTest, DwordFallsBackToDefault) {
  SetDword(u"Language", 7);
  SetString(u"Text", u"12");
  EXPECT_EQ(MISC_GetPrinterDataDWORD(printer_, u"Language", 3), 7u);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(printer_, u"Missing", 3), 3u);
  // "12" is stored with its terminator, so it is 3 WCHARs, or 6 bytes.
  EXPECT_EQ(MISC_GetPrinterDataDWORD(printer_, u"Text", 3), 3u);  // not 4 bytes
  EXPECT_EQ(MISC_GetPrinterDataDWORD(nullptr, u"Language", 9), 9u);
}

// QWORD reads take no default, and a missing value gives 0. A 4-byte value is widened and a longer
// value is cut to its first 8 bytes.
TEST_F(MiscPrinterDataTest, QwordOfAnySize) {
  const ULONGLONG q = 0x1122334455667788ull;
  const BYTE sixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  SetData(u"Q", REG_QWORD, &q, sizeof(q));
  SetDword(u"D", 0xAABBCCDD);
  SetData(u"B", REG_BINARY, sixteen, sizeof(sixteen));
  EXPECT_EQ(MISC_GetPrinterDataQWORD(printer_, u"Q"), q);
  EXPECT_EQ(MISC_GetPrinterDataQWORD(printer_, u"D"), 0xAABBCCDDull);  // zero-extended
  // Only bytes 01 to 08 are read, lowest byte first, which gives 0x0807060504030201; bytes 9 to 16
  // are ignored.
  EXPECT_EQ(MISC_GetPrinterDataQWORD(printer_, u"B"), 0x0807060504030201ull);
  EXPECT_EQ(MISC_GetPrinterDataQWORD(printer_, u"Missing"), 0ull);
}

// cbBuffer counts bytes, while the result counts characters without the terminator. 8 bytes hold 4
// WCHARs, which is 3 characters plus the terminator; 9 bytes drop the odd byte and hold the same.
// An unterminated binary value still comes back terminated.
TEST_F(MiscPrinterDataTest, StringIsCutToTheBufferAndAlwaysTerminated) {
  SetString(u"DriverPaperFormat", u"1|9|11|");
  SetData(u"Unterminated", REG_BINARY, u"abcd", 8);
  const struct {
    const char16_t* name;
    DWORD cbBuffer;
    DWORD length;
    std::u16string text;
  } cases[] = {
      {u"DriverPaperFormat", 64, 7, u"1|9|11|"},
      {u"DriverPaperFormat", 16, 7, u"1|9|11|"},  // exactly fits with its terminator
      {u"DriverPaperFormat", 8, 3, u"1|9"},
      {u"DriverPaperFormat", 9, 3, u"1|9"},       // odd byte count
      {u"Unterminated", 64, 4, u"abcd"},
      {u"Missing", 64, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.name) + " " + std::to_string(c.cbBuffer));
    WCHAR buffer[32];
    // Unwritten characters stay '#', so a result that relies on zeros already in the buffer cannot
    // match.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(MISC_GetPrinterDataString(printer_, c.name, buffer, c.cbBuffer), c.length);
    EXPECT_EQ(std::u16string(buffer), c.text);
  }
  // A 2-byte buffer has room only for the terminator, so the length is 0 and the buffer holds an
  // empty string.
  WCHAR one[1] = {u'#'};
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"DriverPaperFormat", one, sizeof(one)), 0u);
  EXPECT_EQ(one[0], 0);
}

}  // namespace
