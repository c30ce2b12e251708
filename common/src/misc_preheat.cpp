// The preheat job: a tiny raw job that wakes a USB printer and warms its
// fuser while the application is still rendering the real document.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dbglog.h"
#include "misc.h"
#include "winspool.h"

const BYTE MISC_PreheatCommand[MISC_PREHEAT_COMMAND_SIZE] = {
    0x1B, 'E',
    0x1B, '%', '-', '1', '2', '3', '4', '5', 'X',
    '@', 'P', 'J', 'L', ' ', 'W', 'A', 'K', 'E', 'U', 'P', '\r', '\n',
    '@', 'P', 'J', 'L', ' ', 'P', 'R', 'E', 'H', 'E', 'A', 'T', '\r', '\n',
    '@', 'P', 'J', 'L', ' ', 'S', 'E', 'T', ' ', 'T', 'I', 'M', 'E', 'O', 'U', 'T', '=', '5', '\r', '\n',
    '@', 'P', 'J', 'L', ' ', 'E', 'O', 'J', '\r', '\n',
    0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

namespace {

// Upper bound on how many queued jobs EnumJobsW lists, counted from the first job.
constexpr DWORD kMaxJobs = 255;
constexpr DWORD kZeroBytes = 512;
constexpr const char16_t* kPreheatName = u"PreHeat";

// PRINTER_INFO_2 of the printer in buf, or null.
bool HasUsb(LPCWSTR port) {
  // Only ports whose name contains "USB", compared case-sensitively, qualify; a null port name
  // does not.
  if (!port) return false;
  return std::u16string(port).find(u"USB") != std::u16string::npos;
}

bool Write(HANDLE hPrinter, const BYTE* data, DWORD length) {
  DWORD written = 0;
  // Succeeds only when the spooler accepted every byte; a partial write counts as failure.
  return WritePrinter(hPrinter, const_cast<BYTE*>(data), length, &written) && written == length;
}

}  // namespace

// Returns 1 when a queued job's document name equals name, ignoring case, and 0 when none matches
// or enumeration fails.
int LoadStringForApp(HANDLE hPrinter, LPCWSTR name) {
  DBG_Scope scope("LoadStringForApp");
  if (!hPrinter || !name) return 0;
  DWORD needed = 0, returned = 0;
  // The first call, with no buffer, only reports the bytes needed; the second fills a buffer of
  // that size.
  EnumJobsW(hPrinter, 0, kMaxJobs, 2, nullptr, 0, &needed, &returned);
  if (needed == 0) return 0;
  std::vector<BYTE> buf(needed);
  if (!EnumJobsW(hPrinter, 0, kMaxJobs, 2, buf.data(), needed, &needed, &returned)) return 0;
  const JOB_INFO_2W* jobs = reinterpret_cast<const JOB_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    if (jobs[i].pDocument && lstrcmpiW(jobs[i].pDocument, name) == 0) {
      DBG_Msg(DBG_INFO, "job %u is %s", static_cast<unsigned>(jobs[i].JobId), plat::ToUtf8(name).c_str());
      return 1;
    }
  }
  return 0;
}

BOOL MISC_CreatPreheatJob(HANDLE hPrinter, const BYTE* data, DWORD length) {
  DBG_Scope scope("MISC_CreatPreheatJob");
  if (!hPrinter || !data || length == 0) return FALSE;
  // A PreHeat job already in the queue counts as success, so a repeated call does not add a second
  // one while the first is still queued.
  if (LoadStringForApp(hPrinter, kPreheatName)) {
    DBG_Msg(DBG_INFO, "job exist!");
    return TRUE;
  }
  std::vector<BYTE> infoBuf;
  const PRINTER_INFO_2W* info = MISC_ReadPrinterInfo2(hPrinter, &infoBuf);
  if (!info) {
    DBG_Msg(DBG_ERROR, "GetPrinter fail, error = %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  if (info->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) {
    DBG_Msg(DBG_INFO, "Printer is offline.");
    return FALSE;
  }
  if (!HasUsb(info->pPortName)) {
    DBG_Msg(DBG_INFO, "Printer is network.");
    return FALSE;
  }

  // DOC_INFO_1W takes non-const pointers, hence the modifiable copy of the name.
  std::u16string docName(kPreheatName);
  DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
  if (StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
    DBG_Msg(DBG_ERROR, "StartDocPrinter error, code = %d!\n", static_cast<int>(GetLastError()));
    return FALSE;
  }
  const char* failed = nullptr;
  static const BYTE zeros[kZeroBytes] = {};
  if (!StartPagePrinter(hPrinter)) {
    failed = "StartPagePrinter error, code = %d!\n";
  } else if (!Write(hPrinter, data, length) || !Write(hPrinter, zeros, kZeroBytes) ||
             !Write(hPrinter, data, length)) {
    failed = "WritePrinter error, code = %d!\n";
  } else if (!EndPagePrinter(hPrinter)) {
    failed = "EndPagePrinter error, code = %d!\n";
  }
  if (failed) {
    DBG_Msg(DBG_ERROR, failed, static_cast<int>(GetLastError()));
    // A half-written preheat job is of no use to the printer.
    AbortPrinter(hPrinter);
    return FALSE;
  }
  // Once the page is complete no abort is issued; an EndDocPrinter failure just returns FALSE.
  if (!EndDocPrinter(hPrinter)) {
    DBG_Msg(DBG_ERROR, "EndDocPrinter error, code = %d!\n", static_cast<int>(GetLastError()));
    return FALSE;
  }
  return TRUE;
}
