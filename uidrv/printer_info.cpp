// The printer description in the printer data: the first-use copy from the
// driver model's registry key, the correction of program paths, the network
// address of the port, and the read of every value into the UI data.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dbglog.h"
#include "misc.h"
#include "uidrv.h"

namespace {

// Opened printer handle that closes itself.
struct Printer {
  // A null handle means there is nothing to close. Both openers reset it to null after a failed
  // OpenPrinterW, so the destructor never closes a value the failed call left behind.
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

// PRINTER_INFO_2 of a printer, in a malloc'd block (null on failure).
PRINTER_INFO_2W* GetInfo2(HANDLE hPrinter) {
  // The first call passes no buffer and only asks for the size. If needed stays 0, even that query
  // failed. The caller must release the block with free, as MISC_SetPrinterInfo does.
  DWORD needed = 0;
  GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  BYTE* buf = static_cast<BYTE*>(calloc(1, needed));
  if (!buf) return nullptr;
  if (!GetPrinterW(hPrinter, 2, buf, needed, &needed)) {
    free(buf);
    return nullptr;
  }
  return reinterpret_cast<PRINTER_INFO_2W*>(buf);
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The status monitor's base name: the file name of "smAppName" up to its last ".".
std::u16string BaseName(const std::u16string& path) {
  // Start is one past the last backslash or slash, then the part from the last dot is cut off. For
  // example, u"C:\\drv\\sm.exe" gives "sm.exe" and then "sm", and "a.b.exe" gives "a.b". A name
  // with no dot is kept whole. An empty path gives an empty name, and the caller then skips the
  // registry lookup.
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (IsSeparator(path[i])) start = i + 1;
  std::u16string name = path.substr(start);
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  return name;
}

std::u16string Folder(DWORD selector) {
  WCHAR buf[MAX_PATH] = {};
  // This gives an empty string on failure. CopyDescription then adds no prefix, and
  // RegDataCorrection returns without changing anything.
  if (!MISC_GetPathName(buf, MAX_PATH, selector)) return {};
  return buf;
}

DWORD StoreDword(HANDLE hPrinter, const char16_t* name, DWORD value) {
  return SetPrinterDataW(hPrinter, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                         sizeof(value));
}

DWORD StoreString(HANDLE hPrinter, const char16_t* name, const std::u16string& text) {
  // The byte count includes the terminating null, so "ab" is stored as (2 + 1) * 2 = 6 bytes.
  return SetPrinterDataW(hPrinter, const_cast<LPWSTR>(name), REG_SZ,
                         reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.c_str())),
                         static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

void LogStoreError(const char16_t* name) { DBG_Msg(DBG_ERROR, "set %s error", plat::ToUtf8(name).c_str()); }

// Copies the model's description from its driver key into the printer data.
void CopyDescription(HANDLE hPrinter, const std::u16string& monitorKey) {
  DBG_Msg(DBG_INFO, "copy reg value");
  enum Kind { kDword, kString };
  enum Prefix { kNone, kCommonDocs, kDriverDir };
  struct Value {
    const char16_t* name;
    Kind kind;
    Prefix prefix;
  };
  // A kCommonDocs prefix prepends the PATH_USER_TEMP folder and a kDriverDir prefix prepends the
  // driver folder. A value the driver setting lacks is skipped, and whatever the printer data
  // already holds under that name is left as it is.
  static const Value kValues[] = {
      {u"DriverFeature", kDword, kNone},     {u"PrintSpeed", kDword, kNone},
      {u"DataFile", kString, kCommonDocs},   {u"DriverVersion", kString, kNone},
      {u"WebAddress", kString, kNone},       {u"CompanyLogo", kDword, kNone},
      {u"PrinterPhoto", kDword, kNone},      {u"PageLogo", kDword, kNone},
      {u"NetPort", kDword, kNone},           {u"ComponentID", kDword, kNone},
      {u"wmAppName", kString, kDriverDir},   {u"wmIniFile", kString, kCommonDocs},
      {u"DriverMediaType", kString, kNone},  {u"DriverPaperTray", kString, kNone},
      {u"DriverPaperFormat", kString, kNone}, {u"PrintArea", kString, kNone},
      {u"DefaultDM", kString, kNone},        {u"CorDriverUI", kString, kDriverDir},
      {u"smAppName", kString, kDriverDir},
  };

  DWORD atm = 0;
  // AtmMode comes from the status monitor's registry key, not the driver setting. It is written
  // only when that read succeeds.
  if (MISC_GetRegValue(u"AtmMode", &atm, monitorKey.c_str()) && StoreDword(hPrinter, u"AtmMode", atm) != ERROR_SUCCESS)
    LogStoreError(u"AtmMode");

  const std::u16string commonDocs = Folder(PATH_USER_TEMP);
  const std::u16string driverDir = Folder(PATH_DRIVER);
  for (const Value& v : kValues) {
    if (v.kind == kDword) {
      DWORD value = 0;
      if (!MISC_GetValueFromDriverSetting(hPrinter, v.name, &value)) continue;
      if (StoreDword(hPrinter, v.name, value) != ERROR_SUCCESS) LogStoreError(v.name);
    } else {
      WCHAR text[DESC_STRING_CHARS] = {};
      if (!MISC_GetStringFromDriverSetting(hPrinter, v.name, text, DESC_STRING_BYTES)) continue;
      // The folder and the text are joined directly, with no separator added between them. For
      // example, a DataFile of "x.dat" becomes commonDocs + "x.dat". If Folder failed, only the
      // text is stored.
      std::u16string stored = v.prefix == kCommonDocs ? commonDocs : v.prefix == kDriverDir ? driverDir : u"";
      stored += text;
      if (StoreString(hPrinter, v.name, stored) != ERROR_SUCCESS) LogStoreError(v.name);
    }
  }

  WCHAR jobBuild[DESC_STRING_CHARS] = {};
  MISC_GetPrinterDataString(hPrinter, u"Job Build", jobBuild, DESC_STRING_BYTES);
  // "Job Build" is set only while it is empty, so a temporary spool name stored earlier survives
  // repeated calls.
  if (jobBuild[0] == 0) {
    WCHAR name[MAX_PATH] = {};
    if (!MISC_GetPathName(name, MAX_PATH, PATH_USER_TEMP | FILE_TEMP_SPL)) {
      DBG_Msg(DBG_ERROR, "GetTemp Name for Spooler fail");
    } else if (StoreString(hPrinter, u"Job Build", name) != ERROR_SUCCESS) {
      LogStoreError(u"Job Build");
    }
  }
}

// Stores the host address of a standard TCP/IP port as "ServerPrinterIP".
int StoreNetworkAddress(HANDLE hPrinter, LPCWSTR portName) {
  // ",XcvPort <port>" names the port monitor's configuration object for XcvDataW. A null port name
  // yields ",XcvPort " with nothing after it.
  std::u16string object = std::u16string(u",XcvPort ") + (portName ? portName : u"");
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  Printer xcv;
  if (!OpenPrinterW(object.data(), &xcv.h, &defaults)) {
    DBG_Msg(DBG_INFO, "no configuration interface for port %s", plat::ToUtf8(portName).c_str());
    xcv.h = nullptr;
    // A port without a configuration interface counts as success, so MISC_SetPrinterInfo still
    // returns 1.
    return 1;
  }
  CONFIG_INFO_DATA_1 in = {};
  in.dwVersion = 1;
  PORT_DATA_1 out = {};
  DWORD needed = 0, status = 0;
  if (!XcvDataW(xcv.h, u"GetConfigInfo", reinterpret_cast<PBYTE>(&in), sizeof(in), reinterpret_cast<PBYTE>(&out),
                sizeof(out), &needed, &status) ||
      status != ERROR_SUCCESS) {
    // A nonzero status is the port's own answer. When status is 0, XcvDataW itself failed, so the
    // thread's last error is reported instead.
    DBG_Msg(DBG_ERROR, "GetConfigInfo error = %d", static_cast<int>(status ? status : GetLastError()));
    return 0;
  }
  WCHAR host[MAX_NETWORKNAME_LEN + 1] = {};
  // The whole fixed array is copied into a zeroed buffer one character longer. This keeps host
  // null-terminated even when the address fills every slot of sztHostAddress.
  memcpy(host, out.sztHostAddress, sizeof(out.sztHostAddress));
  if (StoreString(hPrinter, u"ServerPrinterIP", host) != ERROR_SUCCESS) {
    LogStoreError(u"ServerPrinterIP");
    return 0;
  }
  return 1;
}

}  // namespace

int MISC_SetPrinterInfo(LPCWSTR printerName) {
  DBG_Scope scope("MISC_SetPrinterInfo");
  // Only the local-printer branch changes rc, so a shared or remote printer yields 0.
  int rc = 0;
  if (!printerName) return 0;
  std::u16string name(printerName);
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  Printer printer;
  if (!OpenPrinterW(name.data(), &printer.h, &defaults)) {
    printer.h = nullptr;
    DBG_Msg(DBG_ERROR, "OpenPrinter %s fail", plat::ToUtf8(printerName).c_str());
    return 0;
  }
  PRINTER_INFO_2W* info = GetInfo2(printer.h);
  if (!info) {
    DBG_Msg(DBG_ERROR, "GetPrinter fail");
    return 0;
  }
  DBG_Msg(DBG_INFO, "Attributes = %u", static_cast<unsigned>(info->Attributes));
  // There are three cases. Without the local attribute the printer is only logged. A local printer
  // that names a server is also only logged. Only a local printer with no server name gets its
  // printer data written.
  if (!(info->Attributes & PRINTER_ATTRIBUTE_LOCAL)) {
    DBG_Msg(DBG_INFO, "SHARE PRINTER");
  } else if (info->pServerName && info->pServerName[0]) {
    DBG_Msg(DBG_INFO, "SHARE PRINTER, %s", plat::ToUtf8(info->pServerName).c_str());
  } else {
    // Language: the status monitor's setting, else the model's own.
    WCHAR smAppName[DESC_STRING_CHARS] = {};
    MISC_GetStringFromDriverSetting(printer.h, u"smAppName", smAppName, DESC_STRING_BYTES);
    const std::u16string monitorKey = BaseName(smAppName);
    DWORD language = 0;
    // The monitor's registry "Language" is tried first, then the driver setting. If both fail, 0
    // is stored.
    if (monitorKey.empty() || !MISC_GetRegValue(u"Language", &language, monitorKey.c_str()))
      MISC_GetValueFromDriverSetting(printer.h, u"Language", &language);
    if (StoreDword(printer.h, u"Language", language) != ERROR_SUCCESS) DBG_Msg(DBG_ERROR, "set language error");

    WCHAR paperFormat[DESC_STRING_CHARS] = {};
    MISC_GetPrinterDataString(printer.h, u"DriverPaperFormat", paperFormat, DESC_STRING_BYTES);
    // An empty "DriverPaperFormat" marks first use, and CopyDescription copies DriverPaperFormat
    // itself. If the driver setting lacks that value, the copy runs again on every call.
    if (paperFormat[0] == 0) CopyDescription(printer.h, monitorKey);

    rc = StoreNetworkAddress(printer.h, info->pPortName);
  }
  // Every path that got info past the null check reaches this free, whichever branch ran.
  free(info);
  DBG_Msg(DBG_INFO, "Out, rc = %d", rc);
  return rc;
}

void RegDataCorrection(HANDLE hPrinter, UIDATA* uiData) {
  DBG_Scope scope("RegDataCorrection");
  const std::u16string dir = Folder(PATH_DRIVER);
  struct Item {
    const char16_t* name;
    WCHAR* field;  // the UI data's copy, or null
    const char* error;
  } items[] = {
      {u"wmAppName", uiData ? uiData->szWmAppName : nullptr, "set wmAppName error"},
      {u"CorDriverUI", uiData ? uiData->szCorDriverUI : nullptr, "set CorDriverUI error"},
      {u"smAppName", uiData ? uiData->szSmAppName : nullptr, "set smAppName error"},
  };
  // Items are built even when uiData is null; their fields are then null and only the printer data
  // is corrected.
  if (dir.empty()) return;
  for (const Item& item : items) {
    WCHAR text[DESC_STRING_CHARS] = {};
    MISC_GetPrinterDataString(hPrinter, item.name, text, DESC_STRING_BYTES);
    std::u16string value(text);
    // A value that already starts with the driver folder is left alone. Otherwise its file name is
    // moved under that folder. For example, with dir "D:\\drv\\", the value "C:\\old\\wm.exe"
    // becomes "D:\\drv\\wm.exe". A value with no separator, including an empty one, is skipped.
    if (value.compare(0, dir.size(), dir) == 0) continue;
    size_t last = std::u16string::npos;
    for (size_t i = 0; i < value.size(); ++i)
      if (IsSeparator(value[i])) last = i;
    if (last == std::u16string::npos) continue;
    std::u16string corrected = dir + value.substr(last + 1);
    if (StoreString(hPrinter, item.name, corrected) != ERROR_SUCCESS) {
      DBG_Msg(DBG_ERROR, "%s", item.error);
      continue;
    }
    if (item.field) {
      // The UI copy is cut to DESC_STRING_CHARS - 1 characters plus a terminator. The printer data
      // keeps the full string.
      size_t n = corrected.size() < DESC_STRING_CHARS - 1 ? corrected.size() : DESC_STRING_CHARS - 1;
      memcpy(item.field, corrected.c_str(), n * sizeof(WCHAR));
      item.field[n] = 0;
    }
  }
}

void FillUiDataFromPrinterData(HANDLE hPrinter, UIDATA* ui) {
  DBG_Scope scope("FillUiDataFromPrinterData");
  if (!ui) return;
  // Each string read is limited to DESC_STRING_BYTES. Every destination field here is a
  // DESC_STRING_CHARS array.
  auto str = [&](const char16_t* name, WCHAR* out) { MISC_GetPrinterDataString(hPrinter, name, out, DESC_STRING_BYTES); };
  str(u"DriverVersion", ui->szUIVersion);
  str(u"WebAddress", ui->szUIWebAddress);
  // Missing values read as 0, except NetPort, which defaults to 9101. The WORD casts keep only the
  // low 16 bits of the stored DWORD.
  ui->Language = static_cast<WORD>(MISC_GetPrinterDataDWORD(hPrinter, u"Language", 0));
  ui->DriverFeature = MISC_GetPrinterDataDWORD(hPrinter, u"DriverFeature", 0);
  ui->CompanyLogo = static_cast<WORD>(MISC_GetPrinterDataDWORD(hPrinter, u"CompanyLogo", 0));
  ui->PrinterPhoto = static_cast<WORD>(MISC_GetPrinterDataDWORD(hPrinter, u"PrinterPhoto", 0));
  ui->PageLogo = static_cast<WORD>(MISC_GetPrinterDataDWORD(hPrinter, u"PageLogo", 0));
  ui->PrintSpeed = MISC_GetPrinterDataDWORD(hPrinter, u"PrintSpeed", 0);
  ui->NetPort = MISC_GetPrinterDataDWORD(hPrinter, u"NetPort", 9101);
  ui->ComponentID = MISC_GetPrinterDataDWORD(hPrinter, u"ComponentID", 0);
  str(u"DataFile", ui->szDataFile);
  str(u"CorDriverUI", ui->szCorDriverUI);
  str(u"smAppName", ui->szSmAppName);
  str(u"wmAppName", ui->szWmAppName);
  str(u"wmIniFile", ui->szWmIniFile);
  str(u"DriverMediaType", ui->szDriverMediaType);
  str(u"DriverPaperTray", ui->szDriverPaperTray);
  str(u"DriverPaperFormat", ui->szDriverPaperFormat);
  MISC_DisplayDriverFeature(ui->DriverFeature);
  MISC_FillPrintableArea(hPrinter, ui->PrintArea);
  MISC_FillDefaultSet(hPrinter, &ui->defaultSet);
  // This runs last so that the corrected program paths replace the CorDriverUI, smAppName and
  // wmAppName texts read above, both in the printer data and in ui.
  RegDataCorrection(hPrinter, ui);
}
