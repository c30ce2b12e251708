// PJL text of the printer stream: the print and fax job headers, the job end
// blocks with the 512-byte alignment rule, and the 34-byte page header.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dbglog.h"
#include "stream.h"
#include "windows.h"

namespace {
// Builds a std::string from a printf-style format in two passes: the first call measures the
// output, the second writes it. An empty format, or an encoding error where vsnprintf returns a
// negative count, gives an empty string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring call consumes ap, so the writing call needs its own copy made before that.
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string s;
  if (n > 0) {
    s.resize(static_cast<size_t>(n));
    // The size of n + 1 lets vsnprintf put its terminating null into the slot the string keeps
    // after its last character, so no text is lost.
    std::vsnprintf(s.data(), s.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return s;
}

// Each line gets CRLF appended here. The secret flag only marks the line so that PJL_RedactLine
// masks it; the text sent to the printer is unchanged.
void Add(std::vector<PjlLine>& lines, std::string text, bool secret = false) {
  text += "\r\n";
  lines.push_back({std::move(text), secret});
}

// Text after the last folder separator; document names may use either.
template <typename S>
S AfterLastSeparator(const S& name) {
  // The two-character set matches either separator, so "C:\\docs/a.txt" gives "a.txt". A name with
  // no separator comes back whole.
  const size_t pos = name.find_last_of(S{'\\', '/'}.c_str());
  return pos == S::npos ? name : name.substr(pos + 1);
}

// "Microsoft Word - Report.docx" -> "Report.docx".
template <typename S>
S AfterMicrosoftPrefix(const S& name, const S& microsoft, const S& dash) {
  // For "Microsoft Word - Report.docx", ms is 0, the dash is found at 14, and the result starts at
  // 17, giving "Report.docx". A name with the prefix but no following dash is kept whole.
  const size_t ms = name.find(microsoft);
  if (ms == S::npos) return name;
  const size_t d = name.find(dash, ms + microsoft.size());
  return d == S::npos ? name : name.substr(d + dash.size());
}

std::string Cut(const std::string& s, size_t bytes) { return s.size() > bytes ? s.substr(0, bytes) : s; }

const char* Orientation(const PjlJobParams& p) {
  const char* o;
  if (p.bookletMode != 0) {
    o = "LANDSCAPE";
  } else if (p.firstPageOri == 1) {
    o = p.nup == 2 ? "LANDSCAPE" : "PORTRAIT";
  } else if (p.firstPageOri == 2) {
    o = p.nup == 2 ? "PORTRAIT" : "LANDSCAPE";
  } else {
    o = "LANDSCAPE";
  }
  if ((p.driverFeature & DF_QX7_CHIP) && !(p.printerFeature & PF_IMPR)) o = "PORTRAIT";
  return o;
}

// workType 1 sends the authorisation pair plus the connection and URL settings. Types 2 and 3 send
// only the authorisation pair, and other types send nothing. The auth code and order number are
// each sent twice, and every copy is marked secret.
void AddPrintOrderLines(const PjlJobParams& p, std::vector<PjlLine>& lines) {
  if (p.workType == 1) {
    Add(lines, "@PJL SET FAUTHCODE=" + p.orderAuthCode, true);
    Add(lines, "@PJL SET ORDERNO=" + p.orderNo, true);
    Add(lines, "@PJL SET APPIP=\"" + p.orderAppIP + "\"");
    Add(lines, "@PJL SET APPPORT=" + p.orderAppPort);
    Add(lines, "@PJL SET NOTIFYURL=\"" + p.orderNotifyURL + "\"");
    Add(lines, "@PJL SET CHECKAUTHCODEURL=\"" + p.orderCheckAuthURL + "\"");
    Add(lines, "@PJL SET USERNAME=\"" + p.orderAuthCode + "\"", true);
    Add(lines, "@PJL SET ACCTPASS=\"" + p.orderNo + "\"", true);
  } else if (p.workType == 2 || p.workType == 3) {
    Add(lines, "@PJL SET FAUTHCODE=" + p.orderAuthCode, true);
    Add(lines, "@PJL SET ORDERNO=" + p.orderNo, true);
    Add(lines, "@PJL SET USERNAME=\"" + p.orderAuthCode + "\"", true);
    Add(lines, "@PJL SET ACCTPASS=\"" + p.orderNo + "\"", true);
  }
}
}  // namespace

std::string PJL_JobDocName(const std::string& docName) {
  std::string name = AfterMicrosoftPrefix<std::string>(AfterLastSeparator(docName), "Microsoft", " - ");
  // Only a name longer than 64 bytes is cut, and it is cut to 63. So a 70-byte name becomes 63
  // bytes, while a 64-byte name is kept.
  if (name.size() > 64) name.resize(63);
  return name;
}

// The 60-unit limit counts UTF-16 code units before conversion, so the UTF-8 name after "Fax-" can
// be longer in bytes.
std::string PJL_FaxJobName(const std::u16string& docName) {
  std::u16string name = AfterMicrosoftPrefix<std::u16string>(AfterLastSeparator(docName), u"Microsoft", u" - ");
  if (name.size() > 60) name.resize(59);
  return "Fax-" + plat::ToUtf8(name);
}

bool PJL_BuildStartJobType2(const PjlJobParams& p, std::vector<PjlLine>& lines) {
  // Clearing first means that every false return leaves the caller with an empty list rather than
  // a partial header.
  lines.clear();
  const bool copyIndexMode = (p.driverFeature & DF_PJL_COPY_INDEX) != 0;
  const bool securePrinter = (p.printerFeature & PF_SECURE_PRINT) != 0;

  // A value the printer needs to authorise the job must be present as it is.
  if (p.secLevel == 2 && !p.secPassword.ok) return false;
  // Copy-index mode skips the JOBNAME block below, which is the only place secID is sent, so it
  // does not need secID.
  if (p.secLevel != 0 && !copyIndexMode && !p.secID.ok) return false;
  if (p.accounting && (!p.actName.ok || !p.actPwd.ok)) return false;

  // In copy-index mode, only the copy with index 0 gets the cancel prefix. Later copies start
  // directly with the UEL.
  if (!(copyIndexMode && p.copyIndex != 0)) lines.push_back({PJL_CANCEL_PREFIX, false});
  lines.push_back({PJL_UEL, false});
  Add(lines, "@PJL");
  // The branches are tested in order, so the secure-printer cases win over copy-index naming.
  if (securePrinter && p.secLevel != 0) {
    Add(lines, "@PJL JOB TYPE=STOREPRN");
  } else if (securePrinter) {
    Add(lines, Format("@PJL JOB NAME=\"%s\" TYPE=%s", p.jobName.c_str(), "PCPRN"));
  } else if (copyIndexMode) {
    // With cCopies 3, indices 0 and 1 give "name-0" and "name-1", and index 2 gives "name-END".
    if (p.copyIndex + 1 == p.cCopies) {
      Add(lines, Format("@PJL JOB NAME=\"%s-%s\"", p.jobName.c_str(), "END"));
    } else {
      Add(lines, Format("@PJL JOB NAME=\"%s-%u\"", p.jobName.c_str(), p.copyIndex));
    }
  } else {
    Add(lines, Format("@PJL JOB NAME=\"%s\"", p.jobName.c_str()));
  }
  Add(lines, Format("@PJL SET TIMEOUT=%u", p.pjlTimeout));
  Add(lines, "@PJL COMMENT " PJL_DRIVER_VERSION);
  const std::string docName = PJL_JobDocName(p.docName);
  const std::string userName = p.userName.ok ? p.userName.text : std::string();
  Add(lines, "@PJL COMMENT " + docName);
  Add(lines, "@PJL COMMENT " + userName);
  Add(lines, "@PJL COMMENT " + (p.machineName.ok ? p.machineName.text : std::string()));
  Add(lines, "@PJL COMMENT " + (p.deviceName.ok ? p.deviceName.text : std::string()));
  Add(lines, "@PJL COMMENT " + (p.portName.ok ? Cut(p.portName.text, 64) : std::string()));
  Add(lines, "@PJL COMMENT " + (p.printerIP.ok ? Cut(p.printerIP.text, 49) : std::string()));
  Add(lines, Format("@PJL COMMENT %04u/%02u/%02u", p.year, p.month, p.day));
  Add(lines, Format("@PJL COMMENT %02u:%02u:%02u:%02u", p.hour, p.minute, p.second, p.millisecond));
  Add(lines, Format("@PJL COMMENT JBIG,%02d,%02d", p.jbigOrder, p.jbigOptions));
  Add(lines, Format("@PJL COMMENT Copies,%u", p.cCopies));
  if (p.driverFeature & DF_OKTAV_ATM) AddPrintOrderLines(p, lines);
  if (p.secLevel != 0) {
    Add(lines, Format("@PJL SET HOLDTYPE=%s", p.secLevel == 1 ? "PUBLIC" : "PRIVATE"));
    Add(lines, "@PJL SET HOLD=STORE");
  }
  if (p.secLevel == 2) {
    Add(lines, "@PJL SET HOLDKEY=\"" + p.secPassword.text + "\"", true);
    Add(lines, Format("@PJL SET HOLDLIMIT=%u", p.holdLimit));
  }
  if (!copyIndexMode) {
    std::string value;
    if (p.secLevel != 0) {
      value = p.secID.text;
    } else {
      // The user part is at most 14 bytes, so 62 - user.size() never underflows. For "alice", the
      // document part can be up to 57 bytes, and the value is at most 63 bytes before conversion.
      const std::string user = Cut(userName, 14);
      value = user + ":" + Cut(docName, 62 - user.size());
    }
    // Conversion runs after the byte cuts, so non-ASCII text can make the final value longer than
    // those limits.
    MISC_AsciiToUTF8(value);
    Add(lines, "@PJL SET JOBNAME=\"" + value + "\"");
  }
  if (p.accounting) {
    Add(lines, "@PJL SET USERNAME=\"" + p.actName.text + "\"");
    Add(lines, "@PJL SET ACCTPASS=\"" + p.actPwd.text + "\"", true);
  }
  // PF_HOST_TONER_SAVE forces OFF whatever tonerSave holds.
  const char* eco = (p.printerFeature & PF_HOST_TONER_SAVE) ? "OFF" : (p.tonerSave ? "ON" : "OFF");
  Add(lines, Format("@PJL SET ECONOMODE=%s", eco));
  Add(lines, Format("@PJL SET DENSITY=%u", p.density));
  Add(lines, Format("@PJL SET AUTOSELECT=%s", p.trayCode == TRAY_AUTO_SELECT ? "ON" : "OFF"));
  // Duplex mode 170 turns duplex off even when it is enabled. Of 171 to 174, mode 172 sends
  // CALENDAR and the others send BOOKLET.
  Add(lines, Format("@PJL SET DUPLEX=%s", p.duplexEnable && p.duplexMode != 170 ? "ON" : "OFF"));
  if (p.duplexMode >= 171 && p.duplexMode <= 174) {
    Add(lines, Format("@PJL SET DUPLEXTYPE=%s", p.duplexMode == 172 ? "CALENDAR" : "BOOKLET"));
  }
  Add(lines, Format("@PJL SET RESOLUTION=%d", p.fallback1200 || p.resolutionID == 3 ? 600 : 1200));
  // RET and 2-bit output are both sent only when the quality is 1200, fallback1200 is set, and the
  // printer has the matching feature.
  const bool at1200WithFallback = p.dmPrintQuality == 1200 && p.fallback1200;
  Add(lines, Format("@PJL SET RET=%s", (p.printerFeature & PF_RET) && at1200WithFallback ? "ON" : "OFF"));
  Add(lines, Format("@PJL SET BITSPERPIXEL=%d", (p.printerFeature & PF_TWO_BIT) && at1200WithFallback ? 2 : 1));
  // With collation, the count goes in QTY (only when the printer does its own copies) and COPIES
  // is 1. Without collation, COPIES carries dmCopies.
  if (p.collate && (p.printerFeature & PF_PRINTER_COPIES)) Add(lines, Format("@PJL SET QTY=%u", p.dmCopies));
  if (p.printerFeature & PF_ENCRYPTION) Add(lines, "@PJL SET ENCRYPTION = SSL");
  Add(lines, Format("@PJL SET COPIES=%u", p.collate ? 1u : p.dmCopies));
  Add(lines, "@PJL SET MEDIASOURCE=TRAY1");
  Add(lines, "@PJL SET JUSTIFIED=LEFT");
  Add(lines, "@PJL SET MIRROR=OFF");
  Add(lines, "@PJL SET MARGINS=NORMAL");
  if (p.printerFeature & PF_IMPR) Add(lines, "@PJL SET IMPR=1");
  Add(lines, Format("@PJL SET BIDICOMM=%s", p.bidi ? "ON" : "OFF"));
  Add(lines, Format("@PJL SET ORIENTATION=%s", Orientation(p)));
  // The language switch must come last, because the raster data follows it directly.
  lines.push_back({PJL_ENTER_LANGUAGE, false});
  return true;
}

// Every fax number is checked before anything is written. They are then sent one FAXPHONE line
// each, in the same order.
bool PJL_BuildStartJobType3(const PjlFaxParams& p, std::vector<PjlLine>& lines) {
  lines.clear();
  for (const PjlText& number : p.faxNumbers) {
    if (!number.ok) return false;
  }
  if (p.accounting && (!p.actName.ok || !p.actPwd.ok)) return false;

  lines.push_back({PJL_CANCEL_PREFIX, false});
  lines.push_back({PJL_UEL, false});
  Add(lines, "@PJL");
  Add(lines, "@PJL JOB TYPE =PCFAX");
  Add(lines, "@PJL SET JOBNAME=\"" + PJL_FaxJobName(p.docName) + "\"");
  Add(lines, Format("@PJL SET FAXDELAY=%u", p.faxDelay));
  // Orientation 1 gives 203 by 196, and any other value gives 196 by 203.
  const bool portrait = p.orientation == 1;
  Add(lines, Format("@PJL SET FAXRESX=%d", portrait ? 203 : 196));
  Add(lines, Format("@PJL SET FAXRESY=%d", portrait ? 196 : 203));
  for (const PjlText& number : p.faxNumbers) Add(lines, "@PJL SET FAXPHONE=\"" + number.text + "\"");
  Add(lines, "@PJL SET BIDICOMM=OFF");
  if (p.accounting) {
    Add(lines, "@PJL SET USERNAME=\"" + p.actName.text + "\"");
    Add(lines, "@PJL SET ACCTPASS=\"" + p.actPwd.text + "\"", true);
  }
  lines.push_back({PJL_ENTER_LANGUAGE, false});
  return true;
}

// Builds the end-of-job block. With 10 pages and nup 2, it reports 5 pages, and a zero nup is
// treated as 1.
std::string PJL_BuildCloseJobType2(const PjlCloseParams& p, uint32_t jobSize, bool* aligned) {
  const std::string head = "\x1B" "E" PJL_UEL "@PJL\r\n" + Format("@PJL COMMENT %s\r\n", p.docName.c_str()) +
                           Format("@PJL COMMENT TOTAL,%u,PAGES\r\n", p.pageCount / (p.nup != 0 ? p.nup : 1));
  std::string tail = "@PJL SET TIMEOUT=5\r\n";
  if ((p.driverFeature & DF_QX7_CHIP) || !(p.printerFeature & PF_SECURE_PRINT)) {
    tail += "@PJL EOJ\r\n";
  } else {
    // Both TYPE values are 13 characters long, so the block length does not depend on secLevel.
    tail += Format("@PJL EOJ %s\r\n", p.secLevel != 0 ? "TYPE=STOREPRN" : "TYPE=PCPRN   ");
  }
  tail += PJL_UEL;
  // A job must never end on a 512-byte boundary.
  const uint32_t length = static_cast<uint32_t>(head.size() + tail.size());
  // If jobSize is 1000 and the block is 24 bytes, the total is 1024, a multiple of 512. The
  // alignment line is then inserted to move the job's end off that boundary. The aligned output is
  // optional.
  const bool align = (jobSize + length) % PJL_ALIGNMENT == 0;
  if (aligned != nullptr) *aligned = align;
  return align ? head + PJL_ALIGNMENT_LINE + tail : head + tail;
}

// The fax end block has no alignment check.
std::string PJL_BuildCloseJobType3() { return "\x1B" "E" PJL_UEL "@PJL\r\n@PJL EOJ TYPE =  PCFAX\r\n" PJL_UEL; }

std::string PJL_JoinLines(const std::vector<PjlLine>& lines) {
  std::string text;
  for (const PjlLine& l : lines) text += l.text;
  return text;
}

// A secret line keeps its text up to and including the first '=', and the rest is replaced by the
// mask. For example, `HOLDKEY="x"` becomes "@PJL SET HOLDKEY=" followed by the mask. A line with
// no '=' becomes "@PJL SET " followed by the mask. The trailing CRLF is dropped in both cases.
std::string PJL_RedactLine(const PjlLine& line) {
  if (!line.secret) return line.text;
  const size_t eq = line.text.find('=');
  return (eq == std::string::npos ? std::string("@PJL SET ") : line.text.substr(0, eq + 1)) + DBG_SECRET_MASK;
}

void PJL_PackPageHeader(const PageHeaderParams& p, GdiPageHeader* out) {
  // Zeroing first means padding and any field not set below are zero in the packed record.
  std::memset(out, 0, sizeof(*out));
  std::memcpy(out->reset, "\x1B" "E", 2);
  // Four bytes are copied, so the terminating null of "GDI" is included.
  std::memcpy(out->magic, "GDI", 4);
  // The record is little-endian on every supported host.
  static_assert(std::endian::native == std::endian::little);
  out->width = p.width;
  out->height = p.height;
  out->rawSize = p.rawSize;
  out->payloadLen = p.payloadLen;
  out->blackDots = p.blackDots;
  out->paper = (p.driverFeature & DF_LONG_PAPER) ? PAPER_CODE_LONG_PAPER : static_cast<uint8_t>(p.paperIndex);
  out->media = static_cast<uint8_t>(p.mediaCode);
  uint32_t tray = p.trayCode;
  // Auto-select maps to tray 1 on a QX7 chip with A3 support, and to tray 0 otherwise. Any other
  // tray code passes through unchanged.
  if (tray == TRAY_AUTO_SELECT) tray = (p.driverFeature & DF_QX7_CHIP) && (p.driverFeature & DF_A3) ? 1 : 0;
  out->tray = static_cast<uint8_t>(tray);
  // Collate types below 2 are written as 0.
  out->collateType = p.collateType >= 2 ? static_cast<int8_t>(p.collateType) : 0;
  out->bitsPerSample = p.twoBit ? 2 : 1;
  // The plane count is 4 for a colour printer, 2 for twin colour, and 1 otherwise.
  out->planes = (p.driverFeature & DF_COLOR_PRINTER) ? 4 : (p.twinColor ? 2 : 1);
  out->monoType = static_cast<uint8_t>(p.monoType);
  out->compressMode = static_cast<uint8_t>(p.compressMode);
}

// Both counters accumulate across calls, so the caller sets their starting values. The checksum is
// a byte sum that wraps modulo 2^32.
void Prnt_AddToJobCounters(uint32_t* jobSize, uint32_t* jobChecksum, const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  *jobSize += static_cast<uint32_t>(length);
  *jobChecksum += sum;
}

// Reads the text in the ANSI code page, converts it to UTF-16, then to UTF-8. The first call only
// measures the wide length.
void MISC_AsciiToUTF8(std::string& text) {
  if (text.empty()) return;
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return;  // left as it is: the caller's text is not lost
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<LPWSTR>(wide.data()), n);
  text = plat::ToUtf8(wide);
}
