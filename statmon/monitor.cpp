// The resident status monitor: one instance per class name and machine
// root, a 250 ms tick that reads the language monitor's news from the status
// INI, and the reaction to it (job control, printer status, the status
// dialog).
//
// The running instance is its main window: a top-level window whose class is
// the program's FieldName, which every process of the root finds with
// FindWindowW. "uninstall" posts WM_QUIT to it.
#include <string.h>

#include "dbglog.h"
#include "statmon.h"
#include "statmon_ui.h"
#include "winuser.h"

namespace {

// Held from the search for a running monitor until this one's window
// exists, so that two monitors started at the same moment do not both run.
HANDLE LockStart(void) {
  std::u16string name = std::u16string(u"statmon.start.") + g_SM.FieldName;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex && WaitForSingleObject(mutex, 10000) == WAIT_TIMEOUT) {
    CloseHandle(mutex);
    return nullptr;  // go on unguarded rather than not at all
  }
  return mutex;
}

void UnlockStart(HANDLE mutex) {
  if (!mutex) return;
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace

bool SM_MonitorRunning(void) { return FindWindowW(g_SM.FieldName, nullptr) != nullptr; }

BOOL SM_PostQuitToMonitor(void) {
  HWND monitor = FindWindowW(g_SM.FieldName, nullptr);
  return monitor && PostMessageW(monitor, WM_QUIT, 0, 0);
}

// The hidden main window of either front end: its timer drives the monitor.
LRESULT SM_MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_SM.CodePage = GetPrivateProfileIntW(SM_LOCAL_SECTION, u"codepage", 0, SM_LOCAL_INI);
      SetTimer(hwnd, SM_TIMER_ID, SM_TIMER_MS, nullptr);
      return 0;
    case WM_TIMER:
      SM_OnTick();
      return 0;
    case WM_SM_EXIT:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, SM_TIMER_ID);
      SM_SetPrinterStatus(0);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void SM_OnTick(void) {
  DWORD codes[SM_MAX_CODES];
  WCHAR storeName[MAX_PATH];
  switch (SM_ReadTick(codes, storeName, MAX_PATH)) {
    case SM_TICK_EXIT:
      memset(g_SM.ShownCodes, 0, sizeof(g_SM.ShownCodes));
      SM_CloseDialog(true);
      break;
    case SM_TICK_CODES:
      lstrcpynW(g_SM.StoredJobNameShown, storeName, MAX_PATH);
      if (SM_HandleJobCodes(codes)) break;
      SM_SetPrinterStatusFromCode(codes[0]);
      SM_ShowPrinterStatus(codes);
      break;
    case SM_TICK_NOTHING:
      break;
  }
}

void SM_CloseDialog(bool reset) {
  SM_DestroyDialog();
  Sleep(64);
  if (reset) SM_ResetAfterClose();
  SM_HideMainWindow();
}

void SM_ShowPrinterStatus(const DWORD codes[SM_MAX_CODES]) {
  if (!SM_ShouldShow(codes)) return;
  SM_PresentDialog(codes, g_SM.StoredJobNameShown);
  memcpy(g_SM.ShownCodes, codes, sizeof(g_SM.ShownCodes));
}

int SM_RunMonitor(void) {
  HANDLE start = LockStart();
  if (SM_MonitorRunning()) {
    DBG_Msg(DBG_INFO, "SM executed");
    UnlockStart(start);
    return 0;
  }
  DBG_Msg(DBG_INFO, "not found SM");
  Sleep(200);
  DBG_Msg(DBG_INFO, "create WndProc");
  const bool created = SM_CreateMainWindow();
  UnlockStart(start);
  if (!created) return 0;
  memset(g_SM.ShownCodes, 0, sizeof(g_SM.ShownCodes));
  int exitCode = SM_RunMessageLoop();
  SM_SetPrinterStatus(0);
  return exitCode;
}

void SM_DialogCommand(int id) {
  switch (id) {
    case IDC_DELETE:
      SM_OnDelete();
      SM_CloseDialog(true);
      break;
    case IDC_CONTINUE:
      if (SM_OnContinue()) SM_CloseDialog(false);
      break;
    default:
      SM_CloseDialog(false);
      break;
  }
}
