// Output of the printer stream: the job header once per job, finished pages
// strictly in page order, the job end block, and the write loops to the
// spooler and the dispatch file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbglog.h"
#include "drv.h"
#include "encode.h"
#include "stream.h"
#include "stream_writer.h"

namespace {
// Read with load() before each pause, so a value set through Prnt_SetWriteRetryDelay applies from
// the next retry.
std::atomic<DWORD> g_retryDelayMs{500};
// Counts failures in a row; any successful write resets the count.
constexpr int kMaxWriteFailures = 6;

// Job header of the record's variant; 0 when it cannot be written.
int WriteStartJob(DeviceRecord* dev) {
  if (dev->JobBuildEnable && !dev->FlushJobBuildData) return 1;  // the job-build pass writes no header
  if (dev->DriverFeature & DF_FAX) return PJL_WriteStartJobCmdType3(dev);
  if (dev->DriverFeature & DF_GDI) return PJL_WriteStartJobCmdType2(dev);
  DBG_Msg(DBG_ERROR, "printer description has neither the GDI nor the FAX bit");
  return 0;
}

void SaveOrderPage(DeviceRecord* dev, const BYTE* data, DWORD length) {
  if (!(dev->DriverFeature & DF_OKTAV_ATM) || dev->PATHNAME[0] == 0) return;
  const std::string name = std::string(dev->PATHNAME) + "-" + std::to_string(dev->m_JobData.value++);
  const std::u16string wide = plat::FromUtf8(name);
  FILE* f = Plat_fopenW(reinterpret_cast<LPCWSTR>(wide.c_str()), "wb");
  if (f == nullptr) return;
  std::fwrite(data, 1, length, f);
  std::fclose(f);
}
}  // namespace

void Prnt_SetWriteRetryDelay(DWORD milliseconds) { g_retryDelayMs = milliseconds; }

int Prnt_WritePortNoAlignment(HANDLE hPrinter, const BYTE* data, DWORD length, DWORD* written) {
  DWORD done = 0;
  DWORD request = length;
  int failures = 0;
  if (written != nullptr) *written = 0;
  while (done < length) {
    // After a partial write the request shrinks to what is left: with length 1000 and 600 written,
    // the next request is 400.
    request = std::min(request, length - done);
    DWORD n = 0;
    // A write that reports success but 0 bytes counts as a failure, so the loop cannot spin
    // without progress.
    if (!WritePrinter(hPrinter, const_cast<BYTE*>(data + done), request, &n) || n == 0) {
      ++failures;
      DBG_Msg(DBG_ERROR, "Write Error %u / %u, retry = %d", done, length, failures);
      // After the sixth failure in a row, *written reports the bytes that did get out, so callers
      // can compare it with length.
      if (failures >= kMaxWriteFailures) {
        if (written != nullptr) *written = done;
        return 0;
      }
      Sleep(g_retryDelayMs.load());
      continue;
    }
    failures = 0;
    // n is clamped to the bytes remaining, so done never goes past length.
    done += std::min(n, length - done);
  }
  if (written != nullptr) *written = done;
  return 1;
}

int Prnt_WriteFile(LPCWSTR fileName, const BYTE* data, DWORD length) {
  DBG_Scope scope("Prnt_WriteFile");
  HANDLE h = CreateFileW(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DBG_Msg(DBG_ERROR, "create Spool file for read fail");
    return 0;
  }
  // With OPEN_ALWAYS, ERROR_ALREADY_EXISTS means an existing file was opened; any other value
  // means it was just created.
  if (GetLastError() != ERROR_ALREADY_EXISTS) DBG_Msg(DBG_INFO, "Create new spool file!");
  int ok = 1;
  // INVALID_SET_FILE_POINTER is also a valid low part of a large offset, so it counts as an error
  // only when GetLastError says so. The data is appended at the end of the file.
  if (SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    DBG_Msg(DBG_ERROR, "llseek spool file start pos fail");
    ok = 0;
  } else {
    DWORD n = 0;
    if (!WriteFile(h, data, length, &n, nullptr) || n != length) {
      DBG_Msg(DBG_ERROR, "write spool page header fail");
      ok = 0;
    }
  }
  CloseHandle(h);
  return ok;
}

int Prnt_WriteJobBytes(DeviceRecord* dev, const BYTE* data, DWORD length) {
  // An empty block counts as a failure, so a builder that returns no text fails its caller's
  // write.
  if (length == 0) return 0;
  if (dev->DriverFeature & DF_FAKE_PRINTER) return Prnt_WriteFile(dev->DispatchFile, data, length);
  if (dev->hPrinter == nullptr) return 0;
  DWORD written = 0;
  if (!Prnt_WritePortNoAlignment(dev->hPrinter, data, length, &written) || written != length) {
    DBG_Msg(DBG_ERROR, "Prnt_WritePortNoAlignment fail!");
    DBG_Msg(DBG_ERROR, "Written = %u!", written);
    DBG_Msg(DBG_ERROR, "outLen = %u!", length);
    return 0;
  }
  return 1;
}

int Prnt_OpenJob(DeviceRecord* dev) {
  DBG_Scope scope("Prnt_OpenJob");
  // A second call in the same job writes no second header.
  if (dev->devFlags & PDEV_PJL_JOB_OPEN) {
    DBG_Msg(DBG_INFO, "job is start");
    return 1;
  }
  // The bit count table is loaded before the header, even when the header then fails.
  std::memcpy(dev->BitCountTbl, g_BitCountTable.data(), sizeof dev->BitCountTbl);
  dev->devFlags &= ~PDEV_PJL_JOB_OPEN;
  if (!WriteStartJob(dev)) {
    DBG_Msg(DBG_ERROR, "PJL_WriteStartJobCmd fail!");
    // 1 is returned even when the header failed; the flag stays clear, so Prnt_StartPage tries the
    // header again before the first page.
    return 1;
  }
  dev->devFlags |= PDEV_PJL_JOB_OPEN;
  return 1;
}

int Prnt_StartPage(DeviceRecord* dev) {
  DBG_Scope scope("Prnt_StartPage");
  if (dev->devFlags & PDEV_PJL_JOB_OPEN) return TRUE;
  std::memcpy(dev->BitCountTbl, g_BitCountTable.data(), sizeof dev->BitCountTbl);
  if (!WriteStartJob(dev)) {
    DBG_Msg(DBG_ERROR, "PJL_WriteStartJobCmd fail!");
    return FALSE;
  }
  dev->devFlags |= PDEV_PJL_JOB_OPEN;
  return TRUE;
}

// Returns 0 for a page that is not ready or could not be written; Prnt_FlushAllFinishPage stops
// there, so no later page overtakes it.
int Prnt_FlushPage(DeviceRecord* dev, PageJob* job) {
  DBG_Scope scope("Prnt_FlushPage");
  if (!(job->flag.load() & PAGE_FLAG_READY)) {
    DBG_Msg(DBG_INFO, "page %u, not yet!", dev->m_JobData.PageCount.load());
    return 0;
  }
  // Pages from the software spool, pages with ContinueProc clear, and empty pages are not written,
  // but still advance PageCount and free their slot.
  if (!job->fMySpool && job->ContinueProc && job->fmBits != nullptr && job->size != 0) {
    if (!Prnt_WriteJobBytes(dev, job->fmBits, job->size)) return 0;  // the page stays in its slot
    Prnt_AddToJobCounters(&dev->JobSize, &dev->JobChecksum, job->fmBits, job->size);
    SaveOrderPage(dev, job->fmBits, job->size);
  }
  dev->m_JobData.PageCount += 1;
  if (job->fmBits != nullptr) GlobalFree(job->fmBits);
  job->fmBits = nullptr;
  job->size = 0;
  job->flag = 0;
  job->ContinueProc = 0;
  return 1;
}

int Prnt_FlushAllFinishPage(DeviceRecord* dev) {
  DBG_Scope scope("Prnt_FlushAllFinishPage");
  // The slot count falls back to ThreadJBIGMax and is limited to 1 to MAX_PAGE_SLOTS. Page n sits
  // in slot n % slots: with 3 slots and PageCount 7 the next page comes from slot 1, then slot 2.
  DWORD slots = dev->m_JobData.SlotCount ? dev->m_JobData.SlotCount : dev->ThreadJBIGMax;
  if (slots == 0 || slots > MAX_PAGE_SLOTS) slots = slots == 0 ? 1 : MAX_PAGE_SLOTS;
  for (DWORD i = 0; i < slots; ++i) {
    if (!Prnt_FlushPage(dev, &dev->PageJobs[dev->m_JobData.PageCount.load() % slots])) break;
  }
  return 1;
}

int Prnt_CloseJob(DeviceRecord* dev) {
  DBG_Scope scope("Prnt_CloseJob");
  // A cancelled job sends no end block; ExitAllThread tells the worker threads to stop.
  if (Page_IsJobCancel(dev, dev->JobId)) {
    dev->ExitAllThread = 1;
    return 0;
  }
  // The end block is still written when no header is recorded as open.
  if (!(dev->devFlags & PDEV_PJL_JOB_OPEN)) {
    DBG_Msg(DBG_INFO, "pass close command");
    DBG_Msg(DBG_INFO, "resend job end cmd");
  }
  int ok = 1;
  if (dev->JobBuildEnable && !dev->FlushJobBuildData) {
    ok = 1;  // the job-build pass writes no end block
  } else if (dev->DriverFeature & DF_FAX) {
    ok = PJL_WriteCloseJobCmdType3(dev);
  } else if (dev->DriverFeature & DF_GDI) {
    ok = PJL_WriteCloseJobCmdType2(dev);
  } else {
    ok = 0;
  }
  DBG_Msg(DBG_INFO, "%u - JobSize %u", dev->CurrentID, dev->JobSize);
  DBG_Msg(DBG_INFO, "%u - JobChecksum %u", dev->CurrentID, dev->JobChecksum);
  if (!ok) return 0;
  // The open flag is cleared only after a successful end block, so a failed close leaves the job
  // marked open.
  dev->devFlags &= ~PDEV_PJL_JOB_OPEN;
  return 1;
}
