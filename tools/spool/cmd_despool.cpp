// spool despool: sends every complete job still queued (after a printer
// was unreachable, or jobs left by a program that ended) to its printer.
#include <cstdio>
#include <string>

#include "commands.h"
#include "plat.h"
#include "windows.h"

namespace spool {
namespace {

int Run(const Args& argsIn) {
  Args args = argsIn;
  std::string printer = TakeOption(args, "--printer");
  if (!args.empty()) {
    std::fprintf(stderr, "usage: spool despool [--printer NAME]\n");
    return 2;
  }
  std::u16string name = plat::FromUtf8(printer);
  DWORD sent = Plat_DespoolQueued(printer.empty() ? nullptr : name.c_str());
  std::printf("%u job(s) sent\n", static_cast<unsigned>(sent));
  // Jobs that could not be sent stay queued with their reason ("spool jobs").
  return 0;
}

}  // namespace
}  // namespace spool

SPOOL_COMMAND("despool", "[--printer NAME]  send the complete jobs still queued to their printers", spool::Run);
