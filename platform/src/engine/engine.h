// Internal objects of the graphics engine: the engine-side records behind
// the driver-facing objects, the registry of live objects (every object
// pointer or handle a caller passes in is checked against it), colour
// conversion between surface formats and the raster core that every
// drawing service ends in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_host.h"
#include "windows.h"

namespace eng {

// ---- registry of live objects ---------------------------------------------------------
enum class Kind { Surface, Device, Palette, Clip, Brush, Xlate, Path, Font, String, Semaphore };

// Registers/unregisters an object under its public address.
void Register(const void* p, Kind k);
void Unregister(const void* p);
bool IsLive(const void* p, Kind k);

// ---- palettes ---------------------------------------------------------------------------
struct Palette {
  ULONG mode = PAL_INDEXED;
  std::vector<ULONG> colors;  // 0x00BBGGRR
  FLONG masks[3] = {0, 0, 0};
};
Palette* PaletteFromHandle(HPALETTE h);

// ---- halftone cell ---------------------------------------------------------------------
// Thresholds 1..255; a grey g is white at a position with threshold t when g >= t.
struct Cell {
  int w = 0, h = 0;
  std::vector<BYTE> t;
  BYTE At(LONG x, LONG y) const {
    LONG cx = x % w, cy = y % h;
    if (cx < 0) cx += w;
    if (cy < 0) cy += h;
    return t[cy * w + cx];
  }
};
// The built-in cell of a standard HT_PATSIZE_* size (clustered or dispersed dots).
Cell StandardCell(ULONG patSize);
const Cell& DefaultCell();

// ---- devices ------------------------------------------------------------------------------
struct Device {
  PFN fn[INDEX_LAST] = {};
  HANDLE hPrinter = nullptr;
  std::u16string driverName, dataFile;
  DHPDEV dhpdev = nullptr;
  GDIINFO gi{};
  DEVINFO di{};
  bool complete = false;
  Cell cell;
  std::vector<ULONG> palette;  // copy of the default palette
};
Device* DeviceFromHandle(HDEV h);
// The device's entry point of INDEX_Drv* number `idx` as its own type, or NULL.
template <class F>
F DrvFn(Device* d, ULONG idx) {
  return d && idx < (ULONG)INDEX_LAST ? reinterpret_cast<F>(d->fn[idx]) : nullptr;
}

// ---- surfaces -------------------------------------------------------------------------------
struct Surface {
  SURFOBJ so{};  // first member: SURFOBJ* and Surface* are the same address
  std::unique_ptr<BYTE[]> own;  // engine-owned bits
  FLONG hooks = 0;
  HDEV hdev = nullptr;
  bool banding = false;
};
Surface* SurfaceFromObj(SURFOBJ* pso);
Surface* SurfaceFromHandle(HSURF h);
int BitsPerPixel(ULONG iFormat);
LONG DefaultDelta(ULONG iFormat, LONG width);  // DWORD-aligned line length

// A temporary engine bitmap (not registered) used inside one service.
struct TempBitmap {
  Surface s;
  TempBitmap(LONG w, LONG h, ULONG iFormat, BYTE fill);
  SURFOBJ* so() { return &s.so; }
  BYTE* Row(LONG y) { return static_cast<BYTE*>(s.so.pvScan0) + (ptrdiff_t)y * s.so.lDelta; }
};

// ---- colours of a surface ------------------------------------------------------------------
// The colours a surface's pixel values stand for: the device palette of its
// device, else a default palette per format. Values of 24/32-bit surfaces
// are 0x00RRGGBB (blue in the low byte, as the bytes lie in memory).
struct ColorSpace {
  int bpp = 1;
  std::vector<ULONG> pal;  // indexed formats
  bool greyRamp = false;   // 8 bpp with pal[i] = grey i
  BYTE white = 1, black = 0;  // 1 bpp indexes of the lightest and darkest entries
  ULONG FromRgb(ULONG rgb) const;  // nearest pixel value
  ULONG ToRgb(ULONG v) const;      // 0x00BBGGRR
  bool Exact(ULONG rgb, ULONG* v) const;  // value that is exactly rgb
 private:
  mutable std::vector<uint32_t> cache_;  // 15-bit RGB -> value + 1
};
ColorSpace SurfaceColors(SURFOBJ* pso);
ColorSpace FormatColors(ULONG iFormat, const ULONG* pal, ULONG cPal);
// Luminance 0..255 of 0x00BBGGRR.
inline int Lum(ULONG rgb) {
  return (77 * (int)(rgb & 0xFF) + 151 * (int)((rgb >> 8) & 0xFF) + 28 * (int)((rgb >> 16) & 0xFF)) >> 8;
}
inline ULONG RgbToBgr(ULONG rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The halftone cell for drawing on a surface: its device's cell, else the
// fallback device's, else the built-in default.
const Cell& SurfaceCell(SURFOBJ* pso, HDEV fallback = nullptr);

// Reads pixel x of a row in any format as a raw value.
ULONG ReadPixel(const BYTE* row, LONG x, int bpp);
void WritePixel(BYTE* row, LONG x, int bpp, ULONG v);

// ---- colour translation -----------------------------------------------------------------------
struct Xlate {
  XLATEOBJ xo{};
  ULONG srcFormat = 0;
  std::vector<ULONG> srcPal;
  std::vector<ULONG> dstPal;
  std::vector<ULONG> table;
  ColorSpace src, dst;
};
Xlate* XlateFromObj(XLATEOBJ* pxlo);

// Converts source pixel values to destination values (table for indexed
// sources) or to RGB.
struct SrcReader {
  SURFOBJ* so = nullptr;
  int bpp = 0;
  ColorSpace cs;                 // source colours
  bool useTable = false;         // source value -> destination value by table
  std::vector<ULONG> table;      // for bpp <= 8
  bool identity = false;         // same format, values unchanged
  ULONG Rgb(const BYTE* row, LONG x) const { return cs.ToRgb(ReadPixel(row, x, bpp)); }
};
// Prepares the reading of psoSrc for drawing on a destination with dst
// colours, honouring the translation when it belongs to this source format.
SrcReader MakeSrcReader(SURFOBJ* psoSrc, XLATEOBJ* pxlo, const ColorSpace& dst);

// ---- brushes ------------------------------------------------------------------------------------
struct Brush {
  BRUSHOBJ bo{};
  enum Type { Solid, Hatch, Pattern } type = Solid;
  ULONG rgb = 0, rgbBack = 0xFFFFFF;
  ULONG hatch = 0;
  // pattern brushes: the copied pattern
  LONG pw = 0, ph = 0;
  ULONG pfmt = 0;
  LONG pdelta = 0;
  std::vector<BYTE> pbits;
  std::vector<ULONG> ppal;
  SURFOBJ* target = nullptr;
  HDEV hdev = nullptr;
  bool halftone = false;  // a colour the target shows by halftoning
  std::unique_ptr<BYTE[]> rbrush;  // the driver's realisation
  bool realizeTried = false;
};
Brush* BrushFromObj(BRUSHOBJ* pbo);

// A brush realised for one destination: a solid value or a pattern of
// destination values (w x h) tiled from the brush origin.
struct Pattern {
  bool solid = true;
  ULONG value = 0;
  LONG w = 0, h = 0;
  int bpp = 1;
  LONG delta = 0;
  std::vector<BYTE> bits;
};
bool RealizeForDest(BRUSHOBJ* pbo, SURFOBJ* dst, Pattern* out);

// ---- raster core -------------------------------------------------------------------------------
BYTE Rop3FromMix(ULONG r2);  // R2_* (1..16) -> ROP3 on pattern and destination
inline bool RopUsesS(BYTE r) { return ((r >> 2) ^ r) & 0x33; }
inline bool RopUsesP(BYTE r) { return ((r >> 4) ^ r) & 0x0F; }
inline bool RopUsesD(BYTE r) { return ((r >> 1) ^ r) & 0x55; }
// out[i] = rop3(P[i], S[i], D[i]) bitwise for n bytes; P or S may be NULL when unused.
void RopBytes(BYTE rop3, const BYTE* P, const BYTE* S, const BYTE* D, BYTE* out, size_t n);

// The rectangles of a clip object (NULL or DC_TRIVIAL: the bounds given) cut to bounds.
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& bounds);
bool Intersect(const RECTL& a, const RECTL& b, RECTL* out);
RECTL SurfaceRect(SURFOBJ* pso);

struct Blit {
  SURFOBJ* dst = nullptr;
  RECTL rcDst{};  // well ordered
  CLIPOBJ* clip = nullptr;
  SURFOBJ* src = nullptr;
  POINTL ptSrc{};
  XLATEOBJ* xlo = nullptr;
  SURFOBJ* mask = nullptr;  // 1 bpp: 1 selects the foreground ROP3
  POINTL ptMask{};
  BRUSHOBJ* brush = nullptr;
  const Pattern* pattern = nullptr;  // instead of brush
  POINTL ptBrush{};
  ROP4 rop4 = ROP4_SRCCOPY;
  bool srcRaw = false;  // the source already holds destination values
};
// Runs a ROP4 transfer on an engine-managed surface. FALSE (with the last
// error set) on bad arguments.
BOOL DoBlit(const Blit& b);

// Transfers a temporary bitmap in destination format, made for the
// destination rectangle rc, through the clip; with a mask (1 = draw) only
// the covered pixels. rop4 applies where drawing happens (ROP4_SRCCOPY for
// plain transfers).
BOOL BlitTemp(SURFOBJ* dst, CLIPOBJ* pco, const RECTL& rc, TempBitmap& temp, TempBitmap* mask, BRUSHOBJ* pbo,
              const POINTL* pptlBrush, ROP4 rop4);
// The destination rectangle that drawing into rc may change: rc cut to the
// surface and the clip bounds. False when nothing is left.
bool VisibleRect(SURFOBJ* dst, CLIPOBJ* pco, const RECTL& rc, RECTL* out);

// Writes a row of RGB colours (0x00BBGGRR) as destination values at
// destination pixels x0 .. x0+n-1 of row y; with halftone, 1-bit and
// indexed destinations are screened with the cell aligned to org.
struct RgbWriter {
  ColorSpace cs;
  const Cell* cell = nullptr;
  POINTL org{};
  bool halftone = false;
  void Write(const ULONG* rgb, LONG n, BYTE* row, LONG x0, LONG y) const;
};

// A 1-bit mask (MSB first; 1 = covered) of w x h over a destination rectangle.
struct Mask {
  RECTL rc{};
  std::unique_ptr<TempBitmap> bm;
  bool Empty() const { return !bm; }
};
// Fills the mask with the brush through the clip using the mix.
BOOL PaintMask(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, const Mask& m);

// ---- paths ---------------------------------------------------------------------------------------
struct Path;
Path* PathFromObj(PATHOBJ* ppo);

// Diagnostic line of the engine.
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace eng
