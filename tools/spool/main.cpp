// spool: entry point and command dispatch.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "plat.h"
#include "winspool.h"

namespace spool {
namespace {
// The list is a function-local static, so it is constructed on first use and RegisterCommand calls
// made during static initialization always find it ready.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: spool [--root DIR] COMMAND [ARGS...]\n\ncommands:\n");
  // Commands print in registration order, with the words left-aligned in an 18-column field.
  for (const Command& c : Registry()) std::fprintf(out, "  %-18s %s\n", c.words, c.usage);
}

// Number of leading args that match the command's words, or 0.
size_t MatchWords(const Command& c, const Args& args) {
  // n counts the words matched so far. A partial match returns 0 rather than the prefix count, so
  // words "printer add" against args {"printer"} give 0, and against {"printer","add","x"} give 2.
  size_t n = 0;
  const char* p = c.words;
  while (*p) {
    // Words are split on single spaces; the last word runs to the terminating NUL.
    const char* end = std::strchr(p, ' ');
    std::string word = end ? std::string(p, end) : std::string(p);
    if (n >= args.size() || args[n] != word) return 0;
    ++n;
    // Steps past the space, or onto the NUL so the loop ends after the last word.
    p = end ? end + 1 : p + word.size();
  }
  return n;
}
}  // namespace

// Always returns true. Duplicate words are simply appended; main keeps the first registered of
// equal match length, because only a strictly longer match replaces the best one.
bool RegisterCommand(const Command& cmd) {
  Registry().push_back(cmd);
  return true;
}

// Removes every "NAME VALUE" and "NAME=VALUE" anywhere in args, including after the command words,
// and the last one wins: {"--root","/a","ls","--root=/b"} gives "/b" and leaves {"ls"}. A trailing
// NAME with no value is left in args. i is not advanced after an erase, since the next argument
// has moved into slot i.
std::string TakeOption(Args& args, const std::string& name, const std::string& fallback) {
  std::string value = fallback;
  bool found = false;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == name && i + 1 < args.size()) {
      value = args[i + 1];
      found = true;
      args.erase(args.begin() + i, args.begin() + i + 2);
    } else if (args[i].rfind(name + "=", 0) == 0) {
      value = args[i].substr(name.size() + 1);
      found = true;
      args.erase(args.begin() + i);
    } else {
      ++i;
    }
  }
  (void)found;
  return value;
}

// Same two forms as TakeOption, but every value is kept in order of appearance and all occurrences
// are removed.
std::vector<std::string> TakeAllOptions(Args& args, const std::string& name) {
  std::vector<std::string> values;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == name && i + 1 < args.size()) {
      values.push_back(args[i + 1]);
      args.erase(args.begin() + i, args.begin() + i + 2);
    } else if (args[i].rfind(name + "=", 0) == 0) {
      values.push_back(args[i].substr(name.size() + 1));
      args.erase(args.begin() + i);
    } else {
      ++i;
    }
  }
  return values;
}

// Only exact matches count, so "NAME=1" is left in args; every occurrence is removed.
bool TakeFlag(Args& args, const std::string& name) {
  bool found = false;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == name) {
      found = true;
      args.erase(args.begin() + i);
    } else {
      ++i;
    }
  }
  return found;
}

// Any failure of GetDefaultPrinterW yields an empty string, including no default printer or a name
// too long for the 256-character buffer.
std::string DefaultPrinterName() {
  WCHAR name[256] = {};
  DWORD cch = 256;
  if (!GetDefaultPrinterW(name, &cch)) return "";
  return plat::ToUtf8(name);
}

}  // namespace spool

int main(int argc, char** argv) {
  spool::Args args(argv + 1, argv + argc);
  // --root is taken before dispatch, so it may appear anywhere on the command line.
  std::string root = spool::TakeOption(args, "--root");
  if (!root.empty() && !Plat_SetRoot(root.c_str())) {
    std::fprintf(stderr, "spool: cannot use root %s\n", root.c_str());
    return 2;
  }
  // With no arguments, usage goes to stderr with exit 2; an explicit help request goes to stdout
  // with exit 0.
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    spool::PrintUsage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const spool::Command* best = nullptr;
  size_t bestWords = 0;
  // The longest word match wins, so a command "a b" beats "a" for the args {"a","b"}, whatever
  // their registration order.
  for (const spool::Command& c : spool::Registry()) {
    size_t n = spool::MatchWords(c, args);
    if (n > bestWords) {
      best = &c;
      bestWords = n;
    }
  }
  if (!best) {
    std::fprintf(stderr, "spool: unknown command '%s'\n", args[0].c_str());
    spool::PrintUsage(stderr);
    return 2;
  }
  // Only the matched command words are removed; the command's run gets the rest.
  args.erase(args.begin(), args.begin() + static_cast<long>(bestWords));
  return best->run(args);
}
