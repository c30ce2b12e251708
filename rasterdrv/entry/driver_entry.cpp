// The driver's front door: the three exported entry points and the table of
// the 31 graphics functions the driver hooks.
#include <bit>

#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "settings.h"
#include "winddi.h"

#ifndef ERROR_BAD_DRIVER_LEVEL
#define ERROR_BAD_DRIVER_LEVEL 119L
#endif

namespace {

// OS version code, taken once when the module is loaded.
DWORD g_OSVersion = [] {
  // This runs during static initialisation, before any entry point is called, so the debug module
  // kind is set before the first log message.
  DBG_SetModuleKind(DBG_KIND_DRV);
  return MISC_GetOSVersion();
}();

// Cached answer of IsMetricCountry (-1 until asked).
int g_MetricCountry = -1;

// The engine calls each entry through its own type; the table stores them
// as the generic PFN.
template <class F>
PFN AsPfn(F f) {
  // std::bit_cast only compiles when F and PFN have the same size, so a mismatched pointer type
  // fails the build instead of being silently narrowed.
  return std::bit_cast<PFN>(f);
}
// Each hook is paired with its INDEX_ constant, so the engine finds a hook by that index and not
// by its position in the table.
#define DRVFN_ENTRY(name) {INDEX_##name, AsPfn(&name)}
const DRVFN kHookTable[] = {
    DRVFN_ENTRY(DrvDisableDriver),     DRVFN_ENTRY(DrvEnablePDEV),      DRVFN_ENTRY(DrvResetPDEV),
    DRVFN_ENTRY(DrvCompletePDEV),      DRVFN_ENTRY(DrvDisablePDEV),     DRVFN_ENTRY(DrvEnableSurface),
    DRVFN_ENTRY(DrvDisableSurface),    DRVFN_ENTRY(DrvLineTo),          DRVFN_ENTRY(DrvStrokePath),
    DRVFN_ENTRY(DrvStrokeAndFillPath), DRVFN_ENTRY(DrvFillPath),        DRVFN_ENTRY(DrvRealizeBrush),
    DRVFN_ENTRY(DrvDitherColor),       DRVFN_ENTRY(DrvBitBlt),          DRVFN_ENTRY(DrvStretchBlt),
    DRVFN_ENTRY(DrvCopyBits),          DRVFN_ENTRY(DrvPlgBlt),          DRVFN_ENTRY(DrvAlphaBlend),
    DRVFN_ENTRY(DrvGradientFill),      DRVFN_ENTRY(DrvTransparentBlt),  DRVFN_ENTRY(DrvPaint),
    DRVFN_ENTRY(DrvGetGlyphMode),      DRVFN_ENTRY(DrvTextOut),         DRVFN_ENTRY(DrvSendPage),
    DRVFN_ENTRY(DrvStartPage),         DRVFN_ENTRY(DrvStartDoc),        DRVFN_ENTRY(DrvEndDoc),
    DRVFN_ENTRY(DrvStartBanding),      DRVFN_ENTRY(DrvNextBand),        DRVFN_ENTRY(DrvQueryPerBandInfo),
    DRVFN_ENTRY(DrvEscape),
};
// The build fails if a hook is added to or removed from the table without this count being
// changed.
static_assert(sizeof(kHookTable) / sizeof(kHookTable[0]) == 31);

}  // namespace

DWORD Drv_GetOSVersion(void) { return g_OSVersion; }

extern "C" DECLSPEC_EXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf,
                                                            PDWORD pcbNeeded) {
  DBG_Scope scope("DrvQueryDriverInfo");
  // Only the user-mode query is answered; any other mode fails with ERROR_INVALID_PARAMETER.
  if (dwMode != DRVQUERY_USERMODE) {
    DBG_Msg(DBG_ERROR, "%s:: Unknown dwMode in DrvQueryDriverInfo: %d", "rasterdrv", static_cast<int>(dwMode));
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The needed size is reported before the buffer is checked, so a caller passing a null or short
  // buffer still learns it must supply one DWORD.
  if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
  if (!pBuffer || cbBuf < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *static_cast<DWORD*>(pBuffer) = 1;
  return TRUE;
}

extern "C" DECLSPEC_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  DBG_Scope scope("DrvEnableDriver");
  // An engine below the NT4 DDI level is refused with ERROR_BAD_DRIVER_LEVEL.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4) {
    DBG_Msg(DBG_ERROR, "EngineVersion(%08lx) < Request(%08lx)", static_cast<unsigned long>(iEngineVersion),
            static_cast<unsigned long>(DDI_DRIVER_VERSION_NT4));
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  // A cj larger than DRVENABLEDATA is accepted; only the version, count and table fields are
  // written.
  if (!pded || cj < sizeof(DRVENABLEDATA)) {
    DBG_Msg(DBG_ERROR, "cb=%ld, should be %ld", static_cast<long>(cj), static_cast<long>(sizeof(DRVENABLEDATA)));
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The cache goes back to -1, the not-yet-asked value, before IsMetricCountry is asked again
  // below.
  g_MetricCountry = -1;
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  pded->c = sizeof(kHookTable) / sizeof(kHookTable[0]);
  // The const_cast is needed because the DRVENABLEDATA field is a non-const pointer.
  pded->pdrvfn = const_cast<DRVFN*>(kHookTable);
  g_MetricCountry = IsMetricCountry();
  // Only the low 16 bits are tested; a value below 0x80 there is raised to 0x80 and the high half
  // is kept, e.g. 0x00060002 becomes 0x00060080.
  if ((g_OSVersion & 0xFFFF) < 0x80) {
    g_OSVersion = (g_OSVersion & 0xFFFF0000u) | 0x80;
    DBG_Msg(DBG_INFO, "Get OS version maybe Fail!");
  }
  return TRUE;
}

// The body only opens a debug scope; nothing is released here.
extern "C" DECLSPEC_EXPORT VOID APIENTRY DrvDisableDriver(void) { DBG_Scope scope("DrvDisableDriver"); }

// Every request answers DCR_HALFTONE, so the engine halftones the colour and the driver does no
// dithering of its own.
ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_HALFTONE; }
ULONG APIENTRY DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return 1; }
