// The band protocol with the engine: where the next band lies, copying each
// rendered band into page memory, handing the finished page to the worker
// threads, and the early output of pages from the software spool.
#include <algorithm>

#include "dbglog.h"
#include "drv.h"
#include "winddi.h"

BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  DBG_Scope scope("DrvStartBanding");
  // It returns FALSE when the surface does not resolve to a device record.
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) return FALSE;
  if (pso->iType != STYPE_DEVICE) {
    DBG_Msg(DBG_ERROR, "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    return FALSE;
  }
  // Starting the band loop runs the same path as every later band. Because epNband is 0 here, that
  // path sets up the page and reports the first band.
  return DrvNextBand(pso, pptl);
}

BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  DBG_Scope scope("DrvNextBand");
  DeviceRecord* dev = ValidatePDEVFromSurfObj(pso);
  if (!dev) return FALSE;
  BOOL result = TRUE;
  POINTL dummy;
  // A null origin pointer is redirected to a local, so later code can write the origin without
  // checks.
  if (!pptl) pptl = &dummy;
  if (pso->iType != STYPE_DEVICE) {
    DBG_Msg(DBG_ERROR, "Invalid surface type %ld passed???", static_cast<long>(pso->iType));
    result = FALSE;
  } else {
    dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
    // epNband is 0 either before the first band of the job or after the previous page's last band.
    if (dev->epNband == 0) {
      const DEVMODEW& dm = dev->dm.dm;
      // On later pages the blank-page check runs before the Last_ fields below take this page's
      // values.
      if (dev->epPageCount == 0) {
        dev->m_PaperID = dm.dmPaperSize;
        dev->m_PaperWidth = dm.dmPaperWidth;
        dev->m_PaperLength = dm.dmPaperLength;
      } else {
        Page_CheckAndAddBlankPage(dev);
      }
      dev->Last_dmPaperSize = dm.dmPaperSize;
      dev->Last_orientation = dev->orientation;
      dev->Last_curPaper = dev->curPaper;
      dev->LastFeeding = dev->feeding;
      // Initialisation must come before the coordinate update, which relies on epNband 0 and
      // TotalBand.
      Page_Initializ(dev);
      Page_UpdateBandCoord(dev, pptl);
    } else {
      // A fax cover page marked 1 moves to 3 once a band of it has been captured.
      if (IsFax(dev) && dev->enableCoverPage == 1) {
        DBG_Msg(DBG_INFO, "enableCoverPage == 1");
        dev->enableCoverPage = 3;
      }
      int ok = 1;
      // Colour printers copy 24-bit bands directly. Other deep devices run the red separation and
      // then save grey planes. One-bit devices copy packed lines.
      if (IsDeep(dev)) {
        if (IsColorPrinter(dev)) {
          ok = Page_24BitProcessAndSave(dev);
        } else {
          ok = (dev->DriverFeature & DRVF_SOLID_RED) ? Page_24BitProcessRedColorSolid(dev)
                                                     : Page_24BitProcessRedColor(dev);
          // Two planes are saved only on twin-colour devices; a failing plane stops the loop.
          for (DWORD p = 0; ok && p < (dev->ColorPlanes == 2 ? 2u : 1u); ++p)
            ok = Page_24BitProcessAndSaveTwin(dev, static_cast<int>(p));
        }
      } else {
        ok = Page_1BitProcessAndSave(dev);
      }
      if (!ok) {
        result = FALSE;
      } else {
        // The last band has been captured, so the page is counted and handed over.
        if (dev->epNband == dev->TotalBand) {
          dev->epPageCount++;
          dev->PageCountBak = dev->epPageCount;
          // For long-paper devices a blank page goes out ahead of the job's first page, unless
          // job-build data is being flushed.
          if ((dev->DriverFeature & DRVF_LONG_PAPER) && !dev->FlushJobBuildData && dev->epPageCount == 1)
            Page_SendBlankPage(dev, 0);
          if (!Page_SendOnePage(dev)) result = FALSE;
          DBG_Msg(DBG_INFO, "draw page %u using %f", dev->epPageCount,
                  (GetTickCount() - dev->PageStartTick) / 1000.0);
        }
        // This moves to the next band. After the last band it reports (-1, -1) and resets epNband.
        Page_UpdateBandCoord(dev, pptl);
      }
    }
  }
  // Make sure the slot the next page will use is free.
  Page_CreateProcThread(dev);
  // This runs on every call, including after a failed capture.
  Page_WaitForFreeSlot(dev, dev->m_JobData.m_CurPage + Planes(dev) - 1);
  // Early output from the software spool.
  const DWORD nup = dev->NUP ? dev->NUP : 1;
  // Finished pages are counted in N-up groups; NUP 0 counts as 1.
  const DWORD total = dev->m_JobData.m_FinishCount / nup;
  // Quick duplex output flushes two pages at a time. For example, total 5 with LastDuplexOut 2
  // flushes from 2 and moves to 4; at 5 - 4 = 1 it waits.
  if (dev->DuplexEnable && (dev->devFlags & PDEV_QUICK2PAGE_ONECOPY) && total > 0) {
    // std::min keeps the unsigned difference from wrapping when LastDuplexOut is ahead of total.
    if (total - std::min(total, dev->m_JobData.LastDuplexOut) >= 2) {
      SP_FlushFile(dev, dev->m_JobData.LastDuplexOut);
      dev->m_JobData.LastDuplexOut += 2;
    }
  } else if (dev->fMySpool && !dev->epPageReverse && !dev->JobBuildEnable && !dev->BookletMode) {
    // Simplex spooling flushes one page per call while finished pages are waiting.
    if (dev->m_JobData.LastDuplexOut < total) {
      // Setting this flag sends later calls through the two-page branch above whenever
      // DuplexEnable is set.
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
  // Each band is rendered once. Its size is the one set by Page_UpdateBandCoord.
  pbi->bRepeatThisBand = FALSE;
  pbi->szlBand.cx = static_cast<LONG>(dev->BandW);
  pbi->szlBand.cy = static_cast<LONG>(dev->BandH);
  pbi->ulHorzRes = dev->ulHorzRes;
  pbi->ulVertRes = dev->ulVertRes;
  return TRUE;
}
