// The web front end of the user-interface stand-in: a small HTTP server on
// 127.0.0.1 that shows every visible top-level window and dialog of this
// process as a web page, Windows style, and sends the user's actions back as
// the messages real controls send.
//
// How a program shows its dialogs:
//
//   char url[128];
//   if (!Ui_StartWebFrontEnd(0, url, sizeof url)) ...;   // 0 = any free port
//   printf("open %s\n", url);     // e.g. http://127.0.0.1:40123/8c1f...e2/
//   HWND dlg = CreateDialogParamW(hInst, MAKEINTRESOURCEW(102), parent, DlgProc, 0);
//   ShowWindow(dlg, SW_SHOW);
//   MSG msg;
//   while (GetMessageW(&msg, NULL, 0, 0) > 0)             // the owning thread's loop
//     if (!IsDialogMessageW(dlg, &msg)) { TranslateMessage(&msg); DispatchMessageW(&msg); }
//   Ui_StopWebFrontEnd();
//
// Every address of the server starts with "/<secret>/", a random value of
// 128 bits drawn at start: the address written to url is the only way in.
// Requests without the secret, with a Host other than 127.0.0.1:<port>, or
// from a page of another origin (the Origin or Sec-Fetch-Site header) get
// 403 and change nothing, so that no other web page the user opens can act
// on the program's windows. Paths below are relative to that address.
//
// Nothing else is needed: the page at "" lists the open windows and links
// to "window/<handle>"; each dialog page places every control at its
// template position (dialog units converted with the dialog font's base
// units), shows what the program drew on the dialog (GetDC/BeginPaint) as
// its background, and shows owner-drawn and picture controls (BS_OWNERDRAW,
// SS_OWNERDRAW, SS_BITMAP) as PNG images: owner-drawn ones are drawn by
// sending WM_DRAWITEM to the dialog on its own thread. Clicking, checking,
// typing and selecting post the messages the control would send
// (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE, LBN_SELCHANGE, WM_HSCROLL,
// LVN_ITEMCHANGED, UDN_DELTAPOS ...) to the owning thread's queue, so the
// program's message loop must run. The page follows the program's changes
// (texts, visibility, new and destroyed windows, InvalidateRect) through a
// long poll. Hidden windows are not listed.
//
// Message boxes (MessageBoxW) show on the page while the front end runs and
// wait for the user's button; without a front end the hook below answers,
// else the default button does.
//
// How a test drives it: start the front end on port 0, read the address,
// open "<address>window/<handle>" in headless Chromium (tests/ui/browser.h),
// and find controls by the element id "ctl-<control id>" (the dialog itself
// is the element "#dialog", its caption "#caption", a message box "#msgbox"
// with buttons "#mb-<IDOK...>"). JSON of the open windows is at "api/windows"
// and of one window at "api/window/<handle>".
#pragma once

#include "winuser.h"

WINAPI_BEGIN
// Starts the server on 127.0.0.1 (port 0 picks a free port) with a new
// secret and writes its address ("http://127.0.0.1:<port>/<secret>/") to
// addressOut (it needs 64 bytes: use 128). Returns FALSE when it is already running
// (the address is still written), cannot listen or has no random source.
BOOL Ui_StartWebFrontEnd(int port, char* addressOut, size_t addressSize);
// Stops the server (message boxes waiting for it get their default button).
void Ui_StopWebFrontEnd(void);
// Whether the server runs.
BOOL Ui_WebFrontEndRunning(void);

// Answers MessageBoxW while no front end runs (tests). NULL restores the
// default: the default button of the box's type.
typedef int (*UI_MESSAGEBOX_HOOK)(HWND hWnd, LPCWSTR text, LPCWSTR caption, UINT type, void* context);
void Ui_SetMessageBoxHook(UI_MESSAGEBOX_HOOK hook, void* context);

// Renders an owner-drawn or picture control, or a whole window's bitmap
// when controlId is 0, as a PNG file in memory (what the page shows). The
// buffer is malloc'd; free it with Ui_FreeBuffer. Drawing an owner-drawn
// control waits up to timeoutMs for the owning thread to handle
// WM_DRAWITEM. Returns FALSE when there is nothing to draw.
BOOL Ui_RenderPng(HWND hWnd, int controlId, DWORD timeoutMs, unsigned char** pngOut, size_t* sizeOut);
void Ui_FreeBuffer(void* p);

// A counter that grows with every change the page should follow (window
// created, destroyed, shown, hidden, text changed, invalidated, drawn).
DWORD Ui_ChangeCount(void);
WINAPI_END
