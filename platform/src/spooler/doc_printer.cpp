// The document side of the spooler: StartDocPrinterW ... WritePrinter ...
// EndDocPrinter. Each printer handle writes at most one document at a time;
// its data go to the job's spool file, and every write first checks in the
// store that nobody deleted the job meanwhile.
#include <fcntl.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "../internal.h"
#include "jobs.h"

namespace plat::jobs {
namespace {

// One open document per printer handle: its job id, the spool file descriptor its bytes go to, and
// whether StartPagePrinter was called more recently than EndPagePrinter.
struct DocState {
  DWORD jobId = 0;
  int fd = -1;
  bool inPage = false;
};

// The mutex and the map are allocated with new and never deleted, so static destruction at process
// exit never tears them down while a late caller still uses them.
std::mutex& DocLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<HANDLE, DocState>& Docs() {
  static auto* m = new std::map<HANDLE, DocState>;
  return *m;
}

// Written by Spl_SetJobCompleteCallback and read by EndDocPrinter, both under DocLock, so a
// callback is always read together with its own context.
SPL_JOB_COMPLETE_CALLBACK g_onComplete = nullptr;
void* g_onCompleteContext = nullptr;

// The document a handle is writing; false (ERROR_SPL_NO_STARTDOC) when none.
bool CurrentDoc(HANDLE h, DocState* out) {
  std::lock_guard<std::mutex> lk(DocLock());
  auto it = Docs().find(h);
  if (it == Docs().end()) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return false;
  }
  *out = it->second;
  // The caller gets a copy, so it can use the descriptor after the lock is released; in this file
  // only EndDocPrinter and AbortPrinter close it.
  return true;
}

// A handle without a document yields a default DocState, with job 0 and fd -1.
DocState TakeDoc(HANDLE h) {
  std::lock_guard<std::mutex> lk(DocLock());
  DocState d;
  auto it = Docs().find(h);
  if (it != Docs().end()) {
    d = it->second;
    Docs().erase(it);
  }
  return d;
}

std::u16string UserName() {
  // A non-empty USER wins, then the passwd entry of the real uid, and "user" only when both fail.
  if (const char* u = getenv("USER"); u && *u) return FromUtf8(u);
  if (struct passwd* pw = getpwuid(getuid())) return FromUtf8(pw->pw_name);
  return u"user";
}

std::u16string MachineName() {
  char host[256] = {};
  // Passing one byte less than the buffer keeps its zeroed last byte as a terminator even for a
  // cut-off name; on failure the result is \\localhost.
  if (gethostname(host, sizeof host - 1) != 0) std::snprintf(host, sizeof host, "localhost");
  return u"\\\\" + FromUtf8(host);
}

int64_t NowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Milliseconds since 1970 in UTC, the unit of the submitted column: 1 s and 250000 µs give 1250.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Adds to the job's counters unless the job is being deleted or is gone;
// false with ERROR_PRINT_CANCELLED then.
bool AdvanceJob(DWORD jobId, const char* sql, int64_t amount) {
  // The sql must take amount, job id and the deleting bits as parameters 1 to 3 and guard on
  // (status & ?) = 0; zero changed rows means the guard or a missing id excluded the row, which is
  // reported as cancellation.
  store::Session s;
  if (!s) return false;
  store::Stmt st(s, sql);
  if (!st) return false;
  st.Bind(1, amount).Bind(2, static_cast<int64_t>(jobId)).Bind(3, static_cast<int64_t>(JOB_STATUS_DELETING | JOB_STATUS_DELETED));
  if (!st.Run()) return false;
  if (sqlite3_changes(s.db()) == 0) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return false;
  }
  return true;
}

}  // namespace

void AbortOpenDocument(HANDLE hPrinter) {
  // A job id of 0 means no open document, so only a handle that is writing one is aborted.
  if (Spl_GetHandleJob(hPrinter)) AbortPrinter(hPrinter);
}

}  // namespace plat::jobs

using namespace plat;
using namespace plat::jobs;

DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  std::u16string printer;
  if (!PrinterNameOf(hPrinter, &printer)) return 0;
  {
    std::lock_guard<std::mutex> lk(DocLock());
    // A handle that already has a document is refused before anything is written to the store.
    if (Docs().count(hPrinter)) {
      SetLastError(ERROR_INVALID_PRINTER_STATE);  // a document is already open
      return 0;
    }
  }
  const DOC_INFO_1W* di = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
  std::u16string document = di ? WStr(di->pDocName) : u"";
  // With a null pDocInfo the document and output file are empty; a null or empty pDatatype falls
  // back to RAW.
  std::u16string datatype = di && di->pDatatype && *di->pDatatype ? WStr(di->pDatatype) : u"RAW";
  std::u16string output = di ? WStr(di->pOutputFile) : u"";

  std::string dir = SpoolDir();
  store::Session s;
  // The insert and the spool_file update share one immediate transaction, so other sessions see
  // the row only with its path, and any early return rolls it back through the Session destructor.
  if (!s || !s.Begin()) return 0;
  int64_t id = 0;
  {
    store::Stmt st(s,
                   "INSERT INTO jobs(printer, machine, user, document, datatype, output_file, status, submitted, pid)"
                   " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!st) return 0;
    st.Bind(1, printer).Bind(2, MachineName()).Bind(3, UserName()).Bind(4, document).Bind(5, datatype);
    st.Bind(6, output).Bind(7, static_cast<int64_t>(JOB_STATUS_SPOOLING)).Bind(8, NowMs());
    st.Bind(9, static_cast<int64_t>(getpid()));
    if (!st.Run()) return 0;
    id = sqlite3_last_insert_rowid(s.db());
  }
  char name[32];
  // The row id names the file, padded to five digits: job 42 writes 00042.SPL in the spool folder,
  // and larger ids simply get more digits.
  std::snprintf(name, sizeof name, "/%05lld.SPL", static_cast<long long>(id));
  std::string path = dir + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastError(ErrnoToWin(errno));
    s.Rollback();
    return 0;
  }
  {
    store::Stmt st(s, "UPDATE jobs SET spool_file = ? WHERE id = ?");
    // On failure the file is closed and unlinked, and the store's error is set again afterwards so
    // the caller sees that error.
    if (!st || !st.Bind(1, path).Bind(2, id).Run() || !s.Commit()) {
      DWORD err = GetLastError();
      close(fd);
      unlink(path.c_str());
      SetLastError(err);
      return 0;
    }
  }
  std::lock_guard<std::mutex> lk(DocLock());
  // The document is recorded only after the commit, so every job id returned here has a committed
  // row.
  Docs()[hPrinter] = DocState{static_cast<DWORD>(id), fd, false};
  Trace("spooler: job %lld started on %s", static_cast<long long>(id), ToUtf8(printer).c_str());
  return static_cast<DWORD>(id);
}

BOOL StartPagePrinter(HANDLE hPrinter) {
  DocState d;
  if (!CurrentDoc(hPrinter, &d)) return FALSE;
  // Each page adds one to total_pages; a job being deleted or already gone fails with
  // ERROR_PRINT_CANCELLED and the page is not begun.
  if (!AdvanceJob(d.jobId, "UPDATE jobs SET total_pages = total_pages + ? WHERE id = ? AND (status & ?) = 0", 1))
    return FALSE;
  std::lock_guard<std::mutex> lk(DocLock());
  Docs()[hPrinter].inPage = true;
  return TRUE;
}

BOOL EndPagePrinter(HANDLE hPrinter) {
  DocState d;
  if (!CurrentDoc(hPrinter, &d)) return FALSE;
  std::lock_guard<std::mutex> lk(DocLock());
  Docs()[hPrinter].inPage = false;
  return TRUE;
}

BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pcWritten) *pcWritten = 0;
  DocState d;
  if (!CurrentDoc(hPrinter, &d)) return FALSE;
  if (cbBuf > 0 && !pBuf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Size is counted before anything is written, so a cancelled job gets no bytes into its file.
  if (!AdvanceJob(d.jobId, "UPDATE jobs SET size = size + ? WHERE id = ? AND (status & ?) = 0", cbBuf))
    return FALSE;
  const BYTE* p = static_cast<const BYTE*>(pBuf);
  DWORD done = 0;
  // write may accept fewer bytes than asked; the loop resumes where it stopped and retries after
  // EINTR.
  while (done < cbBuf) {
    ssize_t n = write(d.fd, p + done, cbBuf - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      DWORD err = ErrnoToWin(errno);
      // The unwritten part is taken back from size: asking 1000 bytes and failing after 600
      // subtracts 400, and pcWritten reports 600.
      AdvanceJob(d.jobId, "UPDATE jobs SET size = size + ? WHERE id = ? AND (status & ?) = 0",
                 -static_cast<int64_t>(cbBuf - done));
      SetLastError(err);
      if (pcWritten) *pcWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (pcWritten) *pcWritten = done;
  return TRUE;
}

BOOL EndDocPrinter(HANDLE hPrinter) {
  DocState d;
  if (!CurrentDoc(hPrinter, &d)) return FALSE;
  // The document leaves the map before any store work, so the handle can start a new one whatever
  // happens below.
  d = TakeDoc(hPrinter);
  // errno is read only when fsync failed; EINVAL, meaning the file does not support syncing, does
  // not count as a failure.
  bool ok = fsync(d.fd) == 0 || errno == EINVAL;
  close(d.fd);
  store::Session s;
  if (!s) return FALSE;
  JobRow row;
  if (!Load(s, d.jobId, &row)) {
    SetLastError(ERROR_PRINT_CANCELLED);  // deleted and already removed
    return FALSE;
  }
  if (row.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) {
    // Deleted while it was written: nothing of it may print.
    Remove(s, d.jobId);
    // This path returns TRUE because the end of the document itself succeeded.
    Trace("spooler: job %u was deleted while spooling, removed", d.jobId);
    return TRUE;
  }
  if (!ok) {
    Remove(s, d.jobId);
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  // Clearing SPOOLING and the pid ends the writer's claim: Abandoned in the job store looks only
  // at spooling jobs with a pid.
  store::Stmt st(s, "UPDATE jobs SET status = status & ~?, pid = 0 WHERE id = ?");
  if (!st || !st.Bind(1, static_cast<int64_t>(JOB_STATUS_SPOOLING)).Bind(2, static_cast<int64_t>(d.jobId)).Run())
    return FALSE;
  Trace("spooler: job %u complete (%llu bytes)", d.jobId, static_cast<unsigned long long>(row.size));
  // The callback is copied under the lock but called after it is released, so it may call
  // Spl_SetJobCompleteCallback without deadlocking on the non-recursive mutex.
  SPL_JOB_COMPLETE_CALLBACK cb;
  void* ctx;
  {
    std::lock_guard<std::mutex> lk(DocLock());
    cb = g_onComplete;
    ctx = g_onCompleteContext;
  }
  if (cb) cb(d.jobId, row.printer.c_str(), ctx);
  return TRUE;
}

BOOL AbortPrinter(HANDLE hPrinter) {
  DocState d;
  if (!CurrentDoc(hPrinter, &d)) return FALSE;
  d = TakeDoc(hPrinter);
  // Unlike EndDocPrinter nothing is synced, and the job is removed whatever its status.
  close(d.fd);
  store::Session s;
  if (!s) return FALSE;
  Remove(s, d.jobId);
  Trace("spooler: job %u aborted", d.jobId);
  return TRUE;
}

void Spl_SetJobCompleteCallback(SPL_JOB_COMPLETE_CALLBACK callback, void* context) {
  std::lock_guard<std::mutex> lk(DocLock());
  g_onComplete = callback;
  g_onCompleteContext = context;
}

DWORD Spl_GetHandleJob(HANDLE hPrinter) {
  std::lock_guard<std::mutex> lk(DocLock());
  auto it = Docs().find(hPrinter);
  return it == Docs().end() ? 0 : it->second.jobId;
}
