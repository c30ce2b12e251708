// The job queue: GetJobW, SetJobW and EnumJobsW over the jobs table, and the
// small extensions the despooler and the host tools use.
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "../internal.h"
#include "jobs.h"

namespace plat::jobs {
namespace {

// Converts to UTC calendar fields: 1250 ms gives 1970-01-01 00:00:01.250 with wDayOfWeek 4
// (Thursday). A time gmtime_r cannot convert leaves every field zero.
SYSTEMTIME ToSystemTime(int64_t ms) {
  SYSTEMTIME st = {};
  time_t t = static_cast<time_t>(ms / 1000);
  struct tm tm;
  if (!gmtime_r(&t, &tm)) return st;
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  return st;
}

// Lays records out at the start of the caller's buffer and their strings
// after all records. Measure first (buf null), then fill.
class Packer {
 public:
  // strings_ starts right after the record area, so strings follow all records. With a null buffer
  // Put returns null and only advances the offset, which makes End() the total size a real fill
  // needs.
  Packer(BYTE* buf, size_t recordBytes) : buf_(buf), strings_(recordBytes) {}
  LPWSTR Put(const std::u16string& s) {
    // A string costs its UTF-16 units plus the terminator: "ab" takes 6 bytes.
    size_t bytes = (s.size() + 1) * sizeof(WCHAR);
    LPWSTR p = nullptr;
    if (buf_) {
      p = reinterpret_cast<LPWSTR>(buf_ + strings_);
      std::memcpy(p, s.c_str(), bytes);
    }
    strings_ += bytes;
    return p;
  }
  size_t End() const { return strings_; }

 private:
  BYTE* buf_;
  size_t strings_;
};

// Printer data the level 2 records need but the job row lacks, fetched once per Pack call.
struct PrinterFacts {
  std::u16string driver;
};

// Strings are put in a fixed order, so the measuring and filling passes use identical offsets. An
// empty status text takes no space and leaves pStatus null; with out null the record is only
// measured.
void Fill1(const JobRow& r, DWORD position, Packer& pk, JOB_INFO_1W* out) {
  JOB_INFO_1W j = {};
  j.JobId = r.id;
  j.pPrinterName = pk.Put(r.printer);
  j.pMachineName = pk.Put(r.machine);
  j.pUserName = pk.Put(r.user);
  j.pDocument = pk.Put(r.document);
  j.pDatatype = pk.Put(r.datatype);
  j.pStatus = r.statusText.empty() ? nullptr : pk.Put(r.statusText);
  j.Status = r.status;
  j.Priority = r.priority;
  j.Position = position;
  j.TotalPages = r.totalPages;
  j.PagesPrinted = r.pagesPrinted;
  j.Submitted = ToSystemTime(r.submittedMs);
  if (out) std::memcpy(out, &j, sizeof j);
}

void Fill2(const JobRow& r, DWORD position, const PrinterFacts& pf, Packer& pk, JOB_INFO_2W* out) {
  JOB_INFO_2W j = {};
  j.JobId = r.id;
  j.pPrinterName = pk.Put(r.printer);
  j.pMachineName = pk.Put(r.machine);
  j.pUserName = pk.Put(r.user);
  j.pDocument = pk.Put(r.document);
  // The notify name is the submitting user; print processor and parameters are fixed values, and
  // no devmode is given.
  j.pNotifyName = pk.Put(r.user);
  j.pDatatype = pk.Put(r.datatype);
  j.pPrintProcessor = pk.Put(u"winprint");
  j.pParameters = pk.Put(u"");
  j.pDriverName = pk.Put(pf.driver);
  j.pDevMode = nullptr;
  j.pStatus = r.statusText.empty() ? nullptr : pk.Put(r.statusText);
  j.Status = r.status;
  j.Priority = r.priority;
  j.Position = position;
  j.TotalPages = r.totalPages;
  // The 64-bit size is clamped rather than wrapped: a 5 GiB job reports 0xFFFFFFFF.
  j.Size = static_cast<DWORD>(r.size > 0xFFFFFFFFull ? 0xFFFFFFFFull : r.size);
  j.Submitted = ToSystemTime(r.submittedMs);
  j.PagesPrinted = r.pagesPrinted;
  if (out) std::memcpy(out, &j, sizeof j);
}

PrinterFacts FactsOf(HANDLE hPrinter) {
  PrinterFacts pf;
  DWORD needed = 0;
  // The first call only learns the size. If the second call fails the driver name stays empty, and
  // the records are still produced.
  GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
  if (needed) {
    std::vector<BYTE> buf(needed);
    if (GetPrinterW(hPrinter, 2, buf.data(), needed, &needed))
      pf.driver = WStr(reinterpret_cast<const PRINTER_INFO_2W*>(buf.data())->pDriverName);
  }
  return pf;
}

// Packs rows as level 1 or 2 records; false with ERROR_INSUFFICIENT_BUFFER
// (and *needed) when they do not fit.
bool Pack(HANDLE hPrinter, const std::vector<JobRow>& rows, const std::vector<DWORD>& positions, DWORD level,
          LPBYTE buf, DWORD cbBuf, LPDWORD needed) {
  // Callers have already limited level to 1 or 2, so anything other than 1 is level 2.
  const size_t rec = level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
  PrinterFacts pf;
  if (level == 2) pf = FactsOf(hPrinter);
  // The measuring pass adds the record area to every string. The filling pass writes record i at
  // index i from the start of buf and places each string at the same offset the measuring pass
  // gave it.
  Packer measure(nullptr, rec * rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (level == 1) Fill1(rows[i], positions[i], measure, nullptr);
    else Fill2(rows[i], positions[i], pf, measure, nullptr);
  }
  // *needed is set before the size check, so a caller can retry with exactly that many bytes. With
  // no rows it is 0, but a null buf still fails here.
  if (needed) *needed = static_cast<DWORD>(measure.End());
  if (!buf || cbBuf < measure.End()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  Packer pk(buf, rec * rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (level == 1) Fill1(rows[i], positions[i], pk, reinterpret_cast<JOB_INFO_1W*>(buf) + i);
    else Fill2(rows[i], positions[i], pf, pk, reinterpret_cast<JOB_INFO_2W*>(buf) + i);
  }
  return true;
}

bool SetStatus(store::Session& s, DWORD id, DWORD setBits, DWORD clearBits) {
  // Clear bits are removed before set bits are added, so a bit named in both ends up set: status
  // 0x3, clear 0x1, set 0x4 gives 0x6. An unknown id changes nothing and still succeeds.
  store::Stmt st(s, "UPDATE jobs SET status = (status & ~?) | ? WHERE id = ?");
  return st && st.Bind(1, static_cast<int64_t>(clearBits))
                   .Bind(2, static_cast<int64_t>(setBits))
                   .Bind(3, static_cast<int64_t>(id))
                   .Run();
}

// The job of this printer, or false with ERROR_INVALID_PARAMETER.
bool JobOfPrinter(store::Session& s, const std::u16string& printer, DWORD id, JobRow* row) {
  // A job of another printer is reported as if it did not exist; printer names compare without
  // regard to case.
  if (!Load(s, id, row) || !EqualNoCase(row->printer, printer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace plat::jobs

using namespace plat;
using namespace plat::jobs;

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::u16string printer;
  if (!PrinterNameOf(hPrinter, &printer)) return FALSE;
  store::Session s;
  if (!s) return FALSE;
  JobRow row;
  if (!JobOfPrinter(s, printer, JobId, &row)) return FALSE;
  // Positions count from 1 in queue order; a job missing from the loaded queue gets one past its
  // end.
  DWORD position = 1;
  for (const JobRow& r : LoadQueue(s, printer)) {
    if (r.id == JobId) break;
    ++position;
  }
  return Pack(hPrinter, {row}, {position}, Level, pJob, cbBuf, pcbNeeded);
}

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  // Level 0 changes no fields and needs no pJob; levels 1 and 2 require one.
  if (Level > 2 || (Level != 0 && !pJob)) {
    SetLastError(Level > 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string printer;
  if (!PrinterNameOf(hPrinter, &printer)) return FALSE;
  store::Session s;
  // Field edits and the command run in one immediate transaction. Any early return rolls both back
  // through the Session destructor, so an unknown command also discards the field edits.
  if (!s || !s.Begin()) return FALSE;
  JobRow row;
  if (!JobOfPrinter(s, printer, JobId, &row)) return FALSE;
  if (Level != 0) {
    // Priority, document name and status text are the caller's to change.
    LPWSTR doc, status;
    DWORD priority;
    if (Level == 1) {
      auto* j = reinterpret_cast<JOB_INFO_1W*>(pJob);
      doc = j->pDocument, status = j->pStatus, priority = j->Priority;
    } else {
      auto* j = reinterpret_cast<JOB_INFO_2W*>(pJob);
      doc = j->pDocument, status = j->pStatus, priority = j->Priority;
    }
    // NO_PRIORITY keeps the stored priority; any other value outside MIN_PRIORITY..MAX_PRIORITY is
    // rejected before anything is written.
    if (priority != NO_PRIORITY && (priority < MIN_PRIORITY || priority > MAX_PRIORITY)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    store::Stmt st(s, "UPDATE jobs SET document = ?, status_text = ?, priority = ? WHERE id = ?");
    if (!st) return FALSE;
    // A null pDocument keeps the current name, while the status text is always replaced with what
    // the caller passed.
    st.Bind(1, doc ? WStr(doc) : row.document).Bind(2, WStr(status));
    st.Bind(3, static_cast<int64_t>(priority == NO_PRIORITY ? row.priority : priority));
    if (!st.Bind(4, static_cast<int64_t>(JobId)).Run()) return FALSE;
  }
  bool ok = true;
  bool removed = false;
  switch (Command) {
    case 0:
      break;
    case JOB_CONTROL_PAUSE: ok = SetStatus(s, JobId, JOB_STATUS_PAUSED, 0); break;
    case JOB_CONTROL_RESUME: ok = SetStatus(s, JobId, 0, JOB_STATUS_PAUSED); break;
    case JOB_CONTROL_RESTART:
      // Restart sets RESTART and clears the printed, error and complete bits in one statement.
      ok = SetStatus(s, JobId, JOB_STATUS_RESTART, JOB_STATUS_PRINTED | JOB_STATUS_ERROR | JOB_STATUS_COMPLETE);
      break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      // A job that is still written or being printed is marked; its writer
      // or the despooler removes it when it notices. Any other job goes now.
      if (row.status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
        // The writer's next AdvanceJob or EndDocPrinter, or the despooler, sees DELETING and
        // finishes the removal.
        ok = SetStatus(s, JobId, JOB_STATUS_DELETING, 0);
      } else {
        ok = Remove(s, JobId);
        removed = true;
      }
      break;
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
      // Both commands move the job from PRINTING to PRINTED.
      ok = SetStatus(s, JobId, JOB_STATUS_PRINTED, JOB_STATUS_PRINTING);
      break;
    case JOB_CONTROL_RETAIN: ok = SetStatus(s, JobId, JOB_STATUS_RETAINED, 0); break;
    case JOB_CONTROL_RELEASE: ok = SetStatus(s, JobId, 0, JOB_STATUS_RETAINED); break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // The deletion is traced only after the commit has succeeded.
  if (!ok || !s.Commit()) return FALSE;
  if (Command == JOB_CONTROL_CANCEL || Command == JOB_CONTROL_DELETE)
    Trace("spooler: job %u %s", JobId, removed ? "deleted" : "marked for deletion");
  return TRUE;
}

BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (pcReturned) *pcReturned = 0;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::u16string printer;
  if (!PrinterNameOf(hPrinter, &printer)) return FALSE;
  store::Session s;
  if (!s) return FALSE;
  std::vector<JobRow> queue = LoadQueue(s, printer);
  std::vector<JobRow> rows;
  std::vector<DWORD> positions;
  // FirstJob is a zero-based index while positions count from 1: FirstJob 2 and NoJobs 3 on a
  // four-job queue return entries 2 and 3 at positions 3 and 4. A FirstJob past the end yields no
  // rows.
  for (size_t i = FirstJob; i < queue.size() && rows.size() < NoJobs; ++i) {
    rows.push_back(queue[i]);
    positions.push_back(static_cast<DWORD>(i + 1));
  }
  if (!Pack(hPrinter, rows, positions, Level, pJob, cbBuf, pcbNeeded)) {
    // An empty result needs no buffer.
    if (rows.empty()) return TRUE;
    return FALSE;
  }
  // pcReturned stays 0 on every failure path.
  if (pcReturned) *pcReturned = static_cast<DWORD>(rows.size());
  return TRUE;
}

BOOL Spl_GetJobSpoolFile(DWORD jobId, char* out, DWORD outSize) {
  store::Session s;
  if (!s) return FALSE;
  JobRow row;
  if (!Load(s, jobId, &row)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // outSize must include the terminator: a 20-byte path needs 21.
  if (!out || row.spoolFile.size() + 1 > outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, row.spoolFile.c_str(), row.spoolFile.size() + 1);
  return TRUE;
}

BOOL Spl_UpdateJobStatus(DWORD jobId, DWORD setBits, DWORD clearBits, DWORD pagesPrinted) {
  store::Session s;
  if (!s || !s.Begin()) return FALSE;
  JobRow row;
  if (!Load(s, jobId, &row)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!SetStatus(s, jobId, setBits, clearBits)) return FALSE;
  // A pagesPrinted of (DWORD)-1 leaves the page count unchanged; the status bits change in the
  // same transaction either way.
  if (pagesPrinted != static_cast<DWORD>(-1)) {
    store::Stmt st(s, "UPDATE jobs SET pages_printed = ? WHERE id = ?");
    if (!st || !st.Bind(1, static_cast<int64_t>(pagesPrinted)).Bind(2, static_cast<int64_t>(jobId)).Run())
      return FALSE;
  }
  return s.Commit();
}

BOOL Spl_RemoveJob(DWORD jobId) {
  store::Session s;
  if (!s) return FALSE;
  // Removes at once whatever the status, unlike SetJobW's delete, which only marks a spooling or
  // printing job.
  return Remove(s, jobId);
}
