// The engine's devices: one per enabled driver device, holding the driver's
// function table, its device record, the GDIINFO/DEVINFO it reported (with
// a private copy of its halftone cell and default palette), and the printer
// handle that EngCheckAbort asks about.
#include <cstring>

#include "engine.h"

namespace eng {

// An HDEV is the Device pointer itself and is valid only while it is registered.
Device* DeviceFromHandle(HDEV h) { return IsLive(h, Kind::Device) ? reinterpret_cast<Device*>(h) : nullptr; }

// Uses the surface's device cell, else the fallback device's cell, else the default cell.
const Cell& SurfaceCell(SURFOBJ* pso, HDEV fallback) {
  Surface* s = SurfaceFromObj(pso);
  Device* d = s ? DeviceFromHandle(s->hdev) : nullptr;
  if (!d || d->cell.t.empty()) d = DeviceFromHandle(fallback);
  if (d && !d->cell.t.empty()) return d->cell;
  return DefaultCell();
}

}  // namespace eng

using namespace eng;

namespace {
// The abort callback and its context, set together by Eng_SetAbortQuery and read together under
// this mutex.
std::mutex g_abortMu;
ENG_ABORT_QUERY g_abortFn = nullptr;
void* g_abortCtx = nullptr;

// Returns a pointer into the stored string, valid while the device lives and the string is
// unchanged. An empty string gives null.
LPWSTR KeepString(std::u16string& s) { return s.empty() ? nullptr : reinterpret_cast<LPWSTR>(s.data()); }
}  // namespace

WINAPI_BEGIN

HDEV EngHost_CreateDevice(const DRVENABLEDATA* pded, HANDLE hPrinter, LPCWSTR pwszDriverName,
                          LPCWSTR pwszDataFileName) {
  if (!pded || (pded->c && !pded->pdrvfn)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* d = new Device();
  for (ULONG i = 0; i < pded->c; ++i) {
    ULONG idx = pded->pdrvfn[i].iFunc;
    // Out-of-range indices are ignored; for a repeated index, the last entry wins.
    if (idx < (ULONG)INDEX_LAST) d->fn[idx] = pded->pdrvfn[i].pfn;
  }
  d->hPrinter = hPrinter;
  if (pwszDriverName) d->driverName = pwszDriverName;
  if (pwszDataFileName) d->dataFile = pwszDataFileName;
  Register(d, Kind::Device);
  return reinterpret_cast<HDEV>(d);
}

BOOL EngHost_CompleteDevice(HDEV hdev, DHPDEV dhpdev, const GDIINFO* pgi, const DEVINFO* pdi) {
  Device* d = DeviceFromHandle(hdev);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  d->dhpdev = dhpdev;
  if (pgi) {
    d->gi = *pgi;
    // Starts from the default cell, which remains when a user cell is rejected.
    d->cell = Cell();
    if (pgi->ulHTPatternSize == HT_PATSIZE_USER) {
      ULONG w = pgi->cxHTPat, h = pgi->cyHTPat;
      // A user cell is accepted only up to 256 x 256 and only when a pattern is given. Only
      // pattern A is copied.
      if (pgi->pHTPatA && w > 0 && h > 0 && w <= 256 && h <= 256) {
        d->cell.w = (int)w;
        d->cell.h = (int)h;
        d->cell.t.assign(pgi->pHTPatA, pgi->pHTPatA + (size_t)w * h);
        for (BYTE& t : d->cell.t)
          if (t == 0) t = 1;  // a zero threshold would never print black
      } else {
        Trace("user halftone pattern %ux%u without cell, default used", w, h);
      }
    } else {
      d->cell = StandardCell(pgi->ulHTPatternSize);
    }
    // The copied cell outlives the driver's memory.
    d->gi.pHTPatA = d->gi.pHTPatB = d->gi.pHTPatC = nullptr;
  }
  if (pdi) {
    d->di = *pdi;
    d->palette.clear();
    // The default palette is kept only when it is indexed.
    if (Palette* p = PaletteFromHandle(pdi->hpalDefault))
      if (p->mode == PAL_INDEXED) d->palette = p->colors;
  }
  d->complete = true;
  // Surfaces already associated with the device see the new record.
  return TRUE;
}

VOID EngHost_DeleteDevice(HDEV hdev) {
  Device* d = DeviceFromHandle(hdev);
  if (!d) return;
  Unregister(d);
  delete d;
}

PFN EngHost_GetDriverFunction(HDEV hdev, ULONG iFunc) {
  Device* d = DeviceFromHandle(hdev);
  if (!d || iFunc >= (ULONG)INDEX_LAST) return nullptr;
  return d->fn[iFunc];
}

DHPDEV EngHost_GetDhpdev(HDEV hdev) {
  Device* d = DeviceFromHandle(hdev);
  return d ? d->dhpdev : nullptr;
}

HANDLE EngHost_GetPrinter(HDEV hdev) {
  Device* d = DeviceFromHandle(hdev);
  return d ? d->hPrinter : nullptr;
}

VOID Eng_SetAbortQuery(ENG_ABORT_QUERY pfn, void* context) {
  std::lock_guard<std::mutex> lock(g_abortMu);
  g_abortFn = pfn;
  g_abortCtx = context;
}

FLONG EngHost_GetSurfaceHooks(SURFOBJ* pso) {
  Surface* s = SurfaceFromObj(pso);
  return s ? s->hooks : 0;
}

BOOL EngHost_IsBandingSurface(SURFOBJ* pso) {
  Surface* s = SurfaceFromObj(pso);
  return s && s->banding;
}

HDEV EngHost_GetSurfaceDevice(SURFOBJ* pso) {
  Surface* s = SurfaceFromObj(pso);
  return s ? s->hdev : nullptr;
}

// Returns FALSE when the surface has no live device or no callback is set.
BOOL APIENTRY EngCheckAbort(SURFOBJ* pso) {
  Surface* s = SurfaceFromObj(pso);
  Device* d = s ? DeviceFromHandle(s->hdev) : nullptr;
  if (!d) return FALSE;
  ENG_ABORT_QUERY fn;
  void* ctx;
  {
    std::lock_guard<std::mutex> lock(g_abortMu);
    fn = g_abortFn;
    ctx = g_abortCtx;
  }
  // The callback runs after the lock is released, so it may itself call Eng_SetAbortQuery without
  // deadlocking.
  return fn ? (fn(ctx, s->hdev, d->hPrinter) ? TRUE : FALSE) : FALSE;
}

LPWSTR APIENTRY EngGetDriverName(HDEV hdev) {
  Device* d = DeviceFromHandle(hdev);
  return d ? KeepString(d->driverName) : nullptr;
}

LPWSTR APIENTRY EngGetPrinterDataFileName(HDEV hdev) {
  Device* d = DeviceFromHandle(hdev);
  return d ? KeepString(d->dataFile) : nullptr;
}

WINAPI_END
