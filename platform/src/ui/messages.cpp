// Message queues, one per thread: posted messages, messages sent from other
// threads (handled when the receiving thread asks for messages), WM_PAINT for
// windows that need painting, timers (WM_TIMER) and WM_QUIT, in the order
// Windows gives them: sent, posted, quit, paint, timer.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

using Clock = std::chrono::steady_clock;

// A message sent from another thread. It waits in the target queue's sent list. RunSent marks it
// Running under the target's mutex and Done under the sender's mutex. result is meaningful only
// once state is Done. Both threads hold it through shared_ptr, so it outlives whichever side
// finishes first.
struct Sent {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT result = 0;
  enum { Queued, Running, Done } state = Queued;
  std::shared_ptr<struct Queue> from;  // woken when done
};

// One SetTimer entry, kept in the queue of the thread that owns hwnd, or of the caller when hwnd
// is null. Take pushes due forward each time it removes a WM_TIMER.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  TIMERPROC proc;
  Clock::time_point due;
};

// Per-thread state. Every field is read and written under mu. cv is notified whenever something is
// added that a sleeping GetMessageW, WaitMessage or SendTimeout must see.
struct Queue {
  DWORD thread = 0;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
  std::vector<Timer> timers;
  // A single pending WM_QUIT. A second PostQuitMessage before it is taken only replaces quitCode.
  bool quit = false;
  int quitCode = 0;
  // Keys down as of the keyboard messages taken so far (GetKeyState).
  std::array<bool, 256> keys{};
};

// Guards the map of queues. ForgetWindow and KillTimer take it before any queue's own mu.
std::mutex g_queuesMu;
// The map lives behind a function-local static pointer, so it is not destroyed with other statics
// at exit.
std::map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static auto* m = new std::map<DWORD, std::shared_ptr<Queue>>;
  return *m;
}

// With create false, an unknown thread yields nullptr. WakeThread and PostThreadMessageW rely on
// this so they make no queue for a thread that has none.
std::shared_ptr<Queue> QueueOf(DWORD thread, bool create) {
  std::lock_guard<std::mutex> lk(g_queuesMu);
  auto it = Queues().find(thread);
  if (it != Queues().end()) return it->second;
  if (!create) return nullptr;
  auto q = std::make_shared<Queue>();
  q->thread = thread;
  Queues()[thread] = q;
  return q;
}

std::shared_ptr<Queue> MyQueue() { return QueueOf(GetCurrentThreadId(), true); }

DWORD ThreadOf(HWND h) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(h);
  return w ? w->thread : 0;
}

// Whether message m for window mh passes the GetMessage filter.
bool Passes(HWND mh, UINT m, HWND filter, UINT lo, UINT hi) {
  // A real window filter, meaning neither null nor -1, accepts the message's own window or any
  // window reached from it by climbing WS_CHILD parents. The climb stops at the first non-child
  // window. A filter of -1 is treated here like no window filter.
  if (filter && filter != reinterpret_cast<HWND>(-1)) {
    HWND h = mh;
    std::lock_guard<std::recursive_mutex> lk(Lock());
    while (h && h != filter) {
      Window* w = Find(h);
      h = w && (w->style & WS_CHILD) ? w->parent : nullptr;
    }
    if (!h) return false;
  }
  // A range of 0,0 accepts every message. Otherwise lo and hi are both inclusive.
  if (lo == 0 && hi == 0) return true;
  return m >= lo && m <= hi;
}

// Drops q.mu around CallProc, so the window procedure can itself send, post or peek without
// blocking on its own queue. Done is set under the sender's mutex, so the sender's check and wait
// in SendTimeout cannot miss the notification.
void RunSent(Queue& q, std::unique_lock<std::mutex>& lk) {
  while (!q.sent.empty()) {
    auto s = q.sent.front();
    q.sent.pop_front();
    // Set while q.mu is still held. A timing-out sender searches q.sent under that same mutex, so
    // it either withdraws the message before this point or finds it gone and waits.
    s->state = Sent::Running;
    lk.unlock();
    s->result = CallProc(s->hwnd, s->msg, s->wp, s->lp);
    lk.lock();
    {
      std::lock_guard<std::mutex> fl(s->from->mu);
      s->state = Sent::Done;
    }
    s->from->cv.notify_all();
  }
}

DWORD Now() { return GetTickCount(); }

// One pass over the queue: fills *msg and returns true when a message is
// there. Sent messages are handled on the way. With remove false the
// message stays queued.
bool Take(Queue& q, std::unique_lock<std::mutex>& lk, MSG* msg, HWND filter, UINT lo, UINT hi, bool remove) {
  // Sent messages come first, so a thread blocked in a filtered GetMessageW still serves
  // cross-thread sends.
  RunSent(q, lk);
  // Scans oldest first. A message that fails the filter stays queued, and later matching ones may
  // be taken before it.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Passes(it->hwnd, it->message, filter, lo, hi)) continue;
    *msg = *it;
    if (remove) {
      q.posted.erase(it);
      // Key state changes only when a key message is removed, not when it is peeked. The & 0xFF
      // keeps the index inside the 256-entry array.
      if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) q.keys[msg->wParam & 0xFF] = true;
      if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) q.keys[msg->wParam & 0xFF] = false;
    }
    return true;
  }
  // WM_QUIT is returned only when no posted message passes the filter. The filter itself is not
  // applied to WM_QUIT.
  if (q.quit) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, Now(), {0, 0}, 0};
    if (remove) q.quit = false;
    return true;
  }
  // WM_PAINT for a window of this thread that needs painting.
  if (lo == 0 && hi == 0 ? true : (WM_PAINT >= lo && WM_PAINT <= hi)) {
    std::lock_guard<std::recursive_mutex> ul(Lock());
    for (const auto& [h, w] : All()) {
      if (w->thread != q.thread || !w->invalid || w->destroying || !IsWindowVisible(h)) continue;
      if (filter && !Passes(h, WM_PAINT, filter, 0, 0)) continue;
      *msg = MSG{h, WM_PAINT, 0, 0, Now(), {0, 0}, 0};
      return true;  // stays until BeginPaint validates the window
    }
  }
  const auto now = Clock::now();
  // Timers are checked in the order they were created. Removing a timer message sets the next due
  // time one interval after now, not after the old due time. For example, a 100 ms timer read 350
  // ms late fires once and is next due 100 ms later.
  for (Timer& t : q.timers) {
    if (t.due > now || !Passes(t.hwnd, WM_TIMER, filter, lo, hi)) continue;
    *msg = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), Now(), {0, 0}, 0};
    if (remove) t.due = now + std::chrono::milliseconds(t.interval);
    return true;
  }
  return false;
}

// How long GetMessage may sleep before the next timer is due.
Clock::time_point NextWake(const Queue& q) {
  // Caps the sleep at 500 ms even with no timers. A due time already past makes wait_until return
  // at once.
  auto wake = Clock::now() + std::chrono::milliseconds(500);
  for (const Timer& t : q.timers) wake = std::min(wake, t.due);
  return wake;
}

// Thread timers ignore the id the caller passes and take the next value of this counter. The first
// one gets 0x7F01.
std::atomic<UINT_PTR> g_threadTimerIds{0x7F00};

}  // namespace

// Drops every timer of h, in any thread's queue. Messages already posted for h are left in place.
void ForgetWindow(HWND h) {
  std::lock_guard<std::mutex> lk(g_queuesMu);
  for (auto& [id, q] : Queues()) {
    std::lock_guard<std::mutex> ql(q->mu);
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == h; }),
                    q->timers.end());
  }
}

// Wakes the queue of a thread (a window became invalid, a box was answered).
void WakeThread(DWORD thread) {
  // Only notifies. A thread with no queue is not waiting here, so no queue is created for it.
  if (auto q = QueueOf(thread, false)) {
    std::lock_guard<std::mutex> lk(q->mu);
    q->cv.notify_all();
  }
}

// Sends to the caller's own thread run the procedure directly. Otherwise the message is queued on
// the owner thread and the caller polls every 50 ms. timeoutMs applies only while the message is
// still queued: once the target has started it, the sender waits for its end.
LRESULT SendTimeout(HWND h, UINT msg, WPARAM wp, LPARAM lp, DWORD timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  const DWORD thread = ThreadOf(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (thread == GetCurrentThreadId()) return CallProc(h, msg, wp, lp);
  auto target = QueueOf(thread, true);
  auto mine = MyQueue();
  auto s = std::make_shared<Sent>();
  s->hwnd = h, s->msg = msg, s->wp = wp, s->lp = lp, s->from = mine;
  {
    std::lock_guard<std::mutex> lk(target->mu);
    target->sent.push_back(s);
  }
  target->cv.notify_all();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lk(mine->mu);
  for (;;) {
    // Messages sent to this thread meanwhile are handled while waiting.
    RunSent(*mine, lk);
    // Read under mine->mu, the mutex under which RunSent sets Done.
    if (s->state == Sent::Done) return s->result;
    // On timeout the message is withdrawn only if it is still in the target's list. Removing it
    // under target->mu ensures the target never runs it.
    if (timeoutMs != INFINITE && Clock::now() >= deadline) {
      std::lock_guard<std::mutex> tl(target->mu);
      auto it = std::find(target->sent.begin(), target->sent.end(), s);
      if (it != target->sent.end()) {
        target->sent.erase(it);
        if (timedOut) *timedOut = true;
        SetLastError(ERROR_TIMEOUT);
        return 0;
      }
      // Already running: its arguments are in use, wait for the end.
    }
    mine->cv.wait_for(lk, std::chrono::milliseconds(50));
  }
}

}  // namespace plat::ui

using namespace plat;
using namespace plat::ui;

// Never sleeps, but still runs sent messages. Without PM_REMOVE the message is copied and left
// queued.
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto q = MyQueue();
  std::unique_lock<std::mutex> lk(q->mu);
  return Take(*q, lk, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Returns -1 for a null MSG or a dead filter window, FALSE when the message taken is WM_QUIT, and
// TRUE otherwise.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  auto q = MyQueue();
  // Sleeps on cv between passes. Posts, sends, quits, SetTimer and WakeThread notify it, and
  // NextWake bounds the wait for timers.
  std::unique_lock<std::mutex> lk(q->mu);
  while (!Take(*q, lk, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) q->cv.wait_until(lk, NextWake(*q));
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage(void) {
  auto q = MyQueue();
  std::unique_lock<std::mutex> lk(q->mu);
  MSG m;
  while (!Take(*q, lk, &m, nullptr, 0, 0, false)) q->cv.wait_until(lk, NextWake(*q));
  return TRUE;
}

// Only the high bit is reported, so a key that is down gives a negative SHORT. Toggle state is not
// kept.
SHORT GetKeyState(int nVirtKey) {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lk(q->mu);
  return q->keys[static_cast<size_t>(nVirtKey) & 0xFF] ? static_cast<SHORT>(0x8000) : 0;
}

BOOL TranslateMessage(const MSG* lpMsg) {
  // The page sends text as text and only the dialog keys as keys: there
  // are no characters to make from key messages.
  (void)lpMsg;
  return FALSE;
}

// WM_UI_ACTION messages and timers with a TIMERPROC need no window procedure. Any other message
// without a window is dropped with result 0.
LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_UI_ACTION) return RunAction(lpMsg->lParam) ? 1 : 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  LRESULT r = CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  if (lpMsg->message == WM_PAINT) {
    // A window procedure that does not paint still validates the window.
    std::lock_guard<std::recursive_mutex> lk(Lock());
    if (Window* w = Find(lpMsg->hwnd)) w->invalid = false;
  }
  return r;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Top-level windows are collected first, so the window lock is not held while posting.
  // Individual failures are ignored.
  if (hWnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      for (const auto& [h, w] : All())
        if (IsTopLevel(*w)) tops.push_back(h);
    }
    for (HWND h : tops) PostMessageW(h, Msg, wParam, lParam);
    return TRUE;
  }
  if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
  const DWORD thread = ThreadOf(hWnd);
  if (!thread) {
    // A window of another process: only plain values travel.
    if (PostForeign(hWnd, Msg, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto q = QueueOf(thread, true);
  {
    std::lock_guard<std::mutex> lk(q->mu);
    q->posted.push_back(MSG{hWnd, Msg, wParam, lParam, GetTickCount(), {0, 0}, 0});
  }
  q->cv.notify_all();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Only the calling thread gets a queue made on demand. Any other thread must already have one.
  auto q = QueueOf(idThread, idThread == GetCurrentThreadId());
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lk(q->mu);
    q->posted.push_back(MSG{nullptr, Msg, wParam, lParam, GetTickCount(), {0, 0}, 0});
  }
  q->cv.notify_all();
  return TRUE;
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return SendTimeout(hWnd, Msg, wParam, lParam, INFINITE, nullptr);
}

// fuFlags is ignored. The result is 0 for an invalid window or a timeout (ERROR_TIMEOUT);
// otherwise it is 1, with the procedure's result stored in *lpdwResult.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            DWORD_PTR* lpdwResult) {
  (void)fuFlags;
  bool timedOut = false;
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LRESULT r = SendTimeout(hWnd, Msg, wParam, lParam, uTimeout, &timedOut);
  if (timedOut) return 0;
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
  return 1;
}

// Sets a flag rather than posting, so WM_QUIT comes out only once no posted message passes the
// filter.
void PostQuitMessage(int nExitCode) {
  auto q = MyQueue();
  {
    std::lock_guard<std::mutex> lk(q->mu);
    q->quit = true;
    q->quitCode = nExitCode;
  }
  q->cv.notify_all();
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  DWORD thread = GetCurrentThreadId();
  if (hWnd) {
    thread = ThreadOf(hWnd);
    if (!thread) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  // Windows keeps intervals between 10 ms and about 24.8 days.
  uElapse = std::clamp<UINT>(uElapse, 10, 0x7FFFFFFF);
  if (!hWnd) nIDEvent = ++g_threadTimerIds;
  auto q = QueueOf(thread, true);
  {
    std::lock_guard<std::mutex> lk(q->mu);
    Timer t{hWnd, nIDEvent, uElapse, lpTimerFunc, Clock::now() + std::chrono::milliseconds(uElapse)};
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& x) { return x.hwnd == hWnd && x.id == nIDEvent; });
    if (it != q->timers.end()) *it = t;  // the same id replaces the timer
    else q->timers.push_back(t);
  }
  q->cv.notify_all();
  // A window timer with id 0 still reports 1. It is stored under id 0, so KillTimer(hWnd, 0) finds
  // it.
  return hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
}

// Searches every queue, because a timer is stored with the owning thread rather than with the
// caller.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  std::lock_guard<std::mutex> lk(g_queuesMu);
  for (auto& [id, q] : Queues()) {
    std::lock_guard<std::mutex> ql(q->mu);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (it != q->timers.end()) {
      q->timers.erase(it);
      // A WM_TIMER already queued is not removed; none are queued here.
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Names are compared after Fold. Each new name gets 0xC000 plus the number of names already
// registered, so the third distinct name gets 0xC002.
UINT RegisterWindowMessageW(LPCWSTR lpString) {
  static std::mutex mu;
  static auto* names = new std::map<std::u16string, UINT>;
  if (!lpString || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lk(mu);
  std::u16string key = Fold(lpString);
  auto it = names->find(key);
  if (it != names->end()) return it->second;
  UINT id = 0xC000 + static_cast<UINT>(names->size());
  (*names)[key] = id;
  return id;
}
