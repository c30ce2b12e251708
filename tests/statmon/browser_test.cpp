// The resident status monitor seen in a browser: the language monitor's
// report of a paper jam shows the dialog with the message and its marker,
// the end of the job closes it, and "Continue" on a paper mismatch tells
// the language monitor to go on.
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "statmon_test.h"

#if __has_include("browser.h")
#include "browser.h"
#define STATMON_HAVE_BROWSER 1
#endif

extern char** environ;

namespace {

#ifdef STATMON_HAVE_BROWSER

class BrowserTest : public StatmonTest {
 protected:
  void TearDown() override {
    if (monitor_ > 0) {
      kill(monitor_, SIGKILL);
      waitpid(monitor_, nullptr, 0);
    }
    StatmonTest::TearDown();
  }

  // Starts "statmon install --web 0" and returns the address of its page.
  std::string StartMonitor() {
    std::string program = STATMON_PROGRAM, install = "install", web = "--web", port = "0";
    char* argv[] = {program.data(), install.data(), web.data(), port.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&monitor_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 1000; ++i) {
      HKEY key = nullptr;
      std::u16string path = std::u16string(SM_SETTINGS_KEY) + u"\\statmon";
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        WCHAR value[256] = {};
        DWORD size = sizeof(value) - 2, type = 0;
        LONG rc = RegQueryValueExW(key, SM_ADDRESS_VALUE, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
        RegCloseKey(key);
        if (rc == ERROR_SUCCESS && value[0]) return plat::ToUtf8(value);
      }
      usleep(10000);
    }
    return "";
  }

  // Opens the status dialog's page once the monitor shows it.
  bool OpenDialog(Browser& browser, const std::string& address, std::string* hwnd) {
    if (!browser.Navigate(address)) return false;
    const std::string find =
        "fetch('/api/windows').then(r => r.json()).then(j => (j.windows.find(w => w.caption == 'MFP Status Monitor') "
        "|| {}).hwnd || '')";
    for (int i = 0; i < 500; ++i) {
      bool ok = false;
      nlohmann::json id = browser.Eval(find, &ok);
      if (ok && id.is_string() && !id.get<std::string>().empty()) {
        *hwnd = id.get<std::string>();
        return browser.Navigate(address + "window/" + *hwnd) && browser.WaitForSelector("#dialog");
      }
      usleep(10000);
    }
    return false;
  }

  // The pixel of the dialog's own drawing (what the page shows behind the controls).
  static bool DialogPixel(const std::string& address, const std::string& hwnd, int x, int y, uint32_t* rgb) {
    const std::string png = std::string("/tmp/statmon_page_") + std::to_string(getpid()) + ".png";
    const std::string command = "curl -s -o " + png + " " + address + "img/" + hwnd + "/0.png";
    if (system(command.c_str()) != 0) return false;
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    unlink(png.c_str());
    bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(image) &&
              y < cairo_image_surface_get_height(image);
    if (ok)
      *rgb = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image) +
                                         y * cairo_image_surface_get_stride(image))[x] & 0xFFFFFF;
    cairo_surface_destroy(image);
    return ok;
  }

  pid_t monitor_ = -1;
};

TEST_F(BrowserTest, JamShowsMarkerEndClosesContinueReleases) {
  std::string why;
  if (!Browser::Available(&why)) GTEST_SKIP() << why;
  DWORD job = AddPrinterWithJob();
  StartDocument(job);
  const std::string address = StartMonitor();
  ASSERT_FALSE(address.empty());
  Browser browser;
  ASSERT_TRUE(browser.Start(&why)) << why;

  // Paper jam at the output (260): message, and the marker on the upper picture.
  Report(WM_SM_PSTATUS, List({260}));
  std::string hwnd;
  ASSERT_TRUE(OpenDialog(browser, address, &hwnd));
  ASSERT_TRUE(browser.WaitForText("#ctl-1001", "Paper jam."));
  // Only "Delete" is offered for a jam.
  EXPECT_EQ(browser.Eval("(e => !e || e.offsetParent === null)(document.querySelector('#ctl-1119'))"), true);
  EXPECT_EQ(browser.Eval("(e => !!e && e.offsetParent !== null)(document.querySelector('#ctl-1117'))"), true);
  nlohmann::json geometry = browser.Eval(
      "fetch('/api/window/" + hwnd + "').then(r => r.json()).then(j => [j.w, j.h])");
  ASSERT_TRUE(geometry.is_array());
  const int a = (geometry[0].get<int>() - SM_PICTURE_SIZE) / 2;
  const int top = (geometry[1].get<int>() / 2 - SM_PICTURE_SIZE) / 2;
  uint32_t rgb = 0;
  ASSERT_TRUE(DialogPixel(address, hwnd, a + 92 + 4, top + 70 + 4, &rgb));
  EXPECT_EQ(rgb, 0x0000FFu);

  // The jam clears and the job ends: the dialog closes.
  Report(WM_SM_EXIT, u"");
  EXPECT_TRUE(browser.WaitForSelector("#gone"));
  EXPECT_EQ(ReadIni(SM_INI_PRINTER, u"Message"), u"0");

  // Paper mismatch: "Continue" releases the held job.
  Report(WM_SM_PSTATUS, List({35}));
  ASSERT_TRUE(OpenDialog(browser, address, &hwnd));
  ASSERT_TRUE(browser.WaitForText("#ctl-1001", "Paper Mismatch."));
  ASSERT_TRUE(browser.Click("#ctl-1119"));
  bool continued = false;
  for (int i = 0; i < 500 && !continued; ++i) {
    continued = ReadIni(SM_INI_PRINTER, u"ContinuePrint") == u"1";
    if (!continued) usleep(10000);
  }
  EXPECT_TRUE(continued);
  EXPECT_TRUE(browser.WaitForSelector("#gone"));
  EXPECT_TRUE(JobExists(job));
}

#else

TEST(BrowserTest, JamShowsMarkerEndClosesContinueReleases) {
  GTEST_SKIP() << "the headless browser helper (tests/ui/browser.h) is not part of this tree";
}

#endif

}  // namespace
