// Program entry of the status monitor: the command-line modes, the Run-list
// value and the per-program settings key.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dbglog.h"
#include "statmon.h"

namespace {

// The format attribute lets the printf-style arguments be checked against the format string.
void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugLine(const char* format, ...) {
  // There is room for one argument cut to SM_MAX_ARG_CHARS plus the format text around it.
  // vsnprintf truncates anything longer.
  char line[SM_MAX_ARG_CHARS + 64];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  OutputDebugStringW(plat::FromUtf8(line).c_str());
}

// Opens (and creates when missing) one level of the settings key.
HKEY OpenLevel(HKEY parent, const WCHAR* name, const char* createdMessage) {
  HKEY key = nullptr;
  // Creation is tried only when opening fails, and only then is createdMessage logged. The caller
  // closes the returned key; null means both attempts failed.
  if (RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) return key;
  DBG_Msg(DBG_INFO, "open key %s fail!", plat::ToUtf8(name).c_str());
  DWORD disposition = 0;
  if (RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    DBG_Msg(DBG_ERROR, "create key %s fail!", plat::ToUtf8(name).c_str());
    return nullptr;
  }
  if (createdMessage) DBG_Msg(DBG_INFO, "%s", createdMessage);
  return key;
}

int CmdPreheat(const std::vector<std::string>& args) {
  DBG_Msg(DBG_INFO, "SM_PARAM_PREHEAT");
  // args[0] is the program and args[1] the command, so the printer name is the third entry.
  // Without it, the empty name makes SM_WritePrinter fail and log.
  std::u16string printer = args.size() > 2 ? plat::FromUtf8(args[2]) : u"";
  DBG_Msg(DBG_INFO, "preheat start, %s", args.size() > 2 ? args[2].c_str() : "");
  SM_WritePrinter(printer.c_str(), MISC_PreheatCommand, MISC_PREHEAT_COMMAND_SIZE);
  DBG_Msg(DBG_INFO, "preheat end");
  return 1;
}

int CmdUninstall(void) {
  DBG_Msg(DBG_INFO, "SM_PARAM_UNINSTALL");
  // Asking the running monitor to quit and removing the Run value are independent, so either can
  // fail alone.
  if (SM_PostQuitToMonitor()) DBG_Msg(DBG_INFO, "PostMessage WM_QUIT");
  SM_DeleteRunValue();
  return 1;
}

int CmdInstall(void) {
  DBG_Msg(DBG_INFO, "SM_PARAM_INSTALL");
  WCHAR path[MAX_PATH];
  // The Run value is set to this program's own path, then this process becomes the monitor and
  // returns its exit code.
  if (GetModuleFileNameW(nullptr, path, MAX_PATH)) SM_SetRunValue(path);
  return SM_RunMonitor();
}

int CmdSetting(const std::vector<std::string>& args, const char* logName, const WCHAR* valueName) {
  DBG_Msg(DBG_INFO, "%s", logName);
  // The value is parsed in base 10. "SetATM 2" stores AtmMode 2, while a missing or non-numeric
  // argument stores 0.
  DWORD number = args.size() > 2 ? static_cast<DWORD>(strtoul(args[2].c_str(), nullptr, 10)) : 0;
  MISC_SetRegValue(valueName, number);
  return 1;
}

}  // namespace

BOOL MISC_OpenRegKey(PHKEY key) {
  *key = nullptr;
  // Each parent handle is closed as soon as its child is open, and any failure leaves *key null.
  HKEY software = OpenLevel(HKEY_LOCAL_MACHINE, u"software", nullptr);
  if (!software) return FALSE;
  HKEY brinwell = OpenLevel(software, u"Brinwell", "Brinwell key create succ");
  RegCloseKey(software);
  if (!brinwell) return FALSE;
  HKEY printer = OpenLevel(brinwell, u"Printer", "Printer key create succ");
  RegCloseKey(brinwell);
  if (!printer) return FALSE;
  *key = OpenLevel(printer, g_SM.FieldName, nullptr);
  RegCloseKey(printer);
  return *key != nullptr;
}

BOOL MISC_SetRegValue(LPCWSTR name, DWORD number) {
  HKEY key = nullptr;
  if (!MISC_OpenRegKey(&key)) {
    DBG_Msg(DBG_ERROR, "Open key Fail!");
    return FALSE;
  }
  LONG rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    DBG_Msg(DBG_ERROR, "NO value to read!");
    return FALSE;
  }
  DBG_Msg(DBG_INFO, "Success");
  return TRUE;
}

BOOL SM_SetRunValue(LPCWSTR programPath) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SM_RUN_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    DBG_Msg(DBG_ERROR, "create key %s fail!", plat::ToUtf8(SM_RUN_KEY).c_str());
    return FALSE;
  }
  // The byte count includes the terminating null: a path of 10 characters gives 22 bytes.
  DWORD bytes = static_cast<DWORD>((lstrlenW(programPath) + 1) * sizeof(WCHAR));
  // The value is named after FieldName, the same name SM_DeleteRunValue removes.
  LONG rc = RegSetValueExW(key, g_SM.FieldName, 0, REG_SZ, reinterpret_cast<const BYTE*>(programPath), bytes);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

BOOL SM_DeleteRunValue(void) {
  HKEY key = nullptr;
  // The key is only opened here, never created, so a missing key or value returns FALSE.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SM_RUN_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    DBG_Msg(DBG_INFO, "open key %s fail!", plat::ToUtf8(SM_RUN_KEY).c_str());
    return FALSE;
  }
  LONG rc = RegDeleteValueW(key, g_SM.FieldName);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

BOOL SM_WritePrinter(LPCWSTR printerName, const BYTE* data, DWORD length) {
  if (!printerName || !printerName[0]) {
    DBG_Msg(DBG_ERROR, "PrinterName is null!");
    return FALSE;
  }
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  // OpenPrinterW takes a non-const name, so the name is copied into a writable string first.
  std::u16string name = printerName;
  if (!OpenPrinterW(name.data(), &printer, &defaults)) {
    DBG_Msg(DBG_ERROR, "Open %s fail!", plat::ToUtf8(printerName).c_str());
    return FALSE;
  }
  BOOL done = MISC_CreatPreheatJob(printer, data, length);
  ClosePrinter(printer);
  return done;
}

int SM_Main(int argc, char** argv) {
  // Options before or after the command: --root DIR (the machine root) and
  // --web [PORT] (serve the dialogs on a local web page).
  std::vector<std::string> args;
  int webPort = -1;
  // Options are removed wherever they stand, so args[1] is the command either way. argv[0] is
  // always kept because options match only for i > 0.
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (i > 0 && arg == "--web") {
      webPort = 0;
      // "--web" alone gives port 0, and "--web 8080" gives 8080: a following argument that starts
      // with a digit is taken as the port.
      if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') webPort = atoi(argv[++i]);
      continue;
    }
    // Without a following argument, "--root" stays in args as an ordinary argument.
    if (i > 0 && arg == "--root" && i + 1 < argc) {
      Plat_SetRoot(argv[++i]);
      continue;
    }
    if (i > 0 && arg.rfind("--root=", 0) == 0) {
      Plat_SetRoot(arg.c_str() + 7);
      continue;
    }
    // Arguments beyond SM_MAX_ARGS are dropped, and each one is cut to SM_MAX_ARG_CHARS
    // characters.
    if (args.size() < SM_MAX_ARGS) args.push_back(arg.substr(0, SM_MAX_ARG_CHARS));
  }

  WCHAR program[MAX_PATH];
  // The module path is preferred, then argv[0], then the bare name.
  std::string programPath = GetModuleFileNameW(nullptr, program, MAX_PATH) ? plat::ToUtf8(program)
                            : argc > 0                                     ? argv[0]
                                                                           : "statmon";
  SM_InitProcess(programPath.c_str());
  g_SM.WebPort = webPort;
  DebugLine("argc = %d", static_cast<int>(args.size()));
  for (size_t i = 0; i < args.size(); ++i) DebugLine("argv[%d] = %s", static_cast<int>(i), args[i].c_str());

  const std::string command = args.size() > 1 ? args[1] : "";
  // Commands are compared exactly, case included. An unknown or missing command returns 1.
  if (command == "install") return CmdInstall();
  if (command == "uninstall") return CmdUninstall();
  if (command == "PREHEAT") return CmdPreheat(args);
  if (command == "SetATM") return CmdSetting(args, "SM_PARAM_ATM_SET", u"AtmMode");
  if (command == "charset") return CmdSetting(args, "SM_PARAM_LANGUAGE", u"Language");
  // Rendering text bitmaps and the secure-print and accounting prompts are
  // not part of this program yet: they end as an unknown command does.
  if (command == "CreateTextBMP") DebugLine("SM_PARAM_BMP: not available");
  // These lines only log, then fall through to the common return of 1.
  if (command == "security") DebugLine("SECURITY_DIALOG: not available");
  if (command == "accounting") DebugLine("accounting: not available");
  return 1;
}
