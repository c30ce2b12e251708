// Status exchange with the status monitor through StatusMonitorV3.ini:
// the job identity, the status code list, the message number and its time
// stamp. The status monitor runs in the user's session and polls the file;
// it writes back "ContinuePrint" when the user presses Continue.
#include <string>

#include "dbglog.h"
#include "langmon.h"
#include "misc.h"
#include "plat.h"

namespace {

// The status monitor's top-level window (class "statmon"). This platform
// keeps no list of top-level windows across processes, so no window is
// ever found; the only caller is the Windows 9x path, which the NT-family
// platform never takes.
HANDLE FindStatusMonitorWindow() { return nullptr; }

}  // namespace

BOOL LM_WriteProfile(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  if (!StatusIniPath[0]) return FALSE;
  for (int attempt = 0; attempt < 3; ++attempt)
    if (WritePrivateProfileStringW(section, key, value, StatusIniPath)) return TRUE;
  DBG_Msg(DBG_ERROR, "write %s failed", plat::ToUtf8(key).c_str());
  return FALSE;
}

HANDLE LM_ShowSM(void) {
  DBG_Scope trace("LM_ShowSM");
  if (HANDLE window = FindStatusMonitorWindow()) {
    DBG_Msg(DBG_INFO, "SM executed");
    return window;
  }
  DBG_Msg(DBG_INFO, "EXEC SM");
  char command[MAX_PATH * 2] = {};
  if (WideCharToMultiByte(CP_ACP, 0, SmCommandLine, -1, command, sizeof(command), nullptr, nullptr) <= 0)
    return nullptr;
  if (WinExec(command, SW_HIDE) < 32) return nullptr;
  return FindStatusMonitorWindow();
}

BOOL LM_CallSM(DWORD message, LPCWSTR list) {
  DBG_Scope trace("LM_CallSM");
  // Only the Windows 9x class starts the status monitor from here; on the
  // NT family it runs in the user's session and is started there.
  if (g_OSVersion <= MISC_OS_NT_THRESHOLD && !LM_ShowSM()) DBG_Msg(DBG_INFO, "SM not found!");
  DBG_Msg(DBG_INFO, "through ini");
  // Message, Status, LastMsg in this order: the status monitor reacts to a
  // new LastMsg while Message is 1027, then reads Status.
  WCHAR text[32];
  Plat_snwprintf(text, 32, u"%d", static_cast<int>(message));
  LM_WriteProfile(u"Printer Information", u"Message", text);
  LM_WriteProfile(u"Printer Information", u"Status", list ? list : u"");
  Plat_snwprintf(text, 32, u"%ld", static_cast<long>(GetTickCount()));
  LM_WriteProfile(u"Printer Information", u"LastMsg", text);
  return TRUE;
}

BOOL LM_CloseSM(void) {
  DBG_Scope trace("LM_CloseSM");
  DBG_Msg(DBG_INFO, "using ini");
  LM_CallSM(WM_SM_EXIT, u"");
  return TRUE;
}
