// Status exchange with the status monitor through StatusMonitorV3.ini:
// the job identity, the status code list, the message number and its time
// stamp. The status monitor runs in the user's session and polls the file.
#include "dbglog.h"
#include "langmon.h"
#include "plat.h"

BOOL LM_WriteProfile(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  if (!StatusIniPath[0]) return FALSE;
  for (int attempt = 0; attempt < 3; ++attempt)
    if (WritePrivateProfileStringW(section, key, value, StatusIniPath)) return TRUE;
  return FALSE;
}

BOOL LM_CallSM(DWORD message, LPCWSTR list) {
  DBG_Scope trace("LM_CallSM");
  // The NT family never starts the status monitor from here: it runs in
  // the user's session and is started there.
  DBG_Msg(DBG_INFO, "through ini");
  WCHAR text[32];
  Plat_snwprintf(text, 32, u"%d", static_cast<int>(message));
  LM_WriteProfile(u"Printer Information", u"Message", text);
  LM_WriteProfile(u"Printer Information", u"Status", list ? list : u"");
  Plat_snwprintf(text, 32, u"%ld", static_cast<long>(GetTickCount()));
  LM_WriteProfile(u"Printer Information", u"LastMsg", text);
  return TRUE;
}

BOOL LM_CloseSM(void) {
  DBG_Msg(DBG_INFO, "using ini");
  LM_CallSM(WM_SM_EXIT, u"");
  return TRUE;
}
