// Device contexts: printer contexts that load and enable the printer's
// graphics driver exactly as the engine does (DrvEnableDriver,
// DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface ... and back), memory
// contexts over bitmaps, the device capabilities and the attributes.
#include <cstring>
#include <utility>

#include "../internal.h"
#include "gdi.h"

namespace plat::gdi {
namespace {

using PFN_EnableDriver = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);

// The graphics driver of a printer: the driver path of its installed driver,
// else the library the model installation names, else our own driver.
std::u16string DriverLibrary(HANDLE printer) {
  // The first call passes no buffer and only reports the size needed. A size of zero means no
  // driver information, so the lookup moves on to the registry.
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::u16string name;
  if (needed) {
    std::vector<BYTE> buf(needed);
    if (GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed)) {
      const DRIVER_INFO_2W* di = reinterpret_cast<const DRIVER_INFO_2W*>(buf.data());
      // A non-empty driver path is used as is. Otherwise the driver's name is kept so the registry
      // can be searched under it.
      if (di->pDriverPath && *di->pDriverPath) return di->pDriverPath;
      name = WStr(di->pName);
    }
  }
  if (!name.empty()) {
    // The key is a fixed software prefix followed by the driver name, one key per installed model.
    std::u16string key = u"software\\Brinwell\\Printer\\" + name;
    HKEY hk;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &hk) == ERROR_SUCCESS) {
      WCHAR buf[MAX_PATH] = {};
      // One WCHAR is held back from the size passed in. A value that fills the rest of the buffer
      // still ends at the zeroed last element.
      DWORD cb = sizeof buf - sizeof(WCHAR);
      LONG rc = RegQueryValueExW(hk, u"GraphicsDriver", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
      RegCloseKey(hk);
      // A stored value that is empty counts as absent and falls through to the bundled library.
      if (rc == ERROR_SUCCESS && buf[0]) return buf;
    }
  }
  return u"librasterdrv.so";
}

// The printer's default settings record: the user's (level 2), else the
// printer's global one (level 8); none leaves the driver's own defaults.
std::vector<BYTE> DefaultDevmode(HANDLE printer) {
  // Level 2 is tried first. A level that reports no size, fails to read, or carries no settings
  // record moves on to level 8.
  for (DWORD level : {2u, 8u}) {
    DWORD needed = 0;
    GetPrinterW(printer, level, nullptr, 0, &needed);
    if (!needed) continue;
    std::vector<BYTE> buf(needed);
    if (!GetPrinterW(printer, level, buf.data(), needed, &needed)) continue;
    // Both structures carry pDevMode at different places, so the cast must match the level that
    // was queried.
    const DEVMODEW* dm = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(buf.data())->pDevMode
                                    : reinterpret_cast<const PRINTER_INFO_8W*>(buf.data())->pDevMode;
    if (!dm) continue;
    const BYTE* p = reinterpret_cast<const BYTE*>(dm);
    // The copy takes the public part (dmSize) plus the driver's private bytes (dmDriverExtra) that
    // follow it, so driver-specific settings are kept. For example, dmSize 220 and dmDriverExtra
    // 100 copy 320 bytes.
    return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
  }
  return {};
}

// Copies a caller's settings record together with its private tail. It returns empty for null, or
// for a record too short to hold the dmDriverExtra field that both sizes are read from.
std::vector<BYTE> CopyDevmode(const DEVMODEW* dm) {
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD)) return {};
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
}

// Enables a device (PDEV) of the loaded driver with the settings record.
DHPDEV EnablePdev(DC& dc, std::vector<BYTE>& devmode, GDIINFO* gi, DEVINFO* di) {
  // DriverFn reads the entry that DrvEnableDriver placed in the context's function table. An
  // absent entry is reported as ERROR_PROC_NOT_FOUND.
  auto enable = reinterpret_cast<PFN_EnablePDEV>(dc.DriverFn(INDEX_DrvEnablePDEV));
  if (!enable) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Both outputs start zeroed, so fields the driver leaves unset read as zero later, for example
  // in GetDeviceCaps.
  std::memset(gi, 0, sizeof *gi);
  std::memset(di, 0, sizeof *di);
  // The driver may fill these hatch pattern slots. They are dropped after the call.
  HSURF patterns[HS_DDI_MAX] = {};
  // The name is copied into a mutable string because the call takes a non-const pointer.
  std::u16string name = dc.deviceName;
  // An empty record passes null, so the driver uses its own defaults.
  DEVMODEW* dm = devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode.data());
  DHPDEV pdev = enable(dm, nullptr, HS_DDI_MAX, patterns, sizeof *gi, reinterpret_cast<ULONG*>(gi), sizeof *di, di,
                       dc.hdev, name.data(), dc.printer);
  if (!pdev) Trace("gdi: DrvEnablePDEV failed for %s", ToUtf8(dc.deviceName).c_str());
  return pdev;
}

// Hands the enabled PDEV and its capabilities to the engine, then lets the driver finish with
// DrvCompletePDEV if it has one. For drawing contexts it then creates and locks the surface. It
// needs hdev and dhpdev already set.
bool CompleteAndEnableSurface(DC& dc) {
  if (!EngHost_CompleteDevice(dc.hdev, dc.dhpdev, &dc.gdiInfo, &dc.devInfo)) return false;
  if (auto complete = reinterpret_cast<PFN_CompletePDEV>(dc.DriverFn(INDEX_DrvCompletePDEV)))
    complete(dc.dhpdev, dc.hdev);
  // An information context ends here with no surface and no pso. StartDocW refuses such a context
  // because it checks pso.
  if (dc.type == DcType::Info) return true;  // information contexts draw nothing
  auto enableSurface = reinterpret_cast<PFN_EnableSurface>(dc.DriverFn(INDEX_DrvEnableSurface));
  dc.surface = enableSurface ? enableSurface(dc.dhpdev) : nullptr;
  if (!dc.surface) {
    Trace("gdi: DrvEnableSurface failed for %s", ToUtf8(dc.deviceName).c_str());
    return false;
  }
  // pso, the locked surface object, is what every later drawing, page and document call hands to
  // the driver.
  dc.pso = EngLockSurface(dc.surface);
  return dc.pso != nullptr;
}

// Undoes the enabling in reverse order: unlock, DrvDisableSurface, then DrvDisablePDEV. Each step
// runs only for what exists and every pointer is nulled, so a half-built or already disabled
// context can pass through again.
void DisableSurfaceAndPdev(DC& dc) {
  if (dc.pso) EngUnlockSurface(dc.pso);
  dc.pso = nullptr;
  if (dc.surface) {
    // The surface is disabled while its PDEV still exists.
    if (auto f = reinterpret_cast<PFN_DisableSurface>(dc.DriverFn(INDEX_DrvDisableSurface))) f(dc.dhpdev);
  }
  dc.surface = nullptr;
  if (dc.dhpdev) {
    if (auto f = reinterpret_cast<PFN_DisablePDEV>(dc.DriverFn(INDEX_DrvDisablePDEV))) f(dc.dhpdev);
  }
  dc.dhpdev = nullptr;
}

// Builds a printer or information context in a fixed order: open the printer, choose the settings
// record, load the driver library, call DrvEnableDriver, register the device with the engine,
// enable the PDEV, complete it and enable the surface. A null or empty device name fails with
// ERROR_INVALID_PARAMETER.
HDC CreatePrinterDC(LPCWSTR device, const DEVMODEW* init, DcType type) {
  if (!device || !*device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_unique<DC>();
  dc->type = type;
  dc->deviceName = device;
  std::u16string name = device;
  // Nothing has been acquired yet, so OpenPrinterW's own error is left as it is.
  if (!OpenPrinterW(name.data(), &dc->printer, nullptr)) return nullptr;
  // A caller's record takes precedence. Without one, the printer's stored defaults are used, and
  // these may be empty.
  dc->devmode = init ? CopyDevmode(init) : DefaultDevmode(dc->printer);
  dc->driverPath = DriverLibrary(dc->printer);
  dc->module = LoadLibraryW(dc->driverPath.c_str());
  // Every failure from here on goes through this lambda. The last error is read first because the
  // cleanup may overwrite it. DisableDevice then releases whatever has been acquired so far. When
  // no error was recorded, ERROR_INVALID_PARAMETER is set instead.
  auto fail = [&](const char* what) -> HDC {
    DWORD err = GetLastError();
    Trace("gdi: cannot create a device context for %s: %s", ToUtf8(dc->deviceName).c_str(), what);
    DisableDevice(*dc);
    SetLastError(err ? err : ERROR_INVALID_PARAMETER);
    return nullptr;
  };
  if (!dc->module) return fail("the graphics driver cannot be loaded");
  // GetProcAddress's result is cast through a plain function pointer type before taking the
  // driver's signature.
  auto enableDriver =
      reinterpret_cast<PFN_EnableDriver>(reinterpret_cast<void (*)()>(GetProcAddress(dc->module, "DrvEnableDriver")));
  if (!enableDriver) return fail("the driver has no DrvEnableDriver");
  // DrvEnableDriver fills ded, the table of entry points that DriverFn reads. Every later driver
  // call depends on it.
  if (!enableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof dc->ded, &dc->ded)) return fail("DrvEnableDriver failed");
  dc->hdev = EngHost_CreateDevice(&dc->ded, dc->printer, dc->driverPath.c_str(), nullptr);
  if (!dc->hdev) return fail("the engine cannot take the driver");
  dc->dhpdev = EnablePdev(*dc, dc->devmode, &dc->gdiInfo, &dc->devInfo);
  if (!dc->dhpdev) return fail("DrvEnablePDEV failed");
  if (!CompleteAndEnableSurface(*dc)) return fail("the surface cannot be enabled");
  SelectDefaults(*dc);
  // On success, ownership of the context passes from the unique_ptr to the handle table.
  return AddDC(std::move(dc));
}

}  // namespace

// Releases a printer context in reverse order of creation: cached fonts, surface and PDEV,
// DrvDisableDriver, the engine device, the library, then the printer handle. Each part is checked
// and nulled, so a context that failed halfway is handled too.
void DisableDevice(DC& dc) {
  for (auto& f : dc.fonts) EngHost_DeleteFont(f.second);
  dc.fonts.clear();
  if (dc.hdev) {
    DisableSurfaceAndPdev(dc);
    // DrvDisableDriver runs before FreeLibrary below, while the code it lives in is still loaded.
    if (auto f = reinterpret_cast<PFN_DisableDriver>(dc.DriverFn(INDEX_DrvDisableDriver))) f();
    EngHost_DeleteDevice(dc.hdev);
    dc.hdev = nullptr;
  }
  if (dc.module) FreeLibrary(dc.module);
  dc.module = nullptr;
  if (dc.printer) ClosePrinter(dc.printer);
  dc.printer = nullptr;
}

// Black pen, white brush and the device default font. RestoreDC falls back to the same objects.
void SelectDefaults(DC& dc) {
  dc.pen = GetStockObject(BLACK_PEN);
  dc.brush = GetStockObject(WHITE_BRUSH);
  dc.font = GetStockObject(DEVICE_DEFAULT_FONT);
}

// Fonts are realized once per context, keyed by the whole LOGFONTW as raw bytes, and created with
// the context's DpiX and DpiY. The cache is emptied whenever the PDEV is replaced in ResetDCW or
// the device is disabled.
FONTOBJ* FontFor(DC& dc, const LOGFONTW& lf) {
  std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
  auto it = dc.fonts.find(key);
  if (it != dc.fonts.end()) return it->second;
  FONTOBJ* pfo = EngHost_CreateFont(&lf, static_cast<ULONG>(dc.DpiX()), static_cast<ULONG>(dc.DpiY()));
  // A failed creation is not cached, so the next request for the same font tries again.
  if (pfo) dc.fonts[key] = pfo;
  return pfo;
}

}  // namespace plat::gdi

using namespace plat;
using namespace plat::gdi;

// The driver and port arguments are ignored; the device name alone selects the printer. The
// recursive GDI lock serializes creation with every other handle operation.
HDC CreateDCW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pInitData) {
  (void)pszDriver;
  (void)pszPort;
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  return CreatePrinterDC(pszDevice, pInitData, DcType::Printer);
}

// Same path as CreateDCW, but builds an information context: it has capabilities and no drawing
// surface.
HDC CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pInitData) {
  (void)pszDriver;
  (void)pszPort;
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  return CreatePrinterDC(pszDevice, pInitData, DcType::Info);
}

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  // A given hdc only has to be a live context. Nothing else is taken from it.
  if (hdc && !GetDC(hdc)) return nullptr;
  // A new memory context holds a 1 x 1 monochrome bitmap, as on Windows.
  HBITMAP mono = CreateBitmap(1, 1, 1, 1, nullptr);
  if (!mono) return nullptr;
  auto dc = std::make_unique<DC>();
  dc->type = DcType::Memory;
  SelectDefaults(*dc);
  // ownBitmap remembers the starting bitmap so that DeleteDC can delete it after the application
  // selects its own.
  dc->ownBitmap = mono;
  HDC h = AddDC(std::move(dc));
  // SelectObject works on handles, so it runs only after AddDC has registered the context.
  SelectObject(h, mono);
  return h;
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return FALSE;
  // A memory context has no printer or driver state, so only its bitmaps are dealt with.
  if (dc->type == DcType::Memory) {
    // The selected bitmap is released (the application still owns it); the
    // 1 x 1 bitmap the context started with is its own.
    Object* o = GetObjectOf(dc->bitmap, Kind::Bitmap);
    // The application's bitmap is marked as no longer selected into a context.
    if (o && o->bitmap) o->bitmap->selected = false;
    dc->bitmap = nullptr;
    // The handle is read before RemoveDC, which ends the context. The bitmap is deleted
    // afterwards.
    HGDIOBJ own = dc->ownBitmap;
    dc->pen = dc->brush = dc->font = nullptr;
    RemoveDC(hdc);
    if (own) DeleteObject(own);
    return TRUE;
  } else {
    // An unfinished document is aborted, which also cancels the spooler job, before the driver is
    // shut down.
    if (dc->inDoc) FinishDocument(*dc, true);
    DisableDevice(*dc);
  }
  dc->pen = dc->brush = dc->font = nullptr;
  RemoveDC(hdc);
  return TRUE;
}

// Applies new settings by enabling a second PDEV alongside the current one and swapping only after
// it is accepted. The call is refused for memory contexts, for a null record, and while a page is
// open.
HDC ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return nullptr;
  if (dc->type == DcType::Memory || !lpdm || dc->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<BYTE> devmode = CopyDevmode(lpdm);
  if (devmode.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Filled in locals so the current device stays intact if the new PDEV cannot be enabled.
  GDIINFO gi;
  DEVINFO di;
  DHPDEV pdev = EnablePdev(*dc, devmode, &gi, &di);
  if (!pdev) return nullptr;
  // A running document moves to the new device (DrvResetPDEV); the driver
  // refuses when it cannot carry it.
  if (dc->inDoc) {
    auto reset = reinterpret_cast<PFN_ResetPDEV>(dc->DriverFn(INDEX_DrvResetPDEV));
    // When the driver has no DrvResetPDEV, the reset counts as accepted. On refusal, the new PDEV
    // is disabled and the old one keeps running.
    if (reset && !reset(dc->dhpdev, pdev)) {
      if (auto f = reinterpret_cast<PFN_DisablePDEV>(dc->DriverFn(INDEX_DrvDisablePDEV))) f(pdev);
      Trace("gdi: DrvResetPDEV refused the new settings");
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  // Fonts realized for the old PDEV are dropped before that PDEV goes away.
  for (auto& f : dc->fonts) EngHost_DeleteFont(f.second);
  dc->fonts.clear();
  // The old surface and PDEV are removed only now, after the new PDEV has been confirmed.
  DisableSurfaceAndPdev(*dc);
  dc->dhpdev = pdev;
  dc->gdiInfo = gi;
  dc->devInfo = di;
  dc->devmode = std::move(devmode);
  // A new surface is built for the new PDEV. On success the same handle is returned.
  if (!CompleteAndEnableSurface(*dc)) return nullptr;
  return hdc;
}

// A memory context answers from its selected bitmap plus fixed screen-like values. A printer or
// information context answers from the GDIINFO its driver filled. Unknown indexes and invalid
// handles give 0.
int GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return 0;
  if (dc->type == DcType::Memory) {
    Object* o = GetObjectOf(dc->bitmap, Kind::Bitmap);
    // A bitmap handle that no longer resolves reports zero size and 1 bit per pixel.
    const Pixels* px = o && o->bitmap ? &o->bitmap->px : nullptr;
    switch (index) {
      case TECHNOLOGY: return DT_RASDISPLAY;
      case HORZRES: return px ? px->width : 0;
      case VERTRES: return px ? px->height : 0;
      case BITSPIXEL: return px ? px->bpp : 1;
      case PLANES: return 1;
      case LOGPIXELSX:
      case LOGPIXELSY: return 96;
      // Palette depths report 2^bpp colours, so 1 bpp gives 2 and 8 bpp gives 256. Deeper bitmaps
      // report -1.
      case NUMCOLORS: return px && px->bpp <= 8 ? 1 << px->bpp : -1;
      case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
      case ASPECTX:
      case ASPECTY: return 36;
      case ASPECTXY: return 51;
      default: return 0;
    }
  }
  const GDIINFO& g = dc->gdiInfo;
  // Sizes are millimetres, or micrometres when the driver gives them negative.
  auto mm = [](ULONG v) { return static_cast<LONG>(v) < 0 ? -static_cast<LONG>(v) / 1000 : static_cast<int>(v); };
  switch (index) {
    case DRIVERVERSION: return static_cast<int>(g.ulVersion);
    case TECHNOLOGY: return static_cast<int>(g.ulTechnology);
    case HORZSIZE: return mm(g.ulHorzSize);
    case VERTSIZE: return mm(g.ulVertSize);
    case HORZRES: return static_cast<int>(g.ulHorzRes);
    case VERTRES: return static_cast<int>(g.ulVertRes);
    case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
    case PLANES: return static_cast<int>(g.cPlanes);
    case NUMCOLORS: return static_cast<int>(g.ulNumColors);
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
    case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
    case ASPECTX: return static_cast<int>(g.ulAspectX);
    case ASPECTY: return static_cast<int>(g.ulAspectY);
    case ASPECTXY: return static_cast<int>(g.ulAspectXY);
    case PHYSICALWIDTH: return static_cast<int>(g.szlPhysSize.cx);
    case PHYSICALHEIGHT: return static_cast<int>(g.szlPhysSize.cy);
    case PHYSICALOFFSETX: return static_cast<int>(g.ptlPhysOffset.x);
    case PHYSICALOFFSETY: return static_cast<int>(g.ptlPhysOffset.y);
    case RASTERCAPS:
      return RC_BITBLT | RC_BANDING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case COLORRES: return 24;
    case CLIPCAPS: return 1;
    default: return 0;
  }
}

int SaveDC(HDC hdc) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return 0;
  // The fields are listed in the order of SavedState's members.
  dc->saved.push_back({dc->pen, dc->brush, dc->font, dc->textColor, dc->bkColor, dc->bkMode, dc->rop2,
                       dc->fillMode, dc->stretchMode, dc->textAlign, dc->pos, dc->brushOrg});
  // Returns the new depth, 1 for the first save, which RestoreDC accepts as a level.
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int nSavedDC) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  if (!dc) return FALSE;
  const int n = static_cast<int>(dc->saved.size());
  // A negative argument counts back from the newest save. With 3 saves, -1 gives level 3 and -3
  // gives level 1. A positive argument is an absolute level.
  const int level = nSavedDC < 0 ? n + 1 + nSavedDC : nSavedDC;
  if (level < 1 || level > n) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SavedState s = dc->saved[static_cast<size_t>(level - 1)];
  // The chosen level and every later save are discarded. Restoring level 2 of 3 leaves one saved
  // state.
  dc->saved.resize(static_cast<size_t>(level - 1));
  // Objects deleted since the save are replaced by the defaults.
  dc->pen = GetObjectOf(s.pen, Kind::Pen) ? s.pen : GetStockObject(BLACK_PEN);
  dc->brush = GetObjectOf(s.brush, Kind::Brush) ? s.brush : GetStockObject(WHITE_BRUSH);
  dc->font = GetObjectOf(s.font, Kind::Font) ? s.font : GetStockObject(DEVICE_DEFAULT_FONT);
  dc->textColor = s.textColor;
  dc->bkColor = s.bkColor;
  dc->bkMode = s.bkMode;
  dc->rop2 = s.rop2;
  dc->fillMode = s.fillMode;
  dc->stretchMode = s.stretchMode;
  dc->textAlign = s.textAlign;
  dc->pos = s.pos;
  dc->brushOrg = s.brushOrg;
  return TRUE;
}

// ---- attributes -------------------------------------------------------------------------
namespace {
// Runs change on the context under the GDI lock, or returns failure for an unknown handle. The
// getters use it too, with a lambda that changes nothing.
template <class T, class F>
T SetAttr(HDC hdc, T failure, F&& change) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  DC* dc = GetDC(hdc);
  return dc ? change(*dc) : failure;
}
}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  // Only the low 24 bits are kept, so a top byte set in the argument is dropped. The previous
  // colour is returned.
  return SetAttr(hdc, CLR_INVALID, [&](DC& dc) { return std::exchange(dc.textColor, color & 0xFFFFFF); });
}
COLORREF GetTextColor(HDC hdc) {
  return SetAttr(hdc, CLR_INVALID, [&](DC& dc) { return dc.textColor; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return SetAttr(hdc, CLR_INVALID, [&](DC& dc) { return std::exchange(dc.bkColor, color & 0xFFFFFF); });
}
COLORREF GetBkColor(HDC hdc) {
  return SetAttr(hdc, CLR_INVALID, [&](DC& dc) { return dc.bkColor; });
}
int SetBkMode(HDC hdc, int mode) {
  // Invalid values are rejected before the handle is looked up, returning 0 as for a bad handle.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr(hdc, 0, [&](DC& dc) { return std::exchange(dc.bkMode, mode); });
}
int GetBkMode(HDC hdc) {
  return SetAttr(hdc, 0, [&](DC& dc) { return dc.bkMode; });
}
int SetROP2(HDC hdc, int rop2) {
  // Any value in the contiguous range R2_BLACK to R2_WHITE is accepted.
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr(hdc, 0, [&](DC& dc) { return std::exchange(dc.rop2, rop2); });
}
int GetROP2(HDC hdc) {
  return SetAttr(hdc, 0, [&](DC& dc) { return dc.rop2; });
}
int SetPolyFillMode(HDC hdc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr(hdc, 0, [&](DC& dc) { return std::exchange(dc.fillMode, mode); });
}
int SetStretchBltMode(HDC hdc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr(hdc, 0, [&](DC& dc) { return std::exchange(dc.stretchMode, mode); });
}
UINT SetTextAlign(HDC hdc, UINT align) {
  return SetAttr(hdc, static_cast<UINT>(GDI_ERROR), [&](DC& dc) { return std::exchange(dc.textAlign, align); });
}
int SetMapMode(HDC hdc, int iMode) {
  // MM_TEXT is the only mode that can be set. Setting it returns MM_TEXT as the previous mode.
  if (iMode != MM_TEXT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SetAttr(hdc, 0, [&](DC&) { return MM_TEXT; });
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return SetAttr(hdc, FALSE, [&](DC& dc) {
    // The old origin is written out before it is overwritten.
    if (lppt) *lppt = dc.brushOrg;
    dc.brushOrg = {x, y};
    return TRUE;
  });
}
