// Windows, message queues, timers, dialogs and controls without a browser;
// the front end's HTTP interface driven by a loopback client.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <thread>

#include "ui_test.h"

using namespace uitest;

// Read by SpawnChild to copy the parent's environment into the child.
extern char** environ;

namespace {

// Filled by LogProc without a lock. The tests read it only on the thread that owns the window,
// which QueueOrderTimersAndOtherThreads checks through thread.
struct WndLog {
  std::vector<UINT> msgs;
  LPVOID createParam = nullptr;
  DWORD thread = 0;
};
WndLog* g_wndLog = nullptr;

// Logs every message with the thread it ran on and keeps the WM_CREATE parameter. WM_USER + 7
// answers twice its wParam (21 gives 42). WM_DESTROY posts WM_QUIT with code 5. Everything else
// goes to DefWindowProcW.
LRESULT CALLBACK LogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_wndLog) {
    g_wndLog->msgs.push_back(msg);
    g_wndLog->thread = GetCurrentThreadId();
    if (msg == WM_CREATE) g_wndLog->createParam = reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams;
  }
  if (msg == WM_USER + 7) return static_cast<LRESULT>(wp * 2);
  if (msg == WM_DESTROY) PostQuitMessage(5);
  return DefWindowProcW(h, msg, wp, lp);
}

// Returns 0 when the class already exists. MainWindowLifecycle uses this with a name that differs
// only in case.
ATOM RegisterLogClass(const char16_t* name) {
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = LogProc;
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  return RegisterClassW(&wc);
}

bool Has(const std::vector<UINT>& v, UINT m) { return std::find(v.begin(), v.end(), m) != v.end(); }

}  // namespace

TEST_F(UiTest, MainWindowLifecycle) {
  WndLog log;
  g_wndLog = &log;
  ASSERT_NE(RegisterLogClass(u"statmon_test"), 0);
  EXPECT_EQ(RegisterLogClass(u"STATMON_TEST"), 0) << "class names ignore case";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  int param = 0;
  HWND h = CreateWindowExW(0, u"statmon_test", u"MFP Status Monitor", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           nullptr, &param);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(Has(log.msgs, WM_NCCREATE) && Has(log.msgs, WM_CREATE));
  // The last CreateWindowExW argument, &param, reaches WM_CREATE through lpCreateParams.
  EXPECT_EQ(log.createParam, &param);
  EXPECT_EQ(FindWindowW(u"STATMON_test", nullptr), h);
  EXPECT_EQ(FindWindowW(u"other", nullptr), nullptr);

  // The system menu keeps only what is not deleted.
  HMENU menu = GetSystemMenu(h, FALSE);
  ASSERT_NE(menu, nullptr);
  // Five commands are deleted, so the count drops by exactly 5. A second delete of SC_MOVE fails
  // because the item is gone.
  const int before = GetMenuItemCount(menu);
  for (UINT sc : {SC_SIZE, SC_MOVE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) EXPECT_TRUE(DeleteMenu(menu, sc, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(menu), before - 5);
  EXPECT_FALSE(DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND));

  // ShowWindow returns the previous visibility. The window starts hidden without WS_VISIBLE, so
  // both calls return FALSE.
  EXPECT_FALSE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // SetWindowLongPtrW returns the previous value, 0 for fresh user data.
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
  EXPECT_TRUE(SetWindowTextW(h, u"Renamed"));
  WCHAR buf[8];
  // An 8-character buffer holds Renamed's 7 characters plus the terminator. A 4-character buffer
  // holds 3 characters plus the terminator.
  EXPECT_EQ(GetWindowTextW(h, buf, 8), 7);
  EXPECT_EQ(std::u16string(buf), u"Renamed");
  EXPECT_EQ(GetWindowTextW(h, buf, 4), 3) << "the text is cut to the buffer";

  // WM_CLOSE destroys it; WM_DESTROY posts the quit message.
  PostMessageW(h, WM_CLOSE, 0, 0);
  MSG msg;
  int loops = 0;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && ++loops < 100) DispatchMessageW(&msg);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(Has(log.msgs, WM_DESTROY) && Has(log.msgs, WM_NCDESTROY));
  EXPECT_EQ(FindWindowW(u"statmon_test", nullptr), nullptr);
  // The class can be unregistered only once its window is gone.
  EXPECT_TRUE(UnregisterClassW(u"statmon_test", nullptr));
  g_wndLog = nullptr;
}

TEST_F(UiTest, BadHandlesAndClassesFail) {
  EXPECT_EQ(CreateWindowExW(0, u"no such class", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // 0x1234 is a value that no CreateWindow call returned here.
  HWND bogus = reinterpret_cast<HWND>(0x1234);
  EXPECT_FALSE(IsWindow(bogus));
  EXPECT_FALSE(PostMessageW(bogus, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(bogus));
  // A send to an invalid handle yields 0 rather than a procedure result.
  EXPECT_EQ(SendMessageW(bogus, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetDlgItem(bogus, 1), nullptr);
  // No resource 999 is registered, so both dialog calls fail: CreateDialogParamW with null,
  // DialogBoxParamW with -1.
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, SampleDlgProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, SampleDlgProc, 0), -1);
}

TEST_F(UiTest, QueueOrderTimersAndOtherThreads) {
  WndLog log;
  g_wndLog = &log;
  ASSERT_NE(RegisterLogClass(u"queue_test"), 0);
  HWND h = CreateWindowExW(0, u"queue_test", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  const DWORD me = GetCurrentThreadId();

  // Posted messages come in order; a filter leaves the others queued.
  PostMessageW(h, WM_USER + 1, 1, 0);
  PostMessageW(h, WM_USER + 2, 2, 0);
  MSG msg;
  // The filter range covers only WM_USER + 2, so WM_USER + 1 stays queued for GetMessageW.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  // Both posted messages are taken, so nothing in the user range remains.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));

  // Another thread posts, and sends: the send waits until this thread
  // takes messages and runs the window procedure here.
  LRESULT sent = 0;
  // The answer 42 is nonzero, so sent != 0 marks the send as done. The logged thread then proves
  // the procedure ran on this thread.
  std::thread other([&] {
    PostMessageW(h, WM_USER + 3, 3, 0);
    sent = SendMessageW(h, WM_USER + 7, 21, 0);
  });
  // The posted message arrives first. The pending send is served only inside PumpUntil.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
  EXPECT_TRUE(PumpUntil([&] { return sent != 0; }));
  other.join();
  EXPECT_EQ(sent, 42);
  EXPECT_EQ(log.thread, me);

  // A send that nobody answers in time is withdrawn.
  DWORD_PTR result = 0;
  // This thread is blocked in join and dispatches nothing, so the 50 limit expires and the call
  // returns 0.
  std::thread waiter([&] { EXPECT_EQ(SendMessageTimeoutW(h, WM_USER + 7, 1, 0, SMTO_NORMAL, 50, &result), 0); });
  waiter.join();

  // Timers: WM_TIMER with the id, repeatedly, until killed.
  EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 1u);
  int ticks = 0;
  // Two ticks show that the timer repeats.
  EXPECT_TRUE(PumpUntil([&] {
    ticks = static_cast<int>(std::count(log.msgs.begin(), log.msgs.end(), WM_TIMER));
    return ticks >= 2;
  }));
  EXPECT_TRUE(KillTimer(h, 1));
  // The second kill fails because the timer no longer exists.
  EXPECT_FALSE(KillTimer(h, 1));
  DestroyWindow(h);
  // WM_DESTROY of the log class posts WM_QUIT: GetMessage says so.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  g_wndLog = nullptr;
}

TEST_F(UiTest, DialogFromTemplate) {
  // 77 arrives as the lParam of WM_INITDIALOG, which heard[0].lp checks.
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, SampleDlgProc, 77);
  ASSERT_NE(dlg, nullptr);
  auto heard = rec_.Copy();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0].msg, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(heard[0].lp, 77);
  EXPECT_FALSE(IsWindowVisible(dlg)) << "no WS_VISIBLE in the template";
  WCHAR text[64];
  GetWindowTextW(dlg, text, 64);
  EXPECT_EQ(std::u16string(text), u"Sample Settings");

  // Every control exists at its template position in dialog units.
  for (const PLAT_DLGITEM& it : kItems) {
    HWND c = GetDlgItem(dlg, it.id);
    ASSERT_NE(c, nullptr) << it.id;
    EXPECT_EQ(GetDlgCtrlID(c), it.id);
    EXPECT_EQ(GetParent(c), dlg);
    // Position and size are converted each on its own.
    RECT pos = {it.x, it.y, it.cx, it.cy};
    ASSERT_TRUE(MapDialogRect(dlg, &pos));
    RECT got;
    GetWindowRect(c, &got);
    // Two points map the screen RECT into the dialog's client coordinates.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, pos.left) << it.id;
    EXPECT_EQ(got.top, pos.top) << it.id;
    EXPECT_EQ(got.right - got.left, pos.right) << it.id;
    EXPECT_EQ(got.bottom - got.top, pos.bottom) << it.id;
  }
  // Arial 9 pt gives base units near those of Windows (about 6 x 15).
  RECT units = {0, 0, 4, 8};
  MapDialogRect(dlg, &units);
  EXPECT_GE(units.right, 5);
  EXPECT_LE(units.right, 8);
  EXPECT_GE(units.bottom, 12);
  EXPECT_LE(units.bottom, 17);
  // kHidden stays hidden both before and after the dialog is shown, while kOk becomes visible.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, kHidden)));
  ShowWindow(dlg, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, kOk)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, kHidden)));

  // Control messages.
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_SETCURSEL, 2, 0), 2);
  // Index 7 is out of range. It returns CB_ERR and leaves no selection, which the next line
  // confirms.
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_GETCURSEL, 0, 0), CB_ERR);
  // A start of -1 searches the whole list. Lowercase letter matches Letter at index 1, so the
  // match ignores case.
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(u"letter")), 1);
  WCHAR item[16];
  // The return value is the length, 5, without the terminator.
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item)), 5);
  EXPECT_EQ(std::u16string(item), u"Legal");
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(item)), CB_ERR);
  EXPECT_TRUE(CheckDlgButton(dlg, kCheck, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), static_cast<UINT>(BST_CHECKED));
  // Choosing kRadioB in the range kRadioA to kRadioB unchecks kRadioA.
  EXPECT_TRUE(CheckRadioButton(dlg, kRadioA, kRadioB, kRadioB));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioB), 1u);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kTrack, TBM_GETPOS, 0, 0), 3);
  // The position is in the low word and is still 1 from WM_INITDIALOG.
  EXPECT_EQ(LOWORD(SendDlgItemMessageW(dlg, kSpin, UDM_GETPOS, 0, 0)), 1);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kView, LVM_GETITEMCOUNT, 0, 0), 2);
  LVITEMW lv = {};
  lv.iSubItem = 1;
  lv.pszText = item;
  lv.cchTextMax = 16;
  // Item 1, subitem 1 holds 12, so the length is 2.
  EXPECT_EQ(SendDlgItemMessageW(dlg, kView, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&lv)), 2);
  EXPECT_EQ(std::u16string(item), u"12");
  // Setting both state and mask to LVIS_SELECTED selects row 1. The recorder should then hold an
  // LVN_ITEMCHANGED for item 1.
  lv.state = lv.stateMask = LVIS_SELECTED;
  EXPECT_TRUE(SendDlgItemMessageW(dlg, kView, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&lv)));
  EXPECT_EQ(SendDlgItemMessageW(dlg, kView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  bool changed = false;
  for (const auto& h : rec_.Copy()) changed |= h.msg == WM_NOTIFY && h.code == LVN_ITEMCHANGED && h.item == 1;
  EXPECT_TRUE(changed) << "LVN_ITEMCHANGED";

  // A program's SetDlgItemText on a single-line edit reports EN_CHANGE.
  EXPECT_TRUE(SetDlgItemTextW(dlg, kName, u"second"));
  // Exactly one EN_CHANGE, so creating the edit with its template text recorded none.
  EXPECT_EQ(rec_.Commands(EN_CHANGE, kName), 1);
  // -12 passes through UINT, and the signed flag writes it as -12. GetDlgItemInt with the signed
  // flag reads it back.
  EXPECT_TRUE(SetDlgItemInt(dlg, kSpinEdit, static_cast<UINT>(-12), TRUE));
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg, kSpinEdit, &ok, TRUE)), -12);
  EXPECT_TRUE(ok);
  // 12x does not parse as an unsigned number, so ok comes back FALSE.
  SetDlgItemTextW(dlg, kSpinEdit, u"12x");
  GetDlgItemInt(dlg, kSpinEdit, &ok, FALSE);
  EXPECT_FALSE(ok);

  // Destroying the dialog destroys its controls.
  HWND ok1 = GetDlgItem(dlg, kOk);
  EXPECT_TRUE(DestroyWindow(dlg));
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_FALSE(IsWindow(ok1));
}

TEST_F(UiTest, ModalDialogEndsWithItsResult) {
  // A timer of the dialog clicks OK, as the user would.
  HWND seen = nullptr;
  // A lambda without captures converts to the dialog procedure type, so the test's HWND reaches it
  // through lp, the address of seen.
  auto proc = [](HWND dlg, UINT msg, WPARAM wp, LPARAM lp) -> INT_PTR {
    if (msg == WM_INITDIALOG) {
      *reinterpret_cast<HWND*>(lp) = dlg;
      // Timer 9 is killed on its first tick, so OK is clicked once.
      SetTimer(dlg, 9, 10, nullptr);
      return TRUE;
    }
    if (msg == WM_TIMER) {
      KillTimer(dlg, 9);
      // BM_CLICK produces WM_COMMAND with IDOK. EndDialog's 42 becomes DialogBoxParamW's return
      // value.
      SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
      return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
      EndDialog(dlg, 42);
      return TRUE;
    }
    return FALSE;
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, proc, reinterpret_cast<LPARAM>(&seen)), 42);
  EXPECT_NE(seen, nullptr);
  EXPECT_FALSE(IsWindow(seen)) << "the modal dialog is gone when it returns";
}

TEST_F(UiTest, MessageBoxWithoutFrontEnd) {
  struct Case {
    UINT type;
    int want;
  } cases[] = {{MB_OK, IDOK}, {MB_YESNO, IDYES}, {MB_YESNO | MB_DEFBUTTON2, IDNO}, {MB_RETRYCANCEL | MB_DEFBUTTON3, IDCANCEL}};
  for (const Case& c : cases) EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.want) << c.type;
  // ctx is &seen, through which the hook reports the text it was shown.
  auto hook = [](HWND, LPCWSTR text, LPCWSTR, UINT, void* ctx) -> int {
    *static_cast<std::u16string*>(ctx) = text;
    return IDNO;
  };
  std::u16string seen;
  Ui_SetMessageBoxHook(hook, &seen);
  EXPECT_EQ(MessageBoxW(nullptr, u"Delete the job?", u"Status", MB_YESNO), IDNO);
  EXPECT_EQ(seen, u"Delete the job?");
  // The hook answers IDNO, which MB_OK lacks, so the box's own IDOK is returned instead.
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OK), IDOK) << "an answer the box does not have is ignored";
  // Clearing the hook lets later boxes answer their defaults again.
  Ui_SetMessageBoxHook(nullptr, nullptr);
}

TEST_F(UiTest, StringAndBitmapResources) {
  ASSERT_TRUE(Plat_RegisterString(nullptr, 7, u"Paper Jam."));
  WCHAR buf[6];
  // A 6-character buffer gets 5 characters plus the terminator, and the call returns 5.
  EXPECT_EQ(LoadStringW(nullptr, 7, buf, 6), 5);
  EXPECT_EQ(std::u16string(buf), u"Paper");
  const WCHAR* direct = nullptr;
  // With size 0, the call writes a pointer to the stored text and returns its full length, 10. The
  // text is read with that explicit length.
  EXPECT_EQ(LoadStringW(nullptr, 7, reinterpret_cast<LPWSTR>(&direct), 0), 10);
  EXPECT_EQ(std::u16string(direct, 10), u"Paper Jam.");
  // Id 8 was never registered, so the call copies nothing and returns 0.
  EXPECT_EQ(LoadStringW(nullptr, 8, buf, 6), 0);

  // A picture drawn here, written as PNG through the front end's encoder,
  // comes back through LoadBitmapW.
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, SampleDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  HDC dc = GetDC(dlg);
  ASSERT_NE(dc, nullptr);
  // A 4 by 3 blue block at the client's top-left.
  RECT r = {0, 0, 4, 3};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &r, blue);
  DeleteObject(blue);
  ReleaseDC(dlg, dc);
  unsigned char* png = nullptr;
  size_t size = 0;
  // Id 0 renders the dialog itself, while later calls pass kPicture or kOwner to render one
  // control.
  ASSERT_TRUE(Ui_RenderPng(dlg, 0, 1000, &png, &size));
  const std::string file = root_ + "/logo.png";
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(png, 1, size, f);
  fclose(f);
  Ui_FreeBuffer(png);
  ASSERT_TRUE(Plat_RegisterBitmapFile(nullptr, 1120, file.c_str()));
  HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCEW(1120));
  ASSERT_NE(bmp, nullptr);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  // (1, 1) lies inside the blue block. (10, 10) lies outside it and shows the dialog's button-face
  // background.
  EXPECT_EQ(GetPixel(mem, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 10, 10), GetSysColor(COLOR_BTNFACE));
  SelectObject(mem, old);
  DeleteDC(mem);
  // The picture static shows it.
  EXPECT_EQ(SendDlgItemMessageW(dlg, kPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)), 0);
  ASSERT_TRUE(Ui_RenderPng(dlg, kPicture, 1000, &png, &size));
  // The bitmap is drawn from the control's top-left, so (2, 2) falls inside the blue block.
  EXPECT_EQ(PngPixel(png, size, 2, 2), RGB(0, 0, 255));
  Ui_FreeBuffer(png);
  DestroyWindow(dlg);
  DeleteObject(bmp);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(1999)), nullptr);
  // Registering a file that does not exist succeeds; only the load fails.
  ASSERT_TRUE(Plat_RegisterBitmapFile(nullptr, 1998, (root_ + "/missing.png").c_str()));
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(1998)), nullptr);
}

TEST_F(UiTest, OwnerDrawnPictureIsWhatTheDialogDrew) {
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, SampleDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  // Set before the render, because WM_DRAWITEM reads it during the paint.
  rec_.ownerColor = RGB(10, 200, 30);
  // Rendered from another thread: WM_DRAWITEM runs on the dialog's thread.
  unsigned char* png = nullptr;
  size_t size = 0;
  std::atomic<BOOL> rendered{FALSE};
  std::atomic<bool> finished{false};
  // The render runs on another thread, while this thread pumps so that WM_DRAWITEM can run on the
  // dialog's thread.
  std::thread renderer([&] {
    rendered = Ui_RenderPng(dlg, kOwner, 5000, &png, &size);
    finished = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
  renderer.join();
  ASSERT_TRUE(rendered);
  int w = 0, h = 0;
  EXPECT_EQ(PngPixel(png, size, 3, 3, &w, &h), RGB(10, 200, 30));
  RECT want = {0, 0, 40, 24};
  MapDialogRect(dlg, &want);
  // The PNG is the size of kOwner, 40 by 24 dialog units mapped to pixels.
  EXPECT_EQ(w, want.right);
  EXPECT_EQ(h, want.bottom);
  Ui_FreeBuffer(png);
  for (const auto& heard : rec_.Copy())
    if (heard.msg == WM_DRAWITEM) {
      EXPECT_EQ(heard.thread, GetCurrentThreadId());
    }
  // Nobody pumps: the render gives up instead of hanging.
  EXPECT_FALSE(Ui_RenderPng(reinterpret_cast<HWND>(0x77), kOwner, 50, &png, &size));
  // This thread waits in join and pumps nothing, so the 50 limit passes and the render returns
  // FALSE.
  std::thread late([&] { EXPECT_FALSE(Ui_RenderPng(dlg, kOwner, 50, &png, &size)); });
  late.join();
  DestroyWindow(dlg);
}

// The front end's HTTP interface, without a browser.
class FrontEndTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    char address[128] = {};
    // Port 0 lets the front end choose a free port. The address it listens on is written to the
    // buffer.
    ASSERT_TRUE(Ui_StartWebFrontEnd(0, address, sizeof address));
    address_ = address;
    ASSERT_EQ(address_.rfind("http://127.0.0.1:", 0), 0u) << address_;
    port_ = std::atoi(address_.c_str() + 17);
    // base_ is everything from the slash after the port, so request paths are formed as base_ plus
    // a relative path.
    base_ = address_.substr(address_.find('/', 17));
  }
  void TearDown() override {
    // The server stops before the base teardown removes the root.
    Ui_StopWebFrontEnd();
    UiTest::TearDown();
  }
  static std::string Hex(HWND h) {
    char buf[32];
    // Lowercase hex without a prefix, the form in which the tests put window handles into paths.
    snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return buf;
  }
  // Sends an action from another thread while this one pumps messages.
  int Act(HWND dlg, int id, const std::string& action, const std::string& value = "") {
    int status = 0;
    // The caller only waits in join and dispatches nothing, so the dialog sees an action's
    // notifications when the test pumps afterwards. The status is -1 when no answer arrives.
    std::thread t([&] {
      httplib::Client cli("127.0.0.1", port_);
      nlohmann::json body = {{"id", id}, {"action", action}, {"value", value}};
      auto res = cli.Post((base_ + "api/window/" + Hex(dlg) + "/action").c_str(), body.dump(), "application/json");
      status = res ? res->status : -1;
    });
    t.join();
    return status;
  }
  std::string address_;
  std::string base_;  // "/<secret>/": the path every address starts with
  int port_ = 0;
};

TEST_F(FrontEndTest, ActionsBecomeNotifications) {
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, SampleDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);
  // Listed while visible.
  httplib::Client cli("127.0.0.1", port_);
  auto res = cli.Get((base_ + "api/windows").c_str());
  ASSERT_TRUE(res);
  auto list = nlohmann::json::parse(res->body);
  // Only shown windows are listed, and this dialog is the only one shown.
  ASSERT_EQ(list["windows"].size(), 1u);
  EXPECT_EQ(list["windows"][0]["caption"], "Sample Settings");

  ASSERT_EQ(Act(dlg, kCheck, "click"), 200);
  ASSERT_EQ(Act(dlg, kRadioB, "click"), 200);
  // Twelve characters against the limit of 8.
  ASSERT_EQ(Act(dlg, kName, "text", "abcdefghijkl"), 200);
  ASSERT_EQ(Act(dlg, kCombo, "select", "1"), 200);
  ASSERT_EQ(Act(dlg, kList, "select", "1"), 200);
  ASSERT_EQ(Act(dlg, kTrack, "pos", "7"), 200);
  ASSERT_EQ(Act(dlg, kSpin, "delta", "1"), 200);
  ASSERT_EQ(Act(dlg, kView, "select", "0"), 200);
  // No control has id 4242, so the action gets 404.
  EXPECT_EQ(Act(dlg, 4242, "click"), 404);
  // The list view selection is the last action sent. The test waits for its LVN_ITEMCHANGED and
  // then checks the earlier actions' results.
  EXPECT_TRUE(PumpUntil([&] {
    for (const auto& h : rec_.Copy())
      if (h.msg == WM_NOTIFY && h.code == LVN_ITEMCHANGED) return true;
    return false;
  }));
  EXPECT_EQ(rec_.Commands(BN_CLICKED, kCheck), 1);
  // The auto checkbox is checked by its click, and clicking kRadioB unchecks kRadioA.
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), 1u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioB), 1u);
  EXPECT_EQ(rec_.Commands(EN_CHANGE, kName), 1);
  WCHAR text[32];
  GetDlgItemTextW(dlg, kName, text, 32);
  EXPECT_EQ(std::u16string(text), u"abcdefgh") << "EM_LIMITTEXT stops the typing";
  EXPECT_EQ(rec_.Commands(CBN_SELCHANGE, kCombo), 1);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_GETCURSEL, 0, 0), 1);
  GetWindowTextW(GetDlgItem(dlg, kCombo), text, 32);
  EXPECT_EQ(std::u16string(text), u"Letter");
  EXPECT_EQ(rec_.Commands(LBN_SELCHANGE, kList), 1);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kTrack, TBM_GETPOS, 0, 0), 7);
  GetDlgItemTextW(dlg, kSpinEdit, text, 32);
  EXPECT_EQ(std::u16string(text), u"2") << "the buddy shows the up-down position";
  int scrolls = 0, deltas = 0, items = 0;
  for (const auto& h : rec_.Copy()) {
    // The trackbar move reports TB_THUMBPOSITION with 7 in the high word. The up-down reports one
    // UDN_DELTAPOS. The list view reports a change of item 0.
    scrolls += h.msg == WM_HSCROLL && h.code == TB_THUMBPOSITION && HIWORD(h.wp) == 7;
    deltas += h.msg == WM_NOTIFY && h.code == UDN_DELTAPOS;
    items += h.msg == WM_NOTIFY && h.code == LVN_ITEMCHANGED && h.item == 0;
  }
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(deltas, 1);
  EXPECT_EQ(items, 1);

  // The window JSON shows the program's changes; hidden windows are not listed.
  SetDlgItemTextW(dlg, kLabel, u"Printer:");
  res = cli.Get((base_ + "api/window/" + Hex(dlg)).c_str());
  ASSERT_TRUE(res);
  auto win = nlohmann::json::parse(res->body);
  bool found = false;
  for (const auto& c : win["controls"])
    if (c["id"] == kLabel) found = c["text"] == "Printer:";
  EXPECT_TRUE(found);
  ShowWindow(dlg, SW_HIDE);
  // Hidden again, the dialog drops out of the list.
  list = nlohmann::json::parse(cli.Get((base_ + "api/windows").c_str())->body);
  EXPECT_TRUE(list["windows"].empty());
  // Disabled controls ignore the user.
  EnableWindow(GetDlgItem(dlg, kOk), FALSE);
  // The request succeeds, but the disabled OK button produces no BN_CLICKED.
  ASSERT_EQ(Act(dlg, kOk, "click"), 200);
  // Cancel reaches SampleDlgProc, which ends and destroys the dialog. PumpUntil then waits until
  // the window is gone.
  ASSERT_EQ(Act(dlg, kCancel, "click"), 200);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(dlg); }));
  EXPECT_EQ(rec_.Commands(BN_CLICKED, kOk), 0);
  // A destroyed window's JSON is answered with 404.
  EXPECT_EQ(cli.Get((base_ + "api/window/" + Hex(dlg)).c_str())->status, 404);
  // Bad requests are refused.
  EXPECT_EQ(cli.Post((base_ + "api/window/" + Hex(dlg) + "/action").c_str(), "{not json", "application/json")->status, 400);
}

// A request on a raw connection, headers as given (no Host unless named);
// the status code of the answer, -1 when there is none.
int RawRequest(int port, const std::string& method, const std::string& path, const std::vector<std::string>& headers,
               const std::string& body = "") {
  // SOCK_CLOEXEC keeps the socket out of any child spawned while it is open.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait = {30, 0};  // a server that never answers fails the case instead of hanging it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  // The request is built by hand so that each case controls exactly which headers are sent, Host
  // included.
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  for (const std::string& h : headers) request += h + "\r\n";
  // Connection: close makes the server end the connection after answering, so the read loop stops
  // at end of file rather than at the 30 s timeout.
  request += "Connection: close\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!write(fd, request.data(), request.size());
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  close(fd);
  // The status follows the 9 characters of HTTP/1.1 and a space: HTTP/1.1 403 Forbidden gives 403.
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : -1;
}

// Any web page the user opens can make the browser talk to 127.0.0.1: only
// requests that carry the server's secret, name it by 127.0.0.1:<port> and
// come from its own pages are served; the others get 403 and change nothing.
TEST_F(FrontEndTest, RefusesRequestsFromElsewhere) {
  // base_ is the secret between two slashes, so both slashes are stripped.
  const std::string secret = base_.substr(1, base_.size() - 2);
  ASSERT_EQ(secret.size(), 32u) << "128 bits as hexadecimal digits: " << base_;
  ASSERT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, SampleDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);

  const std::string port = std::to_string(port_);
  const std::string host = "Host: 127.0.0.1:" + port;
  const std::string origin = "Origin: http://127.0.0.1:" + port;
  std::string wrong = secret;
  // Only the last character changes, so the wrong secret has the same length as the right one.
  wrong[31] = wrong[31] == '0' ? '1' : '0';
  const std::string action = "api/window/" + Hex(dlg) + "/action";
  const std::string click = nlohmann::json{{"id", kCheck}, {"action", "click"}}.dump();
  struct Case {
    const char* name;
    std::string method, path;
    std::vector<std::string> headers;
    int status;
  };
  // Each refused case changes one thing from an accepted request. The two 200 cases carry the
  // secret, the exact Host and a same-origin or user-typed fetch marker.
  const Case cases[] = {
      {"the page without the secret", "GET", "/", {host}, 403},
      {"the window list without the secret", "GET", "/api/windows", {host}, 403},
      {"a wrong secret", "GET", "/" + wrong + "/api/windows", {host}, 403},
      {"a shortened secret", "GET", "/" + secret.substr(0, 31) + "/api/windows", {host}, 403},
      {"the secret in the query", "GET", "/api/windows?" + secret, {host}, 403},
      {"the secret and no Host", "GET", base_ + "api/windows", {}, 403},
      {"a rebound name as Host", "GET", base_ + "api/windows", {"Host: printer.example.com:" + port}, 403},
      {"localhost as Host", "GET", base_ + "api/windows", {"Host: localhost:" + port}, 403},
      {"another port in Host", "GET", base_ + "api/windows", {"Host: 127.0.0.1:1"}, 403},
      {"a picture for another site", "GET", base_ + "img/" + Hex(dlg) + "/0.png",
       {host, "Sec-Fetch-Site: cross-site"}, 403},
      {"an action without the secret", "POST", "/" + action, {host}, 403},
      {"an action with a wrong secret", "POST", "/" + wrong + "/" + action, {host}, 403},
      {"an action from another site", "POST", base_ + action, {host, "Origin: http://evil.example"}, 403},
      {"an action from another local server", "POST", base_ + action, {host, "Origin: http://127.0.0.1:1"}, 403},
      {"an action from a sandboxed page", "POST", base_ + action, {host, "Origin: null"}, 403},
      {"an action marked cross-site", "POST", base_ + action, {host, "Sec-Fetch-Site: cross-site"}, 403},
      {"an action with a rebound Host", "POST", base_ + action, {"Host: printer.example.com:" + port, origin}, 403},
      {"the window list, as the page asks", "GET", base_ + "api/windows", {host, "Sec-Fetch-Site: same-origin"}, 200},
      {"the page, typed in by the user", "GET", base_, {host, "Sec-Fetch-Site: none"}, 200},
  };
  // This thread pumps while the request runs, so a request that the server hands to the dialog's
  // thread can still complete.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    std::thread t([&] { status = RawRequest(port_, c.method, c.path, c.headers, c.method == "POST" ? click : ""); });
    PumpUntil([&] { return status != 0; });
    t.join();
    EXPECT_EQ(status, c.status);
  }
  // Nothing refused reached the dialog; the page's own click does (after
  // the refused ones, had they been posted).
  int status = 0;
  // A POST carrying the secret, the exact Host and the page's own Origin is accepted.
  std::thread t([&] { status = RawRequest(port_, "POST", base_ + action, {host, origin}, click); });
  EXPECT_TRUE(PumpUntil([&] { return rec_.Commands(BN_CLICKED, kCheck) > 0; }));
  t.join();
  EXPECT_EQ(status, 200);
  // Exactly one click means none of the refused actions reached the dialog.
  EXPECT_EQ(rec_.Commands(BN_CLICKED, kCheck), 1);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), 1u);
  DestroyWindow(dlg);

  // Each start draws a new secret.
  Ui_StopWebFrontEnd();
  char again[128] = {};
  ASSERT_TRUE(Ui_StartWebFrontEnd(0, again, sizeof again));
  // The new address does not contain the old secret.
  EXPECT_EQ(std::string(again).find(secret), std::string::npos) << again;
}

TEST_F(FrontEndTest, MessageBoxAnsweredByThePage) {
  int answer = 0;
  // The program thread blocks inside MessageBoxW until the page answers.
  std::thread program([&] { answer = MessageBoxW(nullptr, u"Cancel printing?", u"Status", MB_YESNO | MB_ICONQUESTION); });
  httplib::Client cli("127.0.0.1", port_);
  nlohmann::json list;
  // Up to 200 polls. Between polls the loop asks for the changes since the version the list
  // reported.
  for (int i = 0; i < 200; ++i) {
    list = nlohmann::json::parse(cli.Get((base_ + "api/windows").c_str())->body);
    if (!list["msgboxes"].empty()) break;
    cli.Get((base_ + "api/changes?since=" + std::to_string(list["version"].get<unsigned>())).c_str());
  }
  ASSERT_EQ(list["msgboxes"].size(), 1u);
  EXPECT_EQ(list["msgboxes"][0]["text"], "Cancel printing?");
  const int id = list["msgboxes"][0]["id"];
  // 1 is IDOK, which MB_YESNO lacks, so the answer is refused and the box stays open.
  EXPECT_EQ(cli.Post((base_ + "api/msgbox/" + std::to_string(id)).c_str(), R"({"answer":1})", "application/json")->status, 404)
      << "IDOK is not a button of MB_YESNO";
  // 7 is IDNO, which MessageBoxW then returns to the program thread.
  EXPECT_EQ(cli.Post((base_ + "api/msgbox/" + std::to_string(id)).c_str(), R"({"answer":7})", "application/json")->status, 200);
  program.join();
  EXPECT_EQ(answer, IDNO);
}

// Another process finds the status monitor's window by its class and ends
// it with WM_QUIT, as "statmon uninstall" and the language monitor do. The
// other process is this test program, run again as the child below.
TEST(CrossProcessChild, RunsUntilQuit) {
  // Skipped in a normal run. SpawnChild sets BW_UI_CHILD for the child process.
  if (!getenv("BW_UI_CHILD")) GTEST_SKIP() << "runs as the child of CrossProcess.FindAndQuit";
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"statmon_child";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND h = CreateWindowExW(0, u"statmon_child", u"MFP Status Monitor", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // The parent posts WM_QUIT with 3. The child's gtest exits with status 0 only if this check
  // passes.
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(h);
}

namespace {

// Starts this test program again as a child process of the same machine
// root that runs only the test CrossProcessChild.<child>.
bool SpawnChild(const char* child, const std::string& root, pid_t* pid) {
  char self[4096] = {};
  // readlink does not terminate the string, so the zeroed buffer and the size minus one keep a
  // terminator.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  std::string filter = std::string("--gtest_filter=CrossProcessChild.") + child;
  char* argv[] = {self, filter.data(), nullptr};
  // The child gets the parent's test root in place of any inherited BW_ROOT, plus the marker
  // BW_UI_CHILD.
  std::vector<std::string> env = {"BW_UI_CHILD=1", std::string("BW_ROOT=") + root};
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "BW_ROOT=", 8) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn returns 0 on success and fills pid, which the caller later waits on.
  return posix_spawn(pid, self, nullptr, nullptr, argv, envp.data()) == 0;
}

// The top-level window of a class once some process of the root shows it
// (up to 10 s); null when none appears.
HWND WaitForWindow(LPCWSTR cls) {
  HWND found = nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms until the window appears or 10 s pass.
  while (!(found = FindWindowW(cls, nullptr)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return found;
}

}  // namespace

TEST_F(UiTest, CrossProcessFindAndQuit) {
  // Skipped inside a child process, so the test does not spawn again there.
  if (getenv("BW_UI_CHILD")) GTEST_SKIP();
  EXPECT_EQ(FindWindowW(u"statmon_child", nullptr), nullptr);
  pid_t pid = -1;
  ASSERT_TRUE(SpawnChild("RunsUntilQuit", root_, &pid));
  // The uppercase name finds the lowercase class registered by the other process.
  HWND found = WaitForWindow(u"STATMON_CHILD");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"MFP Status Monitor"), found);
  EXPECT_TRUE(IsWindow(found));
  // WM_QUIT posted straight to the window ends the child's GetMessageW loop with wParam 3.
  EXPECT_TRUE(PostMessageW(found, WM_QUIT, 3, 0));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The child exits with 0 only if its check of wParam 3 passed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw WM_QUIT 3";
  // Once the child has exited, its window can no longer be found or posted to.
  EXPECT_EQ(FindWindowW(u"statmon_child", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(found));
  EXPECT_FALSE(PostMessageW(found, WM_QUIT, 3, 0));
}

// A process that dies without destroying its windows (killed) leaves
// their entries behind: they are not found, cannot be posted to, and go
// away. The child also plants an entry under its own process id before it
// publishes a window, as a dead process that had the same id would have
// left it: the new process's lock must not bring that one back to life.
TEST(CrossProcessChild, DiesWithWindowsOpen) {
  if (!getenv("BW_UI_CHILD")) GTEST_SKIP() << "runs as the child of UiTest.CrossProcessDeadWindowsAreGone";
  // BW_ROOT is the test's root, set by SpawnChild.
  const std::string folder = std::string(getenv("BW_ROOT")) + "/Temp/windows";
  std::filesystem::create_directories(folder);
  char ghost[64];
  // A file named after this process's id, holding a class line and a title line, is written before
  // any window of this process exists.
  snprintf(ghost, sizeof ghost, "%d-%llx.win", static_cast<int>(getpid()),
           (static_cast<unsigned long long>(getpid()) << 32) | 0x7ff0u);
  std::ofstream(folder + "/" + ghost) << "statmon_ghost\nMFP Status Monitor\n";
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"statmon_dying";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // The real window has an empty title, so a search by title could only find the planted entry.
  ASSERT_NE(CreateWindowExW(0, u"statmon_dying", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);  // until killed
}

TEST_F(UiTest, CrossProcessDeadWindowsAreGone) {
  if (getenv("BW_UI_CHILD")) GTEST_SKIP();
  pid_t pid = -1;
  ASSERT_TRUE(SpawnChild("DiesWithWindowsOpen", root_, &pid));
  HWND found = WaitForWindow(u"statmon_dying");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FindWindowW(u"statmon_ghost", nullptr), nullptr) << "an entry of an earlier process with the same id";
  // Null shows that the planted entry was not brought back by the live process with the same id.
  EXPECT_EQ(FindWindowW(nullptr, u"MFP Status Monitor"), nullptr);

  // SIGKILL gives the child no chance to destroy its windows. waitpid reaps it before the checks.
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_EQ(FindWindowW(u"statmon_dying", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(found));
  EXPECT_FALSE(PostMessageW(found, WM_QUIT, 0, 0));
  // Nothing of the dead process is left to be found.
  const std::string prefix = std::to_string(pid) + "-";
  // No file name in the windows folder may start with the dead process's id and a dash.
  for (const auto& f : std::filesystem::directory_iterator(root_ + "/Temp/windows"))
    EXPECT_NE(f.path().filename().string().rfind(prefix, 0), 0u) << f.path();
}

TEST_F(UiTest, DrawingAfterShowSurvivesThePaint) {
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, SampleDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);
  HDC dc = GetDC(dlg);
  // Showing the dialog erased its background to the button face.
  EXPECT_EQ(GetPixel(dc, 1, 1), GetSysColor(COLOR_BTNFACE));
  RECT r = {0, 0, 6, 6};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  DeleteObject(red);
  ReleaseDC(dlg, dc);
  // Renders the whole dialog and reads (2, 2), which lies inside the 6 by 6 red square. Returns
  // CLR_INVALID if the render fails.
  auto pixel = [&] {
    unsigned char* png = nullptr;
    size_t size = 0;
    if (!Ui_RenderPng(dlg, 0, 1000, &png, &size)) return CLR_INVALID;
    COLORREF c = PngPixel(png, size, 2, 2);
    Ui_FreeBuffer(png);
    return c;
  };
  // The pending WM_PAINT does not erase again.
  MSG msg;
  int painted = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) painted += msg.message == WM_PAINT, DispatchMessageW(&msg);
  EXPECT_GT(painted, 0);
  EXPECT_EQ(pixel(), RGB(255, 0, 0));
  // Invalidating with erase does.
  InvalidateRect(dlg, nullptr, TRUE);
  UpdateWindow(dlg);
  EXPECT_EQ(pixel(), GetSysColor(COLOR_BTNFACE));
  DestroyWindow(dlg);
}
