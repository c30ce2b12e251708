// The port's configuration channel (Xcv): OpenPrinterW(",XcvPort NAME")
// opens it, XcvDataW asks the port monitor. "GetConfigInfo" answers the
// configuration record of a standard TCP/IP port (PORT_DATA_1) for TCP:
// and IP_ ports; other ports do not have one (ERROR_NOT_SUPPORTED).
#include <cstring>
#include <mutex>
#include <set>

#include "../internal.h"
#include "ports.h"

namespace plat::ports {
namespace {

// An Xcv handle is a pointer to one of these, holding the parsed address of the port it was opened
// for.
struct Xcv {
  PortAddress address;
};

// Allocated once and never freed, so the lock still works for calls made while static objects are
// being destroyed.
std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<Xcv*>& Live() {
  static auto* s = new std::set<Xcv*>;
  return *s;
}

// A handle is valid only while its pointer is in the live set. A stale or foreign HANDLE is
// rejected, not dereferenced. ClosePrinter and XcvDataW use this test to tell Xcv handles apart
// from printer handles.
bool IsLive(HANDLE h) {
  std::lock_guard<std::mutex> lk(Lock());
  return h && Live().count(static_cast<Xcv*>(h)) != 0;
}

// Copies at most cap - 1 units and always writes a terminator. For example, a 70-unit name in a
// 64-unit field keeps 63 units plus the zero.
void CopyW(WCHAR* dst, size_t cap, const std::u16string& s) {
  size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
  memcpy(dst, s.data(), n * sizeof(WCHAR));
  dst[n] = 0;
}

bool IsIPv4(const std::string& s) {
  int dots = 0;
  for (char c : s) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

}  // namespace

// Parses the name again, not trusting the caller. The new object is put into the live set under
// the lock before the handle is handed out.
BOOL WINAPI XcvOpenPort(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv) {
  (void)GrantedAccess;
  if (!phXcv) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PortAddress a;
  if (!ParsePortName(pszObject, &a)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  auto* x = new Xcv{std::move(a)};
  std::lock_guard<std::mutex> lk(Lock());
  Live().insert(x);
  *phXcv = x;
  return TRUE;
}

// The order of the checks decides the status: bad handle, then unknown request, then a non-TCP
// port, then short input, then version. Only after that is the output size checked.
// *pcbOutputNeeded is set before the output buffer check, so a caller whose buffer is too small
// still learns the size.
DWORD WINAPI XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                         DWORD cbOutputData, PDWORD pcbOutputNeeded) {
  if (!IsLive(hXcv)) return ERROR_INVALID_HANDLE;
  const Xcv* x = static_cast<const Xcv*>(hXcv);
  // The request name must match "GetConfigInfo" exactly, letter case included.
  if (!pszDataName || std::u16string_view(pszDataName) != u"GetConfigInfo") return ERROR_INVALID_PARAMETER;
  if (x->address.kind != PortKind::Tcp) return ERROR_NOT_SUPPORTED;
  if (!pInputData || cbInputData < sizeof(CONFIG_INFO_DATA_1)) return ERROR_INVALID_PARAMETER;
  CONFIG_INFO_DATA_1 in;
  // The input is copied into an aligned local before its fields are read, so pInputData needs no
  // particular alignment.
  memcpy(&in, pInputData, sizeof(in));
  if (in.dwVersion != 1) return ERROR_INVALID_LEVEL;
  if (pcbOutputNeeded) *pcbOutputNeeded = sizeof(PORT_DATA_1);
  if (!pOutputData || cbOutputData < sizeof(PORT_DATA_1)) return ERROR_INSUFFICIENT_BUFFER;
  PORT_DATA_1 out;
  // Zeroed first, so fields not set below and the tails of the copied strings are all zero.
  memset(&out, 0, sizeof(out));
  CopyW(out.sztPortName, MAX_PORTNAME_LEN, x->address.name);
  out.dwVersion = 1;
  out.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  out.cbSize = sizeof(PORT_DATA_1);
  CopyW(out.sztHostAddress, MAX_NETWORKNAME_LEN, FromUtf8(x->address.host));
  CopyW(out.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN, u"public");
  // sztIPAddress is filled only for a dotted IPv4 literal. For a host name it stays empty, while
  // sztHostAddress always carries the host.
  if (IsIPv4(x->address.host)) CopyW(out.sztIPAddress, MAX_IPADDR_STR_LEN, FromUtf8(x->address.host));
  out.dwPortNumber = static_cast<DWORD>(x->address.port);
  memcpy(pOutputData, &out, sizeof(out));
  return ERROR_SUCCESS;
}

// The handle is erased from the set and deleted under the same lock. A second close of the same
// handle then finds nothing and fails with ERROR_INVALID_HANDLE; it does not delete twice.
BOOL WINAPI XcvClosePort(HANDLE hXcv) {
  std::lock_guard<std::mutex> lk(Lock());
  auto* x = static_cast<Xcv*>(hXcv);
  if (!hXcv || !Live().erase(x)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete x;
  return TRUE;
}

}  // namespace plat::ports

extern "C" {

// The spooler routes ",XcvPort NAME" to the monitor that owns the port; only
// network ports have a configuration interface, so for the others the open
// fails as it does for a port without one.
HANDLE Plat_XcvOpenPort(LPCWSTR pPortName) {
  // Parses once here so that ports other than TCP are turned away before any handle exists.
  // XcvOpenPort parses the name again.
  plat::ports::PortAddress a;
  if (!plat::ports::ParsePortName(pPortName, &a)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return nullptr;
  }
  if (a.kind != plat::ports::PortKind::Tcp) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HANDLE h = nullptr;
  // XcvOpenPort ignores the access value passed here. On failure its last error is left in place
  // and a null handle is returned.
  return plat::ports::XcvOpenPort(pPortName, SERVER_ACCESS_ADMINISTER, &h) ? h : nullptr;
}

BOOL Plat_XcvClose(HANDLE hXcv) { return plat::ports::XcvClosePort(hXcv); }

// Lets ClosePrinter send an Xcv handle to XcvClosePort and not to the printer handle table.
BOOL Plat_IsXcvHandle(HANDLE h) { return plat::ports::IsLive(h); }

BOOL XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
              DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
  // The call itself fails only for a bad handle or a null status pointer. The port's own result
  // travels in *pdwStatus. The needed size goes through a local, so pcbOutputNeeded may be null.
  if (!plat::ports::IsLive(hXcv) || !pdwStatus) {
    SetLastError(!pdwStatus ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD needed = 0;
  *pdwStatus = plat::ports::XcvDataPort(hXcv, pszDataName, pInputData, cbInputData, pOutputData, cbOutputData,
                                        &needed);
  if (pcbOutputNeeded) *pcbOutputNeeded = needed;
  return TRUE;
}

}  // extern "C"
