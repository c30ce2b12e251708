// spool jobs [--printer NAME]: the spooled jobs of every printer (or one):
// id, printer, document, status, pages and size.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "plat.h"
#include "windows.h"

namespace spool {
namespace {

// A status text from the spooler wins. Otherwise the names of the set bits are joined in table
// order with ", ", so PAUSED|ERROR gives "paused, error". If no known bit is set the job shows
// "queued", and JOB_STATUS_COMPLETE is shown as "sent".
std::string StatusText(const JOB_INFO_2W& j) {
  if (j.pStatus && *j.pStatus) return plat::ToUtf8(j.pStatus);
  static const struct {
    DWORD bit;
    const char* text;
  } kBits[] = {{JOB_STATUS_DELETING, "deleting"}, {JOB_STATUS_DELETED, "deleted"},
               {JOB_STATUS_SPOOLING, "spooling"}, {JOB_STATUS_PRINTING, "printing"},
               {JOB_STATUS_PRINTED, "printed"},   {JOB_STATUS_COMPLETE, "sent"},
               {JOB_STATUS_PAUSED, "paused"},     {JOB_STATUS_ERROR, "error"},
               {JOB_STATUS_OFFLINE, "offline"},   {JOB_STATUS_PAPEROUT, "paper out"},
               {JOB_STATUS_USER_INTERVENTION, "needs attention"},
               {JOB_STATUS_BLOCKED_DEVQ, "blocked"}, {JOB_STATUS_RESTART, "restart"},
               {JOB_STATUS_RETAINED, "retained"}};
  std::string s;
  for (const auto& b : kBits)
    if (j.Status & b.bit) s += (s.empty() ? "" : ", ") + std::string(b.text);
  return s.empty() ? "queued" : s;
}

// The first call only asks for the size and the second fills the buffer with level 4 entries,
// which carry names. The names are copied out because the buffer is freed on return; the list is
// empty when there are no printers or the second call fails.
std::vector<std::u16string> AllPrinters() {
  std::vector<std::u16string> names;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buf(needed);
  if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count)) {
    auto* list = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
    for (DWORD i = 0; i < count; ++i) names.emplace_back(list[i].pPrinterName);
  }
  return names;
}

int Run(const Args& argsIn) {
  Args args = argsIn;
  std::string printer = TakeOption(args, "--printer");
  if (!args.empty()) {
    std::fprintf(stderr, "usage: spool jobs [--printer NAME]\n");
    return 2;
  }
  std::vector<std::u16string> printers;
  // A name given with --printer is used as it is; if it cannot be opened, the error is reported,
  // the exit code becomes 1 and the remaining printers are still listed.
  if (printer.empty()) printers = AllPrinters();
  else printers.push_back(plat::FromUtf8(printer));
  std::printf("%-6s %-24s %-32s %-16s %6s %10s\n", "ID", "PRINTER", "DOCUMENT", "STATUS", "PAGES", "SIZE");
  int rc = 0;
  for (std::u16string& name : printers) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) {
      std::fprintf(stderr, "spool jobs: no printer \"%s\"\n", plat::ToUtf8(name).c_str());
      rc = 1;
      continue;
    }
    DWORD needed = 0, count = 0;
    // Starting at job 0 with a count of 0xFFFFFFFF asks for every job. The first call only
    // measures the size needed at level 2.
    EnumJobsW(h, 0, 0xFFFFFFFF, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (needed && EnumJobsW(h, 0, 0xFFFFFFFF, 2, buf.data(), needed, &needed, &count)) {
      const JOB_INFO_2W* jobs = reinterpret_cast<const JOB_INFO_2W*>(buf.data());
      for (DWORD i = 0; i < count; ++i) {
        const JOB_INFO_2W& j = jobs[i];
        std::string pages = std::to_string(j.TotalPages);
        // While a job prints, the column shows printed/total pages, for example "3/10".
        if (j.Status & JOB_STATUS_PRINTING) pages = std::to_string(j.PagesPrinted) + "/" + pages;
        std::printf("%-6u %-24s %-32s %-16s %6s %10u\n", static_cast<unsigned>(j.JobId),
                    plat::ToUtf8(j.pPrinterName).c_str(), plat::ToUtf8(j.pDocument).c_str(), StatusText(j).c_str(),
                    pages.c_str(), static_cast<unsigned>(j.Size));
      }
    }
    // Each handle is closed before the next printer is opened.
    ClosePrinter(h);
  }
  return rc;
}

}  // namespace
}  // namespace spool

SPOOL_COMMAND("jobs", "[--printer NAME]  list the spooled jobs (id, printer, document, status, pages, size)",
              spool::Run);
