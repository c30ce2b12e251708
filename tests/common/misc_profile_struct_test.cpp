// Records as base64 text in INI values.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "misc.h"
#include "test_root.h"

namespace {

// The buffer gets one byte beyond the encoded length for the terminator, since an encoding without
// that room returns 0. Only the n characters the call reports are kept.
std::string Encode(const std::string& bytes) {
  std::vector<char> out(MISC_B64EncodedLength(bytes.size()) + 1);
  size_t n = MISC_B64Encode(bytes.data(), bytes.size(), out.data(), out.size());
  return std::string(out.data(), n);
}

// Each vector is encoded and then decoded back. Together they cover every padding length, the '+'
// and '/' characters and a zero byte inside the input.
TEST(MiscBase64, KnownVectors) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"}, {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text);
    // Prefilling with 0x55 means a byte the decoder never writes fails the comparison.
    std::string back(c.bytes.size(), '\x55');
    MISC_B64Decode(c.text.data(), c.text.size(), back.data(), back.size());
    EXPECT_EQ(back, c.bytes);
  }
  char small[4];
  EXPECT_EQ(MISC_B64Encode("foo", 3, small, sizeof(small)), 0u);  // no room for the terminator
}

// The output size is the record size, not a size derived from the text. Every 4 characters give 3
// bytes in place, bytes past the text are zeroed and extra text is dropped. For "QQ==QUJD", the
// first group gives 'A' followed by two zero bytes, and the second group gives "ABC".
TEST(MiscBase64, ShortOrDamagedTextDecodesToWhatItsCharactersGive) {
  const struct {
    std::string text;
    size_t size;
    std::string expected;
  } cases[] = {
      {"QUJD", 6, std::string("ABC\0\0\0", 6)},    // short text: zero fill
      {"!!!!QUJD", 6, std::string("\0\0\0ABC", 6)},  // foreign characters count 0
      {"QUJDREVG", 4, "ABCD"},                      // longer text: the record's size only
      {"QQ==QUJD", 6, std::string("A\0\0ABC", 6)},   // "=" inside counts 0
      {"", 2, std::string("\0\0", 2)},
  };
  for (const auto& c : cases) {
    // The 0x55 fill proves that the zero fill is really written.
    std::string out(c.size, '\x55');
    MISC_B64Decode(c.text.data(), c.text.size(), out.data(), out.size());
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

class MiscProfileStructTest : public RootTest {
 protected:
  // Every INI file lives in the root's Users/Public/Documents folder and is passed as a wide path.
  std::u16string Ini(const char* name) const { return Wide(std::string("Users/Public/Documents/") + name); }
};

// Sizes 1, 2 and 3 cover each padding case, and 4 spans two groups. The large sizes exercise long
// values. uni.ini starts with a UTF-16 byte order mark, while ansi.ini is created by the first
// write.
TEST_F(MiscProfileStructTest, RecordsRoundTripInUnicodeAndAnsiFiles) {
  WriteBytes(Native("Users/Public/Documents/uni.ini"), "\xff\xfe");
  for (const char* file : {"uni.ini", "ansi.ini"}) {
    const std::u16string ini = Ini(file);
    // The same key is rewritten for every size, so each read must fully replace the previous
    // record.
    for (DWORD size : {1u, 2u, 3u, 4u, 652u, 2348u}) {
      SCOPED_TRACE(std::string(file) + " size " + std::to_string(size));
      std::vector<BYTE> record(size);
      // Starting the sequence at the size makes every record differ from the one it overwrites.
      std::iota(record.begin(), record.end(), static_cast<BYTE>(size));
      ASSERT_TRUE(MISC_WritePrivateProfileStruct(u"Job Information", u"WMParam", record.data(), size, ini.c_str()));

      WCHAR text[4096];
      DWORD n = GetPrivateProfileStringW(u"Job Information", u"WMParam", u"", text, 4096, ini.c_str());
      // The stored value is the base64 text alone, with nothing added around it.
      EXPECT_EQ(n, MISC_B64EncodedLength(size));
      std::vector<BYTE> back(size, 0xEE);
      ASSERT_TRUE(MISC_GetPrivateProfileStruct(u"Job Information", u"WMParam", back.data(), size, ini.c_str()));
      EXPECT_EQ(back, record);
    }
  }
  // The byte order mark written before the records must survive every rewrite of the file.
  EXPECT_EQ(ReadBytes(Native("Users/Public/Documents/uni.ini")).substr(0, 2), "\xff\xfe");
  // Worked example: 2348 bytes make 783 started groups of 3, and 783 × 4 gives 3132 characters.
  EXPECT_EQ(MISC_B64EncodedLength(2348), 3132u);
}

// A missing key reads as FALSE. A value shorter than the record succeeds and zero-fills the rest.
// A null record fails on both reading and writing.
TEST_F(MiscProfileStructTest, MissingOrShortValues) {
  const std::u16string ini = Ini("s.ini");
  BYTE record[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(MISC_GetPrivateProfileStruct(u"S", u"K", record, sizeof(record), ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"QUJD", ini.c_str()));
  ASSERT_TRUE(MISC_GetPrivateProfileStruct(u"S", u"K", record, sizeof(record), ini.c_str()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 6), std::string("ABC\0\0\0", 6));
  EXPECT_FALSE(MISC_GetPrivateProfileStruct(u"S", u"K", nullptr, 6, ini.c_str()));
  EXPECT_FALSE(MISC_WritePrivateProfileStruct(u"S", u"K", nullptr, 6, ini.c_str()));
}

}  // namespace
