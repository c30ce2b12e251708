// Status replies: the code of every tag, which replies are read and how far,
// the job-start filter, the tray and mismatch checks, and the status file
// written as the list changes.
#include <cstring>

#include "dbglog.h"
#include "lm_test.h"
#include "misc.h"

namespace lmtest {
namespace {

// One reply entry; its four fields are written as 16-bit values in this order.
struct E {
  int tag, type, count, data;
};

// Little-endian 16 bits: v = 0x0104 puts 0x04 at r[at] and 0x01 at r[at + 1]; at + 1 must lie
// inside r.
void Put16(std::vector<BYTE>& r, size_t at, int v) {
  r[at] = static_cast<BYTE>(v & 0xFF);
  r[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

// A reply of a kind with entries and extra bytes behind them; n overrides
// the entry count.
std::vector<BYTE> Reply(int kind, const std::vector<E>& entries, const std::vector<BYTE>& tail = {}, int n = -1) {
  // Layout: bytes 0-1 total length, 2-3 kind, 4-5 entry count, then 8 bytes per entry from offset
  // 6, then the tail.
  std::vector<BYTE> r(6 + 8 * entries.size(), 0);
  Put16(r, 2, kind);
  Put16(r, 4, n >= 0 ? n : static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    Put16(r, 6 + 8 * i, entries[i].tag);
    Put16(r, 8 + 8 * i, entries[i].type);
    Put16(r, 10 + 8 * i, entries[i].count);
    Put16(r, 12 + 8 * i, entries[i].data);
  }
  r.insert(r.end(), tail.begin(), tail.end());
  // The length is written last so it counts the tail; one entry and no tail gives 14.
  Put16(r, 0, static_cast<int>(r.size()));
  return r;
}

// Offset where the tail of a reply with n entries starts.
int TailAt(size_t n) { return static_cast<int>(6 + 8 * n); }

// Converts a monitor string for comparing with UTF-8 literals.
std::string U8(const WCHAR* s) { return plat::ToUtf8(s); }

// Fixture that sets the monitor's document and tray globals directly before calling its parsers.
class StatusTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // Every test starts from the same page state.
    Reset();
  }
  // The state of a page of a job fed from tray 1; cases of a table start
  // from it.
  virtual void Reset() {
    // Rebuilds the globals the parser reads; table cases call it per case so no case sees
    // another's tray or flag changes.
    LM_ResetDocumentState();
    // Tray 1 holds the job's paper and can feed it.
    for (int t = 0; t < LM_TRAY_TABLE; ++t) TrayPaper[t] = TrayQuantity[t] = TrayOpen[t] = 0;
    TrayCount = 3;
    TrayPaper[1] = 9;
    TrayQuantity[1] = 100;
    g_CurTray = 1;
    g_PaperId = 9;
    g_PageCount = 2;
    FirmwareTray = 255;
    FirmwarePaper = 128;
    CommandState = RASTER_IMAGE_CMD;
    // The job name that the firmware-cancel tests compare against the reply's stored name.
    lstrcpynW(DriverJobName, u"user:Report", 260);
  }
  // AutoSelect and SecurityJob are changed by some tests and not touched by Reset, so they are
  // restored here.
  void TearDown() override {
    FirmwareTray = 255;
    AutoSelect = 0;
    SecurityJob = 0;
    MonitorTest::TearDown();
  }

  // Returns the error count from LM_ParseStatus; list, when given, receives the code list as
  // UTF-8.
  int Parse(const std::vector<BYTE>& r, std::string* list = nullptr) {
    WCHAR buf[LM_STATUS_LIST_CHARS] = {};
    int n = LM_ParseStatus(r.data(), static_cast<DWORD>(r.size()), buf, LM_STATUS_LIST_CHARS);
    if (list) *list = U8(buf);
    return n;
  }

  // Profile reads drop the value's leading blanks, as on Windows.
  std::string Ini(const char16_t* section, const char16_t* key) {
    WCHAR buf[512] = {};
    GetPrivateProfileStringW(section, key, u"<none>", buf, 512, StatusIniPath);
    return U8(buf);
  }
};

// ConvertStatus returns TRUE only when it yields a code; table rows with code 0 expect FALSE and
// leave the code unchecked. Tag 6 maps index to code, for example index 2 gives 262, and indexes 9
// and 11 share 283.
TEST_F(StatusTest, EveryTagGivesItsCode) {
  struct Case {
    int tag, index, value, code;  // code 0: none
  } cases[] = {
      {0, 0, 1, 256},   {0, 0, 0, 0},     {1, 0, 1, 257},   {2, 0, 1, 258},   {3, 0, 1, 257},   {4, 0, 1, 6},
      {5, 0, 1, 259},   {6, 0, 1, 260},   {6, 1, 1, 261},   {6, 2, 1, 262},   {6, 3, 1, 263},   {6, 4, 1, 264},
      {6, 5, 1, 0},     {6, 9, 1, 283},   {6, 11, 1, 283},  {6, 10, 1, 0},    {6, 0, 0, 0},     {7, 0, 2, 65535},
      {8, 0, 1, 282},   {9, 0, 1, 5},     {9, 1, 1, 265},   {9, 2, 1, 266},   {9, 3, 1, 0},     {10, 0, 1, 0},
      {11, 0, 2, 0},    {12, 0, 5, 0},    {13, 0, 1, 0},    {14, 0, 1, 0},    {15, 0, 1, 0},    {16, 0, 1, 117},
      {17, 0, 1, 272},  {18, 0, 1, 273},  {19, 0, 1, 274},  {20, 0, 1, 112},  {20, 0, 2, 276},  {20, 0, 3, 275},
      {20, 0, 5, 0},    {20, 0, 0, 0},    {21, 0, 1, 0},    {22, 0, 1, 0},    {23, 0, 2, 0},    {24, 0, 1, 257},
      {24, 0, 2, 284},  {24, 0, 3, 259},  {24, 0, 4, 6},    {24, 0, 5, 285},  {24, 0, 6, 0},    {25, 0, 1, 292},
      {26, 0, 1, 293},  {27, 0, 1, 0},    {-1, 0, 1, 0},    {100, 0, 1, 0},
  };
  for (const Case& c : cases) {
    int code = -1;
    BOOL made = ConvertStatus(c.tag, c.index, c.value, &code);
    EXPECT_EQ(made, c.code != 0) << "tag " << c.tag << " index " << c.index << " value " << c.value;
    if (c.code) {
      EXPECT_EQ(code, c.code) << "tag " << c.tag << " index " << c.index;
    }
  }
  // The table's tag-22 row stores its value in FirmwareTray, as the next test shows, so it is set
  // back here.
  FirmwareTray = 255;
}

TEST_F(StatusTest, TagsThatKeepPrinterState) {
  int code = 0;
  // Tags 11, 12 and 10 store paper, quantity and open state for the tray at index; paper at index
  // 4 raises TrayCount to index + 1, here 5.
  ConvertStatus(11, 4, 143, &code);
  EXPECT_EQ(TrayPaper[4], 143);
  EXPECT_EQ(TrayCount, 5);
  ConvertStatus(12, 4, 7, &code);
  ConvertStatus(10, 4, 1, &code);
  EXPECT_EQ(TrayQuantity[4], 7);
  EXPECT_EQ(TrayOpen[4], 1);
  // Indexes beyond the six trays change nothing.
  ConvertStatus(11, 6, 99, &code);
  ConvertStatus(10, 300, 1, &code);
  EXPECT_EQ(TrayCount, 5);
  // Tags 22 and 23 record the printer's own tray and paper choice.
  ConvertStatus(22, 0, 2, &code);
  ConvertStatus(23, 0, 15, &code);
  EXPECT_EQ(FirmwareTray, 2);
  EXPECT_EQ(FirmwarePaper, 15);
  ConvertStatus(16, 0, 1, &code);
  EXPECT_EQ(FirmwareCancel, 1);

  // Store rename: reported the first time and repeated while pending.
  EXPECT_TRUE(ConvertStatus(20, 0, 4, &code));
  EXPECT_EQ(code, 277);
  EXPECT_TRUE(StoreRenameSeen && StoreRenamePending);
  // While pending, value 4 and even value 0 keep yielding 277.
  EXPECT_TRUE(ConvertStatus(20, 0, 4, &code));
  EXPECT_TRUE(ConvertStatus(20, 0, 0, &code));
  StoreRenamePending = 0;  // the user continued
  // Seen stays set after the pending flag is cleared, so neither value is reported again.
  EXPECT_FALSE(ConvertStatus(20, 0, 4, &code));
  EXPECT_FALSE(ConvertStatus(20, 0, 0, &code));
}

// Each case keeps only length bytes, so the parser must bound every read by what was received, not
// by the header's length field.
TEST_F(StatusTest, RepliesAreReadOnlyWithinTheReceivedBytes) {
  const std::vector<BYTE> jamTail = {0, 0, 1, 0, 0, 0};  // three 16-bit values: front 0, rear 1, guide 0
  struct Case {
    const char* name;
    std::vector<BYTE> reply;
    size_t length;  // bytes received (<= reply size)
    const char* list;
  } cases[] = {
      {"jam", Reply(10, {{6, 3, 1, 1}}), 14, " 260|"},
      {"values behind the entries", Reply(10, {{6, 3, 3, TailAt(1)}}, jamTail), 20, " 261|"},
      {"type 1 count 2 uses data for both", Reply(10, {{6, 1, 2, 1}}), 14, " 260| 261|"},
      {"type 1 values at an offset", Reply(10, {{6, 1, 3, TailAt(1)}}, {0, 0, 1}), 17, " 262|"},
      {"type 4 values", Reply(10, {{9, 4, 2, TailAt(1)}}, {0, 0, 0, 0, 1, 0, 0, 0}), 22, " 265|"},
      {"fewer than 7 bytes", Reply(10, {{6, 3, 1, 1}}), 6, ""},
      {"capability kind", Reply(20, {{6, 3, 1, 1}}), 14, ""},
      {"more entries than bytes", Reply(10, {{6, 3, 1, 1}}, {}, 3), 14, ""},
      {"entry not received", Reply(10, {{6, 3, 1, 1}, {8, 3, 1, 1}}, {}, 2), 17, " 260|"},
      {"values beyond the reply", Reply(10, {{6, 3, 3, 200}}), 14, ""},
      {"negative offset", Reply(10, {{6, 3, 3, -4}}), 14, ""},
      {"values cut by the length", Reply(10, {{6, 3, 3, TailAt(1)}}, jamTail), 18, " 261|"},
      {"huge count", Reply(10, {{6, 3, 32767, TailAt(1)}}, jamTail), 20, " 261|"},
      {"negative count", Reply(10, {{6, 3, -5, 1}}), 14, ""},
      {"text of another tag", Reply(10, {{5, 2, 4, TailAt(1)}}, {'a', 'b', 'c', 0}), 18, ""},
      {"unknown type", Reply(10, {{0, 9, 3, TailAt(1)}}, {1, 1, 1, 1, 1, 1}), 20, ""},
  };
  for (const Case& c : cases) {
    Reset();
    // c.length never exceeds the reply size, so the iterator range stays inside it.
    std::vector<BYTE> received(c.reply.begin(), c.reply.begin() + static_cast<long>(c.length));
    std::string list;
    int errors = Parse(received, &list);
    EXPECT_EQ(list, c.list) << c.name;
    // Each code takes five characters, such as " 260|", so one error per five characters; " 260|
    // 261|" is 10 characters and 2 errors.
    EXPECT_EQ(errors, static_cast<int>(list.size() / 5)) << c.name;
  }
}

// With START_JOB_CMD set, only codes outside the job-start list count as errors; a jam (tag 6)
// passes while tag 0 holds.
TEST_F(StatusTest, JobStartHoldsOnlyForCodesOutsideTheStartList) {
  struct Case {
    E entry;
    bool holds;
  } cases[] = {
      {{6, 3, 1, 1}, false},  {{9, 3, 1, 1}, false},  {{8, 3, 1, 1}, false},  {{4, 3, 1, 1}, false},
      {{1, 3, 1, 1}, false},  {{17, 3, 1, 1}, false}, {{5, 3, 1, 1}, false},  {{0, 3, 1, 1}, true},
      {{7, 3, 1, 1}, true},   {{20, 3, 1, 1}, true},  {{20, 3, 1, 3}, true},  {{20, 3, 1, 4}, true},
      {{24, 3, 1, 2}, true},  {{24, 3, 1, 5}, true},  {{25, 3, 1, 1}, true},  {{26, 3, 1, 1}, true},
  };
  for (const Case& c : cases) {
    Reset();
    CommandState = START_JOB_CMD;
    std::string list;
    EXPECT_EQ(Parse(Reply(10, {c.entry}), &list) > 0, c.holds) << "tag " << c.entry.tag << " list " << list;
  }
  // Jam 283 (index 9) is outside the list.
  Reset();
  CommandState = START_JOB_CMD;
  // Ten 16-bit values start at offset 14; byte 18 of the tail is the low byte of the tenth value,
  // index 9, which gives 283.
  std::vector<BYTE> jam(20, 0);
  jam[18] = 1;
  EXPECT_EQ(Parse(Reply(10, {{6, 3, 10, TailAt(1)}}, jam)), 1);
}

TEST_F(StatusTest, FirmwareCancelCountsOnlyForTheJobsOwnName) {
  // Twelve bytes including the terminator, matching DriverJobName from Reset.
  std::vector<BYTE> own = {'u', 's', 'e', 'r', ':', 'R', 'e', 'p', 'o', 'r', 't', 0};
  std::string list;
  // The text entry sits at TailAt(2) = 22, right behind both entries; the name goes into the list
  // ahead of any code.
  EXPECT_EQ(Parse(Reply(10, {{21, 2, 12, TailAt(2)}, {16, 3, 1, 1}}, own), &list), 1);
  EXPECT_EQ(list, "StoreName|user:Report| 117|");
  EXPECT_EQ(FirmwareCancel, 1);

  Reset();
  std::vector<BYTE> other = {'o', 't', 'h', 'e', 'r', 0};
  // A different name still appears in the list, but tag 16 gives no 117 and FirmwareCancel stays
  // 0.
  EXPECT_EQ(Parse(Reply(10, {{21, 2, 6, TailAt(2)}, {16, 3, 1, 1}}, other), &list), 0);
  EXPECT_EQ(list, "StoreName|other|");
  EXPECT_EQ(FirmwareCancel, 0);

  // A name without its terminator inside the reply is cut at the reply's end.
  Reset();
  // The count asks for 40 bytes but only 3 follow the entry.
  std::vector<BYTE> cut = {'a', 'b', 'c'};
  EXPECT_EQ(Parse(Reply(10, {{21, 2, 40, TailAt(1)}}, cut), &list), 0);
  EXPECT_EQ(list, "StoreName|abc|");
}

TEST_F(StatusTest, StoreRenameRepeatsWithItsNameUntilContinued) {
  std::vector<BYTE> name = {'S', 'e', 'c', '1', 0};
  std::string list;
  EXPECT_EQ(Parse(Reply(10, {{21, 2, 5, TailAt(2)}, {20, 3, 1, 4}}, name), &list), 1);
  EXPECT_EQ(list, "StoreName|Sec1| 277|");
  // Later replies without the name text keep the stored name while pending.
  EXPECT_EQ(Parse(Reply(10, {{21, 2, 0, 0}, {20, 3, 1, 0}}), &list), 1);
  EXPECT_EQ(list, "StoreName|Sec1| 277|");
  StoreRenamePending = 0;
  // With pending cleared, neither the code nor the stored name appears.
  EXPECT_EQ(Parse(Reply(10, {{21, 2, 0, 0}, {20, 3, 1, 4}}), &list), 0);
  EXPECT_EQ(list, "");
}

// Each case sets the current tray, the job's paper and that tray's table row; the reply carries
// only an empty text entry, so only the tray checks add errors.
TEST_F(StatusTest, TrayChecks) {
  struct Case {
    const char* name;
    int tray, paper, trayPaper, quantity, open, tray1Open;
    bool security;
    const char* list;
    int errors;
  } cases[] = {
      {"paper matches", 1, 9, 9, 100, 0, 0, false, "", 0},
      {"mismatch", 1, 9, 2, 100, 0, 0, false, "  35|", 1},
      {"mismatch, tray empty", 1, 9, 2, 0, 0, 0, false, " 270|", 1},
      {"mismatch, tray open", 1, 9, 2, 100, 1, 0, false, " 268|", 1},
      {"manual tray open", 0, 9, 9, 100, 1, 0, false, " 267|", 1},
      {"manual tray empty", 0, 9, 9, 0, 0, 0, false, " 269|", 1},
      {"tray 2 empty, main open", 2, 9, 9, 0, 0, 1, false, " 268| 279|", 2},
      {"tray 2 open", 2, 9, 9, 100, 1, 0, false, " 278|", 1},
      {"letter in the LEF tray", 1, 130, 143, 100, 0, 0, false, "", 0},
      {"letter SEF pair", 1, 2, 15, 100, 0, 0, false, "", 0},
      {"conflict pair 140/6", 1, 140, 6, 100, 0, 0, false, "", 0},
      {"conflict pair 142/14", 1, 142, 14, 100, 0, 0, false, "", 0},
      {"auto-select pair 140/12 is no conflict pair", 1, 140, 12, 100, 0, 0, false, "  35|", 1},
      {"tray 3: no code, one error", 3, 9, 9, 0, 0, 0, false, "", 1},
      {"tray beyond the tables", 200, 9, 9, 0, 0, 0, false, "", 0},
      {"stored job ignores tray errors", 1, 9, 2, 0, 0, 0, true, "", 0},
  };
  for (const Case& c : cases) {
    Reset();
    g_CurTray = static_cast<BYTE>(c.tray);
    g_PaperId = static_cast<BYTE>(c.paper);
    // Tray 200 lies beyond the tables, so its row is not written and nothing is reported.
    if (c.tray < LM_TRAY_TABLE) {
      TrayPaper[c.tray] = c.trayPaper;
      TrayQuantity[c.tray] = c.quantity;
      TrayOpen[c.tray] = c.open;
    }
    // Tray 1's open flag comes from the case itself when tray 1 is the current tray, otherwise
    // from tray1Open.
    TrayOpen[1] = c.tray == 1 ? c.open : c.tray1Open;
    SecurityJob = c.security;
    std::string list;
    // Mismatch timing is tested on its own: start from an expired timer.
    EXPECT_EQ(Parse(Reply(10, {{21, 2, 0, 0}}), &list), c.errors) << c.name;
    EXPECT_EQ(list, c.list) << c.name;
  }
}

// LM_AutoSelectErrCheck may change g_CurTray and g_PaperId; each case gives three trays and checks
// where the job lands.
TEST_F(StatusTest, AutoSelectMovesToAUsableTray) {
  struct Case {
    const char* name;
    int paper;
    std::vector<int> papers, quantities, opens;
    int firmwareTray;
    int tray, paperAfter;
  } cases[] = {
      {"current tray holds the paper", 9, {0, 9, 9}, {0, 10, 10}, {0, 0, 0}, 255, 1, 9},
      {"first usable tray", 9, {9, 2, 9}, {0, 10, 10}, {0, 0, 0}, 255, 2, 9},
      {"letter into the LEF tray", 130, {0, 2, 143}, {0, 10, 10}, {0, 0, 0}, 255, 2, 130},
      {"SEF partner", 156, {0, 2, 28}, {0, 10, 10}, {0, 0, 0}, 255, 2, 156},
      {"paper 2 into the letter tray", 2, {0, 3, 15}, {0, 10, 10}, {0, 0, 0}, 255, 2, 2},
      {"only an open tray holds it", 9, {0, 2, 9}, {0, 10, 10}, {0, 0, 1}, 255, 2, 9},
      {"nothing matches: last tray", 9, {0, 2, 3}, {0, 10, 10}, {0, 0, 0}, 255, 2, 9},
      {"the printer's choice wins", 9, {0, 9, 9}, {0, 10, 10}, {0, 0, 0}, 0, 0, 15},
  };
  for (const Case& c : cases) {
    Reset();
    AutoSelect = 1;
    g_CurTray = 1;
    g_PaperId = static_cast<BYTE>(c.paper);
    TrayCount = 3;
    for (int t = 0; t < 3; ++t) {
      TrayPaper[t] = c.papers[t];
      TrayQuantity[t] = c.quantities[t];
      TrayOpen[t] = c.opens[t];
    }
    // When FirmwareTray names a tray (0 in the last row), that tray and FirmwarePaper 15 replace
    // the tool's own pick.
    FirmwareTray = static_cast<WORD>(c.firmwareTray);
    FirmwarePaper = 15;
    int errors = 0;
    WCHAR list[LM_STATUS_LIST_CHARS] = {};
    LM_AutoSelectErrCheck(list, &errors);
    EXPECT_EQ(g_CurTray, c.tray) << c.name;
    EXPECT_EQ(g_PaperId, c.paperAfter) << c.name;
  }
  // With AutoSelect, a job for paper 130 with tray 1 holding 143 prints
  // from tray 1 without a mismatch (the reply carries the trays).
  Reset();
  AutoSelect = 1;
  g_PaperId = 130;
  g_CurTray = 0;
  // The three entries read two values each from offsets 30, 34 and 38: papers 2 and 143,
  // quantities 0 and 50, both closed, so tray 1 holds 143 with 50 sheets.
  EXPECT_EQ(Parse(Reply(10, {{11, 3, 2, TailAt(3)}, {12, 3, 2, TailAt(3) + 4}, {10, 3, 2, TailAt(3) + 8}},
                        {2, 0, 143, 0, 0, 0, 50, 0, 0, 0, 0, 0})),
            0);
  EXPECT_EQ(g_CurTray, 1);
}

TEST_F(StatusTest, LoneMismatchIsDroppedAfterThirtySeconds) {
  // Tray 1 now holds paper 2 while the job asks for 9: a lone mismatch.
  TrayPaper[1] = 2;
  std::vector<BYTE> none = Reply(10, {{21, 2, 0, 0}});
  std::string list;
  EXPECT_EQ(Parse(none, &list), 1);
  EXPECT_EQ(list, "  35|");
  EXPECT_NE(MismatchStartTick, 0u);
  // 29000 ms later the mismatch still holds; 2000 more passes the 30000 ms limit and it is
  // dropped.
  Plat_AdvanceTicks(29000);
  EXPECT_EQ(Parse(none), 1);
  Plat_AdvanceTicks(2000);
  EXPECT_EQ(Parse(none, &list), 0);
  EXPECT_EQ(list, "");
  // With another error the mismatch holds and the timer stops.
  EXPECT_EQ(Parse(Reply(10, {{6, 3, 1, 1}}), &list), 2);
  EXPECT_EQ(MismatchStartTick, 0u);
  // At the job end a mismatch never holds.
  CommandState = END_JOB_CMD;
  EXPECT_EQ(Parse(Reply(10, {{8, 3, 1, 1}}), &list), 0);
}

// Codes are removed by exact five-character field: 35 goes twice, taking count from 4 to 2.
TEST_F(StatusTest, RemoveAndFindCodes) {
  WCHAR list[LM_STATUS_LIST_CHARS] = {};
  lstrcpynW(list, u"  35| 260|  35| 135|", LM_STATUS_LIST_CHARS);
  EXPECT_TRUE(LM_FindErrCode(list));
  int count = 4;
  LM_RemoveErrCode(list, &count, 35);
  EXPECT_EQ(U8(list), " 260| 135|");
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(LM_FindErrCode(list));
  LM_RemoveErrCode(list, &count, 5);  // "   5|" is not part of " 135|"
  EXPECT_EQ(count, 2);
  LM_RemoveErrCode(list, &count, 135);
  EXPECT_EQ(U8(list), " 260|");
  // Characters left behind by the removal are zeroed, not just the first one after the shortened
  // list.
  EXPECT_EQ(list[5], 0);
  EXPECT_EQ(list[9], 0);
}

// Each entry is type 1 with count 4 over the four tail bytes of 1, giving codes 260 to 263; 40
// entries make 160 errors.
TEST_F(StatusTest, ManyCodesNeverOverflowTheList) {
  // 40 entries of four jam values each: far more codes than the list holds.
  std::vector<E> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({6, 1, 4, 0});
  std::vector<BYTE> tail = {1, 1, 1, 1};
  for (E& e : entries) e.data = TailAt(40);
  std::string list;
  int errors = Parse(Reply(10, entries, tail), &list);
  EXPECT_EQ(errors, 160);
  // The error count is kept in full while the text stays inside LM_STATUS_LIST_CHARS.
  EXPECT_LT(list.size(), static_cast<size_t>(LM_STATUS_LIST_CHARS));
}

TEST_F(StatusTest, CapabilityReplyFillsThePrinterCapabilitySection) {
  std::vector<E> entries;
  std::vector<BYTE> tail;
  // Entry i reads two values from TailAt(12) + 4 i: i and 100 + i.
  const int n = 12;  // one more than there are names
  for (int i = 0; i < n; ++i) entries.push_back({i, 3, 2, 0});
  for (int i = 0; i < n; ++i) {
    entries[i].data = TailAt(n) + 4 * i;
    tail.push_back(static_cast<BYTE>(i));
    tail.push_back(0);
    tail.push_back(static_cast<BYTE>(100 + i));
    tail.push_back(0);
  }
  // A different tag with one value of 30 at position 10 still fills CAP_PPM.
  entries[10] = {99, 3, 1, 30};  // position, not tag, picks the name
  std::vector<BYTE> r = Reply(20, entries, tail);
  LM_ParseCapability(r.data(), static_cast<DWORD>(r.size()));
  EXPECT_EQ(Ini(u"Printer Capability", u"CAP_MARGIN"), "0| 100|");
  EXPECT_EQ(Ini(u"Printer Capability", u"CAP_PAPER"), "7| 107|");
  EXPECT_EQ(Ini(u"Printer Capability", u"CAP_PPM"), "30|");

  // A status reply writes nothing.
  WritePrivateProfileStringW(u"Printer Capability", nullptr, nullptr, StatusIniPath);
  std::vector<BYTE> status = Reply(10, entries, tail);
  LM_ParseCapability(status.data(), static_cast<DWORD>(status.size()));
  EXPECT_EQ(Ini(u"Printer Capability", u"CAP_MARGIN"), "<none>");
}

// ---- the forwarding loop's status step against a scripted printer ---------------------
struct Scripted {
  std::vector<BYTE> reply;
  int queries = 0;
  std::string sent;
};
Scripted g_scripted;

BOOL WINAPI ScriptedWrite(HANDLE, LPBYTE buf, DWORD cb, LPDWORD written) {
  std::string s(reinterpret_cast<const char*>(buf), cb);
  // Only a write equal to LM_StatusQuery counts as a query; all bytes go into sent.
  if (s == std::string(reinterpret_cast<const char*>(LM_StatusQuery), sizeof(LM_StatusQuery))) ++g_scripted.queries;
  g_scripted.sent += s;
  *written = cb;
  return TRUE;
}
// Every read returns the reply from its start, capped at cb; an empty reply reads 0 bytes and
// still succeeds.
BOOL WINAPI ScriptedRead(HANDLE, LPBYTE buf, DWORD cb, LPDWORD read) {
  *read = static_cast<DWORD>(std::min<size_t>(cb, g_scripted.reply.size()));
  if (*read) memcpy(buf, g_scripted.reply.data(), *read);
  return TRUE;
}

class UpdateStatusTest : public StatusTest {
 protected:
  // port_ gets only a signature and the two callbacks, so LM_UpdateDeviceStatus does its I/O
  // against the script.
  void Reset() override {
    StatusTest::Reset();
    g_scripted = Scripted{};
    memset(&port_, 0, sizeof(port_));
    port_.signature = LM_PORT_SIGNATURE;
    port_.PortMonitor.pfnWritePort = ScriptedWrite;
    port_.PortMonitor.pfnReadPort = ScriptedRead;
    PortType = PORT_USB;
    LMSimulate = 0;
    // No pause between queries, and an empty LastStatus, so the first list counts as new.
    g_Timing.statusPause = 0;
    LastStatus[0] = 0;
  }
  void TearDown() override {
    PortType = PORT_OTHER;
    StatusTest::TearDown();
  }
  PortRecord port_;
};

TEST_F(UpdateStatusTest, HoldsPublishesAndReleases) {
  g_scripted.reply = Reply(10, {{6, 3, 1, 1}});
  // The job start ignores a jam; its list is empty and nothing is written.
  CommandState = START_JOB_CMD;
  // TRUE lets the unit go; FALSE holds it.
  EXPECT_TRUE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(g_scripted.queries, 1);
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "<none>");

  // Page 1 of a duplex job passes without a query; page 2 is held.
  g_IsDuplexJob = 1;
  CommandState = RASTER_IMAGE_CMD;
  g_PageCount = 1;
  EXPECT_TRUE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(g_scripted.queries, 1);
  g_PageCount = 2;
  // Page 2 is queried and held; the stored Status loses its leading blank when read back.
  EXPECT_FALSE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(g_scripted.queries, 2);
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1027");
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), "260|");
  std::string stamp = Ini(u"Printer Information", u"LastMsg");
  EXPECT_NE(stamp, "0");

  // The same list again writes nothing new.
  WritePrivateProfileStringW(u"Printer Information", u"LastMsg", u"x", StatusIniPath);
  EXPECT_FALSE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(Ini(u"Printer Information", u"LastMsg"), "x");

  // The jam clears: the status monitor is told to close.
  g_scripted.reply = Reply(10, {{21, 2, 0, 0}});
  EXPECT_TRUE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1026");
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), "");
}

TEST_F(UpdateStatusTest, ContinuePrintReleasesAtOnceAndIsReset) {
  // Tag 0 with value 1 gives 256, which holds the unit.
  g_scripted.reply = Reply(10, {{0, 3, 1, 1}});
  EXPECT_FALSE(LM_UpdateDeviceStatus(&port_));
  WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", StatusIniPath);
  EXPECT_TRUE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(Ini(u"Printer Information", u"ContinuePrint"), "0");
  // The status monitor closed its dialog itself; nothing new is published.
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1027");
  // The error still there at the next unit is published again.
  EXPECT_FALSE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), "256|");
}

// A reply that is empty, shorter than 7 bytes, or of the capability kind counts as no answer:
// three queries, then the unit goes.
TEST_F(UpdateStatusTest, UnansweredQueriesLetTheUnitGo) {
  struct Case {
    const char* name;
    std::vector<BYTE> reply;
    int queries;
  } cases[] = {
      {"no reply", {}, 3},
      {"short reply", {1, 2, 3}, 3},
      {"capability reply", Reply(20, {{0, 3, 1, 1}}), 3},
  };
  for (const Case& c : cases) {
    Reset();
    g_scripted.reply = c.reply;
    EXPECT_TRUE(LM_UpdateDeviceStatus(&port_)) << c.name;
    EXPECT_EQ(g_scripted.queries, c.queries) << c.name;
  }
  Reset();
  // Other port kinds are never asked.
  PortType = PORT_IP;
  g_scripted.reply = Reply(10, {{0, 3, 1, 1}});
  EXPECT_TRUE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(g_scripted.queries, 0);
}

TEST_F(UpdateStatusTest, SimulationReadsTheSavedReply) {
  // Simulation with the debug log on reads "c:\status.q9" in the root.
  HANDLE h = nullptr;
  std::u16string printer = AddPrinter(u"NUL:");
  ASSERT_TRUE(OpenPrinterW(printer.data(), &h, nullptr));
  DWORD one = 1;
  // DebugLevel and LM set to 1 in printer data, then DBG_LoadConfig loads them for the LM module
  // kind.
  SetPrinterDataW(h, const_cast<LPWSTR>(u"DebugLevel"), REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4);
  SetPrinterDataW(h, const_cast<LPWSTR>(u"LM"), REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4);
  DBG_SetModuleKind(DBG_KIND_LM);
  DBG_LoadConfig(h);
  ClosePrinter(h);
  std::vector<BYTE> saved = Reply(10, {{17, 3, 1, 1}});
  std::ofstream(root_ + "/status.q9", std::ios::binary).write(reinterpret_cast<const char*>(saved.data()),
                                                              static_cast<std::streamsize>(saved.size()));
  PortType = PORT_OTHER;
  LMSimulate = 1;
  // With LMSimulate set, the reply comes from status.q9 in the root instead of the port; tag 17
  // gives 272, which holds.
  EXPECT_FALSE(LM_UpdateDeviceStatus(&port_));
  EXPECT_EQ(g_scripted.queries, 0);
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), "272|");
  LMSimulate = 0;
  DWORD zero = 0;
  ASSERT_TRUE(OpenPrinterW(printer.data(), &h, nullptr));
  // Debug level back to 0 so later cases do not read the saved reply.
  SetPrinterDataW(h, const_cast<LPWSTR>(u"DebugLevel"), REG_DWORD, reinterpret_cast<LPBYTE>(&zero), 4);
  DBG_LoadConfig(h);
  ClosePrinter(h);
}

}  // namespace
}  // namespace lmtest
