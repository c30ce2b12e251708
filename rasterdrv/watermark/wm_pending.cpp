// Stand-ins for the watermark routines until the watermark module is part
// of the driver. Each is a weak definition that the real routine replaces
// at link time; until then a document prints without a watermark.
#include "band.h"
#include "dbglog.h"
#include "drv.h"

#define PENDING __attribute__((weak))

PENDING int WM_ReadWMFromName(DeviceRecord*, LPCWSTR, LPCWSTR) { return 0; }
PENDING int WM_CreateWMFile(LPCWSTR, DWORD, DWORD, DeviceRecord*, int) { return 0; }
PENDING int WM_ApplyImageWaterMark(PageJob*) { return 1; }
PENDING int MISC_AddHiddenWM(BYTE*, DWORD, DWORD, DWORD) { return 0; }
