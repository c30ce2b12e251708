// The jobs table: one row per spooled document, shared by every process of
// the machine through the store.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "../internal.h"
#include "../printers.h"
#include "jobs.h"

namespace plat::jobs {
namespace {

// The Schema constructor registers this script at static initialisation, and the store runs it on
// every connection it opens; IF NOT EXISTS makes repeat runs harmless. AUTOINCREMENT keeps ids of
// deleted jobs from being reused.
const store::Schema kSchema(
    "CREATE TABLE IF NOT EXISTS jobs("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " printer TEXT NOT NULL,"
    " machine TEXT NOT NULL DEFAULT '',"
    " user TEXT NOT NULL DEFAULT '',"
    " document TEXT NOT NULL DEFAULT '',"
    " datatype TEXT NOT NULL DEFAULT 'RAW',"
    " status_text TEXT NOT NULL DEFAULT '',"
    " output_file TEXT NOT NULL DEFAULT '',"
    " status INTEGER NOT NULL DEFAULT 0,"
    " priority INTEGER NOT NULL DEFAULT 1,"
    " total_pages INTEGER NOT NULL DEFAULT 0,"
    " pages_printed INTEGER NOT NULL DEFAULT 0,"
    " size INTEGER NOT NULL DEFAULT 0,"
    " submitted INTEGER NOT NULL DEFAULT 0,"
    " pid INTEGER NOT NULL DEFAULT 0,"
    " spool_file TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS jobs_printer ON jobs(printer);");

// The order must match the column indexes FromRow reads, from id at 0 to spool_file at 15.
constexpr const char* kColumns =
    "id, printer, machine, user, document, datatype, status_text, output_file, status, priority, total_pages,"
    " pages_printed, size, submitted, pid, spool_file";

JobRow FromRow(const store::Stmt& st) {
  JobRow r;
  r.id = static_cast<DWORD>(st.Int(0));
  r.printer = st.Text(1);
  r.machine = st.Text(2);
  r.user = st.Text(3);
  r.document = st.Text(4);
  r.datatype = st.Text(5);
  r.statusText = st.Text(6);
  r.outputFile = st.Text(7);
  r.status = static_cast<DWORD>(st.Int(8));
  r.priority = static_cast<DWORD>(st.Int(9));
  r.totalPages = static_cast<DWORD>(st.Int(10));
  r.pagesPrinted = static_cast<DWORD>(st.Int(11));
  r.size = static_cast<uint64_t>(st.Int(12));
  r.submittedMs = st.Int(13);
  r.pid = st.Int(14);
  // The spool path stays in native UTF-8 bytes, while the other text columns become UTF-16.
  r.spoolFile = st.Utf8(15);
  return r;
}

// A job still spooling whose writer has gone: on this machine (one host),
// a process id that no longer exists.
bool Abandoned(const JobRow& r) {
  // Only spooling jobs with a recorded pid qualify, and never those of this process. Signal 0 only
  // probes: ESRCH means no such process, while any other failure such as EPERM keeps the job.
  if (!(r.status & JOB_STATUS_SPOOLING) || r.pid <= 0) return false;
  if (r.pid == getpid()) return false;
  return kill(static_cast<pid_t>(r.pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string SpoolDir() {
  std::string dir = RootPath("Windows/System32/spool/PRINTERS");
  MakeDirs(dir);
  return dir;
}

bool PrinterNameOf(HANDLE hPrinter, std::u16string* name) {
  printers::Info info;
  if (!printers::Lookup(hPrinter, &info)) return false;
  if (info.id == 0) {  // the print server has no jobs of its own
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *name = info.name;
  return true;
}

bool Load(store::Session& s, DWORD id, JobRow* row) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM jobs WHERE id = ?";
  store::Stmt st(s, sql.c_str());
  if (!st) return false;
  st.Bind(1, static_cast<int64_t>(id));
  // A missing id also returns false, without setting a last error, so callers set their own.
  if (st.Step() != SQLITE_ROW) return false;
  *row = FromRow(st);
  return true;
}

std::vector<JobRow> LoadQueue(store::Session& s, const std::u16string& printer) {
  std::vector<JobRow> rows;
  // All rows are read and filtered here because printer names compare through EqualNoCase, not in
  // SQL. Queue order puts higher priority first and then lower id: priority 5 job 9 precedes
  // priority 1 job 3.
  std::string sql = std::string("SELECT ") + kColumns + " FROM jobs ORDER BY priority DESC, id ASC";
  {
    // The block finalises the reading statement before Remove runs its own statements on the same
    // session.
    store::Stmt st(s, sql.c_str());
    if (!st) return rows;
    while (st.Step() == SQLITE_ROW) {
      JobRow r = FromRow(st);
      if (printer.empty() || EqualNoCase(r.printer, printer)) rows.push_back(std::move(r));
    }
  }
  std::vector<JobRow> live;
  for (JobRow& r : rows) {
    // Reading the queue therefore also deletes abandoned jobs, including their spool files.
    if (Abandoned(r)) {
      Trace("spooler: job %u was left spooling by process %lld, removed", r.id, static_cast<long long>(r.pid));
      Remove(s, r.id);
    } else {
      live.push_back(std::move(r));
    }
  }
  return live;
}

bool Remove(store::Session& s, DWORD id) {
  JobRow r;
  // The row is loaded first to learn the spool path. The file is unlinked only after the delete
  // succeeds, and a failed unlink is not reported.
  if (!Load(s, id, &r)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  store::Stmt st(s, "DELETE FROM jobs WHERE id = ?");
  if (!st || !st.Bind(1, static_cast<int64_t>(id)).Run()) return false;
  if (!r.spoolFile.empty()) unlink(r.spoolFile.c_str());
  return true;
}

bool JobCancelled(DWORD id) {
  store::Session s;
  if (!s) return false;  // a store that cannot be read cancels nothing
  store::Stmt st(s, "SELECT status FROM jobs WHERE id = ?");
  if (!st) return false;
  int rc = st.Bind(1, static_cast<int64_t>(id)).Step();
  // A missing row counts as cancelled, while a failed step does not.
  if (rc == SQLITE_DONE) return true;  // removed
  if (rc != SQLITE_ROW) return false;
  return (st.Int(0) & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
}

namespace {

// The printers module asks for job counts (GetPrinterW level 2) and purges
// (PRINTER_CONTROL_PURGE) through these.
DWORD CountJobs(store::Session& s, const std::u16string& printer) {
  // Matches the printer name exactly, without LoadQueue's case folding or removal of abandoned
  // jobs; any store error counts as 0.
  store::Stmt st(s, "SELECT COUNT(*) FROM jobs WHERE printer = ?");
  if (!st || st.Bind(1, printer).Step() != SQLITE_ROW) return 0;
  return static_cast<DWORD>(st.Int(0));
}

bool PurgeJobs(store::Session& s, const std::u16string& printer) {
  // Spooling or printing jobs are only marked DELETING, and all others are removed; the loop stops
  // at the first failure, keeping what was done so far.
  for (const JobRow& r : LoadQueue(s, printer)) {
    if (r.status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
      store::Stmt st(s, "UPDATE jobs SET status = status | ? WHERE id = ?");
      if (!st || !st.Bind(1, static_cast<int64_t>(JOB_STATUS_DELETING)).Bind(2, static_cast<int64_t>(r.id)).Run())
        return false;
    } else if (!Remove(s, r.id)) {
      return false;
    }
  }
  return true;
}

// The single static instance connects the job store to the printers module while static objects
// are initialised.
struct Registration {
  Registration() {
    printers::SetJobHooks(CountJobs, PurgeJobs);
    printers::AddCloseHook(AbortOpenDocument);
  }
} registration;

}  // namespace
}  // namespace plat::jobs
