// Handing pages over: the settings a page carries, copying page memory into
// the page raster of each colour plane, blank pages and blank sheets, the
// wait for a free work slot, and cancellation.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "printerdesc.h"

namespace {

PAGE_CAPTURE_HOOK g_CaptureHook = nullptr;
void* g_CaptureContext = nullptr;

// The density-adjusted threshold cell of a colour plane.
const BYTE* PlaneCell(DeviceRecord* dev, int plane, DWORD* size) {
  if (!dev->PlaneCell[plane]) {
    DWORD w = 0, h = 0;
    BYTE* cell = nullptr;
    if (!MISC_GetColorPlaneCell(plane, &w, &h, &cell)) return nullptr;
    BYTE gamma[256];
    MISC_CreateGammaTable(gamma, dev->TonerSaving ? 2 : static_cast<int>(dev->density));
    for (DWORD i = 0; i < w * h; ++i) {
      int t = gamma[cell[i]];
      t = t == 0 ? 1 : t == 255 ? 254 : t;
      cell[i] = static_cast<BYTE>(256 - t);
    }
    dev->PlaneCell[plane] = cell;
    dev->PlaneCellSize[plane] = w;
  }
  *size = dev->PlaneCellSize[plane];
  return dev->PlaneCell[plane];
}

// A zero size still requests one byte, so a null result means only that the allocation failed.
BYTE* AllocPage(SIZE_T size) { return static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size ? size : 1)); }

// The twin-colour assembly buffer of the current ring entry.
bool AllocTwinBuffer(DeviceRecord* dev, DWORD width, DWORD height) {
  // When the page is rotated for feeding, orientation and N-up, width and height swap, so the
  // buffer rows follow the rotated page.
  const bool rotate = Lib_IsNeedRotate(dev->feeding, dev->orientation, static_cast<int>(dev->NUP)) != 0;
  const DWORD w = rotate ? height : width, h = rotate ? width : height;
  // One packed 1-bit row per plane: 4 planes on a colour printer, else 2. For example, width 100
  // and height 50 unrotated on a twin-colour device gives 50 * 2 * 13 = 1300 bytes.
  const SIZE_T size = static_cast<SIZE_T>(h) * (IsColorPrinter(dev) ? 4 : 2) * ((w + 7) / 8);
  // A reference into the ring, so the new block replaces the old entry in place after the old one
  // is freed.
  BYTE*& entry = dev->TwinBuf[dev->TwinBufIdx % MAX_PAGE_SLOTS];
  if (entry) GlobalFree(entry);
  entry = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size ? size : 1));
  return entry != nullptr;
}

}  // namespace

void Page_SetCaptureHook(PAGE_CAPTURE_HOOK hook, void* context) {
  // Page_NotifyCapture reads these globals for every page handed on; a null hook turns capture
  // off.
  g_CaptureHook = hook;
  g_CaptureContext = context;
}

// Called by Page_PrintOneBand for every page handed on.
void Page_NotifyCapture(const PageJob* job) {
  if (g_CaptureHook) g_CaptureHook(job, g_CaptureContext);
}

// ---- cancellation ------------------------------------------------------------------------

int Page_IsJobCancel(DeviceRecord* dev, DWORD jobId) {
  if (!dev || !dev->hPrinter) return 0;
  if (jobId) {
    DWORD needed = 0;
    // The first call passes no buffer and only asks for the needed size; a zero size skips the
    // status check.
    GetJobW(dev->hPrinter, jobId, 1, nullptr, 0, &needed);
    if (needed) {
      BYTE* buf = new (std::nothrow) BYTE[needed];
      if (buf && GetJobW(dev->hPrinter, jobId, 1, buf, needed, &needed)) {
        // The status is read before the buffer is freed.
        const DWORD status = reinterpret_cast<JOB_INFO_1W*>(buf)->Status;
        delete[] buf;
        if (status & JOB_STATUS_DELETING) {
          DBG_TagMsg("Page_IsJobCancel", "Job cancel!!!");
          return 1;
        }
      } else {
        delete[] buf;
      }
    }
  }
  // A fax is also cancelled when the printer data value FaxCancel is 1, whether or not a job id
  // was given.
  if (IsFax(dev) && MISC_GetPrinterDataDWORD(dev->hPrinter, u"FaxCancel", 0) == 1) return 1;
  return 0;
}

int Page_WaitForFreeSlot(DeviceRecord* dev, DWORD pageIndex) {
  if (!dev->EnableThreadJBIG) return 1;
  // A slot count of zero counts as one slot. For example, page 31 with 30 slots waits on slot 1.
  const DWORD n = dev->m_JobData.SlotCount ? dev->m_JobData.SlotCount : 1;
  PageJob* slot = &dev->PageJobs[pageIndex % n];
  while (Page_SlotBusy(slot) && !dev->ExitAllThread.load()) {
    DBG_Msg(DBG_INFO, "wait %u addr for next page for application", pageIndex % n);
    // Writing finished pages may free the slot, so it is checked again before the 20 ms sleep.
    Prnt_FlushAllFinishPage(dev);
    if (!Page_SlotBusy(slot)) break;
    Sleep(20);
    if (Page_IsJobCancel(dev, dev->JobId)) {
      DBG_Msg(DBG_INFO, "Job cancel!");
      // Setting this ends the loop, and the function returns 0.
      dev->ExitAllThread = 1;
    }
  }
  return dev->ExitAllThread.load() ? 0 : 1;
}
// ---- page settings and memory -------------------------------------------------------------------

int Page_GetPageSetting(DeviceRecord* dev, PageJob* job) {
  const DEVMODEW& dm = dev->dm.dm;
  const PRIVDEVMODE& pdm = dev->dm.pdm;
  job->DriverFeature = dev->DriverFeature;
  job->DriverType = dev->DriverType;
  job->dmPaperSize = static_cast<DWORD>(dev->WorkPaperSize);
  // DMPAPER_USER or 0 marks a custom size, taken from the device's own width and length.
  const bool custom = dev->WorkPaperSize == DMPAPER_USER || dev->WorkPaperSize == 0;
  if (custom) {
    job->PaperWidth = static_cast<DWORD>(dev->m_PaperWidth);
    job->PaperLength = static_cast<DWORD>(dev->m_PaperLength);
  } else {
    int idx = Lib_LocatePaperFormatIdx(dev->PaperList, dev->WorkPaperSize);
    // An unknown paper code, or an index outside the list, falls back to the first list entry.
    idx = (idx < 0 || idx >= MAX_PAPER_LIST) ? 0 : idx;
    job->PaperWidth = static_cast<DWORD>(dev->PaperList[idx].width / 10);
    job->PaperLength = static_cast<DWORD>(dev->PaperList[idx].length / 10);
  }
  job->resolutionID = dev->resolutionID;
  job->PrinterFeature = dev->PrinterFeature;
  // This updates dev->feeding, which is copied next.
  Enable_SetFeeding(dev);
  job->feeding = dev->feeding;
  job->FirstPageOri = dev->FirstPageOri;
  std::memcpy(job->PaperList, dev->PaperList, sizeof(job->PaperList));
  job->ScaleOption = static_cast<SHORT>(dev->ScaleOption);
  job->hPrinter = dev->hPrinter;
  job->JobId = dev->JobId;
  // SavePath is copied only after the temp path exists; until then the job keeps its previous
  // value.
  if (dev->CreateTempPathDone.load()) lstrcpynW(job->SavePath, dev->SavePath, MAX_PATH);
  job->dmPrintQuality = static_cast<DWORD>(dm.dmPrintQuality);
  job->dmYResolution = static_cast<DWORD>(dm.dmYResolution);
  job->DuplexMode = dev->DuplexEnable ? dev->DuplexMode : 1;
  // The same lookup as above; a negative index becomes 0.
  job->curPaper = static_cast<DWORD>(std::max(Lib_LocatePaperFormatIdx(dev->PaperList, dev->WorkPaperSize), 0));
  job->MediaCode = static_cast<DWORD>(dev->MediaCode);
  job->TrayCode = static_cast<DWORD>(dev->TrayCode);
  // Tray code 250 becomes 1 only when both DRVF_QX7 and DRVF_A3 are set, else 0.
  if (dev->TrayCode == 250) job->TrayCode = ((dev->DriverFeature & DRVF_QX7) && (dev->DriverFeature & DRVF_A3)) ? 1 : 0;
  job->compressMode = dev->compressMode;
  job->JBig_order = dev->JBig_order;
  job->JBig_options = dev->JBig_options;
  job->fMySpool = dev->fMySpool;
  lstrcpynW(job->SpoolFile, dev->SpoolFile, MAX_PATH);
  lstrcpynW(job->SpoolBookletFile, dev->SpoolBookletFile, MAX_PATH);
  lstrcpynW(job->DispatchFile, dev->DispatchFile, MAX_PATH);
  job->JobBuildEnable = dev->JobBuildEnable;
  job->CollateType = dev->CollateType;
  job->ImageProcType = dev->ImageProcType;
  job->TonerSaving = dev->TonerSaving;
  job->FitToPage = dev->FitToPage;
  job->IsPrinterTestApp = dev->IsPrinterTestApp;
  job->negative = dev->negative;
  job->orientation = dev->orientation;
  job->dmOrientation = dm.dmOrientation;
  job->TwinColorEnable = dev->ColorPlanes == 2 ? 1 : 0;
  job->TwinColorDiff = dev->TwinColorDiff;
  job->PageMargin = dev->PageMargin;
  job->DrvBlank = dev->DrvBlank;
  job->TextAsBlack = static_cast<DWORD>(dev->TextAsBlack);
  job->BookletMode = dev->BookletMode;
  job->Halftone_tbl = dev->Halftone_tbl;
  job->ClusterWidth = dev->ClusterWidth;
  job->ClusterHeight = dev->ClusterHeight;
  job->SaveBmp = dev->SaveBmp;
  job->lpWM = dev->lpWM;
  job->WMRed = dev->WMRed;
  job->FoxitWM = pdm.FoxitWM;
  job->Rotate180 = pdm.Rotate180;
  job->CenterImage = pdm.CenterImage;
  job->MonoType = static_cast<DWORD>(dev->MonoType);
  job->imgScale = dev->imgScale;
  job->XPhys = dev->XPhys;
  job->YPhys = dev->YPhys;
  job->outXPhys = dev->outXPhys;
  job->outYPhys = dev->outYPhys;
  job->epType = dev->epType;
  job->density = dev->density;
  job->NUP = dev->NUP;
  // A negative ring index means there is no N-up sheet for this job.
  job->NUPSheet = dev->NUPRingIdx >= 0 ? &dev->NUPRing[dev->NUPRingIdx % MAX_PAGE_SLOTS] : nullptr;
  job->NUPWidth = dev->NUPWidth;
  job->NUPHeight = dev->NUPHeight;
  job->NUPBorder = dev->NUPBorder;
  job->NUPLayoutStyle = dev->NUPLayoutStyle;
  job->TwinBuf = dev->TwinBuf[dev->TwinBufIdx % MAX_PAGE_SLOTS];
  job->QualityMode = static_cast<DWORD>(pdm.QualityMode);
  job->Fallback1200 = dev->Fallback1200;
  job->enableCoverPage = dev->enableCoverPage;
  job->Faxdpi = dev->Faxdpi;
  job->DelayTime = dev->DelayTime;
  std::snprintf(job->OrderFileName, sizeof(job->OrderFileName), "%s", dev->PATHNAME);
  job->epPageIndex = dev->epPageCount;
  // Watermark of this page.
  job->wmType = 0;
  if (dev->devFlags & (PDEV_TEXT_WM | PDEV_IMAGE_WM)) {
    const DWORD kind = (dev->devFlags & PDEV_IMAGE_WM) ? 2 : 1;
    const DWORD page = dev->epPageCount;
    bool apply = false;
    // WMBGApply 1 marks every page, 0 every page after the first, and 2 only page 1, plus page 2
    // on a twin-colour device. There each plane advances epPageCount, so page 2 is the second
    // plane of the first page.
    if (dev->WMBGApply == 1) apply = true;
    else if (dev->WMBGApply == 0) apply = page > 1;
    else if (dev->WMBGApply == 2) apply = page == 1 || (dev->ColorPlanes == 2 && page == 2);
    if (apply) job->wmType = kind;
  }
  // A fax cover page always gets the image watermark, whatever the rule above chose.
  if (IsFax(dev) && dev->enableCoverPage == 2) job->wmType = 2;
  job->wmPlane = dev->WMRed ? 1 : 0;
  if (pdm.FixedPaperSize) {
    int w = 0, h = 0;
    // A positive m_PaperID takes precedence over the devmode paper code.
    const int code = dev->m_PaperID > 0 ? dev->m_PaperID : dm.dmPaperSize;
    if (Lres_CalPaperSize(dev->PaperList, code, dev->m_PaperWidth, dev->m_PaperLength, dev->orientation,
                          static_cast<int>(dev->resolutionID), dev->DriverFeature, DEF_SCALE_UNIT, 1,
                          static_cast<int>(dev->PageMargin), &w, &h)) {
      // With orientation 2 the computed size is swapped. If the calculation fails, XPhys and YPhys
      // keep the device values.
      if (dev->orientation == 2) std::swap(w, h);
      job->XPhys = static_cast<DWORD>(w);
      job->YPhys = static_cast<DWORD>(h);
    }
  }
  return 1;
}

int Page_GetMemPage(DeviceRecord* dev, PageJob* job, int plane) {
  DBG_Scope scope("Page_GetMemPage");
  // Any raster the job still holds from an earlier call is released first.
  if (job->fmBits) {
    GlobalFree(job->fmBits);
    job->fmBits = nullptr;
  }
  const bool deep = IsDeep(dev);
  const DWORD w = deep ? dev->XPhys : dev->outXPhys;
  const DWORD h = deep ? dev->YPhys : dev->outYPhys;
  // Deep pages use one byte per pixel, others one bit. For example, 100 pixels gives 100 or 13
  // bytes per line.
  const DWORD lineBytes = deep ? w : (w + 7) / 8;
  const SIZE_T size = static_cast<SIZE_T>(h) * lineBytes;
  BYTE* bits = nullptr;
  // Allocation is retried every 20 ms until it succeeds or the job is cancelled. Cancellation also
  // sets ExitAllThread for the other threads.
  while (!(bits = AllocPage(size))) {
    DBG_Msg(DBG_ERROR, "alloc memory Fail! retry...");
    if (dev->ExitAllThread.load() || Page_IsJobCancel(dev, dev->JobId)) {
      dev->ExitAllThread = 1;
      return 0;
    }
    Sleep(20);
  }
  // Colour planes start at 0 and mono rasters at 0xFF; this fill stays wherever the source page is
  // shorter.
  std::memset(bits, IsColorPrinter(dev) ? 0 : 0xFF, size);
  if (IsColorPrinter(dev) && deep && dev->pPageMem[0]) {
    BYTE* page = dev->pPageMem[0];
    const SIZE_T pageLine = static_cast<SIZE_T>(w) * 4;
    // Rows are limited to what PageMemSize holds, so a short page memory is never read past its
    // end.
    const DWORD lines = static_cast<DWORD>(std::min<SIZE_T>(h, dev->PageMemSize / (pageLine ? pageLine : 1)));
    // Only plane 0 converts the shared page in place, so plane 0 must be fetched before any other
    // plane of the same page.
    if (plane == 0) {
      // The page is converted once to CMYK in place, with 255 for no ink.
      BYTE* work = new (std::nothrow) BYTE[pageLine ? pageLine : 1];
      if (!work) {
        GlobalFree(bits);
        return 0;
      }
      const void* tables = Page_ColorTables();
      for (DWORD y = 0; y < lines; ++y) {
        BYTE* line = page + y * pageLine;
        for (DWORD x = 0; x < w; ++x) std::swap(line[3 * x], line[3 * x + 2]);
        Page_RGBToCMYK(tables, line, work, static_cast<int>(w));
        for (SIZE_T i = 0; i < pageLine; ++i) line[i] = static_cast<BYTE>(~work[i]);
      }
      delete[] work;
    }
    // Plane 0 takes byte 3 of each 4-byte pixel and plane 3 takes byte 0; other plane numbers are
    // clamped to 0..3.
    const int component = 3 - std::clamp(plane, 0, 3);
    for (DWORD y = 0; y < lines; ++y)
      for (DWORD x = 0; x < w; ++x) bits[y * lineBytes + x] = page[y * pageLine + 4 * x + component];
  } else {
    // On a twin-colour device, planes after the first read the second page memory.
    const BYTE* src = (plane > 0 && dev->ColorPlanes == 2) ? dev->pPageMem[1] : dev->pPageMem[0];
    // At most PageMemSize bytes are copied; a null source leaves the filled raster.
    if (src) std::memcpy(bits, src, std::min<SIZE_T>(size, dev->PageMemSize));
  }
  job->fmBits = bits;
  job->fmWidth = w;
  job->fmHeight = h;
  job->fmWidthBytes = lineBytes;
  job->size = static_cast<DWORD>(size);
  // Settings are copied after the raster fields are set, and the lines below then override some of
  // them per plane.
  Page_GetPageSetting(dev, job);
  // Only the first twin-colour plane keeps the negative setting.
  if (plane > 0 && dev->ColorPlanes == 2) job->negative = 0;
  job->TwinPageIndex = static_cast<SHORT>(plane);
  // If saving the page image fails, the raster is freed and the page is not handed on.
  if (dev->SaveBmp && !Band_SavePage(job)) {
    GlobalFree(job->fmBits);
    job->fmBits = nullptr;
    return 0;
  }
  return 1;
}

// ---- pages ---------------------------------------------------------------------------------

int Page_PostPageStart(DeviceRecord* dev) {
  if (dev->NUP > 1) NUP_Init(dev);
  // With the driver's own spool file no page is started at the printer.
  return dev->fMySpool ? 1 : Prnt_StartPage(dev);
}

int Page_SendOnePage(DeviceRecord* dev) {
  DBG_Scope scope("Page_SendOnePage");
  // The prepare thread is checked before any plane is taken.
  Page_CheckPrepareThread(dev);
  const DWORD planes = Planes(dev);
  for (DWORD i = 0; i < planes; ++i) {
    PageJob job{};
    // Each plane after the first counts as a page of its own, so epPageCount rises once per plane.
    if (i > 0) dev->epPageCount++;
    // Every plane waits for the slot of the current page index before its raster is built.
    if (!Page_WaitForFreeSlot(dev, dev->m_JobData.m_CurPage)) return 0;
    if (!Page_GetMemPage(dev, &job, static_cast<int>(i))) {
      DBG_Msg(DBG_ERROR, "Can't get current page data!");
      return 0;
    }
    // Only colour printers with more than two planes get a per-plane threshold cell; the cell
    // width is used as both cluster width and height.
    if (IsColorPrinter(dev) && planes > 2) {
      DWORD size = 0;
      if (const BYTE* cell = PlaneCell(dev, static_cast<int>(i), &size)) {
        job.Halftone_tbl = const_cast<BYTE*>(cell);
        job.ClusterWidth = job.ClusterHeight = size;
      }
    }
    if (IsMultiPlane(dev)) {
      // The assembly buffer is allocated on plane 0 only, and all planes of the page share it.
      if (i == 0 && !AllocTwinBuffer(dev, dev->outXPhys, dev->outYPhys)) {
        DBG_Msg(DBG_ERROR, "allocate TwinBuf page memory fail!");
        GlobalFree(job.fmBits);
        return 0;
      }
      job.TwinBuf = dev->TwinBuf[dev->TwinBufIdx % MAX_PAGE_SLOTS];
    }
    if (!Page_PrintOneBand(dev, &job)) {
      DBG_Msg(DBG_ERROR, "Page_PrintOneBand fail!");
      return 0;
    }
  }
  // The ring advances once per page, after all of its planes.
  if (IsMultiPlane(dev)) dev->TwinBufIdx = (dev->TwinBufIdx + 1) % MAX_PAGE_SLOTS;
  return 1;
}

int Page_SendBlankPage(DeviceRecord* dev, int plane) {
  DBG_Scope scope("Page_SendBlankPage");
  dev->epPageCount++;
  PageJob job{};
  Page_GetPageSetting(dev, &job);
  int w = 0, h = 0;
  const bool custom = dev->WorkPaperSize == DMPAPER_USER || dev->WorkPaperSize == 0;
  // A custom size passes the device width and length; other sizes pass the devmode paper width and
  // length.
  Lres_CalPaperSize(dev->PaperList, dev->WorkPaperSize, custom ? dev->m_PaperWidth : dev->dm.dm.dmPaperWidth,
                    custom ? dev->m_PaperLength : dev->dm.dm.dmPaperLength, dev->orientation,
                    static_cast<int>(dev->resolutionID), dev->DriverFeature, DEF_SCALE_UNIT, 1,
                    static_cast<int>(dev->PageMargin), &w, &h);
  const DWORD nup = dev->NUP;
  // Orientation 2 swaps width and height except for 1, 4, 9 or 16 pages per sheet.
  if (dev->orientation == 2 && !(nup == 1 || nup == 4 || nup == 9 || nup == 16)) std::swap(w, h);
  // Width is at least 32 and rounded down to a multiple of 32. For example, 1000 becomes 992 and
  // 20 becomes 32.
  w = std::max(w, 32) & ~31;
  h = std::max(h, 1);
  job.imgScale = DEF_SCALE_UNIT;
  job.NUP = 1;
  job.wmType = 0;
  // Blank pages are always 1 bit per pixel and keep the low 16 bits of the device type.
  job.epType = EPTYPE_1BPP | (dev->epType & 0xFFFF);
  job.XPhys = job.outXPhys = static_cast<DWORD>(w);
  job.YPhys = job.outYPhys = static_cast<DWORD>(h);
  if (IsMultiPlane(dev)) {
    if (!AllocTwinBuffer(dev, static_cast<DWORD>(w), static_cast<DWORD>(h))) {
      DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
      return 1;
    }
    job.TwinBuf = dev->TwinBuf[dev->TwinBufIdx % MAX_PAGE_SLOTS];
    // The ring advances at once, since a blank page has a single plane in this call.
    dev->TwinBufIdx = (dev->TwinBufIdx + 1) % MAX_PAGE_SLOTS;
  }
  job.fmWidth = static_cast<DWORD>(w);
  job.fmHeight = static_cast<DWORD>(h);
  job.fmWidthBytes = (job.fmWidth + 7) / 8;
  const SIZE_T size = static_cast<SIZE_T>(job.fmWidthBytes) * job.fmHeight;
  job.fmBits = AllocPage(size);
  if (!job.fmBits) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
    return 1;
  }
  // 0xFF fills the raster, the same value used for an empty mono page.
  std::memset(job.fmBits, 0xFF, size);
  job.size = static_cast<DWORD>(size);
  job.TwinPageIndex = static_cast<SHORT>(plane);
  if (!Page_WaitForFreeSlot(dev, dev->m_JobData.m_CurPage)) {
    GlobalFree(job.fmBits);
    return 1;
  }
  Page_PrintOneBand(dev, &job);
  return 1;
}

int Page_CheckAndAddBlankPage(DeviceRecord* dev) {
  DBG_Scope scope("Page_CheckAndAddBlankPage");
  const DEVMODEW& dm = dev->dm.dm;
  bool paperDiff = dm.dmPaperSize != dev->Last_dmPaperSize;
  bool oriDiff = dev->orientation != dev->Last_orientation;
  bool fillNupBlank = dev->NUP != 1 && (dev->epPageCount % dev->NUP) != 0;
  const bool fixedSize = dev->dm.pdm.FixedPaperSize || dev->ScaleOption == SCALE_FITTOPAGE;
  if (dev->DuplexEnable && dev->BookletMode) {
    DBG_Msg(DBG_INFO, "duplex with booklet");
    // Booklet duplex adds no blank cells or pages at all.
    paperDiff = oriDiff = fillNupBlank = false;
  }
  // Nothing is added unless the orientation changed, or the paper changed on a page that is not
  // fixed-size or fit-to-page.
  if (!(oriDiff || (paperDiff && !fixedSize))) return 1;
  // The blank cells and pages belong to the previous page's paper.
  const SHORT saveOri = dev->orientation, savePaper = dm.dmPaperSize, saveWork = dev->WorkPaperSize;
  const PaperEntry saveFormat = dev->curPaper;
  const SHORT saveFeeding = dev->feeding;
  dev->orientation = dev->Last_orientation;
  dev->dm.dm.dmPaperSize = dev->Last_dmPaperSize;
  if (!fixedSize) dev->WorkPaperSize = dev->Last_dmPaperSize;
  dev->curPaper = dev->Last_curPaper;
  dev->feeding = dev->LastFeeding;
  // Pages in flight are drained before and after the blank ones, so the swapped settings do not
  // reach the wrong pages.
  Page_TerminateThread(dev);
  bool added = false;
  if (fillNupBlank) {
    const DWORD n = dev->NUP - (dev->epPageCount % dev->NUP);
    for (DWORD i = 0; i < n; ++i) Page_AddBlankNUP(dev);
    added = true;
    Page_TerminateThread(dev);
  }
  if (dev->DuplexEnable && paperDiff && !fixedSize) {
    if (dev->NUP != 1) {
      // A count that is not a multiple of two sheets adds one sheet of NUP blank cells; a new ring
      // sheet opens whenever the count sits on a sheet boundary.
      if (dev->epPageCount % (2 * dev->NUP)) {
        for (DWORD i = 0; i < dev->NUP; ++i) {
          if (dev->epPageCount % dev->NUP == 0) {
            dev->NUPRingIdx = (dev->NUPRingIdx + 1) % MAX_PAGE_SLOTS;
            NUP_Init(dev);
          }
          Page_AddBlankNUP(dev);
        }
        added = true;
      }
    } else if (dev->epPageCount % 2) {
      DBG_Msg(DBG_INFO, "1 up");
      for (DWORD p = 0; p < Planes(dev); ++p) Page_SendBlankPage(dev, static_cast<int>(p));
    }
  }
  // The current page's settings come back before the next page is handled.
  dev->orientation = saveOri;
  dev->dm.dm.dmPaperSize = savePaper;
  dev->WorkPaperSize = saveWork;
  dev->curPaper = saveFormat;
  dev->feeding = saveFeeding;
  Page_TerminateThread(dev);
  if (added) {
    // A new sheet in the ring is opened after blank cells, so the next page does not join the
    // filled sheet.
    dev->NUPRingIdx = (dev->NUPRingIdx + 1) % MAX_PAGE_SLOTS;
    NUP_Init(dev);
  }
  return 1;
}

int Page_ResourceFree(DeviceRecord* dev) {
  DBG_Scope scope("Page_ResourceFree");
  // Runs only once per started job, because the flag is cleared at the end.
  if (!(dev->devFlags & PDEV_JOB_STARTED)) return 1;
  if (dev->lpWM) GlobalFree(dev->lpWM);
  if (dev->lpWMTwin) GlobalFree(dev->lpWMTwin);
  dev->lpWM = dev->lpWMTwin = nullptr;
  // The watermark file is kept while debug logging is enabled.
  if (dev->wmFileName[0] && !DBG_Enabled()) DeleteFileW(dev->wmFileName);
  dev->wmFileName[0] = 0;
  for (BYTE*& buf : dev->TwinBuf) {
    if (buf) GlobalFree(buf);
    buf = nullptr;
  }
  if (dev->outCmdBuf) GlobalFree(dev->outCmdBuf);
  dev->outCmdBuf = nullptr;
  dev->devFlags &= ~PDEV_JOB_STARTED;
  return 1;
}
