// Page worker threads: pages are handed over through the 30 work slots of the
// device record to one image-processing thread per page and one compression
// thread per job; the application thread writes finished pages strictly in
// page order. Without worker threads each page is processed on the calling
// thread.
//
// Hand-over protocol (no locks): the application thread fills a free slot
// and then publishes the image thread's handle; the compression thread picks
// the page up by that handle, joins the image thread, encodes the page and
// publishes PAGE_FLAG_READY; the application thread writes the page and
// clears the slot. A page that cannot be processed or encoded is marked ready
// without data, so that it leaves the flow and no one waits for it.
#include <cstring>

#include "band.h"
#include "dbglog.h"
#include "drv.h"

namespace {

DWORD SlotCount(const DeviceRecord* dev) {
  DWORD n = dev->m_JobData.SlotCount;
  if (n < 1 || n > MAX_PAGE_SLOTS) n = 1;
  return n;
}

bool IsBookletDuplex(const PageJob* job) {
  return job->DuplexMode == DUPLEX_BOOKLET || job->DuplexMode == DUPLEX_BOOKLET_NOREDUCE;
}

DWORD PagesPerSheet(const PageJob* job) {
  DWORD planes = (job->DriverFeature & DRVF_COLOR_PRINTER) ? 4 : (job->TwinColorEnable ? 2 : 1);
  return planes * (job->NUP ? job->NUP : 1);
}

// The page leaves the flow without data: it counts as written when its turn
// comes.
void DropPage(PageJob* job) {
  Band_FreePageResource(job);
  if (job->fmBits) {
    GlobalFree(job->fmBits);
    job->fmBits = nullptr;
  }
  job->ContinueProc = 0;
  job->flag |= PAGE_FLAG_IMAGE_DONE | PAGE_FLAG_READY;
}

#pragma pack(push, 1)
struct BookletPageHeader {  // header of a page in the booklet spool file
  DWORD width, height, zero, blackDots, n, dataLen, fwPaper;
  SHORT firstPageOri;
};
#pragma pack(pop)
static_assert(sizeof(BookletPageHeader) == 30);

// Encodes one image-processed page (compression thread or, without worker
// threads, the application thread). Returns 1 when the page is ready.
int EncodePage(DeviceRecord* dev, PageJob* job) {
  if (IsBookletDuplex(job)) {
    BookletPageHeader hdr = {};
    hdr.width = job->fmWidth;
    hdr.height = job->fmHeight;
    hdr.dataLen = job->fmWidthBytes * job->fmHeight;
    hdr.fwPaper = job->curPaper;
    if (!MISC_SP_WritePageData(job->SpoolBookletFile, &hdr, job->fmBits)) DBG_Msg(DBG_ERROR, "write spool fail");
    return 1;
  }
  if (!job->ContinueProc) return 1;
  DWORD index = dev->m_JobData.m_FinishCount;
  if (!Prnt_WriteOneBandData(job, index, &dev->m_JobData.CompressTime)) {
    DBG_Msg(DBG_ERROR, "Prnt_WriteOneBandData fail! page %u", job->epPageIndex);
    return 0;
  }
  dev->m_JobData.m_FinishCount += 1;
  return 1;
}

}  // namespace

bool Page_SlotBusy(const PageJob* slot) {
  // The raster is only looked at when no thread owns the slot any more.
  if (slot->hImgThread.load()) return true;
  if (slot->flag.load()) return true;
  return slot->fmBits != nullptr;
}

void Page_CreateProcThread(DeviceRecord* dev) {
  if (!dev->EnableThreadJBIG || dev->FlushJobBuildData || dev->m_JobData.hJBIGThread) return;
  DBG_Scope scope("Page_CreateProcThread");
  HANDLE h = CreateThread(nullptr, 0, THREAD_JBIGProcThread, dev, 0, nullptr);
  if (!h) {
    DBG_Msg(DBG_ERROR, "CreateThread for JBIG fail!");
    return;
  }
  SetThreadPriority(h, THREAD_PRIORITY_HIGHEST);
  dev->m_JobData.hJBIGThread = h;
}

int Page_PrintOneBand(DeviceRecord* dev, PageJob* job) {
  DBG_Scope scope("Page_PrintOneBand");
  if (!dev || !job) return 0;
  Page_NotifyCapture(job);
  if (dev->EnableThreadJBIG) {
    if (!THREAD_PrintOneBand(dev, job)) DBG_Msg(DBG_ERROR, "THREAD_PrintOneBand fail!");
    return 1;
  }
  DBG_Msg(DBG_INFO, "normal type");
  job->flag = PAGE_FLAG_PROCESSING;
  if (!Band_PrintOneBandProc(job)) {
    DBG_Msg(DBG_ERROR, "Band_PrintOneBandProc fail!");
    DropPage(job);
    Prnt_FlushPage(dev, job);
    return 1;
  }
  if (IsBookletDuplex(job)) {
    job->flag |= PAGE_FLAG_IMAGE_DONE | PAGE_FLAG_READY;
    job->ContinueProc = 0;
    Prnt_FlushPage(dev, job);
    return 1;
  }
  if (!job->ContinueProc) {
    // Part of a sheet that is not complete yet; the sheet owns its pixels now.
    Band_FreePageResource(job);
    job->flag = 0;
    return 1;
  }
  if (!Band_EnhanceProc(job)) {
    DBG_Msg(DBG_ERROR, "Band_EnhanceProc fail!");
    DropPage(job);
    Prnt_FlushPage(dev, job);
    return 1;
  }
  job->flag |= PAGE_FLAG_IMAGE_DONE;
  if (job->SaveBmp >= 2) {
    DBG_Msg(DBG_INFO, "save image, after enhance");
    if (!Band_SavePage(job)) {
      DBG_Msg(DBG_ERROR, "Band_SavePage Fail!");
      DropPage(job);
      Prnt_FlushPage(dev, job);
      return 1;
    }
  }
  Page_FlushMultiPage(dev, job);
  if (!job->BookletMode) {
    Page_PrintNUP(dev, job);
    if (job->ContinueProc && !EncodePage(dev, job)) {
      DropPage(job);
    }
  }
  job->flag |= PAGE_FLAG_READY;
  Prnt_FlushPage(dev, job);
  return 1;
}

int THREAD_PrintOneBand(DeviceRecord* dev, PageJob* job) {
  DBG_Scope scope("THREAD_PrintOneBand");
  if (!job) {
    DBG_Msg(DBG_ERROR, "page data NULL");
    return 0;
  }
  const DWORD n = SlotCount(dev);
  const DWORD cur = dev->m_JobData.m_CurPage;
  PageJob* slot = &dev->PageJobs[cur % n];
  DBG_Msg(DBG_INFO, "Using %u memory", cur % n);
  *slot = *job;
  HANDLE h = CreateThread(nullptr, 0, THREAD_ImageProcThread, slot, 0, nullptr);
  if (!h) {
    // The page is lost; its slot is cleared so that the next page can use it.
    DBG_Msg(DBG_ERROR, "hImgProcThread NULL");
    if (slot->fmBits) GlobalFree(slot->fmBits);
    slot->fmBits = nullptr;
    slot->flag = 0;
    return 0;
  }
  SetThreadPriority(h, THREAD_PRIORITY_HIGHEST);
  slot->hImgThread = h;  // publishes the page to the compression thread
  dev->m_JobData.m_CurPage = cur + 1;
  return 1;
}

DWORD THREAD_ImageProcThread(void* param) {
  PageJob* job = static_cast<PageJob*>(param);
  job->flag = PAGE_FLAG_PROCESSING;
  int ok = Band_PrintOneBandProc(job);
  if (ok && job->NUP <= 1 && job->ContinueProc) {
    ok = Band_EnhanceProc(job);
    if (!ok) DBG_TagErr("THREAD_ImageProcThread", "Band_EnhanceProc fail!");
  }
  if (ok) {
    job->flag |= PAGE_FLAG_IMAGE_DONE;
    DBG_TagMsg("THREAD_ImageProcThread", "image process done.");
  }
  return 0;
}

DWORD THREAD_JBIGProcThread(void* param) {
  DeviceRecord* dev = static_cast<DeviceRecord*>(param);
  const DWORD n = SlotCount(dev);
  DWORD counter = dev->m_JobData.PageCount;
  DWORD collected = 0;
  while (!dev->ExitAllThread.load()) {
    PageJob* job = &dev->PageJobs[counter % n];
    HANDLE h = job->hImgThread.load();
    if (!h) {
      DBG_TagMsg("THREAD_JBIGProcThread", "wait page #%u create", counter);
      Sleep(20);
      continue;
    }
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    job->hImgThread = nullptr;

    const DWORD m = PagesPerSheet(job);
    if (!(job->flag.load() & PAGE_FLAG_IMAGE_DONE)) {
      // Image processing failed: the page leaves the flow.
      DBG_TagErr("THREAD_JBIGProcThread", "page #%u image process fail, skipped", counter);
      DropPage(job);
      ++counter;
      continue;
    }
    collected = counter % m + 1;
    const bool multiPlane = job->TwinColorEnable || (job->DriverFeature & DRVF_COLOR_PRINTER);
    if (multiPlane) {
      if (collected == m) {
        Page_FlushMultiPage(dev, job);
        collected = 0;
      } else {
        job->ContinueProc = 0;
        DBG_TagMsg("THREAD_JBIGProcThread", "not yet %u/%u!", collected, m);
      }
    }
    if (IsBookletDuplex(job)) {
      EncodePage(dev, job);
    } else {
      if (job->NUP > 1) {
        if (collected == m) {
          Page_PrintNUP(dev, job);
          collected = 0;
        } else {
          job->ContinueProc = 0;
          DBG_TagMsg("THREAD_JBIGProcThread", "not yet NUP %u!", job->NUP);
        }
      }
      if (!EncodePage(dev, job)) {
        DropPage(job);
        ++counter;
        continue;
      }
    }
    ++counter;
    DBG_TagMsg("THREAD_JBIGProcThread", "next page is #%u", counter);
    job->flag |= PAGE_FLAG_READY;  // hands the slot back to the application thread
  }
  return 0;
}

void Page_TerminateThread(DeviceRecord* dev) {
  DBG_Scope scope("Page_TerminateThread");
  if (dev->EnableThreadJBIG) {
    const DWORD n = SlotCount(dev);
    for (;;) {
      bool pending = false;
      for (DWORD i = 0; i < n; ++i) {
        PageJob* slot = &dev->PageJobs[dev->m_JobData.PageCount % n];
        if (!Page_SlotBusy(slot)) break;  // nothing more in flight
        if (slot->flag.load() & PAGE_FLAG_READY) {
          if (!Prnt_FlushPage(dev, slot)) {
            DBG_Msg(DBG_ERROR, "page %u cannot be written", dev->m_JobData.PageCount.load());
            pending = false;
            break;
          }
          i = static_cast<DWORD>(-1);  // scan again from the next page
          continue;
        }
        DBG_Msg(DBG_INFO, "wait page %u do image process", dev->m_JobData.PageCount.load());
        pending = true;
        break;
      }
      if (Page_IsJobCancel(dev, dev->JobId)) {
        DBG_Msg(DBG_INFO, "Job cancel!");
        dev->ExitAllThread = 1;
        break;
      }
      if (!pending) break;
      Sleep(20);
      if (dev->ExitAllThread.load()) break;
    }
  }
  if (dev->ExitAllThread.load()) {
    DBG_Msg(DBG_INFO, "Terminate All Thread start!");
    if (dev->m_JobData.hJBIGThread) {
      WaitForSingleObject(dev->m_JobData.hJBIGThread, INFINITE);
      CloseHandle(dev->m_JobData.hJBIGThread);
      dev->m_JobData.hJBIGThread = nullptr;
    }
    // Image threads end on their own; wait for them rather than kill them,
    // then release the pages that will not be written.
    for (PageJob& slot : dev->PageJobs) {
      HANDLE h = slot.hImgThread.load();
      if (h) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
        slot.hImgThread = nullptr;
      }
      Band_FreePageResource(&slot);
      if (slot.fmBits) GlobalFree(slot.fmBits);
      slot.fmBits = nullptr;
      slot.flag = 0;
      slot.ContinueProc = 0;
    }
    if (dev->m_JobData.hImgThread) {
      WaitForSingleObject(dev->m_JobData.hImgThread, INFINITE);
      CloseHandle(dev->m_JobData.hImgThread);
      dev->m_JobData.hImgThread = nullptr;
    }
    DBG_Msg(DBG_INFO, "Terminate All Thread end!");
  }
  DBG_Msg(DBG_INFO, "PageCount = %u / %u", dev->m_JobData.PageCount.load(), dev->m_JobData.m_CurPage.load());
}
