// Print spooler monitor interface of the platform stand-in: the records a
// port monitor and a language monitor exchange with the spooler (MONITOR,
// MONITOREX, MONITOR2, MONITORINIT), the port information records, the
// configuration record of a standard TCP/IP port, and the spooler-side
// despooler that drives a printer's language monitor and port monitor.
// Layouts follow the documented Windows x64 records.
#pragma once

#include <stddef.h>

#include "winbase.h"
#include "winreg.h"

#ifndef ERROR_INVALID_PRINT_MONITOR
#define ERROR_INVALID_PRINT_MONITOR 3007L
#endif

// ---- port information (EnumPorts) -----------------------------------------
#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

typedef struct _PORT_INFO_1W {
  LPWSTR pName;
} PORT_INFO_1W, *PPORT_INFO_1W, *LPPORT_INFO_1W;

typedef struct _PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;

typedef struct _PORT_INFO_3W {
  DWORD dwStatus;
  LPWSTR pszStatus;
  DWORD dwSeverity;
} PORT_INFO_3W, *PPORT_INFO_3W, *LPPORT_INFO_3W;

// ---- monitor tables ---------------------------------------------------------
struct _COMMTIMEOUTS;
struct _BIDI_REQUEST_CONTAINER;
struct _BIDI_RESPONSE_CONTAINER;

// The classic monitor table: 17 entries in the spooler's order.
typedef struct _MONITOR {
  BOOL(WINAPI* pfnEnumPorts)(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned);
  BOOL(WINAPI* pfnOpenPort)(LPWSTR pName, PHANDLE pHandle);
  BOOL(WINAPI* pfnOpenPortEx)(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, struct _MONITOR* pMonitor);
  BOOL(WINAPI* pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL(WINAPI* pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL(WINAPI* pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL(WINAPI* pfnEndDocPort)(HANDLE hPort);
  BOOL(WINAPI* pfnClosePort)(HANDLE hPort);
  BOOL(WINAPI* pfnAddPort)(LPWSTR pName, HANDLE hWnd, LPWSTR pMonitorName);
  BOOL(WINAPI* pfnAddPortEx)(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL(WINAPI* pfnConfigurePort)(LPWSTR pName, HANDLE hWnd, LPWSTR pPortName);
  BOOL(WINAPI* pfnDeletePort)(LPWSTR pName, HANDLE hWnd, LPWSTR pPortName);
  BOOL(WINAPI* pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                          DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                          LPDWORD lpcbReturned);
  BOOL(WINAPI* pfnSetPortTimeOuts)(HANDLE hPort, struct _COMMTIMEOUTS* lpCTO, DWORD reserved);
  BOOL(WINAPI* pfnXcvOpenPort)(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  DWORD(WINAPI* pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                                PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL(WINAPI* pfnXcvClosePort)(HANDLE hXcv);
} MONITOR, *LPMONITOR;

// What InitializePrintMonitor returns: the size of the whole record, then
// the table.
typedef struct _MONITOREX {
  DWORD dwMonitorSize;
  MONITOR Monitor;
} MONITOREX, *LPMONITOREX;

typedef struct _MONITORREG MONITORREG, *PMONITORREG;
typedef HANDLE HKEYMONITOR;

// Passed to InitializePrintMonitor2.
typedef struct _MONITORINIT {
  DWORD cbSize;
  HANDLE hSpooler;
  HKEYMONITOR hckRegistryRoot;
  PMONITORREG pMonitorReg;
  BOOL bLocal;
  LPCWSTR pszServerName;
} MONITORINIT, *PMONITORINIT;

// The table of InitializePrintMonitor2 monitors (entries take the monitor
// handle first), up to the bidirectional data call.
typedef struct _MONITOR2 {
  DWORD cbSize;
  BOOL(WINAPI* pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                             LPDWORD pcbNeeded, LPDWORD pcReturned);
  BOOL(WINAPI* pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
  BOOL(WINAPI* pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                              PHANDLE pHandle, struct _MONITOR2* pMonitor2);
  BOOL(WINAPI* pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL(WINAPI* pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL(WINAPI* pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL(WINAPI* pfnEndDocPort)(HANDLE hPort);
  BOOL(WINAPI* pfnClosePort)(HANDLE hPort);
  BOOL(WINAPI* pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HANDLE hWnd, LPWSTR pMonitorName);
  BOOL(WINAPI* pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL(WINAPI* pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HANDLE hWnd, LPWSTR pPortName);
  BOOL(WINAPI* pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HANDLE hWnd, LPWSTR pPortName);
  BOOL(WINAPI* pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                          DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                          LPDWORD lpcbReturned);
  BOOL(WINAPI* pfnSetPortTimeOuts)(HANDLE hPort, struct _COMMTIMEOUTS* lpCTO, DWORD reserved);
  BOOL(WINAPI* pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  DWORD(WINAPI* pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                                PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL(WINAPI* pfnXcvClosePort)(HANDLE hXcv);
  VOID(WINAPI* pfnShutdown)(HANDLE hMonitor);
  DWORD(WINAPI* pfnSendRecvBidiDataFromPort)(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction,
                                             struct _BIDI_REQUEST_CONTAINER* pReqData,
                                             struct _BIDI_RESPONSE_CONTAINER** ppResData);
} MONITOR2, *PMONITOR2, *LPMONITOR2;

// Installation of a monitor (AddMonitorW, level 2).
typedef struct _MONITOR_INFO_2W {
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDLLName;
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;

// The language monitor's export.
typedef LPMONITOREX(WINAPI* PFN_INITIALIZEPRINTMONITOR)(LPWSTR pRegistryRoot);

// ---- standard TCP/IP port configuration ("GetConfigInfo") --------------------
#define MAX_PORTNAME_LEN 64
#define MAX_NETWORKNAME_LEN 49
#define MAX_SNMP_COMMUNITY_STR_LEN 33
#define MAX_QUEUENAME_LEN 33
#define MAX_IPADDR_STR_LEN 16
#define RESERVED_BYTE_ARRAY_SIZE 540
#define PROTOCOL_RAWTCP_TYPE 1
#define PROTOCOL_LPR_TYPE 2

typedef struct _CONFIG_INFO_DATA_1 {
  BYTE Reserved[128];
  DWORD dwVersion;
} CONFIG_INFO_DATA_1, *PCONFIG_INFO_DATA_1;

typedef struct _PORT_DATA_1 {
  WCHAR sztPortName[MAX_PORTNAME_LEN];
  DWORD dwVersion;
  DWORD dwProtocol;
  DWORD cbSize;
  DWORD dwReserved;
  WCHAR sztHostAddress[MAX_NETWORKNAME_LEN];
  WCHAR sztSNMPCommunity[MAX_SNMP_COMMUNITY_STR_LEN];
  DWORD dwDoubleSpool;
  WCHAR sztQueue[MAX_QUEUENAME_LEN];
  WCHAR sztIPAddress[MAX_IPADDR_STR_LEN];
  BYTE Reserved[RESERVED_BYTE_ARRAY_SIZE];
  DWORD dwPortNumber;
  DWORD dwSNMPEnabled;
  DWORD dwSNMPDevIndex;
} PORT_DATA_1, *PPORT_DATA_1;

#ifdef __cplusplus
static_assert(sizeof(PORT_INFO_1W) == 8);
static_assert(sizeof(PORT_INFO_2W) == 32);
static_assert(offsetof(PORT_INFO_2W, pDescription) == 16 && offsetof(PORT_INFO_2W, fPortType) == 24);
static_assert(sizeof(PORT_INFO_3W) == 24 && offsetof(PORT_INFO_3W, pszStatus) == 8 &&
              offsetof(PORT_INFO_3W, dwSeverity) == 16);
static_assert(sizeof(MONITOR_INFO_2W) == 24 && offsetof(MONITOR_INFO_2W, pDLLName) == 16);
static_assert(sizeof(MONITOR) == 136);
static_assert(offsetof(MONITOR, pfnOpenPortEx) == 16 && offsetof(MONITOR, pfnWritePort) == 32 &&
              offsetof(MONITOR, pfnClosePort) == 56 && offsetof(MONITOR, pfnGetPrinterDataFromPort) == 96 &&
              offsetof(MONITOR, pfnXcvClosePort) == 128);
static_assert(sizeof(MONITOREX) == 144 && offsetof(MONITOREX, Monitor) == 8);
static_assert(sizeof(MONITORINIT) == 48 && offsetof(MONITORINIT, hSpooler) == 8 &&
              offsetof(MONITORINIT, hckRegistryRoot) == 16 && offsetof(MONITORINIT, pMonitorReg) == 24 &&
              offsetof(MONITORINIT, bLocal) == 32 && offsetof(MONITORINIT, pszServerName) == 40);
static_assert(sizeof(MONITOR2) == 160 && offsetof(MONITOR2, pfnEnumPorts) == 8 &&
              offsetof(MONITOR2, pfnShutdown) == 144 && offsetof(MONITOR2, pfnSendRecvBidiDataFromPort) == 152);
static_assert(sizeof(CONFIG_INFO_DATA_1) == 132 && offsetof(CONFIG_INFO_DATA_1, dwVersion) == 128);
static_assert(sizeof(PORT_DATA_1) == 964);
static_assert(offsetof(PORT_DATA_1, dwVersion) == 128 && offsetof(PORT_DATA_1, dwProtocol) == 132 &&
              offsetof(PORT_DATA_1, cbSize) == 136 && offsetof(PORT_DATA_1, sztHostAddress) == 144 &&
              offsetof(PORT_DATA_1, sztSNMPCommunity) == 242 && offsetof(PORT_DATA_1, dwDoubleSpool) == 308 &&
              offsetof(PORT_DATA_1, sztQueue) == 312 && offsetof(PORT_DATA_1, sztIPAddress) == 378 &&
              offsetof(PORT_DATA_1, Reserved) == 410 && offsetof(PORT_DATA_1, dwPortNumber) == 952 &&
              offsetof(PORT_DATA_1, dwSNMPEnabled) == 956 && offsetof(PORT_DATA_1, dwSNMPDevIndex) == 960);
#endif

WINAPI_BEGIN
// ---- the port's configuration channel ------------------------------------------
// OpenPrinterW(",XcvPort NAME") / (",XcvMonitor NAME") gives an Xcv handle;
// XcvDataW asks the port monitor ("GetConfigInfo" answers PORT_DATA_1 for
// TCP: ports). *pdwStatus receives the monitor's own result.
BOOL XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
              DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);

// ---- port monitor of the stand-in ------------------------------------------------
// The one port monitor of the stand-in. Port names:
//   "FILE:path"      appends to / creates the file (path inside the root when
//                    it names a drive, else a host path)
//   "TCP:host:port"  raw socket ("IP_host" style names also start with TCP:)
//   "USB:/dev/usb/lpN" the device node, read and write
//   "LPT1:" ...      the parallel port device /dev/lp0 ...
//   "SIM:name"       the printer simulator's Unix socket in the root
//   "NUL:"           discards everything
// Returns the table (never NULL); it stays valid for the process lifetime.
LPMONITOR Plat_GetPortMonitor(void);
// Xcv channel of a port by name; used by OpenPrinterW(",XcvPort NAME").
HANDLE Plat_XcvOpenPort(LPCWSTR pPortName);
BOOL Plat_XcvClose(HANDLE hXcv);
BOOL Plat_IsXcvHandle(HANDLE h);
// Time-out of socket and device ports in milliseconds (default 30000): a
// printer that takes nothing for this long makes WritePort fail with
// ERROR_TIMEOUT (reporting what it took); connecting waits as long.
void Plat_SetPortWriteTimeout(DWORD milliseconds);

// ---- monitor installation ---------------------------------------------------------------
// Registers a monitor (level 2): the key
//   HKLM SYSTEM\CurrentControlSet\Control\Print\Monitors\<pName>
// with the value "Driver" = pDLLName (a library in the driver folder or the
// system folder of the root). A printer uses the language monitor named by
// the value "Monitor" of its driver's key
//   HKLM SYSTEM\CurrentControlSet\Control\Print\Environments\Windows x64\Drivers\Version-3\<driver>
// (the key path ends in the driver name).
BOOL AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);

// ---- despooler ------------------------------------------------------------------------
// Sends one complete job to its printer's port through the printer's
// language monitor (when the driver names one) and the port monitor. One job
// at a time per port, across processes. Returns TRUE when the job went out
// (or was deleted by the user); FALSE with the last error when it could not
// be sent (the job then carries JOB_STATUS_ERROR and a reason in pStatus and
// stays queued).
BOOL Plat_DespoolJob(LPCWSTR pPrinterName, DWORD JobId);
// Sends every complete job still queued (pPrinterName NULL = all printers),
// oldest first. Returns the number of jobs sent.
DWORD Plat_DespoolQueued(LPCWSTR pPrinterName);
// The same on a background thread of this process; Plat_WaitDespool waits
// for every such thread (a program calls it before it exits).
void Plat_StartDespool(LPCWSTR pPrinterName, DWORD JobId);
void Plat_WaitDespool(void);
// A job-complete callback (Spl_SetJobCompleteCallback) that starts
// Plat_StartDespool for the job: a program that prints installs it, and
// calls Plat_WaitDespool before it exits.
void Plat_DespoolOnComplete(DWORD jobId, LPCWSTR printerName, void* context);
WINAPI_END
