// Internal declarations of the stand-in's port monitor.
#pragma once

#include <string>

#include "winsplp.h"

namespace plat::ports {

enum class PortKind { File, Tcp, Usb, Sim, Nul };

// What a port name stands for.
struct PortAddress {
  PortKind kind = PortKind::Nul;
  std::u16string name;  // the name as given
  std::string path;     // File, Usb: native path; Sim: the simulator's name
  std::string host;     // Tcp
  int port = 0;         // Tcp
};

constexpr int kDefaultRawPort = 9100;

// Parses "FILE:path", "TCP:host:port", "IP_host[:port]", "USB:path",
// "LPTn[:]" (the device /dev/lp<n-1>), "SIM:name", "NUL[:]", "NULL[:]"
// (prefixes in any letter case). False for anything else.
bool ParsePortName(const WCHAR* name, PortAddress* out);

// Xcv entries of the monitor table.
BOOL WINAPI XcvOpenPort(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
DWORD WINAPI XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                         DWORD cbOutputData, PDWORD pcbOutputNeeded);
BOOL WINAPI XcvClosePort(HANDLE hXcv);

}  // namespace plat::ports
