// Window front end of the status monitor: the hidden 0 x 0 main window with
// its 250 ms timer, and the modeless, topmost status dialog (template 102)
// with the printer pictures. With a web front end running, the dialog is
// shown on its local page.
#include <stdio.h>
#include <string.h>

#include "dbglog.h"
#include "statmon_ui.h"
#include "ui_frontend.h"
#include "winuser.h"

namespace {

// Hidden main window: created by SM_CreateMainWindow and destroyed after the message loop ends.
// SM_PresentDialog shows it while the dialog is up, and SM_HideMainWindow hides it again.
HWND g_MainWnd = nullptr;
// The modeless status dialog, or null when none is open. The first SM_PresentDialog creates it and
// later calls reuse it. SM_DestroyDialog and the end of the message loop reset it to null so the
// next present creates a new one.
HWND g_Dialog = nullptr;
// Loaded once in SM_CreateMainWindow and freed on each of its failure paths and after the message
// loop; every WM_PAINT of the dialog draws with it.
SM_Pictures g_Pictures = {};
// Content last built by SM_PresentDialog. WM_PAINT draws only from this copy, so it must be
// rebuilt before the dialog is invalidated or the old status would be painted.
SM_DialogContent g_Content;

#define SS_LABEL (SS_LEFT | WS_GROUP)
// Two columns of six labels each, at x 10 and x 230, with rows 32 dialog units apart (y 12, 44, …
// 172). Continue starts hidden; SM_PresentDialog decides each time whether it is shown.
const PLAT_DLGITEM kStatusItems[] = {
    {IDC_GROUP, u"Button", 5, 0, 330, 229, BS_GROUPBOX, 0, u"Status Message"},
    {1001, u"Static", 10, 12, 100, 20, SS_LABEL, 0, u""},
    {1002, u"Static", 10, 44, 100, 20, SS_LABEL, 0, u""},
    {1003, u"Static", 10, 76, 100, 20, SS_LABEL, 0, u""},
    {1004, u"Static", 10, 108, 100, 20, SS_LABEL, 0, u""},
    {1005, u"Static", 10, 140, 100, 20, SS_LABEL, 0, u""},
    {1006, u"Static", 10, 172, 100, 20, SS_LABEL, 0, u""},
    {1007, u"Static", 230, 12, 100, 20, SS_LABEL, 0, u""},
    {1008, u"Static", 230, 44, 100, 20, SS_LABEL, 0, u""},
    {1009, u"Static", 230, 76, 100, 20, SS_LABEL, 0, u""},
    {1010, u"Static", 230, 108, 100, 20, SS_LABEL, 0, u""},
    {1011, u"Static", 230, 140, 100, 20, SS_LABEL, 0, u""},
    {1012, u"Static", 230, 172, 100, 20, SS_LABEL, 0, u""},
    {IDB_LOGO, u"Static", 10, 204, 80, 22, SS_BITMAP, 0, MAKEINTRESOURCEW(IDB_LOGO)},
    {IDC_CONTINUE, u"Button", 230, 204, 45, 18, BS_PUSHBUTTON | WS_TABSTOP, PLAT_DLGITEM_HIDDEN, u"Continue"},
    {IDC_DELETE, u"Button", 285, 204, 45, 18, BS_PUSHBUTTON | WS_TABSTOP, 0, u"Delete"},
};
// The item count comes from the array size, so a row added to kStatusItems needs no other change
// here.
const PLAT_DLGTEMPLATE kStatusDialog = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, SM_DLG_CX, SM_DLG_CY, SM_CAPTION, u"Courier New", 10,
    kStatusItems, sizeof(kStatusItems) / sizeof(kStatusItems[0])};

// Must run before CreateDialogParamW looks up IDD_STATUS. Each bitmap is taken from the picture
// folder as "<id>.png", e.g. "<folder>/<IDB_LOGO>.png".
void RegisterResources(void) {
  Plat_RegisterDialog(nullptr, IDD_STATUS, &kStatusDialog);
  const std::string folder = SM_PictureFolder();
  for (int id : {IDB_LOGO, IDB_UPPER, IDB_UPPER_MASK, IDB_LOWER, IDB_LOWER_MASK, IDB_LOWER_FAULT})
    Plat_RegisterBitmapFile(nullptr, id, (folder + "/" + std::to_string(id) + ".png").c_str());
}

// Any message it does not handle returns FALSE so the default dialog handling runs.
INT_PTR MsgDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_CLOSE:
      // The close box does not destroy the window here; SM_CloseDialog decides what happens.
      SM_CloseDialog(false);
      return TRUE;
    case WM_COMMAND:
      // Only these three commands are forwarded. IDCANCEL arrives from Escape through
      // IsDialogMessageW in the message loop.
      if (LOWORD(wParam) == IDC_DELETE || LOWORD(wParam) == IDC_CONTINUE || LOWORD(wParam) == IDCANCEL) {
        SM_DialogCommand(LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dlg, &ps);
      // With no device context there is nothing to draw into, so the message is reported as
      // handled and EndPaint is not called.
      if (!dc) {
        DBG_Msg(DBG_ERROR, "dialog dc is null!");
        return TRUE;
      }
      RECT client;
      GetClientRect(dlg, &client);
      // The picture is scaled to the current client size, not to the template size.
      SM_DrawDialog(dc, client.right, client.bottom, g_Content, g_Pictures, false);
      EndPaint(dlg, &ps);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Starts the web front end when asked and publishes its address in the
// settings key (and on standard output).
void StartWebPage(void) {
  // A negative port means no web front end was asked for; the window front end then works alone.
  if (g_SM.WebPort < 0) return;
  char address[128] = {};
  // A failed start is reported on standard error but does not stop the monitor; no address is
  // published then.
  if (!Ui_StartWebFrontEnd(g_SM.WebPort, address, sizeof(address))) {
    fprintf(stderr, "statmon: cannot serve the status page on port %d\n", g_SM.WebPort);
    return;
  }
  printf("status page: %s\n", address);
  fflush(stdout);
  HKEY key = nullptr;
  if (MISC_OpenRegKey(&key)) {
    // The registry value holds the UTF-16 text with its terminator: a 21-character address is
    // stored as (21 + 1) * 2 = 44 bytes.
    std::u16string text = plat::FromUtf8(address);
    RegSetValueExW(key, SM_ADDRESS_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  }
}

void StopWebPage(void) {
  // Nothing to undo when the web front end never started, e.g. port negative or start failed.
  if (!Ui_WebFrontEndRunning()) return;
  HKEY key = nullptr;
  if (MISC_OpenRegKey(&key)) {
    // Removes the address StartWebPage published, so the key does not point at a page that is no
    // longer served.
    RegDeleteValueW(key, SM_ADDRESS_VALUE);
    RegCloseKey(key);
  }
  Ui_StopWebFrontEnd();
}

}  // namespace

bool SM_CreateMainWindow(void) {
  RegisterResources();
  // Pictures are loaded before the class is registered, so both failure paths below must free
  // them.
  SM_LoadPictures(&g_Pictures);
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SM_MainWndProc;
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // The class name also names the window; other processes find the monitor by it.
  wc.lpszClassName = g_SM.FieldName;
  if (!RegisterClassW(&wc)) {
    DBG_Msg(DBG_ERROR, "RegisterClass fail!");
    SM_FreePictures(&g_Pictures);
    return false;
  }
  g_MainWnd = CreateWindowExW(0, g_SM.FieldName, SM_CAPTION, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!g_MainWnd) {
    DBG_Msg(DBG_ERROR, "create window fail!");
    SM_FreePictures(&g_Pictures);
    return false;
  }
  HMENU menu = GetSystemMenu(g_MainWnd, FALSE);
  // Leaves the system menu of the hidden window without size, move, minimise, maximise and restore
  // entries.
  for (UINT command : {SC_SIZE, SC_MOVE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) DeleteMenu(menu, command, MF_BYCOMMAND);
  DBG_Msg(DBG_INFO, "HIDE window");
  ShowWindow(g_MainWnd, SW_HIDE);
  // Clears the record of codes already shown, so the first status after start counts as new.
  memset(g_SM.ShownCodes, 0, sizeof(g_SM.ShownCodes));
  // Started last, only once the window exists; a failure here does not fail creation.
  StartWebPage();
  return true;
}

int SM_RunMessageLoop(void) {
  MSG msg = {};
  // Ends on WM_QUIT (0) or an error (-1); msg.wParam then holds the quit code returned below.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // IsDialogMessageW gives the modeless dialog Tab, Enter and Escape handling. A message it
    // handled must not be dispatched a second time.
    if (g_Dialog && IsDialogMessageW(g_Dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Teardown order: dialog, then its owner window, then the web page, then the pictures the paint
  // code uses.
  if (g_Dialog) DestroyWindow(g_Dialog);
  g_Dialog = nullptr;
  if (IsWindow(g_MainWnd)) DestroyWindow(g_MainWnd);
  g_MainWnd = nullptr;
  StopWebPage();
  SM_FreePictures(&g_Pictures);
  return static_cast<int>(msg.wParam);
}

void SM_PresentDialog(const DWORD codes[SM_MAX_CODES], const WCHAR* storeName) {
  // A dialog already open is reused. The main window is hidden now and shown again near the end of
  // this function.
  if (g_Dialog) {
    DBG_Msg(DBG_INFO, "HIDE hMainWND");
    ShowWindow(g_MainWnd, SW_HIDE);
  } else {
    g_Dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_STATUS), g_MainWnd, MsgDlgProc, 0);
    if (!g_Dialog) {
      DBG_Msg(DBG_ERROR, "Create Dialog fail!");
      return;
    }
  }
  // The drawing follows the dialog's own geometry.
  RECT units = {0, 0, 4, 8};
  // Four by eight dialog units are one horizontal and one vertical base unit, so the mapped
  // rectangle gives the base units in pixels.
  MapDialogRect(g_Dialog, &units);
  SM_SetDialogBaseUnits(units.right, units.bottom);
  RECT client;
  GetClientRect(g_Dialog, &client);
  // Builds the content for the client size of the dialog as it is now; labels, captions and the
  // Continue choice all come from g_Content.
  SM_BuildDialogContent(codes, storeName, client.right, client.bottom, &g_Content);

  SetWindowTextW(g_Dialog, g_Content.caption.c_str());
  SetDlgItemTextW(g_Dialog, IDC_GROUP, g_Content.group.c_str());
  SetDlgItemTextW(g_Dialog, IDC_DELETE, g_Content.deleteText.c_str());
  SetDlgItemTextW(g_Dialog, IDC_CONTINUE, g_Content.continueText.c_str());
  // Every label is cleared first. If the last call showed five labels and this one shows two, the
  // other three would otherwise keep their old text.
  for (int id = IDC_LABEL_FIRST; id < IDC_LABEL_FIRST + SM_MAX_LABELS; ++id) SetDlgItemTextW(g_Dialog, id, u"");
  for (int i = 0; i < g_Content.count; ++i)
    SetDlgItemTextW(g_Dialog, g_Content.labels[i].id, g_Content.labels[i].text.c_str());
  // Topmost without moving or resizing, so the placement from the template stays.
  SetWindowPos(g_Dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  ShowWindow(g_Dialog, SW_SHOW);
  InvalidateRect(g_Dialog, nullptr, TRUE);

  HWND cont = GetDlgItem(g_Dialog, IDC_CONTINUE);
  ShowWindow(cont, g_Content.showContinue ? SW_SHOW : SW_HIDE);
  // Focus goes to Continue when it is shown, otherwise to Delete, so Enter always hits a visible
  // button.
  SetFocus(g_Content.showContinue ? cont : GetDlgItem(g_Dialog, IDC_DELETE));
  ShowWindow(g_MainWnd, SW_SHOW);
  SetForegroundWindow(g_Dialog);
  SetActiveWindow(g_Dialog);
}

void SM_DestroyDialog(void) {
  // Only the dialog goes; the hidden main window and the message loop keep running.
  if (g_Dialog) DestroyWindow(g_Dialog);
  g_Dialog = nullptr;
}

void SM_HideMainWindow(void) {
  DBG_Msg(DBG_INFO, "HIDE window");
  // Null before SM_CreateMainWindow succeeds or after the loop ended; nothing is hidden then.
  if (g_MainWnd) ShowWindow(g_MainWnd, SW_HIDE);
}
