// The settings record of a job, the way an application gets it: the
// printer-interface driver of the driver folder builds it (DrvDocumentProperties:
// its defaults merged with the printer's default record), the user's
// FIELD=VALUE choices are written into it by the field table below, and the
// driver checks the result (DrvDocumentProperties again, DrvConvertDevMode,
// DevQueryPrintEx): a choice the driver does not keep is refused.
#include "print_settings.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "devmode_private.h"
#include "winddiui.h"

namespace spool {
namespace {

// Each macro expands to two initializers, offset and width. PUB measures a public DEVMODEW field
// inside ENVIRONMENT. PRIV counts from ENV_DM_SIZE, where the PRIVDEVMODE part of the record
// starts.
#define PUB(f) (offsetof(ENVIRONMENT, dm) + offsetof(DEVMODEW, f)), sizeof(DEVMODEW::f)
#define PRIV(f) (ENV_DM_SIZE + offsetof(PRIVDEVMODE, f)), sizeof(PRIVDEVMODE::f)

// Columns follow SettingField: name, offset, width, isSigned, min, max, dmField, meaning. Private
// fields carry dmField 0, so choosing one sets no dmFields bit. Table order is the order that
// ParseChoice lists in its unknown-field message.
const std::vector<SettingField> kFields = {
    {"dmOrientation", PUB(dmOrientation), true, 1, 2, DM_ORIENTATION, "1 portrait, 2 landscape"},
    {"dmPaperSize", PUB(dmPaperSize), true, 1, 32767, DM_PAPERSIZE, "paper code (9 A4, 1 Letter, 256 user size)"},
    {"dmPaperLength", PUB(dmPaperLength), true, 1, 32767, DM_PAPERLENGTH, "user size length, tenths of a millimetre"},
    {"dmPaperWidth", PUB(dmPaperWidth), true, 1, 32767, DM_PAPERWIDTH, "user size width, tenths of a millimetre"},
    {"dmCopies", PUB(dmCopies), true, 1, 999, DM_COPIES, "copies, 1..999"},
    {"dmDefaultSource", PUB(dmDefaultSource), true, 1, 32767, DM_DEFAULTSOURCE, "paper tray code"},
    {"dmPrintQuality", PUB(dmPrintQuality), true, 300, 1200, DM_PRINTQUALITY, "horizontal dpi (600 or 1200)"},
    {"dmYResolution", PUB(dmYResolution), true, 300, 1200, DM_YRESOLUTION, "vertical dpi (default: dmPrintQuality)"},
    {"dmDuplex", PUB(dmDuplex), true, 1, 3, DM_DUPLEX, "1 simplex, 2 long edge, 3 short edge"},
    {"dmCollate", PUB(dmCollate), true, 0, 1, DM_COLLATE, "collate copies, 0/1"},
    {"dmMediaType", PUB(dmMediaType), false, 1, 0xFFFF, DM_MEDIATYPE, "media type code (257 plain ...)"},
    {"ReverseOrder", PRIV(ReverseOrder), false, 0, 1, 0, "print in reverse order, 0/1"},
    {"NUP", PRIV(NUP), false, 1, 16, 0, "pages per sheet: 1, 2, 4, 6, 9, 16"},
    {"NUPLayoutStyle", PRIV(NUPLayoutStyle), true, 1, 4, 0, "N-up page order, 1..4"},
    {"NUPBorder", PRIV(NUPBorder), false, 0, 2, 0, "N-up border, 0 none, 1 line, 2 dashed"},
    {"TonerSaving", PRIV(TonerSaving), false, 0, 1, 0, "toner saving, 0/1"},
    {"Negative", PRIV(Negative), false, 0, 1, 0, "negative print, 0/1"},
    {"Density", PRIV(Density), true, 1, 7, 0, "print density, 1..7"},
    {"ScaleOption", PRIV(ScaleOption), true, 0, 2, 0, "0 actual size, 1 fit to paper, 2 user scale"},
    {"ScaleRatio", PRIV(ScaleRatio), true, 25, 400, 0, "user scale in percent, 25..400"},
    {"ScaleToPage", PRIV(ScaleToPage), true, 1, 32767, 0, "fit-to paper code"},
    {"CenterImage", PRIV(CenterImage), true, 0, 1, 0, "centre the scaled page, 0/1"},
    {"DuplexEnable", PRIV(DuplexEnable), true, 0, 1, 0, "two-sided printing, 0/1"},
    {"DuplexEx", PRIV(DuplexEx), true, 0, 174, 0, "0, 170 manual, 173/174 booklet"},
    {"BookletSheets", PRIV(BookletSheets), true, 1, 20, 0, "sheets per booklet, 1..20"},
    {"QualityMode", PRIV(QualityMode), true, 0, 2, 0, "0 text, 1 picture, 2 photo"},
    {"TextAsBlack", PRIV(TextAsBlack), false, 0, 1, 0, "print text in black, 0/1"},
    {"TwinColorEnable", PRIV(TwinColorEnable), false, 0, 1, 0, "red and black printing, 0/1"},
    {"JobBuildEnable", PRIV(JobBuildEnable), false, 0, 1, 0, "job build, 0/1"},
    {"WMBGApply", PRIV(WMBGApply), false, 1, 2, 0, "watermark on 1 every page, 2 first page"},
    {"PJLTimeOut", PRIV(PJLTimeOut), false, 60, 1800, 0, "printer time-out in seconds, 60..1800"},
};

#undef PUB
#undef PRIV

// Case-insensitive: "dmcopies" finds dmCopies. The first match in table order is returned.
const SettingField* FindField(const std::string& name) {
  for (const SettingField& f : kFields)
    if (strcasecmp(f.name, name.c_str()) == 0) return &f;
  return nullptr;
}

// Writes the low f.width bytes of value in host byte order; memcpy allows unaligned offsets.
// Unlike SettingValue it makes no size check, so the record must cover offset+width.
void Store(std::vector<BYTE>* record, const SettingField& f, long value) {
  BYTE* p = record->data() + f.offset;
  if (f.width == 1) {
    uint8_t v = static_cast<uint8_t>(value);
    memcpy(p, &v, 1);
  } else if (f.width == 2) {
    uint16_t v = static_cast<uint16_t>(value);
    memcpy(p, &v, 2);
  } else {
    uint32_t v = static_cast<uint32_t>(value);
    memcpy(p, &v, 4);
  }
}

// Resolves four exports from one library. Load fails if any is missing. The destructor frees the
// module, so these pointers are dead once the Driver is gone.
struct Driver {
  HMODULE module = nullptr;
  PFN_DrvDocumentProperties documentProperties = nullptr;
  PFN_DevQueryPrintEx devQueryPrint = nullptr;
  BOOL (*convertDevMode)(LPWSTR, DEVMODEW*, DEVMODEW*, PLONG, DWORD) = nullptr;
  PFN_DrvDocumentEvent documentEvent = nullptr;
  bool Load() {
    module = LoadLibraryW(u"libuidrv.so");
    if (!module) return false;
    auto sym = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    documentProperties = reinterpret_cast<PFN_DrvDocumentProperties>(sym("DrvDocumentProperties"));
    devQueryPrint = reinterpret_cast<PFN_DevQueryPrintEx>(sym("DevQueryPrintEx"));
    convertDevMode = reinterpret_cast<BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, PLONG, DWORD)>(sym("DrvConvertDevMode"));
    documentEvent = reinterpret_cast<PFN_DrvDocumentEvent>(sym("DrvDocumentEvent"));
    return documentProperties && devQueryPrint && convertDevMode && documentEvent;
  }
  // Locals declared after a Driver are destroyed first, so in this file ClosePrinter runs before
  // FreeLibrary.
  ~Driver() {
    if (module) FreeLibrary(module);
  }
};

// Owns one printer handle and closes it at scope exit; a failed open must leave h null.
struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

// Parses "FIELD=VALUE" against the table.
bool ParseChoice(const std::string& choice, const SettingField** field, long* value, std::string* error) {
  // eq == 0 also rejects an empty field name such as "=5".
  const size_t eq = choice.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "--set " + choice + ": expected FIELD=VALUE";
    return false;
  }
  // The value is everything after the first '=', so "NUP=2=3" gives text "2=3", which fails the
  // number check.
  const std::string name = choice.substr(0, eq), text = choice.substr(eq + 1);
  *field = FindField(name);
  if (!*field) {
    *error = "--set " + choice + ": unknown field '" + name + "'; fields:";
    for (const SettingField& f : kFields) *error += std::string(" ") + f.name;
    return false;
  }
  char* end = nullptr;
  errno = 0;
  // Base 0 accepts "0x10" as 16 and a leading zero as octal ("010" is 8). Leading whitespace is
  // skipped, but trailing characters are refused through *end.
  const long v = strtol(text.c_str(), &end, 0);
  // The empty check is needed because strtol on "" returns 0 with end at the string's NUL, which
  // would otherwise pass.
  if (text.empty() || *end != 0 || errno != 0) {
    *error = "--set " + choice + ": '" + text + "' is not a number";
    return false;
  }
  // Inclusive range: dmCopies=999 passes, dmCopies=1000 fails with the field's meaning in the
  // message.
  if (v < (*field)->min || v > (*field)->max) {
    *error = "--set " + choice + ": " + (*field)->name + " must lie in " + std::to_string((*field)->min) + ".." +
             std::to_string((*field)->max) + " (" + (*field)->meaning + ")";
    return false;
  }
  *value = v;
  return true;
}

}  // namespace

const std::vector<SettingField>& SettingFields() { return kFields; }

// A record too short for the field gives 0, which cannot be told apart from a stored 0.
long SettingValue(const std::vector<BYTE>& record, const SettingField& f) {
  if (record.size() < f.offset + f.width) return 0;
  const BYTE* p = record.data() + f.offset;
  // Signed fields sign-extend: a 2-byte 0xFFFF reads as -1 when isSigned, else as 65535.
  if (f.width == 1) return f.isSigned ? static_cast<int8_t>(p[0]) : p[0];
  if (f.width == 2) {
    uint16_t v;
    memcpy(&v, p, 2);
    return f.isSigned ? static_cast<int16_t>(v) : v;
  }
  uint32_t v;
  memcpy(&v, p, 4);
  return f.isSigned ? static_cast<int32_t>(v) : static_cast<long>(v);
}

// Exit codes: 2 for a bad choice or one the driver rejects, 1 when the driver or printer cannot be
// used. Choices are parsed before loading, so a typo fails even with no driver installed.
int BuildJobSettings(const std::string& printer, const std::vector<std::string>& choices, std::vector<BYTE>* record,
                     std::string* error) {
  // The choices first: a typing mistake needs no driver.
  std::vector<std::pair<const SettingField*, long>> chosen;
  for (const std::string& c : choices) {
    const SettingField* f = nullptr;
    long v = 0;
    if (!ParseChoice(c, &f, &v, error)) return 2;
    chosen.emplace_back(f, v);
  }

  Driver driver;
  if (!driver.Load()) {
    *error = "the interface driver libuidrv.so is not installed (run spool install)";
    return 1;
  }
  std::u16string name = plat::FromUtf8(printer);
  Printer p;
  PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &p.h, &access)) {
    p.h = nullptr;
    *error = "cannot open printer \"" + printer + "\" (error " + std::to_string(GetLastError()) + ")";
    return 1;
  }
  // With a null output record, DrvDocumentProperties returns the record size it needs.
  const LONG size = driver.documentProperties(nullptr, p.h, name.data(), nullptr, nullptr, 0);
  if (size < static_cast<LONG>(ENV_SIZE)) {
    *error = "the driver reports a settings record of " + std::to_string(size) + " bytes";
    return 1;
  }
  // Records are handed over as DEVMODEW: keep them 8-byte aligned.
  std::vector<uint64_t> outBuf((static_cast<size_t>(size) + 7) / 8), inBuf(outBuf.size());
  auto* out = reinterpret_cast<DEVMODEW*>(outBuf.data());
  auto* in = reinterpret_cast<DEVMODEW*>(inBuf.data());
  if (driver.documentProperties(nullptr, p.h, name.data(), out, nullptr, DM_OUT_BUFFER) != 1) {
    *error = "the driver could not build the printer's settings (error " + std::to_string(GetLastError()) + ")";
    return 1;
  }
  // record holds exactly size bytes, not the rounded buffer length.
  record->assign(reinterpret_cast<BYTE*>(out), reinterpret_cast<BYTE*>(out) + size);
  // With no choices, the driver's record is returned without the conversion and DevQueryPrintEx
  // checks.
  if (chosen.empty()) return 0;

  // The scan runs before any Store, so an explicit dmYResolution is never overwritten by
  // dmPrintQuality's copy, whatever the order of the choices.
  bool yChosen = false;
  for (const auto& c : chosen) yChosen = yChosen || strcmp(c.first->name, "dmYResolution") == 0;
  DWORD fields = 0;
  // dmFields is read and written with memcpy because record's data carries no alignment guarantee.
  memcpy(&fields, record->data() + offsetof(DEVMODEW, dmFields), sizeof(fields));
  for (const auto& c : chosen) {
    Store(record, *c.first, c.second);
    fields |= c.first->dmField;
    // A square resolution unless the vertical one is chosen too.
    if (strcmp(c.first->name, "dmPrintQuality") == 0 && !yChosen) {
      // Example: --set dmPrintQuality=1200 alone stores 1200 in dmYResolution as well and sets
      // DM_YRESOLUTION.
      Store(record, *FindField("dmYResolution"), c.second);
      fields |= DM_YRESOLUTION;
    }
  }
  memcpy(record->data() + offsetof(DEVMODEW, dmFields), &fields, sizeof(fields));

  // The driver merges the choices into its record; what it does not keep,
  // it does not accept.
  memcpy(in, record->data(), record->size());
  // Second call with both buffers: the driver merges in into out.
  if (driver.documentProperties(nullptr, p.h, name.data(), out, in, DM_IN_BUFFER | DM_OUT_BUFFER) != 1) {
    *error = "the driver refused the settings (error " + std::to_string(GetLastError()) + ")";
    return 2;
  }
  // Each choice is checked against what the driver kept. A value it replaced, such as an
  // unsupported N-up count, is refused with the kept value in the message. The mirrored
  // dmYResolution is checked only when it was chosen itself.
  std::vector<BYTE> merged(reinterpret_cast<BYTE*>(out), reinterpret_cast<BYTE*>(out) + size);
  for (const auto& c : chosen) {
    const long kept = SettingValue(merged, *c.first);
    if (kept != c.second) {
      *error = "--set " + std::string(c.first->name) + "=" + std::to_string(c.second) + ": the printer's driver does not accept it (it keeps " +
               std::to_string(kept) + "; " + c.first->meaning + ")";
      return 2;
    }
  }
  // As the spooler checks a job's record before it prints it.
  LONG needed = size;
  memcpy(in, merged.data(), merged.size());
  if (!driver.convertDevMode(name.data(), in, out, &needed, CDM_CONVERT)) {
    *error = "the driver cannot convert the settings (error " + std::to_string(GetLastError()) + ")";
    return 2;
  }
  DEVQUERYPRINT_INFO query = {};
  query.cbSize = sizeof(query);
  query.Level = 1;
  query.hPrinter = p.h;
  query.pDevMode = out;
  // Level 1 query on the converted record, made with the same open printer handle.
  if (!driver.devQueryPrint(&query)) {
    *error = "the driver does not accept a job with these settings";
    return 2;
  }
  // The converted record, not the merged one, is what the caller gets.
  record->assign(reinterpret_cast<BYTE*>(out), reinterpret_cast<BYTE*>(out) + size);
  return 0;
}

// Failures are silent: no driver or no printer simply means no event. The printer is opened with
// null defaults rather than the PRINTER_ACCESS_USE request made by BuildJobSettings.
void RunStartDocEvent(const std::string& printer, HDC dc) {
  Driver driver;
  if (!driver.Load()) return;
  std::u16string name = plat::FromUtf8(printer);
  Printer p;
  if (!OpenPrinterW(name.data(), &p.h, nullptr)) {
    p.h = nullptr;
    return;
  }
  driver.documentEvent(p.h, dc, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr);
}

}  // namespace spool
