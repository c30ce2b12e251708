// The device surface and its band bitmaps: the engine draws each band into
// an engine bitmap over the driver's band buffer (and, for twin-colour
// printing, into a red-plane band and a colour band); the page memory that
// collects the bands is allocated with the surface.
#include <cstring>

#include "dbglog.h"
#include "drv.h"
#include "winddi.h"

namespace {

// Hook flags given when the device surface is associated; the engine calls the driver for the
// drawing functions these bits select.
constexpr FLONG kHookMask = 0x385FF;

// Any bits-per-pixel value of epType other than 24, 16, 8 or 4 becomes a one-bit-per-pixel bitmap.
ULONG BitmapFormat(DWORD epType) {
  switch (EPTYPE_BPP(epType)) {
    case 24: return BMF_24BPP;
    case 16: return BMF_16BPP;
    case 8: return BMF_8BPP;
    case 4: return BMF_4BPP;
    default: return BMF_1BPP;
  }
}

// A zero size is raised to one byte, so a null result means a failed allocation.
BYTE* AllocFixed(SIZE_T size) { return static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size ? size : 1)); }

void FreeFixed(BYTE*& p) {
  if (p) GlobalFree(p);
  p = nullptr;
}

// One band bitmap over driver memory, locked and associated with the device.
bool MakeBandBitmap(DeviceRecord* dev, BYTE* mem, HANDLE* hbmOut, void** psoOut, const char* createMsg,
                    const char* lockMsg, const char* assocMsg) {
  SIZEL size = {static_cast<LONG>(dev->bandBufW), static_cast<LONG>(dev->bandBufH)};
  // The bitmap uses mem as its bits, with lines stripeBytes apart and the band buffer's width and
  // height.
  HBITMAP hbm = EngCreateBitmap(size, static_cast<LONG>(dev->stripeBytes), BitmapFormat(dev->epType),
                                BMF_TOPDOWN | BMF_NOZEROINIT, mem);
  if (!hbm) {
    DBG_Msg(DBG_ERROR, createMsg, static_cast<long>(GetLastError()));
    return false;
  }
  *hbmOut = hbm;
  SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  if (!pso) {
    DBG_Msg(DBG_ERROR, "%s", lockMsg);
    return false;
  }
  *psoOut = pso;
  // Only the main band bitmap is associated with the device; the twin and quality calls pass a
  // null message.
  if (assocMsg && !EngAssociateSurface(reinterpret_cast<HSURF>(hbm), static_cast<HDEV>(dev->hdev), 0)) {
    DBG_Msg(DBG_ERROR, "%s", assocMsg);
    return false;
  }
  return true;
}

void DeleteBandBitmap(HANDLE& hbm, void*& pso) {
  if (pso) EngUnlockSurface(static_cast<SURFOBJ*>(pso));
  pso = nullptr;
  if (hbm) EngDeleteSurface(static_cast<HSURF>(hbm));
  hbm = nullptr;
}

// Frees whatever DrvEnableSurface built, however far it got, and nulls each pointer and count, so
// it can run after a failed enable, before a re-enable and on disable.
void ReleaseSurfaces(DeviceRecord* dev) {
  FreeFixed(dev->pPageMem[0]);
  FreeFixed(dev->pPageMem[1]);
  dev->PageMemSize = 0;
  DeleteBandBitmap(dev->hsurf, dev->psoBand);
  if (dev->hsurf1) EngDeleteSurface(static_cast<HSURF>(dev->hsurf1));
  dev->hsurf1 = nullptr;
  DeleteBandBitmap(dev->hTwinBitmap, dev->psoTwin);
  DeleteBandBitmap(dev->hBitBltBitmap, dev->psoBitBlt);
  FreeFixed(dev->pBandBufMem);
  FreeFixed(dev->pTwinBufMem);
  FreeFixed(dev->pBitBltBufMem);
  delete[] dev->ClipRects;
  dev->ClipRects = nullptr;
  dev->ClipRectCount = 0;
  dev->ClipCacheId = 0;
}

}  // namespace

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  DBG_Scope scope("DrvEnableSurface");
  DeviceRecord* dev = ValidatePDEV(dhpdev);
  if (!dev) {
    DBG_Msg(DBG_ERROR, "Enable_bValidatePDEV fail!");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dev->hsurf1) ReleaseSurfaces(dev);  // a second enable replaces the first surface
  const bool twin = dev->ColorPlanes == 2;
  const bool quality = twin && dev->dm.pdm.QualityMode;
  bool ok = true;
  // All band buffers are bandBufSz bytes; the twin buffer exists only with two colour planes, and
  // the quality buffer only when QualityMode is also set.
  if (!(dev->pBandBufMem = AllocFixed(dev->bandBufSz))) {
    DBG_Msg(DBG_ERROR, "MEMALLOC for pBandBufMem Fail, %d!", static_cast<int>(dev->bandBufSz));
    ok = false;
  }
  if (ok && twin && !(dev->pTwinBufMem = AllocFixed(dev->bandBufSz))) {
    DBG_Msg(DBG_ERROR, "MEMALLOC for pTwinBufMem Fail, %d!", static_cast<int>(dev->bandBufSz));
    ok = false;
  }
  if (ok && quality && !(dev->pBitBltBufMem = AllocFixed(dev->bandBufSz))) {
    DBG_Msg(DBG_ERROR, "MEMALLOC for pBitBltBufMem Fail, %d!", static_cast<int>(dev->bandBufSz));
    ok = false;
  }
  // The first failure clears ok, and every later step is then skipped.
  ok = ok && MakeBandBitmap(dev, dev->pBandBufMem, &dev->hsurf, &dev->psoBand, "EngCreateBitmap for hsurf Fail, %ld!",
                            "EngLockSurface for psurf Fail!", "EngAssociateSurface for hsurf Fail!");
  if (ok && twin)
    ok = MakeBandBitmap(dev, dev->pTwinBufMem, &dev->hTwinBitmap, &dev->psoTwin,
                        "EngCreateBitmap for hTwinBitmap Fail, %ld!", "EngLockSurface for pTwinSurf Fail!", nullptr);
  if (ok && quality)
    ok = MakeBandBitmap(dev, dev->pBitBltBufMem, &dev->hBitBltBitmap, &dev->psoBitBlt,
                        "EngCreateBitmap for hBitBltBitmap Fail, %ld!", "EngLockSurface for pBitBltSurf Fail!", nullptr);
  if (ok) {
    // GMEM_FIXED memory and BMF_NOZEROINIT bitmaps are not zeroed, so each band buffer is filled
    // with 0xFF before drawing.
    std::memset(dev->pBandBufMem, 0xFF, dev->bandBufSz);
    if (dev->pTwinBufMem) std::memset(dev->pTwinBufMem, 0xFF, dev->bandBufSz);
    if (dev->pBitBltBufMem) std::memset(dev->pBitBltBufMem, 0xFF, dev->bandBufSz);
    const bool deep = EPTYPE_BPP(dev->epType) >= 8;
    // Deep pixel types take one byte per pixel; others take one bit, with lines rounded up to
    // whole bytes: 4961 x 7016 at one bit gives 621 x 7016 = 4,356,936 bytes.
    SIZE_T size = deep ? static_cast<SIZE_T>(dev->XPhys) * dev->YPhys
                       : static_cast<SIZE_T>(dev->outYPhys) * ((dev->outXPhys + 7) / 8);
    // Deep pages of a colour printer get four times that size.
    if (deep && (dev->DriverFeature & DRVF_COLOR_PRINTER)) size *= 4;
    dev->PageMemSize = size;
    if (!(dev->pPageMem[0] = AllocFixed(size))) {
      DBG_Msg(DBG_ERROR, "MEMALLOC for feedingBuf Fail!");
      ok = false;
    } else if (twin && !(dev->pPageMem[1] = AllocFixed(size))) {
      DBG_Msg(DBG_ERROR, "MEMALLOC for twin color feedingBuf Fail!");
      ok = false;
    }
  }
  if (ok) {
    SIZEL size = {static_cast<LONG>(dev->bandBufW), static_cast<LONG>(dev->bandBufH)};
    HSURF hs = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(dev), size, BitmapFormat(dev->epType));
    if (!hs) {
      DBG_Msg(DBG_ERROR, "EngCreateDeviceSurface for hsurf1 Fail!");
      ok = false;
    } else {
      dev->hsurf1 = hs;
      // A band covering the whole page leaves the surface unmarked; otherwise the engine draws the
      // page band by band.
      if (dev->BandFitsPage) {
        DBG_Msg(DBG_INFO, "No Banding");
      } else {
        DBG_Msg(DBG_INFO, "Banding");
        EngMarkBandingSurface(hs);
      }
      if (!EngAssociateSurface(hs, static_cast<HDEV>(dev->hdev), kHookMask)) {
        DBG_Msg(DBG_ERROR, "EngAssociateSurface for hsurf1 Fail!");
        ok = false;
      }
    }
  }
  // Any failure releases every partial allocation and returns null.
  if (!ok) {
    ReleaseSurfaces(dev);
    return nullptr;
  }
  return static_cast<HSURF>(dev->hsurf1);
}

VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  DBG_Scope scope("DrvDisableSurface");
  DeviceRecord* dev = ValidatePDEV(dhpdev);
  if (!dev) return;
  // Page_TerminateThread runs first, so the buffers are freed only after it returns.
  dev->ExitAllThread = 1;
  Page_TerminateThread(dev);
  ReleaseSurfaces(dev);
}
