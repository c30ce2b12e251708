// The document settings record: defaults, version identification,
// conversion and the validating merge.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "settings.h"

// Copies a field of a byte-packed record, so that the test macros (which
// take references) never bind to a misaligned address.
#include <type_traits>
// Comparisons see a temporary of the field's unqualified type, not the packed field itself.
#define PK(x) (static_cast<std::remove_cv_t<decltype(x)>>(x))

namespace {

// Returns a record built by SetDefaultDevMode for a fixed device name. Metric 1 gives A4 defaults
// and 0 gives Letter, as the tests below check.
ENVIRONMENT Defaults(int metric = 1) {
  alignas(8) ENVIRONMENT env;
  SetDefaultDevMode(&env, u"Brinwell P600", metric);
  return env;
}

// Reads a UTF-16 text field found offset bytes into the private part. cap is the field's size in
// units, and the buffer holds one more unit so that a terminator fits after a field that fills it.
std::u16string Text(const PRIVDEVMODE* pdm, size_t offset, size_t cap) {
  std::vector<WCHAR> buf(cap + 1);
  PDM_GetTextAt(reinterpret_cast<const BYTE*>(pdm) + offset, cap, buf.data());
  return buf.data();
}

// dmSize 220 and dmDriverExtra 1081 describe the public and private parts of ENVIRONMENT. The
// conversion test relies on the private block starting at byte 220.
TEST(SetDefaultDevMode, FillsTheDocumentedDefaults) {
  alignas(8) ENVIRONMENT env = Defaults(1);
  const DEVMODEW& dm = env.dm;
  EXPECT_EQ(std::u16string(dm.dmDeviceName), u"Brinwell P600");
  EXPECT_EQ(PK(dm.dmSpecVersion), 0x0401);
  EXPECT_EQ(PK(dm.dmDriverVersion), 0x0500);
  EXPECT_EQ(PK(dm.dmSize), 220);
  EXPECT_EQ(PK(dm.dmDriverExtra), 1081);
  EXPECT_EQ(PK(dm.dmFields), 0x0201F70Fu);
  EXPECT_EQ(PK(dm.dmOrientation), 1);
  EXPECT_EQ(PK(dm.dmPaperSize), 9);
  EXPECT_EQ(PK(dm.dmPaperWidth), 2100);
  EXPECT_EQ(PK(dm.dmPaperLength), 2970);
  EXPECT_EQ(PK(dm.dmScale), 100);
  EXPECT_EQ(PK(dm.dmCopies), 1);
  EXPECT_EQ(PK(dm.dmDefaultSource), 7);
  EXPECT_EQ(PK(dm.dmPrintQuality), 600);
  EXPECT_EQ(PK(dm.dmYResolution), 600);
  EXPECT_EQ(PK(dm.dmColor), 1);
  EXPECT_EQ(PK(dm.dmDuplex), 1);
  EXPECT_EQ(PK(dm.dmTTOption), 1);
  EXPECT_EQ(PK(dm.dmCollate), 0);
  EXPECT_EQ(PK(dm.dmFormName[0]), 0);
  EXPECT_EQ(PK(dm.dmNup), 1u);
  EXPECT_EQ(PK(dm.dmMediaType), 257u);
  EXPECT_EQ(PK(dm.dmDitherType), 257u);

  const PRIVDEVMODE& p = env.pdm;
  // The signature word 0x56495250 is stored little-endian, so its bytes read 'P','R','I','V'. The
  // memcmp pins that byte order.
  EXPECT_EQ(PK(p.dwPrivDATA), 0x56495250u);
  EXPECT_EQ(memcmp(&p.dwPrivDATA, "PRIV", 4), 0);
  EXPECT_EQ(PK(p.WMBGApply), 1u);
  EXPECT_EQ(PK(p.NUP), 1u);
  EXPECT_EQ(PK(p.NUPLayoutStyle), 1);
  EXPECT_EQ(PK(p.Density), 3);
  EXPECT_EQ(PK(p.ScaleRatio), 100);
  EXPECT_EQ(PK(p.ScaleOption), 0);
  EXPECT_EQ(PK(p.ScaleToPage), 9);
  EXPECT_EQ(PK(p.Collate), 0);
  EXPECT_EQ(PK(p.Copies), 1);
  EXPECT_EQ(PK(p.Orientation), 1);
  EXPECT_EQ(PK(p.SecuryMode), 1);
  EXPECT_EQ(PK(p.BookletSheets), 3);
  EXPECT_EQ(PK(p.PJLTimeOut), 300);
  EXPECT_EQ(PK(p.SecRemoveFile), 1u);
  EXPECT_EQ(PK(p.SavedPaperSize), 9);
  EXPECT_EQ(PK(p.BookletDivideMode), 1);
  EXPECT_EQ(PK(p.TwinColorDiff), 30);
  EXPECT_EQ(PK(p.ComponentID), 5);
  // Sizes in tenths of a millimetre become hundredths of an inch and are truncated: 2100 / 2.54 is
  // 826.77, stored as 826.
  EXPECT_EQ(PK(p.InchPaperWidth), 826);   // 2100 / 2.54
  EXPECT_EQ(PK(p.InchPaperLength), 1169); // 2970 / 2.54
  EXPECT_EQ(PK(p.QualityMode), 0);
  EXPECT_EQ(PK(p.fwDriverCompare), 0u);
}

// Non-metric defaults switch to paper code 1 at 2159 x 2794, which convert exactly to 850 x 1100.
TEST(SetDefaultDevMode, LetterForNonMetricAndNameLimits) {
  alignas(8) ENVIRONMENT env = Defaults(0);
  EXPECT_EQ(PK(env.dm.dmPaperSize), 1);
  EXPECT_EQ(PK(env.dm.dmPaperWidth), 2159);
  EXPECT_EQ(PK(env.dm.dmPaperLength), 2794);
  EXPECT_EQ(PK(env.pdm.InchPaperWidth), 850);
  EXPECT_EQ(PK(env.pdm.InchPaperLength), 1100);

  // A 40-unit name is cut to 31 units, so the name and its terminator fit the 32-unit
  // dmDeviceName. A null name gives an empty one, and both calls still return 1.
  std::u16string longName(40, u'x');
  ASSERT_EQ(SetDefaultDevMode(&env, longName.c_str(), 1), 1);
  EXPECT_EQ(std::u16string(env.dm.dmDeviceName), std::u16string(31, u'x'));
  ASSERT_EQ(SetDefaultDevMode(&env, nullptr, 1), 1);
  EXPECT_EQ(PK(env.dm.dmDeviceName[0]), 0);
}

// ValidPaperFormat returns a table row or -1. A code raised by 256 or 345 shares its base code's
// row (265 and 354 both give row 1, like 9), yet 256 itself has its own row 23. 0, 2 and 999 are
// unknown.
TEST(PaperAndResolution, TableLookups) {
  struct Case {
    int code;
    int row;
  } cases[] = {{8, 0}, {9, 1}, {9 + 256, 1}, {9 + 345, 1}, {256, 23}, {280, 22}, {999, -1}, {0, -1}, {2, -1}};
  for (const Case& c : cases) EXPECT_EQ(ValidPaperFormat(c.code), c.row) << c.code;

  // Only three resolution pairs are in the table, at rows 3 to 5. 600 x 1200 is accepted while its
  // mirror 1200 x 600 is not.
  EXPECT_EQ(ValidResolution(600, 600), 3);
  EXPECT_EQ(ValidResolution(1200, 1200), 4);
  EXPECT_EQ(ValidResolution(600, 1200), 5);
  EXPECT_EQ(ValidResolution(300, 300), -1);
  EXPECT_EQ(ValidResolution(360, 360), -1);
  EXPECT_EQ(ValidResolution(1200, 600), -1);
}

// The cases sit on both sides of each edge: 49 and 60 around 50..59, and 499 and 600 around
// 500..599. 1 and 2 are also non-metric, and 0 counts as metric.
TEST(IsMetricCountry, CountryCodes) {
  struct Case {
    long code;
    int metric;
  } cases[] = {{1, 0}, {2, 0}, {50, 0}, {55, 0}, {59, 0}, {500, 0}, {599, 0},
               {49, 1}, {44, 1}, {60, 1}, {499, 1}, {600, 1}, {0, 1}, {86, 1}};
  for (const Case& c : cases) EXPECT_EQ(IsMetricCountryCode(c.code), c.metric) << c.code;
}

// Sizes 188, 212 and 220 give their versions whatever dmSpecVersion says. Other sizes fall back to
// the spec version, but a size of 40 is refused even with a valid one, and a spec of 0 means
// unknown. A null record is also unknown.
TEST(MyCheckDevmodeVersion, BySizeElseBySpecVersion) {
  DEVMODEW dm = {};
  EXPECT_EQ(MyCheckDevmodeVersion(nullptr), 0);
  struct Case {
    WORD size, spec;
    int version;
  } cases[] = {{188, 0, 0x320}, {212, 0, 0x400}, {220, 0, 0x401}, {200, 0x0123, 0x0123},
               {200, 0, 0},     {300, 0x401, 0x401}, {40, 0x401, 0}};
  for (const Case& c : cases) {
    dm.dmSize = c.size;
    dm.dmSpecVersion = c.spec;
    EXPECT_EQ(MyCheckDevmodeVersion(&dm), c.version) << c.size;
  }
}

// ConvertDevmode returns the bytes read from the source, here its 188-byte public part plus 32
// private bytes. It copies only the public fields the source has.
TEST(ConvertDevmode, CopiesCommonPartsAndKeepsDestinationSizes) {
  // A 188-byte record with a 32-byte private part, into a full record.
  std::vector<BYTE> src(188 + 32, 0);
  DEVMODEW* s = reinterpret_cast<DEVMODEW*>(src.data());
  s->dmSize = 188;
  s->dmDriverExtra = 32;
  s->dmSpecVersion = 0x320;
  s->dmDriverVersion = 0x350;
  s->dmPaperSize = 11;
  for (int i = 0; i < 32; ++i) src[188 + i] = static_cast<BYTE>(0xA0 + i);

  alignas(8) ENVIRONMENT dst = Defaults();
  // Size, private size and both versions stay the destination's, so the result is still a full
  // record.
  EXPECT_EQ(ConvertDevmode(s, &dst.dm), 188 + 32);
  EXPECT_EQ(PK(dst.dm.dmPaperSize), 11);
  EXPECT_EQ(PK(dst.dm.dmSize), 220);
  EXPECT_EQ(PK(dst.dm.dmDriverExtra), 1081);
  EXPECT_EQ(PK(dst.dm.dmDriverVersion), 0x500);
  EXPECT_EQ(PK(dst.dm.dmSpecVersion), 0x401);
  // The private bytes land after the destination's 220-byte public part, not at the source's
  // offset 188.
  EXPECT_EQ(reinterpret_cast<BYTE*>(&dst)[220], 0xA0);
  EXPECT_EQ(reinterpret_cast<BYTE*>(&dst)[220 + 31], 0xA0 + 31);
  EXPECT_EQ(PK(dst.dm.dmMediaType), 257u);  // beyond the source's 188 bytes: kept

  // A null record on either side gives -1, as does a source whose version MyCheckDevmodeVersion
  // cannot identify.
  EXPECT_EQ(ConvertDevmode(nullptr, &dst.dm), -1);
  EXPECT_EQ(ConvertDevmode(s, nullptr), -1);
  s->dmSize = 100;
  s->dmSpecVersion = 0;
  EXPECT_EQ(ConvertDevmode(s, &dst.dm), -1);
}

// One merge case: a change to a full incoming record (made from defaults)
// and the check of the merged record.
struct MergeCase {
  const char* name;
  // change edits the incoming record before the merge, and check receives the merged record.
  std::function<void(ENVIRONMENT&)> change;
  std::function<void(const ENVIRONMENT&)> check;
};

// Each case starts from two default records, edits the incoming one and merges it into the other,
// so a refused field shows the default. Ranges read off the cases: scale 25..400, density 1..7 and
// PJL timeout 60..1800 are taken. A refused density becomes 4, not the default 3.
TEST(ValidateSetDevMode, MergeRules) {
  const MergeCase cases[] = {
      {"paper +256 kept as given", [](ENVIRONMENT& e) { e.dm.dmPaperSize = 265; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmPaperSize), 265); }},
      {"paper +345 kept as given", [](ENVIRONMENT& e) { e.dm.dmPaperSize = 354; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmPaperSize), 354); }},
      {"unknown paper becomes user A4",
       [](ENVIRONMENT& e) {
         // An unknown code becomes user paper 256 with the A4 sizes 2100 x 2970. The given 5 x 6
         // is discarded.
         e.dm.dmPaperSize = 999;
         e.dm.dmPaperWidth = 5;
         e.dm.dmPaperLength = 6;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmPaperSize), 256);
         EXPECT_EQ(PK(r.dm.dmPaperWidth), 2100);
         EXPECT_EQ(PK(r.dm.dmPaperLength), 2970);
       }},
      {"user paper takes its size and empties the form",
       [](ENVIRONMENT& e) {
         // A user paper with positive sizes keeps them, empties dmFormName and sets DM_PAPERLENGTH
         // in dmFields.
         e.dm.dmPaperSize = 256;
         e.dm.dmPaperWidth = 1500;
         e.dm.dmPaperLength = 2500;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmPaperSize), 256);
         EXPECT_EQ(PK(r.dm.dmPaperWidth), 1500);
         EXPECT_EQ(PK(r.dm.dmPaperLength), 2500);
         EXPECT_EQ(PK(r.dm.dmFormName[0]), 0);
         EXPECT_TRUE(r.dm.dmFields & DM_PAPERLENGTH);
       }},
      {"user paper without a size becomes user A4",
       [](ENVIRONMENT& e) {
         // A zero width and a negative length both count as no size, so the A4 sizes are used.
         e.dm.dmPaperSize = 256;
         e.dm.dmPaperWidth = 0;
         e.dm.dmPaperLength = -3;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmPaperWidth), 2100);
         EXPECT_EQ(PK(r.dm.dmPaperLength), 2970);
       }},
      {"scale 24 ignored", [](ENVIRONMENT& e) { e.dm.dmScale = 24; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmScale), 100); }},
      {"scale 401 ignored", [](ENVIRONMENT& e) { e.dm.dmScale = 401; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmScale), 100); }},
      {"scale 25 taken", [](ENVIRONMENT& e) { e.dm.dmScale = 25; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmScale), 25); }},
      {"scale 400 taken", [](ENVIRONMENT& e) { e.dm.dmScale = 400; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmScale), 400); }},
      {"copies 1000 ignored, flag set, private 1000 ignored",
       [](ENVIRONMENT& e) {
         // Copies of 1000 are refused in both parts and the default 1 is kept, yet DM_COPIES is
         // set in dmFields.
         e.dm.dmCopies = 1000;
         e.pdm.Copies = 1000;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmCopies), 1);
         EXPECT_TRUE(r.dm.dmFields & DM_COPIES);
         EXPECT_EQ(PK(r.pdm.Copies), 1);
       }},
      {"300 dpi refused",
       [](ENVIRONMENT& e) {
         // 300 x 300 is not in the resolution table, so the record keeps 600 x 600. 600 x 1200 is
         // row 5 and is taken.
         e.dm.dmPrintQuality = 300;
         e.dm.dmYResolution = 300;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmPrintQuality), 600);
         EXPECT_EQ(PK(r.dm.dmYResolution), 600);
       }},
      {"600 x 1200 taken",
       [](ENVIRONMENT& e) {
         e.dm.dmPrintQuality = 600;
         e.dm.dmYResolution = 1200;
       },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmYResolution), 1200); }},
      {"colour forced to monochrome", [](ENVIRONMENT& e) { e.dm.dmColor = 2; },
       [](const ENVIRONMENT& r) {
         // Colour is forced to monochrome and its field flag set. The loop repeats the dmColor
         // check after every case.
         EXPECT_EQ(PK(r.dm.dmColor), 1);
         EXPECT_TRUE(r.dm.dmFields & DM_COLOR);
       }},
      {"orientation 3 ignored",
       [](ENVIRONMENT& e) { e.dm.dmOrientation = 3; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmOrientation), 1); }},
      {"duplex 2 enables duplex",
       [](ENVIRONMENT& e) {
         // DuplexEnable follows dmDuplex, not the incoming private value: 2 sets it to 1 and 1
         // clears it. An out-of-range 7 falls back to simplex.
         e.dm.dmDuplex = 2;
         e.pdm.DuplexEnable = 0;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmDuplex), 2);
         EXPECT_EQ(PK(r.pdm.DuplexEnable), 1);
       }},
      {"duplex 1 disables duplex",
       [](ENVIRONMENT& e) {
         e.dm.dmDuplex = 1;
         e.pdm.DuplexEnable = 1;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmDuplex), 1);
         EXPECT_EQ(PK(r.pdm.DuplexEnable), 0);
       }},
      {"duplex 7 falls back to simplex", [](ENVIRONMENT& e) { e.dm.dmDuplex = 7; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.dm.dmDuplex), 1); }},
      {"tray and media taken whatever their value",
       [](ENVIRONMENT& e) {
         // Tray and media are copied without any check.
         e.dm.dmDefaultSource = 12345;
         e.dm.dmMediaType = 77777;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmDefaultSource), 12345);
         EXPECT_EQ(PK(r.dm.dmMediaType), 77777u);
       }},
      {"never taken: name, form, sizes, nup",
       [](ENVIRONMENT& e) {
         // Device name, form name, dmNup and dmDitherType keep the record's values. 'B' is the
         // first unit of the default device name.
         e.dm.dmDeviceName[0] = u'Z';
         e.dm.dmFormName[0] = u'F';
         e.dm.dmNup = 2;
         e.dm.dmDitherType = 3;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.dm.dmDeviceName[0]), u'B');
         EXPECT_EQ(PK(r.dm.dmFormName[0]), 0);
         EXPECT_EQ(PK(r.dm.dmNup), 1u);
         EXPECT_EQ(PK(r.dm.dmDitherType), 257u);
       }},
      {"density 0 becomes 4", [](ENVIRONMENT& e) { e.pdm.Density = 0; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.Density), 4); }},
      {"density 8 becomes 4", [](ENVIRONMENT& e) { e.pdm.Density = 8; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.Density), 4); }},
      {"density 7 taken", [](ENVIRONMENT& e) { e.pdm.Density = 7; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.Density), 7); }},
      {"PJL timeout 59 ignored", [](ENVIRONMENT& e) { e.pdm.PJLTimeOut = 59; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.PJLTimeOut), 300); }},
      {"PJL timeout 1801 ignored", [](ENVIRONMENT& e) { e.pdm.PJLTimeOut = 1801; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.PJLTimeOut), 300); }},
      {"PJL timeout 1800 taken", [](ENVIRONMENT& e) { e.pdm.PJLTimeOut = 1800; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.PJLTimeOut), 1800); }},
      {"fax dpi 2 ignored", [](ENVIRONMENT& e) { e.pdm.Faxdpi = 2; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.Faxdpi), 0u); }},
      {"fax dpi 3 taken", [](ENVIRONMENT& e) { e.pdm.Faxdpi = 3; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.Faxdpi), 3u); }},
      {"NUP 3 ignored", [](ENVIRONMENT& e) { e.pdm.NUP = 3; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.NUP), 1u); }},
      {"NUP 16 taken", [](ENVIRONMENT& e) { e.pdm.NUP = 16; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.NUP), 16u); }},
      {"scale-to-page only with a valid option",
       [](ENVIRONMENT& e) {
         // An unknown ScaleOption 5 resets to 0, and ScaleToPage keeps 9 even though 8 is a known
         // paper.
         e.pdm.ScaleOption = 5;
         e.pdm.ScaleToPage = 8;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.pdm.ScaleOption), 0);
         EXPECT_EQ(PK(r.pdm.ScaleToPage), 9);
       }},
      {"scale-to-page must be a known paper",
       [](ENVIRONMENT& e) {
         // With the valid option 1, the unknown page 999 is refused, while the next case's 8 is
         // taken.
         e.pdm.ScaleOption = 1;
         e.pdm.ScaleToPage = 999;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.pdm.ScaleOption), 1);
         EXPECT_EQ(PK(r.pdm.ScaleToPage), 9);
       }},
      {"fit to A3",
       [](ENVIRONMENT& e) {
         e.pdm.ScaleOption = 1;
         e.pdm.ScaleToPage = 8;
       },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.ScaleToPage), 8); }},
      {"duplex ex 171 ignored", [](ENVIRONMENT& e) { e.pdm.DuplexEx = 171; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.DuplexEx), 0); }},
      {"secure mode 2", [](ENVIRONMENT& e) { e.pdm.SecuryMode = 2; },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.SecuryMode), 2); }},
      {"rotate, dummy scale, compare and custom feature never taken",
       [](ENVIRONMENT& e) {
         // These fields, ComponentID included, keep the record's values whatever the incoming
         // record holds.
         e.pdm.Rotate180 = 1;
         e.pdm.DummyPaperScale = 1;
         e.pdm.fwDriverCompare = 9;
         e.pdm.CustomFeature = 9;
         e.pdm.ComponentID = 9;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.pdm.Rotate180), 0);
         EXPECT_EQ(PK(r.pdm.DummyPaperScale), 0);
         EXPECT_EQ(PK(r.pdm.fwDriverCompare), 0u);
         EXPECT_EQ(PK(r.pdm.CustomFeature), 0);
         EXPECT_EQ(PK(r.pdm.ComponentID), 5);
       }},
      {"QRIV merged like PRIV, own signature kept",
       [](ENVIRONMENT& e) {
         // 0x56495251 differs from the PRIV word only in its low byte, 0x51 against 0x50. Its
         // private part is merged, but the record keeps its own PRIV signature.
         e.pdm.dwPrivDATA = 0x56495251u;
         e.pdm.NUP = 4;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.pdm.NUP), 4u);
         EXPECT_EQ(PK(r.pdm.dwPrivDATA), 0x56495250u);
       }},
      {"other signature contributes only the public part",
       [](ENVIRONMENT& e) {
         // With an unknown signature the private block is ignored, so NUP stays 1, while public
         // fields such as dmCopies still merge.
         e.pdm.dwPrivDATA = 0x12345678u;
         e.pdm.NUP = 4;
         e.dm.dmCopies = 5;
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.pdm.NUP), 1u);
         EXPECT_EQ(PK(r.dm.dmCopies), 5);
       }},
      {"other private size contributes only the public part",
       [](ENVIRONMENT& e) {
         // A private size one byte short of 1081 is handled the same way.
         e.dm.dmDriverExtra = 1080;
         e.pdm.NUP = 4;
       },
       [](const ENVIRONMENT& r) { EXPECT_EQ(PK(r.pdm.NUP), 1u); }},
      {"texts: long names cut, long watermark names refused",
       [](ENVIRONMENT& e) {
         // memset writes bytes, so each UTF-16 unit becomes 0x6e6e and the field has no
         // terminator; the merge cuts it to 28 units in its 29-unit field. SecPWD is likewise cut
         // to 16. A full wmName is refused and empties wmString with it, although "Draft" fits. A
         // full SpareText is emptied, and the short SecID is kept.
         PDM_SET_TEXT(&e.pdm, ActName, u"");
         memset(PDM_FIELD_PTR(&e.pdm, ActName), 'n', sizeof(e.pdm.ActName));  // no terminator
         memset(PDM_FIELD_PTR(&e.pdm, SecPWD), 'p', sizeof(e.pdm.SecPWD));
         memset(PDM_FIELD_PTR(&e.pdm, wmName), 'w', sizeof(e.pdm.wmName));
         PDM_SET_TEXT(&e.pdm, wmString, u"Draft");
         memset(PDM_FIELD_PTR(&e.pdm, SpareText), 's', sizeof(e.pdm.SpareText));
         PDM_SET_TEXT(&e.pdm, SecID, u"1234");
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, ActName), 29), std::u16string(28, u'\u6e6e'));
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, SecPWD), 17).size(), 16u);
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, wmName), 64), u"");
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, wmString), 260), u"");
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, SpareText), 32), u"");
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, SecID), 34), u"1234");
         // Every text field stays terminated within its size.
         EXPECT_LT(PDM_TextLenAt(PDM_FIELD_CPTR(&r.pdm, ActName), 29), 29u);
       }},
      {"watermark names taken together",
       [](ENVIRONMENT& e) {
         // With WMBGEnable 1, both watermark names are taken together.
         e.pdm.WMBGEnable = 1;
         PDM_SET_TEXT(&e.pdm, wmName, u"Logo");
         PDM_SET_TEXT(&e.pdm, wmString, u"C:\\logo.bmp");
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.pdm.WMBGEnable), 1u);
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, wmName), 64), u"Logo");
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, wmString), 260), u"C:\\logo.bmp");
       }},
      {"watermark kind 2 refused with its names",
       [](ENVIRONMENT& e) {
         // WMBGEnable 2 is refused and becomes 0, and the names are emptied with it.
         e.pdm.WMBGEnable = 2;
         PDM_SET_TEXT(&e.pdm, wmName, u"Logo");
       },
       [](const ENVIRONMENT& r) {
         EXPECT_EQ(PK(r.pdm.WMBGEnable), 0u);
         EXPECT_EQ(Text(&r.pdm, offsetof(PRIVDEVMODE, wmName), 64), u"");
       }},
  };
  // SCOPED_TRACE labels any failure with the case name. ValidateSetDevMode returns 1 for each
  // merge here.
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(8) ENVIRONMENT incoming = Defaults();
    c.change(incoming);
    alignas(8) ENVIRONMENT record = Defaults();
    ASSERT_EQ(ValidateSetDevMode(&record, &incoming.dm), 1);
    c.check(record);
    EXPECT_EQ(PK(record.dm.dmColor), 1);
  }
}

// A 188-byte record has no private part and no dmMediaType. Only public fields within 188 bytes
// merge, dmMediaType keeps 257, and the private block stays byte-for-byte the default. Paper 11 is
// taken although dmFields names only orientation and copies.
TEST(ValidateSetDevMode, OldRecordWithoutPrivatePartKeepsPrivateDefaults) {
  std::vector<BYTE> buf(188, 0);
  DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(buf.data());
  dm->dmSize = 188;
  dm->dmSpecVersion = 0x320;
  dm->dmFields = DM_ORIENTATION | DM_COPIES;
  dm->dmOrientation = 2;
  dm->dmCopies = 3;
  dm->dmPaperSize = 11;
  dm->dmPaperWidth = 1480;
  dm->dmPaperLength = 2100;
  alignas(8) ENVIRONMENT record = Defaults();
  alignas(8) ENVIRONMENT defaults = Defaults();
  ASSERT_EQ(ValidateSetDevMode(&record, dm), 1);
  EXPECT_EQ(PK(record.dm.dmOrientation), 2);
  EXPECT_EQ(PK(record.dm.dmCopies), 3);
  EXPECT_EQ(PK(record.dm.dmPaperSize), 11);
  EXPECT_EQ(PK(record.dm.dmMediaType), 257u);
  EXPECT_EQ(memcmp(&record.pdm, &defaults.pdm, sizeof(PRIVDEVMODE)), 0);
}

TEST(ValidateSetDevMode, PrivatePartAfterAShortPublicPart) {
  // A 212-byte public part followed by our private block: the private block
  // is read where the record puts it, never past the record's end.
  alignas(8) ENVIRONMENT source = Defaults();
  // NUP 9 in the result shows the private block was read at offset 212. dmDriverExtra stays 1081
  // from the copied public part.
  source.pdm.NUP = 9;
  std::vector<BYTE> buf(212 + 1081);
  memcpy(buf.data(), &source.dm, 212);
  memcpy(buf.data() + 212, &source.pdm, 1081);
  DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(buf.data());
  dm->dmSize = 212;
  alignas(8) ENVIRONMENT record = Defaults();
  ASSERT_EQ(ValidateSetDevMode(&record, dm), 1);
  EXPECT_EQ(PK(record.pdm.NUP), 9u);
}

// A null on either side, or a record of unknown version, returns 0. The memcmp shows that nothing
// was written, not even the copies of 7.
TEST(ValidateSetDevMode, RefusedRecordsLeaveTheRecordUnchanged) {
  alignas(8) ENVIRONMENT record = Defaults();
  alignas(8) ENVIRONMENT before = record;
  EXPECT_EQ(ValidateSetDevMode(&record, nullptr), 0);
  EXPECT_EQ(ValidateSetDevMode(nullptr, &record.dm), 0);
  alignas(8) ENVIRONMENT bad = Defaults();
  bad.dm.dmSize = 100;
  bad.dm.dmSpecVersion = 0;
  bad.dm.dmCopies = 7;
  EXPECT_EQ(ValidateSetDevMode(&record, &bad.dm), 0);
  EXPECT_EQ(memcmp(&record, &before, sizeof(ENVIRONMENT)), 0);
}

}  // namespace
