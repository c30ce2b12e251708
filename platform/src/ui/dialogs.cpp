// Dialogs: templates registered by the program, modeless and modal dialogs
// made from them (dialog units converted with the base units of the
// dialog's font), the dialog window procedure that calls the program's
// dialog procedure, and the dialog item helpers.
#include <algorithm>
#include <cstring>

#include "../internal.h"
#include "ui.h"

namespace plat::ui {
namespace {

// Registry of templates keyed by instance and numeric id. It is heap-allocated once and never
// freed, so it stays valid during process exit. Every caller takes Lock() before reading or
// writing it.
std::map<std::pair<HINSTANCE, int>, const PLAT_DLGTEMPLATE*>& Templates() {
  static auto* m = new std::map<std::pair<HINSTANCE, int>, const PLAT_DLGTEMPLATE*>;
  return *m;
}

// The caller's instance is searched first, then a template registered with a null instance, so a
// template registered under nullptr serves every instance. Only numeric names (IS_INTRESOURCE) can
// ever match.
const PLAT_DLGTEMPLATE* FindTemplate(HINSTANCE inst, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;  // templates are registered by number
  // The id travels in the pointer value itself, so MAKEINTRESOURCEW(101) looks up id 101.
  const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  std::lock_guard<std::recursive_mutex> lk(Lock());
  auto it = Templates().find({inst, id});
  if (it == Templates().end()) it = Templates().find({nullptr, id});
  return it == Templates().end() ? nullptr : it->second;
}

// Base units of a font: average Latin letter width and cell height.
void BaseUnits(HFONT font, int* bx, int* by) {
  // Measurement uses a screen DC. The font is selected only for the measurement, and the previous
  // object is restored before the DC is released.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm = {};
  // If the metrics call fails or reports a zero average width, the fixed fallback of 6 by 13 is
  // used.
  if (GetTextMetricsW(dc, &tm) && tm.tmAveCharWidth > 0) {
    *bx = tm.tmAveCharWidth;
    *by = tm.tmHeight;
  } else {
    *bx = 6, *by = 13;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

// A dialog unit is a quarter of the base width horizontally and an eighth of the base height
// vertically. With bx=8 and by=16, x=10, y=20, cx=40, cy=14 becomes {20, 40, 100, 68}.
RECT ToPixels(int bx, int by, short x, short y, short cx, short cy) {
  const int l = MulDiv(x, bx, 4), t = MulDiv(y, by, 8);
  return {l, t, l + MulDiv(cx, bx, 4), t + MulDiv(cy, by, 8)};
}

// Fonts made for dialogs, by face and size, kept for the process.
HFONT DialogFont(const std::u16string& face, int pixels) {
  // Fonts are keyed by face and pixel height, created on first request and never deleted. Dialogs
  // can therefore share one handle, and it stays valid after any dialog using it is destroyed. The
  // negative height asks CreateFontW for character height rather than cell height.
  static auto* fonts = new std::map<std::pair<std::u16string, int>, HFONT>;
  std::lock_guard<std::recursive_mutex> lk(Lock());
  auto& f = (*fonts)[{face, pixels}];
  if (!f) f = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
  return f;
}

// Returns null when the template is missing, when the dialog window cannot be created, or when the
// dialog procedure destroys the window during WM_INITDIALOG.
HWND MakeDialog(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  const PLAT_DLGTEMPLATE* t = FindTemplate(inst, name);
  if (!t) {
    Trace("ui: no dialog template %u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A null or empty face falls back to MS Shell Dlg, and a point size of 0 is treated as 8.
  const std::u16string face = t->fontFace && *t->fontFace ? t->fontFace : u"MS Shell Dlg";
  // Points become pixels at 96 per inch: 8 pt gives MulDiv(8, 96, 72) = 11, with 10.67 rounded.
  const int pixels = MulDiv(t->pointSize ? t->pointSize : 8, 96, 72);
  HFONT font = DialogFont(face, pixels);
  int bx, by;
  BaseUnits(font, &bx, &by);
  // With a parent, template coordinates are offset by the parent's screen rectangle; without one
  // they are screen coordinates.
  RECT r = ToPixels(bx, by, t->x, t->y, t->cx, t->cy);
  if (parent) {
    RECT pr;
    if (GetWindowRect(parent, &pr)) OffsetRect(&r, pr.left, pr.top);
  }
  // The dialog is always a popup. WS_VISIBLE is held back so the window appears only after
  // WM_INITDIALOG, and only if the template asked for it.
  const DWORD style = (t->style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  HWND dlg = CreateWindowExW(t->exStyle, WC_DIALOG, t->caption ? t->caption : u"", style, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, parent, nullptr, inst, nullptr);
  if (!dlg) return nullptr;
  {
    // Procedure, base units and font are stored before any control exists and before
    // WM_INITDIALOG. This means MapDialogRect and DefDlgProcW already work for the dialog
    // procedure.
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(dlg);
    w->dlgProc = proc;
    w->baseX = bx, w->baseY = by;
    w->fontFace = face;
    w->fontPixels = pixels;
    w->font = font;
  }
  // Controls are created in template order. A control that fails is traced and skipped, and the
  // remaining ones are still made.
  for (UINT i = 0; i < t->itemCount; ++i) {
    const PLAT_DLGITEM& it = t->items[i];
    const RECT cr = ToPixels(bx, by, it.x, it.y, it.cx, it.cy);
    DWORD cs = it.style | WS_CHILD;
    // PLAT_DLGITEM_HIDDEN lives only in the template's exStyle. It suppresses WS_VISIBLE and is
    // stripped before the extended style reaches CreateWindowExW.
    if (!(it.exStyle & PLAT_DLGITEM_HIDDEN)) cs |= WS_VISIBLE;
    HWND c = CreateWindowExW(it.exStyle & ~PLAT_DLGITEM_HIDDEN, it.className, it.text, cs, cr.left, cr.top,
                             cr.right - cr.left, cr.bottom - cr.top, dlg,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(it.id)), inst, nullptr);
    if (!c) {
      Trace("ui: dialog control %d (%s) cannot be created", it.id, ToUtf8(it.className).c_str());
      continue;
    }
    // Every created control gets the dialog's font; FALSE asks for no immediate redraw.
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A picture static names its bitmap in the template text.
    if ((it.style & SS_TYPEMASK) == SS_BITMAP && EqualNoCase(it.className ? it.className : u"", u"Static") &&
        it.text && IS_INTRESOURCE(it.text)) {
      // The bitmap is loaded from the same instance by the numeric id held in the item text.
      if (HBITMAP b = LoadBitmapW(inst, it.text)) SendMessageW(c, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b));
    }
  }
  // The focus candidate is the first child, in children order, that has WS_TABSTOP and is visible
  // and enabled. It stays null if no child qualifies.
  HWND first = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    for (HWND c : Find(dlg)->children) {
      Window* cw = Find(c);
      if (cw && (cw->style & WS_TABSTOP) && cw->visible && cw->enabled) {
        first = c;
        break;
      }
    }
  }
  // A nonzero WM_INITDIALOG return moves focus to the candidate. The procedure may also end or
  // destroy the dialog here, which the next two lines check.
  if (proc && proc(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first) SetFocus(first);
  // Shown only when the template style carries WS_VISIBLE; DialogBoxParamW shows modal dialogs
  // itself.
  if (IsWindow(dlg) && (t->style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOWNORMAL);
  return IsWindow(dlg) ? dlg : nullptr;
}

}  // namespace
}  // namespace plat::ui

using namespace plat;
using namespace plat::ui;

// The id must be 1 to 65535 so it can travel as an integer resource name, and a nonzero item count
// needs an items array. Registering the same instance and id again replaces the earlier entry.
// Only the pointer is stored, so the template must outlive its use.
BOOL Plat_RegisterDialog(HINSTANCE hInstance, int id, const PLAT_DLGTEMPLATE* tmpl) {
  if (!tmpl || id <= 0 || id > 0xFFFF || (tmpl->itemCount && !tmpl->items)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Templates()[{hInstance, id}] = tmpl;
  return TRUE;
}

HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  return MakeDialog(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam);
}

// Runs a nested message loop until EndDialog marks the dialog ended or the window disappears, then
// returns the stored result. Returns -1 if the dialog could not be made.
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  HWND dlg = MakeDialog(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam);
  if (!dlg) return -1;
  // The owner is disabled while the modal dialog runs.
  const bool ownerWasEnabled = hWndParent && IsWindowEnabled(hWndParent);
  // Only an owner that was enabled here is re-enabled afterwards, so an owner already disabled
  // stays disabled.
  if (ownerWasEnabled) EnableWindow(hWndParent, FALSE);
  bool ended = false;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    ended = Find(dlg)->ended;
  }
  // Skipped when the dialog procedure already called EndDialog during WM_INITDIALOG.
  if (!ended) ShowWindow(dlg, SW_SHOWNORMAL);
  INT_PTR result = 0;
  MSG msg;
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      Window* w = Find(dlg);
      // Checked before every GetMessageW. A window that is already gone yields a result of 0.
      if (!w || w->ended) {
        result = w ? w->result : 0;
        break;
      }
    }
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (!got || got == -1) {
      // WM_QUIT ends the dialog and goes on to the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Messages for this dialog or its controls are handled, including dispatch, inside
    // IsDialogMessageW. Messages for other windows go through the normal translate and dispatch.
    if (!IsDialogMessageW(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (ownerWasEnabled) EnableWindow(hWndParent, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

// Only marks the record and hides the window; the modal loop notices at its next check. The posted
// WM_NULL wakes a GetMessageW that would otherwise keep blocking. A modeless dialog is hidden, not
// destroyed.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hDlg);
    if (!w || !w->dialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    w->ended = true;
    w->result = nResult;
  }
  // The modal loop ends at its next message; the dialog hides now.
  ShowWindow(hDlg, SW_HIDE);
  PostMessageW(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !hDlg || !IsWindow(hDlg)) return FALSE;
  // A message for the dialog or one of its controls is handled here: the
  // dialog keys by the dialog, everything else dispatched.
  if (lpMsg->hwnd != hDlg && TopLevel(lpMsg->hwnd) != hDlg) return FALSE;
  // When DialogKey consumes the message, it is not dispatched.
  if (DialogKey(hDlg, *lpMsg)) return TRUE;
  DispatchMessageW(lpMsg);
  return TRUE;
}

// The dialog procedure runs first, and a nonzero return means handled. For most messages the reply
// is msgResult. It is reset to 0 before the call so a value left over from an earlier message is
// never returned.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lk(Lock());
    Window* w = Find(hDlg);
    if (!w) return 0;
    proc = w->dlgProc;
    w->msgResult = 0;
  }
  const INT_PTR handled = proc ? proc(hDlg, Msg, wParam, lParam) : FALSE;
  switch (Msg) {
    // These return the dialog procedure's result itself.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
      if (handled) return handled;
      break;
    default:
      if (handled) {
        std::lock_guard<std::recursive_mutex> lk(Lock());
        Window* w = Find(hDlg);
        return w ? w->msgResult : 0;
      }
  }
  switch (Msg) {
    case WM_CLOSE:
      // Unhandled, closing a dialog is its Cancel button.
      PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    // The client area is filled with the button-face colour; returning 1 reports the background as
    // erased.
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hDlg, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_INITDIALOG: return 0;
    case DM_GETDEFID: return DefaultId(hDlg);
    case DM_SETDEFID: {
      std::lock_guard<std::recursive_mutex> lk(Lock());
      // Stores the new default id for later DM_GETDEFID replies and always reports success.
      if (Window* w = Find(hDlg)) w->defId = static_cast<int>(wParam);
      return TRUE;
    }
    default: return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

// Same formula as ToPixels, using this dialog's stored base units. Fails for windows that are not
// dialogs and for a null rectangle.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hDlg);
  if (!w || !w->dialog || !lpRect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  lpRect->left = MulDiv(lpRect->left, w->baseX, 4);
  lpRect->right = MulDiv(lpRect->right, w->baseX, 4);
  lpRect->top = MulDiv(lpRect->top, w->baseY, 8);
  lpRect->bottom = MulDiv(lpRect->bottom, w->baseY, 8);
  return TRUE;
}

// Computed once from the stock system font and cached for the process; the low word holds the
// width and the high word the height.
LONG GetDialogBaseUnits(void) {
  static LONG units = [] {
    int bx, by;
    BaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &bx, &by);
    return MAKELONG(bx, by);
  }();
  return units;
}

// Linear search of direct children only. When ids repeat, the first match in children order wins.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hDlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND c : w->children) {
    Window* cw = Find(c);
    if (cw && cw->id == nIDDlgItem) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  Window* w = Find(hWnd);
  // A window without WS_CHILD reports 0 regardless of its stored id.
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c ? SendMessageW(c, Msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  return c ? SetWindowTextW(c, lpString) : FALSE;
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  HWND c = GetDlgItem(hDlg, nIDDlgItem);
  if (!c) {
    // When the control is missing, the buffer still receives an empty string if it has room.
    if (lpString && cchMax > 0) lpString[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(c, lpString, cchMax));
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // In signed mode the bits are reinterpreted, so 0xFFFFFFFF is written as -1.
  std::string s = bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
  return SetDlgItemTextW(hDlg, nIDDlgItem, FromUtf8(s).c_str());
}

// Accepts spaces around one run of digits, with a leading minus allowed only when signed. Anything
// else returns 0 and leaves lpTranslated FALSE. For example, " -42 " read as signed gives
// 0xFFFFFFD6 with TRUE.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  if (lpTranslated) *lpTranslated = FALSE;
  WCHAR buf[64] = {};
  GetDlgItemTextW(hDlg, nIDDlgItem, buf, 64);
  std::string s = ToUtf8(buf);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (bSigned && i < s.size() && s[i] == '-') neg = true, ++i;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
  unsigned long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    // The limit is checked after every digit, so the 64-bit accumulator can never overflow.
    if (v > 0xFFFFFFFFull) return 0;  // out of range
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return 0;
  // Signed limits are -2147483648 to 2147483647; unsigned input may go up to 4294967295.
  if (bSigned && v > (neg ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  // Negating in 64 bits and then truncating gives two's complement, so -2147483648 becomes
  // 0x80000000.
  return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// Missing ids in the range are skipped. Only nIDCheckButton is checked; if it lies outside the
// range, every button in the range ends up unchecked. Returns FALSE only when no id in the range
// exists.
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  bool any = false;
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    HWND c = GetDlgItem(hDlg, id);
    if (!c) continue;
    any = true;
    SendMessageW(c, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return any ? TRUE : FALSE;
}
