// Entry points for document and printer properties: the sheet-less
// document-properties calls, the document and printer sheet procedures of
// the common property sheet service, the page table, the print-time check
// and the driver upgrade.
#include <string.h>

#include <string>

#include "dbglog.h"
#include "interface.h"
#include "misc.h"

// Page procedures of the property pages. Each page joins the sheet when its
// source is built into the driver; until then its row is skipped.
#define PAGE_PROC(name) INT_PTR name(HWND, UINT, WPARAM, LPARAM) __attribute__((weak))
// Each procedure is a weak declaration, so its address is null when no definition is linked;
// UI_PropSheets checks for that and skips the page.
PAGE_PROC(Basic_DlgProc);
PAGE_PROC(Paper_DlgProc);
PAGE_PROC(Layout_DlgProc);
PAGE_PROC(WaterMark_DlgProc);
PAGE_PROC(Duplex_DlgProc);
PAGE_PROC(Secure_DlgProc);
PAGE_PROC(Account_DlgProc);
PAGE_PROC(JobBuild_DlgProc);
PAGE_PROC(More_DlgProc);
PAGE_PROC(FaxPaper_DlgProc);
PAGE_PROC(FaxAddress_DlgProc);
PAGE_PROC(FaxOption_DlgProc);
PAGE_PROC(FaxSender_DlgProc);
PAGE_PROC(Device_DlgProc);
#undef PAGE_PROC

// Row order matters: the k...Row constants below and kFirstFaxRow index this table. Rows 0 to 8
// are print pages and rows 9 to 12 are fax pages; the first number in each row is the dialog
// resource. Device_DlgProc is not in the table and is added separately for printer sheets.
const PageRow g_PageTable[PAGE_TABLE_ROWS] = {
    {100, u"Basic", Basic_DlgProc},
    {101, u"Paper", Paper_DlgProc},
    {102, u"Layout", Layout_DlgProc},
    {103, u"Watermarks", WaterMark_DlgProc},
    {108, u"Duplex", Duplex_DlgProc},
    {107, u"Storage Print", Secure_DlgProc},
    {113, u"Authentication", Account_DlgProc},
    {114, u"Job Build", JobBuild_DlgProc},
    {816, u"More...", More_DlgProc},
    {125, u"Fax Original Setting", FaxPaper_DlgProc},
    {124, u"Address Setting", FaxAddress_DlgProc},
    {121, u"Sending Options", FaxOption_DlgProc},
    {118, u"Sender Information", FaxSender_DlgProc},
};

namespace {

// Size answered whenever a caller asks only for the record size.
constexpr LONG kRecordSize = ENV_SIZE;
// Row indices into g_PageTable; reordering the table requires updating these values to match.
constexpr int kFirstFaxRow = 9;
constexpr int kPaperRow = 1;
constexpr int kWatermarkRow = 3;
constexpr int kStorageRow = 5;
constexpr int kAuthenticationRow = 6;
constexpr int kJobBuildRow = 7;
// Mode used for the advanced properties; DM_PROMPT makes PsDocumentProperties show the sheet.
constexpr DWORD kModeAdvanced = DM_PROMPT | DM_COPY | DM_ADVANCED;

// Set by DllMain; used as the pages' resource instance and as the hInst of the printer sheet
// header.
HINSTANCE g_hModule = nullptr;

// The page descriptors of the sheet being built; the service copies them.
PROPSHEETPAGEW g_Pages[PAGE_TABLE_ROWS];

// Fills descriptor slot (which must be below PAGE_TABLE_ROWS) and hands it to the sheet service.
// lParam carries ui so the page procedure can reach the shared data. A zero reply from the service
// counts as failure.
BOOL AddPage(UIDATA* ui, int slot, WORD dialog, const char16_t* title, DLGPROC procedure) {
  PROPSHEETPAGEW& page = g_Pages[slot];
  page.dwSize = sizeof(PROPSHEETPAGEW);
  page.dwFlags = PSP_USETITLE;
  page.hInstance = g_hModule;
  page.pszTemplate = MAKEINTRESOURCEW(dialog);
  page.pszTitle = title;
  page.pfnDlgProc = procedure;
  page.lParam = reinterpret_cast<LPARAM>(ui);
  if (ui->pfnComPropSheet(ui->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0) == 0) {
    DBG_Msg(DBG_ERROR, "pfnComPropSheet return 0");
    return FALSE;
  }
  return TRUE;
}

// The service's part when no service is installed: the sheet's procedure
// runs INIT and DESTROY; nothing is shown, so nothing is applied.
struct HeadlessSheet {
  // Starts as cancel; only CPSFUNC_SET_RESULT replaces it.
  LONG_PTR result = CPSUI_CANCEL;
  int pages = 0;
};

// Stands in for the sheet service: it counts added pages, answers that count, and stores a set
// result. Every other function gets 0.
LONG_PTR HeadlessService(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  (void)lParam1;
  HeadlessSheet* sheet = static_cast<HeadlessSheet*>(hComPropSheet);
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: return ++sheet->pages;
    case CPSFUNC_GET_PAGECOUNT: return sheet->pages;
    case CPSFUNC_SET_RESULT: sheet->result = lParam2; return 1;
    default: return 0;
  }
}

// Uses CommonPropertySheetUIW when that function is present. Otherwise it calls the procedure for
// INIT and, if that returns a positive value, for DESTROY with lParam 0. The result is then
// whatever the procedure left in info.Result: CPSUI_CANCEL from the document INIT, or CPSUI_OK if
// ApplyState was set.
LONG RunSheet(HWND hWnd, PFNPROPSHEETUI procedure, LPARAM lParam, DWORD* result) {
  *result = CPSUI_CANCEL;
  if (CommonPropertySheetUIW) return CommonPropertySheetUIW(hWnd, procedure, lParam, result);
  DBG_Msg(DBG_INFO, "no property sheet service: the sheet is not shown");
  HeadlessSheet sheet;
  PROPSHEETUI_INFO info = {};
  info.cbSize = sizeof(info);
  info.Version = 0x0100;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.hComPropSheet = &sheet;
  info.pfnComPropSheet = HeadlessService;
  info.lParamInit = lParam;
  // A non-positive INIT return ends the run without DESTROY and reports ERR_CPSUI_GETLASTERROR.
  if (procedure(&info, lParam) <= 0) return ERR_CPSUI_GETLASTERROR;
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  procedure(&info, 0);
  *result = static_cast<DWORD>(info.Result);
  return static_cast<LONG>(info.Result);
}

}  // namespace

HINSTANCE UI_ModuleHandle(void) { return g_hModule; }

// On attach it records the module handle and calls UI_IsMetric, discarding its result; every other
// reason only returns TRUE.
BOOL DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    g_hModule = hInstance;
    UI_IsMetric();
  }
  return TRUE;
}

namespace {
// The loader has no DllMain: the library's constructor calls it.
__attribute__((constructor)) void EntryAttach() {
  // The handle passed is the address of DllMain itself, so g_hModule holds that address.
  DllMain(reinterpret_cast<HINSTANCE>(reinterpret_cast<void*>(&DllMain)), DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) void EntryDetach() {
  DllMain(reinterpret_cast<HINSTANCE>(reinterpret_cast<void*>(&DllMain)), DLL_PROCESS_DETACH, nullptr);
}
}  // namespace

// Returns how many row indices it wrote into rows, which needs room for PAGE_TABLE_ROWS entries. A
// fax driver gets only rows from 9 up, any other driver only rows 0 to 8; long paper keeps only
// Paper and Watermarks. Example: printerFeature 0 and only DF_JOB_BUILD give rows 0,1,2,3,4,7,8,
// so n is 7.
int UI_SelectPageRows(DWORD driverFeature, WORD printerFeature, int* rows) {
  int n = 0;
  const bool fax = (driverFeature & DF_FAX) != 0;
  for (int row = 0; row < PAGE_TABLE_ROWS; ++row) {
    if ((row >= kFirstFaxRow) != fax) continue;
    if ((driverFeature & DF_LONG_PAPER) && row != kPaperRow && row != kWatermarkRow) continue;
    if (row == kStorageRow && !(printerFeature & PF_STORAGE_PRINT)) continue;
    if (row == kAuthenticationRow && !(printerFeature & PF_AUTHENTICATION)) continue;
    if (row == kJobBuildRow && !(driverFeature & DF_JOB_BUILD)) continue;
    rows[n++] = row;
  }
  return n;
}

BOOL UI_PropSheets(UIDATA* ui) {
  DBG_Scope scope("UI_PropSheets");
  if (!ValidUiData(ui) || !ui->pfnComPropSheet) return FALSE;
  // Printer features are refreshed before selection because the Storage and Authentication rows
  // depend on them.
  ui->PrinterFeature = GetFeatureCapability(ui->hPrinter);
  // Clears the descriptors left over from the previous sheet.
  memset(g_Pages, 0, sizeof(g_Pages));
  DBG_LoadConfig(ui->hPrinter);

  int slot = 0;
  if (ui->SheetMode & SHEET_PRINTER) {
    // A printer sheet gets only the device page; if that page is not linked, TRUE is returned with
    // no page added.
    if (!Device_DlgProc) {
      DBG_Msg(DBG_INFO, "pfnDlgProc NULL");
      return TRUE;
    }
    return AddPage(ui, slot, PAGE_DEVICE_DIALOG, PAGE_DEVICE_TITLE, Device_DlgProc);
  }
  int rows[PAGE_TABLE_ROWS];
  const int n = UI_SelectPageRows(ui->DriverFeature, ui->PrinterFeature, rows);
  for (int i = 0; i < n; ++i) {
    const PageRow& row = g_PageTable[rows[i]];
    // A row without a procedure is skipped without using a slot, so the pages stay packed from
    // slot 0. The first failed add ends the loop with FALSE.
    if (!row.procedure) {
      DBG_Msg(DBG_INFO, "pfnDlgProc NULL");
      continue;
    }
    if (!AddPage(ui, slot++, row.dialog, row.title, row.procedure)) return FALSE;
  }
  return TRUE;
}

// Sets cbOut before anything else. A zero fMode or a null pdmOut answers the record size only.
// With DM_UPDATE or DM_COPY the merged settings are converted into pdmOut; any other mode returns
// 1 without writing. ui is freed on every path after it is built.
LONG SimpleDocumentProperties(PDOCUMENTPROPERTYHEADER header) {
  DBG_Scope scope("SimpleDocumentProperties");
  if (!header) return -1;
  header->cbOut = kRecordSize;
  if (header->fMode == 0 || !header->pdmOut) return kRecordSize;
  UIDATA* ui = PSUI_FillUiData(header->hPrinter, header->pdmIn);
  if (!ui) {
    DBG_Msg(DBG_ERROR, "PSUI_FillUiData fail!");
    return -1;
  }
  LONG rc = 1;
  if (header->fMode & (DM_UPDATE | DM_COPY)) {
    if (!ConvertDevmodeOut(&ui->env, header->pdmIn, header->pdmOut)) {
      DBG_Msg(DBG_ERROR, "ConvertDevmodeOut fail!");
      SetLastError(ERROR_INVALID_PARAMETER);
      rc = -1;
    }
  }
  PSUI_FreeUiData(ui);
  return rc;
}

LONG DocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  DBG_Scope scope("DocumentPropertySheets");
  // A null info means the call is the sheet-less form, and lParam is then the header itself.
  if (!info) {
    DBG_Msg(DBG_INFO, "pPSUIInfo NULL");
    return SimpleDocumentProperties(reinterpret_cast<PDOCUMENTPROPERTYHEADER>(lParam));
  }
  auto* header = reinterpret_cast<PDOCUMENTPROPERTYHEADER>(info->lParamInit);
  UIDATA* ui = nullptr;
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    if (!header) return -1;
    ui = PSUI_FillUiData(header->hPrinter, header->pdmIn);
  } else {
    ui = reinterpret_cast<UIDATA*>(info->UserData);
  }
  // A record that is not ours is never used, whatever the driver kind.
  if (!ValidUiData(ui)) {
    DBG_Msg(DBG_ERROR, "ValidUiData fail");
    return -1;
  }
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      ui->pfnComPropSheet = info->pfnComPropSheet;
      ui->hComPropSheet = info->hComPropSheet;
      DBG_Msg(DBG_INFO, "fMode = %d", static_cast<int>(header->fMode));
      DBG_Msg(DBG_INFO, "DriverFeature = %0x", static_cast<unsigned>(ui->DriverFeature));
      // Writing is allowed only when an update or copy is asked for, permission is not denied and
      // an output record exists. Otherwise pdmOut is null, so a save has nowhere to write.
      if ((header->fMode & (DM_UPDATE | DM_COPY)) && !(header->fMode & DM_NOPERMISSION) && header->pdmOut) {
        ui->SheetMode = SHEET_DOCUMENT | SHEET_CAN_WRITE;
        ui->pdmOut = header->pdmOut;
      } else {
        ui->SheetMode = SHEET_DOCUMENT;
        ui->pdmOut = nullptr;
      }
      ui->pdmIn = header->pdmIn;
      ui->pEnv = &ui->env;
      ui->pfnSave = PSUI_SaveUISetting;
      if (!UI_PropSheets(ui)) {
        DBG_Msg(DBG_ERROR, "PROPSHEETUI_REASON_INIT out");
        PSUI_FreeUiData(ui);
        info->Result = static_cast<ULONG_PTR>(-1);
        return -1;
      }
      info->UserData = reinterpret_cast<ULONG_PTR>(ui);
      // The result stays cancel unless DESTROY finds ApplyState set.
      info->Result = CPSUI_CANCEL;
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* set = reinterpret_cast<PSETRESULT_INFO>(lParam);
      if (set) info->Result = static_cast<ULONG_PTR>(set->Result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      // A non-zero ApplyState turns the result into OK. ui is then freed and UserData cleared, so
      // later calls find no record.
      if (ui->ApplyState != 0) {
        DBG_Msg(DBG_INFO, "PRESS OK");
        info->Result = CPSUI_OK;
      }
      PSUI_FreeUiData(ui);
      info->UserData = 0;
      return 1;
    default:
      DBG_Msg(DBG_INFO, "default, pPSUIInfo->Reason = %d", info->Reason);
      return 1;
  }
}

LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  DBG_Scope scope("DrvDocumentPropertySheets");
  return DocumentPropertySheets(pPSUIInfo, lParam);
}

LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  DBG_Scope scope("DrvDevicePropertySheets");
  auto* header = info ? reinterpret_cast<PDEVICEPROPERTYHEADER>(info->lParamInit) : nullptr;
  UIDATA* ui = nullptr;
  if (header) {
    ui = info->Reason == PROPSHEETUI_REASON_INIT ? PSUI_FillUiData(header->hPrinter, nullptr)
                                                 : reinterpret_cast<UIDATA*>(info->UserData);
  }
  if (!ValidUiData(ui)) {
    SetLastError(ERROR_INVALID_DATA);
    DBG_Msg(DBG_ERROR, "ERR_CPSUI_GETLASTERROR");
    return -1;
  }
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      ui->pfnComPropSheet = info->pfnComPropSheet;
      ui->hComPropSheet = info->hComPropSheet;
      // DPS_NOPERMISSION comes from PrinterProperties when its test write of "Permission" fails;
      // the sheet then opens without SHEET_CAN_WRITE.
      ui->SheetMode = (header->Flags & DPS_NOPERMISSION) ? SHEET_PRINTER : (SHEET_PRINTER | SHEET_CAN_WRITE);
      ui->pdmIn = ui->pdmOut = nullptr;
      ui->pEnv = &ui->env;
      ui->pfnSave = PSUI_SaveUISetting;
      if (!UI_PropSheets(ui)) {
        PSUI_FreeUiData(ui);
        return -1;
      }
      info->UserData = reinterpret_cast<ULONG_PTR>(ui);
      info->Result = CPSUI_CANCEL;
      return 1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* h = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      if (!h) return -1;
      h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      h->pTitle = ui->szDevName;
      h->hInst = g_hModule;
      h->IconID = IDI_CPSUI_PRINTER;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      PSUI_FreeUiData(ui);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* set = reinterpret_cast<PSETRESULT_INFO>(lParam);
      if (set) info->Result = static_cast<ULONG_PTR>(set->Result);
      return 1;
    }
    // Unknown reasons answer -1 here, whereas the document sheet procedure answers 1.
    default:
      return -1;
  }
}

LONG PsDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pszPrinterName, DEVMODEW* pdmOut, DEVMODEW* pdmIn,
                          DWORD fMode) {
  DBG_Scope scope("PsDocumentProperties");
  DOCUMENTPROPERTYHEADER header = {};
  header.cbSize = sizeof(header);
  header.hPrinter = hPrinter;
  header.pszPrinterName = pszPrinterName;
  header.pdmIn = pdmIn;
  header.pdmOut = pdmOut;
  header.cbOut = 0;
  header.fMode = fMode;
  // With DM_PROMPT the sheet runs with the stack header as lParamInit. A negative status is
  // returned unchanged; otherwise the sheet's result value is returned.
  if (fMode & DM_PROMPT) {
    DWORD result = CPSUI_CANCEL;
    LONG rc = RunSheet(hWnd, DocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result);
    if (rc < 0) return rc;
    return static_cast<LONG>(result);
  }
  return SimpleDocumentProperties(&header);
}

LONG DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOutput, DEVMODEW* pdmInput,
                           DWORD fMode) {
  DBG_Scope scope("DrvDocumentProperties");
  // A zero mode or a null output is a size query.
  if (fMode == 0 || !pdmOutput) return kRecordSize;
  LONG r = PsDocumentProperties(hWnd, hPrinter, pDeviceName, pdmOutput, pdmInput, fMode);
  // Maps a positive result to IDOK and zero to IDCANCEL, and passes negative errors through
  // unchanged.
  if (r > 0) return 1;  // IDOK
  if (r == 0) return 2;  // IDCANCEL
  return r;
}

LONG DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOutput,
                                   DEVMODEW* pdmInput) {
  DBG_Scope scope("DrvAdvancedDocumentProperties");
  if (!pdmOutput) return kRecordSize;
  // Returns 1 only for a positive result; cancel and errors both give 0.
  return PsDocumentProperties(hWnd, hPrinter, pDeviceName, pdmOutput, pdmInput, kModeAdvanced) > 0 ? 1 : 0;
}

BOOL PrinterProperties(HWND hWnd, HANDLE hPrinter) {
  DBG_Scope scope("PrinterProperties");
  DEVICEPROPERTYHEADER header = {};
  header.cbSize = sizeof(header);
  header.hPrinter = hPrinter;
  header.pszPrinterName = nullptr;
  // Write permission is probed by storing "Permission" = 1 in the printer data. A failed write
  // opens the sheet read-only; a successful one leaves the value stored.
  DWORD permission = 1;
  if (SetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"Permission"), REG_DWORD, reinterpret_cast<LPBYTE>(&permission),
                      sizeof(permission)) != ERROR_SUCCESS)
    header.Flags |= DPS_NOPERMISSION;
  DWORD result = CPSUI_CANCEL;
  LONG rc = RunSheet(hWnd, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result);
  // TRUE only when the sheet ran without error and its result is non-zero.
  return rc >= 0 && result != 0;
}

BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
  DBG_Scope scope("DevQueryPrintEx");
  // Always answers TRUE: a missing record is accepted, and an unreadable one is only logged.
  if (!info || !info->pDevMode) return TRUE;
  alignas(8) ENVIRONMENT env;
  if (!SetDefaultDevMode(&env, nullptr, UI_IsMetric()) || !ValidateSetDevMode(&env, info->pDevMode))
    DBG_Msg(DBG_ERROR, "the job's settings record is unreadable; the driver prints it with its defaults");
  return TRUE;
}

BOOL DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
  DBG_Scope scope("DrvUpgradePrinter");
  auto* info = reinterpret_cast<PDRIVER_UPGRADE_INFO_1W>(pDriverUpgradeInfo);
  HANDLE printer = nullptr;
  // Only level 1 is handled, and it checks only that the named printer opens; nothing is carried
  // over.
  if (Level == 1 && info && info->pPrinterName && OpenPrinterW(info->pPrinterName, &printer, nullptr)) {
    ClosePrinter(printer);
    return TRUE;
  }
  DBG_Msg(DBG_ERROR, "upgrade driver fail!");
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
