// Events (manual and auto reset, optionally named within the process),
// critical sections (recursive) and the Interlocked functions.
#include <pthread.h>

#include <map>
#include <new>
#include <string>

#include "handles.h"
#include "internal.h"

namespace plat {
namespace {

// The event's state lives in set. For an auto-reset event, TryAcquire consumes the signal so only
// one waiter gets it, and Undo puts the signal back when that acquisition is reversed.
struct EventObj : Object {
  EventObj() : Object(ObjKind::Event) {}
  bool Waitable() const override { return true; }
  int TryAcquire(DWORD) override {
    if (!set) return kNotSignaled;
    if (!manual) set = false;
    return kAcquired;
  }
  void Undo(DWORD) override {
    if (!manual) set = true;
  }
  void OnClose() override;
  bool manual = false;
  bool set = false;  // guarded by WaitLock()
  std::u16string name;
};

// Named events are shared inside the process (no module needs them across
// processes).
std::mutex g_namesLock;
std::map<std::u16string, EventObj*>& Names() {
  // The map is heap-allocated and never deleted, so it stays alive after static objects are
  // destroyed.
  static auto* names = new std::map<std::u16string, EventObj*>;
  return *names;
}

void EventObj::OnClose() {
  if (name.empty()) return;
  std::lock_guard<std::mutex> lk(g_namesLock);
  auto it = Names().find(name);
  // The entry is erased only if it still points to this event, because CreateEventW may already
  // have replaced it with a newer event of the same name.
  if (it != Names().end() && it->second == this) Names().erase(it);
}

BOOL SetState(HANDLE h, bool state) {
  Ref<EventObj> e(RefHandle(h, ObjKind::Event));
  if (!e) return FALSE;
  {
    std::lock_guard<std::mutex> lk(WaitLock());
    e->set = state;
  }
  // Only setting can satisfy a waiter, so a reset wakes nobody.
  if (state) NotifyAll();
  return TRUE;
}

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));
pthread_mutex_t* Mutex(LPCRITICAL_SECTION cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  // Names are folded, so "Ready" and "READY" open the same event.
  std::u16string name = lpName ? Fold(lpName) : std::u16string();
  std::lock_guard<std::mutex> lk(g_namesLock);
  if (!name.empty()) {
    auto it = Names().find(name);
    if (it != Names().end()) {
      // An existing named event is shared through a new handle. The reset kind and initial state
      // passed to this call are then ignored.
      if (HANDLE h = DupHandle(it->second)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
      }
      Names().erase(it);  // its last handle is being closed: make a new one
    }
  }
  auto* e = new EventObj;
  e->manual = bManualReset != FALSE;
  e->set = bInitialState != FALSE;
  e->name = name;
  if (!name.empty()) Names()[name] = e;
  SetLastError(ERROR_SUCCESS);
  return AddHandle(e);
}

BOOL SetEvent(HANDLE hEvent) { return SetState(hEvent, true); }
BOOL ResetEvent(HANDLE hEvent) { return SetState(hEvent, false); }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so a thread that already owns the section can enter it again; each enter needs its
  // own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(Mutex(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(Mutex(cs)); }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(Mutex(cs)); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(Mutex(cs)) == 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(Mutex(cs)); }

LONG InterlockedIncrement(LONG volatile* a) { return __atomic_add_fetch(a, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* a) { return __atomic_sub_fetch(a, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* t, LONG v) { return __atomic_exchange_n(t, v, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(LONG volatile* a, LONG v) { return __atomic_fetch_add(a, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* d, LONG exchange, LONG comparand) {
  // On failure the builtin stores the current value into comparand; on success comparand already
  // holds it. Either way, the value before the call is returned.
  __atomic_compare_exchange_n(d, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

}  // extern "C"
