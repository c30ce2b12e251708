// The printer-interface DDI: the records and constants that the spooler,
// applications and the common property sheet service exchange with a
// printer-interface driver (DrvDocumentPropertySheets, DrvDeviceCapabilities,
// DrvDocumentEvent ...). Layouts follow the documented Windows x64 records.
#pragma once

#include <stddef.h>

#include "devmode.h"  // DEVMODEW and the DM_UPDATE ... DM_OUT_DEFAULT modes
#include "winuser.h"  // HWND, HDC, MAKEINTRESOURCEW
#include "wintypes.h"

// ---- DocumentProperties modes beyond those of devmode.h ------------------------------
#define DM_ADVANCED 0x10
// Each value is a single bit, so it can be ORed with other modes into one DWORD mode word such as
// fMode.
#define DM_NOPERMISSION 0x20
#define DM_USER_DEFAULT 0x40

// ---- DrvConvertDevMode modes -------------------------------------------------------
#define CDM_CONVERT 0x01
// These are single bits, so a caller can OR several of them into one mode value.
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

// ---- DrvDeviceCapabilities indexes -------------------------------------------------
#define DC_FIELDS 1
// Indexes run without gaps from DC_FIELDS = 1 to DC_MEDIATYPES = 35. They reach the driver as the
// WORD iDevCap of PFN_DrvDeviceCapabilities.
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
#define DC_PAPERNAMES 16
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_EMF_COMPLIANT 20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE 22
#define DC_MANUFACTURER 23
#define DC_MODEL 24
#define DC_PERSONALITY 25
#define DC_PRINTRATE 26
#define DC_PRINTRATEUNIT 27
#define DC_PRINTERMEM 28
#define DC_MEDIAREADY 29
#define DC_STAPLE 30
#define DC_PRINTRATEPPM 31
#define DC_COLORDEVICE 32
#define DC_NUP 33
#define DC_MEDIATYPENAMES 34
#define DC_MEDIATYPES 35

// Entry sizes of the name answers, in characters.
#define CCHBINNAME 24
// At two bytes per wide character, an answer of 3 paper names takes 3 * 64 = 192 characters, or
// 384 bytes. One bin-name entry takes 24 characters, or 48 bytes.
#define CCHPAPERNAME 64
#define CCHPERSONALITY 32 /* the documented "32 characters" of DC_PERSONALITY */

// ---- DrvDocumentEvent --------------------------------------------------------------
#define DOCUMENTEVENT_FIRST 1
// FIRST aliases CREATEDCPRE, and LAST = 15 matches no event. A half-open check FIRST <= code <
// LAST therefore admits exactly the codes 1 to 14.
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_QUERYFILTER 14
#define DOCUMENTEVENT_LAST 15

// Without the parentheses, 2-DOCUMENTEVENT_FAILURE would expand to 2--1 and fail to compile. With
// them it gives 3.
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_FAILURE (-1)

// ---- DrvPrinterEvent -----------------------------------------------------------------
#define PRINTER_EVENT_CONFIGURATION_CHANGE 0
// The event codes run without gaps from 0 to 8.
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_CONFIGURATION_UPDATE 8
// This is a bit flag kept apart from the event codes above, not an event code itself.
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001

// ---- property headers ----------------------------------------------------------------
typedef struct _DOCUMENTPROPERTYHEADER {
  // The two WORDs end at offset 4, and pointers align to 8, so bytes 4 to 7 are padding and
  // hPrinter starts at 8. cbOut and fMode, both DWORDs, share the last 8 bytes at 40 and 44, which
  // gives 48 bytes with no tail padding.
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;

#define DPS_NOPERMISSION 0x0001

// Flags sits at offset 2, and padding pushes hPrinter to offset 8, so the record is 24 bytes.
typedef struct _DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;

// The two trailing DWORDs sit at 32 and 36, so the record ends at 40 bytes without tail padding.
typedef struct _DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;

// PFN_DrvUpgradePrinter receives this record only as an LPBYTE, so Level, not the type, decides
// how the bytes are read. The record is two pointers, 16 bytes.
typedef struct _DRIVER_UPGRADE_INFO_1W {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
} DRIVER_UPGRADE_INFO_1W, *PDRIVER_UPGRADE_INFO_1W;

// ---- common property sheet service -------------------------------------------------
typedef LONG_PTR(WINAPI* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

// These values are stored in the WORD Reason of PROPSHEETUI_INFO.
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4
#define PROPSHEETUI_REASON_BEFORE_INIT 5

// Four WORDs fill the first 8 bytes exactly, so hComPropSheet starts at 8 with no padding.
// UserData and Result are pointer-wide, so either can carry a handle or a pointer.
typedef struct _PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  // The PFNCOMPROPSHEET signature takes the handle as its first argument, so the pair is used
  // together: pfnComPropSheet(hComPropSheet, Function, ...).
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;

// This signature matches PFN_DrvDocumentPropertySheets and PFN_DrvDevicePropertySheets exactly.
// Either driver entry can therefore be passed where a PFNPROPSHEETUI is expected.
typedef LONG(WINAPI* PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

// Padding after the two WORDs places hSetResult at 8 and the pointer-wide Result at 16, for 24
// bytes.
typedef struct _SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;

// These are single bits that fit in the WORD Flags of PROPSHEETUI_INFO_HEADER.
#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

// The anonymous union puts either a handle or a numeric ID in the same 8 bytes at offset 32.
// Writing one overwrites the other, and the union carries no tag, so which one is meant must be
// told separately.
typedef struct _PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  union {
    HANDLE hIcon;
    ULONG_PTR IconID;
  };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;

// The codes run from 0 to 9. The ANSI and wide entries come in adjacent pairs, such as 2 and 3.
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PCOMPROPSHEETUIA 2
#define CPSFUNC_ADD_PCOMPROPSHEETUIW 3
#define CPSFUNC_ADD_PFNPROPSHEETUIA 4
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9

// The result codes run without gaps from 0 to 3.
#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

// The value is parenthesised for the same reason as DOCUMENTEVENT_FAILURE.
#define ERR_CPSUI_GETLASTERROR (-1)

// Icon of the property sheet service used for a printer sheet.
#define IDI_CPSUI_PRINTER 64082

// ---- property sheet pages ------------------------------------------------------------
typedef INT_PTR(WINAPI* DLGPROC)(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// PSP_DEFAULT is zero, so testing (dwFlags & PSP_DEFAULT) is always false. Only the other values
// are single bits that can be tested this way.
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008

// The page descriptor as the driver hands it over (the 96-byte form with
// the activation context).
typedef struct _PROPSHEETPAGEW {
  // The two DWORDs fill the first 8 bytes, so hInstance starts at 8 without padding.
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  // A resource name, possibly a MAKEINTRESOURCEW ordinal, and a pointer to a template share these
  // 8 bytes at offset 16.
  union {
    LPCWSTR pszTemplate;
    const void* pResource;
  };
  // An icon handle and an icon name share offset 24. Only one of them is held at a time.
  union {
    HANDLE hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  void* pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  // This is the last field, at 88, and 88 + 8 gives the 96-byte total the static_assert checks.
  HANDLE hActCtx;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;

// ---- entry points of a printer-interface driver ----------------------------------
typedef LONG(WINAPI* PFN_DrvDocumentPropertySheets)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
typedef LONG(WINAPI* PFN_DrvDevicePropertySheets)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
typedef LONG(WINAPI* PFN_DrvDocumentProperties)(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOutput,
                                                DEVMODEW* pdmInput, DWORD fMode);
typedef LONG(WINAPI* PFN_DrvAdvancedDocumentProperties)(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                        DEVMODEW* pdmOutput, DEVMODEW* pdmInput);
typedef BOOL(WINAPI* PFN_DevQueryPrintEx)(PDEVQUERYPRINT_INFO pDQPInfo);
typedef BOOL(WINAPI* PFN_PrinterProperties)(HWND hWnd, HANDLE hPrinter);
typedef BOOL(WINAPI* PFN_DrvUpgradePrinter)(DWORD Level, LPBYTE pDriverUpgradeInfo);
// The returned DWORD is the driver's answer to the DC_ index in iDevCap. Name answers are laid out
// in pvOutput as fixed entries of the CCH sizes above.
typedef DWORD(WINAPI* PFN_DrvDeviceCapabilities)(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput,
                                                 DEVMODEW* pDevMode);
// The INT result is meant to carry one of DOCUMENTEVENT_SUCCESS, UNSUPPORTED or FAILURE. iEsc
// takes the DOCUMENTEVENT_ codes.
typedef INT(WINAPI* PFN_DrvDocumentEvent)(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                          PVOID pvOut);

#ifdef __cplusplus
// The sizes and offsets assume 8-byte pointers and handles, so any build where pointers are
// narrower fails here at compile time instead of mis-reading shared records. The checks are C++
// only because static_assert is used without the C spelling.
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 48 && offsetof(DOCUMENTPROPERTYHEADER, Reserved) == 2 &&
              offsetof(DOCUMENTPROPERTYHEADER, hPrinter) == 8 &&
              offsetof(DOCUMENTPROPERTYHEADER, pszPrinterName) == 16 &&
              offsetof(DOCUMENTPROPERTYHEADER, pdmIn) == 24 && offsetof(DOCUMENTPROPERTYHEADER, pdmOut) == 32 &&
              offsetof(DOCUMENTPROPERTYHEADER, cbOut) == 40 && offsetof(DOCUMENTPROPERTYHEADER, fMode) == 44);
static_assert(sizeof(DEVICEPROPERTYHEADER) == 24 && offsetof(DEVICEPROPERTYHEADER, Flags) == 2 &&
              offsetof(DEVICEPROPERTYHEADER, hPrinter) == 8 && offsetof(DEVICEPROPERTYHEADER, pszPrinterName) == 16);
static_assert(sizeof(DEVQUERYPRINT_INFO) == 40 && offsetof(DEVQUERYPRINT_INFO, Level) == 2 &&
              offsetof(DEVQUERYPRINT_INFO, hPrinter) == 8 && offsetof(DEVQUERYPRINT_INFO, pDevMode) == 16 &&
              offsetof(DEVQUERYPRINT_INFO, pszErrorStr) == 24 && offsetof(DEVQUERYPRINT_INFO, cchErrorStr) == 32 &&
              offsetof(DEVQUERYPRINT_INFO, cchNeeded) == 36);
static_assert(sizeof(DRIVER_UPGRADE_INFO_1W) == 16 && offsetof(DRIVER_UPGRADE_INFO_1W, pOldDriverDirectory) == 8);
static_assert(sizeof(PROPSHEETUI_INFO) == 48 && offsetof(PROPSHEETUI_INFO, Version) == 2 &&
              offsetof(PROPSHEETUI_INFO, Flags) == 4 && offsetof(PROPSHEETUI_INFO, Reason) == 6 &&
              offsetof(PROPSHEETUI_INFO, hComPropSheet) == 8 && offsetof(PROPSHEETUI_INFO, pfnComPropSheet) == 16 &&
              offsetof(PROPSHEETUI_INFO, lParamInit) == 24 && offsetof(PROPSHEETUI_INFO, UserData) == 32 &&
              offsetof(PROPSHEETUI_INFO, Result) == 40);
static_assert(sizeof(SETRESULT_INFO) == 24 && offsetof(SETRESULT_INFO, hSetResult) == 8 &&
              offsetof(SETRESULT_INFO, Result) == 16);
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 40 && offsetof(PROPSHEETUI_INFO_HEADER, pTitle) == 8 &&
              offsetof(PROPSHEETUI_INFO_HEADER, hWndParent) == 16 && offsetof(PROPSHEETUI_INFO_HEADER, hInst) == 24 &&
              offsetof(PROPSHEETUI_INFO_HEADER, IconID) == 32);
// This checks every pointer field of the page at 8-byte steps from 8 to 88, including both unions
// at 16 and 24.
static_assert(sizeof(PROPSHEETPAGEW) == 96 && offsetof(PROPSHEETPAGEW, hInstance) == 8 &&
              offsetof(PROPSHEETPAGEW, pszTemplate) == 16 && offsetof(PROPSHEETPAGEW, hIcon) == 24 &&
              offsetof(PROPSHEETPAGEW, pszTitle) == 32 && offsetof(PROPSHEETPAGEW, pfnDlgProc) == 40 &&
              offsetof(PROPSHEETPAGEW, lParam) == 48 && offsetof(PROPSHEETPAGEW, pfnCallback) == 56 &&
              offsetof(PROPSHEETPAGEW, pcRefParent) == 64 && offsetof(PROPSHEETPAGEW, pszHeaderTitle) == 72 &&
              offsetof(PROPSHEETPAGEW, pszHeaderSubTitle) == 80 && offsetof(PROPSHEETPAGEW, hActCtx) == 88);
#endif
