// Document, page and band flow: the document and page hooks, the band
// protocol with the engine, paper and duplex checks per page, blank pages,
// the hand-over of finished pages to the worker threads, cancellation and
// the job's temporary folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <string>

#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "printerdesc.h"
#include "winddi.h"

namespace {

// Optional observer for every page handed on. The context is stored here and passed back unchanged
// on each call.
PAGE_CAPTURE_HOOK g_CaptureHook = nullptr;
void* g_CaptureContext = nullptr;
// Per-character delay used by CreateTempSpoolDir, changed through Drv_SetTempDirDelay.
DWORD g_TempDirDelay = 10;

// 8 or more bits per pixel means byte-per-pixel page memory. That selects XPhys/YPhys instead of
// outXPhys/outYPhys in Page_GetMemPage.
bool IsDeep(const DeviceRecord* dev) { return EPTYPE_BPP(dev->epType) >= 8; }
bool IsColorPrinter(const DeviceRecord* dev) { return (dev->DriverFeature & DRVF_COLOR_PRINTER) != 0; }
bool IsFax(const DeviceRecord* dev) { return (dev->DriverFeature & DRVF_FAX) != 0; }
// Twin-colour (two planes) and colour printers both need the twin assembly buffer.
bool IsMultiPlane(const DeviceRecord* dev) { return dev->ColorPlanes == 2 || IsColorPrinter(dev); }
// Never less than 1, so per-plane loops run once even when ColorPlanes is 0 or negative.
DWORD Planes(const DeviceRecord* dev) { return dev->ColorPlanes > 0 ? static_cast<DWORD>(dev->ColorPlanes) : 1; }

// Copies at most cch-1 characters and always writes a terminator, so cch must be at least 1. A
// null source gives an empty string.
void CopyWide(WCHAR* dst, size_t cch, const WCHAR* src) {
  size_t i = 0;
  for (; src && i + 1 < cch && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

// True only when both strings end at the same point. For example, "Job" against "Job Build" is
// false.
bool WideEquals(const WCHAR* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b)
    if (*a != *b) return false;
  return *a == *b;
}

void Drain(DeviceRecord* dev) { Page_TerminateThread(dev); }

// Driver test programs print without the features that need user input or
// extra passes.
void SwitchOffForTestProgram(DeviceRecord* dev) {
  // Every feature is cleared in both the private devmode and the working field. DrvStartPage calls
  // this again after recomputing duplex, so a per-page check cannot turn a feature back on.
  if (!MISC_IsDTM()) return;
  dev->devFlags &= ~(PDEV_TEXT_WM | PDEV_IMAGE_WM);
  dev->dm.pdm.wmName[0] = 0;
  dev->dm.pdm.SecuryEnable = 0;
  dev->SecLevel = 0;
  dev->dm.pdm.AccountingEnable = 0;
  dev->AccountingEnable = 0;
  dev->dm.pdm.DuplexEnable = 0;
  dev->DuplexEnable = 0;
  dev->dm.pdm.JobBuildEnable = 0;
  dev->JobBuildEnable = 0;
  // A zero fMySpool sends pages through the printer path: DrvStartPage then calls Prnt_OpenJob.
  dev->fMySpool = 0;
}

// Does nothing without a printer handle. A write failure is only logged.
void SetPrinterDWORD(DeviceRecord* dev, const char16_t* name, DWORD value) {
  if (!dev->hPrinter) return;
  DWORD err = SetPrinterDataW(dev->hPrinter, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof(value));
  if (err != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write %s fail! error = %u", plat::ToUtf8(name).c_str(), err);
}

// The paper feeding direction and attributes of the paper produced.
void FeedingFromWorkPaper(DeviceRecord* dev) {
  const int code = dev->WorkPaperSize;
  // Custom or unset paper. feeding is 1 with the long-paper feature; otherwise it is 2 when the
  // length is below the width. For example, width 2970 and length 2100 gives 2.
  if (code == DMPAPER_USER || code == 0) {
    dev->PaperAttr = 0x200;
    dev->feeding = (dev->DriverFeature & DRVF_LONG_PAPER) ? 1
                   : dev->dm.dm.dmPaperLength < dev->dm.dm.dmPaperWidth ? 2
                                                                        : 1;
    return;
  }
  int idx = Lib_LocatePaperFormatIdx(dev->PaperList, code);
  // An unknown paper code falls back to list entry 0, and a table feeding of 0 is taken as 1.
  if (idx < 0 || idx >= MAX_PAPER_LIST) idx = 0;
  dev->PaperAttr = dev->PaperList[idx].attrib;
  dev->feeding = dev->PaperList[idx].feeding ? dev->PaperList[idx].feeding : 1;
}

void RecomputePaperFormat(DeviceRecord* dev, int paperCode, int width, int length) {
  // Builds curPaper from the given size, orientation, resolution, N-up count and margin before
  // CopyPaperFormat and Enable_ResetPaperFormat run.
  Lres_CalPaperFormat(dev->PaperList, paperCode, width, length, dev->dm.dm.dmOrientation,
                      static_cast<int>(dev->resolutionID), DEF_SCALE_UNIT, static_cast<int>(dev->NUP),
                      static_cast<int>(dev->PageMargin), &dev->curPaper);
  CopyPaperFormat(dev);
  Enable_ResetPaperFormat(dev);
}

// The density-adjusted threshold cell of a colour plane.
const BYTE* PlaneCell(DeviceRecord* dev, int plane, DWORD* size) {
  // The cell is built once per plane and cached on the device; later calls return the cached
  // pointer. Only the width is kept as the size, and Page_SendOnePage uses it for both cluster
  // dimensions.
  if (!dev->PlaneCell[plane]) {
    DWORD w = 0, h = 0;
    BYTE* cell = nullptr;
    if (!MISC_GetColorPlaneCell(plane, &w, &h, &cell)) return nullptr;
    BYTE gamma[256];
    // Toner saving replaces the density with the fixed level 2.
    MISC_CreateGammaTable(gamma, dev->TonerSaving ? 2 : static_cast<int>(dev->density));
    for (DWORD i = 0; i < w * h; ++i) {
      int t = gamma[cell[i]];
      // Clamping to 1..254 keeps 256-t within 2..255, so it fits a byte. A raw 0 would give 256,
      // which wraps to 0. For example, gamma 0 gives t=1 and stores 255; gamma 255 gives t=254 and
      // stores 2.
      t = t == 0 ? 1 : t == 255 ? 254 : t;
      cell[i] = static_cast<BYTE>(256 - t);
    }
    dev->PlaneCell[plane] = cell;
    dev->PlaneCellSize[plane] = w;
  }
  *size = dev->PlaneCellSize[plane];
  return dev->PlaneCell[plane];
}

// A zero size requests 1 byte, so an empty page still gets a block. GMEM_FIXED memory is not
// zeroed, so callers fill it themselves.
BYTE* AllocPage(SIZE_T size) { return static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size ? size : 1)); }

// The twin-colour assembly buffer of the current ring entry.
bool AllocTwinBuffer(DeviceRecord* dev, DWORD width, DWORD height) {
  const bool rotate = Lib_IsNeedRotate(dev->feeding, dev->orientation, static_cast<int>(dev->NUP)) != 0;
  // Width and height swap when the output is rotated. The size is rows × (4 planes for colour, 2
  // otherwise) × packed row bytes. For example, 4960×7016 on twin colour without rotation gives
  // 7016×2×620 = 8,699,840 bytes.
  const DWORD w = rotate ? height : width, h = rotate ? width : height;
  const SIZE_T size = static_cast<SIZE_T>(h) * (IsColorPrinter(dev) ? 4 : 2) * ((w + 7) / 8);
  // A reference into the ring, so the new block replaces the entry's previous buffer, which is
  // freed first. GMEM_ZEROINIT starts it cleared.
  BYTE*& entry = dev->TwinBuf[dev->TwinBufIdx % MAX_PAGE_SLOTS];
  if (entry) GlobalFree(entry);
  entry = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size ? size : 1));
  return entry != nullptr;
}

}  // namespace

void Page_SetCaptureHook(PAGE_CAPTURE_HOOK hook, void* context) {
  g_CaptureHook = hook;
  g_CaptureContext = context;
}

void Drv_SetTempDirDelay(DWORD milliseconds) { g_TempDirDelay = milliseconds; }

// Called by Page_PrintOneBand for every page handed on.
void Page_NotifyCapture(const PageJob* job) {
  // Without a hook nothing happens.
  if (g_CaptureHook) g_CaptureHook(job, g_CaptureContext);
}

// ---- cancellation ------------------------------------------------------------------------

int Page_IsJobCancel(DeviceRecord* dev, DWORD jobId) {
  // Returns 0 without a device or printer handle, so the fax check below also needs the handle.
  if (!dev || !dev->hPrinter) return 0;
  if (jobId) {
    DWORD needed = 0;
    // First call with no buffer only reports the needed size; the second call fills the buffer.
    GetJobW(dev->hPrinter, jobId, 1, nullptr, 0, &needed);
    if (needed) {
      BYTE* buf = new (std::nothrow) BYTE[needed];
      if (buf && GetJobW(dev->hPrinter, jobId, 1, buf, needed, &needed)) {
        const DWORD status = reinterpret_cast<JOB_INFO_1W*>(buf)->Status;
        delete[] buf;
        // Only JOB_STATUS_DELETING counts as cancelled. An allocation or query failure counts as
        // not cancelled.
        if (status & JOB_STATUS_DELETING) {
          DBG_TagMsg("Page_IsJobCancel", "Job cancel!!!");
          return 1;
        }
      } else {
        delete[] buf;
      }
    }
  }
  // Fax jobs can also be cancelled through the printer value FaxCancel = 1, which DrvEndDoc resets
  // to 0.
  if (IsFax(dev) && MISC_GetPrinterDataDWORD(dev->hPrinter, u"FaxCancel", 0) == 1) return 1;
  return 0;
}

int Page_WaitForFreeSlot(DeviceRecord* dev, DWORD pageIndex) {
  // Without threaded compression there is no slot to wait for.
  if (!dev->EnableThreadJBIG) return 1;
  const DWORD n = dev->m_JobData.SlotCount ? dev->m_JobData.SlotCount : 1;
  // Slots are used round robin by page index. With 3 slots, page 7 uses slot 1. A SlotCount of 0
  // is treated as 1.
  PageJob* slot = &dev->PageJobs[pageIndex % n];
  // Each round flushes finished pages, sleeps 20 ms and checks for cancellation. A cancel sets
  // ExitAllThread, which ends this wait and makes the function return 0.
  while (Page_SlotBusy(slot) && !dev->ExitAllThread.load()) {
    DBG_Msg(DBG_INFO, "wait %u addr for next page for application", pageIndex % n);
    Prnt_FlushAllFinishPage(dev);
    if (!Page_SlotBusy(slot)) break;
    Sleep(20);
    if (Page_IsJobCancel(dev, dev->JobId)) {
      DBG_Msg(DBG_INFO, "Job cancel!");
      dev->ExitAllThread = 1;
    }
  }
  return dev->ExitAllThread.load() ? 0 : 1;
}

// ---- temporary folder ------------------------------------------------------------------------

int CreateTempSpoolDir(DeviceRecord* dev) {
  // Same procedure as the folder routine in the page folder file. SavePath holds the base on entry
  // and the new folder on success.
  DBG_Scope scope("CreateTempSpoolDir");
  WCHAR base[MAX_PATH];
  CopyWide(base, MAX_PATH, dev->SavePath);
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::minstd_rand gen(static_cast<unsigned>(clock()) + static_cast<unsigned>(attempt));
    const char* pattern = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    static const char kHex[] = "0123456789ABCDEF";
    static const char kY[] = "89AB";
    char name[40] = {};
    for (int i = 0; pattern[i]; ++i) {
      if (pattern[i] == 'x') name[i] = kHex[gen() % 16];
      else if (pattern[i] == 'y') name[i] = kY[gen() % 4];
      else name[i] = pattern[i];
      // The delay only lengthens each attempt; the names come from the seed chosen above.
      if ((pattern[i] == 'x' || pattern[i] == 'y') && g_TempDirDelay) Sleep(g_TempDirDelay);
    }
    std::u16string path = std::u16string(base) + plat::FromUtf8(name) + u"/";
    // The length test keeps the path and its terminator within MAX_PATH.
    if (path.size() < MAX_PATH && CreateDirectoryW(path.c_str(), nullptr)) {
      CopyWide(dev->SavePath, MAX_PATH, path.c_str());
      return 1;
    }
    DBG_Msg(DBG_ERROR, "Create directory for software spool, fail!, error code = %u", GetLastError());
    Sleep(2000);
  }
  return 0;
}

DWORD THREAD_CreateTempDirThread(void* param) {
  DeviceRecord* dev = static_cast<DeviceRecord*>(param);
  if (dev->CreateTempPathDone.load()) {
    DBG_TagMsg("THREAD_CreateTempDirThread", "spool folder exist!");
    return 1;
  }
  WCHAR base[MAX_PATH];
  CopyWide(base, MAX_PATH, dev->WorkFolder);
  MISC_AddBackslash(base, MAX_PATH);
  WCHAR probe[MAX_PATH] = {};
  // Tests whether the work folder accepts a file, and falls back to the system temporary path when
  // it does not.
  if (!base[0] || !GetTempFileNameW(base, u"p", 0, probe)) {
    if (!MISC_GetPathName(base, MAX_PATH, PATH_SYSTEM_TEMP)) {
      base[0] = 0;
      DBG_TagErr("THREAD_CreateTempDirThread", "Create Debug BMP folder fail!");
    }
  } else {
    DeleteFileW(probe);
  }
  // CreateTempSpoolDir starts from SavePath, so the base is stored there before the call.
  CopyWide(dev->SavePath, MAX_PATH, base);
  if (base[0] && CreateTempSpoolDir(dev)) {
    dev->CreateTempPathDone = 1;  // publishes SavePath
    return 1;
  }
  DBG_TagErr("THREAD_CreateTempDirThread", "Create spool folder fail!");
  dev->SavePath[0] = 0;
  return 0;
}

int Page_CheckPrepareThread(DeviceRecord* dev) {
  // At most 10 s of 200 ms waits. The loop ends as soon as the folder is published or the thread
  // has exited.
  for (int waited = 0; !dev->CreateTempPathDone.load() && waited < 10000 && dev->hTempDirThread; waited += 200) {
    DBG_Msg(DBG_INFO, "wait prepare thread!");
    if (WaitForSingleObject(dev->hTempDirThread, 200) == WAIT_OBJECT_0) break;
  }
  return dev->CreateTempPathDone.load() ? 1 : 0;
}

void Page_JoinTempDirThread(DeviceRecord* dev) {
  // No thread handle means there is nothing to join.
  if (!dev->hTempDirThread) return;
  WaitForSingleObject(dev->hTempDirThread, INFINITE);
  CloseHandle(dev->hTempDirThread);
  dev->hTempDirThread = nullptr;
}

// ---- page settings and memory -------------------------------------------------------------------

int Page_GetPageSetting(DeviceRecord* dev, PageJob* job) {
  // Copies the device state of the current page into the job, so the job carries its own settings
  // once it is handed on.
  const DEVMODEW& dm = dev->dm.dm;
  const PRIVDEVMODE& pdm = dev->dm.pdm;
  job->DriverFeature = dev->DriverFeature;
  job->DriverType = dev->DriverType;
  job->dmPaperSize = static_cast<DWORD>(dev->WorkPaperSize);
  const bool custom = dev->WorkPaperSize == DMPAPER_USER || dev->WorkPaperSize == 0;
  if (custom) {
    job->PaperWidth = static_cast<DWORD>(dev->m_PaperWidth);
    job->PaperLength = static_cast<DWORD>(dev->m_PaperLength);
  } else {
    int idx = Lib_LocatePaperFormatIdx(dev->PaperList, dev->WorkPaperSize);
    idx = (idx < 0 || idx >= MAX_PAPER_LIST) ? 0 : idx;
    // Table sizes are divided by 10 for the job; custom sizes are copied as they are.
    job->PaperWidth = static_cast<DWORD>(dev->PaperList[idx].width / 10);
    job->PaperLength = static_cast<DWORD>(dev->PaperList[idx].length / 10);
  }
  job->resolutionID = dev->resolutionID;
  job->PrinterFeature = dev->PrinterFeature;
  // Updates dev->feeding and dev->PaperAttr as well, before feeding is copied.
  FeedingFromWorkPaper(dev);
  job->feeding = dev->feeding;
  job->FirstPageOri = dev->FirstPageOri;
  std::memcpy(job->PaperList, dev->PaperList, sizeof(job->PaperList));
  job->ScaleOption = static_cast<SHORT>(dev->ScaleOption);
  job->hPrinter = dev->hPrinter;
  job->JobId = dev->JobId;
  // The folder is copied only after the thread has published it; otherwise the job keeps whatever
  // SavePath it had.
  if (dev->CreateTempPathDone.load()) CopyWide(job->SavePath, MAX_PATH, dev->SavePath);
  job->dmPrintQuality = static_cast<DWORD>(dm.dmPrintQuality);
  job->dmYResolution = static_cast<DWORD>(dm.dmYResolution);
  // Mode 1 is sent whenever duplex is off.
  job->DuplexMode = dev->DuplexEnable ? dev->DuplexMode : 1;
  // A paper code not found in the list maps to index 0.
  job->curPaper = static_cast<DWORD>(std::max(Lib_LocatePaperFormatIdx(dev->PaperList, dev->WorkPaperSize), 0));
  job->MediaCode = static_cast<DWORD>(dev->MediaCode);
  job->TrayCode = static_cast<DWORD>(dev->TrayCode);
  // Tray code 250 is replaced: 1 when both DRVF_QX7 and DRVF_A3 are set, else 0.
  if (dev->TrayCode == 250) job->TrayCode = ((dev->DriverFeature & DRVF_QX7) && (dev->DriverFeature & DRVF_A3)) ? 1 : 0;
  job->compressMode = dev->compressMode;
  job->JBig_order = dev->JBig_order;
  job->JBig_options = dev->JBig_options;
  job->fMySpool = dev->fMySpool;
  CopyWide(job->SpoolFile, MAX_PATH, dev->SpoolFile);
  CopyWide(job->SpoolBookletFile, MAX_PATH, dev->SpoolBookletFile);
  CopyWide(job->DispatchFile, MAX_PATH, dev->DispatchFile);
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
  // Stays null until the first page advances NUPRingIdx from the -1 set in DrvStartDoc.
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
  // The page count at the time of the call. Page_SendOnePage raises it before every plane after
  // the first, so each plane gets its own index.
  job->epPageIndex = dev->epPageCount;
  // Watermark of this page.
  job->wmType = 0;
  if (dev->devFlags & (PDEV_TEXT_WM | PDEV_IMAGE_WM)) {
    // When both watermark flags are set, the image kind (2) wins over text (1).
    const DWORD kind = (dev->devFlags & PDEV_IMAGE_WM) ? 2 : 1;
    const DWORD page = dev->epPageCount;
    bool apply = false;
    // WMBGApply 1 marks every page, 0 every page after the first, and 2 the first page only. In
    // twin colour, option 2 also covers count 2, the second plane of page 1. Any other value marks
    // no page.
    if (dev->WMBGApply == 1) apply = true;
    else if (dev->WMBGApply == 0) apply = page > 1;
    else if (dev->WMBGApply == 2) apply = page == 1 || (dev->ColorPlanes == 2 && page == 2);
    if (apply) job->wmType = kind;
  }
  // A fax with cover mode 2 gets watermark kind 2 whatever the flags say.
  if (IsFax(dev) && dev->enableCoverPage == 2) job->wmType = 2;
  job->wmPlane = dev->WMRed ? 1 : 0;
  if (pdm.FixedPaperSize) {
    int w = 0, h = 0;
    const int code = dev->m_PaperID > 0 ? dev->m_PaperID : dm.dmPaperSize;
    // With a fixed paper size, the page size comes from the first page's paper (m_PaperID) at
    // scale 1. Width and height swap for orientation 2.
    if (Lres_CalPaperSize(dev->PaperList, code, dev->m_PaperWidth, dev->m_PaperLength, dev->orientation,
                          static_cast<int>(dev->resolutionID), dev->DriverFeature, DEF_SCALE_UNIT, 1,
                          static_cast<int>(dev->PageMargin), &w, &h)) {
      if (dev->orientation == 2) std::swap(w, h);
      job->XPhys = static_cast<DWORD>(w);
      job->YPhys = static_cast<DWORD>(h);
    }
  }
  return 1;
}

int Page_GetMemPage(DeviceRecord* dev, PageJob* job, int plane) {
  DBG_Scope scope("Page_GetMemPage");
  // Any bits left in the job from an earlier call are freed first.
  if (job->fmBits) {
    GlobalFree(job->fmBits);
    job->fmBits = nullptr;
  }
  const bool deep = IsDeep(dev);
  const DWORD w = deep ? dev->XPhys : dev->outXPhys;
  const DWORD h = deep ? dev->YPhys : dev->outYPhys;
  const DWORD lineBytes = deep ? w : (w + 7) / 8;
  const SIZE_T size = static_cast<SIZE_T>(h) * lineBytes;
  BYTE* bits = nullptr;
  // Allocation is retried every 20 ms until it succeeds or the job is cancelled. A cancel sets
  // ExitAllThread and fails the page.
  while (!(bits = AllocPage(size))) {
    DBG_Msg(DBG_ERROR, "alloc memory Fail! retry...");
    if (dev->ExitAllThread.load() || Page_IsJobCancel(dev, dev->JobId)) {
      dev->ExitAllThread = 1;
      return 0;
    }
    Sleep(20);
  }
  // Rows not covered by the copy below keep this fill: 0 for colour printers, 0xFF otherwise.
  std::memset(bits, IsColorPrinter(dev) ? 0 : 0xFF, size);
  if (IsColorPrinter(dev) && deep && dev->pPageMem[0]) {
    BYTE* page = dev->pPageMem[0];
    const SIZE_T pageLine = static_cast<SIZE_T>(w) * 4;
    // Page memory has 4 bytes per pixel here. The row count is capped by what PageMemSize holds,
    // so a short buffer is never read past its end.
    const DWORD lines = static_cast<DWORD>(std::min<SIZE_T>(h, dev->PageMemSize / (pageLine ? pageLine : 1)));
    // Only plane 0 converts, and it does so in place. Later planes therefore read CMYK from the
    // same memory, so plane 0 must run first; Page_SendOnePage counts planes up from 0.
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
        // Exchanges the first and third byte of each 3-byte group in the row before
        // Page_RGBToCMYK.
        for (DWORD x = 0; x < w; ++x) std::swap(line[3 * x], line[3 * x + 2]);
        Page_RGBToCMYK(tables, line, work, static_cast<int>(w));
        for (SIZE_T i = 0; i < pageLine; ++i) line[i] = static_cast<BYTE>(~work[i]);
      }
      delete[] work;
    }
    // Plane 0 takes byte 3 of each pixel and plane 3 takes byte 0. Planes outside 0..3 are
    // clamped.
    const int component = 3 - std::clamp(plane, 0, 3);
    for (DWORD y = 0; y < lines; ++y)
      for (DWORD x = 0; x < w; ++x) bits[y * lineBytes + x] = page[y * pageLine + 4 * x + component];
  } else {
    // Planes after the first on twin-colour devices read the second page memory. The copy is
    // limited to the smaller of the two sizes, and a null source leaves the fill.
    const BYTE* src = (plane > 0 && dev->ColorPlanes == 2) ? dev->pPageMem[1] : dev->pPageMem[0];
    if (src) std::memcpy(bits, src, std::min<SIZE_T>(size, dev->PageMemSize));
  }
  job->fmBits = bits;
  job->fmWidth = w;
  job->fmHeight = h;
  job->fmWidthBytes = lineBytes;
  job->size = static_cast<DWORD>(size);
  Page_GetPageSetting(dev, job);
  // Must follow Page_GetPageSetting, which would otherwise overwrite negative again for the second
  // twin plane.
  if (plane > 0 && dev->ColorPlanes == 2) job->negative = 0;
  job->TwinPageIndex = static_cast<SHORT>(plane);
  // When the page image cannot be saved, the bits are freed and the page fails.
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
  // The software spool path has no printer page to start.
  return dev->fMySpool ? 1 : Prnt_StartPage(dev);
}

int Page_SendOnePage(DeviceRecord* dev) {
  DBG_Scope scope("Page_SendOnePage");
  // Waits up to 10 s for the temporary folder, so Page_GetPageSetting can copy SavePath into each
  // job.
  Page_CheckPrepareThread(dev);
  const DWORD planes = Planes(dev);
  for (DWORD i = 0; i < planes; ++i) {
    PageJob job{};
    // Every plane after the first counts as a page. With 2 planes, one physical page raises the
    // count by 2 in all.
    if (i > 0) dev->epPageCount++;
    if (!Page_WaitForFreeSlot(dev, dev->m_JobData.m_CurPage)) return 0;
    if (!Page_GetMemPage(dev, &job, static_cast<int>(i))) {
      DBG_Msg(DBG_ERROR, "Can't get current page data!");
      return 0;
    }
    // Per-plane threshold cells are used only on colour printers with more than 2 planes.
    if (IsColorPrinter(dev) && planes > 2) {
      DWORD size = 0;
      if (const BYTE* cell = PlaneCell(dev, static_cast<int>(i), &size)) {
        job.Halftone_tbl = const_cast<BYTE*>(cell);
        job.ClusterWidth = job.ClusterHeight = size;
      }
    }
    if (IsMultiPlane(dev)) {
      // The twin buffer is allocated at plane 0 and shared by the later planes. The ring index
      // moves on only after all planes are sent.
      if (i == 0 && !AllocTwinBuffer(dev, dev->outXPhys, dev->outYPhys)) {
        DBG_Msg(DBG_ERROR, "allocate TwinBuf page memory fail!");
        // The job was never handed on, so its bits are freed here.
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
  if (IsMultiPlane(dev)) dev->TwinBufIdx = (dev->TwinBufIdx + 1) % MAX_PAGE_SLOTS;
  return 1;
}

// Sends an all-0xFF 1-bit page sized from the current paper. It always returns 1, even when
// allocation fails or the job is cancelled.
int Page_SendBlankPage(DeviceRecord* dev, int plane) {
  DBG_Scope scope("Page_SendBlankPage");
  dev->epPageCount++;
  PageJob job{};
  Page_GetPageSetting(dev, &job);
  int w = 0, h = 0;
  const bool custom = dev->WorkPaperSize == DMPAPER_USER || dev->WorkPaperSize == 0;
  Lres_CalPaperSize(dev->PaperList, dev->WorkPaperSize, custom ? dev->m_PaperWidth : dev->dm.dm.dmPaperWidth,
                    custom ? dev->m_PaperLength : dev->dm.dm.dmPaperLength, dev->orientation,
                    static_cast<int>(dev->resolutionID), dev->DriverFeature, DEF_SCALE_UNIT, 1,
                    static_cast<int>(dev->PageMargin), &w, &h);
  const DWORD nup = dev->NUP;
  // Landscape swaps width and height unless the N-up count is 1, 4, 9 or 16. For example, 2-up
  // does swap.
  if (dev->orientation == 2 && !(nup == 1 || nup == 4 || nup == 9 || nup == 16)) std::swap(w, h);
  // Width is at least 32 and rounded down to a multiple of 32. For example, 4961 becomes 4960 and
  // 20 becomes 32. Height is at least 1.
  w = std::max(w, 32) & ~31;
  h = std::max(h, 1);
  job.imgScale = DEF_SCALE_UNIT;
  job.NUP = 1;
  job.wmType = 0;
  // Forces 1 bit per pixel while keeping the low 16 bits of the device's type.
  job.epType = EPTYPE_1BPP | (dev->epType & 0xFFFF);
  job.XPhys = job.outXPhys = static_cast<DWORD>(w);
  job.YPhys = job.outYPhys = static_cast<DWORD>(h);
  if (IsMultiPlane(dev)) {
    if (!AllocTwinBuffer(dev, static_cast<DWORD>(w), static_cast<DWORD>(h))) {
      DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
      return 1;
    }
    job.TwinBuf = dev->TwinBuf[dev->TwinBufIdx % MAX_PAGE_SLOTS];
    // A blank page does not go through Page_SendOnePage, so it advances the twin index itself.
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

// Runs at the first band of every page after the first. When the orientation changed, or the paper
// changed without a fixed size or fit-to-page, it finishes the previous sheet with blanks. The
// previous page's settings are restored meanwhile.
int Page_CheckAndAddBlankPage(DeviceRecord* dev) {
  DBG_Scope scope("Page_CheckAndAddBlankPage");
  const DEVMODEW& dm = dev->dm.dm;
  bool paperDiff = dm.dmPaperSize != dev->Last_dmPaperSize;
  bool oriDiff = dev->orientation != dev->Last_orientation;
  // True when an N-up sheet is only partly filled. For example, NUP 4 with count 6 needs 4 − 6%4 =
  // 2 blank cells.
  bool fillNupBlank = dev->NUP != 1 && (dev->epPageCount % dev->NUP) != 0;
  const bool fixedSize = dev->dm.pdm.FixedPaperSize || dev->ScaleOption == SCALE_FITTOPAGE;
  if (dev->DuplexEnable && dev->BookletMode) {
    DBG_Msg(DBG_INFO, "duplex with booklet");
    paperDiff = oriDiff = fillNupBlank = false;
  }
  // With no relevant change, nothing is drained or added.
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
  // Workers are settled before, between and after the blank additions, so each step sees the
  // earlier pages finished.
  Drain(dev);
  bool added = false;
  if (fillNupBlank) {
    const DWORD n = dev->NUP - (dev->epPageCount % dev->NUP);
    for (DWORD i = 0; i < n; ++i) Page_AddBlankNUP(dev);
    added = true;
    Drain(dev);
  }
  if (dev->DuplexEnable && paperDiff && !fixedSize) {
    if (dev->NUP != 1) {
      // For duplex N-up, a count that is not a multiple of 2×NUP gets a whole blank sheet of NUP
      // cells. A new ring entry starts at each cell boundary. For example, NUP 2 and count 2: 2%4
      // = 2, so 2 cells are added.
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
  dev->orientation = saveOri;
  dev->dm.dm.dmPaperSize = savePaper;
  dev->WorkPaperSize = saveWork;
  dev->curPaper = saveFormat;
  dev->feeding = saveFeeding;
  Drain(dev);
  // After padding, the next page opens a new N-up ring entry.
  if (added) {
    dev->NUPRingIdx = (dev->NUPRingIdx + 1) % MAX_PAGE_SLOTS;
    NUP_Init(dev);
  }
  return 1;
}

int Page_ResourceFree(DeviceRecord* dev) {
  DBG_Scope scope("Page_ResourceFree");
  // Runs only while the job-started flag is set, and clears the flag, so a second call does
  // nothing.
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

// ---- document hooks -------------------------------------------------------------------------

BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  DBG_Scope scope("DrvStartDoc");
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) {
    DBG_Msg(DBG_ERROR, "ValidatePDEVFromSurfObj fail!");
    return FALSE;
  }
  const DWORD start = GetTickCount();
  SwitchOffForTestProgram(dev);
  // A call with neither a document name nor a job id returns TRUE without setting up a job.
  if (!pwszDocName && !dwJobId) {
    DBG_Msg(DBG_INFO, "pwDocName is NULL, job is start!");
    return TRUE;
  }
  // A second StartDoc for a job already started changes nothing.
  if (dev->devFlags & PDEV_JOB_STARTED) {
    DBG_Msg(DBG_INFO, "job flags got, job is start!");
    return TRUE;
  }
  // The job name is the decimal tick count.
  std::snprintf(dev->JobName, sizeof(dev->JobName), "%u", GetTickCount());
  const WCHAR* name = pwszDocName ? pwszDocName : u"";
  // Keeps only the text after the last slash or backslash. For example, "dir\\report.txt" becomes
  // "report.txt".
  for (const WCHAR* p = name; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  CopyWide(dev->pwDocName, MAX_PATH, name);
  // Secure print turns duplex off.
  if (dev->dm.pdm.SecuryEnable) {
    DBG_Msg(DBG_INFO, "Disable DUPLEX process");
    dev->dm.pdm.DuplexEnable = 0;
    dev->DuplexEnable = 0;
  }
  dev->JobStartTick = start;
  // The EXE program's failure aborts the job; the BAT program's result is ignored.
  if ((dev->DriverFeature & DRVF_OKTAV_ATM) && dev->OkvinWorkType == 1) {
    if (!Page_ExecuteATM_EXE(dev)) {
      DBG_Msg(DBG_ERROR, "Page_ExecuteATM_EXE fail!");
      return FALSE;
    }
    Page_ExecuteATM_BAT(dev);
  }
  if (!Page_ExecuteSecDlg(dev)) {
    DBG_Msg(DBG_ERROR, "Page_ExecuteSecDlg fail!");
    return FALSE;
  }
  if (!Page_ExecuteActDlg(dev)) {
    DBG_Msg(DBG_ERROR, "Page_ExecuteActDlg fail!");
    return FALSE;
  }
  // The watermark file is not built during the job-build flush pass. It uses the output size with
  // N-up or fit-to-page.
  if ((dev->devFlags & (PDEV_TEXT_WM | PDEV_IMAGE_WM)) && !dev->FlushJobBuildData) {
    const bool out = dev->NUP > 1 || dev->FitToPage;
    if (MISC_GetPathName(dev->wmFileName, MAX_PATH, FILE_TEMP_BMP))
      WM_CreateWMFile(dev->wmFileName, out ? dev->outXPhys : dev->XPhys, out ? dev->outYPhys : dev->YPhys, dev,
                      (dev->devFlags & PDEV_TEXT_WM) != 0);
  }
  dev->outCmdBuf = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, OUTCMDBUF_SIZE));
  if (!dev->outCmdBuf) {
    DBG_Msg(DBG_ERROR, "OUTOFMEMORY for outCmdBuf");
    return FALSE;
  }
  // A spool-open failure releases the command buffer allocated just above.
  if (!SP_OpenFile(dev)) {
    GlobalFree(dev->outCmdBuf);
    dev->outCmdBuf = nullptr;
    return FALSE;
  }
  if (dev->DriverFeature & DRVF_FAKE_PRINTER) {
    if (!MISC_GetPathName(dev->DispatchFile, MAX_PATH, FILE_TEMP_SPL)) {
      DBG_Msg(DBG_ERROR, "GetTemp Name for Spooler fail");
      GlobalFree(dev->outCmdBuf);
      dev->outCmdBuf = nullptr;
      return FALSE;
    }
  }
  if (dev->JobBuildEnable) {
    // A document named exactly "Job Build" is the flush pass. It reads page 0 of the spool file,
    // whose header holds the first page's orientation at bytes 28–29. Any other document under job
    // build prints without duplex.
    if (WideEquals(dev->pwDocName, u"Job Build")) {
      dev->FlushJobBuildData = 1;
      DWORD paper = 0;
      const DWORD len = MISC_SP_GetPageDataSize(dev->SpoolFile, 0, &paper);
      if (len) {
        BYTE header[30] = {};
        BYTE* data = new (std::nothrow) BYTE[len];
        if (data && MISC_SP_GetPageData(dev->SpoolFile, 0, header, data, len)) {
          SHORT ori;
          // memcpy reads the 2 bytes without an aligned SHORT access.
          std::memcpy(&ori, header + 28, sizeof(ori));
          dev->FirstPageOri = ori;
        }
        delete[] data;
      }
    } else {
      dev->dm.pdm.DuplexEnable = 0;
      dev->DuplexEnable = 0;
    }
  }
  dev->devFlags |= PDEV_JOB_STARTED;
  dev->epPageCount = 0;
  dev->PageCountBak = 0;
  dev->JobId = dwJobId;
  SetPrinterDWORD(dev, u"ManulDuplex", 0);
  dev->m_JobData.CompressTime = dev->m_JobData.ImageCreateTime = dev->m_JobData.ImageProcTime = 0;
  dev->m_JobData.PageCount = 0;
  dev->m_JobData.m_CurPage = 0;
  dev->m_JobData.m_FinishCount = 0;
  dev->m_JobData.LastDuplexOut = 0;
  dev->ExitAllThread = 0;
  for (PageJob& slot : dev->PageJobs) slot = PageJob{};
  // Page_WaitForFreeSlot uses this count for its round robin.
  dev->m_JobData.SlotCount = dev->ThreadJBIGMax;
  dev->JobSize = dev->JobChecksum = 0;
  dev->CopyIndex = 0;
  dev->epNband = 0;
  // The previous folder thread is joined before the flag and SavePath are cleared, so it cannot
  // publish into this job.
  Page_JoinTempDirThread(dev);
  dev->CreateTempPathDone = 0;
  dev->SavePath[0] = 0;
  Page_CreateProcThread(dev);
  std::memset(dev->NUPRing, 0, sizeof(dev->NUPRing));
  // −1 makes the first advance, (−1+1) % MAX_PAGE_SLOTS, land on entry 0.
  dev->NUPRingIdx = -1;
  dev->TwinBufIdx = 0;
  dev->m_SurfaceSelect = 0;
  DBG_Msg(DBG_INFO, "StartDoc using %f seconds", (GetTickCount() - start) / 1000.0);
  return TRUE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ* pso) {
  DBG_Scope scope("DrvStartPage");
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) return FALSE;
  // The folder thread is started once per job, at highest priority, on the first page that finds
  // no folder and no thread.
  if (!dev->CreateTempPathDone.load() && !dev->hTempDirThread) {
    dev->hTempDirThread = CreateThread(nullptr, 0, THREAD_CreateTempDirThread, dev, 0, nullptr);
    if (dev->hTempDirThread) SetThreadPriority(dev->hTempDirThread, THREAD_PRIORITY_HIGHEST);
  }
  Page_CreateProcThread(dev);
  // The first page's paper is kept in m_PaperID for the fixed-paper-size case.
  if (dev->epPageCount == 0) dev->m_PaperID = dev->dm.dm.dmPaperSize;
  dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
  dev->DuplexEnable = static_cast<SHORT>(Page_DuplexEnableCheck(dev));
  dev->fMySpool = static_cast<DWORD>(Enable_SaveToFileCheck(dev));
  // Repeated after Page_DuplexEnableCheck, which could turn duplex back on.
  SwitchOffForTestProgram(dev);
  if (dev->epPageCount == 0) dev->FirstPageOri = dev->dm.dm.dmOrientation;
  if (!dev->fMySpool) Prnt_OpenJob(dev);
  // Fax forces the printer path. Cover mode 1 sends a cover page counted as a page before the
  // document's own page.
  if (IsFax(dev)) {
    dev->fMySpool = 0;
    if (dev->enableCoverPage == 1) {
      if (!Page_PostPageStart(dev)) return FALSE;
      dev->epPageCount++;
      dev->PageCountBak++;
      Page_SendFaxCoverPage(dev);
    }
  }
  dev->PageStartTick = GetTickCount();
  // With N-up, a new sheet starts only when the count is a multiple of NUP. For example, with NUP
  // 4, pages at counts 0, 4 and 8 start sheets.
  if (dev->NUP <= 1 || dev->epPageCount % dev->NUP == 0) {
    dev->NUPRingIdx = (dev->NUPRingIdx + 1) % MAX_PAGE_SLOTS;
    if (!Page_PostPageStart(dev)) return FALSE;
  }
  // When one band covers the page, banding starts here without a separate engine call.
  if (dev->BandFitsPage) {
    POINTL org;
    DrvStartBanding(pso, &org);
  }
  // The page counter is kept only when debug logging is on and CunterEnable is set.
  if (DBG_Enabled() && dev->hPrinter && MISC_GetPrinterDataDWORD(dev->hPrinter, u"CunterEnable", 0)) {
    DWORD count = MISC_GetPrinterDataDWORD(dev->hPrinter, u"PageCounter", 0) + 1;
    DWORD err = SetPrinterDataW(dev->hPrinter, const_cast<LPWSTR>(u"PageCounter"), REG_DWORD,
                                reinterpret_cast<LPBYTE>(&count), sizeof(count));
    if (err != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write PageCounter fail! error = %u", err);
  }
  return TRUE;
}

BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  DBG_Scope scope("DrvStartBanding");
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) return FALSE;
  if (pso->iType != STYPE_DEVICE) {
    DBG_Msg(DBG_ERROR, "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    return FALSE;
  }
  // The first band is handled by DrvNextBand.
  return DrvNextBand(pso, pptl);
}

BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  DBG_Scope scope("DrvNextBand");
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) return FALSE;
  BOOL result = TRUE;
  POINTL dummy;
  // A null point is accepted and written to a local instead.
  if (!pptl) pptl = &dummy;
  if (pso->iType != STYPE_DEVICE) {
    DBG_Msg(DBG_ERROR, "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    result = FALSE;
  } else {
    dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
    // Band 0 is the start of a page. Its paper and orientation become the "last" values that
    // Page_CheckAndAddBlankPage compares against at the next page.
    if (dev->epNband == 0) {
      const DEVMODEW& dm = dev->dm.dm;
      if (dev->epPageCount == 0) {
        dev->m_PaperID = dm.dmPaperSize;
        dev->m_PaperWidth = dm.dmPaperWidth;
        dev->m_PaperLength = dm.dmPaperLength;
      } else {
        // Runs before the Last_ values are overwritten, so it still sees the previous page.
        Page_CheckAndAddBlankPage(dev);
      }
      dev->Last_dmPaperSize = dm.dmPaperSize;
      dev->Last_orientation = dev->orientation;
      dev->Last_curPaper = dev->curPaper;
      dev->LastFeeding = dev->feeding;
      Page_Initializ(dev);
      Page_UpdateBandCoord(dev, pptl);
    } else {
      if (IsFax(dev) && dev->enableCoverPage == 1) {
        DBG_Msg(DBG_INFO, "enableCoverPage == 1");
        dev->enableCoverPage = 3;
      }
      int ok = 1;
      if (IsDeep(dev)) {
        if (IsColorPrinter(dev)) {
          ok = Page_24BitProcessAndSave(dev);
        } else {
          ok = (dev->DriverFeature & DRVF_SOLID_RED) ? Page_24BitProcessRedColorSolid(dev)
                                                     : Page_24BitProcessRedColor(dev);
          // Twin colour saves two planes and mono one. The loop stops at the first failure.
          for (DWORD p = 0; ok && p < (dev->ColorPlanes == 2 ? 2u : 1u); ++p)
            ok = Page_24BitProcessAndSaveTwin(dev, static_cast<int>(p));
        }
      } else {
        ok = Page_1BitProcessAndSave(dev);
      }
      if (!ok) {
        result = FALSE;
      } else {
        // The page is complete when the band counter reaches TotalBand.
        if (dev->epNband == dev->TotalBand) {
          dev->epPageCount++;
          dev->PageCountBak = dev->epPageCount;
          // With long paper, the first page of a job that is not a flush pass is preceded by a
          // blank page.
          if ((dev->DriverFeature & DRVF_LONG_PAPER) && !dev->FlushJobBuildData && dev->epPageCount == 1)
            Page_SendBlankPage(dev, 0);
          if (!Page_SendOnePage(dev)) result = FALSE;
          DBG_Msg(DBG_INFO, "draw page %u using %f", dev->epPageCount,
                  (GetTickCount() - dev->PageStartTick) / 1000.0);
        }
        Page_UpdateBandCoord(dev, pptl);
      }
    }
  }
  // Make sure the slot the next page will use is free.
  Page_CreateProcThread(dev);
  // Waits for the slot of the last plane of the next page. For example, with 2 planes and
  // m_CurPage 5, it waits for slot 6.
  Page_WaitForFreeSlot(dev, dev->m_JobData.m_CurPage + Planes(dev) - 1);
  // Early output from the software spool.
  const DWORD nup = dev->NUP ? dev->NUP : 1;
  // Finished pages are counted in sheets. For example, 8 finished pages at 2-up gives 4.
  const DWORD total = dev->m_JobData.m_FinishCount / nup;
  if (dev->DuplexEnable && (dev->devFlags & PDEV_QUICK2PAGE_ONECOPY) && total > 0) {
    // Duplex output goes two sheets at a time. For example, with total 4 and LastDuplexOut 2, 2
    // are waiting, so sheets 2–3 are flushed.
    if (total - std::min(total, dev->m_JobData.LastDuplexOut) >= 2) {
      SP_FlushFile(dev, dev->m_JobData.LastDuplexOut);
      dev->m_JobData.LastDuplexOut += 2;
    }
  } else if (dev->fMySpool && !dev->epPageReverse && !dev->JobBuildEnable && !dev->BookletMode) {
    if (dev->m_JobData.LastDuplexOut < total) {
      dev->devFlags |= PDEV_QUICK2PAGE_ONECOPY;
      SP_FlushFile(dev, dev->m_JobData.LastDuplexOut);
      dev->m_JobData.LastDuplexOut += 1;
    }
  }
  return result;
}

BOOL APIENTRY DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi) {
  DeviceRecord* dev = pso ? ValidatePDEV(pso->dhpdev) : nullptr;
  if (!dev || !pbi) return FALSE;
  // Bands are never repeated; their size and the resolution come from the device record.
  pbi->bRepeatThisBand = FALSE;
  pbi->szlBand.cx = static_cast<LONG>(dev->BandW);
  pbi->szlBand.cy = static_cast<LONG>(dev->BandH);
  pbi->ulHorzRes = dev->ulHorzRes;
  pbi->ulVertRes = dev->ulVertRes;
  return TRUE;
}

BOOL APIENTRY DrvSendPage(SURFOBJ* pso) {
  DBG_Scope scope("DrvSendPage");
  if (!pso) return FALSE;
  if (pso->iType != STYPE_DEVICE) {
    DBG_Msg(DBG_ERROR, "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    return FALSE;
  }
  DeviceRecord* dev = ValidatePDEV(pso->dhpdev);
  // Only a page that fits in one band is sent this way, as a single band.
  if (!dev || !dev->BandFitsPage) return FALSE;
  POINTL org;
  return DrvNextBand(pso, &org);
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  DBG_Scope scope("DrvEndDoc");
  DeviceRecord* dev = pso ? ValidatePDEV(pso->dhpdev) : nullptr;
  if (!dev) return FALSE;
  const DEVMODEW& dm = dev->dm.dm;
  // 1-2: paper of the last page
  dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
  // A zero last orientation keeps the current one.
  dev->orientation = dev->Last_orientation ? dev->Last_orientation : dev->orientation;
  if (dev->DuplexEnable && !dev->BookletMode &&
      (dev->DuplexMode == DUPLEX_BOOKLET || dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE))
    dev->NUP = 1;
  FeedingFromWorkPaper(dev);
  dev->DuplexEnable = static_cast<SHORT>(Page_DuplexEnableCheck(dev));
  if (dev->JobBuildEnable && !WideEquals(dev->pwDocName, u"Job Build")) {
    dev->dm.pdm.DuplexEnable = 0;
    dev->DuplexEnable = 0;
  }
  Page_CalScaleRatio(dev);
  const bool custom = dev->Last_dmPaperSize == DMPAPER_USER || dev->Last_dmPaperSize == 0;
  RecomputePaperFormat(dev, dev->Last_dmPaperSize, custom ? dev->m_PaperWidth : dm.dmPaperWidth,
                       custom ? dev->m_PaperLength : dm.dmPaperLength);

  bool cancelled = false;
  // Any of the abort flag, an engine abort, an earlier exit or a spooler cancel ends the job
  // without padding or flushing.
  if ((fl & ED_ABORTDOC) || EngCheckAbort(pso) || dev->ExitAllThread.load() || Page_IsJobCancel(dev, dev->JobId)) {
    DBG_Msg(DBG_INFO, "job cancel!");
    dev->ExitAllThread = 1;
    cancelled = true;
  } else if (!(dev->devFlags & PDEV_JOB_STARTED)) {
    DBG_Msg(DBG_INFO, " job not start!");
    if (IsFax(dev) && dev->hPrinter) {
      SetPrinterDataW(dev->hPrinter, const_cast<LPWSTR>(u"FaxNumber"), REG_SZ,
                      reinterpret_cast<LPBYTE>(const_cast<char16_t*>(u"0")), 4);
      SetPrinterDWORD(dev, u"FaxCancel", 0);
    }
    // A job never started only resets the fax values and skips the cleanup below.
    return TRUE;
  } else {
    // 5: finish the pages
    const DWORD planes = Planes(dev);
    Page_CreateProcThread(dev);
    Drain(dev);
    if (dev->NUP > 1) {
      const bool booklet = dev->DuplexEnable && (dev->DuplexMode == DUPLEX_BOOKLET ||
                                                 dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE);
      if (!booklet) {
        // The page count is padded to full sheets. For example, NUP 4, 1 plane and duplex gives a
        // unit of 8, so count 10 gets 6 blank cells.
        const DWORD unit = dev->NUP * planes * (dev->DuplexEnable ? 2 : 1);
        if (dev->epPageCount % unit) {
          DWORD missing = unit - dev->epPageCount % unit;
          for (DWORD i = 0; i < missing; ++i) {
            if (dev->epPageCount % dev->NUP == 0) {
              dev->NUPRingIdx = (dev->NUPRingIdx + 1) % MAX_PAGE_SLOTS;
              NUP_Init(dev);
            }
            const DWORD before = dev->epPageCount;
            Page_AddBlankNUP(dev);
            if (dev->epPageCount == before) break;  // no N-up composition available
          }
        }
      } else {
        Drain(dev);
        Page_BookletProc(dev);
      }
      Drain(dev);
    }
    // A 1-up duplex job in the software spool with an odd side count gets one blank page per
    // plane.
    if (dev->DuplexEnable && dev->fMySpool && dev->NUP == 1 && dev->epPageCount % (2 * planes)) {
      for (DWORD p = 0; p < planes; ++p) Page_SendBlankPage(dev, static_cast<int>(p));
    }
    Drain(dev);
    const DWORD nup = dev->NUP ? dev->NUP : 1;
    // The number of sheets, counting planes and N-up cells.
    const DWORD total = dev->epPageCount / (planes * nup);
    if (dev->DuplexEnable && (dev->devFlags & PDEV_QUICK2PAGE_ONECOPY)) {
      // Pairs are flushed while at least two remain, and a single leftover is not flushed here.
      // Extra copies are then written by flushing from sheet 0, with one copy fewer when one was
      // already produced.
      while (dev->m_JobData.LastDuplexOut < total) {
        if (total - dev->m_JobData.LastDuplexOut < 2) break;
        if (!SP_FlushFile(dev, dev->m_JobData.LastDuplexOut)) break;
        dev->m_JobData.LastDuplexOut += 2;
      }
      dev->devFlags &= ~PDEV_QUICK2PAGE_ONECOPY;
      if ((dev->devFlags & PDEV_QUICK2PAGE_DONE_ONE) && dev->cCopies > 0) dev->cCopies--;
      if (dev->cCopies) {
        DBG_Msg(DBG_INFO, "nom's flag! :: lpDevice->cCopies = %u", dev->cCopies);
        SP_FlushFile(dev, 0);
      }
      dev->devFlags |= PDEV_QUICK2PAGE_ONECOPY;
      dev->cCopies = 1;
    } else if (dev->fMySpool) {
      if (!dev->epPageReverse && !dev->JobBuildEnable && (dev->devFlags & PDEV_QUICK2PAGE_ONECOPY)) {
        // Flushes the sheets not yet sent early, stopping at the first failure. The copy already
        // written is then taken from cCopies.
        for (DWORD p = dev->m_JobData.LastDuplexOut; p < total; ++p)
          if (!SP_FlushFile(dev, p)) break;
        if (dev->cCopies > 0) dev->cCopies--;
        dev->devFlags &= ~PDEV_QUICK2PAGE_ONECOPY;
        DBG_Msg(DBG_INFO, "PDEV_QUICK2PAGE_ONECOPY remove");
      }
      if (dev->cCopies) SP_FlushFile(dev, 0);
    }
  }

  // 6: clean up
  dev->ExitAllThread = 1;
  // Worker threads are stopped before the resources they use are freed.
  Page_TerminateThread(dev);
  dev->m_PaperID = 0;
  DBG_Msg(DBG_INFO, "NUP_ResourceFree");
  NUP_ResourceFree(dev);
  // The printer job is closed only when it was not cancelled and has pages, or for job build.
  if (!cancelled && (dev->epPageCount > 0 || dev->JobBuildEnable)) Prnt_CloseJob(dev);
  if (dev->fMySpool) SP_CloseFile(dev);
  Page_ResourceFree(dev);
  dev->GraphSurf = dev->GraphSurf_Twin = nullptr;
  // The folder thread is joined before its folder is tested and removed.
  Page_JoinTempDirThread(dev);
  const double secs = (GetTickCount() - dev->JobStartTick) / 1000.0;
  DBG_Msg(DBG_INFO, "job using %f seconds", secs);
  DBG_Msg(DBG_INFO, "total job %u pages, using %f seconds, 20131126", dev->epPageCount, secs);
  DBG_Msg(DBG_INFO, "%f PPM", secs > 0 ? dev->epPageCount * 60.0 / secs : 0.0);
  DBG_Msg(DBG_INFO, "compress %f, image create %f, image process %f", dev->m_JobData.CompressTime,
          dev->m_JobData.ImageCreateTime, dev->m_JobData.ImageProcTime);
  DBG_Msg(DBG_INFO, "%u - JobSize %u", dev->CurrentID, dev->JobSize);
  DBG_Msg(DBG_INFO, "%u - JobChecksum %u", dev->CurrentID, dev->JobChecksum);
  // The folder is kept for job build and for saved page images. RemoveDirectoryW only succeeds on
  // an empty folder, and a failure is only logged.
  if (!dev->JobBuildEnable && !dev->SaveBmp && dev->CreateTempPathDone.load() && dev->SavePath[0]) {
    if (!RemoveDirectoryW(dev->SavePath)) DBG_Msg(DBG_ERROR, "remove spool fail, code = %u", GetLastError());
  }
  dev->CreateTempPathDone = 0;
  if ((dev->DriverFeature & DRVF_FAKE_PRINTER) && dev->SMExePath[0]) {
    // Passes "PRN" and the quoted dispatch file path to the program.
    std::u16string params = u"PRN \"" + std::u16string(dev->DispatchFile) + u"\"";
    if (!MISC_ShellExecute(500, dev->SMExePath, params.c_str(), dev->DriverType))
      DBG_Msg(DBG_ERROR, "MISC_ShellExecute %s fail!", plat::ToUtf8(dev->SMExePath).c_str());
  }
  // 7: fax hand-over values are reset whatever happened
  if (IsFax(dev) && dev->hPrinter) {
    // 4 bytes is "0" plus its UTF-16 terminator.
    DWORD err = SetPrinterDataW(dev->hPrinter, const_cast<LPWSTR>(u"FaxNumber"), REG_SZ,
                                reinterpret_cast<LPBYTE>(const_cast<char16_t*>(u"0")), 4);
    if (err != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write FaxNumber fail! error = %u", err);
    SetPrinterDWORD(dev, u"FaxCancel", 0);
  }
  return TRUE;
}
