// Internal records of the user-interface stand-in: windows, their classes,
// the control state the front end shows, the per-thread message queues and
// the change counter the web page follows.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ui_frontend.h"
#include "windows.h"

namespace plat::ui {

struct ListItem {
  std::u16string text;
  LPARAM data = 0;
  bool selected = false;
};

struct ListRow {
  std::vector<std::u16string> cells;  // one per column; cell 0 is the item text
  UINT state = 0;
  LPARAM param = 0;
};

struct Window {
  HWND hwnd = nullptr;
  std::u16string cls;  // class name as registered
  WNDPROC proc = nullptr;
  HINSTANCE inst = nullptr;
  DWORD style = 0, exStyle = 0;
  HWND parent = nullptr;  // child windows: the parent; pop-ups: the owner
  DWORD thread = 0;
  RECT rect = {};  // children: in the parent's client pixels; others: screen pixels
  std::u16string text;
  LONG_PTR id = 0;  // GWLP_ID of a child
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;  // cbWndExtra bytes
  HBRUSH background = nullptr;
  HFONT font = nullptr;
  std::vector<HWND> children;  // creation order
  bool visible = false, enabled = true, invalid = false, topmost = false;
  DWORD paintCount = 0;  // grows when the window's picture may have changed
  bool needErase = false;  // the next BeginPaint erases the background
  bool destroying = false;
  // Dialogs
  bool dialog = false;
  DLGPROC dlgProc = nullptr;
  LONG_PTR msgResult = 0, dlgUser = 0;
  bool ended = false;
  INT_PTR result = 0;
  int defId = 0;  // DM_SETDEFID; 0: the template's default push button, else IDOK
  int baseX = 0, baseY = 0;  // dialog base units (pixels per 4 x 8 dialog units)
  std::u16string fontFace;
  int fontPixels = 0;
  // The system menu commands still present.
  std::set<UINT> sysMenu;
  bool sysMenuMade = false;
  // Painting: the window's own bitmap
  HBITMAP surface = nullptr;
  // Control state
  int check = BST_UNCHECKED;
  std::vector<ListItem> items;  // combo and list boxes
  int cursel = -1;
  UINT limit = 0;  // edit text limit (0 = none)
  int rangeMin = 0, rangeMax = 100, pos = 0;
  HBITMAP image = nullptr;  // SS_BITMAP picture, BS_BITMAP image
  std::vector<std::pair<std::u16string, int>> columns;  // list view: text, width
  std::vector<ListRow> rows;
  HWND buddy = nullptr;
};

// The lock over every window record. Window procedures are never called
// with it held.
std::recursive_mutex& Lock();
// The record behind a handle (nullptr when the window does not exist);
// the caller holds Lock().
Window* Find(HWND h);
// All windows, for the front end (caller holds Lock()).
const std::map<HWND, std::unique_ptr<Window>>& All();
// The top-level window a window belongs to (itself when top level).
HWND TopLevel(HWND h);
bool IsTopLevel(const Window& w);
// Lower-case class name compare.
bool ClassIs(const Window& w, std::u16string_view name);

// Control kinds the front end and the control procedures know.
enum class Ctl { None, Button, Static, Edit, Combo, List, ListView, UpDown, Trackbar };
Ctl KindOf(const Window& w);

// Calls a window procedure (DispatchMessage, SendMessage on the same thread).
LRESULT CallProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Sends the WM_COMMAND notification of a control to its parent.
void Notify(HWND ctl, WORD code);

// The change counter: every change the page shows bumps it.
void Changed();
// Waits until the counter exceeds since or timeoutMs passes; returns it.
DWORD WaitChange(DWORD since, DWORD timeoutMs);

// Runs fn on the window's thread when that thread dispatches the action
// (it is posted as a message, as input would be).
bool PostAction(HWND h, std::function<void()> fn);
// The private message that carries posted actions.
constexpr UINT WM_UI_ACTION = 0x03F0;
bool RunAction(LPARAM id);

// Ensures the window has its bitmap (client size), filled with its
// background when new. Caller holds Lock().
HBITMAP Surface(Window& w);
// The dialog-face colour.
COLORREF FaceColor();

// Drops the timers of a destroyed window. Never called with Lock() held:
// queue locks are taken before the window lock, never after.
void ForgetWindow(HWND h);
// Wakes a thread waiting for messages.
void WakeThread(DWORD thread);
// SendMessage with a time limit; a message not yet started when the time
// runs out is withdrawn (*timedOut).
LRESULT SendTimeout(HWND h, UINT msg, WPARAM wp, LPARAM lp, DWORD timeoutMs, bool* timedOut);
// Control procedures (controls.cpp) and registration of their classes.
void RegisterControlClasses();
LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// Message boxes waiting for the page.
struct MessageBoxRequest {
  int id = 0;
  HWND owner = nullptr;
  std::u16string text, caption;
  UINT type = 0;
  int answer = 0;  // 0 while open
};
std::vector<MessageBoxRequest> OpenMessageBoxes();
bool AnswerMessageBox(int id, int answer);
// Buttons (result ids) of a message box type, default first in order.
std::vector<int> MessageBoxButtons(UINT type);

// A picture of a bitmap handle as a PNG file.
bool EncodePng(HBITMAP bmp, std::vector<uint8_t>* out);

}  // namespace plat::ui

namespace plat::ui {
// Registers a class of the system (dialogs, controls).
void RegisterClassInternal(const WNDCLASSEXW& wc);
// What a user did to a control (or, with id 0, to the dialog), done on the
// window's own thread: "click", "text" (value: the new text), "select"
// (value: item index), "pos" (value: position), "delta" (value: +1 or -1),
// "close". Returns false for an unknown action or control.
bool UserAction(HWND ctl, const std::string& action, const std::string& value);
}  // namespace plat::ui

namespace plat::ui {
// Gives every open message box its default button (the front end stops).
void AnswerAllMessageBoxes();
}  // namespace plat::ui

namespace plat::ui {
// Top-level windows shared with the other processes of the root
// (shared_windows.cpp).
void PublishWindow(HWND h, const std::u16string& cls, const std::u16string& title);
void UnpublishWindow(HWND h);
HWND FindForeignWindow(const std::u16string* cls, const std::u16string* title);
bool IsForeignWindow(HWND h);
bool PostForeign(HWND h, UINT msg, WPARAM wp, LPARAM lp);
}  // namespace plat::ui

namespace plat::ui {
// Dialog keys (keyboard.cpp): what IsDialogMessageW does with a keyboard
// message for the dialog or one of its controls (Tab, Enter, Escape); true
// when it was handled and must not be dispatched.
bool DialogKey(HWND dlg, const MSG& msg);
// The default id of a dialog (DM_GETDEFID), 0 when there is none.
LRESULT DefaultId(HWND dlg);
// A key the user pressed on the page ("Tab", "Shift+Tab", "Enter",
// "Escape", "Space"), queued as keyboard messages for the focused control
// of the dialog (or the dialog). false for an unknown key.
bool PostKey(HWND dlg, const std::string& key);
}  // namespace plat::ui
