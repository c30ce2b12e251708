// Sub-command registry of the spool tool. Each cmd_*.cpp registers its
// commands with SPOOL_COMMAND; main() finds them by their words.
#pragma once

#include <string>
#include <vector>

namespace spool {

// Arguments after the command words, with the global options (--root) removed.
using Args = std::vector<std::string>;
using CommandFn = int (*)(const Args& args);

struct Command {
  const char* words;  // "print", "printer add", ...
  const char* usage;  // one line: arguments and what it does
  CommandFn run;      // returns the process exit code
};

// Registers a command; returns true so it can initialise a static.
bool RegisterCommand(const Command& cmd);

// Value of "--name VALUE" or "--name=VALUE" in args (last one wins); empty
// when absent. TakeOption also removes it from args.
std::string TakeOption(Args& args, const std::string& name, const std::string& fallback = "");
std::vector<std::string> TakeAllOptions(Args& args, const std::string& name);
bool TakeFlag(Args& args, const std::string& name);

// "spool install": makes the machine root, copies the drivers, registers
// the models and adds the default printer when the root has none.
int RunInstall(const Args& args);

// The printer a command works on: the --printer option, else the default
// printer of the root.
std::string DefaultPrinterName();

}  // namespace spool

#define SPOOL_CONCAT2(a, b) a##b
#define SPOOL_CONCAT(a, b) SPOOL_CONCAT2(a, b)
#define SPOOL_COMMAND(words, usage, fn) \
  static const bool SPOOL_CONCAT(spool_cmd_registered_, __LINE__) = ::spool::RegisterCommand({words, usage, fn})
