// The test driver (see testdrv.h).
#include "testdrv.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Guards g_cfg and g_calls, which the exported test functions and the driver entry points share.
std::mutex g_mu;
// Default device: 1bpp, 256 by 256, no banding, no hooks, the standard 8 by 8 halftone pattern,
// brush realization that succeeds, and 600 dpi.
TESTDRV_CONFIG g_cfg{BMF_1BPP, 256, 256, 0, 0, 0, 0, nullptr, TRUE, 600};
// Record returns a reference into this vector, so it stays valid only until the next call is
// recorded, since push_back may reallocate. The same holds for pointers from TestDrv_GetCall,
// which are also dropped by TestDrv_ClearCalls.
std::vector<TESTDRV_CALL> g_calls;

// Per-device state. Its address is the DHPDEV handed to the engine and is stored back into the
// surface so drawing calls can find it.
struct PDev {
  HDEV hdev = nullptr;
  HANDLE hPrinter = nullptr;
  TESTDRV_CONFIG cfg{};
  // Owned copy of the configured halftone cell; GDIINFO's pattern pointers point into it.
  std::vector<BYTE> cell;
  HPALETTE hpal = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  // Top row of the band being drawn, or -1 between banding passes.
  LONG bandY = -1;
  // Whole page assembled from bands, with the band surface's line step; empty when the device does
  // not band.
  std::vector<BYTE> page;
  LONG pageDelta = 0;
};
// The device most recently enabled, used by TestDrv_PageBits; cleared when that device is
// disabled.
PDev* g_last = nullptr;

// The log entry is filled under the lock, but the extra fields callers set through the returned
// reference are written after the lock is released. A missing clip is logged as complexity 0xFF.
TESTDRV_CALL& Record(ULONG iFunc, SURFOBJ* pso = nullptr, CLIPOBJ* pco = nullptr) {
  std::lock_guard<std::mutex> lock(g_mu);
  TESTDRV_CALL c{};
  c.iFunc = iFunc;
  c.pso = pso;
  c.iDComplexity = pco ? pco->iDComplexity : 0xFF;
  g_calls.push_back(c);
  return g_calls.back();
}

// Depends on DrvEnableSurface having stored the DHPDEV in the locked SURFOBJ.
PDev* DevOf(SURFOBJ* pso) { return pso ? reinterpret_cast<PDev*>(pso->dhpdev) : nullptr; }

// Any format other than 1bpp and 8bpp counts as 24 bits.
int Bpp(ULONG f) { return f == BMF_1BPP ? 1 : f == BMF_8BPP ? 8 : 24; }

template <class F>
PFN Fn(F f) {
  // Casts any entry point to the generic PFN the DRVFN table holds.
  return reinterpret_cast<PFN>(f);
}
}  // namespace

extern "C" {

DECLSPEC_EXPORT void TestDrv_Configure(const TESTDRV_CONFIG* pcfg) {
  std::lock_guard<std::mutex> lock(g_mu);
  // A null pointer keeps the current settings. The settings are copied when a device is enabled,
  // so they must be set before that.
  if (pcfg) g_cfg = *pcfg;
}
DECLSPEC_EXPORT void TestDrv_ClearCalls(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_calls.clear();
}
DECLSPEC_EXPORT ULONG TestDrv_CallCount(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  return (ULONG)g_calls.size();
}
DECLSPEC_EXPORT const TESTDRV_CALL* TestDrv_GetCall(ULONG i) {
  std::lock_guard<std::mutex> lock(g_mu);
  return i < g_calls.size() ? &g_calls[i] : nullptr;
}
DECLSPEC_EXPORT ULONG TestDrv_CountOf(ULONG iFunc) {
  std::lock_guard<std::mutex> lock(g_mu);
  ULONG n = 0;
  // The comparison adds 1 for each matching entry.
  for (const auto& c : g_calls) n += c.iFunc == iFunc;
  return n;
}
DECLSPEC_EXPORT const BYTE* TestDrv_PageBits(LONG* plDelta) {
  PDev* d = g_last;
  if (!d) return nullptr;
  // A banding device returns the assembled page, not the single band surface.
  if (!d->page.empty()) {
    if (plDelta) *plDelta = d->pageDelta;
    return d->page.data();
  }
  // Without a device or enabled surface there is no image, and *plDelta is left unchanged.
  if (!d->pso) return nullptr;
  if (plDelta) *plDelta = d->pso->lDelta;
  return static_cast<const BYTE*>(d->pso->pvScan0);
}

DECLSPEC_EXPORT DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                              ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                              LPWSTR pwszDeviceName, HANDLE hDriver) {
  (void)pdm;
  (void)pwszLogAddress;
  (void)pwszDeviceName;
  Record(INDEX_DrvEnablePDEV);
  auto* d = new PDev();
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // The configuration is copied under the lock so later TestDrv_Configure calls do not change
    // this device.
    d->cfg = g_cfg;
  }
  d->hdev = hdev;
  d->hPrinter = hDriver;
  if (d->cfg.pCell && d->cfg.cxCell && d->cfg.cyCell)
    d->cell.assign(d->cfg.pCell, d->cfg.pCell + d->cfg.cxCell * d->cfg.cyCell);
  // The full GDIINFO is built locally and only min(cjCaps, sizeof) bytes are copied, so a shorter
  // caller buffer receives a prefix.
  if (pdevcaps && cjCaps) {
    GDIINFO gi{};
    gi.ulVersion = 0x500;
    gi.ulTechnology = 2;
    gi.ulHorzRes = (ULONG)d->cfg.cx;
    gi.ulVertRes = (ULONG)d->cfg.cy;
    gi.cBitsPixel = (ULONG)Bpp(d->cfg.iFormat);
    gi.cPlanes = 1;
    gi.ulLogPixelsX = gi.ulLogPixelsY = d->cfg.ulDpi;
    gi.xStyleStep = gi.yStyleStep = 1;
    // Style step denominator of dpi / 25, e.g. 600 dpi gives 24.
    gi.denStyleStep = (LONG)(d->cfg.ulDpi / 25);
    // Every format other than 1bpp asks for 8bpp halftone output, including 24bpp.
    gi.ulHTOutputFormat = d->cfg.iFormat == BMF_1BPP ? HT_FORMAT_1BPP : HT_FORMAT_8BPP;
    if (!d->cell.empty()) {
      gi.ulHTPatternSize = HT_PATSIZE_USER;
      gi.cxHTPat = d->cfg.cxCell;
      gi.cyHTPat = d->cfg.cyCell;
      // All three pattern pointers share the one cell.
      gi.pHTPatA = gi.pHTPatB = gi.pHTPatC = d->cell.data();
    } else {
      gi.ulHTPatternSize = HT_PATSIZE_8x8;
    }
    memcpy(pdevcaps, &gi, cjCaps < sizeof gi ? cjCaps : sizeof gi);
  }
  // DEVINFO is written only if the buffer holds the whole structure; otherwise no palette is
  // created.
  if (pdi && cjDevInfo >= sizeof(DEVINFO)) {
    memset(pdi, 0, sizeof(DEVINFO));
    pdi->flGraphicsCaps = GCAPS_HALFTONE | GCAPS_MONO_DITHER | GCAPS_COLOR_DITHER;
    if (d->cfg.iFormat == BMF_1BPP) {
      ULONG pal[2] = {0x000000, 0xFFFFFF};
      // Index 0 is black and index 1 is white.
      d->hpal = EngCreatePalette(PAL_INDEXED, 2, pal, 0, 0, 0);
      pdi->iDitherFormat = BMF_1BPP;
    } else if (d->cfg.iFormat == BMF_8BPP) {
      ULONG pal[256];
      // Grey ramp: entry i has i in each of the three colour bytes, e.g. 128 gives 0x808080.
      for (ULONG i = 0; i < 256; ++i) pal[i] = i | (i << 8) | (i << 16);
      d->hpal = EngCreatePalette(PAL_INDEXED, 256, pal, 0, 0, 0);
      pdi->iDitherFormat = BMF_8BPP;
    } else {
      d->hpal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
      pdi->iDitherFormat = BMF_24BPP;
    }
    pdi->hpalDefault = d->hpal;
    // The dither size follows the halftone cell, 8 by 8 without one.
    pdi->cxDither = (USHORT)(d->cell.empty() ? 8 : d->cfg.cxCell);
    pdi->cyDither = (USHORT)(d->cell.empty() ? 8 : d->cfg.cyCell);
  }
  if (phsurfPatterns)
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  g_last = d;
  return reinterpret_cast<DHPDEV>(d);
}

DECLSPEC_EXPORT VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  Record(INDEX_DrvCompletePDEV);
  // Replaces the hdev from DrvEnablePDEV with the one the engine passes on completion;
  // EngAssociateSurface later uses it.
  reinterpret_cast<PDev*>(dhpdev)->hdev = hdev;
}

DECLSPEC_EXPORT VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  Record(INDEX_DrvDisablePDEV);
  auto* d = reinterpret_cast<PDev*>(dhpdev);
  if (d->hpal) EngDeletePalette(d->hpal);
  // Clearing g_last makes TestDrv_PageBits return null instead of reading freed memory.
  if (g_last == d) g_last = nullptr;
  delete d;
}

DECLSPEC_EXPORT HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  Record(INDEX_DrvEnableSurface);
  auto* d = reinterpret_cast<PDev*>(dhpdev);
  // Banding needs a band height strictly between 0 and the page height, matching the header's "0
  // or >= cy: no banding".
  bool banding = d->cfg.cyBand > 0 && d->cfg.cyBand < d->cfg.cy;
  SIZEL sz{d->cfg.cx, banding ? d->cfg.cyBand : d->cfg.cy};
  // Top-down with engine-owned bits, so pvBits is row 0 and lDelta is positive. DrvNextBand's
  // copies rely on this.
  HBITMAP hbm = EngCreateBitmap(sz, 0, d->cfg.iFormat, BMF_TOPDOWN, nullptr);
  if (!hbm) return nullptr;
  d->hsurf = reinterpret_cast<HSURF>(hbm);
  // The hooks come from the configuration, so only those drawing calls reach the Drv* functions
  // below.
  if (!EngAssociateSurface(d->hsurf, d->hdev, d->cfg.flHooks)) return nullptr;
  if (banding) EngMarkBandingSurface(d->hsurf);
  d->pso = EngLockSurface(d->hsurf);
  // Lets DevOf recover the PDev from the surfaces the engine passes to drawing and document calls.
  d->pso->dhpdev = dhpdev;
  // 0xFF is white in each format: index 1 of the 1bpp palette, index 255 of the grey ramp, and
  // white for 24 bits.
  memset(d->pso->pvBits, 0xFF, d->pso->cjBits);
  if (banding) {
    d->pageDelta = d->pso->lDelta;
    // One band's line step times the full page height, e.g. 256 pixels at 1bpp give 32 bytes * 256
    // rows = 8192 bytes.
    d->page.assign((size_t)d->pageDelta * d->cfg.cy, 0xFF);
  }
  return d->hsurf;
}

DECLSPEC_EXPORT VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  Record(INDEX_DrvDisableSurface);
  auto* d = reinterpret_cast<PDev*>(dhpdev);
  // The surface is unlocked before the handle is deleted.
  if (d->pso) EngUnlockSurface(d->pso);
  if (d->hsurf) EngDeleteSurface(d->hsurf);
  d->pso = nullptr;
  d->hsurf = nullptr;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                        XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                                        BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  TESTDRV_CALL& c = Record(INDEX_DrvBitBlt, psoTrg, pco);
  c.rop4 = rop4;
  if (prclTrg) c.rcl = *prclTrg;
  if (pbo) {
    c.rgb = BRUSHOBJ_ulGetBrushColor(pbo);
    // A value of 0xFFFFFFFF marks a brush that is not solid. Asking for its realization makes the
    // engine call DrvRealizeBrush if it has not already done so.
    if (pbo->iSolidColor == 0xFFFFFFFF) BRUSHOBJ_pvGetRbrush(pbo);
  }
  // Each hooked call is logged, then drawn by the engine's own routine onto the device bitmap.
  return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                          RECTL* prclDest, POINTL* pptlSrc) {
  TESTDRV_CALL& c = Record(INDEX_DrvCopyBits, psoDest, pco);
  if (prclDest) c.rcl = *prclDest;
  return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                            XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                            RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  TESTDRV_CALL& c = Record(INDEX_DrvStretchBlt, psoDest, pco);
  c.iMode = iMode;
  if (prclDest) c.rcl = *prclDest;
  return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                         MIX mix) {
  TESTDRV_CALL& c = Record(INDEX_DrvTextOut, pso, pco);
  c.mix = mix;
  c.cGlyphs = pstro ? pstro->cGlyphs : 0;
  if (pboFore) c.rgb = BRUSHOBJ_ulGetBrushColor(pboFore);
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  TESTDRV_CALL& c = Record(INDEX_DrvPaint, pso, pco);
  c.mix = mix;
  return EngPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                          POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
  TESTDRV_CALL& c = Record(INDEX_DrvFillPath, pso, pco);
  c.mix = mix;
  // The fill options are logged in the iMode slot.
  c.iMode = flOptions;
  return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  TESTDRV_CALL& c = Record(INDEX_DrvStrokePath, pso, pco);
  c.mix = mix;
  return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2,
                                        LONG y2, RECTL* prclBounds, MIX mix) {
  TESTDRV_CALL& c = Record(INDEX_DrvLineTo, pso, pco);
  c.mix = mix;
  // For lines, rcl holds the two endpoints rather than a rectangle.
  c.rcl = RECTL{x1, y1, x2, y2};
  return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                              SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch) {
  (void)psoMask;
  TESTDRV_CALL& c = Record(INDEX_DrvRealizeBrush, psoTarget, nullptr);
  c.iMode = iHatch;
  if (psoPattern) {
    c.cxPattern = (ULONG)psoPattern->sizlBitmap.cx;
    c.cyPattern = (ULONG)psoPattern->sizlBitmap.cy;
    c.iPatternFormat = psoPattern->iBitmapFormat;
  }
  // Logs the first two colours of the pattern's source palette.
  if (pxlo) XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, c.aulPalette);
  // Reads the current global setting, not the device's snapshot, so a change takes effect without
  // enabling a new device.
  if (!g_cfg.bRealizeBrush) return FALSE;
  BYTE* p = static_cast<BYTE*>(BRUSHOBJ_pvAllocRbrush(pbo, 16));
  if (!p) return FALSE;
  // The 16-byte realization is tagged so tests can tell it was filled.
  memcpy(p, "RBRUSH", 6);
  return TRUE;
}

DECLSPEC_EXPORT ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) {
  (void)dhpdev;
  (void)pul;
  TESTDRV_CALL& c = Record(INDEX_DrvDitherColor);
  c.iMode = iMode;
  c.rgb = rgb;
  // Always asks the engine to halftone the colour; *pul is not written.
  return DCR_HALFTONE;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  (void)pwszDocName;
  Record(INDEX_DrvStartDoc, pso).ulJobId = dwJobId;
  return TRUE;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvStartPage(SURFOBJ* pso) {
  Record(INDEX_DrvStartPage, pso);
  PDev* d = DevOf(pso);
  // Each page starts white, both the band surface and the assembled page.
  if (d && d->pso) memset(d->pso->pvBits, 0xFF, d->pso->cjBits);
  if (d && !d->page.empty()) std::fill(d->page.begin(), d->page.end(), 0xFF);
  return TRUE;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvSendPage(SURFOBJ* pso) {
  Record(INDEX_DrvSendPage, pso);
  return TRUE;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  Record(INDEX_DrvEndDoc, pso).iMode = fl;
  return TRUE;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  TESTDRV_CALL& c = Record(INDEX_DrvNextBand, pso);
  PDev* d = DevOf(pso);
  // A device without a page buffer does not band, so the call fails.
  if (!d || !pptl || d->page.empty()) return FALSE;
  if (d->bandY >= 0) {
    // Keep the band just drawn, then clear the band for the next one.
    LONG rows = d->cfg.cy - d->bandY < d->cfg.cyBand ? d->cfg.cy - d->bandY : d->cfg.cyBand;
    // The band surface is top-down, so its first row lies at pvBits and lands at row bandY of the
    // page.
    memcpy(d->page.data() + (size_t)d->bandY * d->pageDelta, d->pso->pvBits, (size_t)rows * d->pageDelta);
    memset(d->pso->pvBits, 0xFF, d->pso->cjBits);
    d->bandY += d->cfg.cyBand;
  } else {
    d->bandY = 0;
  }
  if (d->bandY >= d->cfg.cy) {
    // Resetting to -1 lets the next banding pass start again at row 0.
    d->bandY = -1;
    *pptl = POINTL{-1, -1};
  } else {
    *pptl = POINTL{0, d->bandY};
  }
  // The band origin is logged in rcl.left and rcl.top.
  c.rcl = RECTL{pptl->x, pptl->y, 0, 0};
  return TRUE;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  Record(INDEX_DrvStartBanding, pso);
  PDev* d = DevOf(pso);
  if (!d || !pptl) return FALSE;
  // Restarting from -1 makes DrvNextBand skip the copy and return the first band at (0, 0). Both
  // calls are logged.
  d->bandY = -1;
  return DrvNextBand(pso, pptl);
}

DECLSPEC_EXPORT BOOL APIENTRY DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi) {
  Record(INDEX_DrvQueryPerBandInfo, pso);
  PDev* d = DevOf(pso);
  if (!d || !pbi) return FALSE;
  // Each band is drawn once, and the band is always full page width by cyBand.
  pbi->bRepeatThisBand = FALSE;
  pbi->szlBand = SIZEL{d->cfg.cx, d->cfg.cyBand};
  pbi->ulHorzRes = (ULONG)d->cfg.cx;
  pbi->ulVertRes = (ULONG)d->cfg.cy;
  return TRUE;
}

DECLSPEC_EXPORT ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  (void)cjIn;
  (void)pvIn;
  (void)cjOut;
  (void)pvOut;
  Record(INDEX_DrvEscape, pso).iMode = iEsc;
  // No escape is supported; each is only logged.
  return 0;
}

DECLSPEC_EXPORT VOID APIENTRY DrvDisableDriver(void) { Record(INDEX_DrvDisableDriver); }

DECLSPEC_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  // Older engines, short buffers and a missing output are refused.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  // The table is static so that pdrvfn remains valid after this function returns.
  static DRVFN fns[] = {
      {INDEX_DrvEnablePDEV, Fn(DrvEnablePDEV)},
      {INDEX_DrvCompletePDEV, Fn(DrvCompletePDEV)},
      {INDEX_DrvDisablePDEV, Fn(DrvDisablePDEV)},
      {INDEX_DrvEnableSurface, Fn(DrvEnableSurface)},
      {INDEX_DrvDisableSurface, Fn(DrvDisableSurface)},
      {INDEX_DrvDisableDriver, Fn(DrvDisableDriver)},
      {INDEX_DrvBitBlt, Fn(DrvBitBlt)},
      {INDEX_DrvCopyBits, Fn(DrvCopyBits)},
      {INDEX_DrvStretchBlt, Fn(DrvStretchBlt)},
      {INDEX_DrvTextOut, Fn(DrvTextOut)},
      {INDEX_DrvPaint, Fn(DrvPaint)},
      {INDEX_DrvFillPath, Fn(DrvFillPath)},
      {INDEX_DrvStrokePath, Fn(DrvStrokePath)},
      {INDEX_DrvLineTo, Fn(DrvLineTo)},
      {INDEX_DrvRealizeBrush, Fn(DrvRealizeBrush)},
      {INDEX_DrvDitherColor, Fn(DrvDitherColor)},
      {INDEX_DrvStartDoc, Fn(DrvStartDoc)},
      {INDEX_DrvStartPage, Fn(DrvStartPage)},
      {INDEX_DrvSendPage, Fn(DrvSendPage)},
      {INDEX_DrvEndDoc, Fn(DrvEndDoc)},
      {INDEX_DrvStartBanding, Fn(DrvStartBanding)},
      {INDEX_DrvNextBand, Fn(DrvNextBand)},
      {INDEX_DrvQueryPerBandInfo, Fn(DrvQueryPerBandInfo)},
      {INDEX_DrvEscape, Fn(DrvEscape)},
  };
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  // The entry count is taken from the array, so adding an entry needs no other change.
  pded->c = sizeof fns / sizeof fns[0];
  pded->pdrvfn = fns;
  return TRUE;
}

}  // extern "C"
