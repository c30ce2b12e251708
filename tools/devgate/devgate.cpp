// DevGate64: asks a printer for its capabilities and leaves them in the
// printer's printer data. The request goes to the printer as a small raw
// job; the printer's language monitor recognises it, asks the printer and
// records the answer in the "Printer Capability" section of the status
// file, from where this library copies each value into printer data under
// the same name (CAP_TRAY, CAP_PAPER ...).
#include <string>
#include <vector>

#include "dbglog.h"
#include "misc.h"
#include "windows.h"
#include "winsplp.h"

#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_NOT_READY
#define ERROR_NOT_READY 21L
#endif

namespace {

constexpr const char16_t* kSection = u"Printer Capability";
constexpr const char16_t* kNames[] = {u"CAP_MARGIN",      u"CAP_TRAY",      u"CAP_ACCESSORY", u"CAP_RESOLUTION",
                                      u"CAP_PERSONALITY", u"CAP_COLORMODE", u"CAP_BITDEPTH",  u"CAP_PAPER",
                                      u"CAP_MEDIATYPE",   u"CAP_FEATURE",   u"CAP_PPM"};
// The PJL capability request the language monitor answers.
constexpr char kRequest[] = "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X";
static_assert(sizeof(kRequest) - 1 == 42);

struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

// Whether the printer's port can carry an answer back: a file or the null
// device cannot, and a request written there would only end up in the file.
bool CanAnswer(HANDLE printer) {
  std::vector<BYTE> buf;
  const PRINTER_INFO_2W* info = MISC_ReadPrinterInfo2(printer, &buf);
  if (!info) return false;
  const std::u16string port = info->pPortName ? info->pPortName : u"";
  return !(port.rfind(u"FILE:", 0) == 0 || port == u"NUL:" || port.empty());
}

// Sends the request as a job and has it sent to the port now; the job id, 0 on failure.
DWORD SendRequest(HANDLE printer, LPCWSTR printerName) {
  std::u16string doc(u"Printer Capability"), type(u"RAW");
  DOC_INFO_1W info = {doc.data(), nullptr, type.data()};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
  if (job == 0) return 0;
  DWORD written = 0;
  if (!WritePrinter(printer, const_cast<char*>(kRequest), sizeof(kRequest) - 1, &written) ||
      written != sizeof(kRequest) - 1) {
    AbortPrinter(printer);
    return 0;
  }
  if (!EndDocPrinter(printer)) return 0;
  if (!Plat_DespoolJob(printerName, job)) {
    DBG_Msg(DBG_ERROR, "the request did not reach the printer (error %d)", static_cast<int>(GetLastError()));
    // A request that cannot be sent is not left in the queue.
    SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE);
    Spl_RemoveJob(job);
    return 0;
  }
  return job;
}

}  // namespace

extern "C" DECLSPEC_EXPORT LONG QueryPrinterCapability(LPCWSTR printerName) {
  DBG_Scope scope("QueryPrinterCapability");
  if (!printerName || !*printerName) return ERROR_INVALID_PARAMETER;
  std::u16string name(printerName);
  Printer printer;
  PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &printer.h, &access)) {
    printer.h = nullptr;
    return static_cast<LONG>(GetLastError() ? GetLastError() : ERROR_INVALID_PRINTER_NAME);
  }
  if (!CanAnswer(printer.h)) {
    DBG_Msg(DBG_INFO, "the printer's port cannot answer a capability request");
    return ERROR_NOT_SUPPORTED;
  }
  WCHAR ini[MAX_PATH] = {};
  if (!MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI_CHECKED)) return ERROR_PATH_NOT_FOUND;
  // Only this request's answer counts.
  WritePrivateProfileStringW(kSection, nullptr, nullptr, ini);
  if (SendRequest(printer.h, name.c_str()) == 0) return ERROR_NOT_READY;

  bool havePaper = false;
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
    WCHAR value[260] = {};
    if (GetPrivateProfileStringW(kSection, kNames[i], u"", value, 260, ini) == 0) continue;
    const DWORD bytes = static_cast<DWORD>((std::u16string(value).size() + 1) * sizeof(WCHAR));
    if (SetPrinterDataW(printer.h, const_cast<LPWSTR>(kNames[i]), REG_SZ, reinterpret_cast<LPBYTE>(value), bytes) !=
        ERROR_SUCCESS)
      return ERROR_WRITE_FAULT;
    DBG_Msg(DBG_INFO, "%s = %s", plat::ToUtf8(kNames[i]).c_str(), plat::ToUtf8(value).c_str());
    havePaper = havePaper || i == 7;
  }
  if (!havePaper) {
    DBG_Msg(DBG_ERROR, "the printer did not answer the capability request");
    return ERROR_NOT_READY;
  }
  return 0;
}
