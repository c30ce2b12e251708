// Engine surfaces and palettes: EngCreateBitmap, EngCreateDeviceSurface,
// EngCreateDeviceBitmap, EngAssociateSurface, EngModifySurface,
// EngMarkBandingSurface, EngLockSurface/EngUnlockSurface, EngDeleteSurface,
// EngEraseSurface, EngCreatePalette/EngDeletePalette, and the registry of
// live engine objects.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <unordered_map>

#include "engine.h"

namespace eng {

namespace {
// Guards the registry map; Register, Unregister and IsLive each hold it for the whole map access.
std::mutex g_regMu;
// The map is created on first call and never deleted here, so registry lookups keep working while
// other static objects are destroyed. Keys are object addresses and values are the registered
// kind.
std::unordered_map<const void*, Kind>& Live() {
  static auto* m = new std::unordered_map<const void*, Kind>();
  return *m;
}
// Supplies SURFOBJ::iUniq; fetch_add hands out the old value, so the first surface gets 1 and each
// later one gets the next number.
std::atomic<ULONG> g_surfUniq{1};
}  // namespace

// Registering an address that is already present replaces its kind rather than adding a second
// entry.
void Register(const void* p, Kind k) {
  std::lock_guard<std::mutex> lock(g_regMu);
  Live()[p] = k;
}
void Unregister(const void* p) {
  std::lock_guard<std::mutex> lock(g_regMu);
  Live().erase(p);
}
// A pointer counts as live only when its address is registered with the same kind. A palette
// handle passed where a surface is expected, or a deleted object's address, is rejected, and null
// is rejected without taking the lock.
bool IsLive(const void* p, Kind k) {
  if (!p) return false;
  std::lock_guard<std::mutex> lock(g_regMu);
  auto it = Live().find(p);
  return it != Live().end() && it->second == k;
}

// Messages are formatted into a 512-byte buffer, so vsnprintf truncates longer ones; each gets an
// "engine: " prefix and a trailing newline before going to the debug output.
void Trace(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string line = std::string("engine: ") + buf + "\n";
  OutputDebugStringA(line.c_str());
}

// Unknown formats give 0, which the creation functions below treat as an invalid format.
int BitsPerPixel(ULONG f) {
  switch (f) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Rows are padded to whole 32-bit words: width 10 at 4 bpp is 40 bits, (40 + 31) / 32 = 2 words,
// so 8 bytes. The product is computed in 64 bits so large widths do not overflow int.
LONG DefaultDelta(ULONG f, LONG width) {
  int bpp = BitsPerPixel(f);
  return (LONG)((((int64_t)width * bpp + 31) / 32) * 4);
}

// The registry key is the Surface address, so this lookup succeeds only when the SURFOBJ passed in
// sits at that same address, which requires so to be the record's first member. TempBitmap
// surfaces are never registered and give nullptr here.
Surface* SurfaceFromObj(SURFOBJ* pso) {
  return IsLive(pso, Kind::Surface) ? reinterpret_cast<Surface*>(pso) : nullptr;
}
Surface* SurfaceFromHandle(HSURF h) {
  // A surface handle is the address of its record.
  return SurfaceFromObj(reinterpret_cast<SURFOBJ*>(h));
}

Palette* PaletteFromHandle(HPALETTE h) {
  return IsLive(h, Kind::Palette) ? reinterpret_cast<Palette*>(h) : nullptr;
}

RECTL SurfaceRect(SURFOBJ* pso) { return RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}; }

// A non-positive height yields a zero-byte image, but at least one byte is still allocated so
// pvBits and pvScan0 are never null. The bitmap is top-down with 32-bit padded rows, hsurf points
// at its own record, and it is not registered.
TempBitmap::TempBitmap(LONG w, LONG h, ULONG iFormat, BYTE fill) {
  LONG delta = DefaultDelta(iFormat, w);
  size_t size = (size_t)delta * (size_t)(h > 0 ? h : 0);
  s.own.reset(new BYTE[size ? size : 1]);
  memset(s.own.get(), fill, size);
  s.so.hsurf = reinterpret_cast<HSURF>(&s);
  s.so.sizlBitmap = SIZEL{w, h};
  s.so.cjBits = (ULONG)size;
  s.so.pvBits = s.own.get();
  s.so.pvScan0 = s.own.get();
  s.so.lDelta = delta;
  s.so.iBitmapFormat = iFormat;
  s.so.iType = STYPE_BITMAP;
  s.so.fjBitmap = BMF_TOPDOWN;
}

// Sub-byte formats are packed most significant first: at 1 bpp pixel 10 is bit 5 of byte 1, and at
// 4 bpp even pixels are the high nibble. Wider formats are little-endian, and at 32 bpp only the
// low three bytes are read.
ULONG ReadPixel(const BYTE* row, LONG x, int bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return (ULONG)row[2 * x] | ((ULONG)row[2 * x + 1] << 8);
    case 24: return (ULONG)row[3 * x] | ((ULONG)row[3 * x + 1] << 8) | ((ULONG)row[3 * x + 2] << 16);
    case 32: return (ULONG)row[4 * x] | ((ULONG)row[4 * x + 1] << 8) | ((ULONG)row[4 * x + 2] << 16);
    default: return 0;
  }
}

// The 1 and 4 bpp cases read, mask and rewrite the shared byte so neighbouring pixels stay intact;
// at 32 bpp the fourth byte is always written as 0.
void WritePixel(BYTE* row, LONG x, int bpp, ULONG v) {
  switch (bpp) {
    case 1: {
      BYTE bit = (BYTE)(0x80 >> (x & 7));
      if (v & 1) row[x >> 3] |= bit;
      else row[x >> 3] &= (BYTE)~bit;
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = (BYTE)((row[x >> 1] & 0xF0) | (v & 0x0F));
      else row[x >> 1] = (BYTE)((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8: row[x] = (BYTE)v; break;
    case 16: row[2 * x] = (BYTE)v; row[2 * x + 1] = (BYTE)(v >> 8); break;
    case 24: row[3 * x] = (BYTE)v; row[3 * x + 1] = (BYTE)(v >> 8); row[3 * x + 2] = (BYTE)(v >> 16); break;
    case 32:
      row[4 * x] = (BYTE)v; row[4 * x + 1] = (BYTE)(v >> 8); row[4 * x + 2] = (BYTE)(v >> 16); row[4 * x + 3] = 0;
      break;
    default: break;
  }
}

// ---- colour spaces ---------------------------------------------------------------------------
ColorSpace FormatColors(ULONG iFormat, const ULONG* pal, ULONG cPal) {
  // An unknown format is treated as 24 bpp. For formats up to 8 bpp a supplied palette is cut to
  // 2^bpp entries. Without one, 1 bpp gets black and white, while 4 and 8 bpp get an even grey
  // ramp (at 4 bpp index i is i * 255 / 15, so 0, 17, 34 ... 255).
  ColorSpace cs;
  cs.bpp = BitsPerPixel(iFormat);
  if (cs.bpp == 0) cs.bpp = 24;
  if (cs.bpp <= 8) {
    size_t n = (size_t)1 << cs.bpp;
    if (pal && cPal) {
      cs.pal.assign(pal, pal + (cPal < n ? cPal : n));
    } else if (cs.bpp == 1) {
      cs.pal = {0x000000, 0xFFFFFF};
    } else {
      for (size_t i = 0; i < n; ++i) {
        ULONG g = (ULONG)(i * 255 / (n - 1));
        cs.pal.push_back(g | (g << 8) | (g << 16));
      }
    }
    // Pads a short supplied palette with black entries so every index up to 2^bpp - 1 is valid.
    cs.pal.resize(n, 0);
    // Only an 8 bpp palette whose entry i is exactly grey level i in all three channels counts as
    // a ramp, which lets FromRgb return the luminance directly instead of searching.
    if (cs.bpp == 8) {
      cs.greyRamp = true;
      for (size_t i = 0; i < 256 && cs.greyRamp; ++i)
        if ((cs.pal[i] & 0xFFFFFF) != (ULONG)(i | (i << 8) | (i << 16))) cs.greyRamp = false;
    }
    // Picks which index draws white by luminance; if both entries are equally light, index 1 is
    // white and index 0 is black.
    if (cs.bpp == 1) {
      bool firstLighter = Lum(cs.pal[0]) > Lum(cs.pal[1]);
      cs.white = firstLighter ? 0 : 1;
      cs.black = firstLighter ? 1 : 0;
    }
  }
  return cs;
}

// The device palette is used only when the surface is registered, is associated with a known
// device, and the palette covers all 2^bpp indices; otherwise the format's default colours apply.
ColorSpace SurfaceColors(SURFOBJ* pso) {
  Surface* s = SurfaceFromObj(pso);
  Device* d = s ? DeviceFromHandle(s->hdev) : nullptr;
  int bpp = BitsPerPixel(pso->iBitmapFormat);
  if (d && bpp <= 8 && !d->palette.empty() && d->palette.size() >= ((size_t)1 << bpp))
    return FormatColors(pso->iBitmapFormat, d->palette.data(), (ULONG)d->palette.size());
  return FormatColors(pso->iBitmapFormat, nullptr, 0);
}

// Results have red in the low byte. Out-of-range palette indices map to 0. 16 bpp is 5-5-5 with
// red in bits 10-14, and each 5-bit channel is widened by repeating its top bits, so 31 becomes
// 255 and 16 becomes 132.
ULONG ColorSpace::ToRgb(ULONG v) const {
  if (bpp <= 8) return v < pal.size() ? (pal[v] & 0xFFFFFF) : 0;
  if (bpp == 16) {  // 5-5-5
    ULONG r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    r = (r << 3) | (r >> 2); g = (g << 3) | (g >> 2); b = (b << 3) | (b >> 2);
    return r | (g << 8) | (b << 16);
  }
  return RgbToBgr(v & 0xFFFFFF);
}

// For direct formats a colour is exact only if it survives FromRgb and back: at 16 bpp a red of 8
// round-trips, but 9 comes back as 8 and fails. For palettes the first entry with the same RGB
// wins, and *v is not written on failure.
bool ColorSpace::Exact(ULONG rgb, ULONG* v) const {
  rgb &= 0xFFFFFF;
  if (bpp > 8) {
    *v = FromRgb(rgb);
    return ToRgb(*v) == rgb;
  }
  for (size_t i = 0; i < pal.size(); ++i)
    if ((pal[i] & 0xFFFFFF) == rgb) { *v = (ULONG)i; return true; }
  return false;
}

// At 1 bpp the entry of nearer luminance is chosen, with index 0 winning a tie.
ULONG ColorSpace::FromRgb(ULONG rgb) const {
  rgb &= 0xFFFFFF;
  if (bpp == 24 || bpp == 32) return RgbToBgr(rgb);
  if (bpp == 16) {
    ULONG r = (rgb & 0xFF) >> 3, g = ((rgb >> 8) & 0xFF) >> 3, b = ((rgb >> 16) & 0xFF) >> 3;
    return (r << 10) | (g << 5) | b;
  }
  if (bpp == 1) {
    // Nearest of the two entries by luminance.
    int l = Lum(rgb);
    int l0 = Lum(pal[0]), l1 = Lum(pal[1]);
    return std::abs(l - l0) <= std::abs(l - l1) ? 0 : 1;
  }
  if (greyRamp) return (ULONG)Lum(rgb);
  // The cache key takes the top five bits of each channel, so colours that agree in those bits
  // share one cached answer. Entries hold index + 1 so that 0 means not yet computed, and the
  // 32768-entry table is allocated on first use.
  ULONG key = ((rgb >> 3) & 0x1F) | (((rgb >> 11) & 0x1F) << 5) | (((rgb >> 19) & 0x1F) << 10);
  if (cache_.empty()) cache_.assign(32768, 0);
  if (cache_[key]) return cache_[key] - 1;
  int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  long best = -1;
  ULONG bi = 0;
  // The nearest entry is found by squared RGB distance; the strict comparison keeps the lowest
  // index when two are equally near.
  for (size_t i = 0; i < pal.size(); ++i) {
    int pr = pal[i] & 0xFF, pg = (pal[i] >> 8) & 0xFF, pb = (pal[i] >> 16) & 0xFF;
    long d = (long)(pr - r) * (pr - r) + (long)(pg - g) * (pg - g) + (long)(pb - b) * (pb - b);
    if (best < 0 || d < best) { best = d; bi = (ULONG)i; }
  }
  cache_[key] = bi + 1;
  return bi;
}

}  // namespace eng

using namespace eng;

namespace {
// The handle is the record's own address, which is also its registry key; the caller fills in the
// bits, stride and flags.
Surface* NewSurface(SIZEL sizl, ULONG iFormat, USHORT iType) {
  auto* s = new Surface();
  s->so.hsurf = reinterpret_cast<HSURF>(s);
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormat;
  s->so.iType = iType;
  s->so.iUniq = g_surfUniq.fetch_add(1);
  Register(s, Kind::Surface);
  return s;
}
}  // namespace

WINAPI_BEGIN

HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  int bpp = BitsPerPixel(iFormat);
  // Both sides must be between 1 and 1,000,000 pixels, and the format must be one of the six known
  // depths.
  if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > 1000000 || sizl.cy > 1000000) {
    Trace("EngCreateBitmap: bad size %dx%d or format %u", (int)sizl.cx, (int)sizl.cy, iFormat);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // minDelta is the unpadded row length, so 10 pixels at 8 bpp need 10 bytes. lWidth 0 picks the
  // 32-bit padded length (12 here). The sign of lWidth is dropped, because orientation comes only
  // from BMF_TOPDOWN.
  LONG minDelta = (LONG)(((int64_t)sizl.cx * bpp + 7) / 8);
  LONG delta = lWidth;
  if (delta == 0) delta = DefaultDelta(iFormat, sizl.cx);
  if (delta < 0) delta = -delta;
  if (delta < minDelta) {
    Trace("EngCreateBitmap: line length %d below %d", (int)lWidth, (int)minDelta);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t size = (size_t)delta * (size_t)sizl.cy;
  BYTE* bits = static_cast<BYTE*>(pvBits);
  std::unique_ptr<BYTE[]> own;
  // Memory is allocated and owned only when the caller passes no bits; caller-supplied memory is
  // used as given and is not freed with the surface. BMF_NOZEROINIT skips clearing the new buffer.
  if (!bits) {
    own.reset(new (std::nothrow) BYTE[size]);
    if (!own) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (!(fl & BMF_NOZEROINIT)) memset(own.get(), 0, size);
    bits = own.get();
  }
  Surface* s = NewSurface(sizl, iFormat, STYPE_BITMAP);
  s->own = std::move(own);
  s->so.cjBits = (ULONG)size;
  s->so.pvBits = bits;
  s->so.fjBitmap = (USHORT)(fl & BMF_TOPDOWN);
  if (fl & BMF_TOPDOWN) {
    s->so.pvScan0 = bits;
    s->so.lDelta = delta;
  } else {
    s->so.pvScan0 = bits + size - delta;
    s->so.lDelta = -delta;
  }
  return reinterpret_cast<HBITMAP>(s->so.hsurf);
}

// Device surfaces and device bitmaps get no bits, so pvScan0 stays null until EngModifySurface
// supplies memory; EngEraseSurface rejects them until then.
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || BitsPerPixel(iFormatCompat) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Surface* s = NewSurface(sizl, iFormatCompat, STYPE_DEVICE);
  s->so.dhsurf = dhsurf;
  return s->so.hsurf;
}

HBITMAP APIENTRY EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || BitsPerPixel(iFormatCompat) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Surface* s = NewSurface(sizl, iFormatCompat, STYPE_DEVBITMAP);
  s->so.dhsurf = dhsurf;
  return reinterpret_cast<HBITMAP>(s->so.hsurf);
}

// Calling again re-associates the surface and replaces its hooks; flags outside HOOK_FLAGS are
// dropped.
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface* s = SurfaceFromHandle(hsurf);
  Device* d = DeviceFromHandle(hdev);
  if (!s || !d) {
    Trace("EngAssociateSurface: unknown surface or device");
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->hdev = hdev;
  s->so.hdev = hdev;
  s->so.dhpdev = d->dhpdev;
  s->hooks = flHooks & HOOK_FLAGS;
  return TRUE;
}

// Both handles are checked before anything changes. flSurface and pvReserved are ignored, and
// without pvScan0 only the association and dhsurf change.
BOOL APIENTRY EngModifySurface(HSURF hsurf, HDEV hdev, FLONG flHooks, FLONG flSurface, DHSURF dhsurf, VOID* pvScan0,
                               LONG lDelta, VOID* pvReserved) {
  (void)flSurface;
  (void)pvReserved;
  Surface* s = SurfaceFromHandle(hsurf);
  if (!s || !DeviceFromHandle(hdev)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!EngAssociateSurface(hsurf, hdev, flHooks)) return FALSE;
  s->so.dhsurf = dhsurf;
  if (pvScan0) {
    // The driver hands its own memory: the surface becomes engine-readable.
    LONG absDelta = lDelta < 0 ? -lDelta : lDelta;
    int bpp = BitsPerPixel(s->so.iBitmapFormat);
    if (absDelta < (LONG)(((int64_t)s->so.sizlBitmap.cx * bpp + 7) / 8)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Any engine-owned buffer is released because the surface now points at driver memory.
    s->own.reset();
    s->so.pvScan0 = pvScan0;
    s->so.lDelta = lDelta;
    // pvBits is the lowest address of the image: with lDelta -12 and height 3 it is pvScan0 - 24.
    s->so.pvBits = lDelta < 0 ? static_cast<BYTE*>(pvScan0) + (ptrdiff_t)lDelta * (s->so.sizlBitmap.cy - 1)
                              : pvScan0;
    s->so.cjBits = (ULONG)(absDelta * s->so.sizlBitmap.cy);
    s->so.fjBitmap = lDelta < 0 ? 0 : BMF_TOPDOWN;
    // A device bitmap given memory becomes an ordinary bitmap, while a device surface keeps its
    // type.
    if (s->so.iType == STYPE_DEVBITMAP) s->so.iType = STYPE_BITMAP;
  }
  return TRUE;
}

BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->banding = true;
  return TRUE;
}

// No lock is taken or counted. The returned SURFOBJ is the one inside the record and stays valid
// until EngDeleteSurface, and EngUnlockSurface does nothing.
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &s->so;
}

VOID APIENTRY EngUnlockSurface(SURFOBJ* pso) { (void)pso; }

BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Unregistering first makes every later lookup of this handle fail. Deleting the record also
  // frees any buffer it owns, but not caller or driver memory.
  Unregister(s);
  delete s;
  return TRUE;
}

// iColor is written as a raw pixel value through a solid pattern with PATCOPY, and a null
// rectangle erases the whole surface. Surfaces without bits are rejected.
BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  Surface* s = SurfaceFromObj(pso);
  if (!s || !pso->pvScan0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Pattern p;
  p.solid = true;
  p.value = iColor;
  Blit b;
  b.dst = pso;
  b.rcDst = prcl ? *prcl : SurfaceRect(pso);
  b.pattern = &p;
  b.rop4 = ROP4_PATCOPY;
  return DoBlit(b);
}

HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue) {
  // Five modes are accepted; only indexed palettes need a count, which must be between 1 and
  // 65536.
  if (iMode != PAL_INDEXED && iMode != PAL_BITFIELDS && iMode != PAL_RGB && iMode != PAL_BGR &&
      iMode != PAL_CMYK) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (iMode == PAL_INDEXED && (cColors == 0 || cColors > 65536)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new Palette();
  p->mode = iMode;
  // Only indexed palettes store colours, filled with zeros when no array is given; the three masks
  // are kept for every mode.
  if (iMode == PAL_INDEXED) {
    if (pulColors) p->colors.assign(pulColors, pulColors + cColors);
    else p->colors.assign(cColors, 0);
  }
  p->masks[0] = flRed;
  p->masks[1] = flGreen;
  p->masks[2] = flBlue;
  Register(p, Kind::Palette);
  return reinterpret_cast<HPALETTE>(p);
}

BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  Palette* p = PaletteFromHandle(hpal);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Unregister(p);
  delete p;
  return TRUE;
}

// With no output array the full count is returned; otherwise at most cColors entries are copied
// and the number copied is returned. Non-indexed palettes report 0 colours.
ULONG APIENTRY EngQueryPalette(HPALETTE hPal, ULONG* piMode, ULONG cColors, ULONG* pulColors) {
  Palette* p = PaletteFromHandle(hPal);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (piMode) *piMode = p->mode;
  if (!pulColors) return (ULONG)p->colors.size();
  ULONG n = cColors < p->colors.size() ? cColors : (ULONG)p->colors.size();
  for (ULONG i = 0; i < n; ++i) pulColors[i] = p->colors[i];
  return n;
}

WINAPI_END
