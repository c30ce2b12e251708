// The UI data of a printer: built from the printer description, the
// printer's capability answers, its default record and the caller's record
// (PSUI_FillUiData), written back to the caller (PSUI_SaveUISetting,
// ConvertDevmodeOut), and the custom paper size kept in printer data.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dbglog.h"
#include "interface.h"
#include "misc.h"

namespace {

// PRINTER_INFO_2 of a printer, or null.
void CopyText(WCHAR* out, size_t cap, LPCWSTR text) {
  size_t n = 0;
  for (; text && n + 1 < cap && text[n]; ++n) out[n] = text[n];
  out[n] = 0;
}

DWORD StoreDsDword(HANDLE hPrinter, const char16_t* name, DWORD value) {
  DWORD rc = SetPrinterDataExW(hPrinter, u"DsDriver", name, REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                               sizeof(value));
  if (rc != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "set %s fail! error = %d", plat::ToUtf8(name).c_str(), static_cast<int>(rc));
  return rc;
}

void MarkCapabilities(UIDATA* ui) {
  GetPaperCapability(ui->hPrinter, ui->PaperList);
  GetMediaCapability(ui->hPrinter, ui->MediaList);
  GetTrayCapability(ui->hPrinter, ui->TrayList);
}

void LogRecord(const ENVIRONMENT& e) {
  const DEVMODEW& dm = e.dm;
  const PRIVDEVMODE& p = e.pdm;
  DBG_Msg(DBG_INFO, "dmFields = %08x, dmOrientation = %d, dmPaperSize = %d, dmPaperLength = %d, dmPaperWidth = %d",
          static_cast<unsigned>(dm.dmFields), dm.dmOrientation, dm.dmPaperSize, dm.dmPaperLength, dm.dmPaperWidth);
  DBG_Msg(DBG_INFO, "dmCopies = %d, dmDefaultSource = %d, dmPrintQuality = %d, dmYResolution = %d, dmDuplex = %d",
          dm.dmCopies, dm.dmDefaultSource, dm.dmPrintQuality, dm.dmYResolution, dm.dmDuplex);
  DBG_Msg(DBG_INFO, "dmCollate = %d, dmMediaType = %u", dm.dmCollate, static_cast<unsigned>(dm.dmMediaType));
  DBG_Msg(DBG_INFO, "NUP = %u, TonerSaving = %u, Density = %d, ScaleOption = %d, DuplexEnable = %d, DuplexEx = %d",
          static_cast<unsigned>(p.NUP), static_cast<unsigned>(p.TonerSaving), static_cast<int>(p.Density),
          p.ScaleOption, p.DuplexEnable, p.DuplexEx);
  // Identities and passwords are never logged.
  DBG_Msg(DBG_INFO, "SecuryEnable = %d, SecuryMode = %d, AccountingEnable = %d, JobBuildEnable = %d", p.SecuryEnable,
          p.SecuryMode, p.AccountingEnable, p.JobBuildEnable);
}

}  // namespace

BOOL ValidUiData(const UIDATA* ui) { return ui && ui->pSelf == ui && ui->pSelf2 == ui; }

void PSUI_FreeUiData(UIDATA* ui) {
  if (!ui) return;
  ui->pSelf = ui->pSelf2 = nullptr;
  GlobalFree(ui);
}

void MISC_ReadCustomPaper(HANDLE hPrinter, const LONG* limits, LONG* width, LONG* length) {
  DBG_Scope scope("MISC_ReadCustomPaper");
  *width = static_cast<LONG>(MISC_GetPrinterDataDWORD(hPrinter, u"Custom width",
                                                      static_cast<DWORD>(limits[AREA_DUPLEX_MAX_WIDTH])));
  *length = static_cast<LONG>(MISC_GetPrinterDataDWORD(hPrinter, u"Custom height",
                                                       static_cast<DWORD>(limits[AREA_DUPLEX_MIN_LENGTH])));
}

void MISC_SaveCustomPaper(HANDLE hPrinter, const DEVMODEW* record) {
  DBG_Scope scope("MISC_SaveCustomPaper");
  DWORD width = static_cast<DWORD>(record->dmPaperWidth);
  DWORD length = static_cast<DWORD>(record->dmPaperLength);
  DWORD rc = SetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"Custom width"), REG_DWORD,
                             reinterpret_cast<LPBYTE>(&width), sizeof(width));
  if (rc != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write width fail! error = %d", static_cast<int>(rc));
  rc = SetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"Custom height"), REG_DWORD, reinterpret_cast<LPBYTE>(&length),
                       sizeof(length));
  if (rc != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write length fail! error = %d", static_cast<int>(rc));
}

UIDATA* PSUI_FillUiData(HANDLE hPrinter, DEVMODEW* pdmIn) {
  DBG_Scope scope("PSUI_FillUiData");
  DBG_Msg(DBG_INFO, "sizeof(UIDATA) = %d, sizeof(ENVIRONMENT) = %d", static_cast<int>(sizeof(UIDATA)),
          static_cast<int>(sizeof(ENVIRONMENT)));
  // 1. The record, zeroed, with its marks.
  UIDATA* ui = static_cast<UIDATA*>(GlobalAlloc(GPTR, sizeof(UIDATA)));
  if (!ui) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
    return nullptr;
  }
  ui->pSelf = ui->pSelf2 = ui;
  ui->cbSize = sizeof(UIDATA);
  ui->dwMagic = UIDATA_MAGIC;
  ui->hPrinter = hPrinter;
  ui->hHeap = ui;  // the record is its own allocation; freeing it frees everything
  ui->pEnv = &ui->env;

  // 2. The printer.
  std::vector<BYTE> infoBuf;
  const PRINTER_INFO_2W* info = hPrinter ? MISC_ReadPrinterInfo2(hPrinter, &infoBuf) : nullptr;
  if (!info) {
    DBG_Msg(DBG_ERROR, "GetPrinter fail, error = %d", static_cast<int>(GetLastError()));
    PSUI_FreeUiData(ui);
    return nullptr;
  }

  // 3. Debug log of this printer; the description in the printer data.
  DBG_LoadConfig(hPrinter);
  DBG_Msg(DBG_INFO, "printer = %s", plat::ToUtf8(info->pPrinterName).c_str());
  if (!MISC_SetPrinterInfo(info->pPrinterName)) DBG_Msg(DBG_ERROR, "MISC_SetPrinterInfo Fail!");

  // 4. Names and description.
  CopyText(ui->szDevName, MAX_PATH, info->pPrinterName);
  CopyText(ui->szDriverName, MAX_PATH, info->pDriverName);
  FillUiDataFromPrinterData(hPrinter, ui);

  // 5. Lists.
  FillMediatypeFromINF(ui->szDriverMediaType, ui->MediaList);
  FillTrayFromINF(ui->DriverFeature, ui->szDriverPaperTray, ui->TrayList, g_TrayTable);
  MISC_FillPaperFromINF(ui->DriverFeature, ui->szDriverPaperFormat, ui->PaperList, g_PaperTable);

  // 6. The user-defined paper's size.
  for (int i = 0; i < LIST_MAX_ROWS && ui->PaperList[i].code != -1; ++i) {
    PaperEntry& p = ui->PaperList[i];
    if (p.code != DMPAPER_USER || p.enabled != 1) continue;
    LONG width = 0, length = 0;
    MISC_ReadCustomPaper(hPrinter, ui->PrintArea, &width, &length);
    p.width = width * 10;
    p.length = length * 10;
    break;
  }

  // 7. What the printer reported last time.
  MarkCapabilities(ui);

  // 8. Defaults of the record.
  if (!SetDefaultDevMode(&ui->env, ui->szDevName, UI_IsMetric())) {
    DBG_Msg(DBG_ERROR, "SetDefaultDevMode fail!");
    PSUI_FreeUiData(ui);
    return nullptr;
  }
  PSUI_DefaultDevmodeByFeature(hPrinter, ui);

  // 9. The printer's default record, then the caller's.
  if (ui->DriverFeature & (DF_XL | DF_PS))
    DBG_Msg(DBG_INFO, "core driver records are taken as own records");
  if (info->pDevMode && !ValidateSetDevMode(&ui->env, info->pDevMode))
    DBG_Msg(DBG_ERROR, "ValidateSetDevMode fail! (printer default)");
  if (pdmIn) {
    if (!ValidateSetDevMode(&ui->env, pdmIn)) DBG_Msg(DBG_ERROR, "ValidateSetDevMode fail! (pdmIn)");
  } else {
    DBG_Msg(DBG_INFO, "pdmInput is NULL");
  }

  // 10. The form.
  ValidateDevModeForm(nullptr, hPrinter, &ui->env, ui->PaperList);
  LogRecord(ui->env);

  // 11. Fresh capabilities.
  if (!hPrinter || (ui->DriverFeature & DF_DISABLE_CAPABILITY)) {
    DBG_Msg(DBG_INFO, "Ignore Cap_QueryCapability");
  } else {
    Cap_QueryCapability(ui->szDevName);
  }

  // 12. Features and the directory values.
  ui->PrinterFeature = GetFeatureCapability(hPrinter);
  DWORD ppm = GetPPMCapability(hPrinter);
  if (ppm != 0) StoreDsDword(hPrinter, u"printPagesPerMinute", ppm);
  StoreDsDword(hPrinter, u"printMaxResolutionSupported", (ui->PrinterFeature & PF_1200DPI_MASK) ? 1200 : 600);
  StoreDsDword(hPrinter, u"printColor", (ui->DriverFeature & (DF_COLOR_PRINTER | DF_TWIN_COLOR)) ? 1 : 0);

  // 13. Mark the lists from the fresh answer.
  MarkCapabilities(ui);

  // 14. Watermark lists join with the watermark page; 15. fax paths with
  // the fax pages.

  // 16. What the printer cannot do.
  if (!(ui->PrinterFeature & PF_STORAGE_PRINT)) ui->env.pdm.SecuryEnable = 0;
  if (!(ui->PrinterFeature & PF_AUTHENTICATION)) ui->env.pdm.AccountingEnable = 0;
  if (!(ui->DriverFeature & DF_JOB_BUILD)) ui->env.pdm.JobBuildEnable = 0;
  return ui;
}

int ConvertDevmodeOut(const ENVIRONMENT* working, const DEVMODEW* pdmIn, DEVMODEW* pdmOut) {
  DBG_Scope scope("ConvertDevmodeOut");
  if (!working || !pdmOut) return 0;
  if (!pdmIn || MyCheckDevmodeVersion(pdmIn) == 0) {
    memcpy(pdmOut, working, static_cast<size_t>(working->dm.dmSize) + working->dm.dmDriverExtra);
    return 1;
  }
  // The caller's buffer holds what its input record held: give the output
  // the smaller public and private parts of the two records.
  WORD size = working->dm.dmSize, spec = working->dm.dmSpecVersion;
  if (pdmIn->dmSize < size) {
    size = pdmIn->dmSize;
    spec = pdmIn->dmSpecVersion;
  }
  WORD extra = working->dm.dmDriverExtra, version = working->dm.dmDriverVersion;
  if (pdmIn->dmDriverExtra < extra) {
    extra = pdmIn->dmDriverExtra;
    version = pdmIn->dmDriverVersion;
  }
  pdmOut->dmSize = size;
  pdmOut->dmSpecVersion = spec;
  pdmOut->dmDriverExtra = extra;
  pdmOut->dmDriverVersion = version;
  return ConvertDevmode(&working->dm, pdmOut) > 0 ? 1 : 0;
}

int PSUI_SaveUISetting(UIDATA* ui) {
  DBG_Scope scope("PSUI_SaveUISetting");
  if (!ValidUiData(ui)) return 1;
  if (ui->SheetMode & SHEET_DOCUMENT) {
    if ((ui->SheetMode & SHEET_CAN_WRITE) && ui->pdmOut) {
      // The watermark lists are saved by the watermark page.
      if (!ConvertDevmodeOut(&ui->env, ui->pdmIn, ui->pdmOut)) DBG_Msg(DBG_ERROR, "ConvertDevmodeOut fail!");
      MISC_SaveCustomPaper(ui->hPrinter, ui->pdmOut);
      // SavedPaperSize lies in the private part, present when the output is a whole record.
      if (ui->pdmOut->dmSize == ENV_DM_SIZE && ui->pdmOut->dmDriverExtra >= ENV_PDM_SIZE) {
        PRIVDEVMODE* p = reinterpret_cast<PRIVDEVMODE*>(reinterpret_cast<BYTE*>(ui->pdmOut) + ENV_DM_SIZE);
        int16_t paper = ui->pdmOut->dmPaperSize;
        memcpy(PDM_FIELD_PTR(p, SavedPaperSize), &paper, sizeof(paper));
      }
      LogRecord(ui->env);
      if (ui->ApplyState != 0 && ui->pfnComPropSheet) {
        DBG_Msg(DBG_INFO, "do pfnComPropSheet");
        ui->pfnComPropSheet(ui->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
      }
    }
  } else {
    // The stand-in's spooler keeps no directory to republish the printer in.
    DBG_Msg(DBG_INFO, "CALL by DrvPrinterPropertySheets");
  }
  return 1;
}
