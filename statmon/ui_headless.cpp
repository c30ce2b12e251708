// Window-less front end of the status monitor: the hidden main window and
// its 250 ms timer are real (other processes find the monitor by it), but
// the status dialog is only the content it would show (kept in
// g_HeadlessDialog), for use where no page is served and by the tests.
#include <string.h>

#include "dbglog.h"
#include "statmon_ui.h"
#include "winuser.h"

SM_HeadlessDialog g_HeadlessDialog;

namespace {

HWND g_MainWnd = nullptr;

}  // namespace

bool SM_CreateMainWindow(void) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = SM_MainWndProc;
  wc.lpszClassName = g_SM.FieldName;
  if (!RegisterClassW(&wc)) {
    DBG_Msg(DBG_ERROR, "RegisterClass fail!");
    return false;
  }
  g_MainWnd = CreateWindowExW(0, g_SM.FieldName, SM_CAPTION, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!g_MainWnd) {
    DBG_Msg(DBG_ERROR, "create window fail!");
    return false;
  }
  DBG_Msg(DBG_INFO, "HIDE window");
  memset(g_SM.ShownCodes, 0, sizeof(g_SM.ShownCodes));
  return true;
}

int SM_RunMessageLoop(void) {
  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (IsWindow(g_MainWnd)) DestroyWindow(g_MainWnd);
  g_MainWnd = nullptr;
  UnregisterClassW(g_SM.FieldName, nullptr);
  return static_cast<int>(msg.wParam);
}

void SM_PresentDialog(const DWORD codes[SM_MAX_CODES], const WCHAR* storeName) {
  if (g_HeadlessDialog.open) DBG_Msg(DBG_INFO, "HIDE hMainWND");
  SIZE client = SM_DialogClientSize();
  SM_BuildDialogContent(codes, storeName, client.cx, client.cy, &g_HeadlessDialog.content);
  g_HeadlessDialog.open = true;
  g_HeadlessDialog.presented++;
}

void SM_DestroyDialog(void) { g_HeadlessDialog.open = false; }

void SM_HideMainWindow(void) { DBG_Msg(DBG_INFO, "HIDE window"); }
