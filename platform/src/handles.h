// Kernel objects behind HANDLEs: threads, events, mutexes, processes, files,
// file mappings, find handles and printer handles. A HANDLE is the object's
// address; every handle passed in is checked against the table of live
// objects, so a stale or foreign handle fails with ERROR_INVALID_HANDLE
// instead of crashing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "windows.h"

namespace plat {

enum class ObjKind { Thread, Event, Mutex, Process, File, Find, Mapping, Printer, Other };

struct Object {
  explicit Object(ObjKind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Waiting. All three are called with WaitLock() held. TryAcquire checks
  // whether the object is signalled for thread `tid` and, if so, consumes
  // the signal (auto-reset event, mutex ownership): it returns kNotSignaled,
  // kAcquired or kAbandoned (a mutex whose owner died). Undo gives back what
  // a TryAcquire took (used when a wait-all cannot complete).
  enum { kNotSignaled = 0, kAcquired = 1, kAbandoned = 2 };
  virtual bool Waitable() const { return false; }
  virtual int TryAcquire(DWORD /*tid*/) { return kNotSignaled; }
  virtual void Undo(DWORD /*tid*/) {}
  // True when the state can change without a notify (another process):
  // waiters then poll it.
  virtual bool NeedsPolling() const { return false; }
  // Called when the last handle to the object is closed, before deletion.
  virtual void OnClose() {}

  const ObjKind kind;
  std::atomic<int> refs{1};
};

// Registers a new object and returns its handle.
HANDLE AddHandle(Object* obj);
// The live object of a handle (with a reference taken) or nullptr with
// ERROR_INVALID_HANDLE set. `kind` checks the object type unless Other.
Object* RefHandle(HANDLE h);
Object* RefHandle(HANDLE h, ObjKind kind);
void Unref(Object* obj);
// Removes the handle from the table and drops its reference.
bool CloseObjectHandle(HANDLE h, ObjKind kind);
// Adds a handle reference (DuplicateHandle).
HANDLE DupHandle(HANDLE h);

// RAII reference.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(Object* o) : p(static_cast<T*>(o)) {}
  ~Ref() { if (p) Unref(p); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// The lock and condition variable all in-process waits share. Whoever
// changes a waitable object's state takes the lock and calls NotifyAll().
std::mutex& WaitLock();
std::condition_variable& WaitCv();
void NotifyAll();  // call with or without WaitLock() held

// The descriptor behind a CreateFileW handle, or -1 (the handle keeps it).
int FileDescriptor(HANDLE h);

// Pseudo handles of GetCurrentProcess/GetCurrentThread.
inline HANDLE const kCurrentProcess = (HANDLE)(LONG_PTR)-1;
inline HANDLE const kCurrentThread = (HANDLE)(LONG_PTR)-2;

}  // namespace plat
