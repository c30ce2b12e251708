// Calling a drawing operation for the application side: the driver's hook
// when the destination surface was associated with that hook (and the
// driver supplies the function), otherwise the engine's own service.
#include <utility>

#include "engine.h"

using namespace eng;

namespace {
// The driver function for a hooked operation on this surface, or NULL.
template <class F>
F Hooked(SURFOBJ* pso, FLONG hook, ULONG index) {
  // Only a registered surface whose hook bits include this hook, and whose device supplies the
  // entry point, yields a driver function. DrvFn returns NULL for an unknown device.
  Surface* s = SurfaceFromObj(pso);
  if (!s || !(s->hooks & hook)) return nullptr;
  return DrvFn<F>(DeviceFromHandle(s->hdev), index);
}
}  // namespace

WINAPI_BEGIN

BOOL EngHost_BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  // Each EngHost_* routine follows this pattern: the driver's hook when Hooked finds one,
  // otherwise the engine service with the same arguments.
  if (auto fn = Hooked<PFN_DrvBitBlt>(psoTrg, HOOK_BITBLT, INDEX_DrvBitBlt))
    return fn(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL EngHost_CopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                      POINTL* pptlSrc) {
  // The order of tries is the destination's copy hook, then the source's copy hook, then the
  // destination's bit-block hook as a plain SRCCOPY, and last the engine.
  if (auto fn = Hooked<PFN_DrvCopyBits>(psoDest, HOOK_COPYBITS, INDEX_DrvCopyBits))
    return fn(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  // A device-managed source is read by its own driver.
  if (auto fn = Hooked<PFN_DrvCopyBits>(psoSrc, HOOK_COPYBITS, INDEX_DrvCopyBits))
    return fn(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  // No mask, brush or brush origin is passed here, because a copy needs only the source.
  if (auto fn = Hooked<PFN_DrvBitBlt>(psoDest, HOOK_BITBLT, INDEX_DrvBitBlt))
    return fn(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, ROP4_SRCCOPY);
  return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL EngHost_StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                        ULONG iMode) {
  if (auto fn = Hooked<PFN_DrvStretchBlt>(psoDest, HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
    return fn(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

BOOL EngHost_StretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                           POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  // ROP4_SRCCOPY in the low 16 bits is a plain stretch. That goes through EngHost_StretchBlt, so a
  // driver's stretch hook can still take it.
  if (auto fn = Hooked<PFN_DrvStretchBltROP>(psoDest, HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP))
    return fn(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo, rop4);
  if ((rop4 & 0xFFFF) == ROP4_SRCCOPY)
    return EngHost_StretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                              iMode);
  Surface* d = SurfaceFromObj(psoDest);
  // Without a bit-block hook on the destination, the engine performs the whole stretch with its
  // ROP itself.
  if (!d || !(d->hooks & HOOK_BITBLT))
    return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                            iMode, pbo, rop4);
  // Stretch into a bitmap of the destination's format, then the ROP through
  // the driver's bit-block transfer.
  if (!prclDest || !psoSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // rc is the well-ordered destination area. trc below keeps prclDest's orientation relative to
  // rc, so a mirrored request still mirrors. For example, prclDest {10,0,0,5} gives rc {0,0,10,5}
  // and trc {10,0,0,5}.
  RECTL rc = *prclDest;
  if (rc.left > rc.right) std::swap(rc.left, rc.right);
  if (rc.top > rc.bottom) std::swap(rc.top, rc.bottom);
  // An empty destination counts as success.
  if (rc.right == rc.left || rc.bottom == rc.top) return TRUE;
  SIZEL sz{rc.right - rc.left, rc.bottom - rc.top};
  // The temporary bitmap has the destination's format, so the second step needs no colour
  // translation.
  HBITMAP hbm = EngCreateBitmap(sz, 0, psoDest->iBitmapFormat, BMF_TOPDOWN, nullptr);
  if (!hbm) return FALSE;
  // Associating the bitmap with the destination's device, with no hooks, lets the engine draw into
  // it. It also lets it use that device's colours and halftone cell.
  EngAssociateSurface(reinterpret_cast<HSURF>(hbm), d->hdev, 0);
  SURFOBJ* tmp = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  RECTL trc{prclDest->left - rc.left, prclDest->top - rc.top, prclDest->right - rc.left, prclDest->bottom - rc.top};
  // The halftone origin moves into the temporary bitmap's coordinates. Without one, destination
  // (0,0) becomes (-rc.left, -rc.top).
  POINTL htOrg = pptlHTOrg ? POINTL{pptlHTOrg->x - rc.left, pptlHTOrg->y - rc.top} : POINTL{-rc.left, -rc.top};
  // The stretch gets no clip and no mask. Both are applied in the transfer to the destination,
  // with the caller's clip.
  BOOL ok = EngStretchBlt(tmp, psoSrc, nullptr, nullptr, pxlo, pca, &htOrg, &trc, prclSrc, nullptr, iMode);
  if (ok) {
    POINTL zero{0, 0};
    // The transfer reads the temporary bitmap from (0,0) with no translation, because it already
    // holds destination values. It passes the halftone origin as the brush origin and the low 16
    // bits of rop4.
    ok = EngHost_BitBlt(psoDest, tmp, psoMask, pco, nullptr, &rc, &zero, pptlMask, pbo, pptlHTOrg, rop4 & 0xFFFF);
  }
  // The temporary surface is released and deleted whether or not either step succeeded.
  EngUnlockSurface(tmp);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  return ok;
}

BOOL EngHost_PlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                    ULONG iMode) {
  // A parallelogram transfer has no partial fallback. It goes either to the driver or to
  // EngPlgBlt.
  if (auto fn = Hooked<PFN_DrvPlgBlt>(psoTrg, HOOK_PLGBLT, INDEX_DrvPlgBlt))
    return fn(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
  return EngPlgBlt(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
}

BOOL EngHost_AlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                        RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  // The same choice of hook or engine applies to alpha blending, with the blend object passed
  // through unchanged.
  if (auto fn = Hooked<PFN_DrvAlphaBlend>(psoDest, HOOK_ALPHABLEND, INDEX_DrvAlphaBlend))
    return fn(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
  return EngAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL EngHost_TransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                            RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  // The transparent colour and the reserved value reach whichever implementation runs.
  if (auto fn = Hooked<PFN_DrvTransparentBlt>(psoDst, HOOK_TRANSPARENTBLT, INDEX_DrvTransparentBlt))
    return fn(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
  return EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL EngHost_GradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                          PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  // A gradient goes whole to the driver or to EngGradientFill. It is never split.
  if (auto fn = Hooked<PFN_DrvGradientFill>(psoDest, HOOK_GRADIENTFILL, INDEX_DrvGradientFill))
    return fn(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  return EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
}

BOOL EngHost_Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  // Paint takes the clip as the area to fill, so it has no rectangle argument.
  if (auto fn = Hooked<PFN_DrvPaint>(pso, HOOK_PAINT, INDEX_DrvPaint)) return fn(pso, pco, pbo, pptlBrushOrg, mix);
  return EngPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

BOOL EngHost_FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                      FLONG flOptions) {
  // The fill mode in flOptions is passed through unchanged.
  if (auto fn = Hooked<PFN_DrvFillPath>(pso, HOOK_FILLPATH, INDEX_DrvFillPath))
    return fn(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
  return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL EngHost_StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                        POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  // The transform and line attributes go through unchanged to whichever side draws.
  if (auto fn = Hooked<PFN_DrvStrokePath>(pso, HOOK_STROKEPATH, INDEX_DrvStrokePath))
    return fn(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL EngHost_StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                               LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                               FLONG flOptions) {
  // The driver's combined hook is preferred. Below that, the fill runs before the stroke, so the
  // stroke is drawn over the fill.
  if (auto fn = Hooked<PFN_DrvStrokeAndFillPath>(pso, HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath))
    return fn(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
  // Without that hook the two halves go through their own hooks.
  if (pboFill && !EngHost_FillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
  // The stroke uses mixFill because the combined call carries only one mix.
  if (pboStroke && !EngHost_StrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill))
    return FALSE;
  return TRUE;
}

BOOL EngHost_LineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                    RECTL* prclBounds, MIX mix) {
  // The bounds rectangle is passed through to either side unchanged.
  if (auto fn = Hooked<PFN_DrvLineTo>(pso, HOOK_LINETO, INDEX_DrvLineTo))
    return fn(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL EngHost_TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                     BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  // The engine's text output receives the same string, font, brushes and rectangles.
  if (auto fn = Hooked<PFN_DrvTextOut>(pso, HOOK_TEXTOUT, INDEX_DrvTextOut))
    return fn(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

WINAPI_END
