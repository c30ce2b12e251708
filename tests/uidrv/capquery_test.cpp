// The printer capability values and their hourly refresh through the
// printer-control library.
#include "uidrv_fixture.h"

namespace {

// Once SetUp installs TestClock, every capability call reads this value as the current time, so
// the refresh cases move time by changing it.
long long g_now = 1'800'000'000;
long long TestClock() { return g_now; }

class CapQuery : public UidrvTest {
 protected:
  void SetUp() override {
    UidrvTest::SetUp();
    // Reset for each case because the refresh case shifts the clock both forward and back.
    g_now = 1'800'000'000;
    Cap_SetClock(TestClock);
  }
};

// A value counts only when a bar follows it, so "3|5" yields just 3. Leading blanks are skipped
// and a minus sign is kept. A field with no digits still yields 0, and empty text yields no values
// at all.
TEST(CapParse, ListsOfBarTerminatedNumbers) {
  struct Case {
    const char16_t* text;
    std::vector<int> values;
  } cases[] = {
      {u"2|", {2}},
      {u"   2|  15|   1|", {2, 15, 1}},
      {u"3|5", {3}},  // no bar after the 5
      {u"", {}},
      {u"x|", {0}},
      {u"-4|12|", {-4, 12}},
  };
  for (const Case& c : cases) {
    int out[CAP_MAX_VALUES] = {};
    const int n = Cap_ParseText(c.text, out, CAP_MAX_VALUES);
    EXPECT_EQ(std::vector<int>(out, out + n), c.values) << plat::ToUtf8(c.text);
  }
}

// Each code sets at most one bit and several codes combine. Code 2 gives 0x2 and 13 gives 0x800,
// so "   2|  13|" gives 0x802. Codes 0, 6, 17 and 99 set nothing.
TEST_F(CapQuery, FeatureCodesMapToPrinterFeatureBits) {
  AddPrinter();
  EXPECT_EQ(GetFeatureCapability(printer_), 0);  // nothing reported: no storage print, no authentication
  struct Case {
    const char16_t* text;
    WORD feature;
  } cases[] = {
      {u"1|", 0x1},     {u"5|", 0x10},     {u"6|", 0},         {u"7|", 0x20},      {u"9|", 0x80},
      {u"13|", 0x800},  {u"16|", 0x4000},  {u"0|17|99|", 0},   {u"   2|  13|", 0x802},
  };
  for (const Case& c : cases) {
    SetString(u"CAP_FEATURE", c.text);
    EXPECT_EQ(GetFeatureCapability(printer_), c.feature) << plat::ToUtf8(c.text);
  }
}

TEST_F(CapQuery, TrayPaperAndMediaAvailability) {
  AddPrinter();
  TrayEntry trays[LIST_SIZE];
  // Seven trays with codes 1 to 7 start enabled, and the code -1 in slot 7 ends the list.
  for (int i = 0; i < 7; ++i) trays[i] = TrayEntry{static_cast<int16_t>(i + 1), 0, 0, 0, 1};
  trays[7].code = -1;
  GetTrayCapability(printer_, trays);  // no value: unchanged
  for (int i = 0; i < 7; ++i) EXPECT_EQ(trays[i].enabled, 1);
  SetString(u"CAP_TRAY", u"   2|");
  GetTrayCapability(printer_, trays);
  // The reported value 2 leaves the entries with codes 1 to 3 enabled and clears codes 4 to 7.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(trays[i].enabled, i <= 2 ? 1 : 0) << i;

  PaperEntry papers[LIST_SIZE];
  MISC_FillPaperFromINF(0x08030008, u"7170|7183|7171|", papers, g_PaperTable);  // A4 (2), Letter (15), A5 (3)
  SetString(u"CAP_PAPER", u" 130|  15|");  // A4 fed the other way, Letter
  // A reported 130 enables the A4 entry just as 2 would. 15 enables Letter, and A5 (3) is not
  // reported, so it is cleared.
  GetPaperCapability(printer_, papers);
  EXPECT_EQ(papers[0].enabled, 1);
  EXPECT_EQ(papers[1].enabled, 1);
  EXPECT_EQ(papers[2].enabled, 0);

  MediaEntry media[LIST_SIZE];
  FillMediatypeFromINF(u"0|8|10|", media);
  SetString(u"CAP_MEDIATYPE", u"   8|");
  // Only the entry whose code 8 was reported stays enabled; the code 0 entry is cleared as well.
  GetMediaCapability(printer_, media);
  EXPECT_EQ(media[0].enabled, 0);
  EXPECT_EQ(media[1].enabled, 1);
  EXPECT_EQ(media[2].enabled, 0);
}

TEST_F(CapQuery, QueriesAtMostOnceAnHourUnlessTheClockWentBack) {
  AddPrinter();
  InstallFakeDevGate();
  SetString(u"FakeCapabilities", u"CAP_PAPER=   2|  15|;CAP_FEATURE=   2|  13|;CAP_TRAY=   1|");
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  EXPECT_EQ(GetDword(u"FakeQueries"), 1u);
  EXPECT_EQ(GetDword(u"QueryCapDone"), 1u);
  EXPECT_EQ(MISC_GetPrinterDataQWORD(printer_, u"LastTime"), static_cast<ULONGLONG>(g_now));
  EXPECT_EQ(GetFeatureCapability(printer_), 0x802);

  // Within the hour (3600 s included) the printer is not asked again.
  g_now += 3600;
  // The limit includes its end. With LastTime at 1,800,000,000, a call at 1,800,003,600 sends no
  // query and still returns 1, while 1,800,003,601 queries.
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  EXPECT_EQ(GetDword(u"FakeQueries"), 1u);
  // Past it, it is.
  g_now += 1;
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  EXPECT_EQ(GetDword(u"FakeQueries"), 2u);
  // A clock set back makes the last query stale.
  g_now -= 100;
  // After the query at 1,800,003,601, going back 100 s gives 1,800,003,501. That is earlier than
  // LastTime, so the printer is asked again and LastTime is rewritten to the earlier time.
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  EXPECT_EQ(GetDword(u"FakeQueries"), 3u);
  EXPECT_EQ(MISC_GetPrinterDataQWORD(printer_, u"LastTime"), static_cast<ULONGLONG>(g_now));
}

TEST_F(CapQuery, AnAnswerWithoutPapersIsNotRecordedAsDone) {
  AddPrinter();
  InstallFakeDevGate();
  SetString(u"FakeCapabilities", u"CAP_FEATURE=   2|");
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  // When the answer has no CAP_PAPER, the done flag is never written, so the next call queries
  // again although the clock has not moved.
  EXPECT_EQ(GetDword(u"QueryCapDone"), 0xFFFFFFFFu);
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  EXPECT_EQ(GetDword(u"FakeQueries"), 2u);
  // The library reports failure (no answer at all): the query fails.
  SetString(u"FakeCapabilities", u"");
  DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"FakeCapabilities"));
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 0);
}

// A null name, a name holding a comma and an unknown printer all return 0. With no fake gate
// installed, the call returns 1 and writes no done flag.
TEST_F(CapQuery, BadNamesAndAMissingLibrary) {
  AddPrinter();
  EXPECT_EQ(Cap_QueryCapability(nullptr), 0);
  EXPECT_EQ(Cap_QueryCapability(u"UI Printer,Job 3"), 0);
  EXPECT_EQ(Cap_QueryCapability(u"No Such Printer"), 0);
  // Without the library the values in place are current enough.
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  EXPECT_EQ(GetDword(u"QueryCapDone"), 0xFFFFFFFFu);
}

TEST_F(CapQuery, DisabledCapabilityModelsAreNotQueried) {
  AddPrinter();
  InstallFakeDevGate();
  SetString(u"FakeCapabilities", u"CAP_PAPER=   2|");
  // With the DF_DISABLE_CAPABILITY bit set, DrvDeviceCapabilities answers without calling the
  // gate, so FakeQueries is never written; once the bit is cleared, one query runs.
  SetDword(u"DriverFeature", 0x08030008 | DF_DISABLE_CAPABILITY);
  EXPECT_EQ(DrvDeviceCapabilities(printer_, name_.data(), DC_FIELDS, nullptr, nullptr) != 0xFFFFFFFFu, true);
  EXPECT_EQ(GetDword(u"FakeQueries"), 0xFFFFFFFFu);
  SetDword(u"DriverFeature", 0x08030008);
  DrvDeviceCapabilities(printer_, name_.data(), DC_FIELDS, nullptr, nullptr);
  EXPECT_EQ(GetDword(u"FakeQueries"), 1u);
}

}  // namespace
