// The printer-interface driver's entry points for document and printer
// properties, device capabilities and events, and the internal routines
// behind them: the UI data, the printer capability query and the network
// utilities.
#pragma once

#include <atomic>

#include "capability.h"
#include "uidrv.h"
#include "winddiui.h"

// ---- exports ---------------------------------------------------------------
WINAPI_BEGIN
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
DECLSPEC_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved);
DECLSPEC_EXPORT LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
DECLSPEC_EXPORT LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
DECLSPEC_EXPORT LONG DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOutput,
                                           DEVMODEW* pdmInput, DWORD fMode);
DECLSPEC_EXPORT LONG DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                   DEVMODEW* pdmOutput, DEVMODEW* pdmInput);
DECLSPEC_EXPORT BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO pDQPInfo);
DECLSPEC_EXPORT BOOL PrinterProperties(HWND hWnd, HANDLE hPrinter);
DECLSPEC_EXPORT BOOL DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo);
DECLSPEC_EXPORT BOOL UI_PropSheets(UIDATA* uiData);
DECLSPEC_EXPORT DWORD DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput,
                                            DEVMODEW* pDevMode);
DECLSPEC_EXPORT INT DrvDocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                     PVOID pvOut);

// The common property sheet service. Linked weakly: until the platform has
// one, a prompting call runs the sheet's protocol without showing it.
LONG CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult)
    __attribute__((weak));
WINAPI_END

// The module handle DllMain stored.
HINSTANCE UI_ModuleHandle(void);

// ---- property sheets and UI data --------------------------------------------------
#define PAGE_TABLE_ROWS 13
#define PAGE_DEVICE_DIALOG 105
#define PAGE_DEVICE_TITLE u"Device"

// One row of the page table.
typedef struct _PageRow {
  WORD dialog;
  const char16_t* title;  // English title
  DLGPROC procedure;      // the page procedure; null until the page is built
} PageRow;
extern const PageRow g_PageTable[PAGE_TABLE_ROWS];

// The rows of the page table a document sheet holds for these features;
// rows[] receives up to PAGE_TABLE_ROWS row numbers; returns the count.
int UI_SelectPageRows(DWORD driverFeature, WORD printerFeature, int* rows);

// Builds the UI data of a printer (and merges pdmIn); null on failure.
UIDATA* PSUI_FillUiData(HANDLE hPrinter, DEVMODEW* pdmIn);
void PSUI_FreeUiData(UIDATA* uiData);
// Both validity marks point at the record.
BOOL ValidUiData(const UIDATA* uiData);
int PSUI_SaveUISetting(UIDATA* uiData);
LONG SimpleDocumentProperties(PDOCUMENTPROPERTYHEADER header);
LONG PsDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pszPrinterName, DEVMODEW* pdmOut, DEVMODEW* pdmIn,
                          DWORD fMode);
LONG DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
int ConvertDevmodeOut(const ENVIRONMENT* working, const DEVMODEW* pdmIn, DEVMODEW* pdmOut);
// Stores the output record's custom size as "Custom width"/"Custom height".
void MISC_SaveCustomPaper(HANDLE hPrinter, const DEVMODEW* record);
// Reads the custom size (tenths of a millimetre, defaults from the limits).
void MISC_ReadCustomPaper(HANDLE hPrinter, const LONG* limits, LONG* width, LONG* length);

// ---- capability query ---------------------------------------------------------
// PrinterFeature bits with a meaning in the interface.
#define PF_STORAGE_PRINT 0x0002
#define PF_1200DPI_MASK (0x0080 | 0x0400 | 0x2000)
#define PF_AUTHENTICATION 0x0800
#define PF_NO_AUTO_TRAY 0x4000

DWORD GetPPMCapability(HANDLE hPrinter);
void GetPaperCapability(HANDLE hPrinter, PaperEntry* paperList);
void GetMediaCapability(HANDLE hPrinter, MediaEntry* mediaList);
void GetTrayCapability(HANDLE hPrinter, TrayEntry* trayList);
int Cap_QueryCapability(LPCWSTR printerName);
int Cap_QueryThread(LPCWSTR printerName);
// The C library time the query uses; tests move it.
typedef long long (*CAP_CLOCK)(void);
void Cap_SetClock(CAP_CLOCK clock);

// ---- device capabilities and events ---------------------------------------------
// Number of resolution pairs (x, y LONGs) written to out when given.
DWORD PsEnumResolutions(LONG* out, WORD printerFeature, DWORD driverFeature);
DWORD PsCalcMinMaxExtent(HANDLE hPrinter, const PaperEntry* paperList, WORD index);
BOOL Page_ExecutePreheat(HANDLE hPrinter);

// ---- network utilities -------------------------------------------------------------
#define WAKEUP_PORT 55555
#define WAKEUP_PACKET_SIZE 20
#define WAKEUP_SOURCE_PORT 7000
#define ECHO_REQUEST_SIZE 45
#define NET_MAX_ADDRESSES 100
#define NET_ADDRESS_TEXT 16

// Wake-up and ping results.
#define NET_OK 0
#define NET_ERR_HOSTNAME 253
#define NET_ERR_SOCKET 254
#define PING_TIMEOUT (-1)
#define PING_NO_SOCKET (-2)
#define PING_NO_HOST (-3)

extern const BYTE g_WakeupPacket[WAKEUP_PACKET_SIZE];

// What Broadcast hands back: its receiving thread.
typedef struct _BroadcastContext {
  DWORD threadId;
  HANDLE hThread;
  std::atomic<int> stop;
  int receiverSocket;
  DWORD startTick;
  char broadcastAddress[NET_ADDRESS_TEXT];  // destination; empty = 255.255.255.255
} BroadcastContext;

// Internet checksum over len bytes (little-endian words, odd last byte as a word).
WORD Net_Checksum(const BYTE* data, int len);
// Builds the echo request with the given identifier, sequence and tick.
void Net_BuildEchoRequest(BYTE* packet, WORD id, WORD sequence, DWORD tick);
int SendEchoRequest(void* context, int sock, const void* address);
int Ping(void* context, int count, const char* host);
int Broadcast(BroadcastContext* context);
int SendRemoteWeakup(LPCWSTR hostAddress);
BOOL MISC_GetMacAddr(const char* host, BYTE* mac, int size);
int MISC_GetHostIPAndGetway(char (*out)[NET_ADDRESS_TEXT], int max);
BOOL MISC_IsSameSegment(HANDLE hPrinter);
int MISC_SetMACbyIP(LPCWSTR printerName);
BOOL MISC_GetPrinterInfo(HANDLE hPrinter, int* isNetwork, LPWSTR portName, LPWSTR hostAddress);
// The broadcast destination (printer data or registry "BroadcastAddress",
// default 255.255.255.255), as ANSI text.
void Net_GetBroadcastAddress(HANDLE hPrinter, char* out, int size);

// Test hooks of the network utilities: the address table and MAC
// resolution used by MISC_IsSameSegment (null = the kernel's), the port
// wake-up packets go to, the port announcements are received on, and how
// long Broadcast waits for its receiver (0 = the defaults).
typedef int (*NET_ADDRESS_SOURCE)(char (*out)[NET_ADDRESS_TEXT], int max);
typedef BOOL (*NET_MAC_RESOLVER)(const char* host, BYTE* mac, int size);
typedef struct _NetTestHooks {
  NET_ADDRESS_SOURCE addresses;
  NET_MAC_RESOLVER resolver;
  int wakeupPort;
  int announcePort;
  DWORD broadcastWaitMs;
} NetTestHooks;
void Net_SetTestHooks(const NetTestHooks* hooks);
// Announcements the last Broadcast's receiver got (addresses it pinged).
int Net_AnnouncementsSeen(void);
