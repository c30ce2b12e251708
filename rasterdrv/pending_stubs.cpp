// Routines of parts of the driver that are not in place yet (software spool,
// N-up and booklet composition, watermarks, the secure-print, accounting and
// print-order prompts, the fax cover page).
// Each is a weak definition: the real routine, once it is part of the
// library, replaces it without further change. Until then each path does
// nothing visible (or fails cleanly) and never touches the page data.
#include "dbglog.h"
#include "drv.h"

#define PENDING __attribute__((weak))

PENDING int SP_OpenFile(DeviceRecord*) { return 1; }
PENDING int SP_FlushFile(DeviceRecord*, DWORD) {
  DBG_TagErr("SP_FlushFile", "software spool not available");
  return 0;
}
PENDING int SP_CloseFile(DeviceRecord*) { return 1; }
PENDING DWORD MISC_SP_GetPageDataSize(LPCWSTR, DWORD, DWORD* paper) {
  if (paper) *paper = 0;
  return 0;
}
PENDING int MISC_SP_GetPageData(LPCWSTR, DWORD, void*, BYTE*, DWORD) { return 0; }
PENDING int MISC_SP_WritePageData(LPCWSTR, const void*, const BYTE*) { return 0; }

PENDING int NUP_Init(DeviceRecord*) { return 1; }
PENDING void NUP_ResourceFree(DeviceRecord*) {}
PENDING int Page_AddBlankNUP(DeviceRecord*) { return 1; }
PENDING int Page_FlushMultiPage(DeviceRecord*, PageJob*) { return 1; }
PENDING int Page_PrintNUP(DeviceRecord*, PageJob*) { return 1; }
PENDING int Page_BookletProc(DeviceRecord*) { return 1; }

PENDING int WM_ReadWMFromName(DeviceRecord*, LPCWSTR, LPCWSTR) { return 0; }
PENDING int WM_CreateWMFile(LPCWSTR, DWORD, DWORD, DeviceRecord*, int) { return 0; }

PENDING int Page_ExecuteSecDlg(DeviceRecord* dev) {
  if (!dev->SecLevel) {
    dev->SecID[0] = dev->SecPassWord[0] = 0;
    dev->HoldLimit = 0;
  }
  return 1;
}
PENDING int Page_ExecuteActDlg(DeviceRecord* dev) {
  if (!dev->AccountingEnable) dev->ActName[0] = dev->ActPWD[0] = 0;
  return 1;
}
PENDING int Page_ExecuteATM_EXE(DeviceRecord*) { return 1; }
PENDING int Page_ExecuteATM_BAT(DeviceRecord*) { return 1; }
PENDING int Page_SendFaxCoverPage(DeviceRecord*) {
  DBG_TagMsg("Page_SendFaxCoverPage", "lpbuf Null!!");
  return 1;
}
PENDING int MISC_ShellExecute(DWORD, LPCWSTR, LPCWSTR, DWORD) { return 0; }
