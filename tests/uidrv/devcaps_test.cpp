// DrvDeviceCapabilities: answers from the description, the printer's
// capability values and the calling program.
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "uidrv_fixture.h"

namespace {

class DevCaps : public UidrvTest {
 protected:
  // Asks with the fixture's printer and name and no input record; a null out asks for the count
  // only.
  DWORD Ask(WORD index, void* out = nullptr) {
    return DrvDeviceCapabilities(printer_, name_.data(), index, out, nullptr);
  }
};

struct ResolutionCase {
  WORD printerFeature;
  DWORD driverFeature;
  std::vector<LONG> pairs;
};

// 600x600 always comes first. DF_600X1200 adds 600x1200, and feature 0x80, 0x400 or 0x2000 adds
// 1200x1200. With 0x2000 and DF_600X1200 together the second pair is 600x1200, and the bits 0x1,
// 0x2 and 0x800 add nothing. A null buffer returns the same count.
TEST(PsEnumResolutions, OffersWhatThePrinterAndModelCanDo) {
  const ResolutionCase cases[] = {
      {0, 0, {600, 600}},
      {0, DF_600X1200, {600, 600, 600, 1200}},
      {0x80, 0, {600, 600, 1200, 1200}},
      {0x400, 0, {600, 600, 1200, 1200}},
      {0x2000, 0, {600, 600, 1200, 1200}},
      {0x2000, DF_600X1200, {600, 600, 600, 1200}},
      {0x1 | 0x2 | 0x800, 0, {600, 600}},
  };
  for (const ResolutionCase& c : cases) {
    LONG out[16] = {};
    const DWORD n = PsEnumResolutions(out, c.printerFeature, c.driverFeature);
    EXPECT_EQ(n, c.pairs.size() / 2) << std::hex << c.printerFeature << " " << c.driverFeature;
    EXPECT_EQ(std::vector<LONG>(out, out + 2 * n), c.pairs);
    EXPECT_EQ(PsEnumResolutions(nullptr, c.printerFeature, c.driverFeature), n);
  }
}

TEST_F(DevCaps, EnumResolutionsFollowsTheReportedFeatures) {
  AddPrinter();
  EXPECT_EQ(Ask(DC_ENUMRESOLUTIONS), 1u);  // no CAP_FEATURE: 600 dpi only
  // Code 9 becomes feature 0x80, which adds the 1200x1200 pair at out[2] and out[3].
  SetString(u"CAP_FEATURE", u"   2|   9|");
  LONG out[8] = {};
  ASSERT_EQ(Ask(DC_ENUMRESOLUTIONS, out), 2u);
  EXPECT_EQ(out[2], 1200);
  EXPECT_EQ(out[3], 1200);
  SetString(u"CAP_FEATURE", u"   2|");
  // Code 2 alone adds no resolution, so the second pair here comes from DF_600X1200.
  SetDword(u"DriverFeature", 0x08030008 | DF_600X1200);
  ASSERT_EQ(Ask(DC_ENUMRESOLUTIONS, out), 2u);
  EXPECT_EQ(out[2], 600);
  EXPECT_EQ(out[3], 1200);
}

TEST_F(DevCaps, ExtentsCountTheUserPaperWithThePrintableAreaLimits) {
  AddPrinter();
  // The list holds A5 (148 x 210 mm) and the user size; limits 76..215.9 x 127..355.6 mm.
  SetString(u"DriverPaperFormat", u"7171|4192|");
  // The low word holds the width and the high word the length, both in tenths of a millimetre. The
  // user-size limits 76 x 127 mm give 760 and 1270, and 215.9 x 355.6 mm give 2159 and 3556.
  const DWORD minimum = Ask(DC_MINEXTENT), maximum = Ask(DC_MAXEXTENT);
  EXPECT_EQ(minimum & 0xFFFF, 760u);
  EXPECT_EQ(minimum >> 16, 1270u);
  EXPECT_EQ(maximum & 0xFFFF, 2159u);
  EXPECT_EQ(maximum >> 16, 3556u);
  // Without the user size the papers themselves give the extent.
  SetString(u"DriverPaperFormat", u"7171|");
  // A5 alone, 148.0 x 210.0 mm, gives 1480 in the low word and 2100 in the high word; a null
  // printer answers -1.
  EXPECT_EQ(Ask(DC_MINEXTENT), 1480u | (2100u << 16));
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_MINEXTENT, nullptr, nullptr), static_cast<DWORD>(-1));
}

TEST_F(DevCaps, BinAndMediaNamesComeFromTheTables) {
  AddPrinter();
  WCHAR bins[8][CCHBINNAME] = {};
  // The default tray list holds three bins, the first named "Auto Selection" with code 7.
  ASSERT_EQ(Ask(DC_BINNAMES, bins), 3u);
  EXPECT_EQ(std::u16string(bins[0]), u"Auto Selection");
  EXPECT_EQ(std::u16string(bins[1]), u"Main Tray");
  WORD codes[8] = {};
  ASSERT_EQ(Ask(DC_BINS, codes), 3u);
  EXPECT_EQ(codes[0], 7);
  WCHAR media[12][CCHPAPERNAME] = {};
  // There are ten media types, with code 264 for the first and 277 for the tenth.
  ASSERT_EQ(Ask(DC_MEDIATYPENAMES, media), 10u);
  EXPECT_EQ(std::u16string(media[0]), u"Any Type");
  EXPECT_EQ(std::u16string(media[9]), u"Post Card");
  DWORD types[12] = {};
  ASSERT_EQ(Ask(DC_MEDIATYPES, types), 10u);
  EXPECT_EQ(types[0], 264u);
  EXPECT_EQ(types[9], 277u);
  SetString(u"DriverPaperTray", u"");
  // An empty tray list gives no bin names.
  EXPECT_EQ(Ask(DC_BINNAMES, bins), 0u);
}

TEST_F(DevCaps, PapersReadyAreThoseThePrinterReports) {
  AddPrinter();
  const DWORD all = Ask(DC_MEDIAREADY);
  // With no CAP_PAPER, every paper in the list counts as ready, 12 of them.
  EXPECT_EQ(all, 12u);
  // The printer reports A4 (2) and Letter (15) only.
  SetString(u"CAP_PAPER", u"   2|  15|");
  WCHAR names[26][CCHPAPERNAME] = {};
  // Each name only has to start with the paper name, and DC_PAPERS then returns the same two
  // papers.
  ASSERT_EQ(Ask(DC_MEDIAREADY, names), 2u);
  EXPECT_EQ(std::u16string(names[0]).rfind(u"A4", 0), 0u);
  EXPECT_EQ(std::u16string(names[1]).rfind(u"Letter", 0), 0u);
  WORD papers[32] = {};
  ASSERT_EQ(Ask(DC_PAPERS, papers), 2u);
  EXPECT_EQ(papers[0], DMPAPER_A4);
}

TEST_F(DevCaps, FixedAnswers) {
  AddPrinter();
  const std::pair<WORD, DWORD> fixed[] = {{DC_DUPLEX, 1},     {DC_SIZE, 220},       {DC_EXTRA, 1081},
                                          {DC_ORIENTATION, 270}, {DC_COPIES, 999},  {DC_COLLATE, 1},
                                          {DC_BINADJUST, 0},  {DC_STAPLE, 0},       {DC_PRINTRATEPPM, 30},
                                          {DC_COLORDEVICE, 0}, {DC_FILEDEPENDENCIES, 0}, {DC_NUP, 0xFFFFFFFF}};
  // DC_SIZE 220 and DC_EXTRA 1081 add up to the 1301 bytes that document properties report; DC_NUP
  // answers -1.
  for (const auto& f : fixed) EXPECT_EQ(Ask(f.first), f.second) << f.first;
  SetDword(u"PrintSpeed", 22);
  // A stored PrintSpeed replaces the default rate of 30.
  EXPECT_EQ(Ask(DC_PRINTRATEPPM), 22u);
  SetDword(u"DriverFeature", 0x08030008 | DF_TWIN_COLOR);
  // DF_TWIN_COLOR turns the colour answer to 1.
  EXPECT_EQ(Ask(DC_COLORDEVICE), 1u);
  WCHAR personality[CCHPERSONALITY] = {};
  EXPECT_EQ(Ask(DC_PERSONALITY, personality), 1u);
  EXPECT_EQ(std::u16string(personality), u"GDI");
}

// The answer of one index to a program of the given name.
std::string ProbeAs(const std::string& root, const std::string& programName, const std::u16string& printer,
                    WORD index) {
  // The probe runs under the chosen file name so the library sees that program name, and the copy
  // overwrites any probe left from before.
  const std::string exe = root + "/" + programName;
  std::filesystem::copy_file(CAPS_PROBE, exe, std::filesystem::copy_options::overwrite_existing);
  // Each path and the printer name are single-quoted for the shell; the index stays unquoted.
  const std::string cmd = "'" + exe + "' '" + root + "' '" + UIDRV_LIB + "' '" + plat::ToUtf8(printer) + "' " +
                          std::to_string(index);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[64] = {};
  // Only the first output line is kept, and a probe that fails before printing gives an empty
  // string.
  std::string out = fgets(line, sizeof line, p) ? line : "";
  pclose(p);
  return out;
}

// PGremlin2.exe in either letter case and printdrvstress.exe get -1. myapp and PGremlin, which
// lacks the rest of that name, get the one-entry answer.
TEST_F(DevCaps, TestProgramsGetNoPersonality) {
  AddPrinter();
  EXPECT_EQ(ProbeAs(root_, "PGremlin2.exe", name_, DC_PERSONALITY), "-1\n");
  EXPECT_EQ(ProbeAs(root_, "pgremlin2.exe", name_, DC_PERSONALITY), "-1\n");
  EXPECT_EQ(ProbeAs(root_, "myapp", name_, DC_PERSONALITY), "1\n");
  EXPECT_EQ(ProbeAs(root_, "printdrvstress.exe", name_, DC_PERSONALITY), "-1\n");
  EXPECT_EQ(ProbeAs(root_, "PGremlin", name_, DC_PERSONALITY), "1\n");
}

}  // namespace
