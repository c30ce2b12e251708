// Drawing hooks: each hook chooses the band bitmap the drawing lands on (the
// black band, or for twin-colour printing the red band or the colour band),
// aligns brush origins with the page across bands, halftones colour sources
// for one-bit devices, and lets the engine's own service draw.
#include <algorithm>

#include "dbglog.h"
#include "drv.h"
#include "winddi.h"

#ifndef HALFTONE
#define HALFTONE 4
#endif

// Realised pattern brushes and their fill (brush_pattern.cpp).
BOOL Pat_FillPattern(DeviceRecord* dev, SURFOBJ* target, BRUSHOBJ* pbo, CLIPOBJ* pco, const RECTL* prcl,
                     POINTL fillOrg, ROP4 rop4);
BOOL Pat_BitBltSrc24Bits(DeviceRecord* dev, SURFOBJ* target, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                         POINTL* pptlBrush, ROP4 rop4);


namespace {

// The black band: the bitmap that drawing lands on unless twin colour chooses another.
SURFOBJ* MainSurf(DeviceRecord* dev) { return static_cast<SURFOBJ*>(dev->psoBand); }

// True when the band covers only part of the page, so origins must add the band offset.
bool Banding(const DeviceRecord* dev) { return !dev->BandFitsPage; }

// Bit-block and stretch targets: the colour band in twin-colour quality mode.
SURFOBJ* BlitTarget(DeviceRecord* dev) {
  // The colour band needs all three conditions: a twin buffer, quality mode and a psoBitBlt
  // surface.
  if (dev->pTwinBufMem && dev->dm.pdm.QualityMode && dev->psoBitBlt) return static_cast<SURFOBJ*>(dev->psoBitBlt);
  return MainSurf(dev);
}

// Brush colour rule of twin colour: red (and white) lands on the red band.
SURFOBJ* BrushTarget(DeviceRecord* dev, BRUSHOBJ* pbo, int* colorResult = nullptr) {
  int c = 0;
  SURFOBJ* target = MainSurf(dev);
  if (dev->pTwinBufMem) {
    if (dev->dm.pdm.QualityMode && dev->psoBitBlt) {
      target = static_cast<SURFOBJ*>(dev->psoBitBlt);
    } else {
      c = CheckBrushColor(pbo, dev);
      if (c && dev->psoTwin) target = static_cast<SURFOBJ*>(dev->psoTwin);
    }
  }
  if (colorResult) *colorResult = c;
  return target;
}

// The brush origin that lines halftone and pattern cells up with the page.
POINTL AlignedOrigin(const DeviceRecord* dev, const POINTL* org) {
  const LONG w = dev->DitherCellW ? static_cast<LONG>(dev->DitherCellW) : 1;
  const LONG h = dev->DitherCellH ? static_cast<LONG>(dev->DitherCellH) : 1;
  const LONG x = org ? org->x : 0, y = org ? org->y : 0;
  // A null origin counts as (0, 0), and a zero cell size counts as 1, which gives 0. For example,
  // w = 8, x = 3 and BandOrgX = -100 give ((-97 % 8) + 8) % 8 = 7, so p.x = -7.
  POINTL p = {-(((x + dev->BandOrgX) % w + w) % w), -(((y + dev->BandOrgY) % h + h) % h)};
  return p;
}

bool IsOneBitDevice(const DeviceRecord* dev) { return EPTYPE_BPP(dev->epType) == 1; }

// Source rectangle of a copy: the destination's extent from the source
// point, cut to the source bitmap; the destination keeps its origin.
void CutToSource(SURFOBJ* psoSrc, const RECTL* prclDest, const POINTL* pptlSrc, RECTL* dst, RECTL* src) {
  const LONG sx = pptlSrc ? pptlSrc->x : 0, sy = pptlSrc ? pptlSrc->y : 0;
  LONG w = prclDest->right - prclDest->left, h = prclDest->bottom - prclDest->top;
  // Clamping keeps the copy from reading past the source's right or bottom edge. For example, a
  // 100-wide destination with an 80-wide source at sx = 30 copies 50 pixels, and a shortfall
  // clamps to an empty rectangle.
  w = std::max<LONG>(0, std::min(w, psoSrc->sizlBitmap.cx - sx));
  h = std::max<LONG>(0, std::min(h, psoSrc->sizlBitmap.cy - sy));
  *src = {sx, sy, sx + w, sy + h};
  *dst = {prclDest->left, prclDest->top, prclDest->left + w, prclDest->top + h};
}

// A missing source counts as one-bit, so DrvStretchBlt keeps the caller's mode.
ULONG SourceFormat(SURFOBJ* pso) { return pso ? pso->iBitmapFormat : BMF_1BPP; }

}  // namespace

// Returns 1 for red, 2 for white, and 0 otherwise or for a null brush. Red means both green and
// blue fall below red minus TwinColorDiff. For example, t = 50 and (200, 100, 80) give t2 = 150,
// so the result is 1. When r <= t, t2 is 0 and only white can give a nonzero result.
int CheckBrushColor(BRUSHOBJ* pbo, DeviceRecord* dev) {
  if (!pbo) return 0;
  const ULONG rgb = BRUSHOBJ_ulGetBrushColor(pbo);
  if (rgb == 0xFFFFFFFF) return 0;  // no single colour (pattern brush)
  const BYTE r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  const BYTE t = dev->TwinColorDiff;
  const BYTE t2 = r > t ? static_cast<BYTE>(r - t) : 0;
  if (b >= t2 || g >= t2) return (rgb & 0xFFFFFF) == 0xFFFFFF ? 2 : 0;
  DBG_TagMsg("CheckBrushColor", "Need to change surface");
  return 1;
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(psoTrg);
  if (!dev || !prclTrg || !MainSurf(dev)) return FALSE;
  // Sources that are not one-bit are halftoned. The two copy ROPs go to DrvStretchBlt, and every
  // other ROP goes through the slice routine, whose result is not passed back.
  if (psoSrc && psoSrc->iBitmapFormat != BMF_1BPP) {
    RECTL dst, src;
    CutToSource(psoSrc, prclTrg, pptlSrc, &dst, &src);
    if (rop4 == 0xCCAA || rop4 == 0xCCCC) {
      DBG_TagMsg("DrvBitBlt", "002");
      POINTL org = AlignedOrigin(dev, pptlBrush);
      return DrvStretchBlt(psoTrg, psoSrc, psoMask, pco, pxlo, nullptr, &org, &dst, &src, pptlMask, HALFTONE);
    }
    DBG_TagMsg("DrvBitBlt", "003");
    Pat_BitBltSrc24Bits(dev, BlitTarget(dev), psoSrc, psoMask, pco, pxlo, &dst, pptlSrc, pptlMask, pbo, pptlBrush,
                        rop4);
    return TRUE;
  }
  const ULONG rop3 = rop4 & 0xFF;
  // A brush with no solid colour uses the driver's pattern fill when the ROP3 depends on the
  // pattern, that is, when its high and low nibbles differ. For example, 0xF0 gives F ^ 0, so it
  // is taken, while 0xAA gives A ^ A = 0, so it is not.
  if (!psoSrc && pbo && pbo->iSolidColor == 0xFFFFFFFF && ((rop3 ^ (rop3 >> 4)) & 0xF) &&
      IsOneBitDevice(dev)) {
    POINTL fillOrg = {pptlBrush ? pptlBrush->x : 0, pptlBrush ? pptlBrush->y : 0};
    // The fill draws only on the black band. If it fails, for instance because there is no
    // realised brush or the clip allocation fails, the engine draws instead.
    if (Pat_FillPattern(dev, MainSurf(dev), pbo, pco, prclTrg, fillOrg, rop4)) return TRUE;
  }
  int color = 0;
  SURFOBJ* target = BrushTarget(dev, pbo, &color);
  DBG_TagMsg("DrvBitBlt", "ChangeColorMode = %d", color);
  // Without banding, the caller's brush origin is used unchanged.
  POINTL org = pptlBrush ? *pptlBrush : POINTL{0, 0};
  if (Banding(dev)) org = AlignedOrigin(dev, pptlBrush);
  return EngBitBlt(target, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, &org, rop4);
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(psoDest);
  if (!dev || !MainSurf(dev)) return FALSE;
  SURFOBJ* target = BlitTarget(dev);
  // The engine copies directly on colour devices, for one-bit or null sources, and when there is
  // no destination rectangle. Only colour sources on one-bit devices are halftoned.
  if (!IsOneBitDevice(dev) || !psoSrc || psoSrc->iBitmapFormat == BMF_1BPP || !prclDest)
    return EngCopyBits(target, psoSrc, pco, pxlo, prclDest, pptlSrc);
  DBG_TagMsg("DrvCopyBits", "EngStretchBlt");
  RECTL dst, src;
  CutToSource(psoSrc, prclDest, pptlSrc, &dst, &src);
  // With no caller origin, the halftone origin comes from the band offset alone.
  POINTL org = AlignedOrigin(dev, nullptr);
  return EngStretchBlt(target, psoSrc, nullptr, pco, pxlo, nullptr, &org, &dst, &src, nullptr, HALFTONE);
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(psoDest);
  if (!dev || !MainSurf(dev)) return FALSE;
  // A one-bit device can show a colour source only by halftoning, so the caller's mode is
  // overridden.
  if (IsOneBitDevice(dev) && SourceFormat(psoSrc) != BMF_1BPP) iMode = HALFTONE;
  POINTL org = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
  if (Banding(dev)) org = AlignedOrigin(dev, pptlHTOrg);
  return EngStretchBlt(BlitTarget(dev), psoSrc, psoMask, pco, pxlo, pca, &org, prclDest, prclSrc, pptlMask, iMode);
}

BOOL APIENTRY DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                        ULONG iMode) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(psoTrg);
  if (!dev || !MainSurf(dev)) return FALSE;
  POINTL org = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
  if (Banding(dev)) org = AlignedOrigin(dev, pptlBrushOrg);
  return EngPlgBlt(BlitTarget(dev), psoSrc, psoMsk, pco, pxlo, pca, &org, pptfx, prcl, pptl, iMode);
}

BOOL APIENTRY DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(psoDest);
  if (!dev || !MainSurf(dev)) return FALSE;
  return EngAlphaBlend(BlitTarget(dev), psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(psoDst);
  if (!dev || !MainSurf(dev)) return FALSE;
  return EngTransparentBlt(BlitTarget(dev), psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL APIENTRY DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                              PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(psoDest);
  if (!dev || !MainSurf(dev)) return FALSE;
  POINTL org = pptlDitherOrg ? *pptlDitherOrg : POINTL{0, 0};
  if (Banding(dev)) org = AlignedOrigin(dev, pptlDitherOrg);
  return EngGradientFill(BlitTarget(dev), pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, &org, ulMode);
}

BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev || !MainSurf(dev)) return FALSE;
  // The call has no effect on drawing; only its log message remains.
  if (dev->pTwinBufMem) CheckBrushColor(pbo, dev);  // logged only; painting stays on the black band
  return EngPaint(MainSurf(dev), pco, pbo, pptlBrushOrg, mix);
}

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev || !MainSurf(dev)) return FALSE;
  POINTL org = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
  if (Banding(dev)) org = AlignedOrigin(dev, pptlBrushOrg);
  // The band is chosen by the fill brush's colour.
  return EngFillPath(BrushTarget(dev, pbo), ppo, pco, pbo, &org, mix, flOptions);
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev || !MainSurf(dev)) return FALSE;
  POINTL org = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
  if (Banding(dev)) org = AlignedOrigin(dev, pptlBrushOrg);
  // Only the fill brush decides the band, so the stroke lands on the same band as the fill.
  return EngStrokeAndFillPath(BrushTarget(dev, pboFill), ppo, pco, pxo, pboStroke, plineattrs, pboFill, &org,
                              mixFill, flOptions);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev || !MainSurf(dev)) return FALSE;
  SURFOBJ* target = BrushTarget(dev, pbo);
  if (target != MainSurf(dev)) DBG_TagMsg("DrvStrokePath", "Change surface 2016 12 27 01");
  POINTL org = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
  if (Banding(dev)) {
    // While banding, a stroke with no brush origin draws nothing and reports success.
    if (!pptlBrushOrg) return TRUE;
    org = AlignedOrigin(dev, pptlBrushOrg);
  }
  // A stroke whose right or bottom edge lies on the clip's edge would lose
  // its last pixel column or line: widen the clip by one pixel there.
  CLIPOBJ* wide = nullptr;
  if (pco && pco->iDComplexity == DC_RECT && ppo) {
    RECTFX b = {};
    PATHOBJ_vGetBounds(ppo, &b);
    // Path bounds are in 28.4 fixed point, so shifting by 4 gives whole pixels, and negative
    // values clamp to 0. For example, 0x640 becomes 100.
    const LONG left = std::max<LONG>(b.xLeft >> 4, 0), top = std::max<LONG>(b.yTop >> 4, 0);
    const LONG right = std::max<LONG>(b.xRight >> 4, 0), bottom = std::max<LONG>(b.yBottom >> 4, 0);
    // The clip is widened only when the path's left and top edges match the clip and its right or
    // bottom edge does too.
    if (pco->rclBounds.left == left && pco->rclBounds.top == top &&
        (right == pco->rclBounds.right || bottom == pco->rclBounds.bottom)) {
      wide = EngCreateClip();
      // If EngCreateClip fails, the caller's clip is used as it is. The created clip is deleted
      // after the stroke.
      if (wide) {
        wide->iDComplexity = DC_RECT;
        wide->iFComplexity = FC_RECT;
        wide->iMode = TC_RECTANGLES;
        wide->rclBounds = pco->rclBounds;
        if (right == pco->rclBounds.right) wide->rclBounds.right += 1;
        if (bottom == pco->rclBounds.bottom) wide->rclBounds.bottom += 1;
      }
    }
  }
  BOOL ok = EngStrokePath(target, ppo, wide ? wide : pco, pxo, pbo, &org, plineattrs, mix);
  if (wide) EngDeleteClip(wide);
  return ok;
}

BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev || !MainSurf(dev)) return FALSE;
  // Lines always go to the black band, whatever the brush colour.
  return EngLineTo(MainSurf(dev), pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev || !MainSurf(dev)) return FALSE;
  int color = 0;
  SURFOBJ* target = BrushTarget(dev, pboFore, &color);
  if (target != MainSurf(dev)) DBG_TagMsg("DrvTextOut", "Change surface 2016 12 27 01");
  // The origin is aligned to the band even when the band fits the page.
  POINTL org = AlignedOrigin(dev, pptlOrg);
  BOOL ok = EngTextOut(target, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, &org, mix);
  if (color == 2 && dev->pTwinBufMem && !dev->dm.pdm.QualityMode && target != MainSurf(dev)) {
    // White text must also clear the black band.
    DBG_TagMsg("DrvTextOut", "AdjustBrushOrg");
    // Restarts the glyph enumeration so the second EngTextOut draws every glyph again. The result
    // is TRUE only if both calls succeed.
    STROBJ_vEnumStart(pstro);
    ok = EngTextOut(MainSurf(dev), pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, &org, mix) && ok;
  }
  return ok;
}
