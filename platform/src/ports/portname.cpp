// Port names of the stand-in's port monitor.
#include <cstdlib>
#include <string>

#include "../internal.h"
#include "ports.h"

namespace plat::ports {
namespace {

// Compares without regard to letter case through EqualNoCase. On a match the prefix is removed
// from s in place, so the caller goes on parsing only the rest. On no match s is left as it was,
// so the next branch in ParsePortName can try its own prefix on the same text.
bool TakePrefix(std::u16string_view& s, std::u16string_view prefix) {
  if (s.size() < prefix.size() || !EqualNoCase(s.substr(0, prefix.size()), prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// "host", "host:port", "[v6]" or "[v6]:port".
bool ParseHostPort(const std::string& text, PortAddress* out) {
  // host starts as the whole text, so a name with no colon keeps kDefaultRawPort. Otherwise the
  // last colon splits it: "printer:515" gives host "printer" and port "515".
  std::string host = text, port;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else {
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  if (host.empty()) return false;
  int number = kDefaultRawPort;
  if (!port.empty()) {
    char* end = nullptr;
    long v = std::strtol(port.c_str(), &end, 10);
    // strtol must use up the whole string and give a value from 1 to 65535. A bad port such as
    // "91x", "0" or "70000" fails the name; it does not fall back to the default port.
    if (*end || v <= 0 || v > 65535) return false;
    number = static_cast<int>(v);
  }
  out->host = host;
  out->port = number;
  return true;
}

bool HasDrive(const std::string& p) {
  return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

}  // namespace

// Builds the address in a local and writes *out only at the end, so a name that fails to parse
// leaves the caller's address as it was.
bool ParsePortName(const WCHAR* name, PortAddress* out) {
  if (!name || !*name) return false;
  std::u16string_view s(name);
  PortAddress a;
  // name keeps the full text as given, prefix included, before s is shortened by TakePrefix.
  a.name = std::u16string(s);
  if (TakePrefix(s, u"FILE:")) {
    std::string path = ToUtf8(s);
    if (path.empty()) return false;
    a.kind = PortKind::File;
    // A drive-letter path such as "C:\out.prn" goes through NativePath, built from the UTF-16
    // remainder. Any other text is used as the path unchanged.
    a.path = HasDrive(path) ? NativePath(std::u16string(s).c_str()) : path;
    if (a.path.empty()) return false;
  } else if (TakePrefix(s, u"TCP:") || TakePrefix(s, u"IP_")) {
    a.kind = PortKind::Tcp;
    if (!ParseHostPort(ToUtf8(s), &a)) return false;
  } else if (TakePrefix(s, u"USB:")) {
    a.kind = PortKind::Usb;
    a.path = ToUtf8(s);
    if (a.path.empty()) return false;
  } else if (TakePrefix(s, u"SIM:")) {
    a.kind = PortKind::Sim;
    a.path = ToUtf8(s);
    if (a.path.empty() || a.path.find('/') != std::string::npos) return false;
  } else if (TakePrefix(s, u"LPT") && s.size() >= 1 && s[0] >= u'1' && s[0] <= u'9' &&
             (s.size() == 1 || (s.size() == 2 && s[1] == u':'))) {
    // The parallel port device of the machine: LPT1: is /dev/lp0.
    a.kind = PortKind::Usb;
    // Example: for "LPT3:" the text left after "LPT" is "3:", so s[0] - u'1' is 2 and the path is
    // /dev/lp2. The port gets the Usb kind, so StartDocPort opens it like a USB device node.
    a.path = "/dev/lp" + std::to_string(s[0] - u'1');
  } else if (EqualNoCase(s, u"NUL") || EqualNoCase(s, u"NUL:") || EqualNoCase(s, u"NULL") ||
             EqualNoCase(s, u"NULL:")) {
    a.kind = PortKind::Nul;
  } else {
    return false;
  }
  *out = std::move(a);
  return true;
}

}  // namespace plat::ports
