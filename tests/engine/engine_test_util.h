// Helpers of the engine tests: a device of the test driver, pixel access
// and PNG output of surfaces.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_host.h"
#include "testdrv.h"
#include "windows.h"

namespace enginetest {

// A device of the test driver, enabled the way the application side does it.
struct TestDevice {
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  GDIINFO gi{};
  DEVINFO di{};

  explicit TestDevice(const TESTDRV_CONFIG& cfg) {
    TestDrv_Configure(&cfg);
    DRVENABLEDATA ded{};
    EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof ded, &ded));
    hdev = EngHost_CreateDevice(&ded, nullptr, u"testdrv", u"testdrv.dat");
    dhpdev = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di,
                           hdev, nullptr, nullptr);
    EXPECT_TRUE(EngHost_CompleteDevice(hdev, dhpdev, &gi, &di));
    DrvCompletePDEV(dhpdev, hdev);
    hsurf = DrvEnableSurface(dhpdev);
    pso = EngLockSurface(hsurf);
    TestDrv_ClearCalls();
  }
  ~TestDevice() {
    if (pso) EngUnlockSurface(pso);
    DrvDisableSurface(dhpdev);
    DrvDisablePDEV(dhpdev);
    EngHost_DeleteDevice(hdev);
  }
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;
};

inline TESTDRV_CONFIG Config(ULONG fmt, LONG cx, LONG cy, FLONG hooks = 0) {
  TESTDRV_CONFIG c{};
  c.iFormat = fmt;
  c.cx = cx;
  c.cy = cy;
  c.flHooks = hooks;
  c.bRealizeBrush = TRUE;
  c.ulDpi = 600;
  return c;
}

inline int Bpp(const SURFOBJ* so) {
  switch (so->iBitmapFormat) {
    case BMF_1BPP: return 1;
    case BMF_8BPP: return 8;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

inline const BYTE* Row(const SURFOBJ* so, LONG y) {
  return static_cast<const BYTE*>(so->pvScan0) + (ptrdiff_t)y * so->lDelta;
}
inline BYTE* Row(SURFOBJ* so, LONG y) { return static_cast<BYTE*>(so->pvScan0) + (ptrdiff_t)y * so->lDelta; }

// Raw pixel value (1 bpp: bit; 8: byte; 24: B | G << 8 | R << 16).
inline ULONG Pixel(const SURFOBJ* so, LONG x, LONG y) {
  const BYTE* r = Row(so, y);
  switch (Bpp(so)) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 8: return r[x];
    case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
    default: return 0;
  }
}
inline void SetPixel(SURFOBJ* so, LONG x, LONG y, ULONG v) {
  BYTE* r = Row(so, y);
  switch (Bpp(so)) {
    case 1:
      if (v & 1) r[x >> 3] |= (BYTE)(0x80 >> (x & 7));
      else r[x >> 3] &= (BYTE) ~(0x80 >> (x & 7));
      break;
    case 8: r[x] = (BYTE)v; break;
    case 24: r[3 * x] = (BYTE)v; r[3 * x + 1] = (BYTE)(v >> 8); r[3 * x + 2] = (BYTE)(v >> 16); break;
  }
}

// An engine bitmap, deleted with the object.
struct Bitmap {
  HSURF h = nullptr;
  SURFOBJ* so = nullptr;
  Bitmap(LONG cx, LONG cy, ULONG fmt) {
    h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, fmt, BMF_TOPDOWN, nullptr));
    so = EngLockSurface(h);
  }
  ~Bitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(h);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
};

// Writes a surface as PNG (1 bpp: bit 1 white; 8 bpp: grey; 24 bpp: BGR).
bool WritePng(const SURFOBJ* so, const std::string& path);

// A fresh temporary folder, removed at destruction.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
};

}  // namespace enginetest
