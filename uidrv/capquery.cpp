// The printer capability query: the capability values in printer data
// ("|"-terminated decimal lists named after the capability kinds), the
// availability flags and feature bits they give, and their refresh at most
// once an hour through the printer-control library.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "dbglog.h"
#include "interface.h"
#include "misc.h"

namespace {

// Compared against seconds from g_clock, which is time() unless replaced.
constexpr ULONGLONG kQueryInterval = 3600;  // seconds
// The wake wait pings every kPingIntervalMs, so at most about 30 pings fit in the 6000 ms.
constexpr DWORD kWakeWaitMs = 6000;
constexpr DWORD kPingIntervalMs = 200;
constexpr const char16_t* kLastTime = u"LastTime";
constexpr const char16_t* kQueryCapDone = u"QueryCapDone";

long long SystemClock() { return static_cast<long long>(time(nullptr)); }
// Replaceable through Cap_SetClock; passing null restores time().
CAP_CLOCK g_clock = SystemClock;

struct Printer {
  HANDLE h = nullptr;
  bool Open(LPCWSTR name) {
    std::u16string n(name);
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(n.data(), &h, &defaults)) h = nullptr;
    return h != nullptr;
  }
  void Close() {
    if (h) ClosePrinter(h);
    h = nullptr;
  }
  ~Printer() { Close(); }
};

bool Listed(const int* values, int count, int id) {
  for (int i = 0; i < count; ++i)
    if (values[i] == id) return true;
  return false;
}

}  // namespace

void Cap_SetClock(CAP_CLOCK clock) { g_clock = clock ? clock : SystemClock; }

// Returns 0 when no value is read or the first value is not positive.
DWORD GetPPMCapability(HANDLE hPrinter) {
  int values[CAP_MAX_VALUES];
  int count = 0;
  Cap_GetCapability(hPrinter, values, &count, CAP_PPM);
  return count > 0 && values[0] > 0 ? static_cast<DWORD>(values[0]) : 0;
}

// Leaves list untouched when the query fails or yields no values. Rows end at code -1 or
// LIST_MAX_ROWS.
void GetPaperCapability(HANDLE hPrinter, PaperEntry* list) {
  DBG_Scope scope("GetPaperCapability");
  int values[CAP_MAX_VALUES];
  int count = 0;
  if (!list || !Cap_GetCapability(hPrinter, values, &count, CAP_PAPER) || count == 0) return;
  for (int i = 0; i < LIST_MAX_ROWS && list[i].code != -1; ++i) {
    // Bit 0x80 is ignored on both sides: a paper_type of 0x89 gives id 9, and a listed 9 or 0x89
    // enables the row.
    const int id = list[i].paper_type & ~0x80;
    list[i].enabled = (Listed(values, count, id) || Listed(values, count, id | 0x80)) ? 1 : 0;
  }
}

void GetMediaCapability(HANDLE hPrinter, MediaEntry* list) {
  DBG_Scope scope("GetMediaCapability");
  int values[CAP_MAX_VALUES];
  int count = 0;
  if (!list || !Cap_GetCapability(hPrinter, values, &count, CAP_MEDIATYPE) || count == 0) return;
  for (int i = 0; i < LIST_MAX_ROWS && list[i].code != -1; ++i)
    list[i].enabled = Listed(values, count, list[i].printerId) ? 1 : 0;
}

void GetTrayCapability(HANDLE hPrinter, TrayEntry* list) {
  DBG_Scope scope("GetTrayCapability");
  int values[CAP_MAX_VALUES];
  int count = 0;
  if (!list || !Cap_GetCapability(hPrinter, values, &count, CAP_TRAY) || count == 0) return;
  // The first value is a tray count, and rows 0 through that count are enabled: 2 enables rows 0,
  // 1 and 2. Only the first 7 rows are considered.
  const int trays = values[0];
  for (int j = 0; j < 7 && j < LIST_MAX_ROWS && list[j].code != -1; ++j) list[j].enabled = j <= trays ? 1 : 0;
}

int Cap_QueryThread(LPCWSTR printerName) {
  DBG_Scope scope("Cap_QueryThread");
  const char* base = getenv("ProgramFiles(x86)");
  if (!base || !*base) base = getenv("ProgramFiles");
  // The base folder is ProgramFiles(x86), else ProgramFiles, else a fixed "C:\Program Files".
  std::u16string path = base && *base ? plat::FromUtf8(base) : std::u16string(u"C:\\Program Files");
  path += u"\\PrinterStatusMonitor\\";
  path += u"DevGate64.dll";
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    DBG_Msg(DBG_INFO, "m_Module fail! error = %d", static_cast<int>(GetLastError()));
    return 1;
  }
  typedef LONG (*PFN_QueryPrinterCapability)(LPCWSTR);
  auto query = reinterpret_cast<PFN_QueryPrinterCapability>(
      reinterpret_cast<void*>(GetProcAddress(module, "QueryPrinterCapability")));
  int rc = 1;
  if (!query) {
    DBG_Msg(DBG_INFO, "unsupport QueryPrinterCapability");
  } else {
    LONG result = query(printerName);
    DBG_Msg(DBG_INFO, "QueryPrinterCapability = %d", static_cast<int>(result));
    // A query result of 0 maps to 1 and any other result to 0; a load or lookup failure also
    // returns 1. The library is loaded and freed on every call.
    rc = result == 0 ? 1 : 0;
  }
  FreeLibrary(module);
  return rc;
}

// Returns 0 for a null or empty name, a name with a comma, an open failure or a host conversion
// failure. Returns 1 when a query finished within the last hour; otherwise returns
// Cap_QueryThread's result.
int Cap_QueryCapability(LPCWSTR printerName) {
  DBG_Scope scope("Cap_QueryCapability");
  if (!printerName || !*printerName) {
    DBG_Msg(DBG_INFO, "Printer Name NULL, exit");
    return 0;
  }
  if (std::u16string(printerName).find(u',') != std::u16string::npos) {
    DBG_Msg(DBG_INFO, "include symble, exit");
    return 0;
  }
  const long long now = g_clock();
  Printer printer;
  if (!printer.Open(printerName)) {
    DBG_Msg(DBG_INFO, "OpenPrinter fail, exit");
    return 0;
  }
  // Example: now 10000 and LastTime 7000 differ by 3000, within 3600, so with QueryCapDone set
  // nothing is queried.
  const ULONGLONG last = MISC_GetPrinterDataQWORD(printer.h, kLastTime);
  const DWORD done = MISC_GetPrinterDataDWORD(printer.h, kQueryCapDone, 0);
  // Unsigned: a "LastTime" in the future (the clock was set back) is stale.
  if (static_cast<ULONGLONG>(now) - last <= kQueryInterval && done != 0) {
    DBG_Msg(DBG_INFO, "cap already, exit");
    return 1;
  }

  int isNetwork = 0;
  WCHAR port[MAX_PATH] = {};
  WCHAR host[MAX_NETWORKNAME_LEN + 1] = {};
  MISC_GetPrinterInfo(printer.h, &isNetwork, port, host);
  // Only network printers with a host name are woken: same segment by broadcast, else by a remote
  // wake request.
  if (isNetwork && host[0]) {
    const BOOL sameSegment = MISC_IsSameSegment(printer.h);
    char hostA[MAX_NETWORKNAME_LEN * 2 + 1] = {};
    // Ping takes a narrow host string, so the wide host is converted with the ANSI code page.
    if (WideCharToMultiByte(CP_ACP, 0, host, -1, hostA, sizeof(hostA), nullptr, nullptr) <= 0) {
      DBG_Msg(DBG_ERROR, "convert host address fail! err code = %d", static_cast<int>(GetLastError()));
      return 0;
    }
    const DWORD start = GetTickCount();
    if (sameSegment) {
      BroadcastContext context;
      context.threadId = 0;
      context.hThread = nullptr;
      context.stop = 0;
      context.receiverSocket = -1;
      context.startTick = start;
      Net_GetBroadcastAddress(printer.h, context.broadcastAddress, sizeof(context.broadcastAddress));
      Broadcast(&context);
    } else {
      SendRemoteWeakup(host);
    }
    // Waits until a ping answers, a ping reports no socket or no host, or 6000 ms pass. The
    // unsigned tick difference stays correct across a GetTickCount wrap.
    for (;;) {
      DBG_Msg(DBG_INFO, "wait printer ready...");
      const int r = Ping(nullptr, 1, hostA);
      if (r == NET_OK || r == PING_NO_SOCKET || r == PING_NO_HOST) break;
      if (GetTickCount() - start >= kWakeWaitMs) break;
      Sleep(kPingIntervalMs);
    }
  }

  // The handle is not held across the library call; it is reopened afterwards to record the
  // result.
  printer.Close();
  const int result = Cap_QueryThread(printerName);

  // If reopening fails, nothing is stamped and the next call queries again.
  if (!printer.Open(printerName)) return result;
  int values[CAP_MAX_VALUES];
  int count = 0;
  // Stamps only when result is nonzero and paper values can be read. LastTime gets the time taken
  // before the wake wait.
  if (result && Cap_GetCapability(printer.h, values, &count, CAP_PAPER)) {
    DWORD one = 1;
    DWORD rc = SetPrinterDataW(printer.h, const_cast<LPWSTR>(kQueryCapDone), REG_DWORD, reinterpret_cast<LPBYTE>(&one),
                               sizeof(one));
    if (rc != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "KEYNAME_PRINTER_CAP fail! error = %d", static_cast<int>(rc));
    ULONGLONG stamp = static_cast<ULONGLONG>(now);
    rc = SetPrinterDataW(printer.h, const_cast<LPWSTR>(kLastTime), REG_QWORD, reinterpret_cast<LPBYTE>(&stamp),
                         sizeof(stamp));
    if (rc != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "KEYNAME_CURRENT_TIME fail! error = %d", static_cast<int>(rc));
  } else if (result) {
    DBG_Msg(DBG_ERROR, "%s fail! error = %d", "CAP_PAPER", static_cast<int>(GetLastError()));
  }
  return result;
}
