// Common helpers of every deliverable: where the shared files live, unique
// temporary file names, Unicode INI files, fixed-size records stored as
// base64 text in INI values, printer-data reads with defaults, file remove,
// rename and copy that ride out a busy file, and the OS version class.
//
// Paths and buffers are WCHAR, as on Windows. Folders come from the machine
// root of the platform (GetWindowsDirectoryW and friends return native
// paths); folder names returned here always end in the separator "/".
#pragma once

#include <stddef.h>

#include <vector>

#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

// ---- MISC_GetPathName selector: high 16 bits the folder, low 16 the file --
#define PATH_USER_TEMP 0x0           // the "Common Documents" folder (NT family), else the temp folder
#define PATH_WINDOW_TEMP 0x10000     // Windows folder + "temp/"
#define PATH_SYSTEM 0x20000          // system folder
#define PATH_WINDOW 0x40000          // Windows folder
#define PATH_CURRENT_DIR 0x80000     // current directory
#define PATH_DRIVER 0x100000         // system folder + "spool/drivers/x64/3/"
#define PATH_SYSTEM_TEMP 0x200000    // temp folder

#define FILE_STATUS_INI_CHECKED 0x8  // folder + "StatusMonitorV3.ini", made a UTF-16 file
#define FILE_STATUS_INI 0x100        // folder + "StatusMonitorV3.ini"
#define FILE_TEMP_BMP 0x10           // fresh temporary name ending ".bmp"
#define FILE_TEMP_SPL 0x40           // fresh temporary name ending ".spl"
#define FILE_TEMP_TXT 0x200          // fresh temporary name ending ".txt"
// Any other non-zero file selector gives a fresh temporary name without extension.

#define MISC_STATUS_INI_NAME u"StatusMonitorV3.ini"

// ---- OS version class (MISC_GetOSVersion) -----------------------------------
#define MISC_OS_UNKNOWN 0x00000001     // version could not be read
#define MISC_OS_WIN32S 0x10000002      // Win32s platform
#define MISC_OS_WIN95 0x10000004       // Windows 9x platform, minor version 0
#define MISC_OS_WIN98 0x10000008       // Windows 9x platform, other minor versions
#define MISC_OS_WINME 0x10000010       // Windows 9x platform, minor version 90
#define MISC_OS_NT3 0x10000020         // NT 3.x
#define MISC_OS_NT4 0x10000040         // NT 4
#define MISC_OS_NT5 0x10000100         // NT 5.x
#define MISC_OS_NT6 0x10000200         // NT 6.x other than 6.1, 6.2, 6.3
#define MISC_OS_NT61 0x10000800        // NT 6.1 (what the platform stand-in reports)
#define MISC_OS_NT62 0x10001000        // NT 6.2
#define MISC_OS_NT63 0x10002000        // NT 6.3
#define MISC_OS_NT_OTHER 0x10004000    // NT, any other major version
#define MISC_OS_OTHER 0x10000080       // any other platform
// Callers that keep only the low 16 bits treat a value above this as the NT family.
#define MISC_OS_NT_THRESHOLD 0x10

// ---- MISC_CopyFile results ------------------------------------------------------
#define MISC_COPY_OK 1
#define MISC_COPY_ERR_LOCK 251    // the copy buffer could not be locked
#define MISC_COPY_ERR_OPEN 252    // source or target could not be opened
#define MISC_COPY_ERR_IO 254      // a read or write failed
#define MISC_COPY_ERR_ALLOC 255   // the copy buffer could not be allocated
#define MISC_COPY_BUFFER_SIZE 6451200

// Fills buffer (cchBuffer characters, normally MAX_PATH) with the folder or
// file the selector names; 1 on success, 0 (buffer empty) on failure.
BOOL MISC_GetPathName(LPWSTR buffer, DWORD cchBuffer, DWORD selector);

// The OS version class word (MISC_OS_*).
DWORD MISC_GetOSVersion(void);

// Appends "/" unless the path already ends in "/" or "\"; 0 when the buffer
// (cchPath characters) has no room.
BOOL MISC_AddBackslash(LPWSTR path, DWORD cchPath);
// 1 when the path names an existing file (not a folder).
BOOL MISC_FileExists(LPCWSTR path);
// 1 when the file starts with the UTF-16LE mark FF FE, -2 when it exists but
// does not, -1 when it cannot be opened.
int MISC_CheckUniFile(LPCWSTR path);
// Creates (or truncates) the file holding just FF FE; 1, or 0 when it cannot
// be created.
BOOL MISC_CreateUniFile(LPCWSTR path);
// Deletes the file, retrying for up to 2 s while it is busy; returns 1.
BOOL MISC_Remove(LPCWSTR path);
// Renames, replacing an existing target; 1/0.
BOOL MISC_Rename(LPCWSTR oldPath, LPCWSTR newPath);
// Appends the source file to the target file; MISC_COPY_OK or an error code.
int MISC_CopyFile(LPCWSTR sourcePath, LPCWSTR targetPath);
// The common documents folder, else the system folder; 1/0.
BOOL MISC_GetDirectory(LPWSTR buffer, DWORD cchBuffer);

// Printer data with defaults.
DWORD MISC_GetPrinterDataDWORD(HANDLE hPrinter, LPCWSTR valueName, DWORD defaultValue);
ULONGLONG MISC_GetPrinterDataQWORD(HANDLE hPrinter, LPCWSTR valueName);
// Copies the string value into buffer (cbBuffer bytes, always terminated);
// returns its length in characters, 0 (buffer empty) when missing. The value
// of a secret (a name containing "pass", "pwd", "authcode" or "orderno", such
// as "SecPassWord" and "ActPWD") is logged masked.
DWORD MISC_GetPrinterDataString(HANDLE hPrinter, LPCWSTR valueName, LPWSTR buffer, DWORD cbBuffer);
// The printer's PRINTER_INFO_2, read into buf (which owns the strings it
// points to); null when the printer cannot be read.
const PRINTER_INFO_2W* MISC_ReadPrinterInfo2(HANDLE hPrinter, std::vector<BYTE>* buf);

// A fixed-size record stored as base64 text in one INI value; 1/0.
BOOL MISC_WritePrivateProfileStruct(LPCWSTR section, LPCWSTR key, const void* record, DWORD recordSize,
                                    LPCWSTR iniPath);
BOOL MISC_GetPrivateProfileStruct(LPCWSTR section, LPCWSTR key, void* record, DWORD recordSize, LPCWSTR iniPath);

// Base64 as stored in INI values: 4 * ceil(size / 3) characters, "="
// padding, no line breaks.
size_t MISC_B64EncodedLength(size_t size);
// Writes the encoded text and a terminating 0 into out (outSize bytes, at
// least MISC_B64EncodedLength(size) + 1); returns the text length, 0 when
// out is too small.
size_t MISC_B64Encode(const void* data, size_t size, char* out, size_t outSize);
// Decodes ceil(outSize / 3) groups of 4 characters of text into exactly
// outSize bytes. Characters past textLen, "=" and characters outside the
// alphabet decode as 0, so a short or damaged text gives whatever its
// characters give. Returns the number of characters consumed.
size_t MISC_B64Decode(const char* text, size_t textLen, void* out, size_t outSize);

// Test support: the unit of the random delay of temporary names (10 ms by
// default; a delay is 1..99 units).
void MISC_SetTempNameDelayUnit(DWORD milliseconds);

// ---- preheat job ------------------------------------------------------------
// The 77-byte preheat command sent raw to a USB printer at document start.
#define MISC_PREHEAT_COMMAND_SIZE 77
extern const BYTE MISC_PreheatCommand[MISC_PREHEAT_COMMAND_SIZE];
// Writes the "PreHeat" job (command, 512 zero bytes, command) to a printer
// on a USB port. TRUE when the job was written or one is already queued;
// FALSE for an offline printer, a printer on another port or a spooler
// failure (the document started is ended again).
BOOL MISC_CreatPreheatJob(HANDLE hPrinter, const BYTE* data, DWORD length);
// 1 when one of the printer's first 255 jobs has this document name
// (compared without case), else 0.
int LoadStringForApp(HANDLE hPrinter, LPCWSTR name);
