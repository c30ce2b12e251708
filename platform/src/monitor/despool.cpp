// The despooler: sends a complete job from its spool file to the printer's
// port, the way the spooler drives its monitors. When the printer's driver
// names a language monitor, its library is loaded (LoadLibraryW from the
// driver folder), InitializePrintMonitor gives its table and the port is
// opened through it with OpenPortEx and the port monitor's table; otherwise
// the port monitor is used directly. Per job: StartDocPort, WritePort
// offering the unwritten rest until everything is taken, EndDocPort; the
// port is closed when the job is done.
//
// One job at a time per port across the processes of a machine: a lock
// file per port in the root's Temp folder. The job's status in the store
// follows the work (PRINTING, ERROR with the reason in the status text,
// PRINTED), and the user's commands in the store (delete, restart) are
// checked between writes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../internal.h"
#include "windows.h"
#include "winsplp.h"

namespace plat::monitor {
namespace {

constexpr DWORD kChunk = 64 * 1024;
constexpr DWORD kRetryFirstMs = 50;
constexpr DWORD kRetryMaxMs = 1000;
constexpr const char16_t* kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
constexpr const char16_t* kDriversKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\";

// ---- small helpers -----------------------------------------------------------------
std::u16string RegString(const std::u16string& keyPath, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"";
  WCHAR buf[MAX_PATH] = {};
  DWORD type = 0, size = sizeof(buf) - sizeof(WCHAR);
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return u"";
  return std::u16string(buf);
}

struct PrinterHandle {
  HANDLE h = nullptr;
  ~PrinterHandle() {
    if (h) ClosePrinter(h);
  }
};

bool GetPrinter2(HANDLE h, std::vector<BYTE>* buf) {
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return false;
  buf->assign(needed, 0);
  return GetPrinterW(h, 2, buf->data(), needed, &needed) != FALSE;
}

// The job's status bits; false when the job no longer exists.
bool JobStatus(HANDLE printer, DWORD jobId, DWORD* status, std::u16string* document = nullptr) {
  DWORD needed = 0;
  GetJobW(printer, jobId, 1, nullptr, 0, &needed);
  if (needed < sizeof(JOB_INFO_1W)) return false;
  std::vector<BYTE> buf(needed);
  if (!GetJobW(printer, jobId, 1, buf.data(), needed, &needed)) return false;
  auto* info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  *status = info->Status;
  if (document) *document = WStr(info->pDocument);
  return true;
}

// Sets (or with an empty text clears) the job's status text.
void SetStatusText(HANDLE printer, DWORD jobId, const std::u16string& text) {
  JOB_INFO_1W info{};
  info.JobId = jobId;
  info.Priority = NO_PRIORITY;
  std::u16string copy = text;
  info.pStatus = copy.empty() ? nullptr : copy.data();
  SetJobW(printer, jobId, 1, reinterpret_cast<LPBYTE>(&info), 0);
}

void FailJob(HANDLE printer, DWORD jobId, const std::string& reason, DWORD error) {
  Trace("despool: job %u: %s", static_cast<unsigned>(jobId), reason.c_str());
  SetStatusText(printer, jobId, FromUtf8(reason));
  Spl_UpdateJobStatus(jobId, JOB_STATUS_ERROR, JOB_STATUS_PRINTING, static_cast<DWORD>(-1));
  SetLastError(error);
}

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file or device";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_BAD_NETPATH: return "host not found";
    case ERROR_TIMEOUT: return "timed out";
    case ERROR_UNKNOWN_PORT: return "unknown port name";
    case ERROR_BUSY: return "port busy";
    case ERROR_DEVICE_NOT_CONNECTED: return "device not connected";
    default: return "error " + std::to_string(error);
  }
}

// Exclusive use of a port by this thread, across processes.
class PortLock {
 public:
  explicit PortLock(const std::u16string& port) {
    std::string name;
    for (char c : ToUtf8(Fold(port))) name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    size_t hash = std::hash<std::u16string>()(Fold(port));
    std::string dir = RootPath("Temp");
    MakeDirs(dir);
    std::string path = dir + "/port-" + name.substr(0, 64) + "-" + std::to_string(hash % 1000000007u) + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~PortLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Language monitors loaded in this process, by library name; a monitor
// keeps its state for the process lifetime, as in the spooler.
std::mutex& MonitorLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::u16string, LPMONITOREX>& Monitors() {
  static auto* m = new std::map<std::u16string, LPMONITOREX>;
  return *m;
}

// The language monitor table of a printer driver: NULL (and no error) when
// the driver names none; NULL with the last error set when it names one
// that cannot be loaded.
LPMONITOREX LanguageMonitorOf(const std::u16string& driver, std::string* why) {
  SetLastError(ERROR_SUCCESS);
  std::u16string name = RegString(kDriversKey + driver, u"Monitor");
  if (name.empty()) return nullptr;
  std::u16string root = kMonitorsKey + name;
  std::u16string dll = RegString(root, u"Driver");
  if (dll.empty()) {
    *why = "language monitor " + ToUtf8(name) + " is not installed";
    SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
    return nullptr;
  }
  std::lock_guard<std::mutex> lk(MonitorLock());
  auto it = Monitors().find(Fold(dll));
  if (it != Monitors().end()) return it->second;
  HMODULE module = LoadLibraryW(dll.c_str());
  auto init = module ? reinterpret_cast<PFN_INITIALIZEPRINTMONITOR>(
                           reinterpret_cast<void*>(GetProcAddress(module, "InitializePrintMonitor")))
                     : nullptr;
  LPMONITOREX table = init ? init(root.data()) : nullptr;
  if (!table || table->dwMonitorSize < sizeof(MONITOREX) || !table->Monitor.pfnOpenPortEx ||
      !table->Monitor.pfnStartDocPort || !table->Monitor.pfnWritePort || !table->Monitor.pfnClosePort) {
    *why = "language monitor " + ToUtf8(name) + " (" + ToUtf8(dll) + ") cannot be loaded";
    if (module) FreeLibrary(module);
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return nullptr;
  }
  Monitors()[Fold(dll)] = table;
  return table;
}

// The entries the despooler calls, through the language monitor or
// directly on the port monitor.
struct PortPath {
  LPMONITOR top = nullptr;  // whose StartDocPort/WritePort/... are called
  HANDLE handle = nullptr;
};

enum class Outcome { Printed, Deleted, Restart, Failed };

// Writes the spool file through an open document; checks the user's
// commands between writes and holds (retries) while the port takes nothing.
Outcome SendData(HANDLE printer, DWORD jobId, const PortPath& port, int fd) {
  std::vector<BYTE> buf(kChunk);
  DWORD retryMs = kRetryFirstMs;
  bool inError = false;
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FailJob(printer, jobId, "spool file cannot be read", ErrnoToWin(errno));
      return Outcome::Failed;
    }
    if (n == 0) return Outcome::Printed;
    DWORD done = 0;
    while (done < static_cast<DWORD>(n)) {
      DWORD status = 0;
      if (!JobStatus(printer, jobId, &status) || (status & JOB_STATUS_DELETING)) return Outcome::Deleted;
      if (status & JOB_STATUS_RESTART) return Outcome::Restart;
      DWORD written = 0;
      BOOL ok = port.top->pfnWritePort(port.handle, buf.data() + done, static_cast<DWORD>(n) - done, &written);
      if (written > static_cast<DWORD>(n) - done) written = static_cast<DWORD>(n) - done;
      done += written;
      if (ok && written) {
        if (inError) {
          SetStatusText(printer, jobId, u"");
          Spl_UpdateJobStatus(jobId, 0, JOB_STATUS_ERROR, static_cast<DWORD>(-1));
          inError = false;
        }
        retryMs = kRetryFirstMs;
        continue;
      }
      if (!ok && !inError) {
        // The printer does not take the data: the job stays queued and is
        // retried until it goes out or the user deletes or restarts it.
        DWORD err = GetLastError();
        SetStatusText(printer, jobId, FromUtf8("printer not responding (" + ErrorText(err) + ")"));
        Spl_UpdateJobStatus(jobId, JOB_STATUS_ERROR, 0, static_cast<DWORD>(-1));
        inError = true;
      }
      Sleep(retryMs);
      retryMs = retryMs * 2 > kRetryMaxMs ? kRetryMaxMs : retryMs * 2;
    }
  }
}

}  // namespace

BOOL DespoolJob(LPCWSTR printerName, DWORD jobId) {
  PrinterHandle printer;
  if (!printerName || !OpenPrinterW(const_cast<LPWSTR>(printerName), &printer.h, nullptr)) return FALSE;
  std::vector<BYTE> p2;
  if (!GetPrinter2(printer.h, &p2)) return FALSE;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(p2.data());
  std::u16string portName = WStr(info->pPortName), driver = WStr(info->pDriverName);
  const bool keep = (info->Attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS) != 0;

  DWORD status = 0;
  if (!JobStatus(printer.h, jobId, &status)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (status & JOB_STATUS_SPOOLING) {
    SetLastError(ERROR_BUSY);  // still being written
    return FALSE;
  }

  PortLock lock(portName);
  if (!lock.ok()) {
    FailJob(printer.h, jobId, "port lock cannot be taken", GetLastError());
    return FALSE;
  }
  // Another process may have sent or deleted it while this one waited.
  std::u16string document;
  if (!JobStatus(printer.h, jobId, &status, &document)) return TRUE;
  if (status & JOB_STATUS_DELETING) {
    Spl_RemoveJob(jobId);
    return TRUE;
  }
  if (status & JOB_STATUS_PRINTED) return TRUE;

  char spoolPath[4096];
  if (!Spl_GetJobSpoolFile(jobId, spoolPath, sizeof(spoolPath))) return FALSE;

  std::string why;
  LPMONITOREX language = LanguageMonitorOf(driver, &why);
  if (!language && GetLastError() != ERROR_SUCCESS) {
    FailJob(printer.h, jobId, why, GetLastError());
    return FALSE;
  }
  LPMONITOR portMonitor = Plat_GetPortMonitor();
  PortPath port;
  port.top = language ? &language->Monitor : portMonitor;
  BOOL opened = language ? language->Monitor.pfnOpenPortEx(portName.data(), const_cast<LPWSTR>(printerName),
                                                           &port.handle, portMonitor)
                         : portMonitor->pfnOpenPort(portName.data(), &port.handle);
  if (!opened) {
    DWORD err = GetLastError();
    FailJob(printer.h, jobId, "port " + ToUtf8(portName) + " cannot be opened (" + ErrorText(err) + ")", err);
    return FALSE;
  }

  Outcome outcome;
  for (;;) {
    Spl_UpdateJobStatus(jobId, JOB_STATUS_PRINTING, JOB_STATUS_ERROR | JOB_STATUS_RESTART, static_cast<DWORD>(-1));
    SetStatusText(printer.h, jobId, u"");
    int fd = open(spoolPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      FailJob(printer.h, jobId, "spool file cannot be read", ErrnoToWin(errno));
      outcome = Outcome::Failed;
      break;
    }
    DOC_INFO_1W doc{document.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
    if (!port.top->pfnStartDocPort(port.handle, const_cast<LPWSTR>(printerName), jobId, 1,
                                   reinterpret_cast<LPBYTE>(&doc))) {
      DWORD err = GetLastError();
      close(fd);
      FailJob(printer.h, jobId, "port " + ToUtf8(portName) + " cannot be opened (" + ErrorText(err) + ")", err);
      outcome = Outcome::Failed;
      break;
    }
    outcome = SendData(printer.h, jobId, port, fd);
    close(fd);
    if (port.top->pfnEndDocPort) port.top->pfnEndDocPort(port.handle);
    if (outcome != Outcome::Restart) break;
    Trace("despool: job %u restarted", static_cast<unsigned>(jobId));
  }
  port.top->pfnClosePort(port.handle);

  switch (outcome) {
    case Outcome::Printed:
      Spl_UpdateJobStatus(jobId, JOB_STATUS_PRINTED, JOB_STATUS_PRINTING | JOB_STATUS_ERROR, static_cast<DWORD>(-1));
      if (!keep) Spl_RemoveJob(jobId);
      return TRUE;
    case Outcome::Deleted:
      Spl_RemoveJob(jobId);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- background despooling --------------------------------------------------------------
namespace {
std::mutex& ThreadLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<std::thread>& Threads() {
  static auto* v = new std::vector<std::thread>;
  return *v;
}
}  // namespace

}  // namespace plat::monitor

extern "C" {

BOOL AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  (void)pName;  // the local machine
  auto* info = reinterpret_cast<MONITOR_INFO_2W*>(pMonitors);
  if (!info || !info->pName || !*info->pName || !info->pDLLName || !*info->pDLLName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string path = std::u16string(plat::monitor::kMonitorsKey) + info->pName;
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    DWORD cb = static_cast<DWORD>((plat::WLen(info->pDLLName) + 1) * sizeof(WCHAR));
    rc = RegSetValueExW(key, u"Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(info->pDLLName), cb);
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  return TRUE;
}

BOOL Plat_DespoolJob(LPCWSTR pPrinterName, DWORD JobId) {
  try {
    return plat::monitor::DespoolJob(pPrinterName, JobId);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

DWORD Plat_DespoolQueued(LPCWSTR pPrinterName) {
  DWORD sent = 0;
  try {
    std::vector<std::u16string> printers;
    if (pPrinterName) {
      printers.emplace_back(pPrinterName);
    } else {
      DWORD needed = 0, count = 0;
      EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
      std::vector<BYTE> buf(needed);
      if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count)) {
        auto* list = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
        for (DWORD i = 0; i < count; ++i) printers.emplace_back(plat::WStr(list[i].pPrinterName));
      }
    }
    for (const std::u16string& name : printers) {
      HANDLE h = nullptr;
      if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, nullptr)) continue;
      DWORD needed = 0, count = 0;
      EnumJobsW(h, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
      std::vector<BYTE> buf(needed);
      std::vector<DWORD> ids;
      if (needed && EnumJobsW(h, 0, 0xFFFFFFFFu, 1, buf.data(), needed, &needed, &count)) {
        auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buf.data());
        for (DWORD i = 0; i < count; ++i) {
          DWORD st = jobs[i].Status;
          if (st & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTED | JOB_STATUS_PAUSED | JOB_STATUS_RETAINED)) continue;
          ids.push_back(jobs[i].JobId);
        }
      }
      ClosePrinter(h);
      for (DWORD id : ids)
        if (plat::monitor::DespoolJob(name.c_str(), id)) ++sent;
    }
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return sent;
}

void Plat_StartDespool(LPCWSTR pPrinterName, DWORD JobId) {
  if (!pPrinterName) return;
  try {
    std::u16string name(pPrinterName);
    std::lock_guard<std::mutex> lk(plat::monitor::ThreadLock());
    plat::monitor::Threads().emplace_back([name, JobId] { Plat_DespoolJob(name.c_str(), JobId); });
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
}

void Plat_DespoolOnComplete(DWORD jobId, LPCWSTR printerName, void* context) {
  (void)context;
  Plat_StartDespool(printerName, jobId);
}

void Plat_WaitDespool(void) {
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lk(plat::monitor::ThreadLock());
      threads.swap(plat::monitor::Threads());
    }
    if (threads.empty()) return;
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
}

}  // extern "C"
