// Bit-block transfers: the raster core that combines pattern, source and
// destination with any ROP4 (foreground and background ROP3 chosen by a
// mask) row by row, on whole bytes, through every rectangle of the clip;
// and the services built directly on it: EngBitBlt, EngCopyBits, EngPaint.
#include <algorithm>
#include <cstring>

#include "engine.h"

namespace eng {

namespace {
// Remainder that always lies in [0, m) for positive m, whereas % keeps the sign of a. For example,
// Mod(-3, 8) gives -3 + 8 = 5, which lets a brush origin to the right of or below a pixel still
// pick a valid pattern cell.
inline LONG Mod(LONG a, LONG m) {
  LONG r = a % m;
  return r < 0 ? r + m : r;
}

// Eight source bits starting at bit position q of a row of `bytes` bytes
// (bits outside the row read as 0).
inline BYTE Get8(const BYTE* row, LONG bytes, int64_t q) {
  // k is the byte that holds bit q, and sh is the offset of that bit from the byte's most
  // significant bit. Bytes outside 0..bytes-1, including negative k, read as 0, so a source
  // shifted off either end of the row fills with zero bits.
  int64_t k = q >> 3;
  int sh = (int)(q & 7);
  unsigned a = (k >= 0 && k < bytes) ? row[k] : 0;
  // An aligned read needs only one byte, and returning early also avoids shifting b right by 8.
  if (sh == 0) return (BYTE)a;
  unsigned b = (k + 1 >= 0 && k + 1 < bytes) ? row[k + 1] : 0;
  // Joins the low bits of byte k with the high bits of byte k+1. For sh = 3, the result is bits
  // 3..7 of a followed by the top three bits of b.
  return (BYTE)((a << sh) | (b >> (8 - sh)));
}

// Copies the 1-bit row `src` so that source bit (p + shift) lands on bit p
// of the n output bytes starting at destination byte b0.
void ShiftBits(const BYTE* src, LONG srcBytes, int64_t b0, int64_t shift, BYTE* out, size_t n) {
  // Output byte i covers destination bits (b0+i)*8 to (b0+i)*8+7, so it reads source bits starting
  // at (b0+i)*8 + shift. The shift may be negative or run past the row, and Get8 zero-fills those
  // bits.
  for (size_t i = 0; i < n; ++i) out[i] = Get8(src, srcBytes, (b0 + (int64_t)i) * 8 + shift);
}

// Fills n bytes with pixel value v repeated in the destination format. At 1 bpp any non-zero v
// sets every bit, at 8 bpp the low byte is repeated, and wider formats store v least significant
// byte first.
void FillValue(BYTE* out, size_t n, int bpp, ULONG v) {
  if (bpp == 1) {
    memset(out, v ? 0xFF : 0, n);
  } else if (bpp == 8) {
    memset(out, (BYTE)v, n);
  } else {
    int B = bpp / 8;
    // B is 3 for 24 bpp and 4 for 32 bpp. If n is not a multiple of B, the trailing partial pixel
    // is left as it was.
    for (size_t i = 0; i + B <= n; i += B)
      for (int k = 0; k < B; ++k) out[i + k] = (BYTE)(v >> (8 * k));
  }
}

// Writes `out` into the destination row between pixels x0 and x1.
void StoreRow(BYTE* drow, LONG x0, LONG x1, int bpp, const BYTE* out) {
  // Byte-sized formats copy whole pixels straight in. Only 1 bpp needs edge masks, because x0 and
  // x1 may fall inside a byte.
  if (bpp != 1) {
    int B = bpp / 8;
    memcpy(drow + (size_t)x0 * B, out, (size_t)(x1 - x0) * B);
    return;
  }
  LONG b0 = x0 >> 3, b1 = (x1 + 7) >> 3;
  size_t n = (size_t)(b1 - b0);
  // lm keeps the bits from x0 onward in the first byte, and rm keeps the bits before x1 in the
  // last byte. For x0 = 3 and x1 = 13: b0 = 0, b1 = 2, n = 2, lm = 0x1F and rm = 0xF8. When x1 is
  // on a byte boundary, the last byte is written whole.
  BYTE lm = (BYTE)(0xFF >> (x0 & 7));
  BYTE rm = (x1 & 7) ? (BYTE)(0xFF << (8 - (x1 & 7))) : 0xFF;
  BYTE* d = drow + b0;
  // A span inside a single byte needs both masks applied to that one byte.
  if (n == 1) {
    BYTE m = lm & rm;
    d[0] = (BYTE)((d[0] & ~m) | (out[0] & m));
    return;
  }
  d[0] = (BYTE)((d[0] & ~lm) | (out[0] & lm));
  // Interior bytes lie wholly inside the span, so they are copied without masking.
  if (n > 2) memcpy(d + 1, out + 1, n - 2);
  d[n - 1] = (BYTE)((d[n - 1] & ~rm) | (out[n - 1] & rm));
}

// The engine can draw only where it can read the bits itself: the surface needs a scan pointer and
// a format with a known number of bits per pixel.
bool Engine_Managed(SURFOBJ* pso) { return pso && pso->pvScan0 && BitsPerPixel(pso->iBitmapFormat) != 0; }
}  // namespace

// First validates the request and clips the target rectangle to the destination, source and mask
// bitmaps. Then, for each clip rectangle and row, it builds the pattern, source and mask as byte
// spans in destination format, combines them with the destination through RopBytes, and writes the
// row back with StoreRow. It returns TRUE without drawing when clipping leaves nothing.
BOOL DoBlit(const Blit& bin) {
  // Works on a copy so the source can be redirected to a temporary bitmap, while bin still names
  // the caller's source for its colours.
  Blit b = bin;
  if (!SurfaceFromObj(b.dst) && !b.dst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Engine_Managed(b.dst)) {
    Trace("drawing on a surface without engine-readable bits (type %u)", b.dst ? b.dst->iType : 0u);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int bpp = BitsPerPixel(b.dst->iBitmapFormat);
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) {
    Trace("drawing on format %u is not supported", b.dst->iBitmapFormat);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The low byte of rop4 is the foreground ROP3, applied where the mask bit is 1; the next byte is
  // the background ROP3, applied where it is 0.
  BYTE fg = (BYTE)(b.rop4 & 0xFF), bg = (BYTE)((b.rop4 >> 8) & 0xFF);
  // When the two ROPs are equal or no mask is given, the mask cannot change the result. It is then
  // ignored, and bg is made equal to fg so both lookups below agree.
  bool useMask = fg != bg && b.mask;
  if (!useMask) bg = fg;
  bool usesS = RopUsesS(fg) || RopUsesS(bg);
  bool usesP = RopUsesP(fg) || RopUsesP(bg);
  if (useMask && (!Engine_Managed(b.mask) || b.mask->iBitmapFormat != BMF_1BPP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (usesS && !Engine_Managed(b.src)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Pattern realized;
  const Pattern* pat = b.pattern;
  // A pattern passed in directly takes precedence. Otherwise the brush is realised for this
  // destination's format into `realized`, which stays alive for the whole call.
  if (usesP && !pat) {
    if (!b.brush || !RealizeForDest(b.brush, b.dst, &realized)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    pat = &realized;
  }
  RECTL rc = b.rcDst;
  // Inverted rectangles are accepted and put in order here.
  if (rc.left > rc.right) std::swap(rc.left, rc.right);
  if (rc.top > rc.bottom) std::swap(rc.top, rc.bottom);
  if (!Intersect(rc, SurfaceRect(b.dst), &rc)) return TRUE;
  // Source pixel = destination pixel + (dxs, dys), measured from the caller's rcDst corner before
  // it was ordered. For example, rcDst.left 10 and ptSrc.x 4 give dxs = -6.
  LONG dxs = b.ptSrc.x - b.rcDst.left, dys = b.ptSrc.y - b.rcDst.top;
  if (usesS) {
    // The source bitmap's bounds expressed in destination coordinates, so one intersection keeps
    // every later source read inside the bitmap. With width 100 and dxs = -6, the limit is x
    // 6..106.
    RECTL srcLim{-dxs, -dys, b.src->sizlBitmap.cx - dxs, b.src->sizlBitmap.cy - dys};
    if (!Intersect(rc, srcLim, &rc)) return TRUE;
  }
  LONG dxm = b.ptMask.x - b.rcDst.left, dym = b.ptMask.y - b.rcDst.top;
  if (useMask) {
    RECTL mLim{-dxm, -dym, b.mask->sizlBitmap.cx - dxm, b.mask->sizlBitmap.cy - dym};
    if (!Intersect(rc, mLim, &rc)) return TRUE;
  }
  // A source overlapping the destination on the same surface is read from a copy.
  std::unique_ptr<TempBitmap> srcCopy;
  // When source and destination share bits, the source area under rc is first copied to a
  // temporary bitmap. Otherwise rows already written could be read back as source.
  if (usesS && b.src->pvScan0 == b.dst->pvScan0) {
    LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    srcCopy.reset(new TempBitmap(w, h, b.src->iBitmapFormat, 0));
    int sbpp = BitsPerPixel(b.src->iBitmapFormat);
    for (LONG y = 0; y < h; ++y) {
      const BYTE* sr = static_cast<const BYTE*>(b.src->pvScan0) + (ptrdiff_t)(rc.top + dys + y) * b.src->lDelta;
      BYTE* tr = srcCopy->Row(y);
      for (LONG x = 0; x < w; ++x) WritePixel(tr, x, sbpp, ReadPixel(sr, rc.left + dxs + x, sbpp));
    }
    srcCopy->s.hdev = SurfaceFromObj(b.src) ? SurfaceFromObj(b.src)->hdev : nullptr;
    b.src = srcCopy->so();
    // The copy's pixel (0, 0) corresponds to destination (rc.left, rc.top), so the offsets become
    // -rc.left and -rc.top.
    dxs = -rc.left;
    dys = -rc.top;
  }

  ColorSpace dcs = SurfaceColors(b.dst);
  SrcReader sr;
  int sbpp = 0;
  LONG srcBytes = 0;
  if (usesS) {
    // The copy reads with the colours of the surface it was taken from.
    SURFOBJ* colorsOf = srcCopy ? bin.src : b.src;
    sr = MakeSrcReader(colorsOf, b.xlo, dcs);
    // A raw source (as BlitTemp sends) of the same depth is copied value for value, bypassing
    // colour translation.
    if (b.srcRaw && sr.bpp == bpp) {
      sr.identity = true;
      sr.useTable = false;
    }
    sr.so = b.src;
    sbpp = sr.bpp;
    // The number of bytes in use per source row, rounded up. ShiftBits treats bits past this as 0.
    srcBytes = (LONG)(((int64_t)b.src->sizlBitmap.cx * sbpp + 7) / 8);
  }
  LONG maskBytes = useMask ? (b.mask->sizlBitmap.cx + 7) / 8 : 0;
  int B = bpp / 8;

  // A trivial clip yields rc itself; a region yields only its pieces that lie inside rc.
  std::vector<RECTL> rects = ClipRects(b.clip, rc);
  std::vector<BYTE> S, P, M, O, O2;
  std::vector<std::vector<BYTE>> tiles;
  for (const RECTL& r : rects) {
    LONG x0 = r.left, x1 = r.right;
    // b0 is the span's first byte in a row and n its byte count. At 1 bpp, x0 = 3 and x1 = 13 give
    // b0 = 0 and n = 2. At 32 bpp the same span gives b0 = 12 and n = 40.
    LONG b0 = bpp == 1 ? (x0 >> 3) : x0 * B;
    size_t n = bpp == 1 ? (size_t)(((x1 + 7) >> 3) - (x0 >> 3)) : (size_t)(x1 - x0) * B;
    // Buffers are resized for each rectangle because n changes. Edge bits outside the span are
    // masked off later by StoreRow.
    S.assign(n, 0);
    P.assign(n, 0);
    M.assign(n, 0);
    O.assign(n, 0);
    O2.assign(n, 0);
    // The pattern, tiled over this span once per pattern row.
    tiles.clear();
    if (usesP) {
      if (pat->solid) {
        FillValue(P.data(), n, bpp, pat->value);
      } else {
        tiles.resize(pat->h);
        for (LONG py = 0; py < pat->h; ++py) {
          std::vector<BYTE>& t = tiles[py];
          t.assign(n, 0);
          const BYTE* prow = pat->bits.data() + (size_t)py * pat->delta;
          // px is the pattern column under x0, aligned to the brush origin. With x0 = 5, ptBrush.x
          // = 7 and w = 8, px = Mod(-2, 8) = 6.
          LONG px = Mod(x0 - b.ptBrush.x, pat->w);
          for (LONG x = x0; x < x1; ++x) {
            ULONG v = ReadPixel(prow, px, pat->bpp);
            // At 1 bpp the tile starts at byte b0, so the bit index is measured from b0*8 rather
            // than from x0.
            if (bpp == 1) WritePixel(t.data(), x - (b0 << 3), 1, v);
            else WritePixel(t.data(), x - x0, bpp, v);
            if (++px == pat->w) px = 0;
          }
        }
      }
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
      BYTE* drow = static_cast<BYTE*>(b.dst->pvScan0) + (ptrdiff_t)y * b.dst->lDelta;
      const BYTE* D = drow + b0;
      // Chooses the pre-built tile for the pattern row under y, relative to the brush origin.
      if (usesP && !pat->solid) memcpy(P.data(), tiles[Mod(y - b.ptBrush.y, pat->h)].data(), n);
      if (usesS) {
        const BYTE* srow = static_cast<const BYTE*>(b.src->pvScan0) + (ptrdiff_t)(y + dys) * b.src->lDelta;
        // A 1 bpp to 1 bpp source with a two-entry mapping is handled on whole bytes. Identity
        // shifts only, the table {1, 0} inverts, and equal entries give a constant.
        if (bpp == 1 && sbpp == 1 && (sr.identity || sr.useTable)) {
          ShiftBits(srow, srcBytes, b0, dxs, S.data(), n);
          ULONG t0 = sr.identity ? 0 : sr.table[0], t1 = sr.identity ? 1 : sr.table[1];
          if (t0 == 1 && t1 == 0) {
            for (size_t i = 0; i < n; ++i) S[i] = (BYTE)~S[i];
          } else if (t0 == t1) {
            memset(S.data(), t0 ? 0xFF : 0, n);
          }
        } else if (bpp != 1 && sr.identity) {
          memcpy(S.data(), srow + (size_t)(x0 + dxs) * B, n);
        } else {
          // The general path works per pixel: the raw value is kept as is, looked up in the table,
          // or converted through RGB from source colours to destination colours.
          for (LONG x = x0; x < x1; ++x) {
            ULONG raw = ReadPixel(srow, x + dxs, sbpp);
            ULONG v = sr.identity ? raw : sr.useTable ? sr.table[raw] : dcs.FromRgb(sr.cs.ToRgb(raw));
            if (bpp == 1) WritePixel(S.data(), x - (b0 << 3), 1, v);
            else WritePixel(S.data(), x - x0, bpp, v);
          }
        }
      }
      // Computes the foreground result for the whole span. P or S is passed as null when neither
      // ROP uses it.
      RopBytes(fg, usesP ? P.data() : nullptr, usesS ? S.data() : nullptr, D, O.data(), n);
      if (useMask) {
        const BYTE* mrow = static_cast<const BYTE*>(b.mask->pvScan0) + (ptrdiff_t)(y + dym) * b.mask->lDelta;
        // At 1 bpp, mask bits align with destination bits. Wider formats expand each mask bit into
        // a whole pixel of 0xFF or 0 bytes.
        if (bpp == 1) {
          ShiftBits(mrow, maskBytes, b0, dxm, M.data(), n);
        } else {
          for (LONG x = x0; x < x1; ++x)
            memset(M.data() + (size_t)(x - x0) * B, ReadPixel(mrow, x + dxm, 1) ? 0xFF : 0, B);
        }
        RopBytes(bg, usesP ? P.data() : nullptr, usesS ? S.data() : nullptr, D, O2.data(), n);
        // Byte-wise select: mask bits of 1 take the foreground result, 0 bits the background
        // result.
        for (size_t i = 0; i < n; ++i) O[i] = (BYTE)((O[i] & M[i]) | (O2[i] & ~M[i]));
      }
      // Only pixels x0..x1 change; bits of partial edge bytes outside the span keep the
      // destination.
      StoreRow(drow, x0, x1, bpp, O.data());
    }
  }
  return TRUE;
}

// Orders the rectangle, then clips it to the surface and, for a non-trivial clip, to the clip's
// bounds. Returns false when nothing remains, leaving out untouched.
bool VisibleRect(SURFOBJ* dst, CLIPOBJ* pco, const RECTL& rcIn, RECTL* out) {
  RECTL rc = rcIn;
  if (rc.left > rc.right) std::swap(rc.left, rc.right);
  if (rc.top > rc.bottom) std::swap(rc.top, rc.bottom);
  if (!Intersect(rc, SurfaceRect(dst), &rc)) return false;
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(rc, pco->rclBounds, &rc)) return false;
  *out = rc;
  return true;
}

// Draws a temporary bitmap as a raw source, using only the foreground ROP of rop4.
BOOL BlitTemp(SURFOBJ* dst, CLIPOBJ* pco, const RECTL& rc, TempBitmap& temp, TempBitmap* mask, BRUSHOBJ* pbo,
              const POINTL* pptlBrush, ROP4 rop4) {
  Blit b;
  b.dst = dst;
  b.rcDst = rc;
  b.clip = pco;
  b.src = temp.so();
  b.srcRaw = true;
  b.brush = pbo;
  if (pptlBrush) b.ptBrush = *pptlBrush;
  BYTE fg = (BYTE)(rop4 & 0xFF);
  if (mask) {
    b.mask = mask->so();
    // A background ROP of 0xAA leaves the destination as it is, so only set mask bits are drawn.
    b.rop4 = (ROP4)((0xAA << 8) | fg);
  } else {
    // fg * 0x101 puts the foreground ROP in both bytes (for example 0xCC becomes 0xCCCC), so no
    // mask is consulted.
    b.rop4 = (ROP4)(fg * 0x101);
  }
  return DoBlit(b);
}

// Paints the brush with a mix through m's bitmap over m.rc, with mask pixel (0, 0) at m.rc's
// top-left corner. An empty mask draws nothing and succeeds.
BOOL PaintMask(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, const Mask& m) {
  if (m.Empty()) return TRUE;
  Blit b;
  b.dst = pso;
  b.rcDst = m.rc;
  b.clip = pco;
  b.mask = m.bm->so();
  b.ptMask = POINTL{0, 0};
  b.brush = pbo;
  if (pptlBrushOrg) b.ptBrush = *pptlBrushOrg;
  // Set mask bits use the ROP3 from the low byte of the mix; clear bits use 0xAA, which leaves the
  // destination unchanged.
  BYTE rop = Rop3FromMix(mix & 0xFF);
  b.rop4 = (ROP4)((0xAA << 8) | rop);
  return DoBlit(b);
}

}  // namespace eng

using namespace eng;

WINAPI_BEGIN

BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) {
  if (!psoTrg || !prclTrg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Blit b;
  b.dst = psoTrg;
  b.rcDst = *prclTrg;
  b.clip = pco;
  b.src = psoSrc;
  if (pptlSrc) b.ptSrc = *pptlSrc;
  else if (RopUsesS((BYTE)rop4) || RopUsesS((BYTE)(rop4 >> 8))) b.ptSrc = POINTL{prclTrg->left, prclTrg->top};
  b.xlo = pxlo;
  b.mask = psoMask;
  if (pptlMask) b.ptMask = *pptlMask;
  b.brush = pbo;
  if (pptlBrush) b.ptBrush = *pptlBrush;
  b.rop4 = rop4 & 0xFFFF;
  // Without a mask the background ROP can never be selected, so it is replaced by the foreground.
  // For example, 0xAACC becomes 0xCCCC.
  if (!psoMask && ((b.rop4 & 0xFF) != (b.rop4 >> 8))) b.rop4 = (b.rop4 & 0xFF) * 0x101;
  return DoBlit(b);
}

BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc) {
  // Unlike EngBitBlt, a source surface and a source point are required here.
  if (!psoSrc || !pptlSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, ROP4_SRCCOPY);
}

BOOL APIENTRY EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  if (!pso) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BYTE rop = Rop3FromMix(mix & 0xFF);
  Blit b;
  b.dst = pso;
  // The whole surface, reduced to the clip bounds. If they do not meet, nothing is painted and the
  // call succeeds.
  b.rcDst = SurfaceRect(pso);
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(b.rcDst, pco->rclBounds, &b.rcDst)) return TRUE;
  b.clip = pco;
  b.brush = pbo;
  if (pptlBrushOrg) b.ptBrush = *pptlBrushOrg;
  b.rop4 = (ROP4)(rop * 0x101);
  return DoBlit(b);
}

WINAPI_END
