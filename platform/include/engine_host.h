// The graphics engine seen from the application side (device contexts, the
// banding loop): building the objects a driver receives, keeping track of
// the driver's device, and calling a drawing operation either through the
// driver's hook or through the engine's own Eng* service.
//
// Typical use for one printer device context:
//   DRVENABLEDATA ded;  DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof ded, &ded);
//   HDEV hdev = EngHost_CreateDevice(&ded, hPrinter, L"...librasterdrv.so", NULL);
//   DHPDEV dhpdev = DrvEnablePDEV(dm, ..., &gdiinfo, ..., &devinfo, hdev, name, hPrinter);
//   EngHost_CompleteDevice(hdev, dhpdev, &gdiinfo, &devinfo);
//   DrvCompletePDEV(dhpdev, hdev);
//   HSURF hsurf = DrvEnableSurface(dhpdev);      SURFOBJ* pso = EngLockSurface(hsurf);
//   ... objects made here, drawing through EngHost_BitBlt(pso, ...) etc. ...
//   EngUnlockSurface(pso); DrvDisableSurface(dhpdev); DrvDisablePDEV(dhpdev);
//   EngHost_DeleteDevice(hdev);
// Coordinates are device pixels of the surface drawn on; when a page is
// replayed band by band the caller translates them by the band origin.
// All functions are safe to call with NULL or stale objects (they fail).
#pragma once

#include "winddi.h"

WINAPI_BEGIN

// ---- devices -------------------------------------------------------------------------
// Creates the engine's device for a driver whose DrvEnableDriver filled pded
// (the function table is copied). hPrinter is the spooler handle used by
// EngCheckAbort; the names are what EngGetDriverName and
// EngGetPrinterDataFileName return (either may be NULL).
HDEV EngHost_CreateDevice(const DRVENABLEDATA* pded, HANDLE hPrinter, LPCWSTR pwszDriverName,
                          LPCWSTR pwszDataFileName);
// Records what DrvEnablePDEV returned: the driver's device record, its
// GDIINFO (the halftone cell is copied: HT_PATSIZE_USER cells from
// cxHTPat x cyHTPat bytes at pHTPatA, or a built-in cell of the standard
// size) and its DEVINFO (default palette, dither format). Call it again
// after DrvResetPDEV with the new record.
BOOL EngHost_CompleteDevice(HDEV hdev, DHPDEV dhpdev, const GDIINFO* pgi, const DEVINFO* pdi);
VOID EngHost_DeleteDevice(HDEV hdev);
// The driver's function of that INDEX_Drv* number, or NULL.
PFN EngHost_GetDriverFunction(HDEV hdev, ULONG iFunc);
DHPDEV EngHost_GetDhpdev(HDEV hdev);
HANDLE EngHost_GetPrinter(HDEV hdev);

// EngCheckAbort asks this function (set by the spooler side) whether the job
// printing on the device was cancelled. Without one it answers FALSE.
typedef BOOL (*ENG_ABORT_QUERY)(void* context, HDEV hdev, HANDLE hPrinter);
VOID Eng_SetAbortQuery(ENG_ABORT_QUERY pfn, void* context);

// ---- surfaces ----------------------------------------------------------------------------
// EngLockSurface(hsurf) gives the SURFOBJ of any surface, including the
// driver's device surface from DrvEnableSurface. These report what the
// driver declared for it.
FLONG EngHost_GetSurfaceHooks(SURFOBJ* pso);   // flags of EngAssociateSurface/EngModifySurface
BOOL EngHost_IsBandingSurface(SURFOBJ* pso);   // EngMarkBandingSurface was called
HDEV EngHost_GetSurfaceDevice(SURFOBJ* pso);   // the associated device or NULL

// ---- clip objects ------------------------------------------------------------------------
// The region is the union of the c rectangles (any order, may overlap),
// cut to *prclLimit when given. With no rectangles the region is *prclLimit
// (DC_RECT); with neither, the clip is DC_TRIVIAL. A region of one
// rectangle is DC_RECT, anything else DC_COMPLEX, enumerated as
// non-overlapping rectangles in bands from top to bottom. Each clip made here
// has its own non-zero iUniq.
CLIPOBJ* EngHost_CreateClip(const RECTL* prcl, ULONG c, const RECTL* prclLimit);
VOID EngHost_DeleteClip(CLIPOBJ* pco);
BOOL EngHost_IsClipEmpty(CLIPOBJ* pco);

// ---- brushes --------------------------------------------------------------------------------
// Brushes are made for a target surface (normally the device surface). A
// solid colour that the target's palette holds exactly is a solid brush;
// other colours on a 1-bit or indexed target are halftoned with the device's
// cell (the driver's DrvDitherColor is asked first when it has one; DCR_SOLID
// takes the nearest palette colour). Colours are 0x00BBGGRR.
BRUSHOBJ* EngHost_CreateSolidBrush(SURFOBJ* psoTarget, ULONG rgb);
// HS_* hatch (0..5) drawn in rgbFore over rgbBack.
BRUSHOBJ* EngHost_CreateHatchBrush(SURFOBJ* psoTarget, ULONG iHatch, ULONG rgbFore, ULONG rgbBack);
// A pattern from an engine bitmap (1, 8 or 24 bpp; copied). pulColors is the
// pattern's palette for indexed formats (for 1 bpp: colour of bit 0, colour
// of bit 1); NULL means black/white for 1 bpp and a grey ramp for 8 bpp.
BRUSHOBJ* EngHost_CreatePatternBrush(SURFOBJ* psoTarget, SURFOBJ* psoPattern, const ULONG* pulColors,
                                     ULONG cColors);
VOID EngHost_DeleteBrush(BRUSHOBJ* pbo);

// ---- colour translation -------------------------------------------------------------------
// Translation from a source of format iSrcFormat (BMF_*; palette pulSrcColors
// for indexed formats, NULL for the default ramp) to the destination
// surface's colours: XO_TABLE for indexed sources, XO_TRIVIAL when nothing
// changes, otherwise a translation answered by XLATEOBJ_iXlate.
XLATEOBJ* EngHost_CreateXlate(ULONG iSrcFormat, const ULONG* pulSrcColors, ULONG cSrcColors, SURFOBJ* psoDest);
VOID EngHost_DeleteXlate(XLATEOBJ* pxlo);

// ---- paths ------------------------------------------------------------------------------------
// Points are 28.4 fixed point device coordinates (LTOFX(x) for whole pixels).
PATHOBJ* EngHost_CreatePath(void);
BOOL EngHost_PathMoveTo(PATHOBJ* ppo, POINTFIX pt);
BOOL EngHost_PathLineTo(PATHOBJ* ppo, const POINTFIX* ppt, ULONG c);
BOOL EngHost_PathBezierTo(PATHOBJ* ppo, const POINTFIX* ppt, ULONG c);  // c a multiple of 3
BOOL EngHost_PathCloseFigure(PATHOBJ* ppo);
// Adds a closed ellipse inscribed in the rectangle (four Bézier arcs).
BOOL EngHost_PathAddEllipse(PATHOBJ* ppo, const RECTFX* prcfx);
VOID EngHost_DeletePath(PATHOBJ* ppo);

// ---- fonts and strings ---------------------------------------------------------------------
// A font from a LOGFONTW (face through fontconfig; lfHeight < 0: character
// height in pixels, > 0: cell height, 0: 12 points at dpiY; lfWeight,
// lfItalic, lfEscapement in tenths of a degree, counter-clockwise).
// Glyphs are rendered as 1-bit bitmaps (FO_GLYPHBITS).
FONTOBJ* EngHost_CreateFont(const LOGFONTW* plf, ULONG dpiX, ULONG dpiY);
VOID EngHost_DeleteFont(FONTOBJ* pfo);
// Ascent and descent (pixels, both positive) and the recommended line height.
BOOL EngHost_GetFontMetrics(FONTOBJ* pfo, LONG* plAscent, LONG* plDescent, LONG* plHeight);
// Width of the text along the baseline and the cell height (ascent + descent).
BOOL EngHost_GetTextExtent(FONTOBJ* pfo, LPCWSTR pwsz, ULONG cwc, SIZEL* psizl);
// A string object for cwc characters whose first glyph origin (on the
// baseline) is (x, y). pdx, when given, holds the advance of each character
// in pixels along the escapement direction. rclBkGround is the cell box.
STROBJ* EngHost_CreateString(FONTOBJ* pfo, LPCWSTR pwsz, ULONG cwc, LONG x, LONG y, const LONG* pdx);
VOID EngHost_DeleteString(STROBJ* pstro);

// ---- drawing: the driver's hook when the surface hooks it, else Eng* --------------------------
BOOL EngHost_BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
// DrvCopyBits when hooked, else DrvBitBlt (SRCCOPY) when that is hooked, else EngCopyBits.
BOOL EngHost_CopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                      POINTL* pptlSrc);
BOOL EngHost_StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                        ULONG iMode);
// DrvStretchBltROP when hooked; a source copy goes to the stretch hook;
// other ROPs stretch into a temporary bitmap that goes through the bit-block
// transfer hook (or EngBitBlt).
BOOL EngHost_StretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                           POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL EngHost_PlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                    ULONG iMode);
BOOL EngHost_AlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                        RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL EngHost_TransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                            RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL EngHost_GradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                          PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
BOOL EngHost_Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL EngHost_FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                      FLONG flOptions);
BOOL EngHost_StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                        POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL EngHost_StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                               LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                               FLONG flOptions);
BOOL EngHost_LineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                    RECTL* prclBounds, MIX mix);
BOOL EngHost_TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                     BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

WINAPI_END
