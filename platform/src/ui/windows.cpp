// Window classes and windows: creation and destruction with their
// messages, the window record's fields (text, styles, longs, position,
// visibility), focus and activation, the system menu, and the default
// window procedure. A window handle carries the process id in its high half
// so that handles of different processes never collide.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

// Record of one registered class. wc is a copy of the registration with its name and menu-name
// pointers cleared, and name owns the text. atom comes from g_nextAtom. system marks the classes
// that UnregisterClassW refuses to remove.
struct ClassInfo {
  WNDCLASSEXW wc = {};
  std::u16string name;
  ATOM atom = 0;
  bool system = false;
};

// Classes are keyed by the folded name, so lookups ignore case. The map is allocated once and
// never deleted, so it stays usable while static objects are being destroyed at exit.
std::map<std::u16string, ClassInfo>& Classes() {
  static auto* m = new std::map<std::u16string, ClassInfo>;
  return *m;
}

// Owns every window record of this process, keyed by handle. Erasing an entry frees the record, so
// a pointer from Find is good only while Lock() is held and the entry is still there.
std::map<HWND, std::unique_ptr<Window>>& Windows() {
  static auto* m = new std::map<HWND, std::unique_ptr<Window>>;
  return *m;
}

// Change counter bumped by Changed() and watched by WaitChange(). It starts at 1, so a waiter that
// passes 0 returns at once.
std::atomic<DWORD> g_changes{1};
std::mutex g_changeMu;
std::condition_variable g_changeCv;
// Focus, active and foreground handles. They are read and written only under Lock(), and Destroy
// clears any of them that names the window it removes.
HWND g_focus = nullptr, g_active = nullptr, g_foreground = nullptr;
// Each new window adds 2 to this counter, so the low half of every handle is even: the first
// window gets 0x12, the next 0x14. GetSystemMenu relies on that free low bit.
uint32_t g_nextHandle = 0x10;
// Atoms grow by one per registered class and are not handed out again after UnregisterClassW.
ATOM g_nextAtom = 0xC000;

// Callbacks waiting for their WM_UI_ACTION message, keyed by ids from g_nextAction. Ids start at 1
// and are never reused.
std::map<uint64_t, std::function<void()>>& Actions() {
  static auto* m = new std::map<uint64_t, std::function<void()>>;
  return *m;
}
uint64_t g_nextAction = 1;

// The class record for a name or atom (caller holds Lock()).
ClassInfo* FindClass(LPCWSTR name) {
  if (!name) return nullptr;
  // An integer atom is matched by scanning every class record, because the map is keyed by name.
  if (IS_INTRESOURCE(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    // This atom value is routed to the "#32770" record, whatever atom that class was given at
    // registration.
    if (atom == 0x8002) return FindClass(u"#32770");
    for (auto& [k, c] : Classes())
      if (c.atom == atom) return &c;
    return nullptr;
  }
  // A string name is folded the same way as the keys, so "Button" and "BUTTON" find the same
  // record.
  auto it = Classes().find(Fold(name));
  return it == Classes().end() ? nullptr : &it->second;
}

// Takes Lock() itself, so it may be called with or without the lock held. A null, integer-atom or
// empty name, or a null procedure, fails with ERROR_INVALID_PARAMETER. A name already registered
// in any case fails with ERROR_CLASS_ALREADY_EXISTS.
ATOM AddClass(const WNDCLASSEXW& wc, bool system) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !*wc.lpszClassName || !wc.lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key = Fold(wc.lpszClassName);
  if (Classes().count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ClassInfo& c = Classes()[key];
  c.wc = wc;
  c.name = wc.lpszClassName;
  // Neither the class name nor the menu name pointer is kept, so the stored copy holds no pointer
  // into the caller's memory for those two fields.
  c.wc.lpszClassName = nullptr;  // the copy's name lives in c.name
  c.wc.lpszMenuName = nullptr;
  c.atom = g_nextAtom++;
  c.system = system;
  return c.atom;
}

// Window procedure of the dialog class; it hands every message to DefDlgProcW.
LRESULT CALLBACK DialogClassProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgProcW(h, msg, wp, lp); }

void RegisterSystemClasses() {
  static std::once_flag once;
  // Registers the dialog class and the control classes exactly once per process, however many
  // threads call in. The public entry points call this before any class lookup, so these classes
  // always exist by the time a user class is registered or a window is created.
  std::call_once(once, [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DialogClassProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = u"#32770";
    AddClass(wc, true);
    RegisterControlClasses();
  });
}

// Screen position of a window's client origin (caller holds Lock()).
POINT Origin(const Window* w) {
  // Sums the left and top of the window and each WS_CHILD ancestor, stopping at the first window
  // that is not a child. Example: a top-level window at (100,50) holding a child at (10,20) gives
  // (110,70). There is no non-client area, so the window origin and the client origin coincide.
  POINT p = {0, 0};
  while (w) {
    p.x += w->rect.left;
    p.y += w->rect.top;
    // A missing parent ends the walk, and the offsets gathered so far are the result.
    w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr;
  }
  return p;
}

// Whether the calling thread owns the window; sets the error when not.
bool OwnThread(const Window& w) {
  // Only the thread that created the window passes. Any other thread gets FALSE with
  // ERROR_ACCESS_DENIED.
  if (w.thread == GetCurrentThreadId()) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

void Destroy(HWND h);

}  // namespace

// Registers the class as a system class, so UnregisterClassW refuses it. A duplicate name fails
// quietly because the atom is discarded.
void RegisterClassInternal(const WNDCLASSEXW& wc) { AddClass(wc, true); }

// Guards every window and class record, along with the focus and activation handles. It is
// recursive, so a thread that already holds it may take it again. Like the maps, it is never
// deleted.
std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

// Does not lock: the caller must hold Lock(). Returns null for a null handle and for any handle
// not in this process's map, including windows of other processes.
Window* Find(HWND h) {
  if (!h) return nullptr;
  auto it = Windows().find(h);
  return it == Windows().end() ? nullptr : it->second.get();
}

// Returns the live map itself, so a caller must hold Lock() for as long as it iterates.
const std::map<HWND, std::unique_ptr<Window>>& All() { return Windows(); }

bool IsTopLevel(const Window& w) { return !(w.style & WS_CHILD); }

// Climbs the WS_CHILD chain. If a parent record is missing, it returns the highest window it
// reached instead of null. An unknown handle gives null.
HWND TopLevel(HWND h) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(h);
  while (w && (w->style & WS_CHILD)) {
    Window* p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

bool ClassIs(const Window& w, std::u16string_view name) { return EqualNoCase(w.cls, name); }

void Changed() {
  {
    // The counter is raised under g_changeMu, so a waiter cannot check the predicate, miss the
    // increment and then sleep through it. The notify happens after the mutex is released.
    std::lock_guard<std::mutex> lk(g_changeMu);
    ++g_changes;
  }
  g_changeCv.notify_all();
}

DWORD WaitChange(DWORD since, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lk(g_changeMu);
  // Returns as soon as the counter passes since, or when the timeout ends. Example: since = 5 with
  // the counter at 5 waits; a Changed() makes it 6 and 6 is returned. A timeout returns 5, so the
  // caller can see that nothing changed.
  g_changeCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return g_changes.load() > since; });
  return g_changes.load();
}

// The callback is stored under a fresh id before the message is posted, so the receiver always
// finds it. The post happens with the lock released.
bool PostAction(HWND h, std::function<void()> fn) {
  uint64_t id;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    if (!Find(h)) return false;
    id = g_nextAction++;
    Actions()[id] = std::move(fn);
  }
  if (PostMessageW(h, WM_UI_ACTION, 0, static_cast<LPARAM>(id))) return true;
  // When posting fails, the entry is removed again so it cannot linger unrun in Actions().
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Actions().erase(id);
  return false;
}

// The callback is taken out and erased under the lock, then run with the lock released, so it may
// call any window function. A second call with the same id returns false, so each action runs at
// most once.
bool RunAction(LPARAM id) {
  std::function<void()> fn;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    auto it = Actions().find(static_cast<uint64_t>(id));
    if (it == Actions().end()) return false;
    fn = std::move(it->second);
    Actions().erase(it);
  }
  fn();
  return true;
}

// Reads the procedure under the lock, then calls it with the lock released, so a procedure can
// block or send messages without holding Lock(). A null procedure falls back to DefWindowProcW. An
// unknown handle returns 0 with ERROR_INVALID_WINDOW_HANDLE.
LRESULT CallProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(h);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
  }
  return proc ? proc(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

// Sends WM_COMMAND to the parent of a child control. The low word of wParam is the control id and
// the high word is the code. Example: id 1001 with code 0 gives wParam 0x000003E9. Windows that
// are not children, or that have no parent, notify no one.
void Notify(HWND ctl, WORD code) {
  HWND parent;
  LONG_PTR id;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(ctl);
    if (!w || !w->parent || !(w->style & WS_CHILD)) return;
    parent = w->parent;
    id = w->id;
  }
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(ctl));
}

// Background of dialogs and child windows when their surface is first made.
COLORREF FaceColor() { return RGB(240, 240, 240); }

namespace {

void Destroy(HWND h) {
  std::vector<HWND> owned, children;
  DWORD thread = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(h);
    // Setting destroying first makes a nested Destroy of the same window return at once, for
    // example from a WM_DESTROY handler that calls DestroyWindow. It also makes IsWindow report
    // FALSE during teardown.
    if (!w || w->destroying) return;
    w->destroying = true;
    w->visible = false;
    thread = w->thread;
    // The child list is copied because each child's Destroy erases itself from this vector. Owned
    // pop-ups are top-level windows whose parent field names this window.
    children = w->children;
    for (const auto& [oh, ow] : Windows())
      if (!(ow->style & WS_CHILD) && ow->parent == h) owned.push_back(oh);
  }
  Changed();
  // Owned pop-ups go first, then the window gets WM_DESTROY before its
  // children, and WM_NCDESTROY last.
  for (HWND o : owned) Destroy(o);
  CallProc(h, WM_DESTROY, 0, 0);
  for (HWND c : children) Destroy(c);
  CallProc(h, WM_NCDESTROY, 0, 0);
  ForgetWindow(h);
  UnpublishWindow(h);
  HBITMAP surface = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    // The record is looked up again because the map may have changed while the lock was released
    // for the messages. The handle is then dropped from the parent's child list and from the
    // focus, active and foreground slots.
    Window* w = Find(h);
    if (!w) return;
    if (Window* p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), h),
                                                       p->children.end());
    surface = w->surface;
    if (g_focus == h) g_focus = nullptr;
    if (g_active == h) g_active = nullptr;
    if (g_foreground == h) g_foreground = nullptr;
    Windows().erase(h);
  }
  // The bitmap is deleted after the lock is released, once the record holding it is gone.
  if (surface) DeleteObject(surface);
  (void)thread;
  Changed();
}

}  // namespace

HBITMAP Surface(Window& w) {
  // Width and height are at least 1, so a zero-sized window still gets a 1x1 bitmap. An existing
  // surface is reused only when its size matches the window exactly; otherwise it is deleted and a
  // new one is made.
  const int cx = std::max<LONG>(1, w.rect.right - w.rect.left), cy = std::max<LONG>(1, w.rect.bottom - w.rect.top);
  if (w.surface) {
    BITMAP bm = {};
    if (GetObjectW(w.surface, sizeof bm, &bm) && bm.bmWidth == cx && bm.bmHeight == cy) return w.surface;
    DeleteObject(w.surface);
    w.surface = nullptr;
  }
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = cx;
  // A negative height makes the bitmap top-down, so row 0 is the top of the window.
  bi.bmiHeader.biHeight = -cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  w.surface = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!w.surface) return nullptr;
  // A new surface shows the window's background.
  COLORREF bg = w.dialog || !IsTopLevel(w) ? FaceColor() : RGB(255, 255, 255);
  LOGBRUSH lb = {};
  // A solid class brush overrides the default colour. Dialogs and children otherwise get the face
  // colour, and other top-level windows get white.
  if (w.background && GetObjectW(w.background, sizeof lb, &lb) && lb.lbStyle == BS_SOLID) bg = lb.lbColor;
  auto* p = static_cast<uint8_t*>(bits);
  // Rows of a 24-bit bitmap are padded to a multiple of 4 bytes. Example: cx = 5 gives
  // (120+31)/32*4 = 16 bytes, which is 15 bytes of pixels plus 1 byte of padding.
  const size_t stride = ((static_cast<size_t>(cx) * 24 + 31) / 32) * 4;
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) {
      uint8_t* px = p + stride * y + 3 * x;
      // Pixel bytes are stored blue, green, red.
      px[0] = GetBValue(bg), px[1] = GetGValue(bg), px[2] = GetRValue(bg);
    }
  return w.surface;
}

}  // namespace plat::ui

using namespace plat;
using namespace plat::ui;

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  RegisterSystemClasses();
  // cbSize must equal the structure size exactly; a larger or smaller value is rejected.
  if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddClass(*lpwcx, false);
}

ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
  RegisterSystemClasses();
  if (!lpWndClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Widens the older structure, leaving the small icon null and recording the class as a
  // non-system class.
  WNDCLASSEXW wc = {sizeof(WNDCLASSEXW), lpWndClass->style, lpWndClass->lpfnWndProc, lpWndClass->cbClsExtra,
                    lpWndClass->cbWndExtra, lpWndClass->hInstance, lpWndClass->hIcon, lpWndClass->hCursor,
                    lpWndClass->hbrBackground, lpWndClass->lpszMenuName, lpWndClass->lpszClassName, nullptr};
  return AddClass(wc, false);
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  (void)hInstance;
  std::lock_guard<std::recursive_mutex> lk(Lock());
  ClassInfo* c = FindClass(lpClassName);
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Refuses while any window of the class remains, including one that is still being destroyed.
  // Names are compared without regard to case.
  for (const auto& [h, w] : Windows())
    if (EqualNoCase(w->cls, c->name)) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  // Erasing frees the record c points to, so c must not be used after this line.
  Classes().erase(Fold(c->name));
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
  (void)hInstance;
  RegisterSystemClasses();
  std::lock_guard<std::recursive_mutex> lk(Lock());
  ClassInfo* c = FindClass(lpClassName);
  if (!c || !lpWndClass) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *lpWndClass = {c->wc.style,  c->wc.lpfnWndProc, c->wc.cbClsExtra,     c->wc.cbWndExtra, c->wc.hInstance,
                 c->wc.hIcon,  c->wc.hCursor,     c->wc.hbrBackground, nullptr,          c->name.c_str()};
  return TRUE;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  RegisterSystemClasses();
  HWND h;
  CREATESTRUCTW cs = {};
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    ClassInfo* c = FindClass(lpClassName);
    if (!c) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    Window* parent = Find(hWndParent);
    if ((dwStyle & WS_CHILD) && !parent) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    // The process id fills the high half and the counter the low half. Example: for pid 1234 the
    // first window is 0x000004D200000012. Handles of different processes therefore differ even
    // when their counters match.
    h = reinterpret_cast<HWND>((static_cast<uint64_t>(getpid()) << 32) | (g_nextHandle += 2));
    w->hwnd = h;
    w->cls = c->name;
    w->proc = c->wc.lpfnWndProc;
    w->inst = hInstance;
    w->style = dwStyle;
    w->exStyle = dwExStyle;
    // A parent handle that names no local window is dropped rather than kept.
    w->parent = parent ? hWndParent : nullptr;
    w->thread = GetCurrentThreadId();
    // A default X also resets Y to 0, and a default width also sets the height to 480. Negative
    // sizes are clamped to 0.
    if (X == CW_USEDEFAULT) X = 0, Y = 0;
    if (nWidth == CW_USEDEFAULT) nWidth = 640, nHeight = 480;
    w->rect = {X, Y, X + std::max(0, nWidth), Y + std::max(0, nHeight)};
    w->text = (lpWindowName && !IS_INTRESOURCE(lpWindowName)) ? lpWindowName : u"";
    // For a child window the menu argument carries its control id.
    if (dwStyle & WS_CHILD) w->id = static_cast<LONG_PTR>(reinterpret_cast<ULONG_PTR>(hMenu));
    // The extra bytes are zeroed to the class's cbWndExtra, with a negative size treated as none.
    w->extra.assign(static_cast<size_t>(std::max(0, c->wc.cbWndExtra)), 0);
    w->background = c->wc.hbrBackground;
    w->enabled = !(dwStyle & WS_DISABLED);
    w->topmost = (dwExStyle & WS_EX_TOPMOST) != 0;
    w->dialog = EqualNoCase(c->name, u"#32770");
    if (parent && (dwStyle & WS_CHILD)) {
      parent->children.push_back(h);
      // A child starts with its parent's font.
      w->font = parent->font;
    }
    // The record is inserted before the creation messages, so the procedure can already use the
    // handle in WM_NCCREATE and WM_CREATE.
    Windows()[h] = std::move(w);
    cs = {lpParam, hInstance, hMenu, hWndParent, std::max(0, nHeight), std::max(0, nWidth), Y, X,
          static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
  }
  // A zero from WM_NCCREATE or -1 from WM_CREATE tears the window down. The procedure then still
  // receives WM_DESTROY and WM_NCDESTROY before null is returned.
  if (!CallProc(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      CallProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    Destroy(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Visibility is set only after creation succeeds, and it marks the window as needing both
  // erasing and painting.
  if (dwStyle & WS_VISIBLE) {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    if (Window* w = Find(h)) w->visible = true, w->invalid = true, w->needErase = true;
  }
  if (!(dwStyle & WS_CHILD) && IsWindow(h)) {
    std::u16string cls, title;
    {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      if (Window* w = Find(h)) cls = w->cls, title = w->text;
    }
    PublishWindow(h, cls, title);
  }
  Changed();
  // The procedure may have destroyed the window during creation, so the handle is checked once
  // more before it is returned.
  return IsWindow(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hWnd) {
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the creating thread may destroy a window; any other thread fails with
    // ERROR_ACCESS_DENIED.
    if (!OwnThread(*w)) return FALSE;
  }
  Destroy(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hWnd);
    // A local window that is being destroyed already counts as gone. A handle unknown here is then
    // checked against the windows of other processes.
    if (w) return !w->destroying ? TRUE : FALSE;
  }
  return IsForeignWindow(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  // Visible when it and every parent are visible.
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  // Walks up through WS_CHILD parents; any hidden window on the way makes the result FALSE.
  for (; w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
    if (!w->visible) return FALSE;
  return TRUE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  return w && w->enabled ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool was;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    was = w->enabled;
    // The enabled flag and WS_DISABLED are kept in step. WM_ENABLE is sent only when the state
    // actually changes.
    w->enabled = bEnable != 0;
    if (bEnable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else w->style |= WS_DISABLED;
  }
  if (was != (bEnable != 0)) {
    SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    Changed();
  }
  return was ? FALSE : TRUE;  // nonzero when it was disabled
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  bool was;
  // Every command other than SW_HIDE shows the window, so all show commands are treated alike.
  const bool show = nCmdShow != SW_HIDE;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    was = w->visible;
    w->visible = show;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    // Only a hidden-to-shown change marks the window for painting. The return value is the
    // previous visibility.
    if (show && !was) w->invalid = true;
  }
  if (was != show) {
    SendMessageW(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show) {
      // As on Windows, showing erases the background at once and leaves
      // WM_PAINT for later: what the program draws right after showing
      // the window stays.
      if (HDC dc = GetDC(hWnd)) {
        SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hWnd, dc);
      }
      std::lock_guard<std::recursive_mutex> lk(Lock());
      // The erase has just been sent, so it is cleared here to keep a later paint from erasing
      // over what the program drew.
      if (Window* w = Find(hWnd)) w->needErase = false;
    }
    Changed();
  }
  return was ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only HWND_TOPMOST and HWND_NOTOPMOST have any effect; other insert-after values leave the
    // order alone.
    if (!(uFlags & SWP_NOZORDER)) {
      if (hWndInsertAfter == HWND_TOPMOST) w->topmost = true, w->exStyle |= WS_EX_TOPMOST;
      else if (hWndInsertAfter == HWND_NOTOPMOST) w->topmost = false, w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    }
    const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // A move keeps the size. Example: {10,10,110,60} moved to (20,30) becomes {20,30,120,80}.
    if (!(uFlags & SWP_NOMOVE)) w->rect = {X, Y, X + width, Y + height};
    // A size change takes effect only when it differs from the current size, and then the window
    // is marked for painting.
    if (!(uFlags & SWP_NOSIZE) && (cx != width || cy != height)) {
      w->rect.right = w->rect.left + std::max(0, cx);
      w->rect.bottom = w->rect.top + std::max(0, cy);
      w->invalid = true;
    }
  }
  // Showing and hiding run after the lock is released, because ShowWindow sends messages.
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  Changed();
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  (void)bRepaint;
  // bRepaint is ignored, but a real size change still marks the window for painting.
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w || !lpRect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The result is in screen coordinates, found by adding up the ancestors' offsets through Origin.
  const POINT o = Origin(w);
  *lpRect = {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w || !lpRect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *lpRect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w || !lpPoint) return FALSE;
  const POINT o = Origin(w);
  lpPoint->x -= o.x, lpPoint->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w || !lpPoint) return FALSE;
  const POINT o = Origin(w);
  lpPoint->x += o.x, lpPoint->y += o.y;
  return TRUE;
}

// A null handle on either side stands for the screen, whose origin is (0,0).
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* from = Find(hWndFrom);
  Window* to = Find(hWndTo);
  if ((hWndFrom && !from) || (hWndTo && !to)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const POINT a = from ? Origin(from) : POINT{0, 0}, b = to ? Origin(to) : POINT{0, 0};
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; lpPoints && i < cPoints; ++i) lpPoints[i].x += dx, lpPoints[i].y += dy;
  // The error is cleared because a zero return can be a real zero offset rather than a failure.
  SetLastError(0);
  // The offsets are packed with dx in the low word and dy in the high word. Example: from (110,70)
  // to (100,50) gives dx 10, dy 20, and returns 0x0014000A.
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  std::u16string cls;
  if (lpClassName) {
    // An integer atom is turned into the class name; an unknown atom finds nothing.
    if (IS_INTRESOURCE(lpClassName)) {
      ClassInfo* c = FindClass(lpClassName);
      if (!c) return nullptr;
      cls = c->name;
    } else {
      cls = lpClassName;
    }
  }
  // Only local top-level windows that are not being destroyed are searched. The class is matched
  // without regard to case and the title exactly. The map is ordered by handle, so the match with
  // the lowest handle wins.
  for (const auto& [h, w] : Windows()) {
    if (!IsTopLevel(*w) || w->destroying) continue;
    if (lpClassName && !EqualNoCase(w->cls, cls)) continue;
    if (lpWindowName && w->text != lpWindowName) continue;
    return h;
  }
  // The windows of the other processes of the machine.
  const std::u16string title = lpWindowName ? lpWindowName : u"";
  // Only when no local window matches are other processes searched, with the same class and title
  // filters.
  if (HWND other = FindForeignWindow(lpClassName ? &cls : nullptr, lpWindowName ? &title : nullptr)) return other;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND GetParent(HWND hWnd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  // For a top-level window this is the owner given at creation.
  return w ? w->parent : nullptr;
}

// The low half 2 is below every counter value that CreateWindowExW hands out, so it matches no
// created window, and Find returns null for it.
HWND GetDesktopWindow(void) { return reinterpret_cast<HWND>(static_cast<uint64_t>(getpid()) << 32 | 0x2); }

HWND GetWindow(HWND hWnd, UINT uCmd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  switch (uCmd) {
    // Children are listed in creation order, so the first child is the one created first.
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER: return IsTopLevel(*w) ? w->parent : nullptr;
    case GW_HWNDNEXT: {
      // Only children have siblings here, so a top-level window has no next window.
      Window* p = (w->style & WS_CHILD) ? Find(w->parent) : nullptr;
      if (!p) return nullptr;
      auto it = std::find(p->children.begin(), p->children.end(), hWnd);
      return it != p->children.end() && it + 1 != p->children.end() ? *(it + 1) : nullptr;
    }
    default: return nullptr;
  }
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->inst);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID: return w->id;
    // The style reported always matches the visible flag, even if WS_VISIBLE was cleared from the
    // stored style.
    case GWL_STYLE: return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
  }
  // The dialog indexes are checked before the extra bytes, so on a dialog window they take
  // precedence over the same offsets.
  if (w->dialog) {
    if (nIndex == DWLP_MSGRESULT) return w->msgResult;
    if (nIndex == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dlgProc);
    if (nIndex == DWLP_USER) return w->dlgUser;
  }
  // Any other non-negative index is a byte offset into the extra bytes, and a whole LONG_PTR must
  // fit. Example: with 16 extra bytes, offset 8 reads bytes 8 to 15, and offset 12 fails with
  // ERROR_INVALID_INDEX.
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + nIndex, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  // Saves the field's current value as the return value, then stores the new one.
  auto swap = [&](auto& field, auto value) {
    old = (LONG_PTR)field;
    field = value;
    return old;
  };
  switch (nIndex) {
    case GWLP_WNDPROC: {
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      return old;
    }
    case GWLP_HINSTANCE: {
      old = reinterpret_cast<LONG_PTR>(w->inst);
      w->inst = reinterpret_cast<HINSTANCE>(dwNewLong);
      return old;
    }
    case GWLP_ID: return swap(w->id, dwNewLong);
    case GWL_STYLE: {
      // The old value includes WS_VISIBLE as GetWindowLongPtrW would report it. Visibility then
      // follows the new style, and Changed() lets waiters see the result.
      old = static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
      w->style = static_cast<DWORD>(dwNewLong);
      w->visible = (w->style & WS_VISIBLE) != 0;
      Changed();
      return old;
    }
    case GWL_EXSTYLE: return swap(w->exStyle, static_cast<DWORD>(dwNewLong));
    case GWLP_USERDATA: return swap(w->userData, dwNewLong);
  }
  if (w->dialog) {
    if (nIndex == DWLP_MSGRESULT) return swap(w->msgResult, dwNewLong);
    if (nIndex == DWLP_DLGPROC) {
      old = reinterpret_cast<LONG_PTR>(w->dlgProc);
      w->dlgProc = reinterpret_cast<DLGPROC>(dwNewLong);
      return old;
    }
    if (nIndex == DWLP_USER) return swap(w->dlgUser, dwNewLong);
  }
  // Writes through the same byte-offset rule as the getter and returns the bytes that were there
  // before.
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(&old, w->extra.data() + nIndex, sizeof old);
    std::memcpy(w->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// These 32-bit forms truncate the pointer-sized value to a LONG.
LONG GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text goes through WM_SETTEXT so the window procedure can intercept it. A null string
  // becomes empty text.
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w || !lpString || nMaxCount <= 0) {
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Copies at most nMaxCount-1 units and always adds a terminator. Example: "Hello" with nMaxCount
  // 4 yields "Hel" and returns 3.
  const size_t n = std::min(w->text.size(), static_cast<size_t>(nMaxCount - 1));
  std::memcpy(lpString, w->text.data(), n * sizeof(WCHAR));
  lpString[n] = 0;
  return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hWnd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  return w ? static_cast<int>(w->text.size()) : 0;
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  // Unlike GetWindowTextW, this sets no error on failure.
  if (!w || !lpClassName || nMaxCount <= 0) return 0;
  const size_t n = std::min(w->cls.size(), static_cast<size_t>(nMaxCount - 1));
  std::memcpy(lpClassName, w->cls.data(), n * sizeof(WCHAR));
  lpClassName[n] = 0;
  return static_cast<int>(n);
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w) return 0;
  // Only local records are found, so the process id is always this process's.
  if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(getpid());
  return w->thread;
}

HWND SetFocus(HWND hWnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    // A null handle clears the focus. An unknown handle fails and leaves the focus unchanged.
    if (hWnd && !Find(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = g_focus;
    g_focus = hWnd;
  }
  // The slot is updated under the lock, and the messages go out after it is released. They are
  // sent only when the focus really moves.
  if (old != hWnd) {
    // A window of another thread hears of it when that thread takes its
    // messages: the thread may be busy, or no longer taking any.
    if (old && IsWindow(old)) {
      if (GetWindowThreadProcessId(old, nullptr) == GetCurrentThreadId())
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
      else
        PostMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    }
    // The window gaining focus is told at once, with the previous holder in wParam.
    if (hWnd) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    Changed();
  }
  return old;
}

HWND GetFocus(void) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  return g_focus;
}

BOOL SetForegroundWindow(HWND hWnd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  if (!Find(hWnd)) return FALSE;
  // Sets the foreground and active windows together, without sending any activation messages.
  g_foreground = g_active = hWnd;
  return TRUE;
}

HWND GetForegroundWindow(void) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  return g_foreground;
}

HWND SetActiveWindow(HWND hWnd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  if (hWnd && !Find(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Returns the previous active window; null is a valid new value.
  HWND old = g_active;
  g_active = hWnd;
  return old;
}

HWND GetActiveWindow(void) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  return g_active;
}

// Reorders nothing; only checks that the handle names a window.
BOOL BringWindowToTop(HWND hWnd) { return IsWindow(hWnd); }

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE: {
      // Windows takes the window text from the creation record here.
      return TRUE;
    }
    // Closing destroys the window, and DestroyWindow fails when the call comes from a thread that
    // does not own it.
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before it is compared with SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hWnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETTEXT: {
      {
        std::lock_guard<std::recursive_mutex> lk(Lock());
        Window* w = Find(hWnd);
        if (!w) return FALSE;
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        // Top-level windows republish their new title so other processes can find them by it. A
        // window being destroyed is not republished.
        if (IsTopLevel(*w) && !w->destroying) PublishWindow(hWnd, w->cls, w->text);
      }
      Changed();
      return TRUE;
    }
    case WM_GETTEXT: return GetWindowTextW(hWnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLengthW(hWnd);
    case WM_SETFONT: {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      if (Window* w = Find(hWnd)) w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      Window* w = Find(hWnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Begin and end with no drawing, which validates the window so WM_PAINT is not sent again.
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hWnd, &rc);
      HBRUSH br = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lk(Lock());
        Window* w = Find(hWnd);
        br = w ? w->background : nullptr;
      }
      // With no class brush nothing is erased, and 0 tells the caller the background was left
      // alone.
      if (!br) return 0;
      FillRect(reinterpret_cast<HDC>(wParam), &rc, br);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default: return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A null previous procedure falls back to the default procedure instead of being called.
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : DefWindowProcW(hWnd, Msg, wParam, lParam);
}

// The system menu handle is the window handle with the low bit set; the
// commands it still holds are kept in the window record.
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
  // The first call, or any revert, fills the menu with the standard commands. A revert returns
  // null, as the result is not a menu handle.
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!w->sysMenuMade || bRevert) {
    w->sysMenu = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};
    w->sysMenuMade = true;
  }
  if (bRevert) return nullptr;
  // Window handles are even, so setting the low bit cannot clash with a window handle. Example:
  // window 0x...12 gets menu 0x...13.
  return reinterpret_cast<HMENU>(reinterpret_cast<ULONG_PTR>(hWnd) | 1);
}

namespace {
Window* MenuOwner(HMENU m) {
  const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(m);
  // Clears the low bit to find the window, and accepts only windows whose system menu has been
  // made.
  if (!(v & 1)) return nullptr;
  Window* w = Find(reinterpret_cast<HWND>(v & ~static_cast<ULONG_PTR>(1)));
  return w && w->sysMenuMade ? w : nullptr;
}
}  // namespace

BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = MenuOwner(hMenu);
  if (!w) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // By position, the index counts from the start of the stored commands. Otherwise uPosition is
  // taken as the command value itself.
  if (uFlags & MF_BYPOSITION) {
    if (uPosition >= w->sysMenu.size()) return FALSE;
    w->sysMenu.erase(std::next(w->sysMenu.begin(), uPosition));
    return TRUE;
  }
  if (!w->sysMenu.erase(uPosition)) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  Changed();
  return TRUE;
}

BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return DeleteMenu(hMenu, uPosition, uFlags); }

int GetMenuItemCount(HMENU hMenu) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = MenuOwner(hMenu);
  // A handle that is not a made system menu gives -1.
  return w ? static_cast<int>(w->sysMenu.size()) : -1;
}

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  (void)hInstance;
  // Icons are not drawn; a stock id gives a stable handle.
  return reinterpret_cast<HICON>(reinterpret_cast<ULONG_PTR>(lpIconName) | 0x10000);
}

// Cursors share the icon scheme, so a cursor id and an icon id with equal values give equal
// handles.
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) { return LoadIconW(hInstance, lpCursorName); }

// Only checks that the handle is not null; there is nothing to free.
BOOL DestroyIcon(HICON hIcon) { return hIcon ? TRUE : FALSE; }

// Reports success without playing any sound.
BOOL MessageBeep(UINT uType) {
  (void)uType;
  return TRUE;
}

int MulDiv(int nNumber, int nNumerator, int nDenominator) { return EngMulDiv(nNumber, nNumerator, nDenominator); }
