// Job control (cancel or restart the job the language monitor holds) and
// the spooler printer status that mirrors the printer's error.
#include <string.h>

#include <vector>

#include "dbglog.h"
#include "statmon.h"

namespace {

// The printer that holds the job: "PrinterName" of the status INI. No part
// of the driver package writes that key, so when it is empty the local
// printer whose queue holds the job is used.
std::u16string JobPrinterName(DWORD jobId) {
  WCHAR name[MAX_PATH];
  GetPrivateProfileStringW(SM_INI_PRINTER, u"PrinterName", u"", name, MAX_PATH, g_SM.StatusIniPath);
  if (name[0] || jobId == 0) return name;

  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  if (!needed) return u"";
  std::vector<BYTE> buf(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count)) return u"";
  auto* printers = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
  for (DWORD i = 0; i < count; ++i) {
    HANDLE printer = nullptr;
    if (!printers[i].pPrinterName || !OpenPrinterW(printers[i].pPrinterName, &printer, nullptr)) continue;
    DWORD jobNeeded = 0;
    GetJobW(printer, jobId, 1, nullptr, 0, &jobNeeded);
    ClosePrinter(printer);
    if (jobNeeded) return printers[i].pPrinterName;
  }
  return u"";
}

// The printer whose status was set last, so that it can be cleared after
// its job has left the status INI.
std::u16string g_StatusPrinter;

// The printer named by "PrinterName", else the printer of the current job,
// else the printer whose status was set last.
std::u16string StatusPrinterName(void) {
  DWORD jobId = GetPrivateProfileIntW(SM_INI_JOB, u"JobID", 0, g_SM.StatusIniPath);
  std::u16string name = JobPrinterName(jobId);
  return name.empty() ? g_StatusPrinter : name;
}

}  // namespace

BOOL SM_JobControl(DWORD command) {
  DBG_Scope trace("SM_JobControl");
  if (command == SM_JOB_CANCEL) SM_SetPrinterStatus(0);
  DWORD jobId = GetPrivateProfileIntW(SM_INI_JOB, u"JobID", 0, g_SM.StatusIniPath);
  std::u16string printerName = JobPrinterName(jobId);

  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (printerName.empty() || !OpenPrinterW(printerName.data(), &printer, &defaults)) {
    DBG_Msg(DBG_ERROR, "OpenPrinter fail!");
    return FALSE;
  }
  BOOL done = FALSE;
  DWORD needed = 0, count = 0;
  EnumJobsW(printer, 0, SM_MAX_JOBS, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!needed || !EnumJobsW(printer, 0, SM_MAX_JOBS, 1, buf.data(), needed, &needed, &count)) {
    DBG_Msg(DBG_ERROR, "EnumJobs fail!");
  } else {
    DWORD control = command == SM_JOB_RESTART ? JOB_CONTROL_RESTART
                    : SM_IsNT()               ? JOB_CONTROL_DELETE
                                              : JOB_CONTROL_CANCEL;
    auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      if (jobId != 0 && jobs[i].JobId == jobId) done = SetJobW(printer, jobId, 0, nullptr, control);
  }
  ClosePrinter(printer);
  return done;
}

BOOL SM_SetPrinterStatus(DWORD status) {
  if (status == g_SM.LastPrinterStatus) return TRUE;
  if (g_SM.StatusUpdateRunning) return FALSE;
  g_SM.StatusUpdateRunning = true;
  BOOL done = FALSE;
  std::u16string printerName = StatusPrinterName();
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (printerName.empty() || !OpenPrinterW(printerName.data(), &printer, &defaults)) {
    DBG_Msg(DBG_ERROR, "OpenPrinter fail!");
  } else {
    DWORD value = status;
    done = SetPrinterW(printer, 0, reinterpret_cast<LPBYTE>(&value), PRINTER_CONTROL_SET_STATUS);
    if (done) {
      g_SM.LastPrinterStatus = status;
      g_StatusPrinter = printerName;
    }
    ClosePrinter(printer);
  }
  g_SM.StatusUpdateRunning = false;
  return done;
}

BOOL SM_SetPrinterStatusFromCode(DWORD code) {
  DWORD status = 0;
  if (!SM_PrinterStatusOfCode(code, &status)) return TRUE;
  return SM_SetPrinterStatus(status);
}
