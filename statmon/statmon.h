// The status monitor: program modes, the status INI exchange with the
// language monitor, the status dialog's content and layout, job control and
// the spooler printer status.
//
// The window-independent parts (everything in this header) are plain
// functions over the process state `g_SM`, so that they can be exercised
// without a window system; the windows themselves live in window.cpp.
#pragma once

#include <stddef.h>

#include <string>

#include "misc.h"
#include "plat.h"
#include "winbase.h"
#include "wingdi.h"
#include "winspool.h"
#include "winspool_jobs.h"

// ---- messages of the "Message" key of StatusMonitorV3.ini ----------------------
#define WM_SM_EXIT 1026     // close the status display; no job error remains
#define WM_SM_PSTATUS 1027  // "Status" holds a new status code list
#define WM_LM_ALIVE 1028    // nothing to show

#define SM_INI_PRINTER u"Printer Information"
#define SM_INI_JOB u"Job Information"
#define SM_LOCAL_INI u"smen.ini"
#define SM_LOCAL_SECTION u"string"
#define SM_CAPTION u"MFP Status Monitor"

// ---- status codes with their own handling ----------------------------------------
#define SM_CODE_BUSY 112           // the printer serves another job: never shown
#define SM_CODE_CANCEL_JOB 117     // cancel the spooler job
#define SM_CODE_RESTART_JOB 118    // restart the spooler job
#define SM_CODE_MISMATCH 35        // paper mismatch: the user may continue
#define SM_CODE_STORE_RENAMED 277  // stored job renamed: the user may continue

#define SM_MAX_CODES 48   // codes kept from one list
#define SM_MAX_LABELS 12  // message labels of the dialog
#define SM_MAX_ARGS 50
#define SM_MAX_ARG_CHARS 259
#define SM_MAX_JOBS 255  // jobs enumerated for job control
#define SM_TIMER_ID 1
#define SM_TIMER_MS 250

// ---- status dialog (resource 102) ------------------------------------------------------
#define IDD_STATUS 102
#define IDC_LABEL_FIRST 1001  // 1001..1006 left column, 1007..1012 right column
#define IDC_LABEL_RIGHT 1007
#define IDC_DELETE 1117
#define IDC_GROUP 1118
#define IDC_CONTINUE 1119
#define IDB_LOGO 1120
#define IDB_UPPER 1121
#define IDB_UPPER_MASK 1122
#define IDB_LOWER 1123
#define IDB_LOWER_MASK 1124
#define IDB_LOWER_FAULT 1127

// Dialog geometry in dialog units.
#define SM_DLG_CX 340
#define SM_DLG_CY 234
#define SM_LABEL_LEFT_X 10
#define SM_LABEL_RIGHT_X 230
#define SM_LABEL_Y0 12
#define SM_LABEL_DY 32
#define SM_LABEL_CX 100
#define SM_LABEL_CY 20
// Pictures are drawn 170 x 170 pixels; spot positions are offsets into them.
#define SM_PICTURE_SIZE 170
// Effective y of a spot on the lower picture, for ordering the labels.
#define SM_LOWER_Y_OFFSET 180

// One row of ErrorSpotTable: where a fault sits on the printer pictures.
// x = y = 0: the fault has a message but no spot. picture: 0 or 2 = upper
// picture, 1 or 3 = lower picture. `active` is set per display.
struct ErrorSpot {
  DWORD code;
  DWORD x;
  DWORD y;
  DWORD active;
  DWORD picture;
};
static_assert(sizeof(ErrorSpot) == 20);
static_assert(offsetof(ErrorSpot, code) == 0 && offsetof(ErrorSpot, x) == 4 && offsetof(ErrorSpot, y) == 8 &&
              offsetof(ErrorSpot, active) == 12 && offsetof(ErrorSpot, picture) == 16);
#define SM_SPOT_ROWS 48
extern ErrorSpot ErrorSpotTable[SM_SPOT_ROWS];

// One row of StatusMessageTable: status code, smen.ini key, English text.
struct StatusMessage {
  DWORD code;
  const WCHAR* key;
  const WCHAR* text;
};
#define SM_MESSAGE_ROWS 48
extern const StatusMessage StatusMessageTable[SM_MESSAGE_ROWS];

// ---- process state -----------------------------------------------------------------------
struct SM_ProcessState {
  WCHAR StatusIniPath[MAX_PATH];
  WCHAR FieldName[MAX_PATH];  // program base name: window class, Run value, settings key
  DWORD OSVersion;            // low 16 bits of the OS version class
  UINT CodePage;              // smen.ini "codepage"
  DWORD ShownCodes[SM_MAX_CODES];
  WCHAR StoredJobNameShown[MAX_PATH];
  ULONGLONG LastMsg;  // the last "LastMsg" handled
  DWORD LastPrinterStatus;
  bool StatusUpdateRunning;
  int WebPort;  // --web: serve the dialogs on this loopback port (0 = any), -1 = no
};
// Settings-key value holding the address of the running monitor's page.
#define SM_ADDRESS_VALUE u"MonitorAddress"
extern SM_ProcessState g_SM;
#define SM_STATUS_UNKNOWN 0xFFFFFFFFu

// Whether the OS version class stands for the NT family.
bool SM_IsNT(void);

// Sets up the process state: the status INI path, FieldName from the
// program path, the OS version class. Clears the shown codes.
void SM_InitProcess(const char* programPath);

// ---- resident status monitor (monitor.cpp) ---------------------------------------------
// Runs the status monitor until it is asked to quit; returns the exit code.
// A second start for the same class name returns 0 at once.
int SM_RunMonitor(void);
// Whether a status monitor of this FieldName runs on this machine root.
bool SM_MonitorRunning(void);
// Asks the running status monitor to quit. 1 when one was running.
BOOL SM_PostQuitToMonitor(void);

// ---- command line ------------------------------------------------------------------------
// Runs one command line (argv[1] is the command); returns the exit code.
// "install" runs the status monitor until it ends.
int SM_Main(int argc, char** argv);

// Per-program settings key HKLM "software\Brinwell\Printer\<FieldName>",
// created level by level when missing. 1/0.
BOOL MISC_OpenRegKey(PHKEY key);
// Stores number as REG_DWORD value name in that key. 1/0.
BOOL MISC_SetRegValue(LPCWSTR name, DWORD number);
// Run-list value of the program: set to its full path, or removed.
BOOL SM_SetRunValue(LPCWSTR programPath);
BOOL SM_DeleteRunValue(void);
#define SM_RUN_KEY u"software\\microsoft\\windows\\currentversion\\run"
#define SM_SETTINGS_KEY u"software\\Brinwell\\Printer"

// Preheat job to the printer (PREHEAT mode). 1/0.
BOOL SM_WritePrinter(LPCWSTR printerName, const BYTE* data, DWORD length);

// Text index of the prompts for a Windows language id.
int SM_LanguageIndex(DWORD languageId);

// ---- localisation (smen.ini) -------------------------------------------------------------
// A text of section "string" of smen.ini, else the default.
std::u16string SM_LocalText(const WCHAR* key, const WCHAR* defaultText);
// The shown text of a status code ("" for codes without a message); 277
// gets the stored job's name.
std::u16string SM_MessageText(DWORD code, const WCHAR* storedJobName);

// ---- status INI --------------------------------------------------------------------------
// Writes a value of the status INI, up to 3 tries. 1/0.
BOOL SM_WriteProfile(LPCWSTR section, LPCWSTR key, LPCWSTR value);
// Splits a status code list into codes (112 and non-numbers dropped, up to
// 48 kept, the rest zero). "StoreName|name|" gives the stored job's name.
// Returns the number of codes.
int SM_ParseStatusList(const WCHAR* list, DWORD codes[SM_MAX_CODES], WCHAR* storeName, size_t storeNameChars);

// What one timer tick found in the status INI.
enum SM_TickAction {
  SM_TICK_NOTHING,  // no news, or a list already shown, or no codes
  SM_TICK_EXIT,     // 1026: close the dialog with reset
  SM_TICK_CODES,    // a new list of codes: handle it (SM_HandleCodes)
};
// Reads "Message" (and "LastMsg", "Status" for 1027). For SM_TICK_CODES the
// codes and stored job name are returned.
SM_TickAction SM_ReadTick(DWORD codes[SM_MAX_CODES], WCHAR* storeName, size_t storeNameChars);

// ---- job control and printer status ------------------------------------------------------
// Cancel (JOB_CONTROL_DELETE on the NT family) or restart the job of the
// status INI's "JobID". 1 when SetJob succeeded.
BOOL SM_JobControl(DWORD command);
#define SM_JOB_CANCEL 1
#define SM_JOB_RESTART 2
// Spooler printer status of a status code; false when the code leaves it unchanged.
bool SM_PrinterStatusOfCode(DWORD code, DWORD* status);
// Sets the printer's status (SetPrinter level 0) unless it is what was set
// last. 1 when it was set or already was.
BOOL SM_SetPrinterStatus(DWORD status);
BOOL SM_SetPrinterStatusFromCode(DWORD code);

// ---- status dialog content -----------------------------------------------------------------
// Indexes of the active ErrorSpotTable rows in display order; returns the count (<= 12).
int SM_SortXYCoordinate(int indexes[SM_MAX_LABELS], int* count);

struct SM_Label {
  int id;                 // 1001..1012
  int row;                // ErrorSpotTable row
  std::u16string text;    // message
  RECT rect;              // label rectangle, client pixels
  bool hasLine;           // a leader line and marker
  POINT line[3];          // leader line: from the label to the picture edge, then to the spot
  RECT marker;            // rounded square at the spot
};

struct SM_DialogContent {
  int count = 0;          // labels in use
  SM_Label labels[SM_MAX_LABELS];
  bool showContinue = false;  // "Continue" shown (and focused) instead of only "Delete"
  bool lowerFault = false;    // a spot sits on the lower picture: draw it as 1127
  int pictureX = 0;           // a: left edge of both pictures
  int upperTop = 0;           // top of the upper picture
  int lowerTop = 0;           // top of the lower picture
  std::u16string caption, group, deleteText, continueText;
};

// Pixels per 4 horizontal and 8 vertical dialog units (the dialog font's
// base units); 8 x 16 until set.
void SM_SetDialogBaseUnits(int baseX, int baseY);
// Client pixels of a dialog-unit rectangle of the status dialog.
RECT SM_DialogUnitsToPixels(int x, int y, int cx, int cy);
// Client size of the status dialog in pixels.
SIZE SM_DialogClientSize(void);

// Sets the active flags for codes and fills the dialog content for a client
// area of cx x cy pixels.
void SM_BuildDialogContent(const DWORD codes[SM_MAX_CODES], const WCHAR* storeName, int cx, int cy,
                           SM_DialogContent* content);

// ---- code list handling (the window-independent part) ---------------------------------------
// Job control for 117 / 118. True when one of them succeeded: then nothing is shown.
bool SM_HandleJobCodes(const DWORD codes[SM_MAX_CODES]);
// Whether the dialog should show these codes ("ShowCorSM" not 0 and the
// codes differ from those shown).
bool SM_ShouldShow(const DWORD codes[SM_MAX_CODES]);
// "Continue": writes "ContinuePrint" = "1". True when the dialog closes (without reset).
bool SM_OnContinue(void);
// "Delete": cancels the job. The dialog then closes with reset.
void SM_OnDelete(void);
// The state part of closing the dialog with reset: "Message" = "0",
// printer status cleared, shown codes and stored name forgotten.
void SM_ResetAfterClose(void);
