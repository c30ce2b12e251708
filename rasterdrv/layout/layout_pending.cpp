// Stand-ins for the N-up, booklet and software-spool routines until those
// modules are part of the driver. Each is a weak definition: the real
// routine replaces it at link time without further change. Until then a
// path that needs one of them does nothing visible or fails cleanly; none
// touches the page data.
#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "stream_writer.h"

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
// A spooled page cannot be stored yet: the page fails cleanly.
PENDING int SP_WritePageFile(LPCWSTR, DWORD, const void*, const BYTE*) { return 0; }

PENDING int NUP_Init(DeviceRecord*) { return 1; }
PENDING void NUP_ResourceFree(DeviceRecord*) {}
PENDING int Page_AddBlankNUP(DeviceRecord*) { return 1; }
PENDING int Page_FlushMultiPage(DeviceRecord*, PageJob*) { return 1; }
PENDING int Page_PrintNUP(DeviceRecord*, PageJob*) { return 1; }
PENDING int Page_BookletProc(DeviceRecord*) { return 1; }
// Page image steps of N-up composition: the page is left as it is.
PENDING int NUP_PrintOneBand(PageJob*) { return 1; }
PENDING int NUP_AdjustToWholePage(PageJob*) { return 1; }
