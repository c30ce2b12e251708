// Machine-wide object names (see named.h).
#include "named.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include "internal.h"

namespace plat::named {
namespace {

// Serialises Join and Leave across processes, so that "am I the only
// holder" and the follow-up action are one step.
struct Guard {
  // Exclusive flock on the shared guard file, held until the destructor closes it; -1 when the
  // folder or file cannot be made, which Join reports as ERROR_PATH_NOT_FOUND.
  int fd = -1;
  Guard() {
    std::string dir = RootPath("Temp/locks");
    if (!MakeDirs(dir)) return;
    fd = open((dir + "/names.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~Guard() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

// 64-bit FNV-1a; it keeps apart names that sanitise alike, such as "a.b" and "a:b", which both
// give "a_b".
uint64_t Hash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string LockPath(const char* kind, const std::u16string& name, const char* suffix) {
  // Readable names where possible; anything else is hashed.
  std::string folded = ToUtf8(Fold(name)), safe;
  for (char c : folded) safe += (isalnum((unsigned char)c) || c == '_' || c == '-') ? c : '_';
  if (safe.size() > 64) safe.resize(64);
  char hash[20];
  snprintf(hash, sizeof hash, "%016llx", (unsigned long long)Hash(folded));
  return RootPath("Temp/locks") + "/" + kind + "-" + safe + "-" + hash + suffix;
}

// Returns the .ref file held with a shared flock until Leave; existed is true when another holder
// blocks the exclusive try, else onFirst runs.
int Join(const char* kind, const std::u16string& name, bool* existed, const std::function<void()>& onFirst) {
  Guard guard;
  if (guard.fd < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  int fd = open(LockPath(kind, name, ".ref").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastError(ErrnoToWin(errno));
    return -1;
  }
  *existed = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!*existed && onFirst) onFirst();
  // The lock, exclusive or not yet held, becomes shared so later joiners see this holder.
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  return fd;
}

// After this holder's fd closes, an exclusive try succeeds only with no holder left; onLast and
// the unlink then run under the guard, before any Join.
void Leave(const char* kind, const std::u16string& name, int fd, const std::function<void()>& onLast) {
  if (fd < 0) return;
  Guard guard;
  close(fd);
  std::string path = LockPath(kind, name, ".ref");
  int probe = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (probe < 0) return;
  if (flock(probe, LOCK_EX | LOCK_NB) == 0) {
    if (onLast) onLast();
    unlink(path.c_str());
  }
  close(probe);
}

}  // namespace plat::named
