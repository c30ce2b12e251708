// Document and printer properties through the entry points: sheet-less
// calls, the sheet protocol of the property sheet service and the pages a
// sheet holds.
#include <cstring>

#include "uidrv_fixture.h"

namespace {

// This is one 8-byte-aligned buffer, ENV_SIZE plus 64 bytes long, read either as a DEVMODEW or as
// an ENVIRONMENT. Both views start at the same byte.
struct AlignedRecord {
  alignas(8) BYTE bytes[ENV_SIZE + 64];
  DEVMODEW* dm() { return reinterpret_cast<DEVMODEW*>(bytes); }
  ENVIRONMENT* env() { return reinterpret_cast<ENVIRONMENT*>(bytes); }
};

class Entry : public UidrvTest {};

TEST_F(Entry, SizeQueriesTouchNothing) {
  AddPrinter();
  AlignedRecord out;
  std::memset(out.bytes, 0xA5, sizeof(out.bytes));
  // 1301 is the 220-byte public record plus 1081 private bytes. A zero mode or a null output
  // record only returns that size, and the 0xA5 fill shows that nothing was written.
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), nullptr, 0), 1301);
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), nullptr, nullptr, DM_OUT_BUFFER), 1301);
  EXPECT_EQ(DrvAdvancedDocumentProperties(nullptr, printer_, name_.data(), nullptr, nullptr), 1301);
  for (BYTE b : out.bytes) ASSERT_EQ(b, 0xA5);
}

TEST_F(Entry, OutputRecordMergesPrinterDefaultAndInput) {
  AddPrinter();
  AlignedRecord out;
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(out.dm()->dmSize, 220);
  EXPECT_EQ(out.dm()->dmDriverExtra, 1081);
  EXPECT_EQ(out.env()->pdm.dwPrivDATA, PRIVDATA_SIGNATURE);
  // Density 3 comes from the driver default because no printer default has been stored yet.
  EXPECT_EQ(out.env()->pdm.Density, 3);  // "DefaultDM"

  // The printer's default record, then the caller's record.
  AlignedRecord def = out;
  def.env()->pdm.Density = 6;
  def.env()->pdm.NUP = 4;
  PRINTER_INFO_8W info8 = {def.dm()};
  // Level 8 stores the printer's default record, so the next output takes Density 6 and NUP 4 from
  // it.
  ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&info8), 0));
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(out.env()->pdm.Density, 6);
  EXPECT_EQ(out.env()->pdm.NUP, 4u);
  AlignedRecord in = out;
  in.env()->pdm.NUP = 2;
  in.env()->pdm.Density = 2;
  in.dm()->dmCopies = 5;
  // DM_COPIES marks dmCopies as present so that 5 is taken. The input's private values override
  // the stored default.
  in.dm()->dmFields |= DM_COPIES;
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), in.dm(), DM_IN_BUFFER | DM_OUT_BUFFER),
            1);
  EXPECT_EQ(out.env()->pdm.Density, 2);
  EXPECT_EQ(out.env()->pdm.NUP, 2u);
  EXPECT_EQ(out.dm()->dmCopies, 5);

  // An older, smaller input record gets an output of its own size.
  AlignedRecord small = out;
  small.dm()->dmSize = DM_SIZE_320;
  small.dm()->dmSpecVersion = 0x320;
  small.dm()->dmDriverExtra = 0;
  // Zeroing the output first shows that the smaller size and the empty private part were written,
  // not left over.
  std::memset(out.bytes, 0, sizeof(out.bytes));
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), small.dm(), DM_IN_BUFFER | DM_OUT_BUFFER),
            1);
  EXPECT_EQ(out.dm()->dmSize, DM_SIZE_320);
  EXPECT_EQ(out.dm()->dmDriverExtra, 0);
}

TEST_F(Entry, StorageAndAuthenticationAreOffOnPrintersWithoutThem) {
  AddPrinter();
  AlignedRecord in, out;
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), in.dm(), nullptr, DM_OUT_BUFFER), 1);
  in.env()->pdm.SecuryEnable = 1;
  in.env()->pdm.AccountingEnable = 1;
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), in.dm(), DM_IN_BUFFER | DM_OUT_BUFFER), 1);
  // Without features 0x2 and 0x800, the input's storage and authentication switches come out
  // turned off.
  EXPECT_EQ(out.env()->pdm.SecuryEnable, 0);
  EXPECT_EQ(out.env()->pdm.AccountingEnable, 0);
  SetString(u"CAP_FEATURE", u"   2|  13|");
  ASSERT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), in.dm(), DM_IN_BUFFER | DM_OUT_BUFFER), 1);
  // Codes 2 and 13 report both features, so the same input keeps both switches on.
  EXPECT_EQ(out.env()->pdm.SecuryEnable, 1);
  EXPECT_EQ(out.env()->pdm.AccountingEnable, 1);
  // The directory values the sheet publishes.
  DWORD v = 0, type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataExW(printer_, u"DsDriver", u"printMaxResolutionSupported", &type, reinterpret_cast<LPBYTE>(&v),
                              sizeof(v), &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  // With no 1200 dpi feature reported, the highest resolution under DsDriver is 600.
  EXPECT_EQ(v, 600u);
}

TEST(PageRows, SheetsHoldThePagesOfTheirPrinter) {
  struct Case {
    DWORD driverFeature;
    WORD printerFeature;
    std::vector<int> rows;
  } cases[] = {
      {DF_GDI, 0x2 | 0x800, {0, 1, 2, 3, 4, 5, 6, 8}},
      {DF_GDI | DF_JOB_BUILD, 0x2 | 0x800, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {DF_GDI, 0, {0, 1, 2, 3, 4, 8}},      // no storage print, no authentication
      {DF_GDI, 0x800, {0, 1, 2, 3, 4, 6, 8}},
      {DF_FAX, 0x2 | 0x800, {9, 10, 11, 12}},  // a fax printer: the four fax pages only
      {DF_GDI | DF_LONG_PAPER, 0x2 | 0x800, {1, 3}},
  };
  for (const Case& c : cases) {
    int rows[PAGE_TABLE_ROWS];
    // Row 5 needs feature 0x2, row 6 needs 0x800 and row 7 needs DF_JOB_BUILD. A fax printer gets
    // only rows 9 to 12, and DF_LONG_PAPER leaves just rows 1 and 3.
    const int n = UI_SelectPageRows(c.driverFeature, c.printerFeature, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + n), c.rows) << std::hex << c.driverFeature << " " << c.printerFeature;
  }
  // Row 5 is the Storage Print page with dialog 107.
  EXPECT_EQ(g_PageTable[5].dialog, 107);
  EXPECT_EQ(std::u16string(g_PageTable[5].title), u"Storage Print");
}

// The service's side of a sheet, as the property sheet service plays it.
struct Service {
  int added = 0;
  // -100 shows that no result has been set yet.
  LONG_PTR result = -100;
  // The handle is the Service itself. Each added page gets the next count as its handle, a
  // set-result call stores its value, and every other function reports 1.
  static LONG_PTR Call(HANDLE h, UINT function, LPARAM, LPARAM value) {
    Service* s = static_cast<Service*>(h);
    if (function == CPSFUNC_ADD_PROPSHEETPAGEW) return ++s->added;
    if (function == CPSFUNC_SET_RESULT) s->result = value;
    return 1;
  }
};

TEST_F(Entry, DocumentSheetProtocol) {
  AddPrinter();
  AlignedRecord out;
  DOCUMENTPROPERTYHEADER header = {};
  header.cbSize = sizeof(header);
  header.hPrinter = printer_;
  header.pszPrinterName = name_.data();
  header.pdmOut = out.dm();
  header.fMode = DM_PROMPT | DM_COPY;
  Service service;
  PROPSHEETUI_INFO info = {};
  info.cbSize = sizeof(info);
  info.hComPropSheet = &service;
  info.pfnComPropSheet = Service::Call;
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  info.Reason = PROPSHEETUI_REASON_INIT;
  ASSERT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
  auto* ui = reinterpret_cast<UIDATA*>(info.UserData);
  ASSERT_TRUE(ValidUiData(ui));
  // DM_PROMPT with DM_COPY gives sheet mode 0x300 and keeps the caller's output record; Result
  // starts at 0.
  EXPECT_EQ(ui->SheetMode, 0x300u);
  EXPECT_EQ(ui->pdmOut, out.dm());
  EXPECT_EQ(info.Result, 0u);

  // OK pressed: the page saves, the sheet reports OK at the end.
  ui->env.pdm.Density = 7;
  ui->ApplyState = 1;
  // With ApplyState 1, the save copies the edited Density 7 into the caller's record and sends
  // CPSUI_OK through the service.
  EXPECT_EQ(ui->pfnSave(ui), 1);
  EXPECT_EQ(service.result, CPSUI_OK);
  EXPECT_EQ(reinterpret_cast<ENVIRONMENT*>(out.bytes)->pdm.Density, 7);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
  // Destroy hands the stored OK result back in Result.
  EXPECT_EQ(info.Result, static_cast<ULONG_PTR>(CPSUI_OK));

  // Without DM_COPY the sheet may not write an output record.
  header.fMode = DM_PROMPT;
  info = {};
  info.hComPropSheet = &service;
  info.pfnComPropSheet = Service::Call;
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  ASSERT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
  ui = reinterpret_cast<UIDATA*>(info.UserData);
  // Without DM_COPY the mode is 0x200 and there is no output record.
  EXPECT_EQ(ui->SheetMode, 0x200u);
  EXPECT_EQ(ui->pdmOut, nullptr);
  // A foreign user-data pointer is refused.
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  UIDATA fake = {};
  info.UserData = reinterpret_cast<ULONG_PTR>(&fake);
  // A zeroed UIDATA fails validation and gives -1, after which the real one is destroyed normally.
  EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1);
  info.UserData = reinterpret_cast<ULONG_PTR>(ui);
  EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), 1);
  // Result stays 0 because nothing was saved on this sheet.
  EXPECT_EQ(info.Result, 0u);  // cancelled
}

TEST_F(Entry, PromptWithoutAServiceIsCancelled) {
  AddPrinter();
  AlignedRecord out;
  // A prompt with no sheet service returns 2, and the advanced call returns 0.
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, name_.data(), out.dm(), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER), 2);
  EXPECT_EQ(DrvAdvancedDocumentProperties(nullptr, printer_, name_.data(), out.dm(), nullptr), 0);
}

TEST_F(Entry, PrinterSheetProtocol) {
  AddPrinter();
  DEVICEPROPERTYHEADER header = {};
  header.cbSize = sizeof(header);
  header.hPrinter = printer_;
  Service service;
  PROPSHEETUI_INFO info = {};
  info.hComPropSheet = &service;
  info.pfnComPropSheet = Service::Call;
  info.lParamInit = reinterpret_cast<LPARAM>(&header);
  ASSERT_EQ(DrvDevicePropertySheets(&info, 0), 1);
  auto* ui = reinterpret_cast<UIDATA*>(info.UserData);
  ASSERT_TRUE(ValidUiData(ui));
  // A printer sheet opened with permission gets mode 0x500.
  EXPECT_EQ(ui->SheetMode, 0x500u);
  PROPSHEETUI_INFO_HEADER h = {};
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  ASSERT_EQ(DrvDevicePropertySheets(&info, reinterpret_cast<LPARAM>(&h)), 1);
  // The info header carries flags 6, the printer name as title and icon 64082.
  EXPECT_EQ(h.Flags, 6);
  EXPECT_EQ(std::u16string(h.pTitle), name_);
  EXPECT_EQ(h.IconID, 64082u);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), 1);

  header.Flags = DPS_NOPERMISSION;
  info.Reason = PROPSHEETUI_REASON_INIT;
  ASSERT_EQ(DrvDevicePropertySheets(&info, 0), 1);
  ui = reinterpret_cast<UIDATA*>(info.UserData);
  // DPS_NOPERMISSION in the header lowers the mode to 0x400.
  EXPECT_EQ(ui->SheetMode, 0x400u);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), 1);

  info.lParamInit = 0;
  SetLastError(0);
  // With lParamInit cleared, the call returns -1 and sets ERROR_INVALID_DATA.
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(Entry, UpgradeAndPrintTimeCheck) {
  AddPrinter();
  DRIVER_UPGRADE_INFO_1W up = {name_.data(), nullptr};
  // Only level-1 upgrade info is accepted, and a printer that does not exist fails with
  // ERROR_INVALID_PARAMETER.
  EXPECT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&up)));
  EXPECT_FALSE(DrvUpgradePrinter(2, reinterpret_cast<LPBYTE>(&up)));
  std::u16string missing = u"Missing";
  DRIVER_UPGRADE_INFO_1W bad = {missing.data(), nullptr};
  EXPECT_FALSE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A record of the right sizes holding nothing valid.
  AlignedRecord garbage;
  std::memset(garbage.bytes, 0xFF, sizeof(garbage.bytes));
  garbage.dm()->dmSize = ENV_DM_SIZE;
  garbage.dm()->dmDriverExtra = ENV_PDM_SIZE;
  DEVQUERYPRINT_INFO q = {};
  q.cbSize = sizeof(q);
  q.hPrinter = printer_;
  q.pDevMode = garbage.dm();
  // DevQueryPrintEx returns TRUE both for a record with the right sizes but 0xFF everywhere else
  // and for a null info.
  EXPECT_TRUE(DevQueryPrintEx(&q));
  EXPECT_TRUE(DevQueryPrintEx(nullptr));
}

}  // namespace
