// Stand-ins for the print-time prompts (secure print, accounting), the
// print-order programs and the fax cover page until those routines are part
// of the driver. Each is a weak definition that the real routine replaces at
// link time.
#include "dbglog.h"
#include "drv.h"

#define PENDING __attribute__((weak))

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
