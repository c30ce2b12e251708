// The interface driver's settings routines on a real machine root:
// DrvConvertDevMode, the first-use copy of the description, the description
// defaults and the form check.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "misc.h"
#include "uidrv.h"

// Copies a field of a byte-packed record, so that the test macros (which
// take references) never bind to a misaligned address.
#include <type_traits>
// Comparisons see a temporary of the field's unqualified type, not the packed field itself.
#define PK(x) (static_cast<std::remove_cv_t<decltype(x)>>(x))

namespace {

// The driver name serves both for the description key the tests register and for each printer
// AddPrinter installs.
constexpr const char16_t* kDriver = u"Brinwell Test GDI";

// Each test gets a fresh temporary directory made the platform root, so registry and printer calls
// land there. SetUp initialises the root before selecting it. TearDown closes the one printer
// handle and deletes the tree, ignoring errors.
class UidrvRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
    MISC_SetTempNameDelayUnit(0);  // temporary names without the random delay
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Creates the key if needed below the fixed machine path followed by key, then writes one value.
  // Any failure stops the test.
  void SetKeyValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"software\\Brinwell\\Printer\\" + key).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  void KeyString(const std::u16string& key, const char16_t* name, const std::u16string& text) {
    // The size in bytes includes the terminator, at two bytes per UTF-16 unit.
    SetKeyValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  }
  void KeyDword(const std::u16string& key, const char16_t* name, DWORD v) {
    SetKeyValue(key, name, REG_DWORD, &v, sizeof(v));
  }

  // The handle is kept in printer_ for the helpers below and for TearDown. A failed add leaves it
  // null and is reported.
  HANDLE AddPrinter(const char16_t* name, const char16_t* port = u"NUL:") {
    PRINTER_INFO_2W info = {};
    std::u16string n(name), p(port), d(kDriver);
    info.pPrinterName = n.data();
    info.pPortName = p.data();
    info.pDriverName = d.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(printer_, nullptr);
    return printer_;
  }
  // Passes two bytes less than the buffer, so the last unit stays zero even for a value that fills
  // it. A missing value leaves the buffer empty and yields an empty string.
  std::u16string Data(const char16_t* name) {
    WCHAR buf[600] = {};
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer_, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(buf), sizeof(buf) - 2,
                    &needed);
    return buf;
  }
  // The default 0xDEADBEEF lets a test tell an absent value from any stored one.
  DWORD Dword(const char16_t* name, DWORD def = 0xDEADBEEF) {
    return MISC_GetPrinterDataDWORD(printer_, name, def);
  }
  void SetData(const char16_t* name, const std::u16string& text) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name), REG_SZ,
                              reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.c_str())),
                              static_cast<DWORD>((text.size() + 1) * 2)),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // Returns the folder for selector. The tests use it as the prefix of stored paths.
  std::u16string Folder(DWORD selector) {
    WCHAR buf[MAX_PATH] = {};
    EXPECT_TRUE(MISC_GetPathName(buf, MAX_PATH, selector));
    return buf;
  }

  // Registers the description a model carries under its driver key. It also adds a settings key
  // for the status monitor named by smAppName, whose Language and AtmMode take precedence.
  void RegisterModel() {
    KeyDword(kDriver, u"DriverFeature", 0x08030008);
    KeyDword(kDriver, u"PrintSpeed", 22);
    KeyDword(kDriver, u"NetPort", 9100);
    KeyDword(kDriver, u"ComponentID", 7);
    KeyDword(kDriver, u"CompanyLogo", 1);
    KeyDword(kDriver, u"Language", 3);
    KeyString(kDriver, u"DriverPaperFormat", u"7170|7183|");
    KeyString(kDriver, u"DriverPaperTray", u"262138|154369|");
    KeyString(kDriver, u"DriverMediaType", u"8|10|");
    KeyString(kDriver, u"PrintArea", u"760|2159|1270|3556|760|2159|1270|3556|");
    KeyString(kDriver, u"DefaultDM", u"0|0|0|300|0|3|0|");
    KeyString(kDriver, u"DriverVersion", u"1.0.0.1");
    KeyString(kDriver, u"DataFile", u"BrinwellUI.dat");
    KeyString(kDriver, u"wmAppName", u"statmon");
    KeyString(kDriver, u"wmIniFile", u"BrinwellWM.ini");
    KeyString(kDriver, u"CorDriverUI", u"libuidrv.so");
    KeyString(kDriver, u"smAppName", u"statmon.exe");
    KeyDword(u"statmon", u"Language", 5);
    KeyDword(u"statmon", u"AtmMode", 2);
  }

  std::string root_;
  HANDLE printer_ = nullptr;
};

// With a size one short of ENV_SIZE the call fails and reports the needed size and
// ERROR_INSUFFICIENT_BUFFER. The buffer stays untouched.
TEST(DrvConvertDevMode, DriverDefaultNeedsAFullBuffer) {
  std::vector<BYTE> buf(ENV_SIZE + 8, 0xCC);
  LONG size = ENV_SIZE - 1;
  SetLastError(0);
  EXPECT_FALSE(DrvConvertDevMode(const_cast<LPWSTR>(u"P"), nullptr, reinterpret_cast<PDEVMODEW>(buf.data()), &size,
                                 CDM_DRIVER_DEFAULT));
  EXPECT_EQ(size, ENV_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buf[0], 0xCC);

  size = ENV_SIZE;
  // A full buffer receives exactly what SetDefaultDevMode builds with the platform's metric
  // setting, and no byte past ENV_SIZE.
  ASSERT_TRUE(DrvConvertDevMode(const_cast<LPWSTR>(u"Brinwell P600"), nullptr, reinterpret_cast<PDEVMODEW>(buf.data()),
                                &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(size, ENV_SIZE);
  alignas(8) ENVIRONMENT expected;
  SetDefaultDevMode(&expected, u"Brinwell P600", UI_IsMetric());
  EXPECT_EQ(memcmp(buf.data(), &expected, ENV_SIZE), 0);
  EXPECT_EQ(buf[ENV_SIZE], 0xCC);  // nothing written past the record

  // A null size pointer is an invalid parameter, and the unknown mode 3 is refused.
  EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, reinterpret_cast<PDEVMODEW>(buf.data()), nullptr,
                                 CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, reinterpret_cast<PDEVMODEW>(buf.data()), &size, 3));
}

// CDM_CONVERT merges into the output record. The size must cover the output's own public and
// private sizes, so one byte less is an invalid parameter.
TEST(DrvConvertDevMode, ConvertAndConvert351) {
  alignas(8) ENVIRONMENT in;
  SetDefaultDevMode(&in, u"P", 1);
  in.dm.dmCopies = 4;

  alignas(8) ENVIRONMENT out;
  SetDefaultDevMode(&out, u"Q", 0);
  LONG size = ENV_SIZE;
  ASSERT_TRUE(DrvConvertDevMode(nullptr, &in.dm, &out.dm, &size, CDM_CONVERT));
  EXPECT_EQ(size, ENV_SIZE);
  EXPECT_EQ(PK(out.dm.dmCopies), 4);
  size = ENV_SIZE - 1;  // smaller than the output record says
  EXPECT_FALSE(DrvConvertDevMode(nullptr, &in.dm, &out.dm, &size, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // CDM_CONVERT351 needs 220 bytes, 188 public plus 32 private. With 219 it fails and reports 220.
  std::vector<BYTE> old(220 + 4, 0xCC);
  size = 219;
  EXPECT_FALSE(DrvConvertDevMode(nullptr, &in.dm, reinterpret_cast<PDEVMODEW>(old.data()), &size, CDM_CONVERT351));
  EXPECT_EQ(size, 220);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  size = 220;
  // The output takes the old layout, with the same sizes and versions ConvertDevmode accepts from
  // a 188-byte source. The copies are carried over, the private part starts at 188 with the first
  // byte of the PRIV signature, and byte 220 is untouched.
  ASSERT_TRUE(DrvConvertDevMode(nullptr, &in.dm, reinterpret_cast<PDEVMODEW>(old.data()), &size, CDM_CONVERT351));
  const DEVMODEW* o = reinterpret_cast<const DEVMODEW*>(old.data());
  EXPECT_EQ(PK(o->dmSize), 188);
  EXPECT_EQ(PK(o->dmDriverExtra), 32);
  EXPECT_EQ(PK(o->dmSpecVersion), 0x320);
  EXPECT_EQ(PK(o->dmDriverVersion), 0x350);
  EXPECT_EQ(PK(o->dmCopies), 4);
  EXPECT_EQ(old[188], 0x50);  // the first private bytes: "PRIV"
  EXPECT_EQ(old[220], 0xCC);
}

// The first copy takes numbers as they are and gives file names a folder. DataFile and wmIniFile
// go under the user temporary folder, and the program names under the driver folder. Language
// comes from the status monitor's key (5), not the model's 3, and PrinterPhoto, absent from the
// key, is not written.
TEST_F(UidrvRoot, SetPrinterInfoCopiesTheModelOnce) {
  RegisterModel();
  AddPrinter(u"Office");
  EXPECT_EQ(MISC_SetPrinterInfo(u"Office"), 1);  // NUL: has no TCP/IP configuration to record
  EXPECT_EQ(Data(u"ServerPrinterIP"), u"");

  const std::u16string docs = Folder(PATH_USER_TEMP), drivers = Folder(PATH_DRIVER);
  EXPECT_EQ(Dword(u"Language"), 5u);  // the status monitor's setting wins
  EXPECT_EQ(Dword(u"AtmMode"), 2u);
  EXPECT_EQ(Dword(u"DriverFeature"), 0x08030008u);
  EXPECT_EQ(Dword(u"PrintSpeed"), 22u);
  EXPECT_EQ(Dword(u"NetPort"), 9100u);
  EXPECT_EQ(Dword(u"ComponentID"), 7u);
  EXPECT_EQ(Dword(u"CompanyLogo"), 1u);
  EXPECT_EQ(Dword(u"PrinterPhoto"), 0xDEADBEEFu);  // not in the key: not copied
  EXPECT_EQ(Data(u"DriverPaperFormat"), u"7170|7183|");
  EXPECT_EQ(Data(u"DriverPaperTray"), u"262138|154369|");
  EXPECT_EQ(Data(u"DriverMediaType"), u"8|10|");
  EXPECT_EQ(Data(u"PrintArea"), u"760|2159|1270|3556|760|2159|1270|3556|");
  EXPECT_EQ(Data(u"DefaultDM"), u"0|0|0|300|0|3|0|");
  EXPECT_EQ(Data(u"DriverVersion"), u"1.0.0.1");
  EXPECT_EQ(Data(u"DataFile"), docs + u"BrinwellUI.dat");
  EXPECT_EQ(Data(u"wmIniFile"), docs + u"BrinwellWM.ini");
  EXPECT_EQ(Data(u"wmAppName"), drivers + u"statmon");
  EXPECT_EQ(Data(u"CorDriverUI"), drivers + u"libuidrv.so");
  EXPECT_EQ(Data(u"smAppName"), drivers + u"statmon.exe");
  // Job Build is a generated spool name inside the temporary folder, ending in .spl.
  std::u16string jobBuild = Data(u"Job Build");
  EXPECT_EQ(jobBuild.compare(0, docs.size(), docs), 0);
  EXPECT_EQ(jobBuild.substr(jobBuild.size() - 4), u".spl");

  // Once set, the description is not overwritten from the driver key.
  SetData(u"DriverPaperFormat", u"2|");
  // Changes to the driver key after the first copy have no effect. Both the edited printer value
  // and the earlier PrintSpeed survive, and Job Build is not regenerated.
  KeyDword(kDriver, u"PrintSpeed", 40);
  MISC_SetPrinterInfo(u"Office");
  EXPECT_EQ(Data(u"DriverPaperFormat"), u"2|");
  EXPECT_EQ(Dword(u"PrintSpeed"), 22u);
  EXPECT_EQ(Data(u"Job Build"), jobBuild);
}

// With a TCP port, the address part of the port name is stored as ServerPrinterIP. The test is
// skipped where the spooler cannot open the port's configuration channel.
TEST_F(UidrvRoot, NetworkPortAddressIsRecorded) {
  RegisterModel();
  AddPrinter(u"Net", u"TCP:127.0.0.1:9100");
  std::u16string xcvName = u",XcvPort TCP:127.0.0.1:9100";
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(xcvName.data(), &xcv, nullptr)) GTEST_SKIP() << "the spooler opens no port configuration channel";
  ClosePrinter(xcv);
  EXPECT_EQ(MISC_SetPrinterInfo(u"Net"), 1);
  EXPECT_EQ(Data(u"ServerPrinterIP"), u"127.0.0.1");
  EXPECT_EQ(Data(u"DriverPaperFormat"), u"7170|7183|");
}

// smAppName now names a monitor without a settings key, so Language falls back to the model's 3. A
// printer that cannot be found gives 0.
TEST_F(UidrvRoot, LanguageFallsBackToTheModelAndRefusesConnections) {
  RegisterModel();
  KeyString(kDriver, u"smAppName", u"othermon.exe");  // no settings key of that monitor
  AddPrinter(u"Office");
  MISC_SetPrinterInfo(u"Office");
  EXPECT_EQ(Dword(u"Language"), 3u);
  EXPECT_EQ(MISC_SetPrinterInfo(u"No such printer"), 0);
}

// A program path in another folder is moved to the driver folder, keeping its file name, in both
// the printer data and ui->szWmAppName. A path already there and a bare file name are left as they
// are.
TEST_F(UidrvRoot, RegDataCorrectionMovesOldPathsIntoTheDriverFolder) {
  AddPrinter(u"Office");
  const std::u16string drivers = Folder(PATH_DRIVER);
  SetData(u"wmAppName", u"C:\\Program Files\\Old\\statmon.exe");
  SetData(u"CorDriverUI", drivers + u"libuidrv.so");
  SetData(u"smAppName", u"statmon.exe");
  UIDATA* ui = new UIDATA{};
  RegDataCorrection(printer_, ui);
  EXPECT_EQ(Data(u"wmAppName"), drivers + u"statmon.exe");
  EXPECT_EQ(std::u16string(ui->szWmAppName), drivers + u"statmon.exe");
  EXPECT_EQ(Data(u"CorDriverUI"), drivers + u"libuidrv.so");
  EXPECT_EQ(Data(u"smAppName"), u"statmon.exe");  // no folder: left alone
  delete ui;
}

// ComponentID 9 stored for the printer replaces the default record's 5. Each case rebuilds UIDATA
// in order: DefaultDM is written, MISC_FillDefaultSet reads it into defaultSet, the record is
// reset to Letter defaults, and only then are the feature rules applied.
TEST_F(UidrvRoot, DefaultsByFeature) {
  AddPrinter(u"Office");
  DWORD component = 9;
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"ComponentID"), REG_DWORD,
                            reinterpret_cast<LPBYTE>(&component), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  struct Case {
    const char* name;
    DWORD features;
    const char16_t* defaultDM;
    void (*check)(const ENVIRONMENT&);
  } cases[] = {
      {"plain GDI printer", DF_GDI, u"0|0|0|300|0|3|0|",
       [](const ENVIRONMENT& e) {
         EXPECT_EQ(PK(e.pdm.FixedPaperSize), 1);
         EXPECT_EQ(PK(e.pdm.TwinColorEnable), 0);
         EXPECT_EQ(PK(e.pdm.ComponentID), 9);
         EXPECT_EQ(PK(e.pdm.dwPrivDATA), PRIVDATA_SIGNATURE);
         EXPECT_EQ(PK(e.pdm.QualityMode), 0);
       }},
      {"twin colour, A3 change, sorting, unknown signature", DF_TWIN_COLOR | DF_CHANGE_PAPER_SIZE | DF_SORTING |
                                                                DF_UNKNOWN_SIGNATURE,
       u"1|0|0|600|5|6|0|",
       [](const ENVIRONMENT& e) {
         // Every piece of this DefaultDM is in range, so TextAsBlack 1, PJL timeout 600,
         // fwDriverCompare 5 and Density 6 reach the record. DF_UNKNOWN_SIGNATURE gives
         // PRIVDATA_SIGNATURE_Q.
         EXPECT_EQ(PK(e.pdm.TwinColorEnable), 1);
         EXPECT_EQ(PK(e.pdm.FixedPaperSize), 0);
         EXPECT_EQ(PK(e.pdm.CollateType), 1);
         EXPECT_EQ(PK(e.pdm.dwPrivDATA), PRIVDATA_SIGNATURE_Q);
         EXPECT_EQ(PK(e.pdm.TextAsBlack), 1);
         EXPECT_EQ(PK(e.pdm.PJLTimeOut), 600);
         EXPECT_EQ(PK(e.pdm.fwDriverCompare), 5u);
         EXPECT_EQ(PK(e.pdm.Density), 6);
       }},
      {"quality mode clears text as black", 0, u"1|2|0|300|0|3|0|",
       [](const ENVIRONMENT& e) {
         // A nonzero QualityMode (here 2) clears TextAsBlack, as ScaleOption 1 does in the next
         // case.
         EXPECT_EQ(PK(e.pdm.QualityMode), 2);
         EXPECT_EQ(PK(e.pdm.TextAsBlack), 0);
       }},
      {"fit to page clears text as black", 0, u"1|0|0|300|0|3|1|",
       [](const ENVIRONMENT& e) {
         EXPECT_EQ(PK(e.pdm.ScaleOption), 1);
         EXPECT_EQ(PK(e.pdm.TextAsBlack), 0);
       }},
      {"damaged defaults keep the record's values", 0, u"0|9|0|5|0|99|7|",
       [](const ENVIRONMENT& e) {
         // The out-of-range pieces leave QualityMode 0, PJL timeout 300 and ScaleOption 0 in
         // place, while Density 99 gives 4.
         EXPECT_EQ(PK(e.pdm.QualityMode), 0);
         EXPECT_EQ(PK(e.pdm.PJLTimeOut), 300);
         EXPECT_EQ(PK(e.pdm.Density), 4);
         EXPECT_EQ(PK(e.pdm.ScaleOption), 0);
       }},
      {"XL tray", DF_XL, u"", [](const ENVIRONMENT& e) { EXPECT_EQ(PK(e.dm.dmDefaultSource), 257); }},
      {"PS tray", DF_PS, u"", [](const ENVIRONMENT& e) { EXPECT_EQ(PK(e.dm.dmDefaultSource), 265); }},
      {"long paper", DF_LONG_PAPER, u"",
       [](const ENVIRONMENT& e) {
         // DF_LONG_PAPER sets collation, paper 272 and tray 4.
         EXPECT_EQ(PK(e.dm.dmCollate), 1);
         EXPECT_EQ(PK(e.dm.dmPaperSize), 272);
         EXPECT_EQ(PK(e.dm.dmDefaultSource), 4);
       }},
      {"fax", DF_FAX | DF_FAKE_PRINTER, u"",
       [](const ENVIRONMENT& e) {
         // The fax features set Faxdpi 3 and enableCoverPage 2, turn the Letter defaults into
         // paper 9 and use the QRIV signature.
         EXPECT_EQ(PK(e.pdm.Faxdpi), 3u);
         EXPECT_EQ(PK(e.pdm.enableCoverPage), 2u);
         EXPECT_EQ(PK(e.dm.dmPaperSize), 9);
         EXPECT_EQ(PK(e.pdm.dwPrivDATA), PRIVDATA_SIGNATURE_Q);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIDATA* ui = new UIDATA{};
    // The 14 bytes copy the six units of the name and its terminator.
    memcpy(ui->szDevName, u"Office", 14);
    ui->DriverFeature = c.features;
    SetData(u"DefaultDM", c.defaultDM);
    MISC_FillDefaultSet(printer_, &ui->defaultSet);
    SetDefaultDevMode(&ui->env, u"Office", 0);
    PSUI_DefaultDevmodeByFeature(printer_, ui);
    c.check(ui->env);
    delete ui;
  }
}

TEST_F(UidrvRoot, FillUiDataReadsTheDescription) {
  RegisterModel();
  AddPrinter(u"Office");
  MISC_SetPrinterInfo(u"Office");
  UIDATA* ui = new UIDATA{};
  FillUiDataFromPrinterData(printer_, ui);
  // Reads back what MISC_SetPrinterInfo copied. Language 5 is the status monitor's value, and the
  // area limit holds 3556 from the PrintArea text.
  EXPECT_EQ(PK(ui->DriverFeature), 0x08030008u);
  EXPECT_EQ(PK(ui->NetPort), 9100u);
  EXPECT_EQ(PK(ui->PrintArea[AREA_MAX_LENGTH]), 3556);
  EXPECT_EQ(std::u16string(ui->szDriverPaperFormat), u"7170|7183|");
  EXPECT_EQ(PK(ui->defaultSet.QualityMode), 0);
  EXPECT_EQ(PK(ui->Language), 5);
  delete ui;
}

TEST_F(UidrvRoot, FormsAndTheFormCheck) {
  RegisterModel();
  AddPrinter(u"Office");
  MISC_SetPrinterInfo(u"Office");
  PaperEntry papers[LIST_SIZE];
  // Ids 2, 15 and 96 give papers 9, 1 and 256, as in the paper list test.
  ASSERT_EQ(MISC_FillPaperFromINF(0, u"2|15|96|", papers, g_PaperTable), 3);

  int count = 0;
  // Forms follow the paper list order. Sizes are in thousandths of a millimetre, so A4's 210 mm
  // width is 210000, and pName points at the entry's own name buffer. The block is released with
  // GlobalFree.
  FormEntry* forms = GetDatabaseForms(nullptr, printer_, &count, papers);
  ASSERT_NE(forms, nullptr);
  ASSERT_GE(count, 3);
  EXPECT_EQ(PK(forms[0].code), 9);
  EXPECT_EQ(PK(forms[0].info.Size.cx), 210000);
  EXPECT_EQ(std::u16string(forms[0].name), u"A4 (210 x 297 mm)");
  EXPECT_EQ(PK(forms[0].info.pName), forms[0].name);
  EXPECT_EQ(PK(forms[2].code), 256);
  GlobalFree(forms);

  alignas(8) ENVIRONMENT env;
  SetDefaultDevMode(&env, u"Office", 0);  // Letter
  // Letter is among the papers, so the check returns 0 and fills in the form name.
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &env, papers), 0);
  EXPECT_EQ(PK(env.dm.dmPaperSize), 1);
  EXPECT_EQ(PK(env.dm.dmPaperWidth), 2159);
  EXPECT_EQ(std::u16string(env.dm.dmFormName), u"Letter (215 x 279 mm)");

  env.dm.dmPaperSize = 8;  // A3 is not among this printer's papers
  // A paper outside the list returns 2, and the paper code is left as given.
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &env, papers), 2);
  EXPECT_EQ(PK(env.dm.dmPaperSize), 8);

  env.dm.dmPaperSize = 256;  // user size clamped into the printable area
  env.dm.dmPaperWidth = 5000;
  env.dm.dmPaperLength = 100;
  // Width 5000 is cut to the PrintArea maximum 2159 and length 100 is raised to the minimum 1270,
  // returning 1.
  EXPECT_EQ(ValidateDevModeForm(nullptr, printer_, &env, papers), 1);
  EXPECT_EQ(PK(env.dm.dmPaperWidth), 2159);
  EXPECT_EQ(PK(env.dm.dmPaperLength), 1270);
}

}  // namespace
