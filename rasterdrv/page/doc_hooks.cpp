// Document and page hooks: starting a document (prompts, print order,
// watermark, output buffer, software spool, page threads), starting a page
// (paper and duplex decisions, the job header, the fax cover page) and
// ending the document (the last N-up sheet, booklet, duplex blank page,
// software spool output, the job end and the clean-up).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "printerdesc.h"
#include "winddi.h"

namespace {

// Driver test programs print without the features that need user input or
// extra passes.
void SwitchOffForTestProgram(DeviceRecord* dev) {
  // The function returns at once unless MISC_IsDTM reports a test run; both the private DEVMODE
  // flags and the device copies are cleared, so later checks read either one as off.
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
  dev->fMySpool = 0;
}

void SetPrinterDWORD(DeviceRecord* dev, const char16_t* name, DWORD value) {
  // Without a printer handle nothing is written, and a failed write is only logged.
  if (!dev->hPrinter) return;
  DWORD err = SetPrinterDataW(dev->hPrinter, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                              sizeof(value));
  if (err != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write %s fail! error = %u", plat::ToUtf8(name).c_str(), err);
}

void RecomputePaperFormat(DeviceRecord* dev, int paperCode, int width, int length) {
  // Rebuilds curPaper from the paper list for the given code and size, using the current
  // orientation, resolution, N-up and margin, then copies it into the device state.
  Lres_CalPaperFormat(dev->PaperList, paperCode, width, length, dev->dm.dm.dmOrientation,
                      static_cast<int>(dev->resolutionID), DEF_SCALE_UNIT, static_cast<int>(dev->NUP),
                      static_cast<int>(dev->PageMargin), &dev->curPaper);
  CopyPaperFormat(dev);
  Enable_ResetPaperFormat(dev);
}

}  // namespace

// Sets up job-wide state before the first page in a fixed order: test-mode switch-off, dialogs,
// watermark file, output buffer, spool file, then counters and page threads.
BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  DBG_Scope scope("DrvStartDoc");
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) {
    DBG_Msg(DBG_ERROR, "ValidatePDEVFromSurfObj fail!");
    return FALSE;
  }
  const DWORD start = GetTickCount();
  // This runs before the early returns, so a repeated StartDoc still leaves the test-mode features
  // off.
  SwitchOffForTestProgram(dev);
  // A call with neither a name nor a job id returns TRUE without any setup; so does a call after
  // the job has already started.
  if (!pwszDocName && !dwJobId) {
    DBG_Msg(DBG_INFO, "pwDocName is NULL, job is start!");
    return TRUE;
  }
  if (dev->devFlags & PDEV_JOB_STARTED) {
    DBG_Msg(DBG_INFO, "job flags got, job is start!");
    return TRUE;
  }
  // The job name is the current tick count written in decimal.
  std::snprintf(dev->JobName, sizeof(dev->JobName), "%u", GetTickCount());
  const WCHAR* name = pwszDocName ? pwszDocName : u"";
  // Only the text after the last backslash or slash is kept, e.g. "C:\docs\a.txt" gives "a.txt";
  // lstrcpynW then limits it to MAX_PATH characters.
  for (const WCHAR* p = name; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  lstrcpynW(dev->pwDocName, name, MAX_PATH);
  // A secure job loses duplex here, before any page check runs.
  if (dev->dm.pdm.SecuryEnable) {
    DBG_Msg(DBG_INFO, "Disable DUPLEX process");
    dev->dm.pdm.DuplexEnable = 0;
    dev->DuplexEnable = 0;
  }
  dev->JobStartTick = start;
  // The ATM helper runs only for this feature and work type; its executable must succeed, but the
  // result of the batch step is ignored.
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
  // The watermark file is sized to the output surface when N-up or fit-to-page changes the sheet,
  // and to the physical page otherwise; it is not made while Job Build data is replayed.
  if ((dev->devFlags & (PDEV_TEXT_WM | PDEV_IMAGE_WM)) && !dev->FlushJobBuildData) {
    const bool out = dev->NUP > 1 || dev->FitToPage;
    if (MISC_GetPathName(dev->wmFileName, MAX_PATH, FILE_TEMP_BMP))
      WM_CreateWMFile(dev->wmFileName, out ? dev->outXPhys : dev->XPhys, out ? dev->outYPhys : dev->YPhys, dev,
                      (dev->devFlags & PDEV_TEXT_WM) != 0);
  }
  // From this point every failure frees outCmdBuf and sets it back to null before returning FALSE.
  dev->outCmdBuf = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, OUTCMDBUF_SIZE));
  if (!dev->outCmdBuf) {
    DBG_Msg(DBG_ERROR, "OUTOFMEMORY for outCmdBuf");
    return FALSE;
  }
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
    // A document titled "Job Build" replays stored pages and takes its first orientation from
    // offset 28 of page 0's 30-byte header; any other document in job-build mode loses duplex.
    if (lstrcmpW(dev->pwDocName, u"Job Build") == 0) {
      dev->FlushJobBuildData = 1;
      DWORD paper = 0;
      const DWORD len = MISC_SP_GetPageDataSize(dev->SpoolFile, 0, &paper);
      if (len) {
        BYTE header[30] = {};
        // If the allocation fails, the read is skipped, and delete[] on a null pointer does
        // nothing.
        BYTE* data = new (std::nothrow) BYTE[len];
        if (data && MISC_SP_GetPageData(dev->SpoolFile, 0, header, data, len)) {
          SHORT ori;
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
  // The started flag makes later StartDoc calls return early and tells EndDoc that there is a job
  // to finish.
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
  // Every page slot is reset to a default PageJob before new page threads are created.
  for (PageJob& slot : dev->PageJobs) slot = PageJob{};
  dev->m_JobData.SlotCount = dev->ThreadJBIGMax;
  dev->JobSize = dev->JobChecksum = 0;
  dev->CopyIndex = 0;
  dev->epNband = 0;
  // The earlier temp-directory thread is joined before its completion flag and the save path are
  // cleared.
  Page_JoinTempDirThread(dev);
  dev->CreateTempPathDone = 0;
  dev->SavePath[0] = 0;
  Page_CreateProcThread(dev);
  std::memset(dev->NUPRing, 0, sizeof(dev->NUPRing));
  // The index starts at -1 so that the first sheet's increment lands on slot 0.
  dev->NUPRingIdx = -1;
  dev->TwinBufIdx = 0;
  dev->m_SurfaceSelect = 0;
  DBG_Msg(DBG_INFO, "StartDoc using %f seconds", (GetTickCount() - start) / 1000.0);
  return TRUE;
}

// For each page this starts the temp-directory thread once, recomputes the paper, duplex and spool
// decisions, opens the printer job when not spooling, and posts a new sheet whenever N-up needs
// one.
BOOL APIENTRY DrvStartPage(SURFOBJ* pso) {
  DBG_Scope scope("DrvStartPage");
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) return FALSE;
  // The flag is read with an atomic load; a thread is started only when the path is not done and
  // no thread handle is held.
  if (!dev->CreateTempPathDone.load() && !dev->hTempDirThread) {
    dev->hTempDirThread = CreateThread(nullptr, 0, THREAD_CreateTempDirThread, dev, 0, nullptr);
    if (dev->hTempDirThread) SetThreadPriority(dev->hTempDirThread, THREAD_PRIORITY_HIGHEST);
  }
  Page_CreateProcThread(dev);
  // The first page records the document's paper, so later pages keep the same m_PaperID.
  if (dev->epPageCount == 0) dev->m_PaperID = dev->dm.dm.dmPaperSize;
  // The order matters: the duplex check reads WorkPaperSize, which is set on this line.
  dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
  dev->DuplexEnable = static_cast<SHORT>(Page_DuplexEnableCheck(dev));
  dev->fMySpool = static_cast<DWORD>(Enable_SaveToFileCheck(dev));
  // This runs again after the checks because Page_DuplexEnableCheck and Enable_SaveToFileCheck can
  // turn back on features that test mode keeps off.
  SwitchOffForTestProgram(dev);
  if (dev->epPageCount == 0) dev->FirstPageOri = dev->dm.dm.dmOrientation;
  if (!dev->fMySpool) Prnt_OpenJob(dev);
  // Fax jobs never use the software spool, and the cover page counts as a page in both counters.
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
  // A new sheet starts on every page when NUP is at most 1, otherwise every NUP pages, e.g. pages
  // 0, 4 and 8 with NUP 4; NUPRingIdx wraps at MAX_PAGE_SLOTS.
  if (dev->NUP <= 1 || dev->epPageCount % dev->NUP == 0) {
    dev->NUPRingIdx = (dev->NUPRingIdx + 1) % MAX_PAGE_SLOTS;
    if (!Page_PostPageStart(dev)) return FALSE;
  }
  // When one band covers the whole page, banding starts here and DrvSendPage ends it through
  // DrvNextBand.
  if (dev->BandFitsPage) {
    POINTL org;
    DrvStartBanding(pso, &org);
  }
  // This page counter is kept only while debugging is on and the "CunterEnable" printer value is
  // nonzero; it adds one per page in printer data.
  if (DBG_Enabled() && dev->hPrinter && MISC_GetPrinterDataDWORD(dev->hPrinter, u"CunterEnable", 0)) {
    DWORD count = MISC_GetPrinterDataDWORD(dev->hPrinter, u"PageCounter", 0) + 1;
    DWORD err = SetPrinterDataW(dev->hPrinter, const_cast<LPWSTR>(u"PageCounter"), REG_DWORD,
                                reinterpret_cast<LPBYTE>(&count), sizeof(count));
    if (err != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write PageCounter fail! error = %u", err);
  }
  return TRUE;
}
BOOL APIENTRY DrvSendPage(SURFOBJ* pso) {
  DBG_Scope scope("DrvSendPage");
  if (!pso) return FALSE;
  // Only a device surface on a PDEV whose band covers the whole page is accepted; anything else
  // returns FALSE.
  if (pso->iType != STYPE_DEVICE) {
    DBG_Msg(DBG_ERROR, "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    return FALSE;
  }
  DeviceRecord* dev = ValidatePDEV(pso->dhpdev);
  if (!dev || !dev->BandFitsPage) return FALSE;
  POINTL org;
  return DrvNextBand(pso, &org);
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  DBG_Scope scope("DrvEndDoc");
  // Recomputes the last page's settings, then cancels, returns early if no job started, or
  // finishes the pages; cancelled and finished jobs both go through the clean-up and the fax
  // reset.
  DeviceRecord* dev = pso ? ValidatePDEV(pso->dhpdev) : nullptr;
  if (!dev) return FALSE;
  const DEVMODEW& dm = dev->dm.dm;
  // 1-2: paper of the last page
  dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
  // A zero Last_orientation keeps the current orientation.
  dev->orientation = dev->Last_orientation ? dev->Last_orientation : dev->orientation;
  // When a booklet duplex mode is chosen but booklet layout is not active, one page is printed per
  // sheet.
  if (dev->DuplexEnable && !dev->BookletMode &&
      (dev->DuplexMode == DUPLEX_BOOKLET || dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE))
    dev->NUP = 1;
  Enable_SetFeeding(dev);
  dev->DuplexEnable = static_cast<SHORT>(Page_DuplexEnableCheck(dev));
  if (dev->JobBuildEnable && lstrcmpW(dev->pwDocName, u"Job Build") != 0) {
    dev->dm.pdm.DuplexEnable = 0;
    dev->DuplexEnable = 0;
  }
  Page_CalScaleRatio(dev);
  // The last page's paper code drives the rebuilt format; a user-defined or unset code takes its
  // width and length from the device.
  const bool custom = dev->Last_dmPaperSize == DMPAPER_USER || dev->Last_dmPaperSize == 0;
  RecomputePaperFormat(dev, dev->Last_dmPaperSize, custom ? dev->m_PaperWidth : dm.dmPaperWidth,
                       custom ? dev->m_PaperLength : dm.dmPaperLength);

  bool cancelled = false;
  // Any of the four signals cancels the job: the abort flag, an engine abort, threads already told
  // to exit, or a spooler cancel; a cancelled job is not closed but is still cleaned up.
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
    return TRUE;
  } else {
    // 5: finish the pages
    const DWORD planes = Planes(dev);
    Page_CreateProcThread(dev);
    Page_TerminateThread(dev);
    if (dev->NUP > 1) {
      const bool booklet = dev->DuplexEnable && (dev->DuplexMode == DUPLEX_BOOKLET ||
                                                 dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE);
      if (!booklet) {
        // This is the number of pages per output group, e.g. NUP 2, one plane and duplex give 4,
        // so 5 pages need 3 blank pages added.
        const DWORD unit = dev->NUP * planes * (dev->DuplexEnable ? 2 : 1);
        if (dev->epPageCount % unit) {
          DWORD missing = unit - dev->epPageCount % unit;
          for (DWORD i = 0; i < missing; ++i) {
            // A new N-up sheet begins whenever the page count reaches a multiple of NUP.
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
        Page_TerminateThread(dev);
        Page_BookletProc(dev);
      }
      Page_TerminateThread(dev);
    }
    // Spooled one-up duplex with an odd number of sheets gets one blank page per plane, so the
    // last sheet has a back side.
    if (dev->DuplexEnable && dev->fMySpool && dev->NUP == 1 && dev->epPageCount % (2 * planes)) {
      for (DWORD p = 0; p < planes; ++p) Page_SendBlankPage(dev, static_cast<int>(p));
    }
    Page_TerminateThread(dev);
    const DWORD nup = dev->NUP ? dev->NUP : 1;
    // The sheet count is pages divided by planes and N-up, e.g. 8 pages, one plane and NUP 2 give
    // 4.
    const DWORD total = dev->epPageCount / (planes * nup);
    if (dev->DuplexEnable && (dev->devFlags & PDEV_QUICK2PAGE_ONECOPY)) {
      // Sheets are flushed in pairs from LastDuplexOut, and a single leftover sheet is not flushed
      // here; e.g. with a total of 5 starting at 0, sheets 0 and 2 go out and the loop stops at 4.
      while (dev->m_JobData.LastDuplexOut < total) {
        if (total - dev->m_JobData.LastDuplexOut < 2) break;
        if (!SP_FlushFile(dev, dev->m_JobData.LastDuplexOut)) break;
        dev->m_JobData.LastDuplexOut += 2;
      }
      dev->devFlags &= ~PDEV_QUICK2PAGE_ONECOPY;
      // A copy already printed is subtracted, any remaining copies replay the spool from sheet 0,
      // and then the flag is set again with cCopies back at 1.
      if ((dev->devFlags & PDEV_QUICK2PAGE_DONE_ONE) && dev->cCopies > 0) dev->cCopies--;
      if (dev->cCopies) {
        DBG_Msg(DBG_INFO, "nom's flag! :: lpDevice->cCopies = %u", dev->cCopies);
        SP_FlushFile(dev, 0);
      }
      dev->devFlags |= PDEV_QUICK2PAGE_ONECOPY;
      dev->cCopies = 1;
    } else if (dev->fMySpool) {
      // The remaining sheets are flushed once and counted as one copy; any copies left replay the
      // spool from sheet 0.
      if (!dev->epPageReverse && !dev->JobBuildEnable && (dev->devFlags & PDEV_QUICK2PAGE_ONECOPY)) {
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
  // Threads are told to exit and are joined before the resources they use are freed.
  Page_TerminateThread(dev);
  dev->m_PaperID = 0;
  DBG_Msg(DBG_INFO, "NUP_ResourceFree");
  NUP_ResourceFree(dev);
  // The printer job is closed only when the job was not cancelled and either a page was printed or
  // job build is on.
  if (!cancelled && (dev->epPageCount > 0 || dev->JobBuildEnable)) Prnt_CloseJob(dev);
  if (dev->fMySpool) SP_CloseFile(dev);
  Page_ResourceFree(dev);
  dev->GraphSurf = dev->GraphSurf_Twin = nullptr;
  Page_JoinTempDirThread(dev);
  const double secs = (GetTickCount() - dev->JobStartTick) / 1000.0;
  DBG_Msg(DBG_INFO, "job using %f seconds", secs);
  DBG_Msg(DBG_INFO, "total job %u pages, using %f seconds, 20131126", dev->epPageCount, secs);
  DBG_Msg(DBG_INFO, "%f PPM", secs > 0 ? dev->epPageCount * 60.0 / secs : 0.0);
  DBG_Msg(DBG_INFO, "compress %f, image create %f, image process %f", dev->m_JobData.CompressTime,
          dev->m_JobData.ImageCreateTime, dev->m_JobData.ImageProcTime);
  DBG_Msg(DBG_INFO, "%u - JobSize %u", dev->CurrentID, dev->JobSize);
  DBG_Msg(DBG_INFO, "%u - JobChecksum %u", dev->CurrentID, dev->JobChecksum);
  // The temp save directory is removed only if it was created and is not kept for Job Build or
  // saved bitmaps; RemoveDirectoryW removes only an empty directory, and a failure is logged.
  if (!dev->JobBuildEnable && !dev->SaveBmp && dev->CreateTempPathDone.load() && dev->SavePath[0]) {
    if (!RemoveDirectoryW(dev->SavePath)) DBG_Msg(DBG_ERROR, "remove spool fail, code = %u", GetLastError());
  }
  dev->CreateTempPathDone = 0;
  if ((dev->DriverFeature & DRVF_FAKE_PRINTER) && dev->SMExePath[0]) {
    // With the fake-printer feature, the dispatch file is passed to SMExePath as PRN followed by
    // the quoted path.
    std::u16string params = u"PRN \"" + std::u16string(dev->DispatchFile) + u"\"";
    if (!MISC_ShellExecute(500, dev->SMExePath, params.c_str(), dev->DriverType))
      DBG_Msg(DBG_ERROR, "MISC_ShellExecute %s fail!", plat::ToUtf8(dev->SMExePath).c_str());
  }
  // 7: fax hand-over values are reset whatever happened
  if (IsFax(dev) && dev->hPrinter) {
    // Four bytes cover the UTF-16 "0" and its terminator.
    DWORD err = SetPrinterDataW(dev->hPrinter, const_cast<LPWSTR>(u"FaxNumber"), REG_SZ,
                                reinterpret_cast<LPBYTE>(const_cast<char16_t*>(u"0")), 4);
    if (err != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "write FaxNumber fail! error = %u", err);
    SetPrinterDWORD(dev, u"FaxCancel", 0);
  }
  return TRUE;
}
