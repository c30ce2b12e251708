// The status monitor's side of StatusMonitorV3.ini: process state, the
// localisation texts of smen.ini, reading the language monitor's news each
// timer tick, and the effects of the dialog's buttons on the file.
#include <string.h>

#include "dbglog.h"
#include "statmon.h"

SM_ProcessState g_SM;

bool SM_IsNT(void) { return (g_SM.OSVersion & 0xFFFF) > MISC_OS_NT_THRESHOLD; }

void SM_InitProcess(const char* programPath) {
  DBG_SetModuleKind(DBG_KIND_SM);
  // Every field starts at zero. This includes ShownCodes, so any first code list differs from what
  // is shown, and LastMsg, so any nonzero "LastMsg" counts as news. The next lines then give two
  // fields a value other than zero.
  memset(&g_SM, 0, sizeof(g_SM));
  // SM_STATUS_UNKNOWN rather than 0, so that the first SM_SetPrinterStatus (even of 0) is not
  // skipped as equal to the status set last.
  g_SM.LastPrinterStatus = SM_STATUS_UNKNOWN;
  g_SM.WebPort = -1;
  MISC_GetPathName(g_SM.StatusIniPath, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI_CHECKED);

  // FieldName: the program's file name without folder and extension.
  std::string path = programPath ? programPath : "statmon";
  // Examples: "C:\dir\statmon.exe" gives "statmon"; "dir/" leaves an empty base, which becomes
  // "statmon"; ".cfg" keeps its dot because dot > 0 is required.
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  if (base.empty()) base = "statmon";
  // lstrcpynW cuts longer names to MAX_PATH - 1 characters plus the terminator.
  lstrcpynW(g_SM.FieldName, plat::FromUtf8(base).c_str(), MAX_PATH);
  DBG_Msg(DBG_INFO, "FieldName = %s", base.c_str());

  g_SM.OSVersion = MISC_GetOSVersion() & 0xFFFF;
}

std::u16string SM_LocalText(const WCHAR* key, const WCHAR* defaultText) {
  WCHAR text[512];
  GetPrivateProfileStringW(SM_LOCAL_SECTION, key, defaultText, text, 512, SM_LOCAL_INI);
  return text;
}

std::u16string SM_MessageText(DWORD code, const WCHAR* storedJobName) {
  for (const StatusMessage& row : StatusMessageTable) {
    if (row.code != code) continue;
    std::u16string text = SM_LocalText(row.key, row.text);
    // Code 277 appends the stored job's name and a full stop. For example, name "report" gives
    // "Store job name change to report." A null name yields the text, a space and the stop. The
    // 1024-character buffer truncates longer results.
    if (code == SM_CODE_STORE_RENAMED) {
      WCHAR joined[1024];
      Plat_snwprintf(joined, 1024, u"%s %s.", text.c_str(), storedJobName ? storedJobName : u"");
      text = joined;
    }
    return text;
  }
  return std::u16string();
}

BOOL SM_WriteProfile(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  // An empty path writes nothing, with no tries. The three tries follow each other without a
  // pause.
  if (!g_SM.StatusIniPath[0]) return FALSE;
  for (int attempt = 0; attempt < 3; ++attempt)
    if (WritePrivateProfileStringW(section, key, value, g_SM.StatusIniPath)) return TRUE;
  return FALSE;
}

// Accepts only blanks, at least one digit, then blanks: " 265 " is 265 and ok, "26a" and "" are
// not ok. Accumulation stops once the value reaches 0xFFFFFFFFFF. The digits left over then make
// ok false, so the 64-bit value cannot overflow.
static ULONGLONG ParseNumber(const WCHAR* text, bool* ok) {
  while (*text == u' ' || *text == u'\t') ++text;
  ULONGLONG value = 0;
  const WCHAR* start = text;
  while (*text >= u'0' && *text <= u'9' && value < 0xFFFFFFFFFFull) value = value * 10 + (*text++ - u'0');
  while (*text == u' ' || *text == u'\t') ++text;
  *ok = text != start && *text == 0;
  return value;
}

// Example: "33|StoreName|Job1|112|abc|265" gives codes {33, 265}, store name "Job1" and returns 2.
// Order and duplicates are kept, and at most 48 codes are kept. The zero fill matters because
// callers compare all 48 slots with memcmp.
int SM_ParseStatusList(const WCHAR* list, DWORD codes[SM_MAX_CODES], WCHAR* storeName, size_t storeNameChars) {
  memset(codes, 0, SM_MAX_CODES * sizeof(DWORD));
  if (storeName && storeNameChars) storeName[0] = 0;
  std::u16string text = list ? list : u"";
  int count = 0;
  size_t pos = 0;
  bool nameNext = false;
  while (pos < text.size()) {
    size_t bar = text.find(u'|', pos);
    if (bar == std::u16string::npos) bar = text.size();
    std::u16string item = text.substr(pos, bar - pos);
    pos = bar + 1;
    if (nameNext) {
      nameNext = false;
      // "StoreName" as the last item leaves the name empty; a longer name is truncated to
      // storeNameChars.
      if (storeName && storeNameChars) lstrcpynW(storeName, item.c_str(), static_cast<int>(storeNameChars));
      continue;
    }
    if (item == u"StoreName") {
      nameNext = true;
      continue;
    }
    bool ok = false;
    ULONGLONG code = ParseNumber(item.c_str(), &ok);
    // Empty items, text and 0 are no status codes; 112 (busy with another
    // job) is not an error to show.
    if (!ok || code == 0 || code > 0xFFFFFFFFull || code == SM_CODE_BUSY) continue;
    if (count < SM_MAX_CODES) codes[count++] = static_cast<DWORD>(code);
  }
  return count;
}

SM_TickAction SM_ReadTick(DWORD codes[SM_MAX_CODES], WCHAR* storeName, size_t storeNameChars) {
  UINT message = GetPrivateProfileIntW(SM_INI_PRINTER, u"Message", 0, g_SM.StatusIniPath);
  if (message == WM_SM_EXIT) return SM_TICK_EXIT;
  if (message != WM_SM_PSTATUS) return SM_TICK_NOTHING;

  WCHAR text[64];
  GetPrivateProfileStringW(SM_INI_PRINTER, u"LastMsg", u"0", text, 64, g_SM.StatusIniPath);
  bool ok = false;
  ULONGLONG lastMsg = ParseNumber(text, &ok);
  // LastMsg is recorded before the list is parsed. A list without codes is therefore consumed too
  // and is not read again on the next tick.
  if (!ok || lastMsg == 0 || lastMsg == g_SM.LastMsg) return SM_TICK_NOTHING;
  g_SM.LastMsg = lastMsg;

  WCHAR list[2048];
  GetPrivateProfileStringW(SM_INI_PRINTER, u"Status", u"", list, 2048, g_SM.StatusIniPath);
  int count = SM_ParseStatusList(list, codes, storeName, storeNameChars);
  if (count == 0) {
    DBG_Msg(DBG_INFO, "WndProc: no error");
    return SM_TICK_NOTHING;
  }
  // Comparing the whole array is exact because unused slots are zero in both; ShownCodes is not
  // changed here.
  if (memcmp(codes, g_SM.ShownCodes, sizeof(g_SM.ShownCodes)) == 0) {
    DBG_Msg(DBG_INFO, "WndProc: Error status same");
    return SM_TICK_NOTHING;
  }
  return SM_TICK_CODES;
}

bool SM_HandleJobCodes(const DWORD codes[SM_MAX_CODES]) {
  bool done = false;
  // The scan stops at the first zero slot. A list holding both 117 and 118 runs both, in list
  // order, and any success counts.
  for (int i = 0; i < SM_MAX_CODES && codes[i]; ++i) {
    if (codes[i] == SM_CODE_CANCEL_JOB && SM_JobControl(SM_JOB_CANCEL)) done = true;
    if (codes[i] == SM_CODE_RESTART_JOB && SM_JobControl(SM_JOB_RESTART)) done = true;
  }
  return done;
}

bool SM_ShouldShow(const DWORD codes[SM_MAX_CODES]) {
  // A missing "ShowCorSM" reads as 1, so the dialog is shown.
  if (GetPrivateProfileIntW(SM_INI_PRINTER, u"ShowCorSM", 1, g_SM.StatusIniPath) == 0) return false;
  return memcmp(codes, g_SM.ShownCodes, sizeof(g_SM.ShownCodes)) != 0;
}

bool SM_OnContinue(void) {
  if (SM_WriteProfile(SM_INI_PRINTER, u"ContinuePrint", u"1")) return true;
  // If the write fails, a value already reading 1 still counts as continued.
  if (GetPrivateProfileIntW(SM_INI_PRINTER, u"ContinuePrint", 0, g_SM.StatusIniPath) == 1) {
    DBG_Msg(DBG_INFO, "R ContinuePrint == 1");
    return true;
  }
  DBG_Msg(DBG_ERROR, "R/W ContinuePrint == 0");
  return false;
}

// The result of SM_JobControl is not checked.
void SM_OnDelete(void) { SM_JobControl(SM_JOB_CANCEL); }

void SM_ResetAfterClose(void) {
  // "Message" 0 makes later ticks return nothing until the language monitor writes again. Clearing
  // ShownCodes lets the same list be shown again. LastMsg is kept, so the list already read is not
  // taken again.
  SM_WriteProfile(SM_INI_PRINTER, u"Message", u"0");
  SM_SetPrinterStatus(0);
  memset(g_SM.ShownCodes, 0, sizeof(g_SM.ShownCodes));
  g_SM.StoredJobNameShown[0] = 0;
}
