// spool cancel ID...: deletes jobs. A job that is being written or printed
// is marked for deletion; its writer or the despooler removes it (the
// language monitor then tells the printer to cancel it).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "plat.h"
#include "windows.h"

namespace spool {
namespace {

// The printer that holds a job: the --printer option, else every printer.
bool CancelJob(DWORD id, const std::string& printerOption) {
  std::vector<std::u16string> printers;
  if (!printerOption.empty()) {
    printers.push_back(plat::FromUtf8(printerOption));
  } else {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count)) {
      auto* list = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
      for (DWORD i = 0; i < count; ++i) printers.emplace_back(list[i].pPrinterName);
    }
  }
  for (std::u16string& name : printers) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) continue;
    DWORD needed = 0;
    GetJobW(h, id, 1, nullptr, 0, &needed);
    bool found = needed != 0;
    bool ok = found && SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(h);
    if (found) return ok;
  }
  return false;
}

int Run(const Args& argsIn) {
  Args args = argsIn;
  std::string printer = TakeOption(args, "--printer");
  if (args.empty()) {
    std::fprintf(stderr, "usage: spool cancel [--printer NAME] ID...\n");
    return 2;
  }
  int rc = 0;
  for (const std::string& a : args) {
    char* end = nullptr;
    unsigned long id = std::strtoul(a.c_str(), &end, 10);
    if (a.empty() || *end || id == 0 || id > 0xFFFFFFFFul) {
      std::fprintf(stderr, "spool cancel: '%s' is not a job id\n", a.c_str());
      rc = 2;
      continue;
    }
    if (!CancelJob(static_cast<DWORD>(id), printer)) {
      std::fprintf(stderr, "spool cancel: no job %lu\n", id);
      rc = 1;
      continue;
    }
    std::printf("job %lu cancelled\n", id);
  }
  return rc;
}

}  // namespace
}  // namespace spool

SPOOL_COMMAND("cancel", "[--printer NAME] ID...  delete jobs (a job being printed is cancelled on the printer)",
              spool::Run);
