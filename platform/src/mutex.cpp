// Mutexes. An unnamed mutex lives in the process. A named one is shared by
// the processes of the root: its owner holds an exclusive flock on the
// name's ownership file and writes its process id there; a process that
// dies owning it releases the flock with its death, and the next owner
// finds the id left behind and gets WAIT_ABANDONED, as on Windows.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "handles.h"
#include "internal.h"
#include "named.h"

namespace plat {
namespace {

struct MutexObj : Object {
  MutexObj() : Object(ObjKind::Mutex) {}
  ~MutexObj() override {
    if (ownFd >= 0) close(ownFd);
  }
  bool Waitable() const override { return true; }
  bool NeedsPolling() const override { return ownFd >= 0; }

  int TryAcquire(DWORD tid) override {
    if (count > 0) {
      if (owner != tid) return kNotSignaled;
      ++count;
      return kAcquired;
    }
    bool abandoned = false;
    if (ownFd >= 0) {
      if (flock(ownFd, LOCK_EX | LOCK_NB) != 0) return kNotSignaled;
      char buf[16];
      abandoned = pread(ownFd, buf, sizeof buf, 0) > 0;
      char pid[16];
      int n = snprintf(pid, sizeof pid, "%d", (int)getpid());
      if (ftruncate(ownFd, 0) != 0 || pwrite(ownFd, pid, n, 0) != n) Trace("mutex owner mark not written");
    }
    owner = tid;
    count = 1;
    return abandoned ? kAbandoned : kAcquired;
  }

  void Undo(DWORD tid) override { Release(tid); }

  bool Release(DWORD tid) {  // with WaitLock() held
    if (count == 0 || owner != tid) return false;
    if (--count == 0) {
      owner = 0;
      if (ownFd >= 0) {
        if (ftruncate(ownFd, 0) != 0) Trace("mutex owner mark not cleared");
        flock(ownFd, LOCK_UN);
      }
    }
    return true;
  }

  void OnClose() override;

  std::u16string name;  // folded; empty for an unnamed mutex
  std::u16string key;   // in the in-process table
  int refFd = -1;       // presence on the name
  int ownFd = -1;       // ownership lock of a named mutex
  DWORD owner = 0;      // guarded by WaitLock()
  int count = 0;
};

std::mutex g_namesLock;
// In-process table of open names, keyed by root and name (NameKey).
std::map<std::u16string, MutexObj*>& Names() {
  static auto* m = new std::map<std::u16string, MutexObj*>;
  return *m;
}

void MutexObj::OnClose() {
  if (name.empty()) return;
  {
    std::lock_guard<std::mutex> lk(g_namesLock);
    auto it = Names().find(key);
    if (it != Names().end() && it->second == this) Names().erase(it);
  }
  {
    // Closing the last handle while owning it abandons the mutex: the id
    // stays in the file for the next owner to see.
    std::lock_guard<std::mutex> lk(WaitLock());
    if (count > 0 && ownFd >= 0) flock(ownFd, LOCK_UN);
    count = 0;
  }
  named::Leave("mutex", name, refFd, [this] { unlink(named::LockPath("mutex", name, ".own").c_str()); });
  refFd = -1;
  NotifyAll();
}

std::u16string NameKey(const std::u16string& name) { return FromUtf8(Plat_GetRoot()) + u"|" + name; }

// The handle of a name this process has open already, or null.
HANDLE Reuse(const std::u16string& name) {
  auto it = Names().find(NameKey(name));
  return it == Names().end() ? nullptr : DupHandle(it->second);
}

MutexObj* OpenNamed(const std::u16string& name, bool mustExist, bool* existed) {
  std::string ownPath = named::LockPath("mutex", name, ".own");
  int refFd = named::Join("mutex", name, existed, [&] { unlink(ownPath.c_str()); });
  if (refFd < 0) return nullptr;
  if (mustExist && !*existed) {
    named::Leave("mutex", name, refFd, [&] { unlink(ownPath.c_str()); });
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  int ownFd = open(ownPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (ownFd < 0) {
    SetLastError(ErrnoToWin(errno));
    named::Leave("mutex", name, refFd);
    return nullptr;
  }
  auto* m = new MutexObj;
  m->name = name;
  m->refFd = refFd;
  m->ownFd = ownFd;
  m->key = NameKey(name);
  Names()[m->key] = m;
  return m;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  MutexObj* m;
  if (lpName && *lpName) {
    std::u16string name = Fold(lpName);
    std::lock_guard<std::mutex> lk(g_namesLock);
    if (HANDLE h = Reuse(name)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    bool existed = false;
    m = OpenNamed(name, false, &existed);
    if (!m) return nullptr;
    HANDLE h = AddHandle(m);
    if (existed) {
      SetLastError(ERROR_ALREADY_EXISTS);  // the initial ownership request is ignored
      return h;
    }
    if (bInitialOwner) {
      std::lock_guard<std::mutex> wl(WaitLock());
      m->TryAcquire(GetCurrentThreadId());
    }
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  m = new MutexObj;
  if (bInitialOwner) {
    m->owner = GetCurrentThreadId();
    m->count = 1;
  }
  SetLastError(ERROR_SUCCESS);
  return AddHandle(m);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name = Fold(lpName);
  std::lock_guard<std::mutex> lk(g_namesLock);
  if (HANDLE h = Reuse(name)) return h;
  bool existed = false;
  MutexObj* m = OpenNamed(name, true, &existed);
  return m ? AddHandle(m) : nullptr;
}

BOOL ReleaseMutex(HANDLE hMutex) {
  Ref<MutexObj> m(RefHandle(hMutex, ObjKind::Mutex));
  if (!m) return FALSE;
  bool ok;
  {
    std::lock_guard<std::mutex> lk(WaitLock());
    ok = m->Release(GetCurrentThreadId());
  }
  if (!ok) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  NotifyAll();
  return TRUE;
}

}  // extern "C"
