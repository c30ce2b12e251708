// Scaling and placing of page images on the worker threads: the pre-scale
// cut for zoom above 100 %, the bilinear scaling of a grey page to its
// output size, and the placing of a one-bit page on the whole printable page.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "paper.h"

namespace {

// DriverType value for which Band_ScalePage stretches each axis on its own to exactly XPhys x
// YPhys, instead of using one uniform rate from imgScale.
constexpr DWORD kFaxDriverType = 513;

// Pixel size of the job's paper at the job's resolution, exchanged for the
// page orientations whose image lies across the paper.
void JobPaperPixels(const PageJob* job, int* width, int* length) {
  // With Fallback1200 set, the paper size is computed at resolution index 3 instead of the job's
  // resolutionID.
  const int res = job->Fallback1200 ? 3 : static_cast<int>(job->resolutionID);
  *width = *length = 0;
  Lres_CalPaperSize(job->PaperList, static_cast<int>(job->dmPaperSize), static_cast<int>(job->PaperWidth),
                    static_cast<int>(job->PaperLength), job->orientation, res, job->DriverFeature, DEF_SCALE_UNIT,
                    static_cast<int>(job->NUP), static_cast<int>(job->PageMargin), width, length);
  const DWORD n = job->NUP;
  // The paper axes are exchanged for orientation 2 with 1, 4, 9 or 16 pages per sheet, and for
  // orientation 1 with 2 pages per sheet.
  if ((job->orientation == 2 && (n == 1 || n == 4 || n == 9 || n == 16)) || (job->orientation == 1 && n == 2)) {
    DBG_Msg(DBG_INFO, "SWAP w/h");
    std::swap(*width, *length);
  }
}

}  // namespace

int Band_PreScalePage(PageJob* job) {
  DBG_Scope scope("Band_PreScalePage");
  if (!job || !job->fmBits) return 1;
  int w = 0, h = 0;
  JobPaperPixels(job, &w, &h);
  DBG_Msg(DBG_INFO, "w = %d, h = %d, imgScale = %d", w, h, job->imgScale);
  // There is no crop with ScaleOption 1, at zoom up to DEF_SCALE_UNIT, or for booklets that are
  // not reduced; the page is left as it is and 1 is still returned.
  if (job->ScaleOption == 1 || job->imgScale <= DEF_SCALE_UNIT || job->BookletMode == DUPLEX_BOOKLET_NOREDUCE)
    return 1;
  // Zoom above 100 %: keep the top-left part that the scaling will enlarge
  // to the whole page.
  const double ratio = static_cast<double>(DEF_SCALE_UNIT) / job->imgScale;
  // The clamp at 0 keeps a negative product out of the unsigned cast. Example: if imgScale is
  // twice DEF_SCALE_UNIT, the ratio is 0.5, so w = 4960 keeps 2480 columns, and never more than
  // fmWidth.
  const DWORD keepW = std::min(job->fmWidth, static_cast<DWORD>(std::max(0.0, w * ratio)));
  const DWORD keepH = std::min(job->fmHeight, static_cast<DWORD>(std::max(0.0, h * ratio)));
  if (keepW == 0 || keepH == 0) return 1;
  const size_t newSize = static_cast<size_t>(keepW) * keepH;
  BYTE* target = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, newSize));
  if (!target) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail");
    return 1;
  }
  // The grey page has one byte per pixel, so the target stride is keepW bytes.
  Band_CropImage(job->fmBits, job->fmWidth, job->fmHeight, job->fmWidthBytes, target, keepW, keepH, keepW);
  GlobalFree(job->fmBits);
  job->fmBits = target;
  job->fmWidth = job->fmWidthBytes = keepW;
  job->fmHeight = keepH;
  job->size = static_cast<DWORD>(newSize);
  DBG_Msg(DBG_INFO, "keep %u x %u", keepW, keepH);
  return 1;
}

int Band_ScalePage(PageJob* job) {
  DBG_Scope scope("Band_ScalePage");
  if (!job || !job->fmBits || job->fmWidth == 0 || job->fmHeight == 0) return 1;
  const auto t0 = std::chrono::steady_clock::now();
  DWORD dstW, dstH;
  if (job->ScaleOption == 1 || job->imgScale < DEF_SCALE_UNIT) {
    // Both sizes are rounded down to a multiple of 32 pixels. Example: fmHeight 7016 at imgScale
    // 500 gives 3508000 / 32000 = 109, so dstH = 3488; fmWidth 4960 gives 2480 / 32 = 77, so dstW
    // = 2464.
    dstH = static_cast<DWORD>(static_cast<long long>(job->fmHeight) * job->imgScale / 32000 * 32);
    dstW = static_cast<DWORD>(static_cast<long long>(job->fmWidth) * job->imgScale / 1000 / 32 * 32);
    const float fh = static_cast<float>(dstH) / static_cast<float>(job->fmHeight);
    const float fw = static_cast<float>(dstW) / static_cast<float>(job->fmWidth);
    // imgScale is recomputed from the smaller real ratio. Example: fw = 2464 / 4960 = 0.4968 is
    // below fh = 0.4971, so imgScale becomes 496.
    job->imgScale = static_cast<SHORT>(1000.0f * std::min(fh, fw));
    DBG_Msg(DBG_INFO, "update imgScale = %d", job->imgScale);
  } else {
    dstW = job->XPhys;
    dstH = job->YPhys;
  }
  double xRate, yRate;
  if (job->DriverType == kFaxDriverType) {
    xRate = static_cast<double>(dstW) / job->fmWidth;
    // The fax case computes separate x and y rates, with the height rate taken from dstH + 1;
    // imgScale then keeps only the integer part of xRate.
    yRate = static_cast<double>(dstH + 1) / job->fmHeight;
    job->imgScale = static_cast<SHORT>(xRate);
  } else {
    xRate = yRate = job->imgScale / 1000.0;
  }
  DBG_Msg(DBG_INFO, "MAX_SCALE = %d, BLOCK_LINE = %u, PRNT_BUF_SIZE = %zu", MAX_SCALE, job->fmHeight,
          static_cast<size_t>(dstW) * dstH);
  // If either axis would keep its size, or a size or rate is degenerate, the page goes on
  // unscaled.
  if (job->imgScale == DEF_SCALE_UNIT || dstW == job->fmWidth || dstH == job->fmHeight || dstW == 0 || dstH == 0 ||
      xRate <= 0 || yRate <= 0)
    return 1;
  const size_t size = static_cast<size_t>(dstW) * dstH;
  BYTE* target = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size));
  if (!target) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail");
    return 1;  // the page goes on unscaled
  }
  // The buffer is filled with 255 (white), so target pixels the scaler does not write stay white.
  std::memset(target, 255, size);
  ScaleContext ctx{};
  iBitmap_ScaleProcess(&ctx, job->fmBits, static_cast<int>(job->fmWidth), static_cast<int>(job->fmHeight),
                       static_cast<int>(job->fmHeight), target, static_cast<int>(dstW), static_cast<int>(dstH), xRate,
                       yRate, 8);
  // The same zero-initialised ctx is passed once more with null buffers and zero sizes after the
  // scale, before the source buffer is freed.
  iBitmap_ScaleProcess(&ctx, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0);
  // From here the job owns the scaled buffer, and the old one is released.
  GlobalFree(job->fmBits);
  job->fmBits = target;
  job->fmWidth = job->fmWidthBytes = dstW;
  job->fmHeight = dstH;
  job->size = static_cast<DWORD>(size);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  DBG_Msg(DBG_INFO, "scale %u x %u using %f second", dstW, dstH, secs);
  return 1;
}

// Unlike the two scalers, this returns 0 on failure; the page is a one-bit image, eight pixels per
// byte.
int Band_WholePageAdjust(PageJob* job) {
  DBG_Scope scope("Band_WholePageAdjust");
  if (!job || !job->fmBits) {
    DBG_Msg(DBG_ERROR, "application image buffer null!");
    return 0;
  }
  int dstW = 0, dstH = 0;
  JobPaperPixels(job, &dstW, &dstH);
  if (static_cast<DWORD>(dstW) == job->fmWidth && static_cast<DWORD>(dstH) == job->fmHeight) {
    DBG_Msg(DBG_INFO, "pass past");
    return 1;
  }
  if (dstW <= 0 || dstH <= 0) {
    DBG_Msg(DBG_ERROR, "paper size %d x %d", dstW, dstH);
    return 0;
  }
  // Bytes per line are rounded up. Example: dstW = 4961 gives 621 bytes.
  const DWORD lineBytes = (static_cast<DWORD>(dstW) + 7) / 8;
  const size_t size = static_cast<size_t>(lineBytes) * static_cast<DWORD>(dstH);
  BYTE* target = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size));
  if (!target) {
    DBG_Msg(DBG_ERROR, "lock hMem fail!");
    return 0;
  }
  // All bits are set, so the part of the paper outside the pasted image is white.
  std::memset(target, 0xFF, size);
  long x = 0, y = 0;
  if (job->CenterImage) {
    // The horizontal offset is rounded down to a multiple of 8, so each line is copied whole bytes
    // at a time. Example: 4960 - 4790 = 170, / 2 = 85, rounded down to 80. An image larger than
    // the paper is placed at 0.
    x = ((static_cast<long>(dstW) - static_cast<long>(job->fmWidth)) / 2) & ~7L;
    y = (static_cast<long>(dstH) - static_cast<long>(job->fmHeight)) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
  }
  const DWORD xb = static_cast<DWORD>(x / 8);
  // The copy is clipped to the bytes left on the paper line after the offset, and the lines to the
  // paper height below y.
  const DWORD copyBytes = std::min(lineBytes - xb, job->fmWidthBytes);
  const DWORD copyLines = std::min(static_cast<DWORD>(dstH - y), job->fmHeight);
  for (DWORD k = 0; k < copyLines; ++k)
    std::memcpy(target + (static_cast<size_t>(y) + k) * lineBytes + xb,
                job->fmBits + static_cast<size_t>(k) * job->fmWidthBytes, copyBytes);
  GlobalFree(job->fmBits);
  job->fmBits = target;
  job->fmWidth = static_cast<DWORD>(dstW);
  job->fmHeight = static_cast<DWORD>(dstH);
  job->fmWidthBytes = lineBytes;
  job->size = static_cast<DWORD>(size);
  DBG_Msg(DBG_INFO, "paste finish.");
  return 1;
}
