// Debug log shared by every deliverable.
//
// Each function traces its entry and exit (DBG_In / DBG_Out, or DBG_Scope in
// C++ code) and logs messages with a level (DBG_Msg). Output goes to the
// debugger output (OutputDebugStringW) and, when the printer data asks for
// it, to the shared file "<Common Documents>/GDI_Driver.log", one line per
// message in the ANSI code page followed by CR LF.
//
// What is logged is switched per printer through printer-data DWORD values
// read by DBG_LoadConfig: "DebugLevel" (0 off, 1 everything including the
// entry/exit trace, n > 1 messages of level n or higher), "WMsg2File"
// (also write the file) and one switch per module kind ("LM", "SM", "UI",
// "Drv", "DLL32").
//
// Formats are narrow printf formats (UTF-8) with printf arguments. WCHAR
// strings are passed converted: plat::ToUtf8(text).c_str().
//
// Secrets (passwords, PINs, authorisation and order codes) are never passed
// to the log: log DBG_Mask(secret) in their place, which prints "***" for a
// set value and "" for an empty one.
#pragma once

#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

// Module kinds; each deliverable fixes its own at start-up.
#define DBG_KIND_LM 1     // language monitor, tag "LM::", indent "@"
#define DBG_KIND_SM 2     // status monitor: the log has empty bodies (writes nothing)
#define DBG_KIND_UI 3     // printer-interface driver, tag "UI::", indent "+"
#define DBG_KIND_DRV 4    // graphics driver, tag "Drv::", indent "-"
#define DBG_KIND_DLL32 5  // tag "T32::", indent "#"

// Message levels used by callers.
#define DBG_INFO 1
#define DBG_ERROR 4

// Text logged in place of a secret value.
#define DBG_SECRET_MASK "***"

// Chooses the module kind of this process's log (1..5; 4 until set). Kind 2 (the status
// monitor) makes every call below return at once without output.
void DBG_SetModuleKind(int kind);
int DBG_GetModuleKind(void);

// Reads the debug settings from the printer's printer data. A value that
// cannot be read keeps its current value (0 until first read).
void DBG_LoadConfig(HANDLE hPrinter);
// Opens the printer by name, runs DBG_LoadConfig and closes it; a name with
// a comma (",Job n", ",Port" ...) is ignored.
void DBG_LoadConfigByName(LPCWSTR printerName);

// True when "DebugLevel" is not 0 and the switch of this module kind is set.
BOOL DBG_Enabled(void);

// Entry and exit trace. The name is kept (up to 49 characters) for the
// messages logged until the matching DBG_Out.
void DBG_In(const char* functionName);
void DBG_Out(void);

// Message of a level (DBG_INFO, DBG_ERROR ...), prefixed with the current
// function's name; level 4 lines end in the error marker.
void DBG_Msg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Message tagged with a function name, logged whenever the log is enabled.
void DBG_TagMsg(const char* functionName, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As DBG_TagMsg, with the error marker appended.
void DBG_TagErr(const char* functionName, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "***" when the secret is set, "" when it is null or empty. The value
// itself never reaches the log.
const char* DBG_Mask(const WCHAR* secret);
const char* DBG_MaskA(const char* secret);

#ifdef __cplusplus
// Traces the enclosing block: DBG_In on construction, DBG_Out on exit.
class DBG_Scope {
 public:
  explicit DBG_Scope(const char* functionName) { DBG_In(functionName); }
  ~DBG_Scope() { DBG_Out(); }
  DBG_Scope(const DBG_Scope&) = delete;
  DBG_Scope& operator=(const DBG_Scope&) = delete;
};
#endif
