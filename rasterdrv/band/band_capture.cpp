// Band capture: the band layout of a page, the copy of each finished band
// into page memory at 1, 8 and 24 bits per pixel, the red/black separation
// of twin-colour bands, the grey conversion and, for colour printers, the
// RGB to CMYK conversion through the colour table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "dbglog.h"
#include "drv.h"

namespace {

// Twin-colour devices have two colour planes; this selects the red separation, the twin band
// buffer and the second page plane throughout this file.
bool IsTwin(const DeviceRecord* dev) { return dev->ColorPlanes == 2; }

// Deep (8 or 24 bit) devices are banded over YPhys lines and one-bit devices over outYPhys, so the
// band count in Page_Initializ follows the same choice.
DWORD PageHeight(const DeviceRecord* dev) { return IsDeep(dev) ? dev->YPhys : dev->outYPhys; }

// Height of the band just rendered (epNband counts from 1).
DWORD CurrentBandHeight(const DeviceRecord* dev) {
  // Only the final band is short. For example, a 1000-line page with 300-line bands gives bands of
  // 300, 300, 300 and then LastBandH = 100.
  return (dev->epNband == dev->TotalBand) ? dev->LastBandH : dev->bandBufH;
}

// 0xFF is white in every band and page buffer here. A null buffer is skipped, so callers do not
// check first.
void FillWhite(BYTE* buf, DWORD size) {
  if (buf) std::memset(buf, 0xFF, size);
}

// Copies `lines` lines of `lineBytes` bytes from the band into a page plane
// at line `pos`, never past the plane's end. Returns the lines copied.
DWORD CopyLines(BYTE* plane, SIZE_T planeSize, DWORD pos, DWORD dstStride, const BYTE* band, DWORD srcStride,
                DWORD lineBytes, DWORD lines) {
  // A zero destination stride would divide by zero below, so it copies nothing.
  if (!plane || !band || !dstStride) return 0;
  // Lines are cut so the copy never passes the plane. With a plane of 1000 bytes, a stride of 10,
  // pos 95 and 20 lines, only 5 lines are copied.
  SIZE_T maxLines = planeSize / dstStride;
  if (pos >= maxLines) return 0;
  lines = static_cast<DWORD>(std::min<SIZE_T>(lines, maxLines - pos));
  // Each line is limited to the shorter stride, so neither a band line nor a page line is overrun
  // and band padding is dropped.
  lineBytes = std::min(lineBytes, std::min(dstStride, srcStride));
  // When both layouts match line for line, the lines are contiguous and one memcpy moves them all.
  if (srcStride == dstStride && lineBytes == dstStride) {
    std::memcpy(plane + static_cast<SIZE_T>(pos) * dstStride, band, static_cast<SIZE_T>(lines) * dstStride);
  } else {
    for (DWORD y = 0; y < lines; ++y)
      std::memcpy(plane + static_cast<SIZE_T>(pos + y) * dstStride, band + static_cast<SIZE_T>(y) * srcStride,
                  lineBytes);
  }
  // Callers add this to CurPos, so the write cursor stops at the plane's last line.
  return lines;
}

// ---- colour table ---------------------------------------------------------------
struct ColorTables {
  // Identity input curves, set in BuildColorTables and applied before the lattice lookup.
  BYTE inR[256], inG[256], inB[256];
  // A 17x17x17 lattice of CMYK entries, one point per 16 input levels on each axis. Index 16
  // stands for full intensity (255).
  BYTE grid[17 * 17 * 17][4];
  // Output curves, one per CMYK channel, applied to the interpolated value.
  BYTE out[4][256];
  // One packed entry per combination of the low 4-bit fractions of R, G and B. Each holds the four
  // corner weights and two corner offsets.
  DWORD weights[4096];
};

// The lattice index is (r * 17 + g) * 17 + b, so one R step is 289 entries, one G step is 17 and
// one B step is 1.
const int kStep[3] = {289, 17, 1};  // grid entries per R, G and B step

void BuildColorTables(ColorTables& t) {
  for (int v = 0; v < 256; ++v) t.inR[v] = t.inG[v] = t.inB[v] = static_cast<BYTE>(v);
  for (int r = 0; r <= 16; ++r)
    for (int g = 0; g <= 16; ++g)
      for (int b = 0; b <= 16; ++b) {
        // Lattice point i stands for level 16 * i, clipped to 255. So r = 16 gives c = 0, and r =
        // 8 gives c = 127.
        int c = 255 - std::min(255, 16 * r), m = 255 - std::min(255, 16 * g), y = 255 - std::min(255, 16 * b);
        int low = std::min({c, m, y});
        // For example, low = 200 gives k = 72 * 255 / 127 = 144. Any low of 128 or less gives no
        // black.
        int k = low > 128 ? (low - 128) * 255 / 127 : 0;  // black generation in the dark third
        BYTE* e = t.grid[(r * 17 + g) * 17 + b];
        e[0] = static_cast<BYTE>(c);
        e[1] = static_cast<BYTE>(m);
        e[2] = static_cast<BYTE>(y);
        e[3] = static_cast<BYTE>(k);
      }
  // These fixed entries must be written after the computed lattice, or the loop above would
  // overwrite them.
  auto set = [&](int r, int g, int b, int c, int m, int y, int k) {
    BYTE* e = t.grid[(r * 17 + g) * 17 + b];
    e[0] = static_cast<BYTE>(c), e[1] = static_cast<BYTE>(m), e[2] = static_cast<BYTE>(y), e[3] = static_cast<BYTE>(k);
  };
  set(0, 0, 0, 255, 255, 255, 255);
  set(16, 16, 16, 0, 0, 0, 0);
  set(16, 0, 0, 0, 250, 227, 1);
  set(0, 16, 16, 141, 0, 26, 0);
  set(0, 0, 16, 233, 178, 0, 0);
  set(8, 8, 8, 144, 123, 115, 13);
  // out[k][v] is 255 * (v/255)^gamma, rounded. For example, v = 128 with gamma 0.856 gives 141.
  // Gamma 1.0 leaves the last channel unchanged.
  static const double kGamma[4] = {0.856, 0.87, 0.88, 1.0};
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v)
      t.out[k][v] = static_cast<BYTE>(static_cast<int>(255.0 * std::pow(v / 255.0, kGamma[k]) + 0.5));
  // Tetrahedral weights: base 16 - max, one step along the largest fraction
  // max - mid, along the two largest mid - min, the far corner min.
  for (int idx = 0; idx < 4096; ++idx) {
    // The index packs the R fraction in bits 8-11, G in bits 4-7 and B in bits 0-3, matching the
    // lookup in Page_RGBToCMYK.
    int f[3] = {(idx >> 8) & 15, (idx >> 4) & 15, idx & 15};
    int order[3] = {0, 1, 2};
    // stable_sort keeps R before G before B on ties, so equal fractions always pick the same
    // tetrahedron.
    std::stable_sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    int mx = f[order[0]], md = f[order[1]], mn = f[order[2]];
    int offA = kStep[order[0]];
    int offB = kStep[order[0]] + kStep[order[1]];
    // The layout is min in bits 0-3, max-mid in bits 4-7, mid-min in bits 8-11, and the base
    // weight minus one in bits 12-15 (16 - max can be 16). The weights sum to 16. Offsets are
    // stored as (off + 223) % 512 in one byte; adding 289 mod 512 restores them. For example, 306
    // is stored as 17, and 17 + 289 = 306. For fractions R=5, G=3, B=9 this gives base 7, offA 1
    // with weight 4, offB 290 with weight 2, and the far corner weight 3.
    DWORD w = static_cast<DWORD>(mn) | (static_cast<DWORD>(mx - md) << 4) | (static_cast<DWORD>(md - mn) << 8) |
              (static_cast<DWORD>(16 - mx - 1) << 12) | (static_cast<DWORD>((offA + 223) % 512 & 0xFF) << 16) |
              (static_cast<DWORD>((offB + 223) % 512 & 0xFF) << 24);
    t.weights[idx] = w;
  }
}

// The tables are built on the first call only. call_once makes concurrent first callers wait for
// that single build.
const ColorTables& Tables() {
  static ColorTables tables;
  static std::once_flag once;
  std::call_once(once, [] { BuildColorTables(tables); });
  return tables;
}

// Red/black separation of the bit-blit band into the black and red bands.
int SeparateRed(DeviceRecord* dev, bool solid) {
  DBG_Scope scope(solid ? "Page_24BitProcessRedColorSolid" : "Page_24BitProcessRedColor");
  // Unless the device is twin-colour, in quality mode and at 24 bpp, it does no work but still
  // reports success.
  if (!IsTwin(dev) || !dev->dm.pdm.QualityMode || EPTYPE_BPP(dev->epType) != 24) return 1;
  if (!dev->pBitBltBufMem || !dev->pBandBufMem || !dev->pTwinBufMem) return 1;
  DWORD start = GetTickCount();
  const DWORD height = CurrentBandHeight(dev);
  const DWORD lineBytes = dev->stripeBytes;
  // A pixel counts as red when its red minus TwinColorDiff beats both blue and green and red is
  // above 150. With diff 40, (b 30, g 50, r 200) is red, but (b 100, g 120, r 150) is not.
  const BYTE diff = dev->TwinColorDiff;
  const bool negative = dev->negative != 0;
  DBG_Msg(DBG_INFO, "block_height = %u", height);
  DBG_Msg(DBG_INFO, "linebytes = %u", lineBytes);
  DBG_Msg(DBG_INFO, "negative = %d", negative ? 1 : 0);
  DBG_Msg(DBG_INFO, "TwinColorDiff = %d", diff);
  // Both output bands start white because each pixel is merged with std::min below.
  FillWhite(dev->pBandBufMem, dev->bandBufSz);
  FillWhite(dev->pTwinBufMem, dev->bandBufSz);
  const DWORD pixels = lineBytes / 3;
  for (DWORD y = 0; y < height && y < dev->bandBufH; ++y) {
    const BYTE* src = dev->pBitBltBufMem + static_cast<SIZE_T>(y) * lineBytes;
    BYTE* black = dev->pBandBufMem + static_cast<SIZE_T>(y) * lineBytes;
    BYTE* red = dev->pTwinBufMem + static_cast<SIZE_T>(y) * lineBytes;
    for (DWORD x = 0; x < pixels; ++x) {
      // Band pixels are stored in B, G, R byte order.
      const BYTE b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
      const BYTE c = r > diff ? static_cast<BYTE>(r - diff) : 0;
      BYTE k[3], d[3];
      if (c > b && c > g && r > 150) {
        // A red pixel leaves the black band white, or 0 when the device prints negative.
        const BYTE v = negative ? 0 : 0xFF;
        k[0] = k[1] = k[2] = v;
        // In solid mode the red band takes a full 0 value; otherwise it keeps the pixel's own
        // colour.
        if (solid) d[0] = d[1] = d[2] = 0;
        else d[0] = b, d[1] = g, d[2] = r;
      } else {
        k[0] = b, k[1] = g, k[2] = r;
        // Non-red pixels go to the black band and leave the red band white.
        d[0] = d[1] = d[2] = 0xFF;
      }
      for (int i = 0; i < 3; ++i) {
        black[3 * x + i] = std::min(black[3 * x + i], k[i]);
        red[3 * x + i] = std::min(red[3 * x + i], d[i]);
      }
    }
  }
  // The bit-blit buffer is whitened so the next band is drawn on a clean surface.
  FillWhite(dev->pBitBltBufMem, dev->bandBufSz);
  dev->TwinSepMs += GetTickCount() - start;
  return 1;
}

}  // namespace

int Page_Initializ(DeviceRecord* dev) {
  DBG_Scope scope("Page_Initializ");
  const DWORD h = PageHeight(dev);
  // A zero band height is treated as 1 so the divisions below stay defined.
  const DWORD bandH = dev->bandBufH ? dev->bandBufH : 1;
  // For example, h = 1000 with 300-line bands gives TotalBand 4 and LastBandH 100. h = 900 gives 3
  // bands with LastBandH 300.
  dev->TotalBand = h / bandH + (h % bandH ? 1 : 0);
  dev->LastBandH = h % bandH ? h % bandH : bandH;
  // epNband 0 makes the next Page_UpdateBandCoord set up the first band.
  dev->epNband = 0;
  dev->CurPos[0] = dev->CurPos[1] = 0;
  dev->ScaleLines[0] = dev->ScaleLines[1] = 0;
  FillWhite(dev->pBandBufMem, dev->bandBufSz);
  if (IsTwin(dev)) {
    FillWhite(dev->pTwinBufMem, dev->bandBufSz);
    // The bit-blit buffer is only used by the quality-mode red separation.
    if (dev->dm.pdm.QualityMode) FillWhite(dev->pBitBltBufMem, dev->bandBufSz);
  }
  // A new page starts on white page memory (black on a colour printer is
  // written over it band by band).
  for (int p = 0; p < 2; ++p) FillWhite(dev->pPageMem[p], static_cast<DWORD>(dev->PageMemSize));
  DBG_Msg(DBG_INFO, "h = %u", h);
  DBG_Msg(DBG_INFO, "lpDevice->TotalBand = %u", dev->TotalBand);
  return 1;
}

int Page_UpdateBandCoord(DeviceRecord* dev, POINTL* origin) {
  DBG_Scope scope("Page_UpdateBandCoord");
  const LONG h = static_cast<LONG>(PageHeight(dev));
  // This is the first band after Page_Initializ: the origin is the top left and the size is the
  // full band buffer.
  if (dev->epNband == 0) {
    dev->BandOrgX = dev->BandOrgY = 0;
    dev->BandW = dev->bandBufW;
    dev->BandH = dev->bandBufH;
    dev->epNband = 1;
  } else if (dev->epNband >= dev->TotalBand) {
    if (origin) origin->x = origin->y = -1;
    dev->epNband = 0;
    DBG_Msg(DBG_INFO, "x= %ld,y = %ld", -1L, -1L);
    return 1;
  } else {
    dev->epNband++;
    // The origin moves down one buffer height, never past the page.
    dev->BandOrgY = std::min<LONG>(dev->BandOrgY + static_cast<LONG>(dev->bandBufH), h);
    dev->BandW = dev->bandBufW;
    // The band height is whatever is left of the page. For example, band 4 of a 1000-line page
    // with 300-line bands starts at 900 and is 100 lines high.
    dev->BandH = static_cast<DWORD>(std::min<LONG>(h - dev->BandOrgY, static_cast<LONG>(dev->bandBufH)));
    FillWhite(dev->pBandBufMem, dev->bandBufSz);
  }
  if (origin) {
    origin->x = dev->BandOrgX;
    origin->y = dev->BandOrgY;
  }
  DBG_Msg(DBG_INFO, "x= %ld,y = %ld", static_cast<long>(dev->BandOrgX), static_cast<long>(dev->BandOrgY));
  return 1;
}

int Page_1BitProcessAndSave(DeviceRecord* dev) {
  DBG_Scope scope("Page_1BitProcessAndSave");
  const DWORD height = CurrentBandHeight(dev);
  // At one bit per pixel a line packs into (w + 7) / 8 bytes. For example, 2401 pixels need 301
  // bytes.
  const DWORD w = IsDeep(dev) ? dev->XPhys : dev->outXPhys;
  const DWORD d = (w + 7) / 8;
  DBG_Msg(DBG_INFO, "copy raw data to whole page memory, start");
  DBG_Msg(DBG_INFO, "skip to %u", d * dev->CurPos[0]);
  DBG_Msg(DBG_INFO, "WidthBytes to %u", d);
  DBG_Msg(DBG_INFO, "writeLines to %u", height);
  if (!height) return 1;
  // ScaleLines counts every line received. CurPos advances only by the lines CopyLines actually
  // stored.
  dev->ScaleLines[0] += height;
  dev->CurPos[0] += CopyLines(dev->pPageMem[0], dev->PageMemSize, dev->CurPos[0], d, dev->pBandBufMem,
                              dev->stripeBytes, d, height);
  // The twin band goes to the second plane with the same geometry.
  if (IsTwin(dev)) {
    DBG_Msg(DBG_INFO, "copy to twain color memory");
    dev->ScaleLines[1] += height;
    dev->CurPos[1] += CopyLines(dev->pPageMem[1], dev->PageMemSize, dev->CurPos[1], d, dev->pTwinBufMem,
                                dev->stripeBytes, d, height);
  }
  return 1;
}

int Page_24BitProcessRedColor(DeviceRecord* dev) { return SeparateRed(dev, false); }
int Page_24BitProcessRedColorSolid(DeviceRecord* dev) { return SeparateRed(dev, true); }

int Page_24BitProcessAndSaveTwin(DeviceRecord* dev, int plane) {
  DBG_Scope scope("Page_24BitProcessAndSaveTwin");
  // Only planes 0 and 1 exist. Any other value returns success without copying.
  if (plane < 0 || plane > 1) return 1;
  BYTE* band = plane == 0 ? dev->pBandBufMem : dev->pTwinBufMem;
  const DWORD height = std::min(CurrentBandHeight(dev), dev->bandBufH);
  const DWORD w = dev->XPhys;
  DBG_Msg(DBG_INFO, "DestWidth = %u", w);
  DBG_Msg(DBG_INFO, "DestHeight = %u", dev->YPhys);
  DBG_Msg(DBG_INFO, "src Width = %u", dev->bandBufW);
  DBG_Msg(DBG_INFO, "src Height = %u", height);
  DBG_Msg(DBG_INFO, "stripeBytes = %u", dev->stripeBytes);
  DBG_Msg(DBG_INFO, "twin color page %d", plane);
  if (!band || !height) return 1;
  DWORD srcStride = dev->stripeBytes;
  // The 24-bit band is turned into grey in place. With stripeBytes at least three times bandBufW,
  // each grey byte lands at or before the colour bytes it comes from.
  if (EPTYPE_BPP(dev->epType) == 24) {
    // Grey in place: one byte per pixel, lines of bandBufW bytes.
    DWORD start = GetTickCount();
    for (DWORD y = 0; y < height; ++y) {
      const BYTE* src = band + static_cast<SIZE_T>(y) * dev->stripeBytes;
      BYTE* dst = band + static_cast<SIZE_T>(y) * dev->bandBufW;
      for (DWORD x = 0; x < dev->bandBufW; ++x) {
        const unsigned b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
        // The weights 30/53/17 sum to 100, so white stays 255: (25500 + 1) / 100. Pure red gives
        // 76.
        dst[x] = static_cast<BYTE>((30 * r + 53 * g + 17 * b + 1) / 100);
      }
    }
    dev->ColorConvMs += GetTickCount() - start;
    // The copy below must now step over grey lines of bandBufW bytes instead of stripeBytes.
    srcStride = dev->bandBufW;
  }
  dev->ScaleLines[plane] += height;
  DBG_Msg(DBG_INFO, "line count %u / %u", dev->ScaleLines[plane], dev->YPhys);
  dev->CurPos[plane] += CopyLines(dev->pPageMem[plane], dev->PageMemSize, dev->CurPos[plane], w, band, srcStride, w,
                                  height);
  DBG_Msg(DBG_INFO, "CurPos = %u", dev->CurPos[plane]);
  // The band is whitened after saving so the next band renders on white.
  FillWhite(band, dev->bandBufSz);
  return 1;
}

int Page_24BitProcessAndSave(DeviceRecord* dev) {
  DBG_Scope scope("Page_24BitProcessAndSave");
  const DWORD height = std::min(CurrentBandHeight(dev), dev->bandBufH);
  const DWORD w = dev->XPhys;
  if (!dev->pBandBufMem || !dev->pPageMem[0] || !height) return 1;
  // Page lines hold 4 bytes per pixel, but only up to 3 * w bytes of each band line are copied
  // into the start of each page line.
  const DWORD pageLine = w * 4;
  // A zero width is treated as a 1-byte line so the division stays defined.
  const SIZE_T maxLines = dev->PageMemSize / (pageLine ? pageLine : 1);
  for (DWORD y = 0; y < height && dev->CurPos[0] + y < maxLines; ++y)
    std::memcpy(dev->pPageMem[0] + static_cast<SIZE_T>(dev->CurPos[0] + y) * pageLine,
                dev->pBandBufMem + static_cast<SIZE_T>(y) * dev->stripeBytes, std::min(w * 3, dev->stripeBytes));
  // The cursor advances by the band height but never beyond the plane's line count.
  dev->CurPos[0] = static_cast<DWORD>(std::min<SIZE_T>(dev->CurPos[0] + height, maxLines));
  FillWhite(dev->pBandBufMem, dev->bandBufSz);
  return 1;
}

// This hands out the shared tables, built on first use, as the opaque argument for Page_RGBToCMYK.
const void* Page_ColorTables(void) { return &Tables(); }

int Page_RGBToCMYK(const void* tables, const BYTE* source, BYTE* target, int n) {
  // It returns 0 for null buffers or a non-positive count.
  if (!tables || !source || !target || n <= 0) return 0;
  const ColorTables& t = *static_cast<const ColorTables*>(tables);
  for (int i = 0; i < n; ++i) {
    // Source pixels are read in R, G, B order, three bytes each; the target gets four bytes per
    // pixel.
    const int r = t.inR[source[3 * i]], g = t.inG[source[3 * i + 1]], b = t.inB[source[3 * i + 2]];
    // The high nibbles choose the lattice cell; base is its lowest corner.
    const int base = ((r >> 4) * 17 + (g >> 4)) * 17 + (b >> 4);
    const DWORD w = t.weights[((r & 15) << 8) | ((g & 15) << 4) | (b & 15)];
    // The base weight was stored minus one, so 1 is added back here.
    const int wF = w & 15, wA = (w >> 4) & 15, wB = (w >> 8) & 15, w0 = ((w >> 12) & 15) + 1;
    // This reverses the +223 mod 512 encoding from BuildColorTables.
    const int offA = static_cast<int>(((w >> 16) & 0xFF) + 289) % 512;
    const int offB = static_cast<int>(((w >> 24) & 0xFF) + 289) % 512;
    const BYTE* p0 = t.grid[base];
    // An offset of 307 (289 + 17 + 1) is one step along all three axes: the far corner.
    const BYTE* pF = t.grid[std::min(base + 307, 17 * 17 * 17 - 1)];
    const BYTE* pA = t.grid[std::min(base + offA, 17 * 17 * 17 - 1)];
    const BYTE* pB = t.grid[std::min(base + offB, 17 * 17 * 17 - 1)];
    // The four weights sum to 16, so >> 4 yields a 0..255 blend, which is then passed through that
    // channel's output curve.
    for (int k = 0; k < 4; ++k)
      target[4 * i + k] = t.out[k][(p0[k] * w0 + pF[k] * wF + pA[k] * wA + pB[k] * wB) >> 4];
  }
  return 1;
}
