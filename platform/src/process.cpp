// Processes: ShellExecuteExW and WinExec start programs with posix_spawn;
// the command line is split by the Windows rules; a process handle is
// waitable and reports the exit code. Every child is reaped by a small
// thread, so none is left a zombie.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "handles.h"
#include "internal.h"

extern char** environ;

namespace plat {
namespace {

struct ProcessObj : Object {
  ProcessObj() : Object(ObjKind::Process) {}
  bool Waitable() const override { return true; }
  int TryAcquire(DWORD) override { return done ? kAcquired : kNotSignaled; }
  pid_t pid = 0;
  bool done = false;  // guarded by WaitLock()
  bool terminated = false;
  DWORD exitCode = STILL_ACTIVE;
};

void Reap(ProcessObj* p) {
  int status = 0;
  while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lk(WaitLock());
    if (!p->terminated)
      p->exitCode = WIFEXITED(status) ? (DWORD)WEXITSTATUS(status) : (DWORD)(128 + WTERMSIG(status));
    p->done = true;
  }
  NotifyAll();
  Unref(p);
}

// Splits arguments as the Windows command line is split: blanks separate,
// double quotes group, 2n backslashes before a quote give n and the quote
// toggles grouping, 2n+1 give n and a literal quote, "" inside a group is a
// literal quote.
std::vector<std::string> SplitArgs(std::u16string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i >= s.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != u' ' && s[i] != u'\t'))) {
      if (s[i] == u'\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == u'\\') ++n, ++i;
        if (i < s.size() && s[i] == u'"') {
          arg.append(n / 2, u'\\');
          if (n % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(n, u'\\');
        }
      } else if (s[i] == u'"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    out.push_back(ToUtf8(arg));
  }
  return out;
}

bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasSuffix(const std::string& s, const char* suffix) {
  std::u16string f = Fold(FromUtf8(s)), x = FromUtf8(suffix);
  return f.size() >= x.size() && f.compare(f.size() - x.size(), x.size(), x) == 0;
}

// The program's file: a path is mapped into the root; a bare name is looked
// for in the root's system folder, then on PATH. "x.exe" also finds "x".
std::string FindProgram(const std::u16string& file) {
  std::vector<std::string> names;
  bool bare = file.find_first_of(u"\\/:") == std::u16string::npos;
  std::string base = bare ? ToUtf8(file) : NativePath(file.c_str());
  names.push_back(base);
  if (HasSuffix(base, ".exe")) names.push_back(base.substr(0, base.size() - 4));
  for (const auto& n : names) {
    if (!bare) {
      if (IsFile(n)) return n;
      continue;
    }
    std::string sys = RootPath("Windows/System32/" + n);
    if (IsFile(sys)) return sys;
    const char* path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= p.size();) {
      size_t colon = p.find(':', start);
      if (colon == std::string::npos) colon = p.size();
      std::string cand = p.substr(start, colon - start) + "/" + n;
      if (colon > start && IsFile(cand) && access(cand.c_str(), X_OK) == 0) return cand;
      start = colon + 1;
    }
  }
  return std::string();
}

// Starts the program; returns the process object (one reference for the
// caller, one for the reaper) or null with the last error set.
ProcessObj* Start(const std::u16string& file, const std::vector<std::string>& args, const std::string& dir) {
  std::string prog = FindProgram(file);
  if (prog.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<std::string> argv{prog};
  // Batch files run through the shell.
  if ((HasSuffix(prog, ".bat") || HasSuffix(prog, ".cmd")) && access(prog.c_str(), X_OK) != 0)
    argv.insert(argv.begin(), "/bin/sh");
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ErrnoToWin(rc));
    return nullptr;
  }
  auto* p = new ProcessObj;
  p->pid = pid;
  p->refs.fetch_add(1);  // the reaper's
  std::thread(Reap, p).detach();
  return p;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile || !*info->lpFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  std::string dir = info->lpDirectory && *info->lpDirectory ? NativePath(info->lpDirectory) : std::string();
  ProcessObj* p = Start(info->lpFile, SplitArgs(WStr(info->lpParameters)), dir);
  if (!p) {
    info->hInstApp = (HINSTANCE)(INT_PTR)(GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 31);
    return FALSE;
  }
  info->hInstApp = (HINSTANCE)(INT_PTR)33;
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = AddHandle(p);
  } else {
    Unref(p);
  }
  return TRUE;
}

UINT WinExec(LPCSTR lpCmdLine, UINT) {
  if (!lpCmdLine) return 0;
  std::vector<std::string> args = SplitArgs(FromAnsi(lpCmdLine));
  if (args.empty()) return ERROR_FILE_NOT_FOUND;
  std::u16string file = FromUtf8(args[0]);
  args.erase(args.begin());
  ProcessObj* p = Start(file, args, std::string());
  if (!p) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_BAD_FORMAT ? e : 0;
  }
  Unref(p);
  return 33;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == kCurrentProcess) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  Ref<ProcessObj> p(RefHandle(hProcess, ObjKind::Process));
  if (!p) return FALSE;
  std::lock_guard<std::mutex> lk(WaitLock());
  *lpExitCode = p->done ? p->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == kCurrentProcess) _exit((int)uExitCode);
  Ref<ProcessObj> p(RefHandle(hProcess, ObjKind::Process));
  if (!p) return FALSE;
  std::lock_guard<std::mutex> lk(WaitLock());
  if (p->done) {
    SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for an ended process
    return FALSE;
  }
  p->terminated = true;
  p->exitCode = uExitCode;
  kill(p->pid, SIGKILL);
  return TRUE;
}

}  // extern "C"
