// spool print [--printer NAME] [--set FIELD=VALUE]... [--hold] FILE...: draws
// each file on a device context of the printer with the settings record the
// printer-interface driver gives (the printer's defaults and the --set
// choices), one job per file, and sends the finished jobs to the printer
// (unless --hold keeps them queued).
#include <cstdio>
#include <string>

#include "commands.h"
#include "doc.h"
#include "plat.h"
#include "print_settings.h"
#include "windows.h"
#include "wingdi.h"
#if __has_include("winsplp.h")
#include "winsplp.h"
#define SPOOL_HAS_DESPOOLER 1
#endif

namespace spool {
namespace {

struct Progress {
  std::string file;
};

void PageRendered(int page, void* context) {
  const Progress* p = static_cast<const Progress*>(context);
  std::printf("%s: page %d rendered\n", p->file.c_str(), page);
  std::fflush(stdout);
}

// Prints one file as one job; false (with the reason on stderr) when it
// cannot be drawn, and then no job is left behind.
bool PrintFile(HDC dc, const std::string& printer, const std::string& file) {
  std::u16string docName = plat::FromUtf8(file);
  DOCINFOW di = {sizeof(DOCINFOW), docName.c_str(), nullptr, nullptr, 0};
  RunStartDocEvent(printer, dc);
  const int job = StartDocW(dc, &di);
  if (job <= 0) {
    std::fprintf(stderr, "spool print: %s: the printer cannot start a document (error %u)\n", file.c_str(),
                 static_cast<unsigned>(GetLastError()));
    return false;
  }
  doc::Failure failure;
  Progress progress{file};
  if (!doc::DrawDocument(dc, file, &failure, PageRendered, &progress)) {
    AbortDoc(dc);
    std::fprintf(stderr, "spool print: %s\n", failure.Text().c_str());
    return false;
  }
  const int rc = EndDoc(dc);
  if (rc <= 0) {
    std::fprintf(stderr, "spool print: %s: %s\n", file.c_str(),
                 rc == SP_USERABORT ? "the job was cancelled" : "the printer could not finish the document");
    return false;
  }
  std::printf("%s: job %d spooled\n", file.c_str(), job);
  return true;
}

int Run(const Args& argsIn) {
  Args args = argsIn;
  std::string printer = TakeOption(args, "--printer");
  const bool hold = TakeFlag(args, "--hold");
  const std::vector<std::string> choices = TakeAllOptions(args, "--set");
  if (args.empty()) {
    std::fprintf(stderr, "usage: spool print [--printer NAME] [--set FIELD=VALUE]... [--hold] FILE...\n");
    return 2;
  }
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "spool print: unknown option %s\n", a.c_str());
      return 2;
    }
  if (printer.empty()) printer = DefaultPrinterName();
  if (printer.empty()) {
    // No printer yet (a new machine): set up the root and the default
    // printer first, so that printing a file works with no set-up.
    std::printf("spool print: setting up %s with the default printer\n", Plat_GetRoot());
    if (RunInstall({}) != 0) return 1;
    printer = DefaultPrinterName();
  }
  if (printer.empty()) {
    std::fprintf(stderr, "spool print: no printer (add one with \"spool printer add\" or \"spool install\")\n");
    return 2;
  }
  std::vector<BYTE> settings;
  std::string why;
  if (const int bad = BuildJobSettings(printer, choices, &settings, &why); bad != 0) {
    std::fprintf(stderr, "spool print: %s\n", why.c_str());
    return bad;
  }
  std::u16string name = plat::FromUtf8(printer);
  HDC dc = CreateDCW(nullptr, name.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(settings.data()));
  if (!dc) {
    std::fprintf(stderr, "spool print: cannot open printer \"%s\" (error %u)\n", printer.c_str(),
                 static_cast<unsigned>(GetLastError()));
    return 1;
  }
#ifdef SPOOL_HAS_DESPOOLER
  if (!hold) Spl_SetJobCompleteCallback(Plat_DespoolOnComplete, nullptr);
#else
  (void)hold;
#endif
  int rc = 0;
  for (const std::string& file : args)
    if (!PrintFile(dc, printer, file)) rc = 1;
  DeleteDC(dc);
#ifdef SPOOL_HAS_DESPOOLER
  if (!hold) {
    Plat_WaitDespool();
    Spl_SetJobCompleteCallback(nullptr, nullptr);
  }
#endif
  return rc;
}

}  // namespace
}  // namespace spool

SPOOL_COMMAND("print", "[--printer NAME] [--set FIELD=VALUE]... [--hold] FILE...  print PDF, PNG, JPEG, TIFF, PBM files and drawing scripts",
              spool::Run);
