// DrvPrinterEvent: the spooler's printer events.
#include "dbglog.h"
#include "uidrv.h"

// Records the printer's MAC address in its printer data (network
// utilities). Declared weak: without them the address is not recorded.
int MISC_SetMACbyIP(LPCWSTR printerName) __attribute__((weak));

namespace {

// The weak symbol's address is null when no definition is linked. The look-up's result is ignored.
void SetMacAddress(LPCWSTR printerName) {
  if (MISC_SetMACbyIP) {
    MISC_SetMACbyIP(printerName);
  } else {
    DBG_Msg(DBG_INFO, "MISC_SetMACbyIP not available");
  }
}

// Signatures of the spoolss.dll exports, which are looked up at run time.
typedef HANDLE (*PFN_RevertToPrinterSelf)(void);
typedef BOOL (*PFN_ImpersonatePrinterClient)(HANDLE);

// Runs the MAC address look-up as the spooler itself.
BOOL SetMacAddressAsSpooler(LPCWSTR printerName) {
  // RevertToPrinterSelf returns the client token, and the look-up then runs as the spooler.
  // Impersonation is restored only if that token is non-null. TRUE is returned once both exports
  // are found, whatever the look-up did.
  HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
  if (!spoolss) {
    DBG_Msg(DBG_ERROR, "LoadLibrary failed: %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  auto revert = reinterpret_cast<PFN_RevertToPrinterSelf>(reinterpret_cast<void*>(GetProcAddress(spoolss, "RevertToPrinterSelf")));
  auto impersonate =
      reinterpret_cast<PFN_ImpersonatePrinterClient>(
      reinterpret_cast<void*>(GetProcAddress(spoolss, "ImpersonatePrinterClient")));
  if (!revert || !impersonate) {
    DBG_Msg(DBG_ERROR, "GetProcAddress failed: %d", static_cast<int>(GetLastError()));
    FreeLibrary(spoolss);
    return FALSE;
  }
  HANDLE token = revert();
  SetMacAddress(printerName);
  if (token) impersonate(token);
  FreeLibrary(spoolss);
  return TRUE;
}

}  // namespace

BOOL DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) {
  (void)Flags;
  (void)lParam;
  // The debug settings are loaded by printer name before the scope opens, so this call's logging
  // follows them.
  DBG_LoadConfigByName(pPrinterName);
  DBG_Scope scope("DrvPrinterEvent");
  DBG_Msg(DBG_INFO, "event = %d, printer = %s", DriverEvent, plat::ToUtf8(pPrinterName).c_str());
  switch (DriverEvent) {
    case PRINTER_EVENT_CONFIGURATION_CHANGE:
    case PRINTER_EVENT_ADD_CONNECTION:
    case PRINTER_EVENT_ATTRIBUTES_CHANGED:
      if (!MISC_SetPrinterInfo(pPrinterName)) DBG_Msg(DBG_ERROR, "MISC_SetPrinterInfo Fail!");
      return TRUE;
    case PRINTER_EVENT_INITIALIZE:
      SetMacAddress(pPrinterName);
      return TRUE;
    case PRINTER_EVENT_CACHE_REFRESH:
      // Cache refresh is the only event whose result can be FALSE.
      return SetMacAddressAsSpooler(pPrinterName);
    default:
      return TRUE;
  }
}
