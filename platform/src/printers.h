// Internal interface of the printers module for the other spooler parts
// (jobs, ports, forms): what a printer handle refers to, and hooks through
// which they join printer-level operations.
#pragma once

#include <string>

#include "store.h"
#include "windows.h"

namespace plat::printers {

struct Info {
  int64_t id = 0;  // 0 for a handle to the local print server (OpenPrinterW(NULL))
  std::u16string name, driver, port;
  DWORD attributes = 0;
  DWORD status = 0;
  ACCESS_MASK access = 0;
};

// The printer behind a handle as stored now; false with the last error set
// (ERROR_INVALID_HANDLE, ERROR_PRINTER_DELETED).
bool Lookup(HANDLE hPrinter, Info* out);

// Called by ClosePrinter before the handle dies (e.g. to end an open
// document). At most 8 hooks.
void AddCloseHook(void (*hook)(HANDLE hPrinter));

// Jobs join printers through these: the job count of GetPrinterW level 2
// and PRINTER_CONTROL_PURGE. Called inside a store session.
void SetJobHooks(DWORD (*count)(store::Session& s, const std::u16string& printer),
                 bool (*purge)(store::Session& s, const std::u16string& printer));

}  // namespace plat::printers
