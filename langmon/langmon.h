// Language monitor: shared declarations of the port monitor shim, the
// stream parser and forwarder, and the status exchange.
//
// The spooler drives one document at a time through this monitor (the
// process-wide busy flag), so the per-document state below lives in
// process-wide variables.
#pragma once

#include <stdio.h>

#include <atomic>

#include "windows.h"
#include "winsplp.h"

// ---- records ------------------------------------------------------------------
constexpr DWORD LM_PORT_SIGNATURE = 0x4F4A;

// One document on a port.
struct PortJob {
  PortJob* next;
  LPWSTR pPrinterName;  // points at the name stored behind the record
  HANDLE hPrinter;
  DWORD JobId;
  DWORD flags;  // bit 0: the document has started
};

// One open port.
struct PortRecord {
  DWORD signature;  // LM_PORT_SIGNATURE
  PortRecord* next;
  LPWSTR pPortName;
  DWORD flags;  // bit 0: a document is in progress
  PortJob* pJobList;
  HANDLE hPort;   // the port monitor's handle
  HANDLE hEvent;  // auto-reset, admits one document at a time
  MONITOR PortMonitor;
};

// PortType values.
enum : DWORD { PORT_LPT = 0, PORT_USB = 1, PORT_OTHER = 2, PORT_IP = 3, PORT_NUL = 4 };

// CommandState values.
enum : DWORD {
  RASTER_IMAGE_CMD = 12,
  RASTER_IMAGE_DATA_CMD = 13,
  START_JOB_CMD = 32,
  END_JOB_CMD = 33,
  Capability_CMD = 34,
  DONE_JOB_CMD = 35,
};

// StreamFlags bits.
constexpr DWORD LM_SEEN_JOB_HEADER = 0x1;
constexpr DWORD LM_SEEN_JOB_END = 0x2;
constexpr DWORD LM_SEEN_PAGE = 0x4;

constexpr DWORD LM_JOB_BUFFER_SIZE = 0xA00000;  // 10,485,760 bytes
constexpr DWORD LM_PACKET_MAX = 4096;
constexpr DWORD LM_EOJ_TIMEOUT_DEFAULT = 60000;
constexpr int LM_STATUS_LIST_CHARS = 260;
constexpr DWORD LM_REPLY_BUFFER_SIZE = 512 + 1;
constexpr DWORD LM_STATUS_REPLY_MAX = 96;       // bytes read for a status reply
constexpr DWORD LM_CAPABILITY_REPLY_MAX = 512;  // bytes read for a capability reply
constexpr int LM_TRAY_TABLE = 6;                // entries of the tray tables
constexpr DWORD LM_CODE_JOB_CANCELED = 117;

constexpr DWORD WM_SM_EXIT = 1026;
constexpr DWORD WM_SM_PSTATUS = 1027;
constexpr DWORD WM_LM_ALIVE = 1028;

// Markers and sequences of the printer stream.
extern const BYTE LM_CapabilityRequest[42];
extern const BYTE LM_CancelSequence[43];
extern const BYTE LM_EojSequence[30];
extern const BYTE LM_StatusQuery[17];

// Pauses of the forwarding loop, in milliseconds. Settings of the
// monitor's registry key (read by InitializePrintMonitor) so that a slow
// printer link, or a test, can change them.
struct LM_Timing {
  DWORD packetPause = 20;  // "PacketPause": between two packets of a unit
  DWORD parseWait = 50;    // "ParseWait": when the buffer holds no complete unit
  DWORD retryPause = 500;  // "RetryPause": after a failed packet write, before the retry
  DWORD busyPoll = 500;    // "BusyPoll": while another document holds the monitor
  DWORD readyPoll = 200;   // "ReadyPoll": between status checks after the job end
  DWORD statusPause = 250; // "StatusPause": between a status or capability request and its reply
};
extern LM_Timing g_Timing;

// ---- process-wide state ------------------------------------------------------------
extern PortRecord* g_PortList;
extern CRITICAL_SECTION g_PortListLock;
extern std::atomic<int> MonitorBusy;

extern WCHAR StatusIniPath[MAX_PATH];
extern WCHAR SmCommandLine[MAX_PATH];
extern WCHAR g_PrinterName[MAX_PATH];
extern DWORD g_JobId;
extern DWORD g_OSVersion;
extern DWORD PortType;
extern int LMSimulate;
extern int g_Buffered;  // the document goes through the job buffer and the parser

extern BYTE* JobBuffer;
extern HGLOBAL g_hJobBuffer;
extern DWORD g_cpbIndex;
extern DWORD g_pIndex;
extern DWORD g_PageDataLen;
extern ULONGLONG g_PageRest;  // bytes of an oversized page not yet buffered
extern DWORD g_PageCount;
extern BYTE g_PaperId;
extern BYTE g_CurTray;
extern int g_IsDuplexJob;
extern int AutoSelect;
extern int SecurityJob;
extern int EncryptedJob;
extern WCHAR DriverJobName[260];
extern WCHAR g_Sec_JobName[260];
extern DWORD CommandState;
extern DWORD StreamFlags;
extern int JobDone;
extern int FirmwareCancel;
extern int NeedCancel;
extern int StoreRenameSeen;
extern int StoreRenamePending;
extern DWORD MismatchStartTick;
extern WCHAR LastStatus[LM_STATUS_LIST_CHARS];
extern FILE* g_DumpFile;

// Printer state from the status replies (status.cpp); kept between replies.
extern int TrayPaper[LM_TRAY_TABLE];
extern int TrayQuantity[LM_TRAY_TABLE];
extern int TrayOpen[LM_TRAY_TABLE];
extern int TrayCount;
extern WORD FirmwareTray;   // 255: the printer does not choose the tray
extern WORD FirmwarePaper;

// ---- shim (monitor.cpp) ------------------------------------------------------------
extern "C" {
DECLSPEC_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot);
}
BOOL WINAPI PJLMonOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, LPMONITOR pMonitor);
BOOL WINAPI PJLMonStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI PL_WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI PJLMonReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
BOOL WINAPI PJLMonEndDocPort(HANDLE hPort);
BOOL WINAPI PJLMonClosePort(HANDLE hPort);
BOOL WINAPI PJLMonGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                         DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                         LPDWORD lpcbReturned);

// Process attach of the monitor (the host program's module name).
void LM_ProcessAttach(void);
BOOL PL_StartDocPort(PortRecord* port, LPCWSTR printerName, DWORD jobId, DWORD level);
void LM_Initialize(LPCWSTR fieldName);
DWORD LM_GetPortType(LPCWSTR portName);
// The part of a path after its last separator, cut at its last dot.
void LM_FieldName(LPCWSTR path, LPWSTR out, DWORD cchOut);
// The port record of a handle when it is a live, signed record; else NULL.
PortRecord* LM_ValidPort(HANDLE hPort);

// ---- parser (parse.cpp) --------------------------------------------------------------
// Finds the next complete unit at the start of buf; 1 with g_pIndex and
// CommandState set, 0 when the buffered bytes hold none yet.
BOOL LM_ParseCommandEx(const BYTE* buf, DWORD count);
// Reads the job options of a job header (count bytes of text).
void LM_ParsePJL(const BYTE* buf, DWORD count);
// Offset of the first occurrence of pattern in buf at or after from, -1 if none.
long LM_FindBytes(const BYTE* buf, DWORD count, const void* pattern, DWORD patternLen, DWORD from = 0);
// Resets the parser and job state for a new document.
void LM_ResetDocumentState(void);

// ---- forwarding (forward.cpp) --------------------------------------------------------
BOOL LM_ParseAndWrite(PortRecord* port);
BOOL LM_UpdateDeviceStatus(PortRecord* port);
BOOL LM_NeedContinueJob(void);
void LM_WriteExtraInfo(PortRecord* port);
BOOL LM_GetJobStatus(DWORD* status);
BOOL LM_IsJobCancel(void);
BOOL LM_IsJobRestart(void);
BOOL LM_WritePortNoAlignment(PortRecord* port, const BYTE* bytes, DWORD count, DWORD* written);
void PL_EndDocPort(PortRecord* port);

// ---- status queries (status.cpp) ---------------------------------------------------
// Asks the printer for its status; reply must hold LM_REPLY_BUFFER_SIZE bytes.
BOOL LM_QueryStatus(PortRecord* port, BYTE* reply, DWORD* length);
// The status code list of a reply (cchList characters) and its error count.
int LM_ParseStatus(const BYTE* reply, DWORD length, LPWSTR list, int cchList);
// Value `index` of a reply entry; values outside the length bytes of the
// reply read as 0.
int GetStatusValue(const BYTE* reply, DWORD length, int tag, int type, int count, int data, int index);
// The status code of one value of a reply entry; 1 when a code was produced.
BOOL ConvertStatus(int tag, int index, int value, int* code);
// Checks on a list of LM_STATUS_LIST_CHARS characters and its error count.
void LM_AutoSelectErrCheck(LPWSTR list, int* errors);
void LM_ExceptionErrCheck(LPWSTR list, int* errors);
void LM_ErrConflictCheck(LPWSTR list, int* errors);
void LM_MismatchTickCount(LPWSTR list, int* errors);
// 1 when the list holds the item of code 35 (paper mismatch).
BOOL LM_FindErrCode(LPCWSTR list);
// Removes every item of code, lowering *count by one per item removed.
void LM_RemoveErrCode(LPWSTR list, int* count, int code);
BOOL LM_QueryCapabilityInfo(PortRecord* port, BYTE* reply, DWORD* length);
void LM_ParseCapability(const BYTE* reply, DWORD length);

// ---- status exchange (statusini.cpp) -------------------------------------------------
// One value of StatusIniPath, written with up to 3 tries.
BOOL LM_WriteProfile(LPCWSTR section, LPCWSTR key, LPCWSTR value);
BOOL LM_CallSM(DWORD message, LPCWSTR list);
BOOL LM_CloseSM(void);
// The status monitor's window, started first when it is not running
// (Windows 9x class only); NULL when not found.
HANDLE LM_ShowSM(void);
