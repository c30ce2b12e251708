// DrvDocumentEvent: at the start of a document and of each page the
// graphics driver is told the device context (private escape 6001); at
// document start a printer on a USB port also gets the preheat job.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dbglog.h"
#include "interface.h"
#include "misc.h"

namespace {

// Private escape number that the graphics driver receives together with the device context value.
constexpr int kEscapeSetDC = 6001;

void SendDeviceContext(HDC hdc) {
  // The handle is widened to 64 bits so the escape's input is always 8 bytes, whatever the pointer
  // width. The escape's result is only logged.
  uint64_t handle = reinterpret_cast<uintptr_t>(hdc);
  int rc = ExtEscape(hdc, kEscapeSetDC, sizeof(handle), reinterpret_cast<LPCSTR>(&handle), 0, nullptr);
  DBG_Msg(DBG_INFO, "ExtEscape 6001 = %d", rc);
}

// Names the events that are accepted without any action. A null return marks an event as
// unsupported, which DrvDocumentEvent reports as DOCUMENTEVENT_UNSUPPORTED.
const char* EventName(INT event) {
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: return "DOCUMENTEVENT_CREATEDCPRE";
    case DOCUMENTEVENT_CREATEDCPOST: return "DOCUMENTEVENT_CREATEDCPOST";
    case DOCUMENTEVENT_RESETDCPRE: return "DOCUMENTEVENT_RESETDCPRE";
    case DOCUMENTEVENT_RESETDCPOST: return "DOCUMENTEVENT_RESETDCPOST";
    case DOCUMENTEVENT_ENDPAGE: return "DOCUMENTEVENT_ENDPAGE";
    case DOCUMENTEVENT_ENDDOC: return "DOCUMENTEVENT_ENDDOC";
    case DOCUMENTEVENT_ABORTDOC: return "DOCUMENTEVENT_ABORTDOC";
    case DOCUMENTEVENT_DELETEDC: return "DOCUMENTEVENT_DELETEDC";
    default: return nullptr;
  }
}

}  // namespace

// Reads PRINTER_INFO_2 into buf, which must outlive info because info points into it. It then
// opens the printer again by name with PRINTER_ALL_ACCESS, submits the preheat command as a job
// and closes that handle. It returns FALSE if the read or the open fails, otherwise the job
// result.
BOOL Page_ExecutePreheat(HANDLE hPrinter) {
  DBG_Scope scope("Page_ExecutePreheat");
  std::vector<BYTE> buf;
  const PRINTER_INFO_2W* info = MISC_ReadPrinterInfo2(hPrinter, &buf);
  if (!info) return FALSE;
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!info->pPrinterName || !OpenPrinterW(info->pPrinterName, &printer, &defaults)) {
    DBG_Msg(DBG_ERROR, "Open %s fail!", plat::ToUtf8(info->pPrinterName).c_str());
    return FALSE;
  }
  BOOL ok = MISC_CreatPreheatJob(printer, MISC_PreheatCommand, MISC_PREHEAT_COMMAND_SIZE);
  ClosePrinter(printer);
  return ok;
}

INT DrvDocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  (void)cbIn;
  (void)pvIn;
  (void)cbOut;
  (void)pvOut;
  DBG_Scope scope("DrvDocumentEvent");
  // STARTDOC and STARTPAGE both pass the device context on; only STARTDOC also runs the preheat,
  // and its result is ignored.
  switch (iEsc) {
    case DOCUMENTEVENT_STARTDOC:
      DBG_Msg(DBG_INFO, "DOCUMENTEVENT_STARTDOC");
      SendDeviceContext(hdc);
      // Best effort: the document prints whether or not the printer was woken.
      Page_ExecutePreheat(hPrinter);
      return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_STARTPAGE:
      DBG_Msg(DBG_INFO, "DOCUMENTEVENT_STARTPAGE");
      SendDeviceContext(hdc);
      return DOCUMENTEVENT_SUCCESS;
    default: {
      const char* name = EventName(iEsc);
      if (!name) return DOCUMENTEVENT_UNSUPPORTED;
      DBG_Msg(DBG_INFO, "%s", name);
      return DOCUMENTEVENT_SUCCESS;
    }
  }
}
