// The resident status monitor seen in a browser: the language monitor's
// report of a paper jam shows the dialog with the message and its marker,
// the end of the job closes it, and "Continue" on a paper mismatch tells
// the language monitor to go on. First with the status file written here
// as the language monitor writes it, then with real jobs printed through
// the language monitor to printersim.
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "statmon_test.h"
#include "winuser.h"

#if __has_include("browser.h")
#include "browser.h"
#define STATMON_HAVE_BROWSER 1
#endif

extern char** environ;

namespace {

#ifdef STATMON_HAVE_BROWSER

// Polls cond every 20 ms until it holds or the deadline passes. The
// deadlines are generous: the tests share a busy 2-core machine, under
// sanitizers too; a passing wait ends as soon as its condition holds.
bool Eventually(const std::function<bool()>& cond, int timeoutMs = kBrowserWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(20000);
  }
}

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
    std::string address;
    Eventually([&] {
      HKEY key = nullptr;
      std::u16string path = std::u16string(SM_SETTINGS_KEY) + u"\\statmon";
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
      WCHAR value[256] = {};
      DWORD size = sizeof(value) - 2, type = 0;
      LONG rc = RegQueryValueExW(key, SM_ADDRESS_VALUE, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
      RegCloseKey(key);
      if (rc == ERROR_SUCCESS && value[0]) address = plat::ToUtf8(value);
      return !address.empty();
    });
    return address;
  }

  // Opens the status dialog's page once the monitor shows it.
  bool OpenDialog(Browser& browser, const std::string& address, std::string* hwnd,
                  int timeoutMs = kBrowserWaitMs) {
    if (!browser.Navigate(address)) return false;
    const std::string find = "fetch('" + address +
                             "api/windows').then(r => r.json()).then(j => (j.windows.find(w => w.caption == 'MFP "
                             "Status Monitor') || {}).hwnd || '')";
    const bool shown = Eventually(
        [&] {
          bool ok = false;
          nlohmann::json id = browser.Eval(find, &ok);
          if (ok && id.is_string()) *hwnd = id.get<std::string>();
          return ok && !hwnd->empty();
        },
        timeoutMs);
    return shown && browser.Navigate(address + "window/" + *hwnd) && browser.WaitForSelector("#dialog");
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

  // The dialog's pixel where the marker of a front jam sits on the upper
  // picture (centred in the dialog's width and upper half).
  static bool FrontJamMarkerPixel(Browser& browser, const std::string& address, const std::string& hwnd,
                                  uint32_t* rgb) {
    nlohmann::json geometry =
        browser.Eval("fetch('" + address + "api/window/" + hwnd + "').then(r => r.json()).then(j => [j.w, j.h])");
    if (!geometry.is_array() || geometry.size() != 2) return false;
    const int a = (geometry[0].get<int>() - SM_PICTURE_SIZE) / 2;
    const int top = (geometry[1].get<int>() / 2 - SM_PICTURE_SIZE) / 2;
    return DialogPixel(address, hwnd, a + 92 + 4, top + 70 + 4, rgb);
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
  uint32_t rgb = 0;
  ASSERT_TRUE(FrontJamMarkerPixel(browser, address, hwnd, &rgb));
  EXPECT_EQ(rgb, 0x0000FFu);

  // The jam clears and the job ends: the dialog closes.
  Report(WM_SM_EXIT, u"");
  EXPECT_TRUE(browser.WaitForSelector("#gone"));
  // The monitor resets "Message" just after the dialog has gone.
  EXPECT_TRUE(Eventually([&] { return ReadIni(SM_INI_PRINTER, u"Message") == u"0"; }))
      << plat::ToUtf8(ReadIni(SM_INI_PRINTER, u"Message"));

  // Paper mismatch: "Continue" releases the held job.
  Report(WM_SM_PSTATUS, List({35}));
  ASSERT_TRUE(OpenDialog(browser, address, &hwnd));
  ASSERT_TRUE(browser.WaitForText("#ctl-1001", "Paper Mismatch."));
  ASSERT_TRUE(browser.Click("#ctl-1119"));
  EXPECT_TRUE(Eventually([&] { return ReadIni(SM_INI_PRINTER, u"ContinuePrint") == u"1"; }));
  EXPECT_TRUE(browser.WaitForSelector("#gone"));
  EXPECT_TRUE(JobExists(job));
}

#if defined(SPOOL_EXE) && defined(PRINTERSIM_EXE)

// A machine made with "spool install", printersim as its default printer
// (faults from a control file), the resident monitor and "spool print" as
// a user runs them.
class RealJobTest : public BrowserTest {
 protected:
  void TearDown() override {
    for (pid_t pid : {print_, sim_}) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    BrowserTest::TearDown();
  }

  // Starts a program of the build with the test's root; its standard
  // output goes to outFile.
  static pid_t Spawn(std::vector<std::string> args, const std::string& outFile) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // Exit code of a started program; -1 when it runs on after timeoutMs.
  static int WaitExit(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      usleep(20000);
    }
    return -1;
  }

  // The faults the printer reports from now on (the file replaced whole).
  void Faults(const std::string& text) {
    const std::string tmp = control_ + ".new";
    std::ofstream(tmp) << text;
    std::filesystem::rename(tmp, control_);
  }

  // "spool install" and the printer, with the language monitor's log on.
  void MakeMachine() {
    ASSERT_EQ(WaitExit(Spawn({SPOOL_EXE, "install"}, root_ + "/install.log"), 120000), 0);
    WCHAR name[MAX_PATH] = {};
    DWORD chars = MAX_PATH;
    ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name, &printer, &all));
    for (const char16_t* value : {u"DebugLevel", u"WMsg2File", u"LM"}) {
      DWORD one = 1;
      EXPECT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(value), REG_DWORD, reinterpret_cast<LPBYTE>(&one),
                                sizeof one),
                static_cast<DWORD>(ERROR_SUCCESS));
    }
    ClosePrinter(printer);

    control_ = root_ + "/faults";
    Faults("");
    sim_ = Spawn({PRINTERSIM_EXE, "--root", root_, "--name", "default", "--out", root_ + "/printed", "--control",
                  control_},
                 root_ + "/sim.log");
    ASSERT_GT(sim_, 0);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(root_ + "/Temp/sim-default.sock"); }));

    // A document of six pages.
    document_ = root_ + "/six.bws";
    std::ofstream doc(document_);
    for (int page = 1; page <= 6; ++page)
      doc << "page\nfont \"Liberation Sans\" 220 700 0 0\ntext 300 250 \"Page " << page << "\"\n";
  }

  // Prints the document in the background.
  void StartPrint() {
    print_ = Spawn({SPOOL_EXE, "print", document_}, root_ + "/print.log");
    ASSERT_GT(print_, 0);
  }
  // The end of "spool print": its exit code (-1 when it is still running).
  int PrintEnded(int timeoutMs) {
    const int rc = WaitExit(print_, timeoutMs);
    if (rc >= 0) print_ = -1;
    return rc;
  }

  // Opens the status dialog's page once the monitor shows it (a job takes
  // its time to be drawn and sent).
  bool WaitForDialog(Browser& browser, const std::string& address, std::string* hwnd) {
    return OpenDialog(browser, address, hwnd, 3 * kBrowserWaitMs);
  }

  // What printersim printed of the job (the first of its connection): the
  // page count and whether every page decoded without errors and the job
  // ended normally.
  void ExpectPrinted(int pages) {
    const std::string path = root_ + "/printed/job-0001/report.json";
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(path); })) << path;
    nlohmann::json report;
    ASSERT_TRUE(Eventually(
        [&] {
          report = nlohmann::json::parse(std::ifstream(path), nullptr, false);
          return !report.is_discarded();
        }));
    EXPECT_EQ(report.value("total_pages", 0), pages);
    EXPECT_EQ(report.value("error_count", -1), 0) << report["errors"].dump();
    EXPECT_TRUE(report.value("ended", false));
    EXPECT_FALSE(report.value("cancelled", true));
    ASSERT_TRUE(report["pages"].is_array());
    EXPECT_EQ(report["pages"].size(), static_cast<size_t>(pages));
    for (const auto& page : report["pages"]) EXPECT_TRUE(page.value("decoded", false)) << page.dump();
  }

  // The debug log the drivers and the language monitor share.
  static std::string LogPath() {
    WCHAR folder[MAX_PATH] = {};
    MISC_GetPathName(folder, MAX_PATH, PATH_USER_TEMP);
    return plat::ToUtf8(folder) + "GDI_Driver.log";
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static std::string LogText() {
    std::ifstream in(LogPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string control_, document_;
  pid_t sim_ = -1, print_ = -1;
};

TEST_F(RealJobTest, JamHoldsTheJobUntilClearedAndContinueReleasesAMismatch) {
  std::string why;
  if (!Browser::Available(&why)) GTEST_SKIP() << why;
  MakeMachine();
  const std::string address = StartMonitor();
  ASSERT_FALSE(address.empty());
  Browser browser;
  ASSERT_TRUE(browser.Start(&why)) << why;

  // A paper jam at the front before page 3 of the job.
  StartPrint();
  Faults("jam@3\n");
  std::string hwnd;
  ASSERT_TRUE(WaitForDialog(browser, address, &hwnd)) << "no status dialog for the jam";
  ASSERT_TRUE(browser.WaitForText("#ctl-1001", "Paper jam."));
  EXPECT_EQ(browser.Eval("(e => !e || e.offsetParent === null)(document.querySelector('#ctl-1119'))"), true)
      << "no Continue for a jam";
  uint32_t rgb = 0;
  ASSERT_TRUE(FrontJamMarkerPixel(browser, address, hwnd, &rgb));
  EXPECT_EQ(rgb, 0x0000FFu) << "the marker of the front jam";
  // The job is held while the printer reports the jam: the language
  // monitor asks again and again, and the job does not end.
  const size_t held = Count(LogText(), "status error!");
  EXPECT_TRUE(Eventually([&] { return Count(LogText(), "status error!") >= held + 2; }))
      << "the language monitor does not ask the printer again";
  EXPECT_EQ(PrintEnded(0), -1) << "the job went on through a jam";

  // The jam is cleared: the dialog closes and every page prints.
  Faults("clear\n");
  EXPECT_TRUE(browser.WaitForSelector("#gone"));
  ASSERT_EQ(PrintEnded(120000), 0);
  ExpectPrinted(6);

  // Every tray holds A4 (9); the job's pages ask for another paper: a
  // mismatch, which only the user's Continue (or a 30 s wait) lets through.
  std::filesystem::remove(LogPath());
  std::filesystem::remove_all(root_ + "/printed");
  Faults("traypaper=0:9\ntraypaper=1:9\ntraypaper=2:9\n");
  StartPrint();
  ASSERT_TRUE(WaitForDialog(browser, address, &hwnd)) << "no status dialog for the mismatch";
  ASSERT_TRUE(browser.WaitForText("#ctl-1001", "Paper Mismatch."));
  ASSERT_TRUE(browser.WaitFor("(e => !!e && e.offsetParent !== null)(document.querySelector('#ctl-1119'))"));
  EXPECT_EQ(PrintEnded(0), -1) << "the job went on through a mismatch";
  ASSERT_TRUE(browser.Click("#ctl-1119"));
  EXPECT_TRUE(browser.WaitForSelector("#gone"));
  ASSERT_EQ(PrintEnded(120000), 0);
  ExpectPrinted(6);
  EXPECT_EQ(ReadIni(SM_INI_PRINTER, u"ContinuePrint"), u"0") << "the language monitor took the Continue";
  // It was the Continue that released the job, not the mismatch timer.
  const std::string log = LogText();
  const size_t continued = log.find("got need continue signal");
  const size_t timedOut = log.find("reset mismatch counter");
  ASSERT_NE(continued, std::string::npos) << "the language monitor never saw the Continue";
  EXPECT_TRUE(timedOut == std::string::npos || timedOut > continued) << "the 30 s timer released the job first";
}

#endif

#else

TEST(BrowserTest, JamShowsMarkerEndClosesContinueReleases) {
  GTEST_SKIP() << "the headless browser helper (tests/ui/browser.h) is not part of this tree";
}

#endif

}  // namespace
