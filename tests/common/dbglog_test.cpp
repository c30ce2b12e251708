// Debug log: levels, module switches, trace layout, limits, file output and
// secrets.
#include "dbglog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "misc.h"
#include "test_root.h"

namespace {

// Every read and write of g_captured goes through this mutex, both in the hook and in the fixture.
std::mutex g_capturedMutex;
std::vector<std::string> g_captured;

// Installed as the debug output hook in SetUp; each call is one complete line as the debugger
// would get it.
void Capture(const char* line) {
  std::lock_guard<std::mutex> lock(g_capturedMutex);
  g_captured.emplace_back(line);
}

// Suffix every error line carries, e.g. "----Drv::Inner::bad x" followed by this text.
const std::string kErr = "-------------------------------------->ERROR";

// "*" at the start of an expected line matches any text (the name a slot
// last received before the current test).
bool LineMatches(const std::string& expected, const std::string& actual) {
  // Only the first '*' is a wildcard. Head and tail must both fit without overlapping:
  // "----Drv::*::bad x" matches "----Drv::Inner::bad x" but not "----Drv::bad x".
  size_t star = expected.find('*');
  if (star == std::string::npos) return expected == actual;
  std::string head = expected.substr(0, star), tail = expected.substr(star + 1);
  return actual.size() >= head.size() + tail.size() && actual.compare(0, head.size(), head) == 0 &&
         actual.compare(actual.size() - tail.size(), tail.size(), tail) == 0;
}

class DebugLogTest : public RootTest {
 protected:
  // AddPrinter provides printer_, whose settings Configure writes. The hook is set after the kind
  // so each test starts capturing with the graphics driver kind.
  void SetUp() override {
    RootTest::SetUp();
    AddPrinter();
    DBG_SetModuleKind(DBG_KIND_DRV);
    Plat_SetDebugOutputHook(Capture);
  }
  void TearDown() override {
    // Leave the process with the log switched off.
    DBG_SetModuleKind(DBG_KIND_DRV);
    // Level 0 with all switches off writes nothing, as the "level 0" case shows.
    Configure(0, 0, 0, 0, 0, 0, 0);
    Plat_SetDebugOutputHook(nullptr);
    RootTest::TearDown();
  }
  // The settings are written before DBG_LoadConfig reads them. The capture is cleared afterwards
  // because loading reports the settings as a line of its own.
  void Configure(DWORD level, DWORD toFile, DWORD drv, DWORD ui, DWORD lm, DWORD sm, DWORD dll32) {
    SetDword(u"DebugLevel", level);
    SetDword(u"WMsg2File", toFile);
    SetDword(u"Drv", drv);
    SetDword(u"UI", ui);
    SetDword(u"LM", lm);
    SetDword(u"SM", sm);
    SetDword(u"DLL32", dll32);
    DBG_LoadConfig(printer_);
    Clear();
  }
  // Level and the switch of one module kind.
  void ConfigureKind(int kind, DWORD level, DWORD kindSwitch, DWORD toFile = 0) {
    DBG_SetModuleKind(kind);
    // Kind 4 maps to Drv, 3 to UI, 1 to LM, 2 to SM and 5 to DLL32. Only the switch of the kind
    // under test is set; the others are 0.
    Configure(level, toFile, kind == 4 ? kindSwitch : 0, kind == 3 ? kindSwitch : 0, kind == 1 ? kindSwitch : 0,
              kind == 2 ? kindSwitch : 0, kind == 5 ? kindSwitch : 0);
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    g_captured.clear();
  }
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    return g_captured;
  }
  // Lies under the test root, so the file is per test.
  std::string LogFile() const { return Native("Users/Public/Documents/GDI_Driver.log"); }
};

// Two nesting levels. Entry lines count 2 per level (2, then 4), messages are indented one step
// per open level, and tagged messages carry no indent.
void RunScript() {
  DBG_In("Outer");
  DBG_Msg(DBG_INFO, "info %d", 7);
  DBG_In("Inner");
  DBG_Msg(DBG_ERROR, "bad %s", "x");
  DBG_Out();
  DBG_TagMsg("Tagged", "t%d", 1);
  DBG_TagErr("Tagged", "e");
  DBG_Out();
}

// expected holds whole lines in order, each compared by LineMatches.
struct TraceCase {
  const char* label;
  int kind;
  DWORD level;
  DWORD kindSwitch;
  std::vector<std::string> expected;
};

TEST_F(DebugLogTest, LevelsSwitchesAndLineLayout) {
  const std::vector<TraceCase> cases = {
      {"graphics driver, full trace", DBG_KIND_DRV, 1, 1,
       {"Drv::Outer in, 2", "--Drv::Outer::info 7", "--Drv::Inner in, 4", "----Drv::Inner::bad x" + kErr,
        "--Drv::Inner out", " ", "Drv::[Tagged]::t1", "Drv::[Tagged]::e" + kErr, "Drv::Outer out", " "}},
      {"interface driver tag and indent", DBG_KIND_UI, 1, 1,
       {"UI::Outer in, 2", "++UI::Outer::info 7", "++UI::Inner in, 4", "++++UI::Inner::bad x" + kErr,
        "++UI::Inner out", " ", "UI::[Tagged]::t1", "UI::[Tagged]::e" + kErr, "UI::Outer out", " "}},
      {"language monitor tag and indent", DBG_KIND_LM, 1, 1,
       {"LM::Outer in, 2", "@@LM::Outer::info 7", "@@LM::Inner in, 4", "@@@@LM::Inner::bad x" + kErr,
        "@@LM::Inner out", " ", "LM::[Tagged]::t1", "LM::[Tagged]::e" + kErr, "LM::Outer out", " "}},
      {"kind 5 tag and indent", DBG_KIND_DLL32, 1, 1,
       {"T32::Outer in, 2", "##T32::Outer::info 7", "##T32::Inner in, 4", "####T32::Inner::bad x" + kErr,
        "##T32::Inner out", " ", "T32::[Tagged]::t1", "T32::[Tagged]::e" + kErr, "T32::Outer out", " "}},
      // Level 4: only level-4 and tagged messages, no trace; the message
      // shows whatever name its slot last held.
      {"level 4", DBG_KIND_DRV, 4, 1,
       {"----Drv::*::bad x" + kErr, "Drv::[Tagged]::t1", "Drv::[Tagged]::e" + kErr}},
      {"level 1, module switch off", DBG_KIND_DRV, 1, 0, {}},
      {"level 0, module switch on", DBG_KIND_DRV, 0, 1, {}},
      {"status monitor writes nothing", DBG_KIND_SM, 1, 1, {}},
  };
  // The same fixture is reconfigured for every case; Configure clears the capture, so each case
  // sees only its own lines.
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigureKind(c.kind, c.level, c.kindSwitch);
    RunScript();
    std::vector<std::string> lines = Lines();
    // ASSERT rather than EXPECT, so a wrong count stops before the loop indexes past the shorter
    // list.
    ASSERT_EQ(lines.size(), c.expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(LineMatches(c.expected[i], lines[i])) << "line " << i << ": " << lines[i];
    }
  }
}

// The whole settings report is one captured line with embedded newlines. Drv 1 is shown as "filter
// debug" and DLL32 as "LIB32 debug".
TEST_F(DebugLogTest, LoadConfigReportsSettingsAndStatusMonitorStaysSilent) {
  SetDword(u"DebugLevel", 3);
  SetDword(u"WMsg2File", 0);
  SetDword(u"Drv", 1);
  SetDword(u"UI", 0);
  SetDword(u"LM", 5);
  SetDword(u"SM", 0);
  SetDword(u"DLL32", 2);
  Clear();
  DBG_LoadConfig(printer_);
  ASSERT_EQ(Lines(), std::vector<std::string>{"debug level = 3\nWrite debug to file = 0\nfilter debug = 1\n"
                                             "UI debug = 0\nLM debug = 5\nSM debug = 0\nLIB32 debug = 2\n"});
  EXPECT_TRUE(DBG_Enabled());

  Clear();
  // With the status monitor kind the log stays off even with SM switched on: nothing is reported
  // and DBG_Enabled is false.
  DBG_SetModuleKind(DBG_KIND_SM);
  SetDword(u"SM", 1);
  DBG_LoadConfig(printer_);
  EXPECT_FALSE(DBG_Enabled());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(DebugLogTest, LoadConfigByNameIgnoresNamesWithComma) {
  Configure(0, 0, 0, 0, 0, 0, 0);
  SetDword(u"DebugLevel", 1);
  SetDword(u"Drv", 1);
  // A name with a comma is ignored rather than cut at the comma, so the config of "Test Printer"
  // is not loaded.
  DBG_LoadConfigByName(u"Test Printer,Job 3");
  EXPECT_FALSE(DBG_Enabled());
  DBG_LoadConfigByName(u"No Such Printer");
  EXPECT_FALSE(DBG_Enabled());
  // Null is accepted and leaves the log as it was, still off until the plain printer name is
  // loaded.
  DBG_LoadConfigByName(nullptr);
  DBG_LoadConfigByName(u"Test Printer");
  EXPECT_TRUE(DBG_Enabled());
}

// Three exits without entries leave the depth at zero, so the next entry shows 2 as on a fresh
// start.
TEST_F(DebugLogTest, UnbalancedExitsNeverGoBelowZero) {
  ConfigureKind(DBG_KIND_DRV, 1, 1);
  DBG_Out();
  DBG_Out();
  DBG_Out();
  Clear();
  DBG_In("After");
  DBG_Msg(DBG_INFO, "m");
  { DBG_Scope scope("Scoped"); }
  DBG_Out();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Drv::After in, 2", "--Drv::After::m", "--Drv::Scoped in, 4",
                                               "--Drv::Scoped out", " ", "Drv::After out", " "}));
}

// Deeper than the 50 name slots: counting goes on, names past the last slot
// are not kept; the indentation stops at 512; the line stops at 1536
// characters.
TEST_F(DebugLogTest, DeepNestingLongNamesAndLongLines) {
  // 300 levels in all: the long name at depth 1, then F1 to F299.
  ConfigureKind(DBG_KIND_DRV, 1, 1);
  const std::string longName(60, 'N');
  DBG_In(longName.c_str());
  for (int i = 1; i < 300; ++i) DBG_In(("F" + std::to_string(i)).c_str());
  DBG_Msg(DBG_INFO, "deep");
  DBG_Msg(DBG_INFO, "%s", std::string(1100, 'y').c_str());
  std::vector<std::string> lines = Lines();
  // 300 entry lines plus the two messages.
  ASSERT_EQ(lines.size(), 302u);
  EXPECT_EQ(lines[0], "Drv::" + longName + " in, 2");
  // Depth 300 would indent 598 characters, but the indentation stops at 512.
  EXPECT_EQ(lines[299], std::string(512, '-') + "Drv::F299 in, 600");
  // The name slot of depth 300 was never stored, so the name between the two "::" is empty.
  EXPECT_EQ(lines[300], std::string(512, '-') + "Drv::::deep");
  // 512 indent characters plus the prefix plus the 1100-character text exceed the limit, so the
  // line is cut to exactly 1536.
  EXPECT_EQ(lines[301].size(), 1536u);
  EXPECT_EQ(lines[301].substr(0, 519), std::string(512, '-') + "Drv::::");

  Clear();
  for (int i = 0; i < 300; ++i) DBG_Out();
  lines = Lines();
  ASSERT_EQ(lines.size(), 600u);
  // Each exit gives two lines, the out line and " ".
  EXPECT_EQ(lines[0], std::string(512, '-') + "Drv:: out");  // slot 299 was never stored
  // After 250 exits, at index 500, depth 50 is reached. F49 sits in the last of the 50 slots,
  // indented 2 * 49 = 98.
  EXPECT_EQ(lines[2 * (300 - 50)], std::string(98, '-') + "Drv::F49 out");
  // Index 598 is the out line of the 300th exit. Its slot keeps only the first 49 characters of
  // the 60-character name.
  EXPECT_EQ(lines[598], "Drv::" + longName.substr(0, 49) + " out");
}

TEST_F(DebugLogTest, OverlongMessageIsCutOnACharacterBoundary) {
  ConfigureKind(DBG_KIND_DRV, 1, 1);
  std::string accents;
  // 2000 two-byte characters; the same accented character repeated.
  for (int i = 0; i < 2000; ++i) accents += "\xc3\xa9";
  std::string emoji;
  for (int i = 0; i < 400; ++i) emoji += "\xf0\x9f\x98\x80";
  DBG_TagMsg("T", "%s", accents.c_str());
  DBG_TagMsg("T", "%s", emoji.c_str());
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The text buffer holds 1023 bytes: 511 two-byte and 255 four-byte characters.
  EXPECT_TRUE(lines[0] == "Drv::[T]::" + accents.substr(0, 1022)) << lines[0].size();
  // 1023 / 4 gives 255 characters, i.e. 1020 bytes.
  EXPECT_TRUE(lines[1] == "Drv::[T]::" + emoji.substr(0, 1020)) << lines[1].size();
}

TEST_F(DebugLogTest, FileGetsAnsiLinesWithCrLf) {
  // toFile = 1 sends lines to LogFile as well as to the debugger hook.
  ConfigureKind(DBG_KIND_DRV, 1, 1, /*toFile=*/1);
  DBG_In("F");
  DBG_Msg(DBG_INFO, "caf\xc3\xa9 \xce\xa9");  // e-acute is in code page 1252, omega is not
  DBG_Out();
  // The file is in code page 1252 with CR LF endings: C3 A9 becomes the single byte E9, and the
  // omega, which has no mapping, becomes '?'.
  EXPECT_EQ(ReadBytes(LogFile()), "Drv::F in, 2\r\n--Drv::F::caf\xe9 ?\r\nDrv::F out\r\n");
  // The debugger gets the same lines in full.
  EXPECT_EQ(Lines()[1], "--Drv::F::caf\xc3\xa9 \xce\xa9");
}

TEST_F(DebugLogTest, UnwritableLogFileStillReachesDebugger) {
  // A folder at the file's path makes opening the log for writing fail.
  std::filesystem::create_directory(LogFile());  // a folder where the file should be
  ConfigureKind(DBG_KIND_DRV, 1, 1, /*toFile=*/1);
  DBG_TagMsg("T", "still here");
  // The file failure does not stop or change the debugger line.
  EXPECT_EQ(Lines(), std::vector<std::string>{"Drv::[T]::still here"});
}

TEST_F(DebugLogTest, SecretsNeverReachTheLog) {
  SetString(u"SecPassWord", u"hunter2");
  SetString(u"ActPWD", u"s3cr3t");
  SetString(u"authCode", u"Q7W8E9R0");
  SetString(u"SecID", u"alice");
  // Secrets are stored before logging is switched on, and toFile = 1, so both outputs can be
  // checked.
  ConfigureKind(DBG_KIND_DRV, 1, 1, /*toFile=*/1);

  WCHAR value[64];
  // Reading returns the real value and its length in characters; only the log is masked.
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"SecPassWord", value, sizeof(value)), 7u);
  EXPECT_EQ(std::u16string(value), u"hunter2");
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"ActPWD", value, sizeof(value)), 6u);
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"authCode", value, sizeof(value)), 8u);
  EXPECT_EQ(MISC_GetPrinterDataString(printer_, u"SecID", value, sizeof(value)), 5u);
  DBG_Msg(DBG_INFO, "SecPassWord = %s", DBG_Mask(u"hunter2"));
  DBG_Msg(DBG_INFO, "empty = [%s]", DBG_Mask(u""));

  std::string file = ReadBytes(LogFile());
  std::string all;
  for (const std::string& line : Lines()) all += line + "\n";
  // The same checks run on the file and on the debugger lines. The values under SecPassWord,
  // ActPWD and authCode appear only as "***", SecID is logged in clear, and an empty value masks
  // to nothing.
  for (const std::string* text : {&file, &all}) {
    EXPECT_EQ(text->find("hunter2"), std::string::npos);
    EXPECT_EQ(text->find("s3cr3t"), std::string::npos);
    EXPECT_EQ(text->find("Q7W8E9R0"), std::string::npos);
    EXPECT_NE(text->find("Data = ***"), std::string::npos);
    EXPECT_NE(text->find("Data = alice"), std::string::npos);
    EXPECT_NE(text->find("SecPassWord = ***"), std::string::npos);
    EXPECT_NE(text->find("empty = []"), std::string::npos);
  }
}

}  // namespace
