// The device entry points (enable, complete, reset and disable of a device
// record, moving a running job to a new record on DrvResetPDEV), the checks
// every hook makes on its record, and driver-wide sizes such as free memory
// and the number of pages in flight.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "printerdesc.h"
#include "settings.h"
#include "winddi.h"

namespace {
// A memory figure in MB that, when non-zero, replaces the system's free physical memory. 0 means
// the system query is used.
ULONGLONG g_AvailMemoryOverrideMB = 0;
}  // namespace

// Maps an x/y dpi pair to a resolution code. Only rows marked supported can match, so 600×600
// gives 3 and not 0. Any pair with no match, such as 300×300, also gives 3.
DWORD LocateResCode(int xdpi, int ydpi) {
  static const struct {
    int code, x, y, supported;
  } kRes[] = {{0, 600, 600, 0}, {1, 300, 300, 0}, {2, 360, 360, 0},
              {3, 600, 600, 1}, {4, 1200, 1200, 1}, {5, 600, 1200, 1}};
  for (const auto& r : kRes)
    if (r.x == xdpi && r.y == ydpi && r.supported) return static_cast<DWORD>(r.code);
  return 3;
}

// Returns the override when one is set. Otherwise it returns the available physical memory shifted
// right by 20 bits, that is, in MB. A failed query gives 0, which Enable_CalThreadMax turns into
// "no page threads".
ULONGLONG Drv_GetAvailMemoryMB(void) {
  if (g_AvailMemoryOverrideMB) return g_AvailMemoryOverrideMB;
  MEMORYSTATUSEX ms = {};
  ms.dwLength = sizeof(ms);
  if (!GlobalMemoryStatusEx(&ms)) return 0;
  return ms.ullAvailPhys >> 20;
}

// Passing 0 goes back to the system query.
void Drv_SetAvailMemoryMB(ULONGLONG mb) { g_AvailMemoryOverrideMB = mb; }

// Divides usable memory by a per-page need in MB, chosen by bit depth and resolution code. Usable
// memory is what lies above 200 MB, capped at 500 MB. Example: 1 bpp at code 4 with 1000 MB gives
// min(800,500)/64 = 7. The result is clamped to 1..MAX_PAGE_SLOTS, so 230 MB at 24 bpp (30/60 = 0)
// still gives 1. Only 200 MB or less returns 0.
DWORD Enable_CalThreadMax(DWORD epType, DWORD resolutionID, ULONGLONG availMB) {
  DWORD need;
  if (EPTYPE_BPP(epType) == 1) need = resolutionID == 4 ? 64 : resolutionID == 5 ? 32 : 16;
  else need = resolutionID == 4 ? 240 : resolutionID == 5 ? 120 : 60;
  if (availMB <= 200) return 0;
  ULONGLONG pages = std::min<ULONGLONG>(availMB - 200, 500) / need;
  return static_cast<DWORD>(std::clamp<ULONGLONG>(pages, 1, MAX_PAGE_SLOTS));
}

// Accepts the pointer only when both marker IDs and the stored size match. Unlike
// ValidatePDEVFromSurfObj, it sets no last-error code.
DeviceRecord* ValidatePDEV(void* pdev) {
  DeviceRecord* dev = static_cast<DeviceRecord*>(pdev);
  if (!dev) return nullptr;
  if (dev->BeginID != PDEV_BEGIN_ID || dev->size != sizeof(DeviceRecord) || dev->EndID != PDEV_END_ID)
    return nullptr;
  return dev;
}

// Chooses the halftone type from resolution, feature bits and the QX7/A3 pair. On the fallback
// path it also lowers resolution codes 4 and 5 to 3, so the paper geometry computed later uses
// code 3. It must run before the halftone table is fetched.
void Enable_SelectHalftoneType(DeviceRecord* dev, DWORD osVersion) {
  const DWORD df = dev->DriverFeature;
  const bool qx7a3 = (df & DRVF_QX7) && (df & DRVF_A3);
  dev->HalftoneType = 0;
  // When the low 16 bits of osVersion are 0x100, the type stays 0 and resolutionID is not touched.
  if ((osVersion & 0xFFFF) == 0x100) return;
  if (dev->resolutionID == 3) {
    dev->HalftoneType = (dev->PrinterFeature & 0x08) ? 2 : 1;
    if (qx7a3) dev->HalftoneType = 5;
  } else if (dev->resolutionID == 4 || dev->resolutionID == 5) {
    if (dev->Fallback1200) {
      // The printer prints 1200 dpi jobs at 600 dpi (two bits per pixel).
      dev->resolutionID = 3;
      dev->HalftoneType = (dev->PrinterFeature & 0x08) ? 8 : 3;
      if (qx7a3) dev->HalftoneType = 4;
    } else {
      dev->HalftoneType = qx7a3 ? 6 : 7;
    }
  }
}
// Releases the palette, halftone table, plane cells and clip rectangles, then the record itself. A
// null record is ignored.
static void FreeRecord(DeviceRecord* dev) {
  if (!dev) return;
  if (dev->hpalDefault) EngDeletePalette(static_cast<HPALETTE>(dev->hpalDefault));
  delete[] dev->Halftone_tbl;
  for (BYTE* cell : dev->PlaneCell) delete[] cell;
  delete[] dev->ClipRects;
  delete dev;
}

// Allocates a zeroed record and takes the printer's name, port and attributes. It fills the
// record, answers the engine's caps and device info, clears the pattern handles and sizes the
// bands. If filling the data or the device info fails, the record is freed and null is returned.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR pwszDeviceName,
                              HANDLE hDriver) {
  DBG_Scope scope("DrvEnablePDEV");
  const DWORD start = GetTickCount();
  DeviceRecord* dev = new (std::nothrow) DeviceRecord();
  if (!dev) return nullptr;
  MISC_GetPathName(dev->WorkFolder, MAX_PATH, PATH_USER_TEMP);
  // The debug configuration is loaded first, because the DBG_Enabled checks below and in
  // Enable_FillDevData depend on it.
  if (hDriver) DBG_LoadConfig(hDriver);
  dev->hPrinter = hDriver;
  dev->PageMargin = DEF_PAGE_MARGIN;
  // The margin and blank-page overrides are honoured only while debug logging is on.
  if (DBG_Enabled() && hDriver) {
    dev->PageMargin = MISC_GetPrinterDataDWORD(hDriver, u"PageMargin", DEF_PAGE_MARGIN);
    dev->DrvBlank = MISC_GetPrinterDataDWORD(hDriver, u"DrvBlank", 0);
  }

  // Level-2 printer information: name, port, attributes.
  WCHAR printerName[MAX_PATH] = {};
  lstrcpynW(printerName, pwszDeviceName ? pwszDeviceName : u"", MAX_PATH);
  std::vector<BYTE> infoBuf;
  // PortName must be set before Enable_FillDevData, which tests its first three letters for a USB
  // port. The name from printer info replaces the device name when present.
  if (const PRINTER_INFO_2W* pi = MISC_ReadPrinterInfo2(hDriver, &infoBuf)) {
    if (pi->pPrinterName) lstrcpynW(printerName, pi->pPrinterName, MAX_PATH);
    lstrcpynW(dev->PortName, pi->pPortName ? pi->pPortName : u"", MAX_PATH);
    dev->PrinterAttributes = pi->Attributes;
  }
  if (!Enable_FillDevData(hDriver, dev, pdm, printerName)) {
    DBG_Msg(DBG_ERROR, "Enable_FillDevData Fail!");
    FreeRecord(dev);
    return nullptr;
  }
  // The result of filling the caps is not checked; only a failure to fill the device info ends the
  // enable.
  if (pdevcaps) Enable_FillDevCaps(dev, cjCaps, pdevcaps);
  if (pdi && !Enable_FillDevInfo(dev, cjDevInfo, pdi)) {
    DBG_Msg(DBG_ERROR, "Enable_FillDevInfo Fail!");
    FreeRecord(dev);
    return nullptr;
  }
  if (phsurfPatterns)
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  Enable_CalBandSzInfo(dev);
  // The tick count at enable serves as the record's ID, and DrvResetPDEV carries it over to the
  // new record.
  dev->CurrentID = GetTickCount();
  DBG_Msg(DBG_INFO, "Out, rc = %d", 1);
  DBG_Msg(DBG_INFO, "EnablePDEV using %f seconds", (GetTickCount() - start) / 1000.0);
  return reinterpret_cast<DHPDEV>(dev);
}

VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  DBG_Scope scope("DrvCompletePDEV");
  // The engine handle is stored only on a record that passes validation.
  if (DeviceRecord* dev = ValidatePDEV(dhpdev)) dev->hdev = hdev;
}

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  DBG_Scope scope("DrvDisablePDEV");
  DeviceRecord* dev = ValidatePDEV(dhpdev);
  if (!dev) return;
  DBG_Msg(DBG_INFO, "CurrentID = %u, hPrinter = %p, device = %s", dev->CurrentID, dev->hPrinter,
          plat::ToUtf8(dev->dm.dm.dmDeviceName).c_str());
  // A live page-thread handle means a document was never ended, so all threads are told to exit
  // before the record's resources go.
  if (dev->m_JobData.hJBIGThread) {
    // A document that never ended: stop its threads before the record goes.
    dev->ExitAllThread = 1;
    Page_TerminateThread(dev);
  }
  Page_JoinTempDirThread(dev);
  Page_ResourceFree(dev);
  // Both markers are cleared before the memory is released.
  dev->BeginID = dev->EndID = 0;
  FreeRecord(dev);
}

// Moves a started job from the old record to the new one. It returns FALSE when either record
// fails validation or the old one has no job started. Buffers that change hands are set to null in
// the old record, so only the new record refers to them afterwards.
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  DBG_Scope scope("DrvResetPDEV");
  DeviceRecord* o = ValidatePDEV(dhpdevOld);
  DeviceRecord* n = ValidatePDEV(dhpdevNew);
  if (!o || !n || !(o->devFlags & PDEV_JOB_STARTED)) return FALSE;
  // started means at least one page has been counted. Only then are N-up, paper and watermark
  // state carried over.
  const bool started = o->epPageCount > 0;
  // 1: N-up
  if (started) {
    n->NUP = o->NUP;
    // The ring of N-up sheets is moved only for N-up jobs, and the old copy is zeroed.
    if (o->NUP != 1) {
      n->NUPWidth = o->NUPWidth;
      n->NUPHeight = o->NUPHeight;
      n->NUPBorder = o->NUPBorder;
      n->NUPLayoutStyle = o->NUPLayoutStyle;
      std::memcpy(n->NUPRing, o->NUPRing, sizeof(n->NUPRing));
      std::memset(o->NUPRing, 0, sizeof(o->NUPRing));  // the new record owns the sheets now
    }
  }
  // 2: stop the old record's threads (finished pages are written first)
  Page_JoinTempDirThread(o);
  // The first terminate call runs with ExitAllThread still clear, which is when finished pages get
  // written; the second runs after the flag is set.
  Page_TerminateThread(o);
  o->ExitAllThread = 1;
  Page_TerminateThread(o);
  // 3: the job
  n->devFlags = o->devFlags;
  n->FirstPageOri = o->FirstPageOri;
  n->Last_dmPaperSize = o->Last_dmPaperSize;
  n->Last_orientation = o->Last_orientation;
  n->Last_curPaper = o->Last_curPaper;
  n->CurrentID = o->CurrentID;
  std::memcpy(n->pwDocName, o->pwDocName, sizeof(n->pwDocName));
  std::memcpy(n->JobName, o->JobName, sizeof(n->JobName));
  std::memcpy(n->SpoolFile, o->SpoolFile, sizeof(n->SpoolFile));
  std::memcpy(n->SavePath, o->SavePath, sizeof(n->SavePath));
  std::memcpy(n->SMExePath, o->SMExePath, sizeof(n->SMExePath));
  std::memcpy(n->DispatchFile, o->DispatchFile, sizeof(n->DispatchFile));
  std::memcpy(n->SpoolBookletFile, o->SpoolBookletFile, sizeof(n->SpoolBookletFile));
  // The atomic counters are read with load() and stored as plain values in the new record.
  n->CreateTempPathDone = o->CreateTempPathDone.load();
  n->epPageCount = o->epPageCount;
  n->PageCountBak = o->PageCountBak;
  n->compressMode = o->compressMode;
  n->IsPrinterTestApp = o->IsPrinterTestApp;
  n->JobStartTick = o->JobStartTick;
  n->JobSize = o->JobSize;
  n->JobChecksum = o->JobChecksum;
  std::memcpy(n->JobDocName, o->JobDocName, sizeof(n->JobDocName));
  std::memcpy(n->BitCountTbl, o->BitCountTbl, sizeof(n->BitCountTbl));
  n->CopyIndex = o->CopyIndex;
  n->OverlayHDC = o->OverlayHDC;
  // Job buffers move to the new record.
  n->outCmdBuf = o->outCmdBuf;
  o->outCmdBuf = nullptr;
  n->lpWM = o->lpWM;
  n->lpWMTwin = o->lpWMTwin;
  o->lpWM = o->lpWMTwin = nullptr;
  std::memcpy(n->TwinBuf, o->TwinBuf, sizeof(n->TwinBuf));
  std::memset(o->TwinBuf, 0, sizeof(o->TwinBuf));
  n->TwinBufIdx = o->TwinBufIdx;
  n->NUPRingIdx = o->NUPRingIdx;
  n->GraphSurf = o->GraphSurf;
  n->GraphSurf_Twin = o->GraphSurf_Twin;
  o->GraphSurf = o->GraphSurf_Twin = nullptr;
  // 4: the pages' paper
  if (started) {
    n->ImageProcType = o->ImageProcType;
    n->m_PaperID = o->m_PaperID;
    n->m_PaperWidth = o->m_PaperWidth;
    n->m_PaperLength = o->m_PaperLength;
    n->FitToPage = o->FitToPage;
    n->ScaleToPage = o->ScaleToPage;
    n->ScaleOption = o->ScaleOption;
    n->BookletMode = o->BookletMode;
    n->DuplexMode = o->DuplexMode;
    n->DuplexEnable = o->DuplexEnable;
    n->WorkPaperSize = o->WorkPaperSize;
    // The copied WorkPaperSize is immediately replaced by one recomputed for the new record.
    n->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(n));
  }
  // 5: geometry of the new settings
  Page_CalScaleRatio(n);
  const DEVMODEW& dm = n->dm.dm;
  Lres_CalPaperFormat(n->PaperList, dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, dm.dmOrientation,
                      static_cast<int>(n->resolutionID), DEF_SCALE_UNIT, static_cast<int>(n->NUP),
                      static_cast<int>(n->PageMargin), &n->curPaper);
  CopyPaperFormat(n);
  Enable_ResetPaperFormat(n);
  Enable_SetFeeding(n);
  Enable_CalBandSzInfo(n);
  // Copies, collation, security, accounting and thread settings come from the old record and
  // override whatever the new settings said.
  n->cCopies = o->cCopies;
  n->epPageCollate = o->epPageCollate;
  n->epPageReverse = o->epPageReverse;
  n->SecLevel = o->SecLevel;
  std::memcpy(n->SecID, o->SecID, sizeof(n->SecID));
  std::memcpy(n->SecPassWord, o->SecPassWord, sizeof(n->SecPassWord));
  n->HoldLimit = o->HoldLimit;
  n->AccountingEnable = o->AccountingEnable;
  std::memcpy(n->ActName, o->ActName, sizeof(n->ActName));
  std::memcpy(n->ActPWD, o->ActPWD, sizeof(n->ActPWD));
  n->JobId = o->JobId;
  n->m_SurfaceSelect = o->m_SurfaceSelect;
  n->WM = o->WM;
  n->ThreadJBIGMax = o->ThreadJBIGMax;
  n->EnableThreadJBIG = o->EnableThreadJBIG;
  // 6: watermark file
  std::memcpy(n->wmFileName, o->wmFileName, sizeof(n->wmFileName));
  const bool wm = (n->devFlags & (PDEV_TEXT_WM | PDEV_IMAGE_WM)) != 0;
  // The watermark bitmap is rebuilt only when a watermark is on, a page has started, and the paper
  // size or orientation changed. N-up or fit-to-page uses the output size, otherwise the drawing
  // size. If the build fails, the old file name stays.
  if (wm && started && (n->dm.dm.dmPaperSize != o->dm.dm.dmPaperSize || n->orientation != o->orientation)) {
    WCHAR file[MAX_PATH] = {};
    if (MISC_GetPathName(file, MAX_PATH, FILE_TEMP_BMP)) {
      const bool out = n->NUP > 1 || n->FitToPage;
      if (WM_CreateWMFile(file, out ? n->outXPhys : n->XPhys, out ? n->outYPhys : n->YPhys, n,
                          (n->devFlags & PDEV_TEXT_WM) != 0))
        lstrcpynW(n->wmFileName, file, MAX_PATH);
    }
  }
  // 7: empty slots, page counts carried
  for (PageJob& slot : n->PageJobs) slot = PageJob{};
  n->m_JobData.m_CurPage = o->m_JobData.m_CurPage.load();
  n->m_JobData.PageCount = o->m_JobData.PageCount.load();
  n->m_JobData.m_FinishCount = o->m_JobData.m_FinishCount.load();
  n->m_JobData.LastDuplexOut = o->m_JobData.LastDuplexOut;
  n->m_JobData.value = o->m_JobData.value;
  n->ExitAllThread = 0;
  n->m_JobData.hJBIGThread = nullptr;
  n->m_JobData.SlotCount = n->ThreadJBIGMax;
  // The old slots are empty now; its page count need not match any more.
  // 8: print order
  if (n->DriverFeature & DRVF_OKTAV_ATM) {
    n->OkvinWorkType = o->OkvinWorkType;
    std::memcpy(n->AuthCode, o->AuthCode, sizeof(n->AuthCode));
    std::memcpy(n->OrderNo, o->OrderNo, sizeof(n->OrderNo));
    std::memcpy(n->AppIp, o->AppIp, sizeof(n->AppIp));
    std::memcpy(n->AppPort, o->AppPort, sizeof(n->AppPort));
    std::memcpy(n->NotifyUrl, o->NotifyUrl, sizeof(n->NotifyUrl));
    std::memcpy(n->CheckUrl, o->CheckUrl, sizeof(n->CheckUrl));
    std::memcpy(n->PrintTypeText, o->PrintTypeText, sizeof(n->PrintTypeText));
    std::memcpy(n->PATHNAME, o->PATHNAME, sizeof(n->PATHNAME));
    // Order copies and duplex are carried only when an order number exists. A non-zero ATM_COPIES
    // also overrides cCopies.
    if (o->OrderNo[0]) {
      n->ATM_COPIES = o->ATM_COPIES;
      if (n->ATM_COPIES) n->cCopies = n->ATM_COPIES;
      n->OrderDuplex = o->OrderDuplex;
      n->OrderDuplexType = o->OrderDuplexType;
    }
  }
  // 9
  Enable_SetQuick2Page(n);
  n->fMySpool = static_cast<DWORD>(Enable_SaveToFileCheck(n));
  // The old record no longer runs a document.
  o->devFlags &= ~PDEV_JOB_STARTED;
  return TRUE;
}

// Runs the same marker checks as ValidatePDEV, but sets a distinct last-error code for each
// failure. It also returns null when the engine reports an abort, or when a started job has been
// cancelled.
DeviceRecord* ValidatePDEVFromSurfObj(SURFOBJ* pso) {
  if (!pso) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Null Pso");
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DeviceRecord* dev = reinterpret_cast<DeviceRecord*>(pso->dhpdev);
  if (!dev) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "NULL lpDevice");
    SetLastError(ERROR_INVALID_ACCESS);
    return nullptr;
  }
  if (dev->BeginID != PDEV_BEGIN_ID) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Invalid PDEV Begin ID (%08lx)", static_cast<unsigned long>(dev->BeginID));
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (dev->size != sizeof(DeviceRecord)) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Invalid PDEV size (%ld)", static_cast<long>(dev->size));
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (dev->EndID != PDEV_END_ID) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Invalid PDEV End ID (%08lx)", static_cast<unsigned long>(dev->EndID));
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // On abort, PDEV_MY_SPOOL is set on the record before null is returned.
  if (EngCheckAbort(pso)) {
    dev->devFlags |= PDEV_MY_SPOOL;
    DBG_TagErr("ValidatePDEVFromSurfObj", "EngCheckAbort returns TRUE");
    return nullptr;
  }
  // Cancellation is checked only once a job has started. It sets ExitAllThread so that the page
  // threads stop.
  if ((dev->devFlags & PDEV_JOB_STARTED) && Page_IsJobCancel(dev, dev->JobId)) {
    dev->ExitAllThread = 1;
    return nullptr;
  }
  return dev;
}
