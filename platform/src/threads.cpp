// Threads on pthreads: CreateThread (optionally suspended), waitable thread
// handles with exit codes, priorities mapped to the thread's nice value.
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "handles.h"
#include "internal.h"

namespace plat {
namespace {

struct ThreadObj : Object {
  ThreadObj() : Object(ObjKind::Thread) {}
  bool Waitable() const override { return true; }
  int TryAcquire(DWORD) override { return done ? kAcquired : kNotSignaled; }

  LPTHREAD_START_ROUTINE fn = nullptr;
  LPVOID arg = nullptr;
  std::atomic<pid_t> tid{0};
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // Guarded by WaitLock().
  bool suspended = false;
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
};

thread_local ThreadObj* t_self = nullptr;
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

bool ValidPriority(int p) {
  return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL ||
         (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST);
}

// Windows priorities as nice values. Raising a thread above normal needs a
// privilege Linux users seldom have; the call then changes nothing and
// still succeeds, as the thread still runs correctly.
void ApplyPriority(pid_t tid, int p) {
  int nice = 0;
  switch (p) {
    case THREAD_PRIORITY_IDLE: nice = 19; break;
    case THREAD_PRIORITY_LOWEST: nice = 10; break;
    case THREAD_PRIORITY_BELOW_NORMAL: nice = 5; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: nice = -5; break;
    case THREAD_PRIORITY_HIGHEST: nice = -10; break;
    case THREAD_PRIORITY_TIME_CRITICAL: nice = -20; break;
    default: nice = 0; break;
  }
  if (tid > 0) setpriority(PRIO_PROCESS, (id_t)tid, nice);
}

void Finish(ThreadObj* t, DWORD code) {
  {
    std::lock_guard<std::mutex> lk(WaitLock());
    if (!t->done) {
      t->exitCode = code;
      t->done = true;
    }
  }
  NotifyAll();
}

void* Trampoline(void* p) {
  auto* t = static_cast<ThreadObj*>(p);  // the running thread holds one reference
  t->tid = gettid();
  {
    std::unique_lock<std::mutex> lk(WaitLock());
    WaitCv().wait(lk, [t] { return !t->suspended; });
  }
  t_self = t;
  t_priority = t->priority;
  if (t_priority != THREAD_PRIORITY_NORMAL) ApplyPriority(t->tid, t_priority);
  // Also runs when ExitThread unwinds the thread.
  struct Guard {
    ThreadObj* t;
    DWORD code = STILL_ACTIVE;
    ~Guard() {
      Finish(t, code);
      Unref(t);
    }
  } guard{t};
  guard.code = t->fn(t->arg);
  return nullptr;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* t = new ThreadObj;
  t->fn = lpStartAddress;
  t->arg = lpParameter;
  t->suspended = (dwCreationFlags & CREATE_SUSPENDED) != 0;
  t->refs.fetch_add(1);  // for the running thread
  HANDLE h = AddHandle(t);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize) pthread_attr_setstacksize(&attr, dwStackSize < (SIZE_T)PTHREAD_STACK_MIN ? (SIZE_T)PTHREAD_STACK_MIN : dwStackSize);
  pthread_t th;
  int rc = pthread_create(&th, &attr, Trampoline, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    Unref(t);
    CloseObjectHandle(h, ObjKind::Thread);
    SetLastError(ErrnoToWin(rc));
    return nullptr;
  }
  if (lpThreadId) {
    // The id is the kernel thread id, known once the thread runs.
    while (t->tid.load() == 0) sched_yield();
    *lpThreadId = (DWORD)t->tid.load();
  }
  return h;
}

DWORD ResumeThread(HANDLE hThread) {
  Ref<ThreadObj> t(RefHandle(hThread, ObjKind::Thread));
  if (!t) return (DWORD)-1;
  DWORD previous;
  {
    std::lock_guard<std::mutex> lk(WaitLock());
    previous = t->suspended ? 1 : 0;
    t->suspended = false;
  }
  NotifyAll();
  return previous;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  if (!ValidPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hThread == kCurrentThread) {
    t_priority = nPriority;
    if (t_self) t_self->priority = nPriority;
    ApplyPriority(gettid(), nPriority);
    return TRUE;
  }
  Ref<ThreadObj> t(RefHandle(hThread, ObjKind::Thread));
  if (!t) return FALSE;
  t->priority = nPriority;
  ApplyPriority(t->tid.load(), nPriority);  // a thread not yet started applies it itself
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  if (hThread == kCurrentThread) return t_priority;
  Ref<ThreadObj> t(RefHandle(hThread, ObjKind::Thread));
  if (!t) return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  return t->priority.load();
}

HANDLE GetCurrentThread(void) { return kCurrentThread; }
HANDLE GetCurrentProcess(void) { return kCurrentProcess; }
DWORD GetCurrentThreadId(void) { return (DWORD)gettid(); }
DWORD GetCurrentProcessId(void) { return (DWORD)getpid(); }

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Ref<ThreadObj> t(RefHandle(hThread, ObjKind::Thread));
  if (!t) return FALSE;
  std::lock_guard<std::mutex> lk(WaitLock());
  *lpExitCode = t->done ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

// A thread cannot be killed safely: the handle is marked ended with the
// exit code (waiters wake up) while the thread runs to its own end.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  Ref<ThreadObj> t(RefHandle(hThread, ObjKind::Thread));
  if (!t) return FALSE;
  Finish(t.p, dwExitCode);
  return TRUE;
}

void ExitThread(DWORD dwExitCode) {
  if (t_self) Finish(t_self, dwExitCode);
  pthread_exit(nullptr);
}

}  // extern "C"
