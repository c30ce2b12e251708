// Top-level windows seen by the other processes of the machine root, as
// FindWindowW and PostMessageW see the windows of every process on
// Windows: each top-level window is a file "Temp/windows/<pid>-<handle>.win"
// holding its class and title; a process with windows holds an exclusive
// lock on "Temp/windows/<pid>.proc" (the kernel drops it when the process
// dies, so a crashed process's windows are never found; a new process that
// gets the same id clears what the dead one left), and receives
// messages posted to its windows from other processes on a Unix datagram
// socket in the abstract namespace, named after the root and its pid.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

struct Posted {
  uint64_t hwnd;
  uint32_t msg;
  uint32_t reserved;
  uint64_t wp;
  int64_t lp;
};

std::mutex g_mu;
std::map<HWND, std::string>& Files() {
  static auto* m = new std::map<HWND, std::string>;
  return *m;
}
std::map<std::string, int>& ProcLocks() {
  static auto* m = new std::map<std::string, int>;
  return *m;
}
std::map<std::string, bool>& Receivers() {
  static auto* m = new std::map<std::string, bool>;
  return *m;
}

std::string Folder() { return RootPath("Temp/windows"); }

pid_t PidOf(HWND h) { return static_cast<pid_t>(reinterpret_cast<uintptr_t>(h) >> 32); }

sockaddr_un SocketName(const std::string& folder, pid_t pid, socklen_t* len) {
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  const std::string name = "bw-ui-" + std::to_string(std::hash<std::string>{}(folder)) + "-" + std::to_string(pid);
  std::memcpy(a.sun_path + 1, name.data(), std::min(name.size(), sizeof a.sun_path - 2));
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::min(name.size(), sizeof a.sun_path - 2));
  return a;
}

// Receives what other processes post to this process's windows.
void StartReceiver(const std::string& folder) {
  if (Receivers()[folder]) return;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t len;
  sockaddr_un a = SocketName(folder, getpid(), &len);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    Trace("ui: other processes cannot post to this process's windows (%s)", std::strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  Receivers()[folder] = true;
  std::thread([fd] {
    Posted p;
    for (;;) {
      const ssize_t n = recv(fd, &p, sizeof p, 0);
      if (n == static_cast<ssize_t>(sizeof p)) {
        PostMessageW(reinterpret_cast<HWND>(static_cast<uintptr_t>(p.hwnd)), p.msg, static_cast<WPARAM>(p.wp),
                     static_cast<LPARAM>(p.lp));
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
  }).detach();
}

// Whether the process that published windows in folder still runs.
bool Alive(const std::string& folder, pid_t pid) {
  if (pid == getpid()) return true;
  const std::string lock = folder + "/" + std::to_string(pid) + ".proc";
  const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool alive = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return alive;
}

struct Entry {
  HWND hwnd;
  std::u16string cls, title;
};

bool ReadEntry(const std::filesystem::path& file, Entry* e) {
  const std::string name = file.filename().string();
  const size_t dash = name.find('-');
  if (dash == std::string::npos || file.extension() != ".win") return false;
  e->hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(name.c_str() + dash + 1, nullptr, 16)));
  std::ifstream in(file);
  std::string cls, title;
  if (!std::getline(in, cls)) return false;
  std::getline(in, title);
  e->cls = FromUtf8(cls);
  e->title = FromUtf8(title);
  return true;
}

std::string HexOf(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

}  // namespace

void PublishWindow(HWND h, const std::u16string& cls, const std::u16string& title) {
  std::lock_guard<std::mutex> lk(g_mu);
  const std::string folder = Folder();
  if (!MakeDirs(folder)) return;
  if (!ProcLocks().count(folder)) {
    const std::string lock = folder + "/" + std::to_string(getpid()) + ".proc";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
      if (fd >= 0) close(fd);
      return;
    }
    ProcLocks()[folder] = fd;  // held while the process lives
    // Entries under this process id that exist now were left by an earlier
    // process that had the same id and died: with the lock taken they would
    // look alive again.
    const std::string prefix = std::to_string(getpid()) + "-";
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = f.path().filename().string();
      if (name.rfind(prefix, 0) == 0) std::filesystem::remove(f.path(), ec);
    }
  }
  StartReceiver(folder);
  // Class and title on two lines; a line feed in a title would end it.
  std::string t = ToUtf8(title);
  std::replace(t.begin(), t.end(), '\n', ' ');
  const std::string file = folder + "/" + std::to_string(getpid()) + "-" + HexOf(h) + ".win";
  const std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << ToUtf8(cls) << "\n" << t << "\n";
    if (!out) return;
  }
  std::rename(tmp.c_str(), file.c_str());
  Files()[h] = file;
}

void UnpublishWindow(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = Files().find(h);
  if (it == Files().end()) return;
  std::remove(it->second.c_str());
  Files().erase(it);
}

HWND FindForeignWindow(const std::u16string* cls, const std::u16string* title) {
  const std::string folder = Folder();
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
    Entry e;
    if (!ReadEntry(f.path(), &e) || PidOf(e.hwnd) == getpid()) continue;
    if (cls && !EqualNoCase(e.cls, *cls)) continue;
    if (title && e.title != *title) continue;
    if (!Alive(folder, PidOf(e.hwnd))) {
      std::filesystem::remove(f.path(), ec);  // left by a process that died
      continue;
    }
    return e.hwnd;
  }
  return nullptr;
}

bool IsForeignWindow(HWND h) {
  if (!h || PidOf(h) == getpid()) return false;
  const std::string folder = Folder();
  const std::string file = folder + "/" + std::to_string(PidOf(h)) + "-" + HexOf(h) + ".win";
  return access(file.c_str(), F_OK) == 0 && Alive(folder, PidOf(h));
}

bool PostForeign(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!IsForeignWindow(h)) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t len;
  sockaddr_un a = SocketName(Folder(), PidOf(h), &len);
  const Posted p = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)), msg, 0, static_cast<uint64_t>(wp),
                    static_cast<int64_t>(lp)};
  const bool ok = sendto(fd, &p, sizeof p, 0, reinterpret_cast<sockaddr*>(&a), len) == static_cast<ssize_t>(sizeof p);
  close(fd);
  return ok;
}

}  // namespace plat::ui
