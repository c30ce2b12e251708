// A small printer graphics driver for tests: it enables a device of a chosen
// format and size, hooks the drawing functions it is told to, records every
// call it receives and draws hooked calls through the engine services on its
// own bitmap. With a band height it bands: the surface is one band, and
// DrvNextBand collects each band into a page image.
#pragma once

#include "windows.h"
#include "winddi.h"

typedef struct TESTDRV_CONFIG {
  ULONG iFormat;      // BMF_1BPP, BMF_8BPP or BMF_24BPP
  LONG cx, cy;        // page size in pixels
  LONG cyBand;        // band height; 0 or >= cy: no banding
  FLONG flHooks;      // hooks asked for in EngAssociateSurface
  ULONG cxCell, cyCell;  // user halftone cell; 0: the standard 8 x 8 pattern
  const BYTE* pCell;
  BOOL bRealizeBrush;  // answer of DrvRealizeBrush
  ULONG ulDpi;
} TESTDRV_CONFIG;

typedef struct TESTDRV_CALL {
  ULONG iFunc;          // INDEX_Drv*
  ROP4 rop4;
  MIX mix;
  ULONG iMode;          // stretch mode, hatch index, escape number ...
  BYTE iDComplexity;    // of the clip, 0xFF without one
  RECTL rcl;            // destination rectangle where the call has one
  ULONG cGlyphs;
  ULONG cxPattern, cyPattern, iPatternFormat;  // DrvRealizeBrush
  ULONG aulPalette[2];  // DrvRealizeBrush: the pattern's first two colours
  ULONG rgb;            // DrvDitherColor colour, brush colour where known
  ULONG ulJobId;
  SURFOBJ* pso;
} TESTDRV_CALL;

#ifdef __cplusplus
extern "C" {
#endif
DECLSPEC_EXPORT void TestDrv_Configure(const TESTDRV_CONFIG* pcfg);
DECLSPEC_EXPORT void TestDrv_ClearCalls(void);
DECLSPEC_EXPORT ULONG TestDrv_CallCount(void);
DECLSPEC_EXPORT const TESTDRV_CALL* TestDrv_GetCall(ULONG i);
// Number of calls of one function.
DECLSPEC_EXPORT ULONG TestDrv_CountOf(ULONG iFunc);
// The page image: the assembled bands when banding, else the surface bits.
DECLSPEC_EXPORT const BYTE* TestDrv_PageBits(LONG* plDelta);
#ifdef __cplusplus
}
#endif
