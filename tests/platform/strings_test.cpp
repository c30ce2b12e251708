// UTF-16 helpers, lstr*W, the wide printf family and code page conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"

namespace {

// Formats into a fixed 256-unit buffer through Plat_vsnwprintf and returns what the buffer holds
// up to its first null. Every expected string in these tests must fit in that buffer. A negative
// count fails the check, but the call still returns.
std::u16string Fmt(const WCHAR* fmt, ...) {
  WCHAR buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = Plat_vsnwprintf(buf, 256, fmt, ap);
  va_end(ap);
  EXPECT_GE(n, 0);
  return buf;
}

TEST(Strings, Utf8RoundTripKeepsSupplementaryCharacters) {
  std::u16string s = u"A\u00e9\u20ac\U0001F600z";
  // The supplementary character must come out as one four-byte UTF-8 sequence, not as two
  // separately encoded surrogates. So ToUtf8 has to join the two UTF-16 units before encoding
  // them.
  EXPECT_EQ(plat::ToUtf8(s), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(s)), s);
  // Broken input never throws and marks the damage.
  EXPECT_EQ(plat::FromUtf8("a\xC3"), u"a\uFFFD");
  // The three bytes of an encoded surrogate are each replaced on their own, so the result has
  // three U+FFFD characters rather than one.
  EXPECT_EQ(plat::FromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  // A high surrogate with no partner becomes the three-byte UTF-8 form of U+FFFD instead of being
  // dropped.
  EXPECT_EQ(plat::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  // The cast selects the pointer overload. A null pointer gives an empty string, not a crash.
  EXPECT_EQ(plat::ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

TEST(Strings, LstrFamily) {
  WCHAR buf[16];
  // lstrlenW accepts a null pointer and reports zero.
  EXPECT_EQ(lstrlenW(nullptr), 0);
  lstrcpyW(buf, u"abc");
  lstrcatW(buf, u"DEF");
  EXPECT_EQ(std::u16string(buf), u"abcDEF");
  // The count includes the terminator. A count of 5 copies the four characters "0123" and then the
  // null.
  lstrcpynW(buf, u"0123456789", 5);
  EXPECT_EQ(std::u16string(buf), u"0123");
  // lstrcmpW is expected to return exactly -1 or 1, not just any negative or positive value.
  EXPECT_EQ(lstrcmpW(u"abc", u"abd"), -1);
  EXPECT_EQ(lstrcmpW(u"b", u"a"), 1);
  // Case folding reaches beyond ASCII. Accented Latin capitals and the Cyrillic pair on the next
  // line must compare equal to their lower-case forms.
  EXPECT_EQ(lstrcmpiW(u"Hello \u00C9T\u00C9", u"hELLO \u00e9t\u00e9"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u0416", u"\u0436"), 0);  // Cyrillic
  // A string that is a prefix of the other still compares unequal.
  EXPECT_NE(lstrcmpiW(u"abc", u"abcd"), 0);
}

TEST(Strings, WidePrintfConversions) {
  struct Case {
    std::u16string got, want;
  };
  // In this wide family, %s and %ls both take wide strings and %hs takes a narrow UTF-8 string
  // that is converted. The two-byte é comes out as one unit. %I64 and %ll both read 64-bit values,
  // * takes width or precision from the arguments, and a null %s prints "(null)".
  const Case cases[] = {
      {Fmt(u"%s|%ls|%hs", u"w1", u"w2", "n\xC3\xA9"), u"w1|w2|n\u00e9"},
      {Fmt(u"%d %u %x %X", -5, 4000000000u, 0xbeefu, 0xbeefu), u"-5 4000000000 beef BEEF"},
      {Fmt(u"%ld %lu", (long)-7, (unsigned long)7), u"-7 7"},
      {Fmt(u"%I64d %lld %I64u", (long long)-1234567890123, 5ll, 18446744073709551615ull),
       u"-1234567890123 5 18446744073709551615"},
      {Fmt(u"[%5d][%-5d][%05d][%.3d]", 42, 42, 42, 7), u"[   42][42   ][00042][007]"},
      {Fmt(u"[%*d][%.*s]", 4, 1, 2, u"abcdef"), u"[   1][ab]"},
      {Fmt(u"[%6s][%-6s][%.2hs]", u"ab", u"ab", "xyz"), u"[    ab][ab    ][xy]"},
      {Fmt(u"%c%c%hc", (int)u'\u00e9', (int)u'x', (int)'y'), u"\u00e9xy"},
      {Fmt(u"%4d|", 12), u"  12|"},
      {Fmt(u"%%|%s", (const WCHAR*)nullptr), u"%|(null)"},
      {Fmt(u"%.2f", 3.14159), u"3.14"},
      {Fmt(u"%08X", 0x1234u), u"00001234"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // %p prints a 0x prefix with no zero padding.
  EXPECT_EQ(Fmt(u"%p", (void*)0x10), u"0x10");
}

TEST(Strings, PrintfBoundsAndTruncation) {
  WCHAR small[6];
  // Eight characters do not fit in 6 units. The call writes 5 characters plus the null and returns
  // -1 to mark the truncation.
  EXPECT_EQ(Plat_snwprintf(small, 6, u"%s", u"abcdefgh"), -1);
  EXPECT_EQ(std::u16string(small), u"abcde");
  // A null buffer with count 0 is a size query. It returns the length without the terminator:
  // "123-xy" is 6.
  EXPECT_EQ(Plat_snwprintf(nullptr, 0, u"%d-%s", 123, u"xy"), 6);  // size query
  // Five digits plus the null fill the 6 units exactly, so the call succeeds and returns 5.
  EXPECT_EQ(Plat_snwprintf(small, 6, u"%d", 12345), 5);
  // wsprintfW never writes more than its documented 1024 characters.
  std::vector<WCHAR> big(2048, u'#');
  std::u16string longArg(3000, u'a');
  int n = wsprintfW(big.data(), u"%s", longArg.c_str());
  // 1023 characters plus the null make 1024 units. big[1024] must still hold '#'.
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(big[1023], 0);
  EXPECT_EQ(big[1024], u'#');
}

TEST(CodePage, AnsiConversionReplacesUnrepresentable) {
  Plat_SetAnsiCodePage(1252);
  EXPECT_EQ(GetACP(), 1252u);
  const WCHAR* text = u"\u20ac \u00e9 \u4e2d \U0001F600";
  char out[32];
  BOOL used = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &used);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(out, "\x80 \xE9 ? ?");  // one '?' for the whole surrogate pair
  EXPECT_TRUE(used);
  n = WideCharToMultiByte(CP_ACP, 0, u"plain", -1, out, sizeof out, nullptr, &used);
  EXPECT_EQ(n, 6);
  EXPECT_FALSE(used);

  WCHAR wide[32];
  n = MultiByteToWideChar(CP_ACP, 0, "\x80\xE9\x81", 3, wide, 32);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::u16string(wide, 3), u"\u20ac\u00e9\u0081");  // 0x81 is a hole of 1252

  Plat_SetAnsiCodePage(1251);  // Cyrillic
  n = WideCharToMultiByte(CP_ACP, 0, u"\u0416\u00e9", 2, out, sizeof out, nullptr, &used);
  ASSERT_EQ(n, 2);
  EXPECT_EQ((unsigned char)out[0], 0xC6);
  EXPECT_EQ(out[1], '?');
  Plat_SetAnsiCodePage(1252);
}

TEST(CodePage, BufferProtocolAndUtf8) {
  const char* utf8 = "gr\xC3\xBC\xC3\x9F";  // "grüß"
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0), 5);  // with terminator
  WCHAR w[3];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
  BOOL used;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, nullptr, 0, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00fc", -1, nullptr, 0, nullptr, nullptr), 3);
  EXPECT_EQ(MultiByteToWideChar(99999, 0, "x", 1, w, 3), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

}  // namespace
