// A small printer graphics driver for the application-side tests. It hooks
// the drawing functions chosen in printer data, draws every call on its band
// bitmap with the engine's services, logs what it was given (function, band,
// clip bounds), copies each band into a page image and writes the finished
// page to the spooler as a binary PPM (P6). Settings (printer-data DWORDs):
//   TestWidth, TestHeight  page size in pixels (256 x 200)
//   TestBand               band height; 0 draws the page in one piece (64)
//   TestDpi                resolution (100)
//   TestHooks              HOOK_* flags of the device surface (all drawing)
//   TestSurface            0: a device-managed surface; 1: the band bitmap
//                          itself, so the engine draws what is not hooked
// Brush and halftone origins arrive in page coordinates; like any banding
// driver it moves them by the band position before the engine draws.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"
#include "winddi.h"

// C linkage and default visibility let dlsym and the engine find these names without mangling.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Per-device state, created in TEnablePDEV and handed to the engine as the DHPDEV; the hooks get
// it back through pso->dhpdev. bandY is the page row where the current band starts, and bandIndex
// counts bands from 0 on each page.
struct Device {
  HANDLE printer = nullptr;
  HDEV hdev = nullptr;
  LONG width = 256, height = 200, band = 64, dpi = 100;
  FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_PAINT;
  HBITMAP bandBitmap = nullptr;
  SURFOBJ* bandSurface = nullptr;
  HSURF device = nullptr;
  bool bitmapSurface = false;
  LONG bandY = 0;
  int bandIndex = -1;
  std::vector<BYTE> page;  // 24 bpp, width * 3 bytes a line (widths are multiples of 4)
};

// The log and last page are shared by every device in the process, and g_lock guards both.
std::mutex g_lock;
std::string g_log;
std::vector<BYTE> g_lastPage;

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts a line at 511 characters.
void Log(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lk(g_lock);
  g_log += line;
  g_log += '\n';
}

// A null surface yields a null device, which the hooks treat as failure.
Device* Dev(SURFOBJ* pso) { return pso ? reinterpret_cast<Device*>(pso->dhpdev) : nullptr; }

// The fallback is returned when the value is missing or is not a REG_DWORD.
DWORD Setting(HANDLE printer, const char16_t* name, DWORD fallback) {
  DWORD value = 0, type = 0, needed = 0;
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<BYTE*>(&value), sizeof value,
                      &needed) == ERROR_SUCCESS &&
      type == REG_DWORD)
    return value;
  return fallback;
}

// Logs a drawing call with the band it lands on and its clip.
void LogDraw(const char* fn, SURFOBJ* pso, CLIPOBJ* pco) {
  Device* d = Dev(pso);
  // Clip bounds are logged only for a non-trivial clip.
  if (pco && pco->iDComplexity != DC_TRIVIAL)
    Log("%s band=%d clip=%d,%d,%d,%d", fn, d ? d->bandIndex : -1, pco->rclBounds.left, pco->rclBounds.top,
        pco->rclBounds.right, pco->rclBounds.bottom);
  else
    Log("%s band=%d clip=trivial", fn, d ? d->bandIndex : -1);
}

// A page-coordinate origin moved into the band.
POINTL* Org(SURFOBJ* pso, POINTL* in, POINTL* out) {
  Device* d = Dev(pso);
  // A null origin passes through unchanged.
  if (!in || !d) return in;
  *out = {in->x, in->y - d->bandY};
  return out;
}

void ClearBand(Device* d) {
  // Whole band rows are erased to white, including rows below the page's end in a short last band.
  RECTL all = {0, 0, d->width, d->band};
  EngEraseSurface(d->bandSurface, &all, 0xFFFFFF);
}

// Copies the band into the page image and, after the last band, writes
// the page to the spooler.
bool FinishBand(Device* d) {
  // The last band may be short: with a height of 200 and a band of 64, the bands start at 0, 64,
  // 128 and 192, and the last one copies min(64, 8) = 8 rows.
  const LONG rows = std::min(d->band, d->height - d->bandY);
  const size_t line = static_cast<size_t>(d->width) * 3;
  for (LONG y = 0; y < rows; ++y)
    std::memcpy(d->page.data() + line * static_cast<size_t>(d->bandY + y),
                static_cast<BYTE*>(d->bandSurface->pvScan0) + d->bandSurface->lDelta * y, line);
  d->bandY += d->band;
  // Until bandY reaches the height, only the copy happens; the page is sent after the last band.
  if (d->bandY < d->height) return true;
  char header[64];
  int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", d->width, d->height);
  std::vector<BYTE> out(header, header + n);
  // The page image is B, G, R; a PPM is R, G, B.
  for (size_t i = 0; i < d->page.size(); i += 3) {
    out.push_back(d->page[i + 2]);
    out.push_back(d->page[i + 1]);
    out.push_back(d->page[i]);
  }
  {
    std::lock_guard<std::mutex> lk(g_lock);
    // The stored copy stays B, G, R; only the spooled bytes are reordered.
    g_lastPage = d->page;
  }
  DWORD written = 0;
  BOOL ok = WritePrinter(d->printer, out.data(), static_cast<DWORD>(out.size()), &written);
  Log("page written=%d", ok ? 1 : 0);
  return ok;
}

// ---- document and band hooks -------------------------------------------------------
BOOL APIENTRY TStartDoc(SURFOBJ* pso, LPWSTR name, DWORD job) {
  (void)name;
  // Only logs the call; it fails when the surface has no device.
  Log("DrvStartDoc job=%u", job);
  return Dev(pso) != nullptr;
}
BOOL APIENTRY TEndDoc(SURFOBJ* pso, FLONG fl) {
  Log("DrvEndDoc flags=%u", fl);
  return Dev(pso) != nullptr;
}
BOOL APIENTRY TStartPage(SURFOBJ* pso) {
  Device* d = Dev(pso);
  if (!d) return FALSE;
  Log("DrvStartPage abort=%d", EngCheckAbort(pso) ? 1 : 0);
  // Each page starts white, at band 0, with a clear band bitmap.
  std::fill(d->page.begin(), d->page.end(), 0xFF);
  d->bandY = 0;
  d->bandIndex = 0;
  ClearBand(d);
  return TRUE;
}
BOOL APIENTRY TNextBand(SURFOBJ* pso, POINTL* ptl) {
  Device* d = Dev(pso);
  if (!d) return FALSE;
  const bool aborted = EngCheckAbort(pso) != FALSE;
  Log("DrvNextBand abort=%d", aborted ? 1 : 0);
  // An abort stops banding before the band is copied.
  if (aborted) return FALSE;
  if (!FinishBand(d)) return FALSE;
  if (d->bandY >= d->height) {
    *ptl = {-1, -1};
    return TRUE;
  }
  ++d->bandIndex;
  ClearBand(d);
  *ptl = {0, d->bandY};
  return TRUE;
}
BOOL APIENTRY TStartBanding(SURFOBJ* pso, POINTL* ptl) {
  Device* d = Dev(pso);
  if (!d) return FALSE;
  Log("DrvStartBanding");
  d->bandY = 0;
  d->bandIndex = 0;
  ClearBand(d);
  *ptl = {0, 0};
  return TRUE;
}
// With band equal to height, bandY is 0 and one FinishBand call both copies the page and writes
// it.
BOOL APIENTRY TSendPage(SURFOBJ* pso) {
  Device* d = Dev(pso);
  if (!d) return FALSE;
  Log("DrvSendPage");
  return FinishBand(d);
}
ULONG APIENTRY TEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  (void)pso, (void)pvIn, (void)pvOut;
  Log("DrvEscape %u in=%u out=%u", iEsc, cjIn, cjOut);
  // Escape 4242 returns 7, and every other escape returns 0.
  return iEsc == 4242 ? 7 : 0;
}

// ---- drawing hooks: log, then draw on the band bitmap -----------------------------
BOOL APIENTRY TBitBlt(SURFOBJ* pso, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* dst,
                      POINTL* ptlSrc, POINTL* ptlMask, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) {
  LogDraw("DrvBitBlt", pso, pco);
  Device* d = Dev(pso);
  POINTL o;
  // Every drawing hook logs, then passes the call on to the engine's version of it with the band
  // bitmap as the target, so the device surface itself is never drawn on.
  return d && EngBitBlt(d->bandSurface, src, mask, pco, xlo, dst, ptlSrc, ptlMask, pbo, Org(pso, org, &o), rop4);
}
BOOL APIENTRY TCopyBits(SURFOBJ* pso, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* dst, POINTL* ptlSrc) {
  LogDraw("DrvCopyBits", pso, pco);
  Device* d = Dev(pso);
  // CopyBits, like LineTo, has no brush origin to move.
  return d && EngCopyBits(d->bandSurface, src, pco, xlo, dst, ptlSrc);
}
BOOL APIENTRY TStretchBlt(SURFOBJ* pso, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo,
                          COLORADJUSTMENT* pca, POINTL* htOrg, RECTL* dst, RECTL* rclSrc, POINTL* ptlMask,
                          ULONG mode) {
  LogDraw("DrvStretchBlt", pso, pco);
  Device* d = Dev(pso);
  POINTL o;
  // The halftone origin is moved into the band just as the brush origins are.
  return d && EngStretchBlt(d->bandSurface, src, mask, pco, xlo, pca, Org(pso, htOrg, &o), dst, rclSrc, ptlMask, mode);
}
BOOL APIENTRY TTextOut(SURFOBJ* pso, STROBJ* str, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque,
                       BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
  LogDraw("DrvTextOut", pso, pco);
  Device* d = Dev(pso);
  POINTL o;
  return d && EngTextOut(d->bandSurface, str, pfo, pco, extra, opaque, fore, back, Org(pso, org, &o), mix);
}
BOOL APIENTRY TStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                          LINEATTRS* la, MIX mix) {
  LogDraw("DrvStrokePath", pso, pco);
  Device* d = Dev(pso);
  POINTL o;
  return d && EngStrokePath(d->bandSurface, ppo, pco, pxo, pbo, Org(pso, org, &o), la, mix);
}
BOOL APIENTRY TFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) {
  LogDraw("DrvFillPath", pso, pco);
  Device* d = Dev(pso);
  POINTL o;
  return d && EngFillPath(d->bandSurface, ppo, pco, pbo, Org(pso, org, &o), mix, fl);
}
BOOL APIENTRY TStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* stroke,
                                 LINEATTRS* la, BRUSHOBJ* fill, POINTL* org, MIX mix, FLONG fl) {
  LogDraw("DrvStrokeAndFillPath", pso, pco);
  Device* d = Dev(pso);
  POINTL o;
  return d && EngStrokeAndFillPath(d->bandSurface, ppo, pco, pxo, stroke, la, fill, Org(pso, org, &o), mix, fl);
}
BOOL APIENTRY TLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds,
                      MIX mix) {
  LogDraw("DrvLineTo", pso, pco);
  Device* d = Dev(pso);
  return d && EngLineTo(d->bandSurface, pco, pbo, x1, y1, x2, y2, bounds, mix);
}
BOOL APIENTRY TPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  LogDraw("DrvPaint", pso, pco);
  Device* d = Dev(pso);
  POINTL o;
  return d && EngPaint(d->bandSurface, pco, pbo, Org(pso, org, &o), mix);
}

// ---- device -------------------------------------------------------------------------------
DHPDEV APIENTRY TEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* caps, ULONG cjDevInfo,
                            DEVINFO* pdi, HDEV hdev, LPWSTR, HANDLE printer) {
  auto* d = new Device;
  d->printer = printer;
  d->hdev = hdev;
  // The width is rounded down to a multiple of 4 (258 becomes 256), so a page line is width * 3
  // bytes.
  d->width = static_cast<LONG>(Setting(printer, u"TestWidth", 256)) & ~3;
  d->height = static_cast<LONG>(Setting(printer, u"TestHeight", 200));
  d->band = static_cast<LONG>(Setting(printer, u"TestBand", 64));
  d->dpi = static_cast<LONG>(Setting(printer, u"TestDpi", 100));
  d->hooks = Setting(printer, u"TestHooks", d->hooks);
  d->bitmapSurface = Setting(printer, u"TestSurface", 0) != 0;
  // A band of 0, a negative one or one taller than the page becomes the page height, which turns
  // banding off.
  if (d->band <= 0 || d->band > d->height) d->band = d->height;
  d->page.assign(static_cast<size_t>(d->width) * 3 * static_cast<size_t>(d->height), 0xFF);
  Log("DrvEnablePDEV devmode=%d", pdm ? 1 : 0);
  GDIINFO gi = {};
  gi.ulVersion = 0x500;
  gi.ulTechnology = DT_RASPRINTER;
  // The size is in millimetres: 256 * 254 / (100 * 10) gives 65.
  gi.ulHorzSize = static_cast<ULONG>(d->width * 254 / (d->dpi * 10));
  gi.ulVertSize = static_cast<ULONG>(d->height * 254 / (d->dpi * 10));
  gi.ulHorzRes = static_cast<ULONG>(d->width);
  gi.ulVertRes = static_cast<ULONG>(d->height);
  gi.cBitsPixel = 24;
  gi.cPlanes = 1;
  gi.ulNumColors = 0xFFFFFFFF;
  gi.ulLogPixelsX = gi.ulLogPixelsY = static_cast<ULONG>(d->dpi);
  gi.ulAspectX = gi.ulAspectY = static_cast<ULONG>(d->dpi);
  // With a dpi of 100 this gives 141, about 1.414 times the X and Y aspect.
  gi.ulAspectXY = static_cast<ULONG>(d->dpi * 1414 / 1000);
  gi.xStyleStep = gi.yStyleStep = 1;
  // With a dpi of 100 the style step denominator is 4.
  gi.denStyleStep = static_cast<ULONG>(d->dpi / 25);
  gi.ptlPhysOffset = {10, 20};
  // The physical size is the printable size plus twice the offset on each axis.
  gi.szlPhysSize = {d->width + 20, d->height + 40};
  gi.ulDevicePelsDPI = static_cast<ULONG>(d->dpi);
  gi.ulHTPatternSize = HT_PATSIZE_8x8_M;
  gi.ulHTOutputFormat = 6;  // 24 bpp
  // At most cjCaps bytes are copied, so a smaller caller buffer takes only the start of GDIINFO.
  if (caps) std::memcpy(caps, &gi, std::min<size_t>(cjCaps, sizeof gi));
  if (pdi) {
    DEVINFO di = {};
    di.flGraphicsCaps = 0;
    di.iDitherFormat = BMF_24BPP;
    std::memcpy(pdi, &di, std::min<size_t>(cjDevInfo, sizeof di));
  }
  return reinterpret_cast<DHPDEV>(d);
}
// The handle stored here is the one TEnableSurface associates its surfaces with.
VOID APIENTRY TCompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<Device*>(dhpdev)->hdev = hdev; }
BOOL APIENTRY TResetPDEV(DHPDEV oldDev, DHPDEV newDev) {
  (void)oldDev, (void)newDev;
  Log("DrvResetPDEV");
  return TRUE;
}
VOID APIENTRY TDisablePDEV(DHPDEV dhpdev) {
  Log("DrvDisablePDEV");
  // Frees the Device that TEnablePDEV allocated; the surfaces are released separately in
  // TDisableSurface.
  delete reinterpret_cast<Device*>(dhpdev);
}
HSURF APIENTRY TEnableSurface(DHPDEV dhpdev) {
  Device* d = reinterpret_cast<Device*>(dhpdev);
  // The bitmap holds one band: full width and band rows tall.
  SIZEL size = {d->width, d->band};
  d->bandBitmap = EngCreateBitmap(size, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  if (!d->bandBitmap) return nullptr;
  // The band bitmap is associated with no hooks, so the engine draws into it directly.
  EngAssociateSurface(reinterpret_cast<HSURF>(d->bandBitmap), d->hdev, 0);
  d->bandSurface = EngLockSurface(reinterpret_cast<HSURF>(d->bandBitmap));
  if (d->bitmapSurface) {
    // The engine-managed band bitmap is the surface: unhooked calls draw
    // straight into it.
    HSURF surface = reinterpret_cast<HSURF>(d->bandBitmap);
    // The surface is marked for banding only when a band is shorter than the page.
    if (d->band < d->height) EngMarkBandingSurface(surface);
    EngAssociateSurface(surface, d->hdev, d->hooks);
    Log("DrvEnableSurface banding=%d", d->band < d->height ? 1 : 0);
    return surface;
  }
  // The Device pointer goes along as the DHSURF of the device-managed surface.
  d->device = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(d), size, BMF_24BPP);
  if (!d->device) return nullptr;
  if (d->band < d->height) EngMarkBandingSurface(d->device);
  EngAssociateSurface(d->device, d->hdev, d->hooks);
  Log("DrvEnableSurface banding=%d", d->band < d->height ? 1 : 0);
  return d->device;
}
VOID APIENTRY TDisableSurface(DHPDEV dhpdev) {
  Device* d = reinterpret_cast<Device*>(dhpdev);
  Log("DrvDisableSurface");
  // The band surface is unlocked before its bitmap is deleted, and the fields are cleared so a
  // second call finds nothing to release.
  if (d->bandSurface) EngUnlockSurface(d->bandSurface);
  if (d->bandBitmap) EngDeleteSurface(reinterpret_cast<HSURF>(d->bandBitmap));
  if (d->device) EngDeleteSurface(d->device);
  d->bandSurface = nullptr;
  d->bandBitmap = nullptr;
  d->device = nullptr;
}
VOID APIENTRY TDisableDriver() { Log("DrvDisableDriver"); }

// The engine looks up each hook through its INDEX_ entry in this table.
DRVFN g_functions[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(TEnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(TCompletePDEV)},
    {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(TResetPDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(TDisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(TEnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(TDisableSurface)},
    {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(TDisableDriver)},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(TStartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(TEndDoc)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(TStartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(TSendPage)},
    {INDEX_DrvStartBanding, reinterpret_cast<PFN>(TStartBanding)},
    {INDEX_DrvNextBand, reinterpret_cast<PFN>(TNextBand)},
    {INDEX_DrvEscape, reinterpret_cast<PFN>(TEscape)},
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(TBitBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(TCopyBits)},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(TStretchBlt)},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(TTextOut)},
    {INDEX_DrvStrokePath, reinterpret_cast<PFN>(TStrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<PFN>(TFillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(TStrokeAndFillPath)},
    {INDEX_DrvLineTo, reinterpret_cast<PFN>(TLineTo)},
    {INDEX_DrvPaint, reinterpret_cast<PFN>(TPaint)},
};

}  // namespace

EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  // Engines older than NT4 and short or missing enable data are refused.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01;
  pded->c = sizeof g_functions / sizeof g_functions[0];
  pded->pdrvfn = g_functions;
  Log("DrvEnableDriver version=%x", iEngineVersion);
  return TRUE;
}

// For the tests: what the driver was given, and the last page it wrote.
EXPORT const char* TestDrv_Log() {
  // The copy is static so the returned pointer outlives the lock; it changes on the next call.
  static std::string copy;
  std::lock_guard<std::mutex> lk(g_lock);
  copy = g_log;
  return copy.c_str();
}
EXPORT void TestDrv_ClearLog() {
  std::lock_guard<std::mutex> lk(g_lock);
  g_log.clear();
  // Clearing the log also drops the last page.
  g_lastPage.clear();
}
EXPORT const BYTE* TestDrv_LastPage(size_t* size) {
  std::lock_guard<std::mutex> lk(g_lock);
  *size = g_lastPage.size();
  return g_lastPage.data();
}
