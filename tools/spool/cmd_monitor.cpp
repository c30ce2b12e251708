// spool monitor: starts the status monitor of the machine root (statmon
// "install", which stays resident and watches the printers' status) with
// its dialogs served as a local web page, and prints the page's address.
// spool monitor --stop ends it ("uninstall").
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "plat.h"
#include "windows.h"

extern char** environ;

namespace spool {
namespace {

// The status monitor's settings key and the value where it publishes the
// address of its page while it runs.
constexpr const char16_t* kMonitorKey = u"software\\Brinwell\\Printer\\statmon";
constexpr const char16_t* kAddressValue = u"MonitorAddress";

std::string StatmonPath() {
  if (const char* env = getenv("BW_STATMON"); env && *env) return env;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "statmon";
  std::string self(buf, static_cast<size_t>(n));
  return self.substr(0, self.find_last_of('/') + 1) + "statmon";
}

std::string PageAddress() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  WCHAR value[256] = {};
  DWORD size = sizeof(value) - sizeof(WCHAR), type = 0;
  LONG rc = RegQueryValueExW(key, kAddressValue, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_SZ ? plat::ToUtf8(value) : "";
}

// Starts statmon with the arguments in its own session, detached from the
// terminal, with its standard streams on /dev/null. Returns its pid or -1.
pid_t StartStatmon(const std::vector<std::string>& args) {
  std::string program = StatmonPath();
  std::vector<std::string> copies = args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "spool monitor: cannot start %s\n", program.c_str());
    return -1;
  }
  return pid;
}

int Run(const Args& argsIn) {
  Args args = argsIn;
  const bool stop = TakeFlag(args, "--stop");
  const std::string port = TakeOption(args, "--port", "0");
  if (!args.empty()) {
    std::fprintf(stderr, "usage: spool monitor [--port N] [--stop]\n");
    return 2;
  }
  if (!Plat_RootExists()) {
    std::fprintf(stderr, "spool monitor: no machine at %s (run spool install)\n", Plat_GetRoot());
    return 1;
  }
  if (stop) {
    pid_t pid = StartStatmon({"uninstall"});
    if (pid < 0) return 1;
    waitpid(pid, nullptr, 0);
    std::printf("status monitor stopped\n");
    return 0;
  }

  // A new monitor publishes its own address; one that already runs makes
  // the new start end at once and keeps its address.
  const std::string before = PageAddress();
  pid_t pid = StartStatmon({"install", "--web", port});
  if (pid < 0) return 1;
  std::string address;
  bool ended = false;
  // Up to a minute: a start on a busy machine (or under a sanitizer) is slow.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "spool monitor: the status monitor did not start\n");
        return 1;
      }
    }
    address = PageAddress();
    if (!address.empty() && (ended || address != before)) break;
    if (ended) break;
    usleep(10000);
  }
  if (address.empty()) {
    std::fprintf(stderr, ended ? "spool monitor: a status monitor runs without a page (spool monitor --stop, then again)\n"
                               : "spool monitor: the status monitor did not publish its page\n");
    return 1;
  }
  std::printf("%s status monitor: %s\n", ended ? "running" : "started", address.c_str());
  return 0;
}

}  // namespace
}  // namespace spool

SPOOL_COMMAND("monitor", "[--port N] [--stop]  start the status monitor and print the address of its page",
              spool::Run);
