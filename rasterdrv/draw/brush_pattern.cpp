// Pattern brushes at device resolution: realisation of hatch and 8 x 8
// pattern brushes (recognised patterns, enlarged patterns, dithered colour
// patterns), the pattern fill of the black band for the twelve pattern ROPs,
// and the bit-block transfer of colour sources in halftoned slices.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dbglog.h"
#include "drv.h"
#include "winddi.h"

#ifndef HALFTONE
#define HALFTONE 4
#endif

namespace {

// Rows of eight bytes that are compared whole against the eight rows of a pattern brush. The first
// row that matches gives the brush code from kRecognitionCode at the same index.
constexpr int kRecognitionRows = 10;
const BYTE kRecognition[kRecognitionRows][8] = {
    {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE}, {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},
    {0xEE, 0xDD, 0xBB, 0x77, 0x77, 0xBB, 0xDD, 0xEE}, {0xF7, 0xFB, 0xFD, 0xFE, 0x7F, 0xBF, 0xDF, 0xEF},
    {0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD, 0xAA}, {0x7E, 0xAD, 0xDA, 0xE7, 0xE7, 0xDA, 0xAD, 0x7E},
    {0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF}, {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF},
    {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF}, {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},
};
// Codes 0 to 2 make the fill at higher resolutions draw diagonals instead of enlarging the
// pattern. Codes 255 to 258 scale the grey of coloured brushes by 0.4, 0.5, 0.6 and 0.7. Code 7,
// set when no row matches and for hatches, does neither.
const ULONG kRecognitionCode[kRecognitionRows] = {0, 0, 1, 1, 2, 2, 255, 256, 257, 258};

const BYTE kHatch8[6][8] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF},  // horizontal
    {0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7},  // vertical
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},  // forward diagonal
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},  // backward diagonal
    {0xF7, 0xF7, 0xF7, 0xF7, 0x00, 0xF7, 0xF7, 0xF7},  // cross
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},  // diagonal cross
};

// Reads bits most significant first, so pixel x is bit 7 - (x & 7) of byte x / 8. For example, x =
// 10 reads bit 5 of row[1].
int GetBit(const BYTE* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void SetBit(BYTE* row, int x, int v) {
  if (v) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
  else row[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
}

// Fills the 32 x 32 brush with pixel(x, y) -> 0 black / 1 white.
template <class F>
void Fill32(RealizedBrush* rb, F pixel) {
  // The brush is 32 rows of 4 bytes each. A nonzero pixel value sets the bit (white), and zero
  // clears it (black).
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) SetBit(rb->bits + y * 4, x, pixel(x, y));
}

// Hatch indices 0 to 5 follow the order of kHatch8, with lines drawn in a 16 x 16 cell. The caller
// passes x % 16 and y % 16, so the cell repeats twice each way in the brush. Any other index has
// no black pixel.
bool HatchBlack16(ULONG hatch, int x, int y) {
  switch (hatch) {
    case 0: return y == 8;
    case 1: return x == 8;
    case 2: return x == y;
    case 3: return x == 15 - y;
    case 4: return y == 8 || x == 8;
    case 5: return x == y || x == 15 - y;
    default: return false;
  }
}

// Red is the low byte, then green, then blue. The weights 77 + 151 + 28 add up to 256, so white
// gives 256 * 255 / 256 = 255 and black gives 0.
BYTE Grey(ULONG rgb) {
  const unsigned r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  return static_cast<BYTE>((77 * r + 151 * g + 28 * b) / 256);
}

}  // namespace

// Accepts only one-bit patterns that are 8 pixels wide, at least 8 rows high and have no mask. It
// builds a 32 x 32 one-bit brush, or 96 x 96 for the coloured dither at resolution 4, and stores
// it in pbo->pvRbrush. It returns FALSE for any other pattern, for hatch styles above 5, or when
// allocation fails.
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                              XLATEOBJ* pxlo, ULONG iHatch) {
  DBG_Scope scope("DrvRealizeBrush");
  DeviceRecord* dev = psoTarget ? ValidatePDEV(psoTarget->dhpdev) : nullptr;
  if (!pbo || !dev || !psoPattern || psoMask || psoPattern->sizlBitmap.cx != 8 ||
      psoPattern->iBitmapFormat != BMF_1BPP || psoPattern->sizlBitmap.cy < 8 || !psoPattern->pvScan0)
    return FALSE;
  RealizedBrush* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(RealizedBrush)));
  if (!rb) return FALSE;
  // Zeroing the brush means every field not set below starts at 0.
  std::memset(rb, 0, sizeof(*rb));
  rb->type = 2;
  rb->hatch = iHatch;
  rb->width = rb->height = 32;
  rb->rowBytes = 4;
  const bool patternBrush = iHatch >= HS_DDI_MAX;
  BYTE rows[8];
  // Only the first byte of each of the first eight scanlines holds the 8 pixels. The signed offset
  // still works when lDelta is negative, as it is for bottom-up bitmaps.
  for (int r = 0; r < 8; ++r)
    rows[r] = static_cast<const BYTE*>(psoPattern->pvScan0)[static_cast<ptrdiff_t>(r) * psoPattern->lDelta];
  if (patternBrush) {
    rb->patSize = psoPattern->sizlBitmap;
    rb->patFormat = psoPattern->iBitmapFormat;
    rb->patFlags = psoPattern->fjBitmap;
    rb->patDelta = psoPattern->lDelta < 0 ? -psoPattern->lDelta : psoPattern->lDelta;
    for (int r = 0; r < 8; ++r) rb->patRows[r][0] = rows[r];
  }
  const DWORD res = dev->resolutionID;
  ULONG code = 7;
  if (patternBrush) {
    if (res <= 1) {
      // At resolutions 0 and 1, the 8 x 8 pattern is tiled four times each way, one brush pixel
      // for each pattern pixel.
      Fill32(rb, [&](int x, int y) { return GetBit(&rows[y & 7], x & 7); });
    } else {
      for (int i = 0; i < kRecognitionRows; ++i)
        if (std::memcmp(rows, kRecognition[i], 8) == 0) {
          code = kRecognitionCode[i];
          break;
        }
      // At resolution 3, each pattern pixel becomes 2 x 2, so one 16 x 16 copy repeats twice. For
      // example, x = 21 reads pattern column (21 % 16) / 2 = 2.
      if (res == 3) {
        Fill32(rb, [&](int x, int y) { return GetBit(&rows[(y % 16) / 2], (x % 16) / 2); });
      } else if (code <= 2) {
        Fill32(rb, [&](int x, int y) {
          const int d1 = ((x - y) % 32 + 32) % 32, d2 = (x + y) % 32;
          const bool a = d1 == 31 || d1 == 0 || d1 == 1, b = d2 == 30 || d2 == 31 || d2 == 0;
          const bool black = code == 0 ? a : code == 1 ? b : (a || b);
          return black ? 0 : 1;
        });
      } else {
        // Each pattern pixel becomes 4 x 4, so 8 * 4 fills the 32 pixels with exactly one copy.
        Fill32(rb, [&](int x, int y) { return GetBit(&rows[y / 4], x / 4); });
      }
    }
  } else if (iHatch <= 5) {
    if (res <= 1) Fill32(rb, [&](int x, int y) { return GetBit(&kHatch8[iHatch][y & 7], x & 7); });
    else Fill32(rb, [&](int x, int y) { return HatchBlack16(iHatch, x % 16, y % 16) ? 0 : 1; });
  } else {
    // Hatch values from 6 up to HS_DDI_MAX are not supported.
    return FALSE;
  }
  rb->code = code;

  // Coloured brushes become two dither patterns selected by the brush bits.
  if (pxlo && (pxlo->flXlate & XO_TABLE)) {
    ULONG pal[2] = {0, 0xFFFFFF};
    // The step is skipped when fewer than two entries come back, or when entry 0 is black and
    // entry 1 is white. In those cases the brush keeps its plain bits.
    if (XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, pal) >= 2 &&
        !((pal[0] & 0xFFFFFF) == 0 && (pal[1] & 0xFFFFFF) == 0xFFFFFF)) {
      int a = Grey(pal[0]), b = Grey(pal[1]);
      // White (255) is never scaled, so it stays paper. For example, code 256 turns a grey of 200
      // into 200 * 0.5 = 100.
      if (code >= 256 || (code == 255 && res != 4)) {
        const double f = 0.4 + 0.1 * (static_cast<int>(code) - 255);
        if (a != 255) a = static_cast<int>(a * f);
        if (b != 255) b = static_cast<int>(b * f);
      }
      // The brush bits are rewritten in place, so the loops read from this copy.
      BYTE brush32[32 * 4];
      std::memcpy(brush32, rb->bits, sizeof(brush32));
      // 96 is 4 * 24 and 3 * 32, so the 24 x 24 matrix and the 32 x 32 pattern both tile the 96 x
      // 96 brush without a seam. Each row takes 96 / 8 = 12 bytes.
      if (res == 4 && code <= 255) {
        const BYTE* m = Brush_Matrix24();
        rb->width = rb->height = 96;
        rb->rowBytes = 12;
        for (int y = 0; y < 96; ++y)
          for (int x = 0; x < 96; ++x) {
            // A pixel turns white when its grey is at least the matrix threshold, so lighter
            // colours leave more white dots.
            const int t = m[(y % 24) * 24 + (x % 24)];
            const int g = GetBit(brush32 + (y % 32) * 4, x % 32) ? b : a;
            SetBit(rb->bits + y * 12, x, g >= t ? 1 : 0);
          }
      } else {
        // Every other case uses the 16 x 16 matrix over the 32 x 32 brush, including codes 256 and
        // above at resolution 4.
        const BYTE* m = Brush_Matrix16();
        for (int y = 0; y < 32; ++y)
          for (int x = 0; x < 32; ++x) {
            const int t = m[(y % 16) * 16 + (x % 16)];
            const int g = GetBit(brush32 + y * 4, x) ? b : a;
            SetBit(rb->bits + y * 4, x, g >= t ? 1 : 0);
          }
      }
    }
  }
  pbo->pvRbrush = rb;
  return TRUE;
}

// All rectangles of a complex clip, kept while the clip's id stays the same.
static bool Pat_EnumClipLines(DeviceRecord* dev, CLIPOBJ* pco) {
  if (dev->ClipRects && pco->iUniq && pco->iUniq == dev->ClipCacheId) return true;
  delete[] dev->ClipRects;
  dev->ClipRects = nullptr;
  dev->ClipRectCount = 0;
  std::vector<RECTL> rects;
  // A count followed by up to 32 rectangles, so each call to CLIPOBJ_bEnum returns at most 32.
  struct {
    ULONG c;
    RECTL arcl[32];
  } buf;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(pco, sizeof(buf), reinterpret_cast<ULONG*>(&buf));
    for (ULONG i = 0; i < buf.c && i < 32; ++i) rects.push_back(buf.arcl[i]);
  } while (more);
  // At least one element is allocated, so an empty clip still leaves a non-null pointer. The cache
  // check at the top needs that pointer, and the count stays 0.
  dev->ClipRects = new (std::nothrow) RECTL[rects.size() ? rects.size() : 1];
  if (!dev->ClipRects) {
    DBG_TagErr("Pat_EnumClipLines", "Alloc memory fail in EnumClipLine");
    return false;
  }
  std::copy(rects.begin(), rects.end(), dev->ClipRects);
  dev->ClipRectCount = static_cast<ULONG>(rects.size());
  dev->ClipCacheId = pco->iUniq;
  return true;
}

// Each ROP4 here repeats the same byte in its high and low halves, so the mask has no effect and
// the result depends only on the destination D and the pattern P. For example, 0xF0F0 copies the
// pattern and 0x5A5A is D xor P. Any other ROP4 returns false.
static bool RopCombine(ROP4 rop4, BYTE d, BYTE p, BYTE* out) {
  switch (rop4) {
    case 0xF0F0: *out = p; return true;
    case 0x0F0F: *out = static_cast<BYTE>(~p); return true;
    case 0xFAFA: *out = d | p; return true;
    case 0xAFAF: *out = static_cast<BYTE>(d | ~p); return true;
    case 0x5F5F: *out = static_cast<BYTE>(~(d & p)); return true;
    case 0xF5F5: *out = static_cast<BYTE>(~(d & ~p)); return true;
    case 0x5A5A: *out = d ^ p; return true;
    case 0xA5A5: *out = static_cast<BYTE>(~(d ^ p)); return true;
    case 0x0505: *out = static_cast<BYTE>(~(d | p)); return true;
    case 0x5050: *out = static_cast<BYTE>(~(d | static_cast<BYTE>(~p))); return true;
    case 0xA0A0: *out = d & p; return true;
    case 0x0A0A: *out = static_cast<BYTE>(d & ~p); return true;
    default: return false;
  }
}

// Fills the one-bit target inside the clip with the realised pattern, tiled
// from the fill origin (band position included), combined by the ROP.
BOOL Pat_FillPattern(DeviceRecord* dev, SURFOBJ* target, BRUSHOBJ* pbo, CLIPOBJ* pco, const RECTL* prcl,
                     POINTL brushOrg, ROP4 rop4) {
  RealizedBrush* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  if (!rb || !target || target->iBitmapFormat != BMF_1BPP || !target->pvScan0) return FALSE;
  BYTE probe;
  // Calling with zeros only checks whether rop4 is one of the twelve supported ROPs.
  if (!RopCombine(rop4, 0, 0, &probe)) return TRUE;  // any other ROP draws nothing
  const LONG W = static_cast<LONG>(rb->width), H = static_cast<LONG>(rb->height);
  POINTL org = brushOrg;
  // When banding, the band offset is added so the tiles line up with the page, and the result is
  // kept in the range [0, W). For example, brushOrg.x = 5, BandOrgX = -40 and W = 32 give (-35 %
  // 32 + 32) % 32 = 29.
  if (!dev->BandFitsPage) {
    org.x = ((brushOrg.x + dev->BandOrgX) % W + W) % W;
    org.y = ((brushOrg.y + dev->BandOrgY) % H + H) % H;
  }
  std::vector<RECTL> areas;
  // A DC_RECT clip contributes only its bounds, and each area is then cut to prcl and to the
  // bitmap below.
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    areas.push_back(*prcl);
  } else if (pco->iDComplexity == DC_RECT) {
    areas.push_back(pco->rclBounds);
  } else {
    if (!Pat_EnumClipLines(dev, pco)) return FALSE;
    // The list is copied here because the cache may be freed after the loop.
    areas.assign(dev->ClipRects, dev->ClipRects + dev->ClipRectCount);
  }
  BYTE* scan0 = static_cast<BYTE*>(target->pvScan0);
  for (const RECTL& a : areas) {
    const LONG l = std::max<LONG>({a.left, prcl->left, 0}), r = std::min<LONG>({a.right, prcl->right, target->sizlBitmap.cx});
    const LONG t = std::max<LONG>({a.top, prcl->top, 0}), b = std::min<LONG>({a.bottom, prcl->bottom, target->sizlBitmap.cy});
    if (l >= r || t >= b) continue;
    for (LONG y = t; y < b; ++y) {
      BYTE* line = scan0 + static_cast<ptrdiff_t>(y) * target->lDelta;
      const BYTE* prow = rb->bits + ((y + org.y) % H) * rb->rowBytes;
      // Walks every byte that the span [l, r) touches. For example, l = 5 and r = 20 cover bytes 0
      // to 2, and in byte 0 only the bits for x = 5 to 7 are set in the mask.
      for (LONG byteX = l >> 3; byteX <= (r - 1) >> 3; ++byteX) {
        BYTE mask = 0, p = 0;
        for (int i = 0; i < 8; ++i) {
          const LONG x = byteX * 8 + i;
          if (x < l || x >= r) continue;
          mask |= static_cast<BYTE>(0x80 >> i);
          if (GetBit(prow, static_cast<int>((x + org.x) % W))) p |= static_cast<BYTE>(0x80 >> i);
        }
        BYTE out;
        RopCombine(rop4, line[byteX], p, &out);
        // Only the bits inside the mask change, and the bits outside the span keep their
        // destination value.
        line[byteX] = static_cast<BYTE>((line[byteX] & ~mask) | (out & mask));
      }
    }
  }
  // A clip with no id can never match the cache again, so its rectangles are released.
  if (pco && !pco->iUniq) {
    delete[] dev->ClipRects;
    dev->ClipRects = nullptr;
    dev->ClipRectCount = 0;
    dev->ClipCacheId = 0;
  }
  return TRUE;
}

// A temporary engine bitmap in the device's format.
static SURFOBJ* Pat_CreateBitmapSURFOBJ(DeviceRecord* dev, LONG width, LONG height, HBITMAP* phbm) {
  ULONG fmt;
  LONG lineBytes;
  switch (EPTYPE_BPP(dev->epType)) {
    // Scanlines are padded to 4 bytes. For example, width 10 takes 30 bytes rounded up to 32 at 24
    // bpp, and 2 bytes rounded up to 4 at 1 bpp.
    case 24: fmt = BMF_24BPP, lineBytes = ((width * 3) + 3) & ~3; break;
    case 8: fmt = BMF_8BPP, lineBytes = (width + 3) & ~3; break;
    default: fmt = BMF_1BPP, lineBytes = (((width + 7) / 8) + 3) & ~3; break;
  }
  SIZEL size = {width, height};
  HBITMAP hbm = EngCreateBitmap(size, lineBytes, fmt, BMF_TOPDOWN, nullptr);
  if (!hbm) {
    DBG_TagErr("Pat_CreateBitmapSURFOBJ", "FAILED to create Bitmap Format");
    return nullptr;
  }
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(hbm), static_cast<HDEV>(dev->hdev), 0)) {
    DBG_TagErr("Pat_CreateBitmapSURFOBJ", "EngAssociateSurface() failed!");
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    return nullptr;
  }
  SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  if (!pso) {
    DBG_TagErr("Pat_CreateBitmapSURFOBJ", "EngLockSruface(hBmp) failed!");
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    return nullptr;
  }
  *phbm = hbm;
  return pso;
}

// Halftones the source into a temporary bitmap one slice at a time. Each slice is then bit-block
// transferred to the target with the caller's mask, clip, brush and ROP. The loop stops at the
// first failure.
BOOL Pat_BitBltSrc24Bits(DeviceRecord* dev, SURFOBJ* target, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                         POINTL* pptlBrush, ROP4 rop4) {
  DBG_Scope scope("Pat_BitBltSrc24Bits");
  const LONG w = prclTrg->right - prclTrg->left, h = prclTrg->bottom - prclTrg->top;
  if (w <= 0 || h <= 0) return TRUE;
  // The slice height is rounded up to a multiple of 8 and capped at 1024. For example, h = 3000
  // runs as slices of 1024, 1024 and 952, while h = 13 allocates 16 rows and uses 13.
  const LONG sliceH = std::min<LONG>((h + 7) & ~7L, 1024);
  HBITMAP hbm = nullptr;
  SURFOBJ* tmp = Pat_CreateBitmapSURFOBJ(dev, w, sliceH, &hbm);
  if (!tmp) {
    DBG_Msg(DBG_ERROR, "CreateBitMapSurfObj Fail");
    return FALSE;
  }
  const POINTL src0 = pptlSrc ? *pptlSrc : POINTL{0, 0};
  BOOL ok = TRUE;
  for (LONG y = 0; y < h && ok; y += sliceH) {
    const LONG n = std::min(sliceH, h - y);
    RECTL tmpRect = {0, 0, w, n};
    RECTL srcRect = {src0.x, src0.y + y, src0.x + w, src0.y + y + n};
    // Each slice's halftone origin is minus the target position modulo the dither cell, so the
    // cells stay aligned across slices. Taking the maximum with 1 avoids dividing by zero.
    POINTL htOrg = {-(prclTrg->left % static_cast<LONG>(std::max<DWORD>(dev->DitherCellW, 1))),
                    -((prclTrg->top + y) % static_cast<LONG>(std::max<DWORD>(dev->DitherCellH, 1)))};
    ok = EngStretchBlt(tmp, psoSrc, nullptr, nullptr, pxlo, nullptr, &htOrg, &tmpRect, &srcRect, nullptr, HALFTONE);
    if (!ok) break;
    RECTL dst = {prclTrg->left, prclTrg->top + y, prclTrg->right, prclTrg->top + y + n};
    POINTL zero = {0, 0};
    POINTL mask = pptlMask ? POINTL{pptlMask->x, pptlMask->y + y} : zero;
    // The slice sits at the temporary bitmap's origin, while the mask point moves down by y with
    // it.
    ok = EngBitBlt(target, tmp, psoMask, pco, nullptr, &dst, &zero, psoMask ? &mask : nullptr, pbo, pptlBrush, rop4);
  }
  // Runs whether or not a slice failed.
  EngUnlockSurface(tmp);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  return ok;
}
