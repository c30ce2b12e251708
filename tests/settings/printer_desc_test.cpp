// Printer description: list texts, the lists built from them, the printable
// area, the description defaults and the feature labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printerdesc.h"
#include "uidrv.h"

// Copies a field of a byte-packed record, so that the test macros (which
// take references) never bind to a misaligned address.
#include <type_traits>
// The cast yields a temporary of the field's own unqualified type, so a comparison keeps the
// field's width and signedness.
#define PK(x) (static_cast<std::remove_cv_t<decltype(x)>>(x))

namespace {

// A number is taken only when a bar closes it: "2|15" yields just 2 and "15" nothing. An empty
// piece counts as 0, a leading space and a sign are accepted, and reading stops at the first
// non-digit ("12abc|" gives 12, "x|" gives 0). Numbers out of range saturate at the 32-bit limits.
TEST(ListText, NumbersNeedAFollowingBar) {
  struct Case {
    const char16_t* text;
    std::vector<long> values;
  } cases[] = {
      {u"2|15|1|", {2, 15, 1}},
      {u"2|15", {2}},
      {u"15", {}},
      {u"", {}},
      {u"|||", {0, 0, 0}},
      {u" 7|-3|+4|12abc|x|", {7, -3, 4, 12, 0}},
      {u"99999999999999999999|", {2147483647}},
      {u"-99999999999999999999|", {-2147483647 - 1}},
  };
  for (const Case& c : cases) {
    long v[16];
    // The return value is the count written, so the slice v[0..n) is compared with the expected
    // values.
    int n = Desc_ParseListText(c.text, v, 16);
    EXPECT_EQ(std::vector<long>(v, v + n), c.values) << plat::ToUtf8(c.text);
  }
  long v[2];
  // With room for two values, parsing stops after two although four are closed by bars. A null
  // text yields no values.
  EXPECT_EQ(Desc_ParseListText(u"1|2|3|4|", v, 2), 2);
  EXPECT_EQ(Desc_ParseListText(nullptr, v, 2), 0);
}

// Text ids map to paper codes: 2 gives code 9 and 15 gives code 1, each row enabled with feeding
// 1. The row after the last filled one holds code -1 as the end marker.
TEST(PaperList, BuiltFromTheText) {
  PaperEntry list[LIST_SIZE];
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"2|15|", list, g_PaperTable), 2);
  EXPECT_EQ(PK(list[0].code), 9);
  EXPECT_EQ(PK(list[0].enabled), 1);
  EXPECT_EQ(PK(list[0].feeding), 1);
  EXPECT_EQ(PK(list[1].code), 1);
  EXPECT_EQ(PK(list[2].code), -1);

  // 130 also gives code 9, but keeps 130 as its paper type and sets feeding 2.
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"130|", list, g_PaperTable), 1);
  EXPECT_EQ(PK(list[0].code), 9);
  EXPECT_EQ(PK(list[0].paper_type), 130);
  EXPECT_EQ(PK(list[0].feeding), 2);

  // As with list texts, the unclosed 15 is dropped, leaving one row.
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"2|15", list, g_PaperTable), 1);
  EXPECT_EQ(PK(list[0].code), 9);

  // Attribute bits above the id; unknown ids are skipped.
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"15618|77|garbage|96|", list, g_PaperTable), 2);
  // 15618 is 0x3D02: the low byte 2 is the id and 0x3D00 is kept as attrib. 77 and the non-number
  // are skipped, so 96 fills the second row with code 256.
  EXPECT_EQ(PK(list[0].attrib), 0x3D00u);
  EXPECT_EQ(PK(list[1].code), 256);

  // Foreign drivers get their own codes for 16K and 8K.
  ASSERT_EQ(MISC_FillPaperFromINF(DF_XL, u"32|31|", list, g_PaperTable), 2);
  // Under DF_XL, 32 and 31 give 541 and 542. Under DF_PS the same ids give 630 and 631.
  EXPECT_EQ(PK(list[0].code), 541);
  EXPECT_EQ(PK(list[1].code), 542);
  ASSERT_EQ(MISC_FillPaperFromINF(DF_PS, u"32|31|", list, g_PaperTable), 2);
  EXPECT_EQ(PK(list[0].code), 630);
  EXPECT_EQ(PK(list[1].code), 631);

  // A long text fills at most 25 rows.
  std::u16string many;
  for (int i = 0; i < 60; ++i) many += u"2|";
  // Sixty closed ids are offered but only LIST_MAX_ROWS rows are filled. The end marker still
  // follows them, so the array needs room past the last row.
  EXPECT_EQ(MISC_FillPaperFromINF(0, many.c_str(), list, g_PaperTable), LIST_MAX_ROWS);
  EXPECT_EQ(PK(list[LIST_MAX_ROWS].code), -1);
}

// Trays take the driver flag too: under DF_XL, 250 and 1 give 257 and 260, and DF_PS maps the same
// ids its own way.
TEST(TrayAndMediaLists, BuiltFromTheText) {
  TrayEntry trays[LIST_SIZE];
  ASSERT_EQ(FillTrayFromINF(DF_XL, u"250|1|", trays, g_TrayTable), 2);
  EXPECT_EQ(PK(trays[0].code), 257);
  EXPECT_EQ(PK(trays[1].code), 260);
  ASSERT_EQ(FillTrayFromINF(DF_PS, u"250|1|0|2|3|4|", trays, g_TrayTable), 6);
  const int ps[] = {265, 256, 259, 257, 260, 261};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PK(trays[i].code), ps[i]);
  // 262138 is 0x3FFFA: the low byte 0xFA (250) picks the tray, giving code 7 when no driver flag
  // is set, and 0x3FF00 is kept as attrib. 9 gives 14, and -1 ends the list.
  ASSERT_EQ(FillTrayFromINF(0, u"262138|9|1|", trays, g_TrayTable), 2);
  EXPECT_EQ(PK(trays[0].code), 7);
  EXPECT_EQ(PK(trays[0].attrib), 0x3FF00u);
  EXPECT_EQ(PK(trays[1].code), 14);
  EXPECT_EQ(PK(trays[2].code), -1);

  MediaEntry media[LIST_SIZE];
  // Media types take no driver flag. 8 and 5 map to 257 and 277.
  ASSERT_EQ(FillMediatypeFromINF(u"8|264|5|", media), 3);
  EXPECT_EQ(PK(media[0].code), 257);
  EXPECT_EQ(PK(media[1].code), 257);  // 264 & 0xFF = 8: Plain, attrib 0x100
  EXPECT_EQ(PK(media[1].attrib), 0x100u);
  EXPECT_EQ(PK(media[2].code), 277);
}

// Each closed number overwrites one limit in order, and the return is how many were written.
// Limits past the text keep their earlier values, so the pre-filled 5 to 8 survive.
TEST(PrintArea, FillsOnlyTheGivenLimits) {
  LONG limits[AREA_LIMIT_COUNT] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Desc_ParsePrintArea(u"1100|2159|1500|3556|", limits), 4);
  const LONG expected[] = {1100, 2159, 1500, 3556, 5, 6, 7, 8};
  for (int i = 0; i < AREA_LIMIT_COUNT; ++i) EXPECT_EQ(limits[i], expected[i]);
  // Ten numbers are offered but only AREA_LIMIT_COUNT are read, so the last limit becomes 8 and
  // both 9 and 10 are dropped.
  EXPECT_EQ(Desc_ParsePrintArea(u"1|2|3|4|5|6|7|8|9|10|", limits), 8);
  EXPECT_EQ(limits[7], 8);
}

// Pieces fill fields by position: TextAsBlack, QualityMode, CustomFeature, PJLTimeOut,
// fwDriverCompare, Density, ScaleOption. Each call starts from the defaults, so a field without a
// closed number gets its default rather than the previous call's value.
TEST(DefaultSet, ParsedByPosition) {
  DefaultSet s;
  MISC_ParseDefaultSet(u"1|0|0|300|0|4|0|", &s);
  EXPECT_EQ(PK(s.TextAsBlack), 1);
  EXPECT_EQ(PK(s.Density), 4u);
  EXPECT_EQ(PK(s.QualityMode), 0);

  // The unclosed final 1 is not read, so ScaleOption stays at its default 0.
  MISC_ParseDefaultSet(u"0|2|0|600|0|5|1", &s);  // last number without a bar
  EXPECT_EQ(PK(s.QualityMode), 2);
  EXPECT_EQ(PK(s.PJLTimeOut), 600);
  EXPECT_EQ(PK(s.Density), 5u);
  EXPECT_EQ(PK(s.ScaleOption), 0);

  MISC_ParseDefaultSet(u"", &s);  // all defaults
  EXPECT_EQ(PK(s.TextAsBlack), 0);
  EXPECT_EQ(PK(s.QualityMode), 1);
  EXPECT_EQ(PK(s.CustomFeature), 0);
  EXPECT_EQ(PK(s.PJLTimeOut), 300);
  EXPECT_EQ(PK(s.fwDriverCompare), 0u);
  EXPECT_EQ(PK(s.Density), 3u);
  EXPECT_EQ(PK(s.ScaleOption), 0);

  // Only the low byte of each number is stored: 258 is 0x102, giving TextAsBlack 2, and 513 is
  // 0x201, giving CustomFeature 1.
  MISC_ParseDefaultSet(u"258|1|513|300|7|3|2|9|9|", &s);  // low bytes, pieces after the seventh ignored
  EXPECT_EQ(PK(s.TextAsBlack), 2);
  EXPECT_EQ(PK(s.CustomFeature), 1);
  EXPECT_EQ(PK(s.fwDriverCompare), 7u);
  EXPECT_EQ(PK(s.ScaleOption), 2);
}

// Each labelled entry is a printf-style format holding "= %d" for the bit's value. Bit 19's entry
// is the only one without a label, and 24 entries carry one.
TEST(DriverFeature, EveryNamedBitHasALabelButBit19) {
  int labelled = 0;
  for (int i = 0; i < g_DriverFeatureBitCount; ++i) {
    const DriverFeatureBit& b = g_DriverFeatureBits[i];
    if (b.bit == 19) {
      EXPECT_EQ(PK(b.label), nullptr);
    } else {
      ASSERT_NE(PK(b.label), nullptr);
      EXPECT_NE(std::string(b.label).find("= %d"), std::string::npos);
      ++labelled;
    }
  }
  EXPECT_EQ(labelled, 24);
}

// Names behind slash or backslash directories are compared without case over the listed name's
// length, so a trailing ".bak" still matches while the shorter "PGremlin" does not. The second
// argument admits "PrinterTest64", which is refused with 0. A null path gives 0.
TEST(TestPrograms, NamesCompareWithoutCaseOverTheirLength) {
  EXPECT_EQ(MISC_IsTestProgramName("/opt/x/PGREMLIN2.EXE", 0), 1);
  EXPECT_EQ(MISC_IsTestProgramName("C:\\tools\\printdrvstress.exe", 0), 1);
  EXPECT_EQ(MISC_IsTestProgramName("/usr/bin/devmodecorruptw.exe.bak", 0), 1);
  EXPECT_EQ(MISC_IsTestProgramName("/usr/bin/PGremlin", 0), 0);
  EXPECT_EQ(MISC_IsTestProgramName("/bin/PrinterTest64", 1), 1);
  EXPECT_EQ(MISC_IsTestProgramName("/bin/PrinterTest64", 0), 0);
  EXPECT_EQ(MISC_IsTestProgramName(nullptr, 0), 0);
}

}  // namespace
