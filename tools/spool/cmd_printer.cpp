// spool printer add | list | show | data: create printers of a model and
// let a person see and change what the drivers read.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "commands.h"
#include "misc.h"
#include "models.h"
#include "paper.h"
#include "print_settings.h"
#include "printerdesc.h"
#include "windows.h"

namespace spool {
namespace {

// DrvPrinterEvent of the interface driver, as the spooler calls it.
typedef BOOL (*PFN_DrvPrinterEvent)(LPWSTR, INT, DWORD, LPARAM);
// The codes passed to DrvPrinterEvent; AddModelPrinter sends initialize first and then
// configuration change.
constexpr INT kEventConfigurationChange = 0;
constexpr INT kEventInitialize = 3;

// Closes the printer when it goes out of scope. h stays null when an open fails, so the destructor
// then does nothing.
struct PrinterHandle {
  HANDLE h = nullptr;
  ~PrinterHandle() {
    if (h) ClosePrinter(h);
  }
};

// Full access is the default because data and defaults may be changed; on failure h is reset to
// null.
bool OpenByName(const std::string& name, PrinterHandle* p, ACCESS_MASK access = PRINTER_ALL_ACCESS) {
  std::u16string wide = plat::FromUtf8(name);
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, access};
  if (!OpenPrinterW(wide.data(), &p->h, &defaults)) {
    p->h = nullptr;
    return false;
  }
  return true;
}

std::string U8(const WCHAR* s) { return plat::ToUtf8(s); }

// Runs one printer event through the interface driver of the driver folder.
bool SendPrinterEvent(const std::u16string& printer, INT event, std::string* error) {
  // The library is loaded for each event and unloaded after the call. The error names the event
  // number, for example "DrvPrinterEvent 3 failed".
  HMODULE module = LoadLibraryW(u"libuidrv.so");
  if (!module) {
    *error = "the interface driver libuidrv.so is not installed (run spool install)";
    return false;
  }
  auto fn = reinterpret_cast<PFN_DrvPrinterEvent>(reinterpret_cast<void*>(GetProcAddress(module, "DrvPrinterEvent")));
  if (!fn) {
    *error = "libuidrv.so has no DrvPrinterEvent";
    FreeLibrary(module);
    return false;
  }
  // A copy is made because the function takes a non-const string.
  std::u16string name = printer;
  BOOL ok = fn(name.data(), event, 0, 0);
  FreeLibrary(module);
  if (!ok) *error = "DrvPrinterEvent " + std::to_string(event) + " failed";
  return ok != 0;
}

// Gives the same "dword:" and "sz:" forms that RunData accepts, for example "dword:5 (0x5)". Short
// data is copied into a zeroed number, and unknown types are shown as "binary:" hex.
std::string ValueText(DWORD type, const BYTE* data, DWORD size) {
  char buf[64];
  switch (type) {
    case REG_DWORD: {
      DWORD v = 0;
      memcpy(&v, data, size < 4 ? size : 4);
      snprintf(buf, sizeof buf, "dword:%u (0x%X)", static_cast<unsigned>(v), static_cast<unsigned>(v));
      return buf;
    }
    case REG_QWORD: {
      unsigned long long v = 0;
      memcpy(&v, data, size < 8 ? size : 8);
      snprintf(buf, sizeof buf, "qword:%llu", v);
      return buf;
    }
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string s(reinterpret_cast<const char16_t*>(data), size / sizeof(WCHAR));
      // The c_str round trip cuts the text at its first null, which drops the terminator and
      // anything after it.
      return "sz:" + plat::ToUtf8(std::u16string(s.c_str()));
    }
    default: {
      std::string hex = "binary:";
      for (DWORD i = 0; i < size; ++i) {
        snprintf(buf, sizeof buf, "%02x", data[i]);
        hex += buf;
      }
      return hex;
    }
  }
}

// Values that hold secrets are shown masked.
bool IsSecretValue(const std::string& name) {
  // The match ignores case, so "SmtpPwd" is masked as well as "Password".
  std::string l;
  for (char c : name) l += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return l.find("password") != std::string::npos || l.find("pwd") != std::string::npos;
}

void PrintAllData(HANDLE h) {
  // Indexes from 0 until the call stops succeeding; a value larger than the 4096-byte buffer
  // therefore ends the listing early.
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    BYTE data[4096];
    DWORD cbName = 0, type = 0, cbData = 0;
    DWORD rc = EnumPrinterDataW(h, i, name, sizeof(name), &cbName, &type, data, sizeof(data), &cbData);
    if (rc != ERROR_SUCCESS) break;
    std::string n = U8(name);
    printf("  %-20s %s\n", n.c_str(), IsSecretValue(n) ? "***" : ValueText(type, data, cbData).c_str());
  }
}

std::u16string DataString(HANDLE h, const char16_t* name) {
  WCHAR buf[DESC_STRING_CHARS] = {};
  DWORD type = 0, needed = 0;
  // One WCHAR is kept free so the buffer stays null-terminated. Any failure, such as a missing
  // value, gives "".
  if (GetPrinterDataW(h, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(buf), sizeof(buf) - sizeof(WCHAR),
                      &needed) != ERROR_SUCCESS)
    return u"";
  return buf;
}

DWORD DataDword(HANDLE h, const char16_t* name, DWORD def) {
  DWORD v = 0, type = 0, needed = 0;
  if (GetPrinterDataW(h, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(&v), sizeof(v), &needed) !=
      ERROR_SUCCESS)
    return def;
  return v;
}

const char* NameOf(int32_t id) {
  const char* n = Paper_EnglishName(id);
  // "?" is shown when an id has no English name.
  return n ? n : "?";
}

// ---- commands ----------------------------------------------------------------

int RunAdd(const Args& argsIn) {
  Args args = argsIn;
  std::string model = TakeOption(args, "--model");
  std::string port = TakeOption(args, "--port");
  std::string modelsOption = TakeOption(args, "--models");
  if (args.size() != 1 || model.empty() || port.empty()) {
    fprintf(stderr, "usage: spool printer add NAME --model MODEL --port PORT\n");
    return 2;
  }
  std::string error;
  // The port is checked before the models are loaded so that a bad port fails fast;
  // AddModelPrinter checks it again.
  std::string why = CheckPortName(port);
  if (!why.empty()) {
    fprintf(stderr, "spool printer add: %s\n", why.c_str());
    return 2;
  }
  std::vector<Model> models;
  if (!LoadModels(ModelsDir(modelsOption), &models, &error)) {
    fprintf(stderr, "spool printer add: %s\n", error.c_str());
    return 1;
  }
  // Either the id or the Name may be given, ignoring case; an unknown model prints every known id.
  const Model* m = FindModel(models, model);
  if (!m) {
    fprintf(stderr, "spool printer add: unknown model '%s'; models:", model.c_str());
    for (const Model& x : models) fprintf(stderr, " %s", x.id.c_str());
    fprintf(stderr, "\n");
    return 2;
  }
  int rc = AddModelPrinter(args[0], *m, port, &error);
  if (rc != 0) {
    fprintf(stderr, "spool printer add: %s\n", error.c_str());
    return rc;
  }
  printf("printer \"%s\": %s on %s\n", args[0].c_str(), m->name.c_str(), port.c_str());
  return 0;
}

int RunList(const Args& args) {
  if (!args.empty()) {
    fprintf(stderr, "usage: spool printer list\n");
    return 2;
  }
  DWORD needed = 0, returned = 0;
  // This is the size query. The buffer gets at least one byte so data() is usable when there are
  // no printers, and returned then stays 0.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (needed && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned)) {
    fprintf(stderr, "spool printer list: cannot list printers (error %u)\n", static_cast<unsigned>(GetLastError()));
    return 1;
  }
  std::string def = DefaultPrinterName();
  const PRINTER_INFO_2W* p = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    std::string name = U8(p[i].pPrinterName);
    // The default printer is marked with "*" by exact comparison of names.
    printf("%s %-24s %-24s %s\n", name == def ? "*" : " ", name.c_str(), U8(p[i].pDriverName).c_str(),
           U8(p[i].pPortName).c_str());
  }
  if (returned == 0) printf("no printers (spool install adds one)\n");
  return 0;
}

int RunShow(const Args& args) {
  if (args.size() != 1) {
    fprintf(stderr, "usage: spool printer show NAME\n");
    return 2;
  }
  PrinterHandle p;
  // Use access is enough for showing; RunData opens with full access because it may write.
  if (!OpenByName(args[0], &p, PRINTER_ACCESS_USE)) {
    fprintf(stderr, "spool printer show: no printer '%s'\n", args[0].c_str());
    return 1;
  }
  std::vector<BYTE> infoBuf;
  // If the level 2 info cannot be read, the header is skipped but the data and lists are still
  // shown.
  const PRINTER_INFO_2W* info = MISC_ReadPrinterInfo2(p.h, &infoBuf);
  if (info) {
    printf("printer  %s\ndriver   %s\nport     %s\nattributes 0x%X\n", U8(info->pPrinterName).c_str(),
           U8(info->pDriverName).c_str(), U8(info->pPortName).c_str(), static_cast<unsigned>(info->Attributes));
  }
  printf("\nprinter data:\n");
  PrintAllData(p.h);

  const DWORD features = DataDword(p.h, u"DriverFeature", 0);
  printf("\nDriverFeature = 0x%08X\n", static_cast<unsigned>(features));
  for (int i = 0; i < g_DriverFeatureBitCount; ++i) {
    const DriverFeatureBit& b = g_DriverFeatureBits[i];
    // Each bit is read by shifting; with features 0x5, bit 2 shows 1 and bit 1 shows 0.
    printf("  bit %2d  %d  %s\n", b.bit, static_cast<int>((features >> b.bit) & 1), b.description);
  }

  PaperEntry papers[LIST_SIZE];
  // The list is built from the feature bits and the DriverPaperFormat text. Sizes are in
  // hundredths of a millimetre, so 21000 prints as 210.00 mm.
  int np = MISC_FillPaperFromINF(features, DataString(p.h, u"DriverPaperFormat").c_str(), papers, g_PaperTable);
  printf("\npapers (%d):\n", np);
  for (int i = 0; i < np; ++i)
    printf("  code %4d  id %3d  %7.2f x %7.2f mm  feed %d  attrib 0x%05X  %s\n", papers[i].code, papers[i].paper_type,
           papers[i].width / 100.0, papers[i].length / 100.0, papers[i].feeding, static_cast<unsigned>(papers[i].attrib),
           NameOf(papers[i].strId));
  TrayEntry trays[LIST_SIZE];
  int nt = FillTrayFromINF(features, DataString(p.h, u"DriverPaperTray").c_str(), trays, g_TrayTable);
  printf("\ntrays (%d):\n", nt);
  for (int i = 0; i < nt; ++i)
    printf("  code %4d  id %3d  attrib 0x%05X  %s\n", trays[i].code, trays[i].printerId,
           static_cast<unsigned>(trays[i].attrib), NameOf(trays[i].nameId));
  MediaEntry media[LIST_SIZE];
  int nm = FillMediatypeFromINF(DataString(p.h, u"DriverMediaType").c_str(), media);
  printf("\nmedia (%d):\n", nm);
  for (int i = 0; i < nm; ++i)
    printf("  code %4d  id %3d  attrib 0x%05X  %s\n", media[i].code, media[i].printerId,
           static_cast<unsigned>(media[i].attrib), NameOf(media[i].nameId));
  // Zeroed so that limits the text does not give print as 0. Values are in tenths of a millimetre
  // (2159 prints as 215.9); entries 0–3 are one-sided and 4–7 two-sided.
  LONG limits[AREA_LIMIT_COUNT] = {};
  Desc_ParsePrintArea(DataString(p.h, u"PrintArea").c_str(), limits);
  printf("\nprintable area (mm): one-sided width %.1f..%.1f length %.1f..%.1f; two-sided width %.1f..%.1f length "
         "%.1f..%.1f\n",
         limits[0] / 10.0, limits[1] / 10.0, limits[2] / 10.0, limits[3] / 10.0, limits[4] / 10.0, limits[5] / 10.0,
         limits[6] / 10.0, limits[7] / 10.0);
  return 0;
}

int RunData(const Args& args) {
  // One argument lists all data, two show one value, and three set that value.
  if (args.empty() || args.size() > 3) {
    fprintf(stderr, "usage: spool printer data NAME [VALUE [NEW]]\n");
    return 2;
  }
  PrinterHandle p;
  if (!OpenByName(args[0], &p)) {
    fprintf(stderr, "spool printer data: no printer '%s'\n", args[0].c_str());
    return 1;
  }
  if (args.size() == 1) {
    PrintAllData(p.h);
    return 0;
  }
  std::u16string name = plat::FromUtf8(args[1]);
  BYTE data[8192] = {};
  DWORD type = 0, needed = 0;
  // The value is read in every case: to show it, or to learn its current type before it is set.
  // One WCHAR is kept free so text stays terminated.
  DWORD rc = GetPrinterDataW(p.h, name.data(), &type, data, sizeof(data) - sizeof(WCHAR), &needed);
  if (args.size() == 2) {
    if (rc != ERROR_SUCCESS) {
      fprintf(stderr, "spool printer data: no value '%s'\n", args[1].c_str());
      return 1;
    }
    printf("%s\n", IsSecretValue(args[1]) ? "***" : ValueText(type, data, needed).c_str());
    return 0;
  }
  // New value: "dword:N", "sz:TEXT", or plain text in the type the value has.
  std::string text = args[2];
  // Without a prefix, the new value keeps the existing value's type, or becomes REG_SZ if the
  // value is missing; so "3" given for an existing DWORD is stored as dword 3.
  DWORD newType = rc == ERROR_SUCCESS ? type : REG_SZ;
  if (text.rfind("dword:", 0) == 0) {
    newType = REG_DWORD;
    text = text.substr(6);
  } else if (text.rfind("sz:", 0) == 0) {
    newType = REG_SZ;
    text = text.substr(3);
  }
  DWORD result;
  if (newType == REG_DWORD) {
    char* end = nullptr;
    errno = 0;
    // The same rules as in model files: base 0, 32 bits at most, and no trailing characters.
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || errno != 0 || v > 0xFFFFFFFFull) {
      fprintf(stderr, "spool printer data: '%s' is not a DWORD\n", text.c_str());
      return 2;
    }
    DWORD d = static_cast<DWORD>(v);
    result = SetPrinterDataW(p.h, name.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&d), sizeof(d));
  } else if (newType == REG_SZ || newType == REG_EXPAND_SZ) {
    std::u16string w = plat::FromUtf8(text);
    // A REG_EXPAND_SZ value is stored back as REG_SZ. The byte count includes the terminating
    // null.
    result = SetPrinterDataW(p.h, name.data(), REG_SZ, reinterpret_cast<LPBYTE>(w.data()),
                             static_cast<DWORD>((w.size() + 1) * sizeof(WCHAR)));
  } else {
    fprintf(stderr, "spool printer data: value '%s' is neither a DWORD nor a text; give dword:N or sz:TEXT\n",
            args[1].c_str());
    return 2;
  }
  if (result != ERROR_SUCCESS) {
    fprintf(stderr, "spool printer data: cannot set '%s' (error %u)\n", args[1].c_str(), static_cast<unsigned>(result));
    return 1;
  }
  return 0;
}

// spool printer defaults NAME [--set FIELD=VALUE]...: shows the printer's
// default settings as the interface driver gives them, or changes them; the
// choices are checked by the driver as for a job.
int RunDefaults(const Args& argsIn) {
  // BuildJobSettings builds and checks the record in both modes. Only when there are --set choices
  // is the record stored, through SetPrinterW at level 8, which takes only the settings record.
  Args args = argsIn;
  const std::vector<std::string> choices = TakeAllOptions(args, "--set");
  if (args.size() != 1) {
    fprintf(stderr, "usage: spool printer defaults NAME [--set FIELD=VALUE]...\n");
    return 2;
  }
  std::vector<BYTE> record;
  std::string error;
  if (const int rc = BuildJobSettings(args[0], choices, &record, &error); rc != 0) {
    fprintf(stderr, "spool printer defaults: %s\n", error.c_str());
    return rc;
  }
  if (!choices.empty()) {
    PrinterHandle p;
    if (!OpenByName(args[0], &p)) {
      fprintf(stderr, "spool printer defaults: cannot open '%s' to change it (error %u)\n", args[0].c_str(),
              static_cast<unsigned>(GetLastError()));
      return 1;
    }
    PRINTER_INFO_8W info = {reinterpret_cast<DEVMODEW*>(record.data())};
    if (!SetPrinterW(p.h, 8, reinterpret_cast<LPBYTE>(&info), 0)) {
      fprintf(stderr, "spool printer defaults: cannot store the defaults (error %u)\n",
              static_cast<unsigned>(GetLastError()));
      return 1;
    }
  }
  // Shows the record that was just built, not a value read back from the printer.
  for (const SettingField& f : SettingFields())
    printf("  %-16s %-8ld %s\n", f.name, SettingValue(record, f), f.meaning);
  return 0;
}

}  // namespace

// Returns 2 for a bad name or port and 1 for any other failure. The order is: check the name and
// port, make the root, refuse a duplicate, register the model, confirm the interface driver, add
// the printer, send the events, verify the data, then set the default.
int AddModelPrinter(const std::string& name, const Model& model, const std::string& port, std::string* error) {
  // For example "Office,2" or "a\\b" is refused.
  if (name.empty() || name.find_first_of(",\\") != std::string::npos) {
    *error = "printer names may not be empty or contain ',' or '\\'";
    return 2;
  }
  std::string why = CheckPortName(port);
  if (!why.empty()) {
    *error = why;
    return 2;
  }
  if (!Plat_InitRoot(Plat_GetRoot())) {
    *error = std::string("cannot make the machine root ") + Plat_GetRoot();
    return 1;
  }
  PrinterHandle existing;
  // The handle of an existing printer is closed by PrinterHandle when the function returns.
  if (OpenByName(name, &existing, PRINTER_ACCESS_USE)) {
    *error = "a printer named '" + name + "' exists already";
    return 1;
  }
  // The driver key for model.driver is written before the printer that names that driver is added.
  if (!RegisterModel(model, error)) return 1;
  // The library is loaded only to confirm it is present, and freed at once.
  HMODULE ui = LoadLibraryW(u"libuidrv.so");
  if (!ui) {
    *error = "the interface driver libuidrv.so is not installed (run spool install)";
    return 1;
  }
  FreeLibrary(ui);

  std::u16string wName = plat::FromUtf8(name), wPort = plat::FromUtf8(port), wDriver = plat::FromUtf8(model.driver);
  PRINTER_INFO_2W info = {};
  info.pPrinterName = wName.data();
  info.pPortName = wPort.data();
  info.pDriverName = wDriver.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED;
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!added) {
    *error = "cannot add the printer (error " + std::to_string(GetLastError()) + ")";
    return 1;
  }
  // The handle from AddPrinterW is closed at once; the later steps reopen the printer by name.
  ClosePrinter(added);
  // As the spooler does for a new printer; the configuration event brings
  // the model's description into the printer data.
  if (!SendPrinterEvent(wName, kEventInitialize, error) ||
      !SendPrinterEvent(wName, kEventConfigurationChange, error)) {
    // When an event fails, the new printer is deleted so that no half-configured printer remains;
    // error already holds the reason.
    PrinterHandle p;
    if (OpenByName(name, &p)) {
      DeletePrinter(p.h);
    }
    return 1;
  }
  PrinterHandle check;
  // A non-empty DriverPaperFormat is taken as proof that the configuration event copied the
  // model's description; otherwise the printer is deleted.
  if (!OpenByName(name, &check, PRINTER_ACCESS_USE) || DataString(check.h, u"DriverPaperFormat").empty()) {
    *error = "the model's description did not reach the printer data";
    if (check.h) DeletePrinter(check.h);
    return 1;
  }
  // The new printer becomes the default only when no default is set.
  if (DefaultPrinterName().empty()) SetDefaultPrinterW(wName.c_str());
  return 0;
}

// The command names have two words, so these run as "spool printer add" and so on.
SPOOL_COMMAND("printer add", "NAME --model MODEL --port PORT  create a printer of a model", RunAdd);
SPOOL_COMMAND("printer list", "  list the printers (* = default)", RunList);
SPOOL_COMMAND("printer show", "NAME  printer data, paper/tray/media lists, limits and features", RunShow);
SPOOL_COMMAND("printer data", "NAME [VALUE [NEW]]  show or change printer data", RunData);
SPOOL_COMMAND("printer defaults", "NAME [--set FIELD=VALUE]...  show or change the printer's default settings",
              RunDefaults);

}  // namespace spool
