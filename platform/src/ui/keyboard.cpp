// Keyboard use of dialogs: the keys the page sends arrive as WM_KEYDOWN /
// WM_KEYUP messages in the program's queue, for the focused control, and
// IsDialogMessageW gives them their dialog meaning as Windows does: Tab and
// Shift+Tab move the focus between the enabled, visible WS_TABSTOP controls
// in template order, Enter chooses the focused push button or else the
// default one (DM_GETDEFID, IDOK when there is none), Escape is IDCANCEL.
// Space on a button or check box is the control's own (controls.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

bool IsPushButton(const Window& w) {
  if (KindOf(w) != Ctl::Button) return false;
  const DWORD type = w.style & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The focused window when it is a control of dlg, else nullptr.
HWND FocusIn(HWND dlg) {
  const HWND focus = GetFocus();
  return focus && focus != dlg && TopLevel(focus) == dlg ? focus : nullptr;
}

UINT KeyOf(const std::string& name) {
  if (name == "Tab") return VK_TAB;
  if (name == "Enter") return VK_RETURN;
  if (name == "Escape") return VK_ESCAPE;
  if (name == "Space") return VK_SPACE;
  return 0;
}

}  // namespace

LRESULT DefaultId(HWND dlg) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(dlg);
  if (!w || !w->dialog) return 0;
  int id = w->defId;
  if (!id) {
    for (HWND c : w->children) {
      const Window* cw = Find(c);
      if (cw && KindOf(*cw) == Ctl::Button && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        id = static_cast<int>(cw->id);
        break;
      }
    }
  }
  if (!id) id = IDOK;
  return MAKELONG(static_cast<WORD>(id), DC_HASDEFID);
}

bool DialogKey(HWND dlg, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  switch (msg.wParam) {
    case VK_TAB: {
      const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      if (HWND next = GetNextDlgTabItem(dlg, FocusIn(dlg), back ? TRUE : FALSE)) SetFocus(next);
      return true;
    }
    case VK_RETURN: {
      // A focused push button is the default for the moment.
      HWND button = nullptr;
      int id = 0;
      if (HWND focus = FocusIn(dlg)) {
        std::lock_guard<std::recursive_mutex> lk(Lock());
        const Window* w = Find(focus);
        if (w && IsPushButton(*w)) button = focus, id = static_cast<int>(w->id);
      }
      if (!button) {
        const LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
        id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
        button = GetDlgItem(dlg, id);
      }
      // A disabled default button takes no Enter.
      if (button && (!IsWindowEnabled(button) || !IsWindowVisible(button))) return true;
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
      return true;
    }
    case VK_ESCAPE:
      SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      return true;
    default:
      return false;
  }
}

bool PostKey(HWND dlg, const std::string& key) {
  const bool shift = key.rfind("Shift+", 0) == 0;
  const UINT vk = KeyOf(shift ? key.substr(6) : key);
  if (!vk) return false;
  HWND target = FocusIn(dlg);
  if (!target) target = dlg;
  // As the keyboard would: key down, key up; Shift held around them.
  if (shift) PostMessageW(target, WM_KEYDOWN, VK_SHIFT, 1);
  PostMessageW(target, WM_KEYDOWN, vk, 1);
  PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
  if (shift) PostMessageW(target, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC0000001u));
  return true;
}

}  // namespace plat::ui

using namespace plat;
using namespace plat::ui;

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* dlg = Find(hDlg);
  if (!dlg) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::vector<HWND> stops;
  for (HWND c : dlg->children) {
    const Window* cw = Find(c);
    if (cw && (cw->style & WS_TABSTOP) && cw->visible && cw->enabled && !cw->destroying) stops.push_back(c);
  }
  if (stops.empty()) return hCtl;
  auto at = std::find(stops.begin(), stops.end(), hCtl);
  if (at == stops.end()) {
    // From a control that is no tab stop: the next stop after it in template order.
    const auto& all = dlg->children;
    auto pos = std::find(all.begin(), all.end(), hCtl);
    if (hCtl && pos != all.end()) {
      const auto index = pos - all.begin();
      if (!bPrevious) {
        for (HWND s : stops)
          if (std::find(all.begin(), all.end(), s) - all.begin() > index) return s;
        return stops.front();
      }
      for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        if (std::find(all.begin(), all.end(), *it) - all.begin() < index) return *it;
      return stops.back();
    }
    return bPrevious ? stops.back() : stops.front();
  }
  const size_t i = static_cast<size_t>(at - stops.begin());
  if (bPrevious) return stops[(i + stops.size() - 1) % stops.size()];
  return stops[(i + 1) % stops.size()];
}
