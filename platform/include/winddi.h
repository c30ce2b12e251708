// Driver interface of the graphics engine (user-mode printer graphics
// drivers): the objects the engine hands to a driver (SURFOBJ, CLIPOBJ,
// BRUSHOBJ, XLATEOBJ, PATHOBJ, STROBJ, FONTOBJ ...), the enable records
// (DRVENABLEDATA, GDIINFO, DEVINFO), the constants (INDEX_Drv*, HOOK_*,
// BMF_*, GCAPS_*, HT_* ...), the Drv* entry points a driver exports and the
// Eng* services the engine offers. Names, numbers and record layouts follow
// the Windows x64 documentation of the DDI.
//
// Surface pixel formats used by the engine services:
//   BMF_1BPP  leftmost pixel in the most significant bit; with the usual
//             two-entry device palette (black, white) bit 0 is black.
//   BMF_8BPP  one palette index per pixel; without a device palette the
//             palette is a grey ramp (index v = grey v).
//   BMF_24BPP three bytes per pixel: blue, green, red.
// Colours in palettes and brush colours are ULONGs with red in the low byte
// (0x00BBGGRR, as COLORREF).
#pragma once

#include <stdarg.h>

#include "winbase.h"
#include "wingdi.h"  // LOGFONTW, COLORREF, HBITMAP, HPALETTE, stretch modes

// ---- handles and scalar types ---------------------------------------------------
typedef struct DHPDEV__* DHPDEV;  // the driver's device record
typedef struct DHSURF__* DHSURF;  // the driver's surface record
typedef struct HSURF__* HSURF;    // an engine surface
typedef struct HDEV__* HDEV;      // the engine's device
typedef struct HSEMAPHORE__* HSEMAPHORE;
typedef struct HDRVOBJ__* HDRVOBJ;
#ifndef PLAT_HBITMAP_DEFINED
#define PLAT_HBITMAP_DEFINED
typedef struct HBITMAP__* HBITMAP;
#endif
#ifndef PLAT_HPALETTE_DEFINED
#define PLAT_HPALETTE_DEFINED
typedef struct HPALETTE__* HPALETTE;
#endif

// Glyph handles are 32-bit numbers chosen by the engine; the all-ones value is reserved as
// HGLYPH_INVALID below.
typedef ULONG HGLYPH;
// A ROP4 carries two ROP3 bytes, laid out as described at the raster operation constants;
// DrvBitBlt and EngBitBlt take it by value.
typedef ULONG ROP4;
typedef ULONG MIX;
typedef LONG PTRDIFF32;  // not used in records
// PTRDIFF is pointer-sized, so each dp* offset field of IFIMETRICS takes 8 bytes on x64; the
// layout check puts dpwszFamilyName at 8, right after the two ULONG size fields.
typedef ptrdiff_t PTRDIFF;
typedef LONG LDECIMAL;
typedef FLOAT FLOATL;  // user mode: plain single precision
// FWORD holds signed 16-bit font design units; every fwd* metric in IFIMETRICS has this type.
typedef SHORT FWORD;
// A 16-bit colour channel, the type of the four channels of each TRIVERTEX.
typedef USHORT COLOR16;
typedef USHORT* PUSHORT;
typedef CHAR* PCHAR;
// Generic entry point type of the DRVFN table. Windows declares it as
// returning LONG_PTR; here it returns void, the one function type GCC lets
// every entry point be cast to and from without -Wcast-function-type
// warnings. Cast to the entry point's own type (PFN_Drv*) before calling.
typedef void(APIENTRY* PFN)(void);

// Casting -1 to the 32-bit ULONG gives 0xFFFFFFFF.
#define HGLYPH_INVALID ((HGLYPH)-1)

// The same 4 bytes read either as a float or as a LONG. LINEATTRS uses it for the line width and
// the style entries, and the reader picks the member, e.g. the float one for geometric lines
// (LA_GEOMETRIC).
typedef union _FLOAT_LONG {
  FLOATL e;
  LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

// 28.4 fixed point: FIX is in wintypes.h.
#define FIX_SCALE 16
// FIX_SHIFT has to stay log2 of FIX_SCALE (16 = 1 << 4) for the conversion macros below to agree
// with the 28.4 format.
#define FIX_SHIFT 4
// Multiplies by 16: 3 pixels become 48. The shift overflows a 32-bit FIX once the magnitude of x
// reaches 2^27.
#define LTOFX(x) ((FIX)((x) << FIX_SHIFT))
// Drops the 4 fraction bits. On a compiler whose signed right shift is arithmetic, negative values
// round toward minus infinity: -1 (that is, -1/16) gives -1, not 0.
#define FXTOL(x) ((LONG)((x) >> FIX_SHIFT))
// Computes exactly what FXTOL does; the name states the floor rounding outright.
#define FXTOLFLOOR(x) ((LONG)((x) >> FIX_SHIFT))
// Adding 15 before the shift rounds up any nonzero fraction: 17 (1 1/16) gives 32 >> 4 = 2, while
// 16 (exactly 1) gives 31 >> 4 = 1.
#define FXTOLCEILING(x) ((LONG)(((x) + 15) >> FIX_SHIFT))
// Keeps one fraction bit (the half), adds one and then drops it, so halves round upward: 24 (1.5)
// goes 3, 4, 2; 23 goes 2, 3, 1; -24 (-1.5) goes -3, -2, -1.
#define FXTOLROUND(x) ((LONG)((((x) >> 3) + 1) >> 1))

// A device point in 28.4 fixed point, the form of every point PATHDATA hands out.
typedef struct _POINTFIX {
  FIX x;
  FIX y;
} POINTFIX, *PPOINTFIX;

// Bounds in the same 28.4 units, as PATHOBJ_vGetBounds returns them.
typedef struct _RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
} RECTFX, *PRECTFX;

// A point with a 64-bit integer per axis, used for the glyph advance vector ptqD of GLYPHDATA.
typedef struct _POINTQF {
  LARGE_INTEGER x;
  LARGE_INTEGER y;
} POINTQF, *PPOINTQF;

// A point in single-precision floats.
typedef struct _POINTE {
  FLOATL x;
  FLOATL y;
} POINTE, *PPOINTE;

// ---- GDI records shared with the application side --------------------------------
#ifndef PLAT_PALETTEENTRY_DEFINED
#define PLAT_PALETTEENTRY_DEFINED
// Red comes first, so on little-endian x64 the four bytes read as one ULONG give 0x00BBGGRR when
// peFlags is zero: the colour layout described at the top.
typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;
#endif

#ifndef PLAT_COLORADJUSTMENT_DEFINED
#define PLAT_COLORADJUSTMENT_DEFINED
// Twelve two-byte fields, 24 bytes as checked below; caSize holds that size.
typedef struct tagCOLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT, *LPCOLORADJUSTMENT;
#endif

#ifndef PLAT_TRIVERTEX_DEFINED
#define PLAT_TRIVERTEX_DEFINED
// A gradient vertex: a device position plus four 16-bit channels. pVertex of DrvGradientFill and
// EngGradientFill points at an array of nVertex of these.
typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX, *LPTRIVERTEX;
// Three indices into the vertex array; pMesh points at nMesh of these records when the mode is
// GRADIENT_FILL_TRIANGLE.
typedef struct _GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
} GRADIENT_TRIANGLE, *PGRADIENT_TRIANGLE;
// Two vertex indices naming opposite corners, used with the two rectangle modes.
typedef struct _GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;
#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002
// Masks the fill mode out of ulMode: ulMode & GRADIENT_FILL_OP_FLAG gives 0, 1 or 2 for the three
// modes above.
#define GRADIENT_FILL_OP_FLAG 0x000000ff
#endif

#ifndef PLAT_BLENDFUNCTION_DEFINED
#define PLAT_BLENDFUNCTION_DEFINED
// Passed inside BLENDOBJ to DrvAlphaBlend and EngAlphaBlend. SourceConstantAlpha 255 applies the
// source at full weight, and AlphaFormat AC_SRC_ALPHA asks for per-pixel alpha taken from the
// source.
typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
#endif

#ifndef PLAT_PANOSE_DEFINED
#define PLAT_PANOSE_DEFINED
// Ten classification bytes; IFIMETRICS embeds this record at offset 200.
typedef struct tagPANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
} PANOSE, *LPPANOSE;
#endif

// Stretch modes (EngStretchBlt iMode); also in wingdi.h.
#ifndef BLACKONWHITE
#define BLACKONWHITE 1
// Each value is a choice for the iMode of EngStretchBlt and DrvStretchBlt; HALFTONE is the mode
// that draws on the COLORADJUSTMENT and halftone origin arguments.
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#endif

// ---- driver enable ---------------------------------------------------------------
#define DDI_DRIVER_VERSION_NT4 0x00020000
// Values for DRVENABLEDATA.iDriverVersion, through which DrvEnableDriver reports the interface
// revision its table follows.
#define DDI_DRIVER_VERSION_SP3 0x00020003
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100
#define DDI_DRIVER_VERSION_NT5_01_SP1 0x00030101
#define GDI_DRIVER_VERSION 0x4000

// A dwMode value for DrvQueryDriverInfo that asks whether the driver runs in user mode.
#define DRVQUERY_USERMODE 0x00000001

// One entry of the driver's function table: an INDEX_Drv* number and the entry point, stored as
// the generic PFN. On x64 four padding bytes follow iFunc, so pfn sits at 8 and each entry is 16
// bytes.
typedef struct _DRVFN {
  ULONG iFunc;
  PFN pfn;
} DRVFN, *PDRVFN;

// Filled by DrvEnableDriver; c counts the entries at pdrvfn. The engine finds each entry point by
// its iFunc, so the table lists only the functions the driver implements, in any order.
typedef struct tagDRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

// These index values are fixed by the interface and are not consecutive, so they cannot be treated
// as a dense range.
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvAssertMode 5L
#define INDEX_DrvOffset 6L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvDisableDriver 8L
#define INDEX_DrvCreateDeviceBitmap 10L
#define INDEX_DrvDeleteDeviceBitmap 11L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvDitherColor 13L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvPaint 17L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvSetPalette 22L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvDrawEscape 25L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvQueryFontTree 27L
#define INDEX_DrvQueryFontData 28L
#define INDEX_DrvSetPointerShape 29L
#define INDEX_DrvMovePointer 30L
#define INDEX_DrvLineTo 31L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvGetGlyphMode 37L
#define INDEX_DrvSynchronize 38L
#define INDEX_DrvSaveScreenBits 40L
#define INDEX_DrvGetModes 41L
#define INDEX_DrvFree 42L
#define INDEX_DrvDestroyFont 43L
#define INDEX_DrvQueryFontCaps 44L
#define INDEX_DrvLoadFontFile 45L
#define INDEX_DrvUnloadFontFile 46L
#define INDEX_DrvFontManagement 47L
#define INDEX_DrvQueryTrueTypeTable 48L
#define INDEX_DrvQueryTrueTypeOutline 49L
#define INDEX_DrvGetTrueTypeFile 50L
#define INDEX_DrvQueryFontFile 51L
#define INDEX_DrvMovePanning 52L
#define INDEX_DrvQueryAdvanceWidths 53L
#define INDEX_DrvSetPixelFormat 54L
#define INDEX_DrvDescribePixelFormat 55L
#define INDEX_DrvSwapBuffers 56L
#define INDEX_DrvStartBanding 57L
#define INDEX_DrvNextBand 58L
#define INDEX_DrvGetDirectDrawInfo 59L
#define INDEX_DrvEnableDirectDraw 60L
#define INDEX_DrvDisableDirectDraw 61L
#define INDEX_DrvQuerySpoolType 62L
#define INDEX_DrvIcmCreateColorTransform 64L
#define INDEX_DrvIcmDeleteColorTransform 65L
#define INDEX_DrvIcmCheckBitmapBits 66L
#define INDEX_DrvIcmSetDeviceGammaRamp 67L
#define INDEX_DrvGradientFill 68L
#define INDEX_DrvStretchBltROP 69L
#define INDEX_DrvPlgBlt 70L
#define INDEX_DrvAlphaBlend 71L
#define INDEX_DrvSynthesizeFont 72L
#define INDEX_DrvGetSynthesizedFontFiles 73L
#define INDEX_DrvTransparentBlt 74L
#define INDEX_DrvQueryPerBandInfo 75L
#define INDEX_DrvQueryDeviceSupport 76L
#define INDEX_DrvDeriveSurface 85L
#define INDEX_DrvQueryGlyphAttrs 86L
#define INDEX_DrvNotify 87L
#define INDEX_DrvSynchronizeSurface 88L
#define INDEX_DrvResetDevice 89L
// One past the largest index above (89), so it can size a table indexed by iFunc.
#define INDEX_LAST 90L

// ---- device capabilities ------------------------------------------------------------
typedef struct _CIECHROMA {
  // A colour's chromaticity x and y and its luminance Y, as three LDECIMAL LONGs: 12 bytes.
  LDECIMAL x;
  LDECIMAL y;
  LDECIMAL Y;
} CIECHROMA;

// Seven CIECHROMA records (84 bytes) and nine LDECIMALs (36 bytes) make up the 120 bytes checked
// below.
typedef struct _COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LDECIMAL RedGamma;
  LDECIMAL GreenGamma;
  LDECIMAL BlueGamma;
  LDECIMAL MagentaInCyanDye;
  LDECIMAL YellowInCyanDye;
  LDECIMAL CyanInMagentaDye;
  LDECIMAL YellowInMagentaDye;
  LDECIMAL CyanInYellowDye;
  LDECIMAL MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;

// Device capabilities that a driver writes into the pdevcaps buffer of DrvEnablePDEV, whose size
// arrives as cjCaps. On x64 the fields end at 316, and the three halftone pattern pointers force
// 8-byte alignment, so the record is 320 bytes.
typedef struct _GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  // Line style steps: per pixel, a style advances xStyleStep/denStyleStep along x and
  // yStyleStep/denStyleStep along y.
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  // The printable area's offset from the paper corner, and the full paper size, in device pixels.
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  // Size and data of a caller-supplied halftone pattern, read when ulHTPatternSize is
  // HT_PATSIZE_USER. The pointers start at 280, right after cyHTPat.
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;

#define GDIINFO_VERSION_NT5 0x500  // ulVersion as drivers fill it
#define DT_RASPRINTER_DDI 2        // ulTechnology of a raster printer (DT_RASPRINTER)

// Halftone pattern sizes (ulHTPatternSize).
#define HT_PATSIZE_2x2 0
// Square patterns come in pairs, the plain one on an even value and its _M variant on the next odd
// one, so a plain n x n pattern is 2 * (n/2 - 1): 8x8 gives 6 and 16x16 gives 14.
#define HT_PATSIZE_2x2_M 1
#define HT_PATSIZE_4x4 2
#define HT_PATSIZE_4x4_M 3
#define HT_PATSIZE_6x6 4
#define HT_PATSIZE_6x6_M 5
#define HT_PATSIZE_8x8 6
#define HT_PATSIZE_8x8_M 7
#define HT_PATSIZE_10x10 8
#define HT_PATSIZE_10x10_M 9
#define HT_PATSIZE_12x12 10
#define HT_PATSIZE_12x12_M 11
#define HT_PATSIZE_14x14 12
#define HT_PATSIZE_14x14_M 13
#define HT_PATSIZE_16x16 14
#define HT_PATSIZE_16x16_M 15
#define HT_PATSIZE_SUPERCELL 16
#define HT_PATSIZE_SUPERCELL_M 17
#define HT_PATSIZE_USER 18
// HT_PATSIZE_USER (18) is the largest valid value; the default is the supercell _M variant (17).
#define HT_PATSIZE_MAX_INDEX HT_PATSIZE_USER
#define HT_PATSIZE_DEFAULT HT_PATSIZE_SUPERCELL_M

// Halftone output formats (ulHTOutputFormat).
#define HT_FORMAT_1BPP 0
#define HT_FORMAT_4BPP 2
#define HT_FORMAT_4BPP_IRGB 3
#define HT_FORMAT_8BPP 4
#define HT_FORMAT_16BPP 5
#define HT_FORMAT_24BPP 6
#define HT_FORMAT_32BPP 7

// Halftone flags (flHTFlags).
#define HT_FLAG_SQUARE_DEVICE_PEL 0x00000001
#define HT_FLAG_HAS_BLACK_DYE 0x00000002
#define HT_FLAG_ADDITIVE_PRIMS 0x00000004
#define HT_FLAG_USE_8BPP_BITMASK 0x00000008
#define HT_FLAG_INK_HIGH_ABSORPTION 0x00000010
// Unlike the single-bit flags around it, this mask spans bits 5 and 6, so it holds a two-bit level
// from 0 to 3 in steps of 0x20.
#define HT_FLAG_INK_ABSORPTION_INDICES 0x00000060
#define HT_FLAG_DO_DEVCLR_XFORM 0x00000080
#define HT_FLAG_OUTPUT_CMY 0x00000100
#define HT_FLAG_PRINT_DRAFT_MODE 0x00000200
#define HT_FLAG_INVERT_8BPP_BITMASK_IDX 0x00000400
// Covers the whole top byte, bits 24 to 31: a field value is kept there, not a single flag to
// test.
#define HT_FLAG_8BPP_CMY332_MASK 0xFF000000

// The six orders of the three primaries, for GDIINFO.ulPrimaryOrder.
#define PRIMARY_ORDER_ABC 0
#define PRIMARY_ORDER_ACB 1
#define PRIMARY_ORDER_BAC 2
#define PRIMARY_ORDER_BCA 3
#define PRIMARY_ORDER_CBA 4
#define PRIMARY_ORDER_CAB 5

// Graphics capabilities and default fonts that a driver writes into the pdi buffer of
// DrvEnablePDEV. Each LOGFONTW is 92 bytes, so the three fonts run from 4 to 280. Four padding
// bytes after cyDither align hpalDefault at 296, and the record is 312 bytes.
typedef struct tagDEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  // iDitherFormat holds a BMF_* format number; cxDither by cyDither is the size of the pattern
  // DrvDitherColor fills.
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

// Bits of DEVINFO.flGraphicsCaps, combined with OR.
#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_COLOR_DITHER 0x00000020
#define GCAPS_HORIZSTRIKE 0x00000040
#define GCAPS_VERTSTRIKE 0x00000080
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_VECTORFONT 0x00000200
#define GCAPS_MONO_DITHER 0x00000400
#define GCAPS_ASYNCCHANGE 0x00000800
#define GCAPS_ASYNCMOVE 0x00001000
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS_DIRECTDRAW 0x00004000
#define GCAPS_ARBRUSHOPAQUE 0x00008000
#define GCAPS_PANNING 0x00010000
#define GCAPS_HIGHRESTEXT 0x00040000
#define GCAPS_PALMANAGED 0x00080000
#define GCAPS_DITHERONREALIZE 0x00200000
#define GCAPS_NO64BITMEMACCESS 0x00400000
#define GCAPS_FORCEDITHER 0x00800000
#define GCAPS_GRAY16 0x01000000
#define GCAPS_ICM 0x02000000
#define GCAPS_CMYKCOLOR 0x04000000
#define GCAPS_LAYERED 0x08000000
#define GCAPS_ARBRUSHTEXT 0x10000000
#define GCAPS_SCREENPRECISION 0x20000000
#define GCAPS_FONT_RASTERIZER 0x40000000
#define GCAPS_NUP 0x80000000

// Bits of DEVINFO.flGraphicsCaps2; GCAPS2_JPEGSRC and GCAPS2_PNGSRC go with the BMF_JPEG and
// BMF_PNG source formats.
#define GCAPS2_JPEGSRC 0x00000001
#define GCAPS2_xxxx 0x00000002
#define GCAPS2_PNGSRC 0x00000008
#define GCAPS2_CHANGEGAMMARAMP 0x00000010
#define GCAPS2_ALPHACURSOR 0x00000020
#define GCAPS2_SYNCFLUSH 0x00000040
#define GCAPS2_SYNCTIMER 0x00000080
#define GCAPS2_ICD_MULTIMON 0x00000100
#define GCAPS2_MOUSETRAILS 0x00000200
#define GCAPS2_RESERVED1 0x00000400

// ---- surfaces ------------------------------------------------------------------------
typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  // With DWORD-aligned lines, a 100-pixel BMF_1BPP row needs 13 bytes of pixels and is rounded up
  // to 16. A 100-pixel BMF_24BPP row is 300 bytes, already a multiple of 4.
  LONG lDelta;
  ULONG iUniq;
  // iBitmapFormat holds a BMF_* format number, while fjBitmap holds the separate BMF_* flag bits.
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;

// iBitmapFormat
#define BMF_1BPP 1L
// Formats 1 to 6 hold 1, 4, 8, 16, 24 and 32 bits per pixel; the RLE, JPEG and PNG values describe
// compressed data rather than a plain pixel grid.
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_4RLE 7L
#define BMF_8RLE 8L
#define BMF_JPEG 9L
#define BMF_PNG 10L

// fjBitmap and EngCreateBitmap flags
#define BMF_TOPDOWN 0x0001
// These flags share the BMF_ prefix with the format numbers but form a separate bit set.
// BMF_TOPDOWN (1) equals BMF_1BPP numerically, so test them only against fjBitmap or the fl
// argument of EngCreateBitmap.
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020
#define BMF_WINDOW_BLT 0x0040
#define BMF_UMPDMEM 0x0080
#define BMF_TEMP_ALPHA 0x0100
#define BMF_ACC_NOTIFY 0x8000
#define BMF_RMT_ENTER 0x4000

// iType
#define STYPE_BITMAP 0L
// STYPE_BITMAP surfaces are engine-managed bitmaps that the Eng* drawing calls can render; device
// surfaces and device bitmaps are drawn by the driver through its hooked entry points.
#define STYPE_DEVICE 1L
#define STYPE_DEVBITMAP 3L

// EngAssociateSurface / EngModifySurface hooks
#define HOOK_BITBLT 0x00000001
// Each HOOK_ bit given to EngAssociateSurface or EngModifySurface makes the engine call the
// matching Drv* entry point for that surface instead of drawing the call itself.
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_MOVEPANNING 0x00000800
#define HOOK_SYNCHRONIZE 0x00001000
#define HOOK_STRETCHBLTROP 0x00002000
#define HOOK_SYNCHRONIZEACCESS 0x00004000
#define HOOK_TRANSPARENTBLT 0x00008000
#define HOOK_ALPHABLEND 0x00010000
#define HOOK_GRADIENTFILL 0x00020000
// The OR of every bit above except HOOK_MOVEPANNING (0x800) and HOOK_SYNCHRONIZEACCESS (0x4000):
// all the bits together make 0x3FDFF, and 0x3FDFF minus 0x4800 is 0x3B5FF.
#define HOOK_FLAGS 0x0003b5ff

// EngModifySurface flSurface
#define MS_NOTSYSTEMMEMORY 0x0001
// flSurface bits of EngModifySurface.
#define MS_SHAREDACCESS 0x0002
#define MS_CDDDEVICEBITMAP 0x0004

// ---- clipping ------------------------------------------------------------------------
typedef struct _CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
} CLIPOBJ, *PCLIPOBJ;

// DC_TRIVIAL: no clipping is needed. DC_RECT: clip to rclBounds alone. DC_COMPLEX: enumerate the
// region's rectangles.
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3

#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3

#define TC_RECTANGLES 4
#define TC_PATHOBJ 2

#define OC_BANK_CLIP 1

// The iType of CLIPOBJ_cEnumStart for enumerating rectangles.
#define CT_RECTANGLES 0L

#define CD_RIGHTDOWN 0x00000000
// Bit 0 asks for right-to-left order and bit 1 for bottom-to-top. That is why CD_LEFTDOWN equals
// CD_LEFTWARDS (1), CD_RIGHTUP equals CD_UPWARDS (2) and CD_LEFTUP is 3; CD_ANY (4) leaves the
// order open.
#define CD_LEFTDOWN 0x00000001
#define CD_LEFTWARDS 0x00000001
#define CD_RIGHTUP 0x00000002
#define CD_UPWARDS 0x00000002
#define CD_LEFTUP 0x00000003
#define CD_ANY 0x00000004

// The buffer CLIPOBJ_bEnum fills, with c rectangles following the count. Its declared size, 4 + 16
// = 20 bytes, holds one rectangle; a buffer for n rectangles needs 4 + 16n bytes (164 for 10),
// passed as cj.
typedef struct _ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
} ENUMRECTS;

// ---- brushes ------------------------------------------------------------------------
typedef struct _BRUSHOBJ {
  ULONG iSolidColor;  // device colour index, or 0xFFFFFFFF for a non-solid brush
  PVOID pvRbrush;     // the driver's realisation once made
  FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;

#define BR_DEVICE_ICM 0x01
#define BR_HOST_ICM 0x02
#define BR_CMYKCOLOR 0x04
#define BR_ORIGCOLOR 0x08

// DrvRealizeBrush iHatch: HS_* (0..5) for hatch brushes; values of
// HS_DDI_MAX and above for pattern brushes. RB_DITHERCOLOR marks a solid
// colour (low 24 bits) the driver should dither itself.
#define HS_DDI_MAX 6
// The colour sits in the low 24 bits, so iHatch & 0x00FFFFFF recovers it: 0x800000FF gives
// 0x0000FF, which is red in the 0x00BBGGRR layout.
#define RB_DITHERCOLOR 0x80000000L

// DrvDitherColor
#define DM_DEFAULT 0x00000001
// DM_* are iMode values for DrvDitherColor, and DCR_* are its results. DCR_SOLID keeps a solid
// colour, DCR_DRIVER says the driver filled pul with a dither pattern, and DCR_HALFTONE hands the
// colour to the engine's halftoning.
#define DM_MONOCHROME 0x00000002
#define DCR_SOLID 0
#define DCR_DRIVER 1
#define DCR_HALFTONE 2

// ---- colour translation -------------------------------------------------------------
typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;  // obsolete
  USHORT iDstType;  // obsolete
  ULONG cEntries;
  ULONG* pulXlate;
} XLATEOBJ, *PXLATEOBJ;

#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
#define XO_DEVICE_ICM 0x00000010
#define XO_HOST_ICM 0x00000020

// iPal values for XLATEOBJ_cGetPalette, choosing which palette to read.
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2
#define XO_DESTDCPALETTE 3
#define XO_SRCBITFIELDS 4
#define XO_DESTBITFIELDS 5

// EngCreatePalette modes
#define PAL_INDEXED 0x00000001
// iMode values of EngCreatePalette. PAL_INDEXED takes cColors entries from pulColors;
// PAL_BITFIELDS takes the flRed, flGreen and flBlue masks instead, e.g. 0xF800, 0x07E0 and 0x001F
// for 5-6-5 16-bit pixels.
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008
#define PAL_CMYK 0x00000010

// ---- transforms ------------------------------------------------------------------------
typedef struct _XFORMOBJ {
  // An XFORMOBJ exposes no usable field; read it only through XFORMOBJ_iGetXform and
  // XFORMOBJ_bApplyXform.
  ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;

// A point (x, y) maps to (x*eM11 + y*eM21 + eDx, x*eM12 + y*eM22 + eDy).
typedef struct _XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
} XFORML, *PXFORML;

// GX_* is a transform's complexity as XFORMOBJ_iGetXform reports it. XF_* is the conversion mode
// of XFORMOBJ_bApplyXform; for example, XF_LTOFX turns POINTL input into POINTFIX output.
#define GX_IDENTITY 0L
#define GX_OFFSET 1L
#define GX_SCALE 2L
#define GX_GENERAL 3L
#define XF_LTOL 0L
#define XF_INV_LTOL 1L
#define XF_LTOFX 2L
#define XF_INV_FXTOL 3L

// ---- paths and lines -------------------------------------------------------------------
typedef struct _PATHOBJ {
  // fl holds PO_* bits and cCurves the number of lines and curves; the points themselves come only
  // through PATHOBJ_vEnumStart and PATHOBJ_bEnum.
  FLONG fl;
  ULONG cCurves;
} PATHOBJ, *PPATHOBJ;

#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
// PO_ALL_INTEGERS means that every coordinate's 4 fraction bits are zero, so FXTOL converts them
// exactly.
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008
#define PO_WIDENED 0x00000010

// One batch of path points handed out by PATHOBJ_bEnum: count POINTFIX values at pptfx, with PD_*
// flags for the batch. With PD_BEZIERS, the points after a subpath's start come in groups of
// three: two control points and an end point.
typedef struct _PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;

#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
// All five bits together: 0x1F.
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)

// Fill modes (EngFillPath flOptions)
#define FP_ALTERNATEMODE 1L
// FP_ALTERNATEMODE fills by the even-odd rule, FP_WINDINGMODE by the nonzero winding rule.
#define FP_WINDINGMODE 2L

// Line attributes for stroking. pstyle points at cstyle dash and gap lengths, and elStyleState is
// the position within that style where the path starts. On x64 pstyle is pointer-aligned at 24,
// elStyleState follows at 32, and the record pads to 40.
typedef struct _LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  ULONG cstyle;
  PFLOAT_LONG pstyle;
  FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

// LA_STARTGAP makes the first style entry a gap rather than a dash.
#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L

#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L

// ---- raster operations ------------------------------------------------------------------
// A ROP4 holds the foreground ROP3 (used where the mask is 1) in its low byte
// and the background ROP3 (mask 0) in the next byte. ROP3 bit index is
// (P << 2) | (S << 1) | D for pattern, source and destination bits.
#define ROP4_BLACKNESS 0x0000
// Bit i of a ROP3 is the result for the P, S and D values encoded in i. So SRCCOPY sets bits 2, 3,
// 6 and 7, where S = 1 (0xCC); SRCAND sets bits 3 and 7, where S and D are both 1 (0x88); PATCOPY
// sets bits 4 to 7 (0xF0). Constants whose two bytes match apply the same ROP3 whatever the mask
// bit.
#define ROP4_WHITENESS 0xFFFF
#define ROP4_NOP 0xAAAA
#define ROP4_DSTINVERT 0x5555
#define ROP4_SRCCOPY 0xCCCC
#define ROP4_NOTSRCCOPY 0x3333
#define ROP4_SRCPAINT 0xEEEE
#define ROP4_SRCAND 0x8888
#define ROP4_SRCINVERT 0x6666
#define ROP4_PATCOPY 0xF0F0
#define ROP4_PATINVERT 0x5A5A
#define ROP4_MERGECOPY 0xC0C0
#define ROP4_SRCCOPY_MASKED 0xCCAA  // source where the mask is 1, destination kept elsewhere
#define ROP3_FROM_ROP4_FG(rop4) ((BYTE)((rop4)&0xFF))
#define ROP3_FROM_ROP4_BG(rop4) ((BYTE)(((rop4) >> 8) & 0xFF))

// MIX: low byte the foreground R2 mix (1..16, R2_*), next byte the background.
#define MIX_COPYPEN 0x0D0D

// ---- fonts and text -------------------------------------------------------------------
typedef struct _GLYPHBITS {
  // The top-left pixel of the bitmap lands at the glyph's GLYPHPOS.ptl plus ptlOrigin: a glyph
  // origin of (100, 200) with ptlOrigin (1, -9) puts it at (101, 191).
  POINTL ptlOrigin;  // top-left of the bitmap relative to the glyph origin
  SIZEL sizlBitmap;
  // Each row takes (cx + 7) / 8 bytes, so a 10 x 12 glyph has 2 bytes per row and 24 in all. aj
  // starts at 16, after the 8-byte POINTL and the 8-byte SIZEL.
  BYTE aj[1];        // 1 bit per pixel, most significant bit leftmost, rows padded to bytes
} GLYPHBITS;

// Which member is valid depends on the glyph mode: pgb for FO_GLYPHBITS, ppo for FO_PATHOBJ.
typedef union _GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
} GLYPHDEF;

// One glyph of a string: its handle, its definition and its origin. Padding after the 4-byte hg
// puts pgdf at 8, and the record is 24 bytes.
typedef struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;  // glyph origin on the baseline, device pixels
} GLYPHPOS, *PGLYPHPOS;

// What FONTOBJ_cGetGlyphs returns through ppvGlyph. fxD is the advance in 28.4 units, so 160 means
// 10 pixels, and rclInk bounds the inked pixels. gdf's pointer fills the first 8 bytes, so hg is
// at 8 and ptqD at 48.
typedef struct _GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
} GLYPHDATA;

// A string to draw. When pgp is set, it holds the cGlyphs positions directly; otherwise the driver
// reads them in batches with STROBJ_vEnumStart and STROBJ_bEnum. A nonzero ulCharInc is a fixed
// advance: from x = 100 with 12, the next origins are 112 and 124. Padding after rclBkGround,
// which ends at 28, puts pgp at 32.
typedef struct _STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;

// Bits of STROBJ.flAccel.
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080
#define SO_GLYPHINDEX_TEXTOUT 0x00000100
#define SO_ESC_NOT_ORIENT 0x00000200
#define SO_DXDY 0x00000400
#define SO_CHARACTER_EXTRA 0x00000800
#define SO_BREAK_EXTRA 0x00001000

// A realised font. pvConsumer is a pointer-sized slot kept for the driver's own per-font data, and
// pvProducer is the same for the font's producer. Padding after ulStyleSize, which ends at 44,
// puts pvConsumer at 48, for 64 bytes in all.
typedef struct _FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZE sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;

#define FO_TYPE_RASTER 0x00000001  // RASTER_FONTTYPE
#define FO_TYPE_DEVICE 0x00000002  // DEVICE_FONTTYPE
#define FO_TYPE_TRUETYPE 0x00000004  // TRUETYPE_FONTTYPE
#define FO_TYPE_OPENTYPE 0x00000008
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_GRAY16 0x00010000
#define FO_NOGRAY16 0x00020000
#define FO_NOHINTS 0x00040000
#define FO_NO_CHOICE 0x00080000
#define FO_CFF 0x00100000
#define FO_POSTSCRIPT 0x00200000
#define FO_MULTIPLEMASTER 0x00400000
#define FO_VERT_FACE 0x00800000
#define FO_DBCS_FONT 0x01000000
#define FO_NOCLEARTYPE 0x02000000
#define FO_CLEARTYPE_X 0x10000000
#define FO_CLEARTYPE_Y 0x20000000

// FONTOBJ_cGetGlyphs modes and DrvGetGlyphMode results
#define FO_HGLYPHS 0L
// These serve both as the iMode of FONTOBJ_cGetGlyphs and as the answer of DrvGetGlyphMode.
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

// Font metrics. Each dp* field is a byte offset from the start of this record: a dpwszFaceName of
// 300 puts the face name at (BYTE*)pifi + 300. cjThis counts such trailing data too. The 26 FWORD
// fields run from fwdUnitsPerEm at 84 to 136, where chFirstChar sits, as checked below.
typedef struct _IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
  PVOID Align;
} IFIMETRICS, *PIFIMETRICS;

// Filled by FONTOBJ_vGetInfo, which takes the buffer size as cjSize. The cjMaxGlyph* fields give
// the largest glyph image in bytes at 1, 4, 8 and 32 bits per pixel.
typedef struct _FONTINFO {
  ULONG cjThis;
  FLONG flCaps;
  ULONG cGlyphsSupported;
  ULONG cjMaxGlyph1;
  ULONG cjMaxGlyph4;
  ULONG cjMaxGlyph8;
  ULONG cjMaxGlyph32;
} FONTINFO, *PFONTINFO;

// ---- blending --------------------------------------------------------------------------
typedef struct _BLENDOBJ {
  // BLENDOBJ only wraps the 4-byte BLENDFUNCTION.
  BLENDFUNCTION BlendFunction;
} BLENDOBJ, *PBLENDOBJ;

// ---- banding ------------------------------------------------------------------------
typedef struct _PERBANDINFO {
  // Filled by DrvQueryPerBandInfo for each band: bRepeatThisBand asks for the same band again,
  // szlBand is the band's size, and the two resolutions apply to that band.
  BOOL bRepeatThisBand;
  SIZEL szlBand;
  ULONG ulHorzRes;
  ULONG ulVertRes;
} PERBANDINFO, *PPERBANDINFO;

// DrvEndDoc flags
#define ED_ABORTDOC 0x00000001

// ---- misc engine services --------------------------------------------------------------
typedef struct _ENG_TIME_FIELDS {
  // Eight USHORTs, 16 bytes, filled by EngQueryLocalTime.
  USHORT usYear;
  USHORT usMonth;
  USHORT usDay;
  USHORT usHour;
  USHORT usMinute;
  USHORT usSecond;
  USHORT usMilliseconds;
  USHORT usWeekday;  // 0 = Sunday
} ENG_TIME_FIELDS, *PENG_TIME_FIELDS;

// EngAllocMem flags
#define FL_ZERO_MEMORY 0x00000001
// Flags of EngAllocMem, combined with OR; FL_ZERO_MEMORY returns a zero-filled block.
#define FL_NONPAGED_MEMORY 0x00000002

// ---- record layouts (Windows x64) ------------------------------------------------------
#ifdef __cplusplus
static_assert(sizeof(POINTFIX) == 8 && sizeof(RECTFX) == 16 && sizeof(POINTQF) == 16, "fixed-point records");
// Only a C++ build checks these layouts; a C build compiles the records unchecked. Padding appears
// wherever a 4-byte field comes before a pointer: DRVFN's iFunc takes 4 bytes, plus 4 of padding
// before pfn.
static_assert(sizeof(DRVFN) == 16 && offsetof(DRVFN, pfn) == 8, "DRVFN layout");
static_assert(sizeof(DRVENABLEDATA) == 16 && offsetof(DRVENABLEDATA, c) == 4 &&
                  offsetof(DRVENABLEDATA, pdrvfn) == 8,
              "DRVENABLEDATA layout");
static_assert(sizeof(CIECHROMA) == 12 && sizeof(COLORINFO) == 120, "COLORINFO layout");
// The fields end at 316, and the record rounds up to 320 for its 8-byte alignment.
static_assert(sizeof(GDIINFO) == 320, "GDIINFO layout");
static_assert(offsetof(GDIINFO, ulLogPixelsX) == 40 && offsetof(GDIINFO, xStyleStep) == 76 &&
                  offsetof(GDIINFO, ptlPhysOffset) == 88 && offsetof(GDIINFO, szlPhysSize) == 96 &&
                  offsetof(GDIINFO, ulNumPalReg) == 104 && offsetof(GDIINFO, ciDevice) == 108 &&
                  offsetof(GDIINFO, ulDevicePelsDPI) == 228 && offsetof(GDIINFO, ulHTPatternSize) == 236 &&
                  offsetof(GDIINFO, ulHTOutputFormat) == 240 && offsetof(GDIINFO, flHTFlags) == 244 &&
                  offsetof(GDIINFO, cxHTPat) == 272 && offsetof(GDIINFO, cyHTPat) == 276 &&
                  offsetof(GDIINFO, pHTPatA) == 280 && offsetof(GDIINFO, pHTPatB) == 288 &&
                  offsetof(GDIINFO, pHTPatC) == 296 && offsetof(GDIINFO, flShadeBlend) == 304 &&
                  offsetof(GDIINFO, ulPhysicalPixelGamma) == 312,
              "GDIINFO layout");
static_assert(sizeof(DEVINFO) == 312 && offsetof(DEVINFO, lfDefaultFont) == 4 &&
                  offsetof(DEVINFO, cFonts) == 280 && offsetof(DEVINFO, iDitherFormat) == 284 &&
                  offsetof(DEVINFO, cxDither) == 288 && offsetof(DEVINFO, cyDither) == 290 &&
                  offsetof(DEVINFO, hpalDefault) == 296 && offsetof(DEVINFO, flGraphicsCaps2) == 304,
              "DEVINFO layout");
static_assert(sizeof(SURFOBJ) == 80 && offsetof(SURFOBJ, sizlBitmap) == 32 && offsetof(SURFOBJ, cjBits) == 40 &&
                  offsetof(SURFOBJ, pvBits) == 48 && offsetof(SURFOBJ, pvScan0) == 56 &&
                  offsetof(SURFOBJ, lDelta) == 64 && offsetof(SURFOBJ, iUniq) == 68 &&
                  offsetof(SURFOBJ, iBitmapFormat) == 72 && offsetof(SURFOBJ, iType) == 76 &&
                  offsetof(SURFOBJ, fjBitmap) == 78,
              "SURFOBJ layout");
static_assert(sizeof(CLIPOBJ) == 24 && offsetof(CLIPOBJ, rclBounds) == 4 && offsetof(CLIPOBJ, iDComplexity) == 20 &&
                  offsetof(CLIPOBJ, fjOptions) == 23,
              "CLIPOBJ layout");
static_assert(sizeof(ENUMRECTS) == 20, "ENUMRECTS layout");
static_assert(sizeof(BRUSHOBJ) == 24 && offsetof(BRUSHOBJ, pvRbrush) == 8 && offsetof(BRUSHOBJ, flColorType) == 16,
              "BRUSHOBJ layout");
static_assert(sizeof(XLATEOBJ) == 24 && offsetof(XLATEOBJ, cEntries) == 12 && offsetof(XLATEOBJ, pulXlate) == 16,
              "XLATEOBJ layout");
static_assert(sizeof(PATHOBJ) == 8 && sizeof(PATHDATA) == 16 && offsetof(PATHDATA, pptfx) == 8, "PATHOBJ layout");
static_assert(sizeof(LINEATTRS) == 40 && offsetof(LINEATTRS, elWidth) == 12 && offsetof(LINEATTRS, cstyle) == 20 &&
                  offsetof(LINEATTRS, pstyle) == 24 && offsetof(LINEATTRS, elStyleState) == 32,
              "LINEATTRS layout");
static_assert(sizeof(GLYPHPOS) == 24 && offsetof(GLYPHPOS, pgdf) == 8 && offsetof(GLYPHPOS, ptl) == 16,
              "GLYPHPOS layout");
// aj follows the 8-byte POINTL and the 8-byte SIZEL.
static_assert(offsetof(GLYPHBITS, aj) == 16, "GLYPHBITS layout");
static_assert(sizeof(GLYPHDATA) == 64 && offsetof(GLYPHDATA, hg) == 8 && offsetof(GLYPHDATA, rclInk) == 32 &&
                  offsetof(GLYPHDATA, ptqD) == 48,
              "GLYPHDATA layout");
static_assert(sizeof(STROBJ) == 48 && offsetof(STROBJ, rclBkGround) == 12 && offsetof(STROBJ, pgp) == 32 &&
                  offsetof(STROBJ, pwszOrg) == 40,
              "STROBJ layout");
static_assert(sizeof(FONTOBJ) == 64 && offsetof(FONTOBJ, iTTUniq) == 16 && offsetof(FONTOBJ, sizLogResPpi) == 32 &&
                  offsetof(FONTOBJ, pvConsumer) == 48,
              "FONTOBJ layout");
static_assert(offsetof(IFIMETRICS, dpwszFamilyName) == 8 && offsetof(IFIMETRICS, dpCharSets) == 64 &&
                  offsetof(IFIMETRICS, fwdUnitsPerEm) == 84 && offsetof(IFIMETRICS, chFirstChar) == 136 &&
                  offsetof(IFIMETRICS, ptlBaseline) == 148 && offsetof(IFIMETRICS, rclFontBox) == 172 &&
                  offsetof(IFIMETRICS, panose) == 200,
              "IFIMETRICS layout");
// BOOL (4) + SIZEL (8) + two ULONGs (8) = 20, with no pointer to force extra padding.
static_assert(sizeof(PERBANDINFO) == 20, "PERBANDINFO layout");
// A TRIVERTEX is two LONGs plus four COLOR16s: 8 + 8 bytes.
static_assert(sizeof(TRIVERTEX) == 16 && sizeof(GRADIENT_RECT) == 8 && sizeof(GRADIENT_TRIANGLE) == 12,
              "gradient records");
static_assert(sizeof(COLORADJUSTMENT) == 24 && sizeof(BLENDOBJ) == 4 && sizeof(PALETTEENTRY) == 4, "GDI records");
static_assert(sizeof(ENG_TIME_FIELDS) == 16, "ENG_TIME_FIELDS layout");
#endif

WINAPI_BEGIN

// ---- entry points a driver exports (prototypes for drivers and the engine) -------------
BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
// The first call the engine makes. iEngineVersion is the engine's interface version and cj the
// size of pded, which the driver fills with its version and function table. Setup then runs
// DrvEnablePDEV, DrvCompletePDEV and DrvEnableSurface; teardown runs DrvDisableSurface,
// DrvDisablePDEV and DrvDisableDriver.
BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
VOID APIENTRY DrvDisableDriver(void);
// Fills cjCaps bytes of pdevcaps as a GDIINFO and cjDevInfo bytes of pdi as a DEVINFO, then
// returns the driver's device record, or NULL on failure. cPat and phsurfPatterns take the
// surfaces of the standard hatch brushes, up to HS_DDI_MAX of them.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                              HANDLE hDriver);
// Gives the driver the engine's HDEV for the record that DrvEnablePDEV returned; calls such as
// EngAssociateSurface need that handle.
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
// Lets the driver carry state from the old device record to a new one when the device settings
// change; both records exist during the call.
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev);
// Creates the surface for a device record, for example with EngCreateDeviceSurface or
// EngCreateBitmap followed by EngAssociateSurface.
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev);
BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix);
BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions);
BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions);
// Called when BRUSHOBJ_pvGetRbrush finds no realisation yet. The driver allocates one with
// BRUSHOBJ_pvAllocRbrush, fills it from psoPattern, psoMask and pxlo, and returns TRUE. iHatch is
// read as described at HS_DDI_MAX.
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                              XLATEOBJ* pxlo, ULONG iHatch);
// Writes cxDither by cyDither device indices into pul for the 0x00BBGGRR colour rgb and returns a
// DCR_* value.
ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
// Which of psoSrc, pbo and psoMask take part depends on rop4: SRCCOPY uses no brush, and PATCOPY
// uses no source.
BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4);
BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode);
BOOL APIENTRY DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                               POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
// A plain source-to-destination copy: the DrvBitBlt case with ROP4_SRCCOPY and no brush or mask.
BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc);
BOOL APIENTRY DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                        ULONG iMode);
BOOL APIENTRY DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL APIENTRY DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                              PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
BOOL APIENTRY DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
// Returns one of the FO_* glyph modes for the font.
ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
// prclOpaque, when not NULL, is a rectangle filled with pboOpaque behind the glyphs. prclExtra,
// when not NULL, lists extra rectangles such as underline and strike-out, ended by an all-zero
// rectangle.
BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
// Page calls follow DrvStartDoc: DrvStartPage opens each page and DrvSendPage emits it. DrvEndDoc
// closes the job, with ED_ABORTDOC in fl when the job was cancelled.
BOOL APIENTRY DrvSendPage(SURFOBJ* pso);
BOOL APIENTRY DrvStartPage(SURFOBJ* pso);
BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl);
// For a banded surface, DrvStartBanding and then each DrvNextBand give a band's origin in *pptl;
// DrvNextBand sets pptl->x to -1 when the page has no more bands.
BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl);
// Called for each band to fill a PERBANDINFO.
BOOL APIENTRY DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi);
// cjIn and cjOut are the byte sizes of pvIn and pvOut.
ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// Function pointer types of the entry points (for tables and dlsym).
typedef BOOL(APIENTRY* PFN_DrvEnableDriver)(ULONG, ULONG, DRVENABLEDATA*);
typedef VOID(APIENTRY* PFN_DrvDisableDriver)(void);
typedef BOOL(APIENTRY* PFN_DrvQueryDriverInfo)(DWORD, PVOID, DWORD, PDWORD);
typedef DHPDEV(APIENTRY* PFN_DrvEnablePDEV)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                                            LPWSTR, HANDLE);
typedef VOID(APIENTRY* PFN_DrvCompletePDEV)(DHPDEV, HDEV);
typedef BOOL(APIENTRY* PFN_DrvResetPDEV)(DHPDEV, DHPDEV);
typedef VOID(APIENTRY* PFN_DrvDisablePDEV)(DHPDEV);
typedef HSURF(APIENTRY* PFN_DrvEnableSurface)(DHPDEV);
typedef VOID(APIENTRY* PFN_DrvDisableSurface)(DHPDEV);
typedef BOOL(APIENTRY* PFN_DrvLineTo)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
typedef BOOL(APIENTRY* PFN_DrvStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*,
                                          MIX);
typedef BOOL(APIENTRY* PFN_DrvStrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                                 BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL(APIENTRY* PFN_DrvFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL(APIENTRY* PFN_DrvRealizeBrush)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
typedef ULONG(APIENTRY* PFN_DrvDitherColor)(DHPDEV, ULONG, ULONG, ULONG*);
typedef BOOL(APIENTRY* PFN_DrvBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                                      BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL(APIENTRY* PFN_DrvStretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                                          POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL(APIENTRY* PFN_DrvStretchBltROP)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                                             POINTL*, RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);
typedef BOOL(APIENTRY* PFN_DrvCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef BOOL(APIENTRY* PFN_DrvPlgBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                      POINTFIX*, RECTL*, POINTL*, ULONG);
typedef BOOL(APIENTRY* PFN_DrvAlphaBlend)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
typedef BOOL(APIENTRY* PFN_DrvGradientFill)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*,
                                            POINTL*, ULONG);
typedef BOOL(APIENTRY* PFN_DrvTransparentBlt)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG);
typedef BOOL(APIENTRY* PFN_DrvPaint)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
typedef ULONG(APIENTRY* PFN_DrvGetGlyphMode)(DHPDEV, FONTOBJ*);
typedef BOOL(APIENTRY* PFN_DrvTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                       POINTL*, MIX);
typedef BOOL(APIENTRY* PFN_DrvSendPage)(SURFOBJ*);
typedef BOOL(APIENTRY* PFN_DrvStartPage)(SURFOBJ*);
typedef BOOL(APIENTRY* PFN_DrvStartDoc)(SURFOBJ*, LPWSTR, DWORD);
typedef BOOL(APIENTRY* PFN_DrvEndDoc)(SURFOBJ*, FLONG);
typedef BOOL(APIENTRY* PFN_DrvStartBanding)(SURFOBJ*, POINTL*);
typedef BOOL(APIENTRY* PFN_DrvNextBand)(SURFOBJ*, POINTL*);
typedef BOOL(APIENTRY* PFN_DrvQueryPerBandInfo)(SURFOBJ*, PERBANDINFO*);
typedef ULONG(APIENTRY* PFN_DrvEscape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

// ---- engine services ---------------------------------------------------------------------
// Surfaces. EngCreateBitmap over caller memory (pvBits) keeps using that
// memory; lWidth is the line length in bytes (0: computed, DWORD aligned).
HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
// Creates a surface the driver draws itself, with dhsurf as its driver record. EngAssociateSurface
// then attaches it to the device with the HOOK_ bits the driver implements.
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// The same for a device bitmap (STYPE_DEVBITMAP).
HBITMAP APIENTRY EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Attaches a surface to the engine device; flHooks selects which Drv* calls the engine routes to
// the driver for that surface.
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// Like EngAssociateSurface, but also takes MS_* bits in flSurface and a new memory layout in
// pvScan0 and lDelta.
BOOL APIENTRY EngModifySurface(HSURF hsurf, HDEV hdev, FLONG flHooks, FLONG flSurface, DHSURF dhsurf, VOID* pvScan0,
                               LONG lDelta, VOID* pvReserved);
// Marks a surface as drawn band by band, which brings DrvStartBanding and DrvNextBand into play.
BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf);
// Returns the SURFOBJ for a surface handle; pair each successful lock with EngUnlockSurface on the
// returned pointer.
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf);
VOID APIENTRY EngUnlockSurface(SURFOBJ* pso);
BOOL APIENTRY EngDeleteSurface(HSURF hsurf);
// Fills prcl with the device colour index iColor.
BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);

// Palettes (colours with red in the low byte for PAL_INDEXED).
HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue);
BOOL APIENTRY EngDeletePalette(HPALETTE hpal);
ULONG APIENTRY EngQueryPalette(HPALETTE hPal, ULONG* piMode, ULONG cColors, ULONG* pulColors);

// Clip objects made by the driver (it sets iDComplexity and rclBounds).
CLIPOBJ* APIENTRY EngCreateClip(void);
VOID APIENTRY EngDeleteClip(CLIPOBJ* pco);
// Starts an enumeration. bAll asks for the whole region rather than only the part the current call
// touches, iType is CT_RECTANGLES, iDirection a CD_* order and cLimit a cap on the rectangles
// counted. The result is the rectangle count, or 0xFFFFFFFF when it is not known.
ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills the ENUMRECTS buffer of cj bytes at pul and returns TRUE while more rectangles remain. The
// rectangles delivered by the final call, which returns FALSE, still have to be drawn.
BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
// Returns the clip region as a path.
PATHOBJ* APIENTRY CLIPOBJ_ppoGetPath(CLIPOBJ* pco);

// Brushes.
PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// Returns pvRbrush, first realising the brush through DrvRealizeBrush when needed; NULL means the
// brush could not be realised.
PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// Returns the brush colour as a 0x00BBGGRR value.
ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);
HANDLE APIENTRY BRUSHOBJ_hGetColorTransform(BRUSHOBJ* pbo);

// Colour translation.
ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
// iPal is one of the XO_* palette selectors above; the call copies up to cPal entries into pPal
// and returns how many it copied.
ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);
// Returns the pulXlate table of an XO_TABLE translation.
ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo);

// Transforms (the engine hands identity transforms).
ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
// Converts cPoints points from pvIn into pvOut according to an XF_* mode.
BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);

// Paths.
VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo);
// Returns TRUE while more batches follow. The last batch comes with FALSE, so process ppd before
// testing the result, and call PATHOBJ_vEnumStart again to restart.
BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);

// Strings and fonts.
VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro);
// Works like PATHOBJ_bEnum: each call delivers *pc glyphs at *ppgpos, including the last call,
// which returns FALSE.
BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
BOOL APIENTRY STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
DWORD APIENTRY STROBJ_dwGetCodePage(STROBJ* pstro);
// Points ppvGlyph at a GLYPHDATA for the glyph in phg, in the form iMode asks for (FO_GLYPHBITS or
// FO_PATHOBJ), and returns the count obtained, or 0 on failure.
ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);
IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo);
XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// cjSize is the size of the caller's FONTINFO buffer.
VOID APIENTRY FONTOBJ_vGetInfo(FONTOBJ* pfo, ULONG cjSize, FONTINFO* pfi);

// Drawing services on engine-managed (STYPE_BITMAP) surfaces.
BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4);
// The Eng* drawing calls take the same arguments as the matching Drv* entry points, so a driver
// that hooked a call can hand the work back to the engine for engine-managed bitmap surfaces.
BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc);
BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode);
BOOL APIENTRY EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                               POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL APIENTRY EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                        ULONG iMode);
BOOL APIENTRY EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            RECTL* prclSrc, BLENDOBJ* pBlendObj);
BOOL APIENTRY EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
BOOL APIENTRY EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                              PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
// Fills the region of pco with the brush, using the given mix.
BOOL APIENTRY EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
// flOptions takes FP_ALTERNATEMODE or FP_WINDINGMODE.
BOOL APIENTRY EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions);
BOOL APIENTRY EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL APIENTRY EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions);
BOOL APIENTRY EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix);
BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// Job and printer services. EngCheckAbort is TRUE once the job of the
// surface's device has been cancelled.
BOOL APIENTRY EngCheckAbort(SURFOBJ* pso);
// Returns a Win32 status code rather than a BOOL; when nSize is too small, the size needed comes
// back in pcbNeeded.
DWORD APIENTRY EngGetPrinterData(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                 LPDWORD pcbNeeded);
DWORD APIENTRY EngSetPrinterData(HANDLE hPrinter, LPWSTR pType, DWORD dwType, LPBYTE lpbPrinterData,
                                 DWORD cjPrinterData);
BOOL APIENTRY EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Sends cbBuf bytes of output to the printer; pcWritten receives the number accepted.
BOOL APIENTRY EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
LPWSTR APIENTRY EngGetDriverName(HDEV hdev);
LPWSTR APIENTRY EngGetPrinterDataFileName(HDEV hdev);

// Memory, text, time, semaphores, errors.
PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG ulTag);
// Frees blocks from EngAllocMem; blocks from EngAllocUserMem go to EngFreeUserMem instead.
VOID APIENTRY EngFreeMem(PVOID pv);
PVOID APIENTRY EngAllocUserMem(SIZE_T cj, ULONG tag);
VOID APIENTRY EngFreeUserMem(PVOID pv);
// Computes a * b / c with a wide intermediate product: EngMulDiv(300, 600, 72) forms 180000, then
// divides to 2500.
INT APIENTRY EngMulDiv(INT a, INT b, INT c);
VOID APIENTRY EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage);
// Sizes here are byte counts, so a buffer of n WCHARs is passed as 2n.
VOID APIENTRY EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                                     ULONG* BytesInUnicodeString, PCHAR MultiByteString,
                                     ULONG BytesInMultiByteString);
VOID APIENTRY EngUnicodeToMultiByteN(PCHAR MultiByteString, ULONG MaxBytesInMultiByteString,
                                     ULONG* BytesInMultiByteString, PWSTR UnicodeString,
                                     ULONG BytesInUnicodeString);
// BytesInWideCharString is also a byte count.
INT APIENTRY EngMultiByteToWideChar(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                                    LPSTR MultiByteString, INT BytesInMultiByteString);
INT APIENTRY EngWideCharToMultiByte(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                                    LPSTR MultiByteString, INT BytesInMultiByteString);
VOID APIENTRY EngQueryLocalTime(PENG_TIME_FIELDS ptf);
// Takes a va_list, which is why this header includes stdarg.h.
VOID APIENTRY EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap);
// Create a semaphore once, wrap each protected section in EngAcquireSemaphore and
// EngReleaseSemaphore, and delete the semaphore only when no thread holds it.
HSEMAPHORE APIENTRY EngCreateSemaphore(void);
VOID APIENTRY EngAcquireSemaphore(HSEMAPHORE hsem);
VOID APIENTRY EngReleaseSemaphore(HSEMAPHORE hsem);
VOID APIENTRY EngDeleteSemaphore(HSEMAPHORE hsem);
// Stores an error code that EngGetLastError reads back.
VOID APIENTRY EngSetLastError(ULONG iError);
ULONG APIENTRY EngGetLastError(void);

WINAPI_END
