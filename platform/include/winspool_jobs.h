// Print spooler job interface of the platform stand-in: documents written
// to a printer through StartDocPrinterW / WritePrinter / EndDocPrinter, and
// the job queue (GetJobW, SetJobW, EnumJobsW). Records follow the Windows
// x64 layouts. Jobs live in the machine root's store and their data in spool
// files under Windows/System32/spool/PRINTERS/, so every process of the
// machine sees the same queue.
#pragma once

#include "winbase.h"

typedef struct _devicemodeW DEVMODEW;

// ---- job status bits (JOB_INFO_n.Status) -----------------------------------
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800
#define JOB_STATUS_COMPLETE 0x00001000
#define JOB_STATUS_RETAINED 0x00002000
#define JOB_STATUS_RENDERING_LOCALLY 0x00004000

// ---- SetJobW commands --------------------------------------------------------
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7
#define JOB_CONTROL_RETAIN 8
#define JOB_CONTROL_RELEASE 9

#ifndef ERROR_SPL_NO_STARTDOC
#define ERROR_SPL_NO_STARTDOC 3004L
#endif

#define JOB_POSITION_UNSPECIFIED 0
#define NO_PRIORITY 0
#define MAX_PRIORITY 99
#define MIN_PRIORITY 1
#define DEF_PRIORITY 1

typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

typedef struct _JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;

typedef struct _JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  DEVMODEW* pDevMode;
  LPWSTR pStatus;
  void* pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
} JOB_INFO_2W, *PJOB_INFO_2W, *LPJOB_INFO_2W;

#ifdef __cplusplus
static_assert(sizeof(DOC_INFO_1W) == 24, "DOC_INFO_1W layout");
static_assert(sizeof(JOB_INFO_1W) == 96, "JOB_INFO_1W layout");
static_assert(offsetof(JOB_INFO_1W, pPrinterName) == 8 && offsetof(JOB_INFO_1W, pDocument) == 32 &&
                  offsetof(JOB_INFO_1W, pStatus) == 48 && offsetof(JOB_INFO_1W, Status) == 56 &&
                  offsetof(JOB_INFO_1W, Priority) == 60 && offsetof(JOB_INFO_1W, Position) == 64 &&
                  offsetof(JOB_INFO_1W, TotalPages) == 68 && offsetof(JOB_INFO_1W, PagesPrinted) == 72 &&
                  offsetof(JOB_INFO_1W, Submitted) == 76,
              "JOB_INFO_1W layout");
static_assert(sizeof(JOB_INFO_2W) == 160, "JOB_INFO_2W layout");
static_assert(offsetof(JOB_INFO_2W, pDriverName) == 72 && offsetof(JOB_INFO_2W, pDevMode) == 80 &&
                  offsetof(JOB_INFO_2W, pStatus) == 88 && offsetof(JOB_INFO_2W, pSecurityDescriptor) == 96 &&
                  offsetof(JOB_INFO_2W, Status) == 104 && offsetof(JOB_INFO_2W, Priority) == 108 &&
                  offsetof(JOB_INFO_2W, Position) == 112 && offsetof(JOB_INFO_2W, StartTime) == 116 &&
                  offsetof(JOB_INFO_2W, UntilTime) == 120 && offsetof(JOB_INFO_2W, TotalPages) == 124 &&
                  offsetof(JOB_INFO_2W, Size) == 128 && offsetof(JOB_INFO_2W, Submitted) == 132 &&
                  offsetof(JOB_INFO_2W, Time) == 148 && offsetof(JOB_INFO_2W, PagesPrinted) == 152,
              "JOB_INFO_2W layout");
#endif

WINAPI_BEGIN
// Starts a document on the printer (level 1): creates the job (status
// JOB_STATUS_SPOOLING) and its spool file; returns the job id, 0 on failure.
// One document at a time per printer handle.
DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL StartPagePrinter(HANDLE hPrinter);
BOOL EndPagePrinter(HANDLE hPrinter);
// Appends to the job's spool file. Once the job is being deleted (SetJobW
// JOB_CONTROL_DELETE/CANCEL from any process) it fails with
// ERROR_PRINT_CANCELLED and writes nothing.
BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
// Ends the document: JOB_STATUS_SPOOLING is cleared and the job becomes
// complete (ready for the despooler); a job deleted while it was written is
// removed instead.
BOOL EndDocPrinter(HANDLE hPrinter);
// Ends the document and deletes its job and spool file.
BOOL AbortPrinter(HANDLE hPrinter);

// Levels 1 and 2. ERROR_INSUFFICIENT_BUFFER with *pcbNeeded for a short
// buffer; ERROR_INVALID_PARAMETER for an unknown job of the printer.
BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
// Command JOB_CONTROL_*; with Level 1 or 2 and a record, Priority, Position,
// pDocument and pStatus are taken from it (Status bits are the spooler's).
BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
// Jobs of the printer in queue order (FirstJob is a 0-based index).
BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
               LPDWORD pcbNeeded, LPDWORD pcReturned);

// ---- extensions for the despooler and the host tools ------------------------
// Called in the process that ends a document, after the job became complete
// (EndDocPrinter). Replaces any earlier callback; NULL removes it.
typedef void (*SPL_JOB_COMPLETE_CALLBACK)(DWORD jobId, LPCWSTR printerName, void* context);
void Spl_SetJobCompleteCallback(SPL_JOB_COMPLETE_CALLBACK callback, void* context);
// Native (UTF-8) path of the job's spool file into out; FALSE for an unknown
// job (ERROR_INVALID_PARAMETER) or a short buffer (ERROR_INSUFFICIENT_BUFFER).
BOOL Spl_GetJobSpoolFile(DWORD jobId, char* out, DWORD outSize);
// Sets and clears status bits of a job (the despooler marks PRINTING,
// PRINTED, ERROR ...); pagesPrinted is stored unless it is (DWORD)-1.
BOOL Spl_UpdateJobStatus(DWORD jobId, DWORD setBits, DWORD clearBits, DWORD pagesPrinted);
// Removes a job and its spool file (after it was printed or deleted).
BOOL Spl_RemoveJob(DWORD jobId);
// The job a printer handle is writing (0 when none).
DWORD Spl_GetHandleJob(HANDLE hPrinter);
WINAPI_END
