// The resident status monitor: one instance per class name and machine
// root, a 250 ms tick that reads the language monitor's news from the status
// INI, and the reaction to it (job control, printer status, the status
// dialog).
//
// The running instance is found through a named shared-memory record
// "statmon.<FieldName>" that it holds while it runs: other processes of the
// same root see it, and "uninstall" sets its quit flag there, which the
// monitor reads on its next tick.
#include <string.h>

#include "dbglog.h"
#include "statmon.h"
#include "statmon_ui.h"

namespace {

struct InstanceRecord {
  LONG quit;        // set by "uninstall": end the monitor
  DWORD processId;  // the monitor's process
};
static_assert(sizeof(InstanceRecord) == 8 && offsetof(InstanceRecord, processId) == 4);

HANDLE g_Instance = nullptr;
InstanceRecord* g_Record = nullptr;

std::u16string InstanceName(void) { return std::u16string(u"statmon.") + g_SM.FieldName; }

// Creates the instance record; false when another monitor holds it.
bool ClaimInstance(void) {
  SetLastError(0);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(InstanceRecord),
                                      InstanceName().c_str());
  if (!mapping) return false;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return false;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(InstanceRecord));
  if (!view) {
    CloseHandle(mapping);
    return false;
  }
  g_Instance = mapping;
  g_Record = static_cast<InstanceRecord*>(view);
  InterlockedExchange(&g_Record->quit, 0);
  g_Record->processId = GetCurrentProcessId();
  return true;
}

void ReleaseInstance(void) {
  if (g_Record) UnmapViewOfFile(g_Record);
  if (g_Instance) CloseHandle(g_Instance);
  g_Record = nullptr;
  g_Instance = nullptr;
}

}  // namespace

bool SM_MonitorRunning(void) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, InstanceName().c_str());
  if (!mapping) return false;
  CloseHandle(mapping);
  return true;
}

BOOL SM_PostQuitToMonitor(void) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, InstanceName().c_str());
  if (!mapping) return FALSE;
  auto* record = static_cast<InstanceRecord*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(InstanceRecord)));
  if (record) {
    InterlockedExchange(&record->quit, 1);
    UnmapViewOfFile(record);
  }
  CloseHandle(mapping);
  return record != nullptr;
}

bool SM_QuitRequested(void) { return g_Record && InterlockedCompareExchange(&g_Record->quit, 0, 0) != 0; }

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
  if (SM_MonitorRunning()) {
    DBG_Msg(DBG_INFO, "SM executed");
    return 0;
  }
  DBG_Msg(DBG_INFO, "not found SM");
  Sleep(200);
  if (!ClaimInstance()) {
    DBG_Msg(DBG_INFO, "SM executed");
    return 0;
  }
  DBG_Msg(DBG_INFO, "create WndProc");
  g_SM.CodePage = GetPrivateProfileIntW(SM_LOCAL_SECTION, u"codepage", 0, SM_LOCAL_INI);
  memset(g_SM.ShownCodes, 0, sizeof(g_SM.ShownCodes));
  int exitCode = SM_RunMessageLoop();
  SM_SetPrinterStatus(0);
  ReleaseInstance();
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
