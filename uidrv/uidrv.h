// The printer-interface driver: exported entry points, the constants of the
// printer-interface interface they use, and the driver's internal routines
// for settings records, forms and the printer description.
#pragma once

#include "devmode_private.h"
#include "paper.h"
#include "printerdesc.h"
#include "settings.h"
#include "windows.h"
#include "winddiui.h"

// The printer-interface constants (CDM_*, PRINTER_EVENT_*) come from winddiui.h.

// ---- exports ---------------------------------------------------------------
WINAPI_BEGIN
DECLSPEC_EXPORT BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                       DWORD fMode);
DECLSPEC_EXPORT BOOL DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam);
WINAPI_END
typedef BOOL (*PFN_DrvConvertDevMode)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);
typedef BOOL (*PFN_DrvPrinterEvent)(LPWSTR, INT, DWORD, LPARAM);

// ---- records ---------------------------------------------------------------

// The seven description defaults parsed from the printer-data "DefaultDM".
typedef struct _DefaultSet {
  uint8_t TextAsBlack;       // default 0
  int16_t QualityMode;       // default 1
  uint8_t CustomFeature;     // default 0
  uint16_t PJLTimeOut;       // default 300
  uint32_t fwDriverCompare;  // default 0
  uint32_t Density;          // default 3
  int16_t ScaleOption;       // default 0
} DefaultSet;

// One entry of the form list (108 bytes): a FORM_INFO_1W whose name points
// at the entry's own name, the paper code and the name.
#pragma pack(push, 4)
typedef struct _FormEntry {
  FORM_INFO_1W info;
  int32_t code;
  WCHAR name[32];
} FormEntry;
#pragma pack(pop)
static_assert(sizeof(FORM_INFO_1W) == 40);
static_assert(sizeof(FormEntry) == 108);
static_assert(offsetof(FormEntry, code) == 40);
static_assert(offsetof(FormEntry, name) == 44);

// The page state of one open property sheet (or of one sheet-less
// document-properties call).
struct _UIDATA;
typedef int (*PFN_SaveUISetting)(struct _UIDATA* uiData);

// SheetMode bits.
#define SHEET_DOCUMENT 0x200
#define SHEET_PRINTER 0x400
#define SHEET_CAN_WRITE 0x100  // document: may write the output record; printer: may change printer data
#define UIDATA_MAGIC 500
#define UI_FAX_PATH_CHARS 260

typedef struct _UIDATA {
  struct _UIDATA* pSelf;           // first validity mark
  DWORD cbSize;                    // sizeof(UIDATA)
  DWORD dwMagic;                   // UIDATA_MAGIC
  ENVIRONMENT* pEnv;               // the working record (env below)
  PFN_SaveUISetting pfnSave;       // PSUI_SaveUISetting
  DWORD ApplyState;                // 0 nothing applied or cancelled, 1 OK, 2 Apply
  PFNCOMPROPSHEET pfnComPropSheet;
  HANDLE hComPropSheet;
  ULONGLONG ConflictFlag;
  WORD PrinterFeature;             // what the printer reported (CAP_FEATURE)
  WCHAR szDevName[MAX_PATH];       // printer name
  WCHAR szDriverName[MAX_PATH];    // driver name
  // Printer description from the printer data.
  WCHAR szUIVersion[DESC_STRING_CHARS];     // "DriverVersion"
  WCHAR szUIWebAddress[DESC_STRING_CHARS];  // "WebAddress"
  WORD Language;
  DWORD DriverFeature;
  WORD CompanyLogo;
  WORD PrinterPhoto;
  WORD PageLogo;
  DWORD PrintSpeed;
  DWORD NetPort;
  DWORD ComponentID;
  WCHAR szDataFile[DESC_STRING_CHARS];
  WCHAR szCorDriverUI[DESC_STRING_CHARS];
  WCHAR szSmAppName[DESC_STRING_CHARS];
  WCHAR szWmAppName[DESC_STRING_CHARS];
  WCHAR szWmIniFile[DESC_STRING_CHARS];
  LONG PrintArea[AREA_LIMIT_COUNT];  // printable-area limits, tenths of a millimetre
  DefaultSet defaultSet;
  WCHAR szDriverMediaType[DESC_STRING_CHARS];
  WCHAR szDriverPaperTray[DESC_STRING_CHARS];
  WCHAR szDriverPaperFormat[DESC_STRING_CHARS];
  // Lists built from the texts, each ended by code -1.
  MediaEntry MediaList[LIST_SIZE];
  TrayEntry TrayList[LIST_SIZE];
  PaperEntry PaperList[LIST_SIZE];
  DWORD SheetMode;                 // SHEET_* bits
  // The working settings record.
  alignas(8) ENVIRONMENT env;
  WCHAR FaxPath[3][UI_FAX_PATH_CHARS];  // fax files (fax printers only)
  HANDLE hPrinter;
  HANDLE hHeap;
  DEVMODEW* pdmIn;                 // the caller's input record
  DEVMODEW* pdmOut;                // the caller's output record, null when the sheet may not write one
  struct _UIDATA* pSelf2;          // second validity mark
} UIDATA, *PUIDATA;

// ---- internal routines -------------------------------------------------

// The user's metric flag, computed once per process.
int UI_IsMetric(void);

// Reads and parses "DefaultDM"; nothing without a printer handle.
void MISC_FillDefaultSet(HANDLE hPrinter, DefaultSet* set);
// Parses a "DefaultDM" text over the defaults.
void MISC_ParseDefaultSet(LPCWSTR text, DefaultSet* set);
// Overlays the description-based defaults on the working record.
void PSUI_DefaultDevmodeByFeature(HANDLE hPrinter, UIDATA* uiData);

// Forms known to the printer: enabled driver papers, then the spooler's
// driver forms (imageable left edge 3). Returns GlobalAlloc memory the
// caller frees with GlobalFree, or null; *count receives the length.
FormEntry* GetDatabaseForms(HINSTANCE hInstance, HANDLE hPrinter, int* count, const PaperEntry* paperList);
// Reconciles the record's paper with the forms: 0 a form matched, 1 a user
// size was clamped, 2 no form matched.
int ValidateDevModeForm(HINSTANCE hInstance, HANDLE hPrinter, ENVIRONMENT* record, const PaperEntry* paperList);

// Reads every description value of the printer data into uiData and
// builds nothing else; then corrects the program paths.
void FillUiDataFromPrinterData(HANDLE hPrinter, UIDATA* uiData);
void RegDataCorrection(HANDLE hPrinter, UIDATA* uiData);
// Copies the model's description into the printer's printer data on first
// use and records the port's network address. 1 on success.
int MISC_SetPrinterInfo(LPCWSTR printerName);
