// The status monitor's user interface: the hidden main window with its
// 250 ms timer, the status dialog and its drawing. The reaction to each tick
// and to the dialog's buttons is common (monitor.cpp); the windows come
// from one of two front ends: the platform's window system, or one whose
// status dialog is only the content it would show (used by the tests,
// which look at that content). Both have the real hidden main window, by
// which other processes find the running monitor.
#pragma once

#include "statmon.h"
#include "winuser.h"

// ---- common reactions (monitor.cpp) ------------------------------------------------------
// One timer tick: reads the status INI and shows, refreshes or closes the dialog.
void SM_OnTick(void);
// Shows or refreshes the dialog for a code list (SM_ShowPrinterStatus).
void SM_ShowPrinterStatus(const DWORD codes[SM_MAX_CODES]);
// Closes the dialog; with reset the status exchange is reset too.
void SM_CloseDialog(bool reset);
// A button of the status dialog (IDC_DELETE, IDC_CONTINUE) or IDCANCEL (close).
void SM_DialogCommand(int id);
// Window procedure of the hidden main window: reads the local codepage on
// WM_CREATE, runs SM_OnTick every SM_TIMER_MS, and ends the message loop
// when the window is destroyed (WM_SM_EXIT).
LRESULT SM_MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- front end ------------------------------------------------------------------------------
// Creates the hidden main window: its class is FieldName, which is how other
// processes find the running monitor. Its timer calls SM_OnTick. false when
// it cannot be created.
bool SM_CreateMainWindow(void);
// Runs the message loop of the main window until WM_QUIT (from "uninstall")
// or its destruction; returns the exit code of the quit message.
int SM_RunMessageLoop(void);
// Creates (or reuses) the status dialog and shows the codes in it.
void SM_PresentDialog(const DWORD codes[SM_MAX_CODES], const WCHAR* storeName);
// Destroys the status dialog if it exists.
void SM_DestroyDialog(void);
// Hides the (0 x 0) main window.
void SM_HideMainWindow(void);

// The window-less front end keeps what the dialog shows.
struct SM_HeadlessDialog {
  bool open = false;
  int presented = 0;  // how many times the dialog was shown or refreshed
  SM_DialogContent content;
};
extern SM_HeadlessDialog g_HeadlessDialog;

// ---- drawing (draw.cpp) -----------------------------------------------------------------------
// The printer pictures, loaded once from the program's picture folder.
struct SM_Pictures {
  HBITMAP logo, upper, upperMask, lower, lowerMask, lowerFault;
};
// Folder of the picture files (PNG, named by resource id); the default is
// "statmon_res" next to the program.
void SM_SetPictureFolder(const char* folder);
std::string SM_PictureFolder(void);
// Loads a picture file as a 24-bit DIB section; null (and "LoadBitmap Fail") when missing.
HBITMAP SM_LoadPicture(int id);
void SM_LoadPictures(SM_Pictures* pictures);
void SM_FreePictures(SM_Pictures* pictures);
// Draws the dialog's background panel, both pictures, the label frames,
// leader lines and markers on a client area of cx x cy pixels. Label texts
// are drawn too when drawText is set (the window front end leaves them to
// the label controls).
void SM_DrawDialog(HDC dc, int cx, int cy, const SM_DialogContent& content, const SM_Pictures& pictures,
                   bool drawText);
// Draws the logo into a rectangle.
void SM_DrawLogo(HDC dc, const RECT& rect, const SM_Pictures& pictures);
