// Shared pieces of the user-interface tests: a fresh machine root per test,
// a sample dialog with one control of each kind, a dialog procedure that
// records what it hears, and a message pump with a time limit.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui_frontend.h"
#include "windows.h"

namespace uitest {

// The ids name the template's controls. kOk and kCancel reuse IDOK and IDCANCEL, so
// SampleDlgProc's WM_COMMAND branch ends the dialog when either is clicked. kDialogId is the
// resource id under which UiTest::SetUp registers kTemplate.
enum : int {
  kDialogId = 200,
  kOk = IDOK,
  kCancel = IDCANCEL,
  kName = 1001,
  kCheck = 1002,
  kRadioA = 1003,
  kRadioB = 1004,
  kCombo = 1005,
  kList = 1006,
  kLabel = 1007,
  kOwner = 1008,
  kGroup = 1009,
  kTrack = 1010,
  kSpin = 1011,
  kSpinEdit = 1012,
  kView = 1013,
  kPicture = 1014,
  kHidden = 1015,
};

// Positions and sizes are in dialog units, converted through the template font, and
// DialogFromTemplate checks each item against MapDialogRect. WS_GROUP on kRadioA and again on
// kCombo bounds the radio group to kRadioA and kRadioB. kHidden carries PLAT_DLGITEM_HIDDEN and
// stays hidden after the dialog is shown.
inline const PLAT_DLGITEM kItems[] = {
    {kGroup, u"Button", 5, 4, 210, 120, BS_GROUPBOX, 0, u"&Settings"},
    {kLabel, u"Static", 12, 16, 60, 10, SS_LEFT, 0, u"Name:"},
    {kName, u"Edit", 75, 14, 90, 12, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 0, u"first"},
    {kCheck, u"Button", 12, 32, 90, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, u"&Duplex"},
    {kRadioA, u"Button", 12, 46, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP, 0, u"Portrait"},
    {kRadioB, u"Button", 80, 46, 60, 10, BS_AUTORADIOBUTTON, 0, u"Landscape"},
    {kCombo, u"ComboBox", 12, 60, 90, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {kList, u"ListBox", 110, 60, 100, 30, LBS_NOTIFY | WS_BORDER, 0, nullptr},
    {kTrack, u"msctls_trackbar32", 12, 78, 90, 14, 0, 0, nullptr},
    {kSpinEdit, u"Edit", 12, 96, 30, 12, ES_NUMBER, 0, u"1"},
    {kSpin, u"msctls_updown32", 42, 96, 10, 12, UDS_SETBUDDYINT, 0, nullptr},
    {kOwner, u"Button", 110, 94, 40, 24, BS_OWNERDRAW, 0, u"Owner"},
    {kPicture, u"Static", 160, 94, 20, 20, SS_BITMAP, 0, nullptr},
    {kView, u"SysListView32", 5, 128, 210, 40, LVS_REPORT | LVS_SINGLESEL | WS_BORDER, 0, nullptr},
    {kHidden, u"Button", 5, 174, 50, 14, BS_PUSHBUTTON, PLAT_DLGITEM_HIDDEN, u"Hidden"},
    {kOk, u"Button", 110, 174, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, u"OK"},
    {kCancel, u"Button", 165, 174, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, u"Cancel"},
};

// The style has no WS_VISIBLE, so a dialog built from it stays hidden until ShowWindow. Its 220 by
// 194 unit size and Arial 9 font set the base units that the tests expect near 6 by 15 pixels.
inline const PLAT_DLGTEMPLATE kTemplate = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME,
                                           0,
                                           0,
                                           0,
                                           220,
                                           194,
                                           u"Sample Settings",
                                           u"Arial",
                                           9,
                                           kItems,
                                           sizeof kItems / sizeof kItems[0]};

// What the dialog procedure heard.
struct Heard {
  // SampleDlgProc starts each entry with code 0 and item -1. Only the WM_NOTIFY, WM_HSCROLL and
  // WM_VSCROLL branches overwrite them.
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  // The thread the procedure ran on; OwnerDrawnPictureIsWhatTheDialogDrew compares it with the
  // pumping thread.
  DWORD thread;
  UINT code;  // WM_NOTIFY: the notification code; WM_HSCROLL: the request
  int item;   // LVN_ITEMCHANGED: the item
};

// Every member function takes mu, so a test can read the log while the dialog procedure appends to
// it from another thread.
struct Recorder {
  std::mutex mu;
  std::vector<Heard> heard;
  // The colour WM_DRAWITEM fills the owner-drawn button with. A test sets it before the render
  // whose pixels it checks.
  COLORREF ownerColor = RGB(255, 0, 0);
  std::atomic<int> endWith{-1};

  void Add(const Heard& h) {
    std::lock_guard<std::mutex> lk(mu);
    heard.push_back(h);
  }
  // The number of WM_COMMAND notifications (code, id) heard.
  int Commands(WORD code, int id) {
    std::lock_guard<std::mutex> lk(mu);
    int n = 0;
    for (const auto& h : heard)
      if (h.msg == WM_COMMAND && HIWORD(h.wp) == code && LOWORD(h.wp) == id) ++n;
    return n;
  }
  // Counts entries of one message, whatever their parameters.
  int Count(UINT msg) {
    std::lock_guard<std::mutex> lk(mu);
    int n = 0;
    for (const auto& h : heard) n += h.msg == msg;
    return n;
  }
  // Returns a snapshot by value, so the caller can iterate it while the procedure keeps appending
  // to the original.
  std::vector<Heard> Copy() {
    std::lock_guard<std::mutex> lk(mu);
    return heard;
  }
};

// Set by UiTest::SetUp and cleared in TearDown. While it is null, the dialog procedure still runs
// but records nothing.
inline Recorder* g_recorder = nullptr;

// Records each message it handles and answers TRUE for those. It returns FALSE for every other
// message so that default dialog handling applies.
inline INT_PTR CALLBACK SampleDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  Recorder* r = g_recorder;
  Heard h = {msg, wp, lp, GetCurrentThreadId(), 0, -1};
  switch (msg) {
    case WM_INITDIALOG: {
      // The combo gets three strings with index 0 selected, and the list gets two strings. The
      // trackbar runs 0 to 10 and sits at 3. DialogFromTemplate reads these back as CB_GETCOUNT 3
      // and TBM_GETPOS 3.
      SendDlgItemMessageW(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
      SendDlgItemMessageW(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
      SendDlgItemMessageW(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Legal"));
      SendDlgItemMessageW(dlg, kCombo, CB_SETCURSEL, 0, 0);
      SendDlgItemMessageW(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Tray 1"));
      SendDlgItemMessageW(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Tray 2"));
      SendDlgItemMessageW(dlg, kTrack, TBM_SETRANGE, TRUE, MAKELONG(0, 10));
      SendDlgItemMessageW(dlg, kTrack, TBM_SETPOS, TRUE, 3);
      // MAKELONG(5, 1) puts the upper limit 5 in the low word and the lower limit 1 in the high
      // word, so the up-down runs from 1 to 5. It starts at 1 and shows its position in kSpinEdit,
      // so a delta of 1 makes the buddy read 2.
      SendDlgItemMessageW(dlg, kSpin, UDM_SETRANGE, 0, MAKELONG(5, 1));
      SendDlgItemMessageW(dlg, kSpin, UDM_SETPOS, 0, 1);
      SendDlgItemMessageW(dlg, kSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dlg, kSpinEdit)), 0);
      // The edit takes at most 8 characters, so typing twelve leaves abcdefgh.
      SendDlgItemMessageW(dlg, kName, EM_LIMITTEXT, 8, 0);
      // Two columns and two rows. Row 1 gets subitem text 12, which DialogFromTemplate reads back
      // with length 2.
      HWND view = GetDlgItem(dlg, kView);
      LVCOLUMNW col = {};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 120;
      col.pszText = const_cast<LPWSTR>(u"Document");
      SendMessageW(view, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
      col.pszText = const_cast<LPWSTR>(u"Pages");
      col.cx = 60;
      SendMessageW(view, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
      for (int i = 0; i < 2; ++i) {
        LVITEMW it = {};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = const_cast<LPWSTR>(i ? u"report.pdf" : u"letter.txt");
        SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
        it.iSubItem = 1;
        it.pszText = const_cast<LPWSTR>(i ? u"12" : u"1");
        SendMessageW(view, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&it));
      }
      // The message is recorded only after the controls are filled. DialogFromTemplate expects
      // WM_INITDIALOG first in the log, with the creation parameter in lp.
      if (r) r->Add(h);
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      // The brush is created and deleted on each paint. Red is used when there is no recorder.
      HBRUSH b = CreateSolidBrush(r ? r->ownerColor : RGB(255, 0, 0));
      FillRect(dis->hDC, &dis->rcItem, b);
      DeleteObject(b);
      if (r) r->Add(h);
      return TRUE;
    }
    // The notification code always comes from the NMHDR header. The item index is read only for
    // LVN_ITEMCHANGED, whose payload is an NMLISTVIEW.
    case WM_NOTIFY: h.code = reinterpret_cast<NMHDR*>(lp)->code;
      if (h.code == LVN_ITEMCHANGED) h.item = reinterpret_cast<NMLISTVIEW*>(lp)->iItem;
      if (r) r->Add(h);
      return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The low word is the scroll request. For TB_THUMBPOSITION the high word carries the
      // position, which ActionsBecomeNotifications checks as 7.
      h.code = LOWORD(wp);
      if (r) r->Add(h);
      return TRUE;
    case WM_COMMAND:
      // Recorded before the dialog ends, so a click on OK or Cancel is counted even though the
      // window is destroyed right after.
      if (r) r->Add(h);
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wp));
        DestroyWindow(dlg);
      }
      return TRUE;
    case WM_CLOSE:
      if (r) r->Add(h);
      DestroyWindow(dlg);
      return TRUE;
    case WM_TIMER:
      if (r) r->Add(h);
      return TRUE;
  }
  return FALSE;
}

// Runs the calling thread's messages until done() or the time limit.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  // The limit is checked only between batches of messages, so a call can run past it by one batch
  // plus one timer period.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      // done() is re-checked after every dispatched message, so the pump returns as soon as it
      // holds and leaves later messages queued.
      if (done()) return true;
    }
    // No busy spinning: wait for the next message (timers wake it too).
    UINT_PTR t = SetTimer(nullptr, 0, 10, nullptr);
    WaitMessage();
    KillTimer(nullptr, t);
  }
  return true;
}

// Pixel (x, y) of a PNG file in memory, as 0x00BBGGRR; CLR_INVALID on error.
inline COLORREF PngPixel(const unsigned char* data, size_t size, int x, int y, int* width = nullptr,
                         int* height = nullptr) {
  png_image image = {};
  // The simplified libpng API requires the version field before begin_read. On failure it returns
  // zero, which maps to CLR_INVALID.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return CLR_INVALID;
  // PNG_FORMAT_RGB gives 3 bytes per pixel, red first. A row stride of 0 lets libpng use the
  // minimum, width times 3.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return CLR_INVALID;
  // The size is reported before the bounds check, so a caller learns it even when (x, y) lies
  // outside the image.
  if (width) *width = static_cast<int>(image.width);
  if (height) *height = static_cast<int>(image.height);
  if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) return CLR_INVALID;
  // For example, (2, 2) in an image 10 pixels wide starts at byte (2 * 10 + 2) * 3 = 66.
  const unsigned char* p = px.data() + (static_cast<size_t>(y) * image.width + x) * 3;
  // The RGB macro puts red in the low byte, matching what GetPixel and GetSysColor return, so
  // results compare directly.
  return RGB(p[0], p[1], p[2]);
}

// A fresh machine root for each test.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place with a unique name and creates the directory.
    char pattern[] = "/tmp/ui_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The root is initialised before it is selected. A failed ASSERT in SetUp ends the test, but
    // TearDown still runs.
    ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
    ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
    // The recorder is published before any dialog of the test can exist, so the first
    // WM_INITDIALOG is logged.
    g_recorder = &rec_;
    ASSERT_TRUE(Plat_RegisterDialog(nullptr, kDialogId, &kTemplate));
  }
  void TearDown() override {
    g_recorder = nullptr;
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing during teardown.
    std::filesystem::remove_all(root_, ec);
  }
  std::string root_;
  Recorder rec_;
};

}  // namespace uitest
