// Window-less front end of the status monitor: the timer is a loop that
// sleeps 250 ms between ticks, and the status dialog is the content it
// would show (kept in g_HeadlessDialog).
#include "dbglog.h"
#include "statmon_ui.h"

SM_HeadlessDialog g_HeadlessDialog;

int SM_RunMessageLoop(void) {
  DBG_Msg(DBG_INFO, "HIDE window");
  while (!SM_QuitRequested()) {
    Sleep(SM_TIMER_MS);
    SM_OnTick();
  }
  return 0;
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
