// What the status monitor shows for the language monitor's reports: the
// dialog's labels and their order, the buttons, the leader lines, and the
// reactions to "Continue", "Delete" and the end of the job.
#include <string.h>

#include "statmon_test.h"

namespace {

struct ExpectedLabel {
  int id;
  const char16_t* text;
  bool hasLine;
};

struct DialogCase {
  const char* name;
  std::vector<int> codes;
  std::vector<ExpectedLabel> labels;
  bool showContinue;
  bool lowerFault;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogContentTest : public StatmonTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogContentTest, ShowsLabelsInColumnOrder) {
  const DialogCase& c = GetParam();
  Report(WM_SM_PSTATUS, List(c.codes));
  SM_OnTick();
  ASSERT_TRUE(g_HeadlessDialog.open);
  const SM_DialogContent& content = g_HeadlessDialog.content;
  ASSERT_EQ(content.count, static_cast<int>(c.labels.size()));
  for (size_t i = 0; i < c.labels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(content.labels[i].id, c.labels[i].id);
    EXPECT_EQ(content.labels[i].text, std::u16string(c.labels[i].text));
    EXPECT_EQ(content.labels[i].hasLine, c.labels[i].hasLine);
  }
  EXPECT_EQ(content.showContinue, c.showContinue);
  EXPECT_EQ(content.lowerFault, c.lowerFault);
  EXPECT_EQ(content.group, u"Status Message");
  EXPECT_EQ(content.deleteText, u"Delete");
  EXPECT_EQ(content.continueText, u"Continue");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DialogContentTest,
    ::testing::Values(
        // 265 has a row on each picture: two labels, each with its own line.
        DialogCase{"JamCoversDuplex",
                   {33, 5, 265, 257},
                   {{1001, u"Paper Jam.", false},
                    {1002, u"Rear cover open.", true},
                    {1003, u"Duplex modul error.", true},
                    {1007, u"Rear cover open.", true},
                    {1008, u"Front cover open.", true}},
                   false,
                   true},
        // Seven rows: four on the left, three on the right, each column by y.
        DialogCase{"SevenRows",
                   {2, 5, 6, 80, 260, 261, 267},
                   {{1001, u"Paper jam.", true},
                    {1002, u"Paper jam.", true},
                    {1003, u"Please make the printed side face down.", true},
                    {1004, u"Front cover open.", true},
                    {1007, u"Manual tray open.", true},
                    {1008, u"No Cartridge.", true},
                    {1009, u"No Cassette.", true}},
                   false,
                   false},
        // Equal y: the left column takes the later row first, the right the earlier.
        DialogCase{"EqualHeights",
                   {267, 269, 135, 136},
                   {{1001, u"Manual tray paper empty.", true},
                    {1002, u"Manual tray open.", true},
                    {1007, u"Toner low.", true},
                    {1008, u"Toner empty.", true}},
                   false,
                   false},
        // Labels follow the table; the button follows the first code reported.
        DialogCase{"MismatchFirstOffersContinue", {35, 33}, {{1001, u"Paper Jam.", false}, {1007, u"Paper Mismatch.", false}}, true, false},
        DialogCase{"MismatchSecondDoesNot", {33, 35}, {{1001, u"Paper Jam.", false}, {1007, u"Paper Mismatch.", false}}, false, false},
        // 112 is dropped before anything else looks at the list.
        DialogCase{"BusyIsDropped", {112, 35}, {{1001, u"Paper Mismatch.", false}}, true, false},
        // A code without a row shows the dialog without labels.
        DialogCase{"CodeWithoutRow", {292}, {}, false, false}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST_F(StatmonTest, LeaderLinesEndAtTheSpotsOfTheRightPicture) {
  Report(WM_SM_PSTATUS, List({33, 5, 265, 257}));
  SM_OnTick();
  const SM_DialogContent& content = g_HeadlessDialog.content;
  // 680 x 468 pixels: pictures at x 255, tops 32 (upper) and 266 (lower).
  EXPECT_EQ(content.pictureX, 255);
  EXPECT_EQ(content.upperTop, 32);
  EXPECT_EQ(content.lowerTop, 266);

  // 1002: the rear cover on the lower picture (58, 88), label on the left.
  const SM_Label& rear = content.labels[1];
  EXPECT_EQ(rear.rect.left, 20);
  EXPECT_EQ(rear.rect.top, 88);
  EXPECT_EQ(rear.rect.right, 220);
  EXPECT_EQ(rear.rect.bottom, 128);
  EXPECT_EQ(rear.line[0].x, 222);
  EXPECT_EQ(rear.line[0].y, 108);
  EXPECT_EQ(rear.line[1].x, 255);
  EXPECT_EQ(rear.line[1].y, 266 + 88 + 4);
  EXPECT_EQ(rear.line[2].x, 255 + 58 + 4);
  EXPECT_EQ(rear.line[2].y, 266 + 88 + 4);
  EXPECT_EQ(rear.marker.left, 313);
  EXPECT_EQ(rear.marker.top, 354);
  EXPECT_EQ(rear.marker.right, 321);
  EXPECT_EQ(rear.marker.bottom, 362);

  // 1007: the rear cover on the upper picture (94, 58), label on the right:
  // the line starts left of the label and meets the picture's right edge.
  const SM_Label& upper = content.labels[3];
  EXPECT_EQ(upper.rect.left, 460);
  EXPECT_EQ(upper.line[0].x, 458);
  EXPECT_EQ(upper.line[0].y, 44);
  EXPECT_EQ(upper.line[1].x, 425);
  EXPECT_EQ(upper.line[1].y, 32 + 58 + 4);
  EXPECT_EQ(upper.line[2].x, 255 + 94 + 4);
  EXPECT_EQ(upper.marker.left, 349);
  EXPECT_EQ(upper.marker.top, 90);
}

TEST_F(StatmonTest, SortKeepsAtMostTwelveRows) {
  for (ErrorSpot& spot : ErrorSpotTable) spot.active = 1;
  int indexes[SM_MAX_LABELS];
  int count = 0;
  EXPECT_EQ(SM_SortXYCoordinate(indexes, &count), 12);
  EXPECT_EQ(count, 12);
  for (ErrorSpot& spot : ErrorSpotTable) spot.active = 0;
}

TEST_F(StatmonTest, NoNewsIsIgnored) {
  // Only 112: nothing to show.
  Report(WM_SM_PSTATUS, List({112}));
  SM_OnTick();
  EXPECT_FALSE(g_HeadlessDialog.open);

  Report(WM_SM_PSTATUS, List({33}));
  SM_OnTick();
  ASSERT_TRUE(g_HeadlessDialog.open);
  ASSERT_EQ(g_HeadlessDialog.presented, 1);

  // The same "LastMsg" again is no news, even with another list.
  WriteIni(SM_INI_PRINTER, u"Status", List({5}));
  SM_OnTick();
  EXPECT_EQ(g_HeadlessDialog.presented, 1);

  // A new "LastMsg" with the list already shown is ignored.
  Report(WM_SM_PSTATUS, List({33}));
  SM_OnTick();
  EXPECT_EQ(g_HeadlessDialog.presented, 1);

  // A "LastMsg" of 0 is never news.
  WriteIni(SM_INI_PRINTER, u"Status", List({5}));
  WriteIni(SM_INI_PRINTER, u"LastMsg", u"0");
  SM_OnTick();
  EXPECT_EQ(g_HeadlessDialog.presented, 1);

  // Other messages mean nothing to do.
  Report(WM_LM_ALIVE, List({5}));
  SM_OnTick();
  EXPECT_EQ(g_HeadlessDialog.presented, 1);

  // A changed list is shown again.
  Report(WM_SM_PSTATUS, List({33, 5}));
  SM_OnTick();
  EXPECT_EQ(g_HeadlessDialog.presented, 2);
  EXPECT_EQ(g_HeadlessDialog.content.count, 2);
}

TEST_F(StatmonTest, ShowCorSMZeroHidesTheDialog) {
  WriteIni(SM_INI_PRINTER, u"ShowCorSM", u"0");
  Report(WM_SM_PSTATUS, List({33}));
  SM_OnTick();
  EXPECT_FALSE(g_HeadlessDialog.open);
}

TEST_F(StatmonTest, TextsComeFromSmenIni) {
  WCHAR windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::u16string smen = std::u16string(windows) + u"/smen.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(u"string", u"msg009", u"Papierstau.", smen.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"string", u"group", u"Statusmeldung", smen.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"string", u"btn001", u"Löschen", smen.c_str()));
  Report(WM_SM_PSTATUS, List({33, 5}));
  SM_OnTick();
  const SM_DialogContent& content = g_HeadlessDialog.content;
  EXPECT_EQ(content.labels[0].text, u"Papierstau.");
  EXPECT_EQ(content.labels[1].text, u"Front cover open.");  // no entry: English
  EXPECT_EQ(content.group, u"Statusmeldung");
  EXPECT_EQ(content.deleteText, u"Löschen");
  EXPECT_EQ(content.continueText, u"Continue");
}

TEST_F(StatmonTest, StoredJobNameJoinsItsMessage) {
  Report(WM_SM_PSTATUS, u"StoreName|Quarterly report|" + List({277}));
  SM_OnTick();
  ASSERT_TRUE(g_HeadlessDialog.open);
  EXPECT_EQ(g_HeadlessDialog.content.labels[0].text, u"Store job name change to Quarterly report.");
  EXPECT_TRUE(g_HeadlessDialog.content.showContinue);
}

TEST(StatusList, Parse) {
  DWORD codes[SM_MAX_CODES];
  WCHAR name[MAX_PATH];
  EXPECT_EQ(SM_ParseStatusList(u"  33|   5| 112|", codes, name, MAX_PATH), 2);
  EXPECT_EQ(codes[0], 33u);
  EXPECT_EQ(codes[1], 5u);
  EXPECT_EQ(codes[2], 0u);
  EXPECT_EQ(SM_ParseStatusList(u"", codes, name, MAX_PATH), 0);
  EXPECT_EQ(SM_ParseStatusList(u"0", codes, name, MAX_PATH), 0);
  EXPECT_EQ(SM_ParseStatusList(u"x|12a||-5|", codes, name, MAX_PATH), 0);
  EXPECT_EQ(SM_ParseStatusList(u"StoreName|job 7| 277|", codes, name, MAX_PATH), 1);
  EXPECT_EQ(std::u16string(name), u"job 7");
  // More than 48 codes: the first 48 are kept.
  std::u16string many;
  for (int i = 1; i <= 60; ++i) many += plat::FromUtf8(std::to_string(i) + "|");
  EXPECT_EQ(SM_ParseStatusList(many.c_str(), codes, name, MAX_PATH), SM_MAX_CODES);
  EXPECT_EQ(codes[SM_MAX_CODES - 1], 48u);
}

// ---- buttons and the end of the job ----------------------------------------------------------

TEST_F(StatmonTest, ContinueWritesContinuePrintAndKeepsTheList) {
  DWORD job = AddPrinterWithJob();
  StartDocument(job);
  Report(WM_SM_PSTATUS, List({35}));
  SM_OnTick();
  ASSERT_TRUE(g_HeadlessDialog.open);
  ASSERT_TRUE(g_HeadlessDialog.content.showContinue);

  SM_DialogCommand(IDC_CONTINUE);
  EXPECT_FALSE(g_HeadlessDialog.open);
  EXPECT_EQ(ReadIni(SM_INI_PRINTER, u"ContinuePrint"), u"1");
  EXPECT_EQ(ReadIni(SM_INI_PRINTER, u"Message"), u"1027");  // closed without reset
  EXPECT_TRUE(JobExists(job));

  // The list shown before is not shown again.
  Report(WM_SM_PSTATUS, List({35}));
  SM_OnTick();
  EXPECT_FALSE(g_HeadlessDialog.open);
}

TEST_F(StatmonTest, DeleteCancelsTheJobAndResets) {
  DWORD job = AddPrinterWithJob();
  ASSERT_NE(job, 0u);
  StartDocument(job);
  Report(WM_SM_PSTATUS, List({33}));
  SM_OnTick();
  ASSERT_TRUE(g_HeadlessDialog.open);
  EXPECT_EQ(PrinterStatus(), static_cast<DWORD>(PRINTER_STATUS_PAPER_JAM));

  SM_DialogCommand(IDC_DELETE);
  EXPECT_FALSE(g_HeadlessDialog.open);
  EXPECT_FALSE(JobExists(job));
  EXPECT_EQ(ReadIni(SM_INI_PRINTER, u"Message"), u"0");
  EXPECT_EQ(PrinterStatus(), 0u);

  // After a reset the same list is news again.
  Report(WM_SM_PSTATUS, List({33}));
  SM_OnTick();
  EXPECT_TRUE(g_HeadlessDialog.open);
}

TEST_F(StatmonTest, DeleteUsesPrinterNameWhenGiven) {
  DWORD job = AddPrinterWithJob(u"Named Printer");
  StartDocument(job);
  WriteIni(SM_INI_PRINTER, u"PrinterName", u"Named Printer");
  Report(WM_SM_PSTATUS, List({5}));
  SM_OnTick();
  EXPECT_EQ(PrinterStatus(), static_cast<DWORD>(PRINTER_STATUS_DOOR_OPEN));
  SM_DialogCommand(IDC_DELETE);
  EXPECT_FALSE(JobExists(job));
}

TEST_F(StatmonTest, EndOfJobClosesWithReset) {
  DWORD job = AddPrinterWithJob();
  StartDocument(job);
  Report(WM_SM_PSTATUS, List({32}));
  SM_OnTick();
  ASSERT_TRUE(g_HeadlessDialog.open);
  EXPECT_EQ(PrinterStatus(), static_cast<DWORD>(PRINTER_STATUS_PAPER_OUT));

  // What the language monitor writes at document end.
  WriteIni(SM_INI_JOB, u"JobID", u"0");
  Report(WM_SM_PSTATUS, u"");
  SM_OnTick();
  EXPECT_TRUE(g_HeadlessDialog.open);  // an empty list is no error to show
  Report(WM_SM_EXIT, u"");
  SM_OnTick();
  EXPECT_FALSE(g_HeadlessDialog.open);
  EXPECT_EQ(ReadIni(SM_INI_PRINTER, u"Message"), u"0");
  EXPECT_EQ(PrinterStatus(), 0u);  // cleared on the printer whose status was set
  EXPECT_TRUE(JobExists(job));

  // The next job's error shows again, even with the same list.
  Report(WM_SM_PSTATUS, List({32}));
  SM_OnTick();
  EXPECT_TRUE(g_HeadlessDialog.open);
}

TEST_F(StatmonTest, JobCodesControlTheJobAndShowNothing) {
  DWORD job = AddPrinterWithJob();
  StartDocument(job);
  Report(WM_SM_PSTATUS, List({118}));
  SM_OnTick();
  EXPECT_FALSE(g_HeadlessDialog.open);
  EXPECT_TRUE(JobExists(job));

  Report(WM_SM_PSTATUS, List({117, 33}));
  SM_OnTick();
  EXPECT_FALSE(g_HeadlessDialog.open);
  EXPECT_FALSE(JobExists(job));

  // With no job to cancel the rest of the list is shown.
  Report(WM_SM_PSTATUS, List({117, 33}));
  SM_OnTick();
  EXPECT_TRUE(g_HeadlessDialog.open);
}

TEST(PrinterStatus, OfCodes) {
  const struct {
    DWORD code;
    bool changes;
    DWORD status;
  } cases[] = {
      {1, true, PRINTER_STATUS_USER_INTERVENTION}, {277, true, PRINTER_STATUS_ERROR},
      {268, true, PRINTER_STATUS_DOOR_OPEN},       {7, true, PRINTER_STATUS_NO_TONER},
      {270, true, PRINTER_STATUS_PAPER_OUT},       {264, true, PRINTER_STATUS_PAPER_JAM},
      {282, true, PRINTER_STATUS_PAPER_PROBLEM},   {112, true, PRINTER_STATUS_BUSY},
      {126, true, PRINTER_STATUS_OFFLINE},         {131, true, 0},
      {130, true, PRINTER_STATUS_WARMING_UP},      {132, true, PRINTER_STATUS_PRINTING},
      {135, true, PRINTER_STATUS_TONER_LOW},       {136, false, 0},
      {65535, false, 0},
  };
  for (const auto& c : cases) {
    DWORD status = 0xDEAD;
    EXPECT_EQ(SM_PrinterStatusOfCode(c.code, &status), c.changes) << c.code;
    if (c.changes) {
      EXPECT_EQ(status, c.status) << c.code;
    }
  }
}

TEST(LanguageIndex, OfIds) {
  EXPECT_EQ(SM_LanguageIndex(1031), 4);
  EXPECT_EQ(SM_LanguageIndex(2052), 2);
  EXPECT_EQ(SM_LanguageIndex(1065), 12);
  EXPECT_EQ(SM_LanguageIndex(1033), 0);
}

}  // namespace
