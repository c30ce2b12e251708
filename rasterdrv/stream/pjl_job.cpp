// Job header and job end block of a device record: gathers what the PJL text
// says from the record, the spooler's job and the fax recipient file, and
// writes it to the printer stream.
#include <cstdio>
#include <string>
#include <vector>

#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "stream.h"
#include "stream_writer.h"

namespace {

// WCHAR text in the ANSI code page; ok is false when it cannot be converted.
PjlText ToAnsi(const WCHAR* text, size_t maxChars = 1024) {
  PjlText out;
  // A null or empty text gives an empty result with ok still true, so a missing value is not
  // treated as a conversion failure.
  if (text == nullptr || text[0] == 0) return out;
  size_t n = 0;
  while (n < maxChars && text[n] != 0) ++n;
  // The first call with no buffer only returns the byte count the code page needs; 0 or less means
  // the text cannot be converted, and ok is cleared with an empty text.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    out.ok = false;
    return out;
  }
  out.text.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), out.text.data(), bytes, nullptr, nullptr);
  return out;
}

// A printer-data string read without the logging helpers (order codes are
// secrets); empty when missing.
std::string ReadSecretSetting(HANDLE hPrinter, const char16_t* name) {
  if (hPrinter == nullptr) return {};
  WCHAR buf[260] = {};
  DWORD type = 0, needed = 0;
  // The size passed is one WCHAR short of the buffer, so the last element stays zero and ToAnsi
  // always finds a terminator. A missing value, a read error or a type other than REG_SZ all give
  // an empty string.
  if (GetPrinterDataW(hPrinter, const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(name)), &type,
                      reinterpret_cast<LPBYTE>(buf), sizeof(buf) - sizeof(WCHAR), &needed) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  return ToAnsi(buf).text;
}

// The spooler's view of the job: document, user and machine name.
struct SpoolerJob {
  std::u16string document, user, machine;
  bool ok = false;
};
// The job is asked for twice: first with no buffer to learn the size of JOB_INFO_1W and its
// strings, then for the data. A null printer handle, job id 0, a size of 0 or a failed second call
// return a record with ok false and empty strings.
SpoolerJob GetSpoolerJob(DeviceRecord* dev) {
  SpoolerJob j;
  if (dev->hPrinter == nullptr || dev->JobId == 0) return j;
  DWORD needed = 0;
  GetJobW(dev->hPrinter, dev->JobId, 1, nullptr, 0, &needed);
  if (needed == 0) return j;
  std::vector<BYTE> buf(needed);
  if (!GetJobW(dev->hPrinter, dev->JobId, 1, buf.data(), needed, &needed)) return j;
  const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
  // The JOB_INFO_1W strings point into buf, so they are copied out before buf goes out of scope; a
  // null pointer becomes an empty string.
  auto copy = [](const WCHAR* s) { return s != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u""; };
  j.document = copy(info->pDocument);
  j.user = copy(info->pUserName);
  j.machine = copy(info->pMachineName);
  j.ok = true;
  return j;
}

// Nothing is built when debug output is off. Each line passes through PJL_RedactLine first, so
// secret lines are logged with their value masked.
void LogLines(const std::vector<PjlLine>& lines) {
  if (!DBG_Enabled()) return;
  for (const PjlLine& l : lines) {
    std::string shown = PJL_RedactLine(l);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    for (char& c : shown) {
      if (c == 0x1B) c = '^';                   // ESC shown readably
      if (c == '\r' || c == '\n') c = ' ';  // the cancel prefix holds two lines
    }
    DBG_Msg(DBG_INFO, "%s", shown.c_str());
  }
}

// Runs only for records with DF_OKTAV_ATM and a non-empty PATHNAME; the copy goes to PATHNAME plus
// the suffix, e.g. "-header" or "-end". A file that cannot be opened is skipped silently and does
// not fail the job.
void SaveOrderCopy(DeviceRecord* dev, const char* suffix, const std::string& text) {
  if (!(dev->DriverFeature & DF_OKTAV_ATM) || dev->PATHNAME[0] == 0) return;
  const std::string name = std::string(dev->PATHNAME) + suffix;
  const std::u16string wide = plat::FromUtf8(name);
  FILE* f = Plat_fopenW(reinterpret_cast<LPCWSTR>(wide.c_str()), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

int PJL_WriteStartJobCmdType2(DeviceRecord* dev) {
  DBG_Scope scope("PJL_WriteStartJobCmdType2");
  PjlJobParams p;
  p.driverFeature = dev->DriverFeature;
  p.printerFeature = dev->PrinterFeature;
  p.jobName = dev->JobName;
  // A copy index of 0 or below is sent as 0.
  p.copyIndex = dev->CopyIndex > 0 ? static_cast<uint32_t>(dev->CopyIndex) : 0;
  p.cCopies = dev->cCopies;
  p.pjlTimeout = dev->dm.pdm.PJLTimeOut;

  const SpoolerJob job = GetSpoolerJob(dev);
  // The spooler's document name is preferred; pwDocName is used only when GetJobW failed. The user
  // and machine names are empty in that case, and ToAnsi keeps them valid but empty.
  p.docName = ToAnsi(reinterpret_cast<const WCHAR*>(job.ok ? job.document.c_str() : dev->pwDocName)).text;
  p.userName = ToAnsi(reinterpret_cast<const WCHAR*>(job.user.c_str()));
  p.machineName = ToAnsi(reinterpret_cast<const WCHAR*>(job.machine.c_str()));
  p.deviceName = ToAnsi(dev->dm.dm.dmDeviceName, CCHDEVICENAME);
  p.portName = ToAnsi(dev->PortName);
  p.printerIP = ToAnsi(dev->pwPrinterIP, 64);
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  p.year = now.wYear;
  p.month = now.wMonth;
  p.day = now.wDay;
  p.hour = now.wHour;
  p.minute = now.wMinute;
  p.second = now.wSecond;
  p.millisecond = now.wMilliseconds;
  p.jbigOrder = dev->JBig_order;
  p.jbigOptions = dev->JBig_options;

  p.workType = dev->OkvinWorkType;
  // Work type 1 takes the order codes from the record, types 2 and 3 read them from the printer's
  // data under keys of their own, and any other work type sends none.
  if (p.workType == 1) {
    p.orderAuthCode = dev->AuthCode;
    p.orderNo = dev->OrderNo;
    p.orderAppIP = dev->AppIp;
    p.orderAppPort = dev->AppPort;
    p.orderNotifyURL = dev->NotifyUrl;
    p.orderCheckAuthURL = dev->CheckUrl;
  } else if (p.workType == 2 || p.workType == 3) {
    // The fixed codes of these work types belong to the installation.
    p.orderAuthCode = ReadSecretSetting(dev->hPrinter, p.workType == 2 ? u"OrderAuthCode2" : u"OrderAuthCode3");
    p.orderNo = ReadSecretSetting(dev->hPrinter, p.workType == 2 ? u"OrderNumber2" : u"OrderNumber3");
  }

  p.secLevel = dev->SecLevel;
  p.secID = ToAnsi(dev->SecID, 34);
  p.secPassword = ToAnsi(dev->SecPassWord, 17);
  p.holdLimit = dev->HoldLimit;
  p.accounting = dev->AccountingEnable != 0;
  p.actName = ToAnsi(dev->ActName, 29);
  p.actPwd = ToAnsi(dev->ActPWD, 29);

  p.tonerSave = dev->TonerSaving != 0;
  p.density = dev->density;
  // Only the low 16 bits are kept, so a value such as 0x100FA is sent as 250, automatic tray
  // selection.
  p.trayCode = static_cast<uint32_t>(static_cast<uint16_t>(dev->TrayCode));
  p.duplexEnable = dev->DuplexEnable != 0;
  p.duplexMode = static_cast<uint32_t>(static_cast<uint16_t>(dev->DuplexMode));
  p.resolutionID = dev->resolutionID;
  p.fallback1200 = dev->Fallback1200 == 1;
  p.dmPrintQuality = static_cast<uint32_t>(dev->dm.dm.dmPrintQuality);
  p.collate = dev->epPageCollate != 0;
  p.dmCopies = static_cast<uint32_t>(dev->dm.dm.dmCopies);
  p.bidi = (dev->PrinterAttributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
  p.bookletMode = static_cast<uint32_t>(dev->BookletMode);
  p.firstPageOri = dev->FirstPageOri;
  p.nup = dev->NUP;

  std::vector<PjlLine> lines;
  // When a required value cannot be converted, nothing is written and the record's JobDocName is
  // left unchanged.
  if (!PJL_BuildStartJobType2(p, lines)) {
    DBG_Msg(DBG_ERROR, "a secure-print, accounting or job-name value cannot be converted");
    return 0;
  }
  const std::string docName = PJL_JobDocName(p.docName);
  // The close block repeats this name, so it is stored in the record; snprintf cuts it to the size
  // of JobDocName.
  snprintf(dev->JobDocName, sizeof dev->JobDocName, "%s", docName.c_str());
  LogLines(lines);

  const std::string text = PJL_JoinLines(lines);
  if (text.empty() || !Prnt_WriteJobBytes(dev, reinterpret_cast<const BYTE*>(text.data()),
                                          static_cast<DWORD>(text.size()))) {
    DBG_Msg(DBG_ERROR, "write start job pjl error!");
    return 0;
  }
  // The counters grow only after a full write, so JobSize matches the bytes on the stream, which
  // PJL_BuildCloseJobType2 uses to decide on the 512-byte alignment line.
  Prnt_AddToJobCounters(&dev->JobSize, &dev->JobChecksum, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size());
  // Logs the last 16 bytes of the header as hex, three characters each plus the final NUL (49
  // bytes). A 10-byte text would give tail 10, starting at index 0.
  char hex[16 * 3 + 1] = {};
  const size_t tail = text.size() < 16 ? text.size() : 16;
  for (size_t i = 0; i < tail; ++i) {
    snprintf(hex + 3 * i, 4, "%02x ", static_cast<uint8_t>(text[text.size() - tail + i]));
  }
  DBG_Msg(DBG_INFO, "header tail: %s", hex);
  SaveOrderCopy(dev, "-header", text);
  return 1;
}

int PJL_WriteStartJobCmdType3(DeviceRecord* dev) {
  DBG_Scope scope("PJL_WriteStartJobCmdType3");
  PjlFaxParams f;
  // The fax header is built from the UTF-16 document name itself; PJL_FaxJobName turns it into
  // UTF-8, so no ANSI step is needed here.
  f.docName = reinterpret_cast<const char16_t*>(dev->pwDocName);
  f.faxDelay = dev->DelayTime;
  f.orientation = dev->orientation;
  f.accounting = dev->AccountingEnable != 0;
  f.actName = ToAnsi(dev->ActName, 29);
  f.actPwd = ToAnsi(dev->ActPWD, 29);

  // Recipients: "str.ini" in the all-users documents folder.
  WCHAR ini[MAX_PATH] = {};
  if (MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP)) {
    std::u16string path = reinterpret_cast<const char16_t*>(ini);
    // "str.ini" is appended without a separator, so the path from MISC_GetPathName must end with
    // one.
    path += u"str.ini";
    const LPCWSTR file = reinterpret_cast<LPCWSTR>(path.c_str());
    UINT count = GetPrivateProfileIntW(u"Edit Number", u"Number", 0, file);
    if (count > 1000) count = 1000;  // a damaged file must not stall the job
    for (UINT i = 0; i < count; ++i) {
      // Recipients are read from sections "Edit Recipient0", "Edit Recipient1" and so on; with
      // Number=3, sections 0 to 2 are read.
      const std::u16string section = u"Edit Recipient" + plat::FromUtf8(std::to_string(i));
      WCHAR number[260] = {};
      // A missing FaxNum key gives the default "nothing", which is kept as a recipient like any
      // other value.
      GetPrivateProfileStringW(reinterpret_cast<LPCWSTR>(section.c_str()), u"FaxNum", u"nothing", number, 260, file);
      // A number that cannot be converted keeps ok false, which makes PJL_BuildStartJobType3 fail.
      f.faxNumbers.push_back(ToAnsi(number));
    }
  }
  std::vector<PjlLine> lines;
  if (!PJL_BuildStartJobType3(f, lines)) {
    // Writing no header while reporting success would send pages the
    // printer cannot place; the job fails instead.
    DBG_Msg(DBG_ERROR, "a fax recipient or accounting value cannot be converted");
    return 0;
  }
  LogLines(lines);
  const std::string text = PJL_JoinLines(lines);
  // The fax header is not added to JobSize or JobChecksum and no order copy is saved.
  if (!Prnt_WriteJobBytes(dev, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()))) {
    DBG_Msg(DBG_ERROR, "write start job pjl error!");
    return 0;
  }
  return 1;
}

int PJL_WriteCloseJobCmdType2(DeviceRecord* dev) {
  DBG_Scope scope("PJL_WriteCloseJobCmdType2");
  PjlCloseParams c;
  c.driverFeature = dev->DriverFeature;
  c.printerFeature = dev->PrinterFeature;
  c.secLevel = dev->SecLevel;
  c.docName = dev->JobDocName;
  c.pageCount = dev->epPageCount;
  c.nup = dev->NUP;
  bool aligned = false;
  // The builder takes JobSize as it stands after the header and all pages, so every page must
  // already be counted when this runs.
  const std::string text = PJL_BuildCloseJobType2(c, dev->JobSize, &aligned);
  // Logged only when the builder reports that the alignment line was added.
  if (aligned) DBG_Msg(DBG_INFO, "%s", "@PJL COMMENT DATA ALIGNMENT 512");
  if (text.empty() || !Prnt_WriteJobBytes(dev, reinterpret_cast<const BYTE*>(text.data()),
                                          static_cast<DWORD>(text.size()))) {
    DBG_Msg(DBG_ERROR, "write close job pjl error!");
    return 0;
  }
  // The end block is counted as well, so the final JobSize and JobChecksum logged by Prnt_CloseJob
  // cover the whole job.
  Prnt_AddToJobCounters(&dev->JobSize, &dev->JobChecksum, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size());
  SaveOrderCopy(dev, "-end", text);
  return 1;
}

int PJL_WriteCloseJobCmdType3(DeviceRecord* dev) {
  DBG_Scope scope("PJL_WriteCloseJobCmdType3");
  // The fax end block goes straight to the printer port and not through Prnt_WriteJobBytes, so it
  // is never sent to the dispatch file and a null hPrinter fails it; it is not counted either.
  const std::string text = PJL_BuildCloseJobType3();
  DWORD written = 0;
  if (dev->hPrinter == nullptr ||
      !Prnt_WritePortNoAlignment(dev->hPrinter, reinterpret_cast<const BYTE*>(text.data()),
                                 static_cast<DWORD>(text.size()), &written)) {
    DBG_Msg(DBG_ERROR, "write close job pjl error!");
    return 0;
  }
  return 1;
}
