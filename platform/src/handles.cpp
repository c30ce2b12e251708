// The handle table and the wait functions shared by every kind of kernel
// object (CloseHandle, DuplicateHandle, WaitForSingleObject,
// WaitForMultipleObjects).
#include <chrono>
#include <unordered_map>
#include <vector>

#include "handles.h"
#include "internal.h"

namespace plat {
namespace {

// Guards only Table(); each object's reference count is atomic and changes outside this lock. An
// entry's int counts open handles, kept apart from Object::refs, which also counts short-lived
// references taken by RefHandle, Ref and views.
std::mutex g_tableLock;
std::unordered_map<Object*, int>& Table() {  // object -> open handle count
  // Allocated once and never destroyed, so the table stays usable from other static destructors at
  // exit.
  static auto* table = new std::unordered_map<Object*, int>;
  return *table;
}

}  // namespace

std::mutex& WaitLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::condition_variable& WaitCv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

// Waiters rescan every object after a wake, so a notify that finds nobody waiting is harmless.
void NotifyAll() { WaitCv().notify_all(); }

HANDLE AddHandle(Object* obj) {
  std::lock_guard<std::mutex> lk(g_tableLock);
  // The object's initial refs of 1 now belongs to this handle entry; CloseObjectHandle drops it
  // when the handle count reaches zero.
  Table()[obj] = 1;
  return obj;
}

Object* RefHandle(HANDLE h) {
  std::lock_guard<std::mutex> lk(g_tableLock);
  auto it = Table().find(static_cast<Object*>(h));
  if (!h || it == Table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The reference is taken while the table lock is held, so a concurrent close cannot delete the
  // object before the caller is done with it.
  it->first->refs.fetch_add(1);
  return it->first;
}

Object* RefHandle(HANDLE h, ObjKind kind) {
  Object* o = RefHandle(h);
  if (o && kind != ObjKind::Other && o->kind != kind) {
    Unref(o);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return o;
}

void Unref(Object* obj) {
  // fetch_sub returns the previous value, so 1 means this call dropped the last reference.
  if (obj && obj->refs.fetch_sub(1) == 1) delete obj;
}

bool CloseObjectHandle(HANDLE h, ObjKind kind) {
  Object* obj = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_tableLock);
    auto it = Table().find(static_cast<Object*>(h));
    if (!h || it == Table().end() || (kind != ObjKind::Other && it->first->kind != kind)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Duplicates share one entry: after one DuplicateHandle the count is 2, so the first close
    // only lowers it to 1 and returns, and the second erases the entry.
    if (--it->second > 0) return true;
    obj = it->first;
    Table().erase(it);
  }
  // OnClose and the final Unref run after the non-recursive table lock is released. The object can
  // outlive this call while a waiter or a mapped view still holds a reference.
  obj->OnClose();
  Unref(obj);
  return true;
}

HANDLE DupHandle(HANDLE h) {
  std::lock_guard<std::mutex> lk(g_tableLock);
  auto it = Table().find(static_cast<Object*>(h));
  if (!h || it == Table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++it->second;
  return h;
}

}  // namespace plat

using namespace plat;

extern "C" {

BOOL CloseHandle(HANDLE hObject) {
  // Pseudo handles are never in the table; closing them succeeds and does nothing.
  if (hObject == kCurrentProcess || hObject == kCurrentThread) return TRUE;
  Object* o = RefHandle(hObject);
  if (!o) return FALSE;
  ObjKind kind = o->kind;
  Unref(o);
  // Printer and find handles have their own closing calls.
  if (kind == ObjKind::Printer || kind == ObjKind::Find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseObjectHandle(hObject, kind) ? TRUE : FALSE;
}

// Only the source handle and the output pointer are used; the duplicate is the same HANDLE value
// with its handle count raised.
BOOL DuplicateHandle(HANDLE /*hSourceProcessHandle*/, HANDLE hSourceHandle, HANDLE /*hTargetProcessHandle*/,
                     LPHANDLE lpTargetHandle, DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/,
                     DWORD /*dwOptions*/) {
  if (!lpTargetHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE h = DupHandle(hSourceHandle);
  if (!h) return FALSE;
  *lpTargetHandle = h;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > 64 || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<Object*> objs;
  // On every return, including a failure partway through the loop, the destructor drops each
  // reference already taken.
  struct Release {
    std::vector<Object*>& v;
    ~Release() {
      for (Object* o : v) Unref(o);
    }
  } release{objs};
  for (DWORD i = 0; i < nCount; ++i) {
    Object* o = RefHandle(lpHandles[i]);
    if (!o) return WAIT_FAILED;
    objs.push_back(o);
    // The object is pushed before this check so that Release still drops its reference on this
    // failure path.
    if (!o->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  bool polling = false;
  for (Object* o : objs) polling |= o->NeedsPolling();

  const DWORD tid = GetCurrentThreadId();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
  auto pollStep = std::chrono::milliseconds(1);
  // TryAcquire and Undo are called with this lock held; the condition-variable waits release it
  // while sleeping.
  std::unique_lock<std::mutex> lk(WaitLock());
  for (;;) {
    if (bWaitAll) {
      size_t got = 0;
      bool abandoned = false;
      for (; got < objs.size(); ++got) {
        int r = objs[got]->TryAcquire(tid);
        if (r == Object::kNotSignaled) break;
        abandoned |= r == Object::kAbandoned;
      }
      // A wait-all succeeds only when every object is acquired in one pass. With three handles
      // where the third is not signalled, got is 2, and the next line undoes objs[1] and then
      // objs[0], so nothing is held while waiting.
      if (got == objs.size()) return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
      while (got > 0) objs[--got]->Undo(tid);
    } else {
      // Objects are scanned in array order, so when several are signalled the lowest index is
      // returned.
      for (DWORD i = 0; i < objs.size(); ++i) {
        int r = objs[i]->TryAcquire(tid);
        if (r == Object::kAcquired) return WAIT_OBJECT_0 + i;
        if (r == Object::kAbandoned) return WAIT_ABANDONED + i;
      }
    }
    // A zero timeout makes exactly one pass over the objects.
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;
    if (dwMilliseconds != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;
    if (polling) {
      // Objects shared with other processes change without notice: look
      // again soon, backing off to 10 ms.
      auto until = Clock::now() + pollStep;
      if (dwMilliseconds != INFINITE && until > deadline) until = deadline;
      WaitCv().wait_until(lk, until);
      // The step grows 1, 2, 3, … up to 10 ms and then stays at 10 ms.
      if (pollStep < std::chrono::milliseconds(10)) pollStep += std::chrono::milliseconds(1);
    } else if (dwMilliseconds == INFINITE) {
      // Without polling objects, only NotifyAll wakes this wait; a spurious wake just rescans the
      // objects.
      WaitCv().wait(lk);
    } else {
      WaitCv().wait_until(lk, deadline);
    }
  }
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

}  // extern "C"
