// The port monitor shim: the monitor entry table, the port and job records,
// the forwarding of each port call to the port monitor below, and the
// per-document setup of the parser and the status exchange.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dbglog.h"
#include "langmon.h"
#include "misc.h"
#include "plat.h"

// ---- process-wide state -------------------------------------------------------------
PortRecord* g_PortList = nullptr;
// Guards g_PortList and each port's pJobList; it is created once by EnsureLock.
CRITICAL_SECTION g_PortListLock;
// 1 while a document holds the monitor. PJLMonStartDocPort takes it by compare-exchange; end,
// close and every failed start put it back to 0.
std::atomic<int> MonitorBusy{0};
LM_Timing g_Timing;

WCHAR StatusIniPath[MAX_PATH];
WCHAR SmCommandLine[MAX_PATH];
WCHAR g_PrinterName[MAX_PATH];
DWORD g_JobId = 0;
DWORD g_OSVersion = 0;
// PORT_OTHER until a document start sets it from the port name.
DWORD PortType = PORT_OTHER;
int LMSimulate = 0;
// Set per document by PL_StartDocPort; while it is 0, PL_WritePort hands data straight to the port
// monitor below.
int g_Buffered = 0;

// Locked view of g_hJobBuffer, LM_JOB_BUFFER_SIZE bytes, allocated in PL_StartDocPort and freed in
// PL_EndDocPort.
BYTE* JobBuffer = nullptr;
HGLOBAL g_hJobBuffer = nullptr;
// Opened only while debug logging is enabled; it receives every byte forwarded to the printer.
FILE* g_DumpFile = nullptr;

namespace {

// The classic monitor table; the size field holds the size of the whole
// record, as the spooler expects.
MONITOREX g_MonitorEx = {
    sizeof(MONITOREX),
    {
        nullptr,                       // EnumPorts
        nullptr,                       // OpenPort
        PJLMonOpenPortEx,              // OpenPortEx
        PJLMonStartDocPort,            // StartDocPort
        PL_WritePort,                  // WritePort
        PJLMonReadPort,                // ReadPort
        PJLMonEndDocPort,              // EndDocPort
        PJLMonClosePort,               // ClosePort
        nullptr,                       // AddPort
        nullptr,                       // AddPortEx
        nullptr,                       // ConfigurePort
        nullptr,                       // DeletePort
        PJLMonGetPrinterDataFromPort,  // GetPrinterDataFromPort
        nullptr,                       // SetPortTimeOuts
        nullptr,                       // XcvOpenPort
        nullptr,                       // XcvDataPort
        nullptr,                       // XcvClosePort
    }};
// Fixes the record at 144 bytes, so a change in the MONITOR layout stops the build.
static_assert(sizeof(g_MonitorEx) == 144);

// A function-local static is initialised once even when threads race, so every entry point calls
// this before it touches the lock.
void EnsureLock() {
  // The lock is made at process attach; a monitor linked statically (tests)
  // makes it on first use.
  static const bool made = [] {
    InitializeCriticalSection(&g_PortListLock);
    return true;
  }();
  (void)made;
}

std::string U8(LPCWSTR s) { return plat::ToUtf8(s); }

// A registry value counts only when it is a REG_DWORD of exactly 4 bytes; a missing value, another
// type or another size gives the fallback, while a stored 0 is taken as it stands.
DWORD ReadTiming(HKEY key, LPCWSTR name, DWORD fallback) {
  DWORD value = 0, type = 0, size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof(value))
    return value;
  return fallback;
}

// Folds ASCII letters only. A string that ends before the prefix does gives false; for example,
// "usb001" matches "USB", but "Lp" does not match "LPT".
bool StartsWithNoCase(LPCWSTR s, const char16_t* prefix) {
  for (; *prefix; ++s, ++prefix) {
    if (!*s) return false;
    char16_t a = *s, b = *prefix;
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The printer name lives in the same allocation as the record, so one free releases both.
void FreeJob(PortJob* job) {
  if (job->hPrinter) ClosePrinter(job->hPrinter);
  free(job);
}

// Unlinks a port record from the list (lock held).
void UnlinkPort(PortRecord* port) {
  // Walking the next pointers by address lets the head be removed with no special case; a record
  // not in the list is left alone.
  for (PortRecord** p = &g_PortList; *p; p = &(*p)->next) {
    if (*p == port) {
      *p = port->next;
      return;
    }
  }
}

// Does not close hPort or free the job list; the callers do that first.
void FreePort(PortRecord* port) {
  if (port->hEvent) CloseHandle(port->hEvent);
  free(port->pPortName);
  free(port);
}

}  // namespace

// The handle is compared with list entries before its signature is read, so a handle that is not
// in the list is never dereferenced; close zeroes the signature as well as unlinking the record.
PortRecord* LM_ValidPort(HANDLE hPort) {
  if (!hPort) return nullptr;
  EnsureLock();
  PortRecord* found = nullptr;
  EnterCriticalSection(&g_PortListLock);
  for (PortRecord* p = g_PortList; p; p = p->next) {
    if (p == hPort && p->signature == LM_PORT_SIGNATURE) {
      found = p;
      break;
    }
  }
  LeaveCriticalSection(&g_PortListLock);
  return found;
}

// Takes the text after the last slash or backslash and cuts it at its last dot. For example,
// "C:\\drv\\abc.dll" gives "abc", "a.b.c" gives "a.b" and a name without a dot is kept whole; a
// null path gives "", and the output is cut to cchOut - 1 characters.
void LM_FieldName(LPCWSTR path, LPWSTR out, DWORD cchOut) {
  if (!out || cchOut == 0) return;
  out[0] = 0;
  if (!path) return;
  LPCWSTR start = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') start = p + 1;
  std::u16string name(start);
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  lstrcpynW(out, name.c_str(), static_cast<int>(cchOut));
}

// A null module handle gives the host program's own path, whose field name (for example "host"
// from "C:\\x\\host.exe") seeds LM_Initialize until a document start replaces it.
void LM_ProcessAttach(void) {
  EnsureLock();
  WCHAR module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  WCHAR fieldName[MAX_PATH];
  LM_FieldName(module, fieldName, MAX_PATH);
  DBG_SetModuleKind(DBG_KIND_LM);
  DBG_Msg(DBG_INFO, "FieldName = %s", U8(fieldName).c_str());
  LM_Initialize(fieldName);
}

// Sets StatusIniPath, empty when no path is found, keeps the low 16 bits of the OS version, and
// builds SmCommandLine as the driver directory followed directly by fieldName, cut to MAX_PATH - 1
// characters.
void LM_Initialize(LPCWSTR fieldName) {
  DBG_Scope trace("LM_Initialize");
  if (!MISC_GetPathName(StatusIniPath, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI_CHECKED))
    StatusIniPath[0] = 0;
  OutputDebugStringW(StatusIniPath);
  LastStatus[0] = 0;
  g_OSVersion = MISC_GetOSVersion() & 0xFFFF;
  WCHAR driverDir[MAX_PATH] = {};
  if (!MISC_GetPathName(driverDir, MAX_PATH, PATH_DRIVER)) driverDir[0] = 0;
  std::u16string cmd = std::u16string(driverDir) + (fieldName ? fieldName : u"");
  lstrcpynW(SmCommandLine, cmd.c_str(), MAX_PATH);
}

// Names of two characters or fewer are PORT_OTHER. Prefixes are tried in order, so "USB001" gives
// PORT_USB, "IP_host" gives PORT_IP and "COM1" stays PORT_OTHER.
DWORD LM_GetPortType(LPCWSTR portName) {
  DBG_Scope trace("LM_GetPortType");
  DWORD type = PORT_OTHER;
  if (!portName || lstrlenW(portName) <= 2) {
    DBG_Msg(DBG_INFO, "Unknown PORT to printer, %s", U8(portName).c_str());
    return PORT_OTHER;
  }
  DBG_Msg(DBG_INFO, "Through %s port R/W", U8(portName).c_str());
  if (StartsWithNoCase(portName, u"LPT"))
    type = PORT_LPT;
  else if (StartsWithNoCase(portName, u"USB"))
    type = PORT_USB;
  else if (StartsWithNoCase(portName, u"IP"))
    type = PORT_IP;
  else if (StartsWithNoCase(portName, u"NUL"))  // "NUL" and "NULL"
    type = PORT_NUL;
  else if (StartsWithNoCase(portName, u"SIM:"))
    // The printer simulator's port ("SIM:name", a Unix socket in the root)
    // carries replies back like a USB printer: it is parsed, sent in
    // packets and asked for its status as one.
    type = PORT_USB;
  DBG_Msg(DBG_INFO, "Through port PortType = %d", static_cast<int>(type));
  return type;
}

// Opens or creates the monitor's key under HKEY_LOCAL_MACHINE. A missing EOJTimeout is written as
// 60000, and failing that write makes the whole call return NULL; each pause is read with its
// default taken from a fresh LM_Timing.
extern "C" DECLSPEC_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot) {
  EnsureLock();
  DBG_Scope trace("InitializePrintMonitor");
  if (!pRegistryRoot || !*pRegistryRoot) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, pRegistryRoot, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &key, &disposition) != ERROR_SUCCESS)
    return nullptr;
  BOOL ok = TRUE;
  DWORD value = 0, type = 0, size = sizeof(value);
  if (RegQueryValueExW(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS) {
    value = LM_EOJ_TIMEOUT_DEFAULT;
    if (RegSetValueExW(key, u"EOJTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) !=
        ERROR_SUCCESS)
      ok = FALSE;
  }
  g_Timing.packetPause = ReadTiming(key, u"PacketPause", LM_Timing().packetPause);
  g_Timing.parseWait = ReadTiming(key, u"ParseWait", LM_Timing().parseWait);
  g_Timing.retryPause = ReadTiming(key, u"RetryPause", LM_Timing().retryPause);
  g_Timing.busyPoll = ReadTiming(key, u"BusyPoll", LM_Timing().busyPoll);
  g_Timing.readyPoll = ReadTiming(key, u"ReadyPoll", LM_Timing().readyPoll);
  g_Timing.statusPause = ReadTiming(key, u"StatusPause", LM_Timing().statusPause);
  RegCloseKey(key);
  return ok ? &g_MonitorEx : nullptr;
}

// Checks that the port monitor below has the entries every document needs; EndDocPort and
// GetPrinterDataFromPort are optional and are checked where they are called.
BOOL WINAPI PJLMonOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, LPMONITOR pMonitor) {
  EnsureLock();
  DBG_Scope trace("PJLMonOpenPortEx");
  (void)pPrinterName;
  if (!pMonitor || !pMonitor->pfnOpenPort || !pMonitor->pfnStartDocPort || !pMonitor->pfnWritePort ||
      !pMonitor->pfnReadPort || !pMonitor->pfnClosePort) {
    DBG_Msg(DBG_ERROR, "Invalid port monitors passed to OpenPortEx");
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  if (!pPortName || !*pPortName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }

  EnterCriticalSection(&g_PortListLock);
  // A name already open, compared without case, is refused with ERROR_BUSY.
  for (PortRecord* p = g_PortList; p; p = p->next) {
    if (lstrcmpiW(p->pPortName, pPortName) == 0) {
      LeaveCriticalSection(&g_PortListLock);
      DBG_Msg(DBG_ERROR, "ERROR_BUSY");
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
  }
  // The event is auto-reset and starts signalled, so the first document's wait passes at once.
  // Each allocation is tried only when the one before it succeeded, so the single check of name
  // covers all three.
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  PortRecord* port = event ? static_cast<PortRecord*>(calloc(1, sizeof(PortRecord))) : nullptr;
  size_t nameBytes = (static_cast<size_t>(lstrlenW(pPortName)) + 1) * sizeof(WCHAR);
  LPWSTR name = port ? static_cast<LPWSTR>(malloc(nameBytes)) : nullptr;
  if (!name) {
    free(port);
    if (event) CloseHandle(event);
    LeaveCriticalSection(&g_PortListLock);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  memcpy(name, pPortName, nameBytes);
  port->hEvent = event;
  port->pPortName = name;
  port->signature = LM_PORT_SIGNATURE;
  // The record is linked before the lower OpenPort call, so a second open of the same name
  // meanwhile is refused as busy.
  port->next = g_PortList;
  g_PortList = port;
  LeaveCriticalSection(&g_PortListLock);

  if (!pMonitor->pfnOpenPort(pPortName, &port->hPort)) {
    DWORD err = GetLastError();
    DBG_Msg(DBG_ERROR, "OpenPort Failed");
    // A port that could not be opened must not keep its name busy.
    EnterCriticalSection(&g_PortListLock);
    UnlinkPort(port);
    LeaveCriticalSection(&g_PortListLock);
    FreePort(port);
    SetLastError(err);
    return FALSE;
  }
  // The table below is copied only once the lower port is open.
  memcpy(&port->PortMonitor, pMonitor, sizeof(MONITOR));
  *pHandle = port;
  return TRUE;
}

// Waits in busyPoll sleeps until it owns MonitorBusy, then opens the printer, marks the port,
// starts the lower document and sets up parsing, in that order. Each failure undoes what came
// before it and frees MonitorBusy; success links the job and takes the port's event, which end or
// close sets again.
BOOL WINAPI PJLMonStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  EnsureLock();
  DBG_Scope trace("PJLMonStartDocPort");
  // One document at a time in the whole process.
  for (;;) {
    int expected = 0;
    if (MonitorBusy.compare_exchange_strong(expected, 1)) break;
    Sleep(g_Timing.busyPoll);
  }

  PortRecord* port = LM_ValidPort(hPort);
  DWORD error = 0;
  if (!port || !pDocInfo || !pPrinterName || !*pPrinterName)
    error = ERROR_INVALID_PARAMETER;
  else if (Level != 1)
    error = ERROR_INVALID_LEVEL;
  else if (port->flags & 1)
    error = ERROR_BUSY;
  if (error) {
    MonitorBusy = 0;
    SetLastError(error);
    return FALSE;
  }

  size_t nameChars = static_cast<size_t>(lstrlenW(pPrinterName)) + 1;
  // The job record and its printer name share one zeroed allocation, with the name right behind
  // the record.
  PortJob* job = static_cast<PortJob*>(calloc(1, sizeof(PortJob) + nameChars * sizeof(WCHAR)));
  if (!job) {
    MonitorBusy = 0;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  job->pPrinterName = reinterpret_cast<LPWSTR>(job + 1);
  memcpy(job->pPrinterName, pPrinterName, nameChars * sizeof(WCHAR));
  if (!OpenPrinterW(job->pPrinterName, &job->hPrinter, nullptr)) {
    DWORD err = GetLastError();
    DBG_Msg(DBG_ERROR, "OpenPrinter failed for %s, last error %d", U8(pPrinterName).c_str(), static_cast<int>(err));
    free(job);
    MonitorBusy = 0;
    SetLastError(err);
    return FALSE;
  }
  DBG_Msg(DBG_INFO, "OpenPrinter succ.");
  // The port flag is cleared again when the lower start fails.
  port->flags |= 1;
  if (!port->PortMonitor.pfnStartDocPort(port->hPort, pPrinterName, JobId, 1, pDocInfo)) {
    DWORD err = GetLastError();
    port->flags &= ~1u;
    DBG_Msg(DBG_ERROR, "(pfnStartDocPort) ERR %d", static_cast<int>(err));
    FreeJob(job);
    MonitorBusy = 0;
    SetLastError(err);
    return FALSE;
  }

  if (!PL_StartDocPort(port, pPrinterName, JobId, Level)) {
    // Without its buffer the document cannot be parsed: undo the start.
    DWORD err = GetLastError();
    // The last error is kept, and ERROR_NOT_ENOUGH_MEMORY is used when none was set.
    if (port->PortMonitor.pfnEndDocPort) port->PortMonitor.pfnEndDocPort(port->hPort);
    port->flags &= ~1u;
    FreeJob(job);
    MonitorBusy = 0;
    SetLastError(err ? err : ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  job->flags |= 1;
  job->JobId = JobId;
  EnterCriticalSection(&g_PortListLock);
  job->next = port->pJobList;
  port->pJobList = job;
  LeaveCriticalSection(&g_PortListLock);

  WaitForSingleObject(port->hEvent, INFINITE);
  return TRUE;
}

// Sets up one document: the field name from the printer's "DataFile" data, the dump file, the port
// type and g_Buffered, a zeroed job buffer, fresh parser state, and the job entries in the status
// file.
BOOL PL_StartDocPort(PortRecord* port, LPCWSTR printerName, DWORD jobId, DWORD level) {
  DBG_Scope trace("PL_StartDocPort");
  HANDLE printer = nullptr;
  // DBG_LoadConfigByName skips a name with a comma (",Job n" ...).
  DBG_LoadConfigByName(printerName);

  WCHAR dataFile[MAX_PATH] = {};
  WCHAR fieldName[MAX_PATH] = {};
  if (OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
    MISC_GetPrinterDataString(printer, u"DataFile", dataFile, sizeof(dataFile));
    ClosePrinter(printer);
  }
  LM_FieldName(dataFile, fieldName, MAX_PATH);
  DBG_Msg(DBG_INFO, "FieldName = %s", U8(fieldName).c_str());
  // LM_Initialize sets StatusIniPath, which the LMSimulate read below needs.
  LM_Initialize(fieldName);

  g_DumpFile = nullptr;
  if (DBG_Enabled()) {
    WCHAR dumpName[MAX_PATH] = {};
    if (MISC_GetPathName(dumpName, MAX_PATH, PATH_USER_TEMP | FILE_TEMP_SPL)) {
      DBG_Msg(DBG_INFO, "save job data to %s", U8(dumpName).c_str());
      g_DumpFile = Plat_fopenW(dumpName, "wb");
    }
  }

  PortType = LM_GetPortType(port->pPortName);
  LMSimulate = static_cast<int>(GetPrivateProfileIntW(u"Debug", u"LMSimulate", LMSimulate, StatusIniPath));
  lstrcpynW(g_PrinterName, printerName, MAX_PATH);
  // For example, "USB001" is buffered and parsed, while "LPT1" with LMSimulate 0 passes straight
  // through.
  g_Buffered = PortType == PORT_USB || PortType == PORT_IP || PortType == PORT_NUL || LMSimulate;

  g_hJobBuffer = GlobalAlloc(GHND, LM_JOB_BUFFER_SIZE);
  JobBuffer = g_hJobBuffer ? static_cast<BYTE*>(GlobalLock(g_hJobBuffer)) : nullptr;
  if (!JobBuffer) {
    if (g_hJobBuffer) GlobalFree(g_hJobBuffer);
    g_hJobBuffer = nullptr;
    if (g_DumpFile) fclose(g_DumpFile);
    g_DumpFile = nullptr;
    DBG_Msg(DBG_ERROR, "job buffer allocation failed");
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }

  LM_ResetDocumentState();
  g_JobId = jobId;

  WCHAR text[32];
  Plat_snwprintf(text, 32, u"%ld", static_cast<long>(jobId));
  LM_WriteProfile(u"Job Information", u"JobID", text);
  Plat_snwprintf(text, 32, u"%ld", static_cast<long>(level));
  LM_WriteProfile(u"Job Information", u"dwLevel", text);
  LM_WriteProfile(u"Job Information", u"PageNo", u"0");
  LM_WriteProfile(u"Job Information", u"LMRun", u"1");
  LM_WriteProfile(u"Printer Information", u"ContinuePrint", u"0");
  LM_WriteProfile(u"Printer Information", u"Message", u"0");
  LM_WriteProfile(u"Printer Information", u"Status", u"0");
  LM_WriteProfile(u"Printer Information", u"LastMsg", u"0");
  return TRUE;
}

BOOL WINAPI PL_WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  DBG_Scope trace("PL_WritePort");
  PortRecord* port = LM_ValidPort(hPort);
  if (!port || !pcbWritten || (!pBuffer && cbBuf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbWritten = 0;
  if (!g_Buffered) {
    DBG_Msg(DBG_INFO, "NOT USB_PORT");
    BOOL ok = port->PortMonitor.pfnWritePort(port->hPort, pBuffer, cbBuf, pcbWritten);
    // On an LPT port the lower write's result is reported as success.
    return PortType == PORT_LPT ? TRUE : ok;
  }
  if (!JobBuffer || !(port->flags & 1)) {
    // No document in progress on this port.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DBG_Msg(DBG_INFO, "%d bytes in", static_cast<int>(cbBuf));
  DBG_Msg(DBG_INFO, "%d bytes in temp buffer", static_cast<int>(g_cpbIndex));
  // Takes only what fits in the buffer; for example, 760 bytes of a 1000-byte write when
  // 10,485,000 are held. The shortfall shows only in *pcbWritten, and the call still returns TRUE.
  DWORD room = LM_JOB_BUFFER_SIZE - g_cpbIndex;
  DWORD take = cbBuf < room ? cbBuf : room;
  if (take) memcpy(JobBuffer + g_cpbIndex, pBuffer, take);
  g_cpbIndex += take;
  *pcbWritten = take;
  DBG_Msg(DBG_INFO, "%d bytes written", static_cast<int>(take));
  // Its result is ignored; unsent bytes stay buffered for the next write or for the document end.
  LM_ParseAndWrite(port);
  return TRUE;
}

BOOL WINAPI PJLMonReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  DBG_Scope trace("PJLMonReadPort");
  PortRecord* port = LM_ValidPort(hPort);
  if (!port) {
    DBG_Msg(DBG_ERROR, "ERROR_INVALID_PARAMETER");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return port->PortMonitor.pfnReadPort(port->hPort, pBuffer, cbBuffer, pcbRead);
}

BOOL WINAPI PJLMonEndDocPort(HANDLE hPort) {
  DBG_Scope trace("PJLMonEndDocPort");
  PortRecord* port = LM_ValidPort(hPort);
  if (!port) {
    // A bad handle still frees MonitorBusy.
    MonitorBusy = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(port->flags & 1)) {
    // No document in progress here (its start failed): nothing to end, and
    // the busy flag belongs to whichever document holds it.
    DBG_Msg(DBG_INFO, "no document in progress");
    return TRUE;
  }
  // The document end here may write the cancel or end sequence, so it runs before the lower
  // EndDocPort closes that document.
  PL_EndDocPort(port);
  if (!port->pJobList) DBG_Msg(DBG_INFO, "No jobs?");
  if (port->PortMonitor.pfnEndDocPort) port->PortMonitor.pfnEndDocPort(port->hPort);

  if (port->pJobList) {
    // Release the newest job and every older one.
    PortJob* released = nullptr;
    // Jobs are pushed at the head, so the list runs newest first; for example, with ids 7, 6, 5
    // and only the head matching, all three are released. Each released job is told its last page
    // was ejected and freed outside the lock.
    EnterCriticalSection(&g_PortListLock);
    DWORD id = port->pJobList->JobId;
    PortJob** cut = nullptr;
    for (PortJob** p = &port->pJobList; *p; p = &(*p)->next)
      if ((*p)->JobId == id) cut = p;
    if (cut) {
      released = *cut;
      *cut = nullptr;
    }
    LeaveCriticalSection(&g_PortListLock);
    while (released) {
      PortJob* next = released->next;
      SetJobW(released->hPrinter, released->JobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
      FreeJob(released);
      released = next;
    }
  }
  // The busy flag is freed last, after the event is set for the port's next document.
  port->flags &= ~1u;
  SetEvent(port->hEvent);
  MonitorBusy = 0;
  return TRUE;
}

BOOL WINAPI PJLMonClosePort(HANDLE hPort) {
  DBG_Scope trace("PJLMonClosePort");
  PortRecord* port = LM_ValidPort(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This path runs PL_EndDocPort, and clears the flag and busy state, without the lower EndDocPort
  // call.
  if (port->flags & 1) {
    // Closed in the middle of a document: end it so that the printer is
    // told and the next document is not kept waiting.
    PL_EndDocPort(port);
    MonitorBusy = 0;
  }
  port->flags &= ~1u;
  SetEvent(port->hEvent);
  if (port->PortMonitor.pfnClosePort) port->PortMonitor.pfnClosePort(port->hPort);

  EnterCriticalSection(&g_PortListLock);
  UnlinkPort(port);
  // Jobs and the record are freed only after the record is unlinked and unsigned under the lock.
  port->signature = 0;
  PortJob* job = port->pJobList;
  port->pJobList = nullptr;
  LeaveCriticalSection(&g_PortListLock);
  while (job) {
    PortJob* next = job->next;
    FreeJob(job);
    job = next;
  }
  FreePort(port);
  return TRUE;
}

BOOL WINAPI PJLMonGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                         DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                         LPDWORD lpcbReturned) {
  DBG_Scope trace("PJLMonGetPrinterDataFromPort");
  PortRecord* port = LM_ValidPort(hPort);
  // Forwarded only for a non-zero ControlID to a lower monitor that has the entry; value-name
  // requests (ControlID 0) get ERROR_INVALID_PARAMETER.
  if (port && ControlID && port->PortMonitor.pfnGetPrinterDataFromPort)
    return port->PortMonitor.pfnGetPrinterDataFromPort(port->hPort, ControlID, pValueName, lpInBuffer, cbInBuffer,
                                                       lpOutBuffer, cbOutBuffer, lpcbReturned);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
