// The page chain of the worker threads: scaling, crop and halftoning of grey
// pages with quality edge reinforcement, placing on the whole page, N-up and
// booklet hand-over, watermarks; then the final one-bit steps (inversion to
// printer polarity, paper-path turn, mirror, half turn, black-dot count,
// plane copy and the back-side turn of two-sided sheets).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "encode.h"
#include "misc.h"

namespace {

// Together with enableCoverPage == 1, this DriverType value makes the chain skip crop and
// halftone.
constexpr DWORD kFaxDriverType = 513;
// A clamped filter response above this value marks an edge pixel.
constexpr int kLineartThreshold = 80;

// This value is shared by all worker threads. Band_SetStepDelay changes it, and 0 disables the
// pause.
DWORD g_StepDelay = 20;  // ms between heavy steps

// Lets the application's rendering thread run between the heavy steps.
void YieldStep() {
  if (g_StepDelay) Sleep(g_StepDelay);
}

// An 8-bit image has as many line bytes as pixels, while a packed one-bit line has about a eighth
// as many.
bool IsGrey(const PageJob* job) { return job->fmWidth == job->fmWidthBytes; }

void SaveStep(PageJob* job, const char* what) {
  DBG_Msg(DBG_INFO, "%s", what);
  Band_SavePage(job);
}

// Cuts the job's image to the top-left width x height pixels (8 bits per
// pixel when grey, else 1). Parts of the target the image does not reach are
// white. On allocation failure the image is left as it is.
int CropJob(PageJob* job, DWORD width, DWORD height, bool grey) {
  const DWORD lineBytes = grey ? width : (width + 7) / 8;
  const size_t size = static_cast<size_t>(lineBytes) * height;
  // A zero size allocates nothing and fails, leaving the image and its fields unchanged.
  BYTE* target = size ? static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size)) : nullptr;
  if (!target) {
    DBG_Msg(DBG_ERROR, "crop: MEMALLOC fail");
    return 0;
  }
  // The target starts white so any part the source does not reach stays white.
  std::memset(target, 0xFF, size);
  Band_CropImage(job->fmBits, job->fmWidth, job->fmHeight, job->fmWidthBytes, target, width, height, lineBytes);
  // The old raster is freed only after the crop has read it; the fields are then updated to match
  // the new block.
  GlobalFree(job->fmBits);
  job->fmBits = target;
  job->fmWidth = width;
  job->fmHeight = height;
  job->fmWidthBytes = lineBytes;
  job->size = static_cast<DWORD>(size);
  return 1;
}

// Complements every byte (one-bit images: white 1 <-> black 1).
void InvertImage(BYTE* image, size_t size) {
  size_t i = 0;
  // Eight bytes at a time via memcpy, so no alignment is needed; the tail is inverted byte by
  // byte.
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    std::memcpy(&v, image + i, 8);
    v = ~v;
    std::memcpy(image + i, &v, 8);
  }
  for (; i < size; ++i) image[i] = static_cast<BYTE>(~image[i]);
}

}  // namespace

void Band_SetStepDelay(DWORD milliseconds) { g_StepDelay = milliseconds; }

int Lib_IsNeedRotate(int feeding, int orientation, int nup) {
  DBG_Scope scope("Lib_IsNeedRotate");
  DBG_Msg(DBG_INFO, "feeding = %d", feeding);
  DBG_Msg(DBG_INFO, "ori = %d", orientation);
  DBG_Msg(DBG_INFO, "nup = %d", nup);
  int rotate = 0;
  // When feeding equals orientation (1 or 2), only 2-up and 6-up are turned. When they are
  // crossed, 1, 4, 9 and 16-up are turned. Other values never turn.
  if (feeding == orientation && (feeding == 1 || feeding == 2))
    rotate = nup == 2 || nup == 6;
  else if ((feeding == 1 && orientation == 2) || (feeding == 2 && orientation == 1))
    rotate = nup == 1 || nup == 4 || nup == 9 || nup == 16;
  DBG_Msg(DBG_INFO, "rotate 90 = %d", rotate);
  return rotate;
}

// 3 x 3 kernel (-2 -1 -2 / -1 12 -1 / -2 -1 -2), edge pixels repeating the
// nearest line or column, clamped to 0..255, then 1 where above 80. The
// one-bit result (lines of (width + 7) / 8 bytes) is written over the start
// of the grey image; three source lines are kept aside because the output
// of a line overlaps the source of the line before.
void MISC_QualityFilter(BYTE* image, int width, int height) {
  if (!image || width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  const size_t outBytes = (w + 7) / 8;
  // If the three-line buffer cannot be allocated, the image is left as grey and unchanged.
  BYTE* ring = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 3 * w));
  if (!ring) {
    DBG_TagErr("MISC_QualityFilter", "MEMALLOC fail");
    return;
  }
  BYTE* prev = ring;
  BYTE* cur = ring + w;
  BYTE* next = ring + 2 * w;
  // The first line serves as its own upper neighbour.
  std::memcpy(cur, image, w);
  std::memcpy(prev, cur, w);
  for (int y = 0; y < height; ++y) {
    // The last line serves as its own lower neighbour.
    if (y + 1 < height)
      std::memcpy(next, image + static_cast<size_t>(y + 1) * w, w);
    else
      std::memcpy(next, cur, w);
    BYTE* out = image + static_cast<size_t>(y) * outBytes;
    // The output line is cleared first because pixels are only ORed in.
    std::memset(out, 0, outBytes);
    for (size_t x = 0; x < w; ++x) {
      const size_t l = x ? x - 1 : 0, r = x + 1 < w ? x + 1 : x;
      // The weights sum to zero (12 - 4 - 8), so a flat area such as all 100 gives 0 and never
      // marks an edge.
      const int v = 12 * cur[x] - cur[l] - cur[r] - prev[x] - next[x] -
                    2 * (prev[l] + prev[r] + next[l] + next[r]);
      const int c = v < 0 ? 0 : (v > 255 ? 255 : v);
      // Pixels are packed most significant bit first: pixel x is bit 7 - x % 8 of byte x / 8.
      if (c > kLineartThreshold) out[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
    // The three line pointers rotate instead of copying the lines.
    BYTE* t = prev;
    prev = cur;
    cur = next;
    next = t;
  }
  GlobalFree(ring);
}

int Band_Gray2Halftone(PageJob* job) {
  DBG_Scope scope("Band_Gray2Halftone");
  if (!job || !job->fmBits) return 0;
  DWORD cw = job->ClusterWidth, ch = job->ClusterHeight;
  const BYTE* cell = job->Halftone_tbl;
  DWORD customW = 0, customH = 0;
  // A custom cell from the printer data replaces the job's table. It is freed with delete[] on
  // every path out.
  BYTE* custom = MISC_ReadHalftoneFile(job->hPrinter, &customW, &customH);
  if (custom) {
    cell = custom;
    cw = customW;
    ch = customH;
  }
  // Without a usable cell the image stays grey and 0 is returned.
  if (!cell || cw == 0 || ch == 0) {
    DBG_Msg(DBG_ERROR, "no halftone cell");
    delete[] custom;
    return 0;
  }
  DBG_Msg(DBG_INFO, "Width = %u, writeLines = %u", job->fmWidth, job->fmHeight);
  DBG_Msg(DBG_INFO, "nTableW = %u", cw);
  DBG_Msg(DBG_INFO, "nTableH = %u", ch);
  iBitmap_GrayToHalftone(job->fmBits, cell, static_cast<int>(cw), static_cast<int>(ch),
                         static_cast<int>(job->fmHeight), static_cast<int>(job->fmWidth),
                         static_cast<int>(job->fmHeight));
  delete[] custom;
  // The raster block is not reallocated; the one-bit image occupies its start, and only the fields
  // change.
  job->fmWidthBytes = (job->fmWidth + 7) / 8;
  job->size = job->fmWidthBytes * job->fmHeight;
  DBG_Msg(DBG_INFO, "iBitmap_GrayToHalftone succ");
  return 1;
}

int Band_BorderProc(PageJob* job) {
  DBG_Scope scope("Band_BorderProc");
  if (!job || !job->fmBits) return 0;
  const auto t0 = std::chrono::steady_clock::now();
  const size_t greySize = static_cast<size_t>(job->fmWidth) * job->fmHeight;
  DBG_Msg(DBG_INFO, "copy image data");
  // A separate grey copy is needed because halftoning overwrites fmBits in place. A zero size
  // still allocates one byte.
  BYTE* edge = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, greySize ? greySize : 1));
  if (!edge) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail");
    return 0;
  }
  std::memcpy(edge, job->fmBits, greySize);
  DBG_Msg(DBG_INFO, "do Quality process");
  // The edge map is packed at the start of the copy with (fmWidth + 7) / 8 bytes per line, the
  // same layout the halftone will have.
  MISC_QualityFilter(edge, static_cast<int>(job->fmWidth), static_cast<int>(job->fmHeight));
  if (!Band_Gray2Halftone(job)) {
    GlobalFree(edge);
    return 0;
  }
  // Edge pixels (strong positive response) become black (0 before inversion).
  const size_t n = static_cast<size_t>(job->fmWidthBytes) * job->fmHeight;
  // Since both layouts match, byte i of the edge map covers the same eight pixels as byte i of the
  // halftone.
  for (size_t i = 0; i < n; ++i) job->fmBits[i] &= static_cast<BYTE>(~edge[i]);
  GlobalFree(edge);
  DBG_Msg(DBG_INFO, "using %f second",
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return 1;
}

int Band_PrintOneBandProc(PageJob* job) {
  DBG_Scope scope("Band_PrintOneBandProc");
  if (!job || !job->fmBits) {
    DBG_Msg(DBG_ERROR, "page data NULL");
    return 0;
  }
  DWORD outW = job->outXPhys, outH = job->outYPhys;
  const bool booklet = job->BookletMode == DUPLEX_BOOKLET || job->BookletMode == DUPLEX_BOOKLET_NOREDUCE;
  // For booklets with ScaleOption 2, the target is limited to the physical page.
  if (booklet && job->ScaleOption == 2) {
    outW = std::min(outW, job->XPhys);
    outH = std::min(outH, job->YPhys);
  }
  const DWORD bpp = EPTYPE_BPP(job->epType);
  // Only grey or colour pages are scaled and halftoned; one-bit pages go straight to placing.
  if (bpp == 8 || bpp == 24) {
    Band_PreScalePage(job);
    Band_ScalePage(job);
    if (job->SaveBmp) SaveStep(job, "save Band_ScalePage image");
    YieldStep();
    const bool faxCover = job->DriverType == kFaxDriverType && job->enableCoverPage == 1;
    if (!faxCover) {
      // For image type 2, the page is cropped to the target, then halftoned. Colour printers get a
      // plain halftone; others get edge reinforcement.
      if (job->ImageProcType == 2) {
        if ((job->fmWidth > outW || job->fmHeight > outH) && CropJob(job, outW, outH, true) && job->SaveBmp >= 2)
          SaveStep(job, "Band_CropImage done");
        if (job->DriverFeature & DRVF_COLOR_PRINTER) {
          if (!Band_Gray2Halftone(job)) return 0;
        } else if (!Band_BorderProc(job)) {
          DBG_Msg(DBG_ERROR, "Band_BorderProc Fail!");
          return 0;
        }
        YieldStep();
      }
      // After the type-2 path the image is already one-bit, so this only halftones pages still in
      // grey.
      if (IsGrey(job) && !Band_Gray2Halftone(job)) return 0;
      if (job->SaveBmp >= 2) SaveStep(job, "save image");
    }
  }
  if (job->orientation != job->dmOrientation)
    DBG_Msg(DBG_INFO, "orientation = %d, dmOrientation = %d", job->orientation, job->dmOrientation);

  const bool watermark = job->wmType != 0;
  // In N-up jobs the watermark goes on each logical page before composition.
  if (job->NUP > 1 && watermark) WM_ApplyImageWaterMark(job);

  // Booklet pages are turned counter-clockwise when the orientation is 2. They then go to
  // whole-page adjustment and return without ContinueProc.
  if (booklet) {
    if (job->orientation == 2 && !Band_RotatePage(job, 0)) {
      DBG_Msg(DBG_ERROR, "rotate page fail!");
      return 0;
    }
    if (!NUP_AdjustToWholePage(job)) {
      DBG_Msg(DBG_ERROR, "NUP_AdjustToWholePage fail!");
      return 0;
    }
    return 1;
  }

  if (job->NUP < 2) {
    if (job->fmWidth > outW || job->fmHeight > outH) {
      // The crop result is not checked; on failure the page keeps its larger size.
      CropJob(job, outW, outH, false);
      if (job->SaveBmp >= 2) SaveStep(job, "Band_CropImage done");
    }
    if (job->SaveBmp >= 2) SaveStep(job, "save image before adjust whole page");
    if (!Band_WholePageAdjust(job)) {
      DBG_Msg(DBG_ERROR, "Band_WholePageOut fail!");
      return 0;
    }
    // On twin-colour jobs the watermark goes only on the plane wmPlane names.
    if (watermark && (!job->TwinColorEnable || job->TwinPageIndex == job->wmPlane)) WM_ApplyImageWaterMark(job);
    job->ContinueProc = 1;
    if (job->FoxitWM) {
      MISC_AddHiddenWM(job->fmBits, job->fmWidth, job->fmHeight, job->fmWidthBytes);
      if (job->SaveBmp) SaveStep(job, "save image");
    }
  } else if (!NUP_PrintOneBand(job)) {
    DBG_Msg(DBG_ERROR, "NUP_PrintOneBand fail!");
    return 0;
  }
  return 1;
}

int Band_EnhanceProc(PageJob* job) {
  DBG_Scope scope("Band_EnhanceProc");
  if (!job || !job->fmBits) {
    DBG_Msg(DBG_ERROR, "page data NULL");
    return 0;
  }
  // The mirror setting is read from the printer data for every page and defaults to off.
  const DWORD applyMirror = MISC_GetPrinterDataDWORD(job->hPrinter, u"mirror", 0);
  if (!job->negative) {
    DBG_Msg(DBG_INFO, "mono invert image");
    InvertImage(job->fmBits, static_cast<size_t>(job->fmWidthBytes) * job->fmHeight);
  }
  const int nup = static_cast<int>(job->NUP ? job->NUP : 1);
  // The turn decision is kept because the back-side handling below depends on it.
  const bool turned = Lib_IsNeedRotate(job->feeding, job->orientation, nup) != 0;
  if (turned && !Band_RotatePage(job, 1)) {
    DBG_Msg(DBG_ERROR, "rotate page fail!");
    return 0;
  }
  if (applyMirror) Band_MirrorImage(job->fmBits, job->fmWidthBytes, job->fmWidth, job->fmHeight);
  if (job->Rotate180) Band_Rotate180(job->fmBits, job->fmWidthBytes, job->fmHeight);
  if (job->SaveBmp) SaveStep(job, "before exit save image");

  const size_t bytes = static_cast<size_t>(job->fmWidthBytes) * job->fmHeight;
  // Dots are counted after every orientation step, on the final one-bit image.
  job->BlackDots = Prnt_CountBlackDots(job->fmBits, bytes);
  DBG_Msg(DBG_INFO, "Black dot = %u", job->BlackDots);
  const double area = static_cast<double>(job->XPhys) * job->YPhys;
  // The cover rate is a percentage of XPhys x YPhys; a zero area reports 0.
  DBG_Msg(DBG_INFO, "Cover rate = %f", area > 0 ? job->BlackDots / area * 100.0 : 0.0);

  const bool colour = (job->DriverFeature & DRVF_COLOR_PRINTER) != 0;
  // Each of the four TwinBuf slots is one page image long; the slot is chosen by TwinPageIndex.
  if ((job->TwinColorEnable || colour) && job->TwinBuf && job->TwinPageIndex >= 0 && job->TwinPageIndex < 4)
    std::memcpy(job->TwinBuf + static_cast<size_t>(job->TwinPageIndex) * bytes, job->fmBits, bytes);

  // Back sides of two-sided sheets are turned so that both sides of the
  // sheet read the same way up.
  const DWORD sheet = job->epPageIndex / static_cast<DWORD>(nup);
  // The sheet index comes from the page index and N-up. For example, page index 5 at 2-up is sheet
  // 2, which is even and so a candidate.
  if ((job->DriverFeature & DRVF_QX7) && job->DuplexMode != 1 && !(job->PrinterFeature & 0x20) && sheet % 2 == 0 &&
      !job->TwinColorEnable) {
    // Short-edge pages that were turned, and long-edge pages that were not, get the half turn.
    if (job->DuplexMode == DUPLEX_SHORT_EDGE && turned) {
      DBG_Msg(DBG_INFO, "NeedRotate90 WITH = DMDUP_DUPLEX_CALENDER");
      Band_Rotate180(job->fmBits, job->fmWidthBytes, job->fmHeight);
    } else if (job->DuplexMode == DUPLEX_LONG_EDGE && !turned) {
      DBG_Msg(DBG_INFO, "NOT NeedRotate90 WITH = DMDUP_DUPLEX_BOOKLET");
      Band_Rotate180(job->fmBits, job->fmWidthBytes, job->fmHeight);
    }
  }
  return 1;
}
