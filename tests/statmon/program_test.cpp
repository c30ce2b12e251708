// The statmon program as a process: its command line, the Run-list value,
// one resident monitor per class name, "uninstall" ending it, and the
// settings it stores.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "statmon_test.h"

// Passed unchanged to posix_spawn, so each started program gets the test process's environment.
extern char** environ;

namespace {

// Keeps every pid a test spawns and has not yet reaped, on top of StatmonTest's fresh root and
// printer helpers.
class ProgramTest : public StatmonTest {
 protected:
  void TearDown() override {
    // Anything still in running_ was started but never reaped by Wait. SIGKILL and waitpid here
    // keep a failing test from leaving a resident monitor behind when the base class removes the
    // root.
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    StatmonTest::TearDown();
  }

  // Starts the program with the test's root (BW_ROOT) and these arguments.
  pid_t Start(const std::vector<std::string>& args) {
    // argv points into program and copies, so both must stay alive until posix_spawn returns. The
    // copy is needed because the const args only give const char* pointers.
    std::vector<char*> argv;
    std::string program = STATMON_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Recorded at once, so TearDown can still kill the process if the test stops before Wait.
    running_.push_back(pid);
    return pid;
  }
  // Exit code of a started process; -1 when it does not end within 20 s.
  int Wait(pid_t pid) {
    // 2000 polls of 10 ms make the 20 s limit. WNOHANG keeps each poll from blocking.
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // A reaped pid leaves running_, so TearDown does not signal it again.
        std::erase(running_, pid);
        // A death by signal maps to 128 plus the signal number. SIGKILL (9) gives 137, which the
        // killed-monitor test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    // On timeout the pid stays in running_, so TearDown still kills it.
    return -1;
  }
  int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
  // The install process needs time before its monitor shows, so this polls every 10 ms for up to
  // 20 s.
  bool WaitForMonitor() {
    for (int i = 0; i < 2000; ++i) {
      if (SM_MonitorRunning()) return true;
      usleep(10000);
    }
    return false;
  }

  std::u16string RunValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SM_RUN_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<none>";
    WCHAR value[MAX_PATH] = {};
    DWORD size = sizeof(value), type = 0;
    LONG rc = RegQueryValueExW(key, u"statmon", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : u"<none>";
  }
  DWORD SettingValue(const char16_t* name) {
    HKEY key = nullptr;
    std::u16string path = std::u16string(SM_SETTINGS_KEY) + u"\\statmon";
    // 0xFFFFFFFF marks a missing key, a missing value or a type other than REG_DWORD.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xFFFFFFFFu;
    DWORD value = 0, size = sizeof(value), type = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? value : 0xFFFFFFFFu;
  }

  std::vector<pid_t> running_;
};

TEST_F(ProgramTest, CommandsOtherThanInstallExitWithOne) {
  // "Install" is in this list, so only the lowercase spelling takes the install path. None of
  // these runs may leave a Run value or a monitor.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"unknown"}, {"Install"}, {"CreateTextBMP", "/tmp/none.ini"}, {"security", "1", "P", "1031"},
      {"accounting", "P", "1031"}, {"PREHEAT", "No Such Printer"}, {"uninstall"},
  };
  for (const auto& args : cases) EXPECT_EQ(Run(args), 1) << (args.empty() ? "(none)" : args[0]);
  EXPECT_EQ(RunValue(), u"<none>");
  EXPECT_FALSE(SM_MonitorRunning());
}

TEST_F(ProgramTest, SettingsGoToTheProgramKey) {
  // Both setting commands still exit with 1 but store their DWORD, and a later charset overwrites
  // Language.
  EXPECT_EQ(Run({"charset", "4"}), 1);
  EXPECT_EQ(Run({"SetATM", "2"}), 1);
  EXPECT_EQ(SettingValue(u"Language"), 4u);
  EXPECT_EQ(SettingValue(u"AtmMode"), 2u);
  EXPECT_EQ(Run({"charset", "9"}), 1);
  EXPECT_EQ(SettingValue(u"Language"), 9u);
}

TEST_F(ProgramTest, PreheatQueuesTheWakeUpJobForUsbPrinters) {
  AddPrinterWithJob(u"Usb Printer", u"USB001");
  EXPECT_EQ(Run({"PREHEAT", "Usb Printer"}), 1);
  // AddPrinterWithJob left one job, so PREHEAT makes a second one, named "PreHeat".
  std::vector<std::u16string> names = JobNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], u"PreHeat");
  // A second preheat while one is queued adds nothing.
  EXPECT_EQ(Run({"PREHEAT", "Usb Printer"}), 1);
  EXPECT_EQ(JobNames().size(), 2u);
}

TEST_F(ProgramTest, InstallStaysResidentOnceAndUninstallEndsIt) {
  pid_t monitor = Start({"install"});
  ASSERT_TRUE(WaitForMonitor());
  EXPECT_EQ(plat::ToUtf8(RunValue()), STATMON_PROGRAM);

  // A second start rewrites the Run value and leaves at once.
  HKEY key = nullptr;
  // Deleting the value first proves that the second install writes it again rather than finding
  // the old one.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SM_RUN_KEY, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, u"statmon"), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Run({"install"}), 0);
  EXPECT_EQ(plat::ToUtf8(RunValue()), STATMON_PROGRAM);

  // The resident monitor serves the status INI.
  DWORD job = AddPrinterWithJob();
  // This imitates the language monitor: reporting code 33 through WM_SM_PSTATUS should make the
  // resident monitor set PRINTER_STATUS_PAPER_JAM. The loop polls for up to 20 s.
  StartDocument(job);
  Report(WM_SM_PSTATUS, List({33}));
  DWORD status = 0;
  for (int i = 0; i < 2000 && status != PRINTER_STATUS_PAPER_JAM; ++i) {
    usleep(10000);
    status = PrinterStatus();
  }
  EXPECT_EQ(status, static_cast<DWORD>(PRINTER_STATUS_PAPER_JAM));

  // The uninstall command itself exits with 1, while the monitor it ends exits with 0.
  EXPECT_EQ(Run({"uninstall"}), 1);
  EXPECT_EQ(Wait(monitor), 0);
  EXPECT_EQ(RunValue(), u"<none>");
  EXPECT_FALSE(SM_MonitorRunning());
  // The monitor clears the printer status when it ends.
  EXPECT_EQ(PrinterStatus(), 0u);
}

TEST_F(ProgramTest, AKilledMonitorDoesNotKeepANewOneFromStarting) {
  pid_t first = Start({"install"});
  ASSERT_TRUE(WaitForMonitor());
  // SIGKILL gives the monitor no chance to clean up, yet SM_MonitorRunning must report false
  // afterwards.
  kill(first, SIGKILL);
  EXPECT_EQ(Wait(first), 128 + SIGKILL);
  EXPECT_FALSE(SM_MonitorRunning()) << "the window of a dead monitor";

  pid_t second = Start({"install"});
  ASSERT_TRUE(WaitForMonitor());
  // After 300 ms, waitpid returning 0 means the second monitor is still running rather than having
  // left as a duplicate.
  usleep(300000);
  EXPECT_EQ(waitpid(second, nullptr, WNOHANG), 0) << "the new monitor stays";
  EXPECT_EQ(Run({"uninstall"}), 1);
  EXPECT_EQ(Wait(second), 0);
  EXPECT_FALSE(SM_MonitorRunning());
}

}  // namespace
