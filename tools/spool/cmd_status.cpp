// spool printer status NAME: what the language monitor last published for
// the printer in StatusMonitorV3.ini (the file the status monitor polls):
// the message, the status codes with their meaning, the time stamp, the
// Continue flag, the job identity and the printer's capability lists.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "misc.h"
#include "plat.h"
#include "windows.h"

namespace spool {
namespace {

// Implements the "printer status" command. It confirms that the named printer can be opened, then
// reads the Printer Information, Job Information and Printer Capability sections of the status INI
// file and prints them. Read is the only way values are fetched; its present flag tells an absent
// key from an empty one, and the JobCancel check and the capability list depend on that
// difference. PrintStatusList splits the Status value on bars and translates each code through
// kCodes by way of CodeMeaning, while MessageName translates the Message value. Nothing is cached,
// so every key is read from the file as it stands at that moment.
struct CodeText {
  int code;
  const char* text;
};

// The codes the language monitor reports, with what they mean.
constexpr CodeText kCodes[] = {
    {5, "front cover open"},
    {6, "no cartridge"},
    {35, "paper mismatch (tray paper differs from the job's)"},
    {112, "printer busy with another job"},
    {117, "job cancelled"},
    {256, "MFP error"},
    {257, "duplex module error"},
    {258, "printer module error"},
    {259, "no fuser"},
    {260, "paper jam at the front cover"},
    {261, "paper jam at the rear cover"},
    {262, "paper jam at the duplex guide"},
    {263, "paper jam at the duplex rear"},
    {264, "paper jam under the duplex unit"},
    {265, "rear cover open"},
    {266, "duplex module rear cover open"},
    {267, "manual tray open"},
    {268, "main tray open"},
    {269, "manual tray paper empty"},
    {270, "main tray paper empty"},
    {272, "main unit error"},
    {273, "transfer roller error"},
    {274, "feed roller error"},
    {275, "MFP memory full (stored job)"},
    {276, "storing the job failed"},
    {277, "stored job renamed"},
    {278, "tray 2 open"},
    {279, "tray 2 paper empty"},
    {282, "MFP paper mismatch"},
    {283, "paper jam"},
    {284, "no sorter"},
    {285, "no collector"},
    {292, "printer condition 292"},
    {293, "printer condition 293"},
    {65535, "unknown error"},
};

// Linear search of kCodes, so a code that is not listed falls through to the placeholder text
// rather than failing.
const char* CodeMeaning(int code) {
  for (const CodeText& c : kCodes)
    if (c.code == code) return c.text;
  return "(no text)";
}

// The API returns the default when the key is missing, so a lone 0x01 default marks "absent". An
// empty value therefore counts as present and returns "" with *present true, while a missing key
// returns "" with *present false. Values longer than the 1024-unit buffer come back cut.
std::string Read(const WCHAR* ini, const char16_t* section, const char16_t* key, bool* present = nullptr) {
  WCHAR buf[1024] = {};
  GetPrivateProfileStringW(section, key, u"\x1", buf, 1024, ini);
  bool has = !(buf[0] == 1 && buf[1] == 0);
  if (present) *present = has;
  return has ? plat::ToUtf8(buf) : "";
}

// Compares the raw text, so " 1027" would be "unknown". A missing Message key reads as "" and
// lands on "nothing to do", like "0".
const char* MessageName(const std::string& value) {
  if (value == "1026") return "close the status display (no job error)";
  if (value == "1027") return "new status list";
  if (value == "1028") return "nothing to show";
  if (value == "0" || value.empty()) return "nothing to do";
  return "unknown";
}

// Prints a status list: "StoreName|name|" items and "%4d|" codes.
void PrintStatusList(const std::string& list) {
  // Splitting "270|35|" yields "270" and "35". The trailing bar adds no empty item because start
  // then equals the size and the loop ends.
  std::vector<std::string> items;
  size_t start = 0;
  while (start < list.size()) {
    size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    items.push_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  bool any = false;
  for (size_t i = 0; i < items.size(); ++i) {
    // A StoreName tag consumes the following item as the job name. A StoreName with nothing after
    // it is left to the numeric branch, which skips it.
    if (items[i] == "StoreName" && i + 1 < items.size()) {
      std::printf("    stored job name: %s\n", items[++i].c_str());
      any = true;
      continue;
    }
    const char* text = items[i].c_str();
    char* end = nullptr;
    // strtol skips leading blanks, so a padded "%4d" item such as " 270" parses as 270. Items with
    // no digits leave end at text and are skipped.
    long code = std::strtol(text, &end, 10);
    if (end == text) continue;
    std::printf("    %5ld  %s\n", code, CodeMeaning(static_cast<int>(code)));
    any = true;
  }
  if (!any) std::printf("    (no errors)\n");
}

int RunStatus(const Args& argsIn) {
  Args args = argsIn;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: spool printer status NAME\n");
    return 2;
  }
  std::u16string name = plat::FromUtf8(args[0]);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    std::fprintf(stderr, "spool: no printer \"%s\"\n", args[0].c_str());
    return 1;
  }
  // The handle only proves the name exists. The status file's path below does not depend on NAME,
  // so the handle is closed at once.
  ClosePrinter(printer);
  WCHAR ini[MAX_PATH] = {};
  if (!MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI)) {
    std::fprintf(stderr, "spool: the status file cannot be found\n");
    return 1;
  }
  std::printf("Status of %s (%s)\n", args[0].c_str(), plat::ToUtf8(ini).c_str());

  const std::string message = Read(ini, u"Printer Information", u"Message");
  std::printf("  Message        %s  (%s)\n", message.c_str(), MessageName(message));
  const std::string status = Read(ini, u"Printer Information", u"Status");
  std::printf("  Status         %s\n", status.c_str());
  // The list is parsed either when the monitor announced a new list or when Status holds anything
  // other than "0". An absent Status reads as "" and prints nothing.
  if (message == "1027" || (!status.empty() && status != "0")) PrintStatusList(status);
  std::printf("  LastMsg        %s\n", Read(ini, u"Printer Information", u"LastMsg").c_str());
  const std::string cont = Read(ini, u"Printer Information", u"ContinuePrint");
  std::printf("  ContinuePrint  %s%s\n", cont.c_str(), cont == "1" ? "  (the user asked to continue)" : "");

  std::printf("Job\n");
  const std::string run = Read(ini, u"Job Information", u"LMRun");
  std::printf("  LMRun          %s  (%s)\n", run.c_str(), run == "1" ? "a document is in progress" : "idle");
  std::printf("  JobID          %s\n", Read(ini, u"Job Information", u"JobID").c_str());
  std::printf("  PageNo         %s\n", Read(ini, u"Job Information", u"PageNo").c_str());
  bool cancelled = false;
  // Only the presence of JobCancel matters here; its value is discarded.
  Read(ini, u"Job Information", u"JobCancel", &cancelled);
  if (cancelled) std::printf("  JobCancel      a cancel sequence was sent at the end of a document\n");

  static const char16_t* const kCaps[] = {u"CAP_MARGIN",      u"CAP_TRAY",      u"CAP_ACCESSORY", u"CAP_RESOLUTION",
                                          u"CAP_PERSONALITY", u"CAP_COLORMODE", u"CAP_BITDEPTH",  u"CAP_PAPER",
                                          u"CAP_MEDIATYPE",   u"CAP_FEATURE",   u"CAP_PPM"};
  // The capability heading is printed once, before the first key that exists. If no CAP_ key
  // exists, the whole section is omitted.
  bool header = false;
  for (const char16_t* key : kCaps) {
    bool present = false;
    std::string value = Read(ini, u"Printer Capability", key, &present);
    if (!present) continue;
    if (!header) std::printf("Printer capability (last reply)\n");
    header = true;
    std::printf("  %-16s %s\n", plat::ToUtf8(key).c_str(), value.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace spool

// Registration runs during static initialisation, so main() can find "printer status" without any
// explicit call.
SPOOL_COMMAND("printer status", "NAME  the status the language monitor last published (codes, message, job)",
              spool::RunStatus);
