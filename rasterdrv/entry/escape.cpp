// Escapes an application may send to the driver: support query, copy count,
// pass-through data and the overlay device context of the document event.
#include <cstring>

#include "dbglog.h"
#include "drv.h"
#include "winddi.h"

#define QUERYESCSUPPORT 8
#define SETCOPYCOUNT 17
#define PASSTHROUGH 19
#define ESC_OVERLAY_HDC 6001

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  DBG_Scope scope("DrvEscape");
  // A null pso or a PDEV that fails validation returns FALSE before any escape can touch device
  // state.
  DeviceRecord* dev = pso ? ValidatePDEV(pso->dhpdev) : nullptr;
  if (!dev) return FALSE;
  switch (iEsc) {
    case QUERYESCSUPPORT: {
      // The query must carry exactly one DWORD naming the escape asked about; ESC_OVERLAY_HDC is
      // handled below but is not reported as supported.
      if (cjIn != sizeof(DWORD) || !pvIn) return FALSE;
      DWORD esc;
      std::memcpy(&esc, pvIn, sizeof(esc));
      return (esc == QUERYESCSUPPORT || esc == SETCOPYCOUNT || esc == PASSTHROUGH) ? TRUE : FALSE;
    }
    case SETCOPYCOUNT: {
      DWORD copies = 0;
      // A missing or short input leaves copies at 0, which is refused the same way as an explicit
      // zero count.
      if (pvIn && cjIn >= sizeof(DWORD)) std::memcpy(&copies, pvIn, sizeof(copies));
      if (!copies) return FALSE;
      // Counts above 99 are clamped, e.g. 250 becomes 99; the stored count is echoed into at most
      // four bytes of pvOut.
      dev->cCopies = copies > 99 ? 99 : copies;
      if (pvOut && cjOut) std::memcpy(pvOut, &dev->cCopies, cjOut < sizeof(DWORD) ? cjOut : sizeof(DWORD));
      return TRUE;
    }
    case PASSTHROUGH: {
      // The abort check comes before any data is written, so a cancelled job sends nothing and
      // sets PDEV_MY_SPOOL.
      if (EngCheckAbort(pso)) {
        dev->devFlags |= PDEV_MY_SPOOL;
        DBG_Msg(DBG_ERROR, "(PASSTHROUGH): Job Canceled");
        return FALSE;
      }
      if (!pvIn || cjIn <= 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        DBG_Msg(DBG_ERROR, "(PASSTHROUGH): cjIn <= 2 or pvIn=NULL, nothing to output");
        return FALSE;
      }
      const BYTE* in = static_cast<const BYTE*>(pvIn);
      // The first two bytes hold a little-endian byte count, e.g. 05 00 followed by at least five
      // bytes sends exactly those five bytes.
      const DWORD count = static_cast<DWORD>(in[0]) | (static_cast<DWORD>(in[1]) << 8);
      // cjIn - 2 cannot wrap because cjIn > 2 was checked above; a count larger than the bytes
      // that follow is refused.
      if (count == 0 || count > cjIn - 2) {
        DBG_Msg(DBG_ERROR, "(PASSTHROUGH): cjIn to small OR wCount is zero/too big");
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      DWORD written = 0;
      // A short write counts as a failure just like a failed call.
      if (!WritePrinter(dev->hPrinter, const_cast<BYTE*>(in + 2), count, &written) || written != count) {
        DBG_Msg(DBG_ERROR, "(PASSTHROUGH): WritePrinter() FAILED, cbWritten=%ld bytes", static_cast<long>(written));
        return FALSE;
      }
      // Success returns the number of bytes sent rather than TRUE.
      return count;
    }
    case ESC_OVERLAY_HDC:
      // At most eight bytes are copied into OverlayHDC, and shorter input overwrites only its
      // first cjIn bytes; the escape returns 0 even when the value was stored.
      if (pvIn) std::memcpy(&dev->OverlayHDC, pvIn, cjIn < 8 ? cjIn : 8);
      DBG_Msg(DBG_INFO, "save HDC for overlay or watermark");
      return 0;
    default:
      DBG_Msg(DBG_ERROR, "Unsupported Escape Code : %d", static_cast<int>(iEsc));
      SetLastError(ERROR_INVALID_FUNCTION);
      return 0;
  }
}
