// Profile (INI) files: reading rules, lists and truncation, writing,
// encodings, damaged files and concurrent writers in several processes.
#include <fstream>
#include <sstream>

#include "test_util.h"

namespace {

class Profile : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Each test works on test.ini in the root's Temp folder. Some tests point file_ elsewhere
    // later on.
    file_ = W(root_ + "/Temp/test.ini");
  }
  // Writes the bytes exactly as given, replacing the file, so tests control encoding marks and
  // line ends.
  void WriteRaw(const std::string& bytes) { std::ofstream(plat::ToUtf8(file_), std::ios::binary) << bytes; }
  std::string ReadRaw() {
    std::ifstream f(plat::ToUtf8(file_), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The buffer has one slot more than size and is filled with '#' rather than nulls. The returned
  // count must equal the characters before the first null, so the check fails if the count and the
  // written terminator disagree.
  std::u16string Get(const char16_t* sec, const char16_t* key, const char16_t* def = u"<def>", DWORD size = 256) {
    std::vector<WCHAR> buf(size + 1, u'#');
    DWORD n = GetPrivateProfileStringW(sec, key, def, buf.data(), size, file_.c_str());
    EXPECT_EQ(n, std::char_traits<char16_t>::length(buf.data()));
    return buf.data();
  }
  // Encodes as UTF-16 little-endian behind its byte-order mark, writing the low byte and then the
  // high byte of each code unit.
  static std::string Utf16(const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t c : s) out += char(c & 0xFF), out += char(c >> 8);
    return out;
  }
  std::u16string file_;
};

TEST_F(Profile, ReadingRules) {
  // Covers comments, trimming, quotes, lines without '=', a repeated section, LF-only and lone-CR
  // line ends, and a last line with no newline.
  WriteRaw(
      "; comment=not a key\r\n"
      "[Printer Information]\r\n"
      "  Status = 1001|1002| \r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "NoEquals\r\n"
      "caf\xE9=ANSI\r\n"
      "[ spaced ]  trailing\n"
      "a=1\n"
      "[printer information]\n"
      "Status=second section loses\n"
      "Late=found in the repeated section\r"
      "[Last]\n"
      "k=no newline at end");
  // Section and key names match without case, even for the é stored as one ANSI byte. In the
  // repeated section, "Status" keeps its first value, while "Late", which exists only there, is
  // still found.
  struct Case {
    const char16_t *sec, *key, *want;
  } cases[] = {
      {u"PRINTER INFORMATION", u"status", u"1001|1002|"},
      {u"Printer Information", u"Quoted", u"  padded  "},
      {u"Printer Information", u"Single", u"x"},
      {u"Printer Information", u"Half", u"\"open"},
      {u"Printer Information", u"Empty", u""},
      {u"Printer Information", u"NoEquals", u""},
      {u"Printer Information", u"CAF\u00c9", u"ANSI"},
      {u"Printer Information", u"Late", u"found in the repeated section"},
      {u"spaced", u"a", u"1"},
      {u"Last", u"k", u"no newline at end"},
      {u"Printer Information", u"; comment", u"<def>"},
      {u"Missing", u"k", u"<def>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.sec, c.key), c.want) << plat::ToUtf8(c.sec) << "/" << plat::ToUtf8(c.key);
  EXPECT_EQ(Get(u"Missing", u"k", u"dflt   "), u"dflt");  // trailing blanks of the default go
  // A null default gives an empty result.
  EXPECT_EQ(Get(u"Missing", u"k", nullptr), u"");
  // A missing file falls back to the default and leaves ERROR_FILE_NOT_FOUND.
  file_ = W(root_ + "/Temp/none.ini");
  EXPECT_EQ(Get(u"a", u"b", u"d"), u"d");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// Splits a null-separated list of n characters into its strings. Each step moves past one string
// and its terminating null.
std::vector<std::u16string> Split(const WCHAR* list, DWORD n) {
  std::vector<std::u16string> out;
  for (DWORD i = 0; i < n;) {
    std::u16string s(list + i);
    out.push_back(s);
    i += (DWORD)s.size() + 1;
  }
  return out;
}

TEST_F(Profile, ListsAndTruncation) {
  WriteRaw("[One]\r\nalpha=1\r\nbeta=22\r\n[Two]\r\n[Three]\r\ngamma=333\r\n");
  WCHAR buf[64];
  // "One\0Two\0Three\0" is 14 characters. The count leaves out the extra final null at buf[14].
  DWORD n = GetPrivateProfileSectionNamesW(buf, 64, file_.c_str());
  EXPECT_EQ(n, 14u);
  EXPECT_EQ(buf[n], 0);
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
  // A null key lists the section's key names, while GetPrivateProfileSectionW lists whole
  // key=value lines.
  n = GetPrivateProfileStringW(u"one", nullptr, u"", buf, 64, file_.c_str());
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"alpha", u"beta"}));
  n = GetPrivateProfileSectionW(u"ONE", buf, 64, file_.c_str());
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"alpha=1", u"beta=22"}));

  // Too small: the last string is cut, two nulls follow, result nSize - 2.
  n = GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 7, file_.c_str());
  // nSize 7 gives 7 - 2 = 5: "One", then "T" cut from "Two", then two nulls.
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::u16string(buf, 7), std::u16string(u"One\0T\0\0", 7));
  n = GetPrivateProfileSectionW(u"One", buf, 10, file_.c_str());
  // 10 - 2 = 8, taken from the 16-character list "alpha=1\0beta=22\0".
  EXPECT_EQ(n, 8u);
  // The first string fills the buffer but for one character.
  n = GetPrivateProfileSectionW(u"One", buf, 9, file_.c_str());
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(std::u16string(buf, 9), std::u16string(u"alpha=1\0\0", 9));
  // A value is cut to nSize - 1 characters.
  n = GetPrivateProfileStringW(u"Three", u"gamma", u"", buf, 3, file_.c_str());
  // nSize 3 leaves room for 2 characters plus the null.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(std::u16string(buf), u"33");
  n = GetPrivateProfileStringW(u"Two", nullptr, u"", buf, 64, file_.c_str());
  // An empty section gives an empty list: a count of 0 and a double null.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
}

TEST_F(Profile, IntegerValues) {
  WriteRaw("[N]\na=42\nb=  17abc\nc=0x1F\nd=-5\ne=abc\nf=\ng=+8\n");
  // Leading blanks and a plus sign are skipped, a 0x prefix reads hex (0x1F gives 31), and reading
  // stops at the first non-digit. A minus sign or no digits gives 0, and only a missing key gives
  // the default 99.
  struct Case {
    const char16_t* key;
    UINT want;
  } cases[] = {{u"a", 42}, {u"b", 17}, {u"c", 31}, {u"d", 0}, {u"e", 0}, {u"f", 0}, {u"g", 8}, {u"missing", 99}};
  for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileIntW(u"n", c.key, 99, file_.c_str()), c.want) << plat::ToUtf8(c.key);
}

TEST_F(Profile, WritesCreateUpdateAndDelete) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Job Information", u"Message", u"1027", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Job Information", u"JobID", u"12", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Debug", u"Level", u"caf\u00e9 \u4e2d", file_.c_str()));
  // New files are in the ANSI code page; what it cannot hold becomes "?".
  EXPECT_EQ(ReadRaw(), "[Job Information]\r\nMessage=1027\r\nJobID=12\r\n[Debug]\r\nLevel=caf\xE9 ?\r\n");
  // Section and key match without case. The value changes in place, and the stored spelling
  // "Message" stays.
  ASSERT_TRUE(WritePrivateProfileStringW(u"job information", u"MESSAGE", u"1028", file_.c_str()));
  EXPECT_EQ(Get(u"Job Information", u"Message"), u"1028");
  // A null value deletes the key.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Job Information", u"JobID", nullptr, file_.c_str()));
  EXPECT_EQ(Get(u"Job Information", u"JobID"), u"<def>");
  // A null key deletes the whole section, leaving only the first one in the file.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Debug", nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(ReadRaw(), "[Job Information]\r\nMessage=1028\r\n");

  // A new key goes to the end of its section, before the blank lines.
  WriteRaw("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"z", u"3", file_.c_str()));
  EXPECT_EQ(ReadRaw(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
  // Replaces the section's whole content with the double-null list, so the old key y is gone.
  ASSERT_TRUE(WritePrivateProfileSectionW(u"B", u"p=1\0q=2\0", file_.c_str()));
  EXPECT_EQ(Get(u"B", u"y"), u"<def>");
  EXPECT_EQ(Get(u"B", u"q"), u"2");

  // A missing folder is not created, so the write fails.
  EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"k", u"v", u"c:\\NoFolder\\x.ini"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // A null section name is refused.
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", file_.c_str()));

  // A bare file name lives in the Windows folder.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"bare.ini"));
  EXPECT_NE(GetFileAttributesW(W(root_ + "/Windows/bare.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Profile, Utf16FilesStayUtf16) {
  WriteRaw("\xFF\xFE");  // an empty Unicode file, as the status exchange creates it
  ASSERT_TRUE(WritePrivateProfileStringW(u"Printer Information", u"Name", u"\u4e2d\u6587", file_.c_str()));
  // The mark decides the encoding: the file is written back as UTF-16 little-endian with CRLF line
  // ends.
  EXPECT_EQ(ReadRaw(), Utf16(u"[Printer Information]\r\nName=\u4e2d\u6587\r\n"));
  EXPECT_EQ(Get(u"printer information", u"name"), u"\u4e2d\u6587");
  // Big-endian and UTF-8 with a BOM are read as well.
  WriteRaw(std::string("\xFE\xFF\x00[\x00S\x00]\x00\n\x00k\x00=\x4e\x2d", 16));
  EXPECT_EQ(Get(u"S", u"k"), u"\u4e2d");
  WriteRaw("\xEF\xBB\xBF[S]\nk=\xE4\xB8\xAD\n");
  EXPECT_EQ(Get(u"S", u"k"), u"\u4e2d");
  // A UTF-8 file with a mark keeps its mark and encoding on write, and its LF lines come back as
  // CRLF.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"j", u"\u00e9", file_.c_str()));
  EXPECT_EQ(ReadRaw(), "\xEF\xBB\xBF[S]\r\nk=\xE4\xB8\xAD\r\nj=\xC3\xA9\r\n");
}

TEST_F(Profile, DamagedFilesReadWithoutHarm) {
  std::string junk;
  // A fixed byte pattern, the same on every run.
  for (int i = 0; i < 4096; ++i) junk += char((i * 7919) & 0xFF);
  const std::string cases[] = {
      junk,
      std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0\x41", 17),  // odd byte count
      "[S]\nk=" + std::string(200000, 'x'),                   // a very long line
      std::string("[S\0]\nk\0=v\0\n", 11),                     // NUL characters
      std::string("\0\xFF\xFE[S]\n", 7),                         // a mark behind a NUL
      std::string("\0\xEF\xBB\xBF[S]\n", 8),
      "[[[]]]\n==\n[\n]\n=\n",
  };
  // The read results are ignored; each read only has to return. A write afterwards must succeed
  // and read back.
  for (const auto& bytes : cases) {
    WriteRaw(bytes);
    WCHAR buf[64];
    GetPrivateProfileSectionNamesW(buf, 64, file_.c_str());
    GetPrivateProfileStringW(u"S", nullptr, u"", buf, 64, file_.c_str());
    GetPrivateProfileSectionW(u"S", buf, 64, file_.c_str());
    GetPrivateProfileIntW(u"S", u"k", 0, file_.c_str());
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"new", u"1", file_.c_str()));
    EXPECT_EQ(Get(u"S", u"new"), u"1");
  }
  // In the odd-length case the trailing lone byte is dropped, and "k" still reads "v".
  WriteRaw(std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0\x41", 17));
  EXPECT_EQ(Get(u"S", u"k"), u"v");
  WriteRaw("[S]\nk=" + std::string(200000, 'x'));
  // Size 10 cuts the 200000-character value to 9 characters.
  EXPECT_EQ(Get(u"S", u"k", u"", 10), u"xxxxxxxxx");
}

// Writes keys "<prefix><i>" = i, one write per key.
CHILD_MAIN(WriteIniKeys) {
  // The arguments are the file path, the key prefix and the count, all given as UTF-8.
  std::u16string file = plat::FromUtf8(args.at(0)), prefix = plat::FromUtf8(args.at(1));
  int count = std::stoi(args.at(2));
  for (int i = 0; i < count; ++i) {
    std::u16string key = prefix + plat::FromUtf8(std::to_string(i));
    std::u16string value = plat::FromUtf8(std::to_string(i));
    if (!WritePrivateProfileStringW(u"Shared", key.c_str(), value.c_str(), file.c_str())) return 1;
    // Every third i also rewrites "last" in a section named after the prefix, so the two children
    // touch separate sections as well as the shared one. Exit codes 1 and 2 tell which write
    // failed.
    if (i % 3 == 0 && !WritePrivateProfileStringW(prefix.c_str(), u"last", value.c_str(), file.c_str())) return 2;
  }
  return 0;
}

TEST_F(Profile, ConcurrentWritersInTwoProcessesLoseNothing) {
  // Starts from an empty UTF-16 file, so the final check shows the encoding survived every
  // rewrite.
  WriteRaw("\xFF\xFE");
  const int kCount = 150;
  std::string path = plat::ToUtf8(file_);
  pid_t a = SpawnChild({"WriteIniKeys", path, "a", std::to_string(kCount)});
  pid_t b = SpawnChild({"WriteIniKeys", path, "b", std::to_string(kCount)});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Meanwhile this process reads: it never sees a half-written file.
  for (int i = 0; i < 50; ++i) {
    WCHAR buf[16];
    // With a null section and key this lists section names. "Shared" is the first section either
    // child writes, so any nonempty read must begin with it.
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 16, file_.c_str());
    if (n > 0) {
      EXPECT_EQ(std::u16string(buf), u"Shared");
    }
  }
  EXPECT_EQ(WaitChild(a), 0);
  EXPECT_EQ(WaitChild(b), 0);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kCount; ++i) {
      std::u16string key = W(prefix + std::to_string(i));
      // Every key from both children must be present with its own value.
      ASSERT_EQ(GetPrivateProfileIntW(u"Shared", key.c_str(), -1, file_.c_str()), (UINT)i) << prefix << i;
    }
    // "last" holds the largest i below kCount that is a multiple of 3: (150 - 1) / 3 * 3 = 147.
    EXPECT_EQ(GetPrivateProfileIntW(W(prefix).c_str(), u"last", -1, file_.c_str()), (UINT)((kCount - 1) / 3 * 3));
  }
  // The mark is still first after all the concurrent rewrites.
  EXPECT_EQ(ReadRaw().substr(0, 2), "\xFF\xFE");
}

}  // namespace
