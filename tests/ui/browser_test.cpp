// The web front end in headless Chromium: a sample dialog run by a program
// thread with its own message loop, shown as a page, used by mouse and
// keyboard, and changed by the program while the page watches.
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "browser.h"
#include "ui_test.h"

using namespace uitest;

namespace {

// Waits (polling) for a condition the program thread makes true.
bool Eventually(const std::function<bool()>& cond, int timeoutMs = kBrowserWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string Hex(HWND h) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

// A pixel of an image element as [r, g, b, a].
std::string PixelScript(const std::string& selector, int x, int y) {
  return "(() => { const i = document.querySelector('" + selector +
         "'); if (!i || !i.complete || !i.naturalWidth) return null; const c = document.createElement('canvas');"
         " c.width = i.naturalWidth; c.height = i.naturalHeight; const g = c.getContext('2d'); g.drawImage(i, 0, 0);"
         " return Array.from(g.getImageData(" +
         std::to_string(x) + ", " + std::to_string(y) + ", 1, 1).data).join(','); })()";
}

class BrowserTest : public UiTest {
 protected:
  // One browser serves the tests of the suite (when they run in one
  // process): starting Chromium is the slow part.
  static void SetUpTestSuite() {
    if (!Browser::Available(&why_)) return;
    shared_ = new Browser;
    if (!shared_->Start(&why_)) {
      delete shared_;
      shared_ = nullptr;
      why_ = "Chromium does not start here: " + why_;
    }
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  void SetUp() override {
    UiTest::SetUp();
    if (!shared_) GTEST_SKIP() << why_;
    char address[128] = {};
    ASSERT_TRUE(Ui_StartWebFrontEnd(0, address, sizeof address));
    address_ = address;
    // The program: a modeless dialog and its message loop on a thread.
    // WM_APP to the thread opens the dialog again.
    program_ = std::thread([this] {
      programThread_ = GetCurrentThreadId();
      auto open = [this] {
        HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), nullptr, SampleDlgProc, 0);
        ShowWindow(dlg, SW_SHOW);
        dlg_ = dlg;
      };
      open();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!msg.hwnd && msg.message == WM_APP) {
          open();
          continue;
        }
        if (!IsDialogMessageW(dlg_, &msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
    });
    ASSERT_TRUE(Eventually([this] { return dlg_ != nullptr; }));
  }
  void TearDown() override {
    if (program_.joinable()) {
      PostThreadMessageW(programThread_, WM_QUIT, 0, 0);
      program_.join();
    }
    Ui_StopWebFrontEnd();
    UiTest::TearDown();
  }
  // Opens the dialog again on the program thread and its page in the browser.
  HWND Reopen() {
    dlg_ = nullptr;
    PostThreadMessageW(programThread_, WM_APP, 0, 0);
    return Eventually([this] { return dlg_ != nullptr; }) ? dlg_.load() : nullptr;
  }
  bool OpenPage(HWND dlg) {
    return shared_->Navigate(address_ + "window/" + Hex(dlg)) && shared_->WaitForSelector("#ctl-1001");
  }
  // Whether the program's focus is on control id and the page shows it there.
  testing::AssertionResult FocusShownOn(HWND dlg, int id) {
    const std::string sel = "#ctl-" + std::to_string(id);
    if (!Eventually([&] { return GetFocus() == GetDlgItem(dlg, id); }))
      return testing::AssertionFailure() << "the program's focus is on " << GetDlgCtrlID(GetFocus());
    if (!shared_->WaitFor("(e => !!e && e.classList.contains('focus') && document.activeElement === e && "
                          "getComputedStyle(e).outlineStyle !== 'none' && "
                          "document.querySelectorAll('.client > .focus').length === 1)(document.querySelector('" +
                          sel + "'))"))
      return testing::AssertionFailure()
             << "the page shows "
             << shared_->Eval("[document.activeElement && document.activeElement.id, "
                              "Array.from(document.querySelectorAll('.client > .focus')).map(e => e.id + ' ' + "
                              "getComputedStyle(e).outlineStyle)]")
                    .dump();
    return testing::AssertionSuccess();
  }
  void Shot(const char* name) {
    // Pictures for a person to look at, when asked for.
    if (const char* dir = getenv("BW_UI_SCREENSHOTS")) shared_->Screenshot(std::string(dir) + "/" + name + ".png");
  }

  static inline Browser* shared_ = nullptr;
  static inline std::string why_;

  std::string address_;
  std::thread program_;
  std::atomic<DWORD> programThread_{0};
  std::atomic<HWND> dlg_{nullptr};
};

TEST_F(BrowserTest, PageWorksBothWays) {
  HWND dlg = dlg_;
  // The list page links to the dialog.
  ASSERT_TRUE(shared_->Navigate(address_));
  ASSERT_TRUE(shared_->WaitForSelector("a[data-hwnd='" + Hex(dlg) + "']")) << shared_->LastError();
  EXPECT_EQ(shared_->Text("#list a"), "Sample Settings");
  ASSERT_TRUE(shared_->Click("#list a"));
  ASSERT_TRUE(shared_->WaitForSelector("#ctl-1001"));
  EXPECT_EQ(shared_->Text("#caption .title"), "Sample Settings");
  EXPECT_EQ(shared_->Text("#ctl-1002 span"), "Duplex") << "the mnemonic marker is not shown";
  EXPECT_TRUE(shared_->WaitFor("getComputedStyle(document.querySelector('#ctl-1015')).display === 'none'"))
      << "hidden controls are not shown";
  Shot("dialog");

  // Controls sit where the template puts them.
  RECT want = {kItems[2].x, kItems[2].y, 0, 0};
  MapDialogRect(dlg, &want);
  EXPECT_EQ(shared_->Eval("document.querySelector('#ctl-1001').offsetLeft"), want.left);
  EXPECT_EQ(shared_->Eval("document.querySelector('#ctl-1001').offsetTop"), want.top);

  // Clicks, typing and choosing arrive as the control's notifications.
  ASSERT_TRUE(shared_->Click("#ctl-1002"));
  EXPECT_TRUE(Eventually([&] { return rec_.Commands(BN_CLICKED, kCheck) == 1; }));
  EXPECT_TRUE(shared_->WaitFor("document.querySelector('#ctl-1002 input').checked"));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), 1u);
  ASSERT_TRUE(shared_->Type("#ctl-1001", "hello"));
  EXPECT_TRUE(Eventually([&] {
    WCHAR text[32] = {};
    GetDlgItemTextW(dlg, kName, text, 32);
    return std::u16string(text) == u"hello";
  }));
  EXPECT_GE(rec_.Commands(EN_CHANGE, kName), 1);
  ASSERT_TRUE(shared_->Select("#ctl-1005", 2));
  EXPECT_TRUE(Eventually([&] { return rec_.Commands(CBN_SELCHANGE, kCombo) == 1; }));
  EXPECT_EQ(SendDlgItemMessageW(dlg, kCombo, CB_GETCURSEL, 0, 0), 2);
  ASSERT_TRUE(shared_->Click("#ctl-1013 tbody tr:nth-child(2)"));
  EXPECT_TRUE(shared_->WaitFor("document.querySelector('#ctl-1013 tbody tr:nth-child(2)').className === 'sel'"));

  // The program's changes show on the page.
  ASSERT_TRUE(SetDlgItemTextW(dlg, kLabel, u"Printer:"));
  EXPECT_TRUE(shared_->WaitForText("#ctl-1007", "Printer:"));
  EXPECT_TRUE(shared_->WaitFor(PixelScript("#ctl-1008", 2, 2) + " === '255,0,0,255'")) << "the owner-drawn button";
  rec_.ownerColor = RGB(0, 0, 255);
  InvalidateRect(GetDlgItem(dlg, kOwner), nullptr, TRUE);
  EXPECT_TRUE(shared_->WaitFor(PixelScript("#ctl-1008", 2, 2) + " === '0,0,255,255'")) << "redrawn after invalidation";
  Shot("dialog-used");
  ShowWindow(dlg, SW_HIDE);
  EXPECT_TRUE(shared_->WaitFor("getComputedStyle(document.querySelector('#dialog')).display === 'none'"));
  ShowWindow(dlg, SW_SHOW);
  EXPECT_TRUE(shared_->WaitFor("getComputedStyle(document.querySelector('#dialog')).display !== 'none'"));

  // The close box: WM_CLOSE, the dialog destroys itself and leaves the page.
  ASSERT_TRUE(shared_->Click("#close"));
  EXPECT_TRUE(Eventually([&] { return !IsWindow(dlg); }));
  EXPECT_TRUE(shared_->WaitForGone("#dialog"));
  EXPECT_TRUE(shared_->WaitForSelector("#gone"));

  // A message box shows over any page and waits for its button.
  std::atomic<int> answer{0};
  std::thread asker([&] { answer = MessageBoxW(nullptr, u"Paper Jam.", u"MFP Status Monitor", MB_OKCANCEL | MB_ICONWARNING); });
  ASSERT_TRUE(shared_->WaitForSelector("#msgbox #mb-2")) << shared_->LastError();
  EXPECT_EQ(shared_->Text("#msgbox .text"), "Paper Jam.");
  Shot("msgbox");
  ASSERT_TRUE(shared_->Click("#mb-2"));
  asker.join();
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_TRUE(shared_->WaitForGone("#msgbox"));
}


// A page of another site, open in the same browser, knows the dialog's
// address down to the secret and tries to press its buttons: with fetch
// and with a form, as cross-site request forgery does. The browser names
// that page as the requests' Origin, and the server refuses them.
TEST_F(BrowserTest, OtherSitesCannotActOnTheDialog) {
  HWND dlg = dlg_;
  const std::string action = address_ + "api/window/" + Hex(dlg) + "/action";
  const std::string click = nlohmann::json{{"id", kCheck}, {"action", "click"}}.dump();
  httplib::Server evil;
  evil.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><title>evil</title><form id=f method=POST enctype=text/plain action='" + action +
                        "'><input name='{\"id\":1002,\"action\":\"click\",\"x\":\"' value='\"}'></form>",
                    "text/html");
  });
  const int evilPort = evil.bind_to_any_port("127.0.0.1");
  ASSERT_GT(evilPort, 0);
  std::thread server([&] { evil.listen_after_bind(); });
  ASSERT_TRUE(shared_->Navigate("http://127.0.0.1:" + std::to_string(evilPort) + "/"));
  // fetch: the answer is opaque to the page, but the request is sent.
  bool ok = false;
  const nlohmann::json sent = shared_->Eval("fetch(" + nlohmann::json(action).dump() +
                                                ", {method: 'POST', mode: 'no-cors', body: " +
                                                nlohmann::json(click).dump() + "}).then(() => 'sent', e => String(e))",
                                            &ok);
  EXPECT_TRUE(ok) << shared_->LastError();
  EXPECT_EQ(sent, "sent");
  // A form posted by the page: the classic forgery. The browser follows
  // it to the server's answer.
  shared_->Eval("setTimeout(() => document.getElementById('f').submit(), 0), true");
  EXPECT_TRUE(shared_->WaitFor("location.href.includes('/action') && document.body.innerText.includes('forbidden')"))
      << shared_->Eval("location.href + ' ' + (document.body && document.body.innerText)").dump();
  evil.stop();
  server.join();
  // The dialog's own page types into the name field; what the program
  // hears comes in order, so once it has the text, anything the other
  // site had got through would have arrived before it.
  ASSERT_TRUE(OpenPage(dlg));
  ASSERT_TRUE(shared_->Type("#ctl-1001", "probe"));
  EXPECT_TRUE(Eventually([&] {
    WCHAR text[32] = {};
    GetDlgItemTextW(dlg, kName, text, 32);
    return std::u16string(text) == u"probe";
  }));
  EXPECT_EQ(rec_.Commands(BN_CLICKED, kCheck), 0) << "a request of another site reached the dialog";
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), 0u);
}

// Tab and Shift+Tab walk the enabled, visible tab stops in template order
// and wrap around; the page shows the program's focus with an outline;
// Space on a focused check box or button is its click.
TEST_F(BrowserTest, KeyboardWalksTheTabStops) {
  HWND dlg = dlg_;
  ASSERT_TRUE(OpenPage(dlg));
  // The dialog starts with the focus on its first tab stop.
  ASSERT_TRUE(FocusShownOn(dlg, kName));
  struct Step {
    const char* key;
    bool shift;
    int focus;
  };
  const Step walk[] = {
      {"Tab", false, kCheck},   {"Tab", false, kCombo},    {"Tab", false, kOk},      {"Tab", false, kCancel},
      {"Tab", false, kName},    {"Tab", true, kCancel},    {"Tab", true, kOk},       {"Tab", true, kCombo},
      {"Tab", true, kCheck},    {"Tab", true, kName},
  };
  for (const Step& s : walk) {
    ASSERT_TRUE(shared_->Key(s.key, s.shift));
    ASSERT_TRUE(FocusShownOn(dlg, s.focus)) << (s.shift ? "Shift+" : "") << s.key << " to " << s.focus;
  }
  Shot("keyboard-focus");

  // A disabled control is passed over; so is one the program hides.
  EnableWindow(GetDlgItem(dlg, kCheck), FALSE);
  ShowWindow(GetDlgItem(dlg, kCombo), SW_HIDE);
  ASSERT_TRUE(shared_->WaitFor("document.querySelector('#ctl-1002').classList.contains('dis')"));
  ASSERT_TRUE(shared_->Key("Tab"));
  EXPECT_TRUE(FocusShownOn(dlg, kOk));
  EnableWindow(GetDlgItem(dlg, kCheck), TRUE);
  ShowWindow(GetDlgItem(dlg, kCombo), SW_SHOW);
  ASSERT_TRUE(shared_->WaitFor("!document.querySelector('#ctl-1002').classList.contains('dis')"));

  // Space clicks the focused check box; a click with the mouse moves the focus.
  ASSERT_TRUE(shared_->Key("Tab"));
  ASSERT_TRUE(FocusShownOn(dlg, kCancel));
  ASSERT_TRUE(shared_->Click("#ctl-1002"));
  EXPECT_TRUE(Eventually([&] { return rec_.Commands(BN_CLICKED, kCheck) == 1; }));
  ASSERT_TRUE(FocusShownOn(dlg, kCheck));
  ASSERT_TRUE(shared_->Key(" "));
  EXPECT_TRUE(Eventually([&] { return rec_.Commands(BN_CLICKED, kCheck) == 2; }));
  EXPECT_TRUE(shared_->WaitFor("!document.querySelector('#ctl-1002 input').checked"));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), 0u);
  // Space on a push button: its BN_CLICKED, nothing else.
  ASSERT_TRUE(shared_->Key("Tab", true));
  ASSERT_TRUE(FocusShownOn(dlg, kName));
  ASSERT_TRUE(shared_->Key("Tab", true));
  ASSERT_TRUE(FocusShownOn(dlg, kCancel));
  ASSERT_TRUE(shared_->Key(" "));
  EXPECT_TRUE(Eventually([&] { return rec_.Commands(BN_CLICKED, kCancel) == 1; }));
  EXPECT_TRUE(Eventually([&] { return !IsWindow(dlg); }));
  EXPECT_EQ(rec_.Commands(BN_CLICKED, kOk), 0);
  EXPECT_EQ(rec_.Commands(BN_CLICKED, kCheck), 2);
}

// Enter chooses the focused push button, else the default one; Escape is
// IDCANCEL; Space in a field is the field's own.
TEST_F(BrowserTest, KeyboardEnterAndEscape) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, bool>> keys;  // key, shift
    int command;                                      // the BN_CLICKED the dialog hears
  };
  const Case cases[] = {
      {"Enter in the field: the default push button", {{"Enter", false}}, kOk},
      {"Enter on the check box: the default push button", {{"Tab", false}, {"Enter", false}}, kOk},
      {"Enter on a focused push button: that button", {{"Tab", true}, {"Enter", false}}, kCancel},
      {"Escape", {{"Escape", false}}, kCancel},
      {"Escape on the OK button", {{"Tab", true}, {"Tab", true}, {"Escape", false}}, kCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND dlg = dlg_;
    if (!IsWindow(dlg)) dlg = Reopen();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(OpenPage(dlg));
    ASSERT_TRUE(FocusShownOn(dlg, kName));
    {
      std::lock_guard<std::mutex> lk(rec_.mu);
      rec_.heard.clear();
    }
    for (const auto& [key, shift] : c.keys) ASSERT_TRUE(shared_->Key(key, shift));
    EXPECT_TRUE(Eventually([&] { return !IsWindow(dlg); })) << "the dialog ends on its command";
    EXPECT_EQ(rec_.Commands(BN_CLICKED, c.command), 1);
    EXPECT_EQ(rec_.Commands(BN_CLICKED, c.command == kOk ? kCancel : kOk), 0);
    EXPECT_EQ(rec_.Commands(BN_CLICKED, kCheck), 0);
    EXPECT_TRUE(shared_->WaitForSelector("#gone"));
  }

  // Typing a space in the field is text, not a key for the dialog.
  HWND dlg = Reopen();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(OpenPage(dlg));
  ASSERT_TRUE(FocusShownOn(dlg, kName));
  ASSERT_TRUE(shared_->Key(" "));
  EXPECT_TRUE(Eventually([&] {
    WCHAR text[32] = {};
    GetDlgItemTextW(dlg, kName, text, 32);
    const std::u16string t(text);
    return t == u"first " || t == u" first";
  }));
  EXPECT_TRUE(IsWindow(dlg));
}

}  // namespace
