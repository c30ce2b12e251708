// Jobs through the monitor to printersim over a SIM: port, with faults the
// simulator reports while the job runs: what is held, released and
// cancelled, what reaches the printer, and what the status file shows.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "lm_test.h"
#include "misc.h"
#include "winsplp.h"

namespace lmtest {
namespace {

class SimStatusTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // The printer answers at once; pause just enough not to spin.
    g_Timing.statusPause = 2;
    LMSimulate = 0;
    control_ = root_ + "/control.txt";
    // The test's own copy of the status file's path: the monitor sets its
    // global on the document's thread.
    ASSERT_TRUE(MISC_GetPathName(ini_, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI));
    out_ = root_ + "/out";
  }
  void TearDown() override {
    if (doc_.joinable()) {
      // A test that stopped early: the user deletes the job.
      SetJobStatus(job_, JOB_STATUS_DELETING, 0);
      doc_.join();
    }
    StopSim();
    MonitorTest::TearDown();
  }

  // Starts printersim on SIM:lm; trays 0-2 hold paper 9 (the test pages').
  void StartSim(const std::vector<std::string>& extra = {}, const std::string& trayPaper = "[9, 9, 9]") {
    std::string profile = root_ + "/profile.json";
    std::ofstream(profile) << R"({"status": {"trayPaper": )" << trayPaper
                           << R"(, "trayQuantity": [100, 100, 100], "trayOpen": [0, 0, 0]}})";
    std::vector<std::string> args = {PRINTERSIM_EXE, "--root",    root_,    "--name", "lm", "--out", out_,
                                     "--profile",    profile,     "--control", control_};
    args.insert(args.end(), extra.begin(), extra.end());
    // posix_spawn rather than fork: the monitor's threads are running, and a
    // forked child of a threaded process may only call async-signal-safe
    // functions before it execs (no allocation).
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, PRINTERSIM_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) close(fds[0]);
    ASSERT_EQ(spawned, 0) << "cannot start " << PRINTERSIM_EXE;
    pid_ = pid;
    simOut_ = fdopen(fds[0], "r");
    // Other notes may come first; the simulator is ready once it listens.
    char line[512] = {};
    bool listening = false;
    while (!listening && fgets(line, sizeof line, simOut_) != nullptr)
      listening = std::string(line).find("listening") != std::string::npos;
    ASSERT_TRUE(listening);
  }
  void StopSim() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (simOut_) fclose(simOut_);
    simOut_ = nullptr;
  }
  void Control(const std::string& text) {
    std::string tmp = control_ + ".new";
    std::ofstream(tmp) << text;
    std::filesystem::rename(tmp, control_);
  }

  std::string Ini(const char16_t* section, const char16_t* key) {
    WCHAR buf[512] = {};
    GetPrivateProfileStringW(section, key, u"<none>", buf, 512, ini_);
    return plat::ToUtf8(buf);
  }
  // Waits (up to 10 s) until the status file's Status holds text, reading
  // as the status monitor does: LastMsg (written last) first.
  bool WaitStatus(const std::string& text) {
    for (int i = 0; i < 5000; ++i) {
      if (Ini(u"Printer Information", u"LastMsg") != "0" &&
          Ini(u"Printer Information", u"Status").find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Runs one document through the monitor to the simulator on a thread.
  void StartDocument(const std::string& stream) {
    printer_ = AddPrinter(u"SIM:lm");
    job_ = MakeJob(printer_);
    done_ = false;
    doc_ = std::thread([this, stream] {
      HANDLE h = nullptr;
      std::u16string port = u"SIM:lm", printer = printer_, docName = u"Report";
      ASSERT_TRUE(PJLMonOpenPortEx(port.data(), printer.data(), &h, Plat_GetPortMonitor()));
      DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
      EXPECT_TRUE(PJLMonStartDocPort(h, printer.data(), job_, 1, reinterpret_cast<LPBYTE>(&doc)));
      size_t offset = 0;
      while (offset < stream.size()) {
        DWORD taken = 0;
        DWORD offer = static_cast<DWORD>(std::min<size_t>(8192, stream.size() - offset));
        EXPECT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(const_cast<char*>(stream.data() + offset)), offer,
                                 &taken));
        offset += taken;
        DWORD status = 0;
        if (LM_GetJobStatus(&status) && (status & JOB_STATUS_DELETING)) break;
      }
      EXPECT_TRUE(PJLMonEndDocPort(h));
      EXPECT_TRUE(PJLMonClosePort(h));
      done_ = true;
    });
  }
  void FinishDocument() {
    if (doc_.joinable()) doc_.join();
  }

  // The simulator's report of its first job (written when the job ended).
  nlohmann::json Report() {
    std::string path = out_ + "/job-0001/report.json";
    for (int i = 0; i < 2500 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::ifstream in(path);
    if (!in) return {};
    return nlohmann::json::parse(in, nullptr, false);
  }
  std::vector<int> PageLengths(const nlohmann::json& report) {
    std::vector<int> lengths;
    if (report.contains("pages"))
      for (const auto& p : report["pages"]) lengths.push_back(p["payload_length"].get<int>());
    return lengths;
  }

  // A page of 64 x 64 pixels (the printer decodes every page it gets).
  static std::string SmallPage(uint32_t n, unsigned seed) {
    std::string page = Page(n, 9, 1, seed);
    std::string size;
    PutLe32(size, 64);
    PutLe32(size, 64);
    PutLe32(size, 64 / 8 * 64);
    page.replace(6, 12, size);
    return page;
  }
  std::string Stream(const std::string& options = "", const std::string& jobName = "user:Report") {
    return JobHeader(options, jobName) + SmallPage(1000, 1) + SmallPage(2000, 2) + SmallPage(3000, 3) + JobEnd();
  }

  WCHAR ini_[MAX_PATH] = {};
  pid_t pid_ = -1;
  FILE* simOut_ = nullptr;
  std::string control_, out_;
  std::u16string printer_;
  DWORD job_ = 0;
  std::thread doc_;
  std::atomic<bool> done_{false};
};

TEST_F(SimStatusTest, JamBeforePageTwoHoldsUntilCleared) {
  StartSim({"--fault", "jam@2"});
  StartDocument(Stream());
  ASSERT_TRUE(WaitStatus("260|"));
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1027");
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), "1");
  EXPECT_FALSE(done_);
  Control("clear\n");
  FinishDocument();
  nlohmann::json report = Report();
  // Every page once, in order; the job ended normally.
  EXPECT_EQ(PageLengths(report), (std::vector<int>{1000, 2000, 3000}));
  EXPECT_TRUE(report.value("ended", false));
  EXPECT_FALSE(report.value("cancelled", true));
  // The end of the document as the status monitor sees it.
  EXPECT_EQ(Ini(u"Printer Information", u"Message"), "1026");
  EXPECT_EQ(Ini(u"Printer Information", u"Status"), "");
  EXPECT_EQ(Ini(u"Job Information", u"LMRun"), "0");
  EXPECT_EQ(Ini(u"Job Information", u"JobID"), "0");
  EXPECT_EQ(Ini(u"Job Information", u"PageNo"), "0");
  EXPECT_EQ(Ini(u"Job Information", u"JobCancel"), "<none>");
}

TEST_F(SimStatusTest, LoneMismatchHoldsAtMostThirtySeconds) {
  // Tray 1 holds paper 2; the pages ask for paper 9.
  StartSim({}, "[9, 2, 9]");
  StartDocument(Stream());
  ASSERT_TRUE(WaitStatus("35|"));
  EXPECT_FALSE(done_);
  Plat_AdvanceTicks(30001);
  FinishDocument();
  EXPECT_EQ(PageLengths(Report()), (std::vector<int>{1000, 2000, 3000}));
}

TEST_F(SimStatusTest, ContinuePrintReleasesAMismatchAtOnce) {
  StartSim({}, "[9, 2, 9]");
  StartDocument(Stream());
  ASSERT_TRUE(WaitStatus("35|"));
  WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", ini_);
  FinishDocument();
  EXPECT_EQ(PageLengths(Report()), (std::vector<int>{1000, 2000, 3000}));
  EXPECT_EQ(Ini(u"Printer Information", u"ContinuePrint"), "0");
}

TEST_F(SimStatusTest, FirmwareCancelOfThisJobSendsOnlyTheEojSequence) {
  StartSim({"--fault", "cancel@2"});
  StartDocument(Stream());
  ASSERT_TRUE(WaitStatus("117|"));
  // The status monitor deletes the job in the spooler on code 117.
  SetJobStatus(job_, JOB_STATUS_DELETING, 0);
  FinishDocument();
  nlohmann::json report = Report();
  EXPECT_EQ(PageLengths(report), (std::vector<int>{1000}));
  EXPECT_TRUE(report.value("cancelled", false));
  std::string errors = report["errors"].dump();
  EXPECT_NE(errors.find("EOJ sequence"), std::string::npos) << errors;
  EXPECT_EQ(Ini(u"Job Information", u"JobCancel"), "0");
}

TEST_F(SimStatusTest, FirmwareCancelOfAnotherJobIsIgnored) {
  StartSim({"--fault", "cancel=someone else@2"});
  StartDocument(Stream());
  FinishDocument();
  nlohmann::json report = Report();
  EXPECT_EQ(PageLengths(report), (std::vector<int>{1000, 2000, 3000}));
  EXPECT_TRUE(report.value("ended", false));
  EXPECT_EQ(Ini(u"Job Information", u"JobCancel"), "<none>");
}

TEST_F(SimStatusTest, StoreRenameIsReportedUntilContinued) {
  StartSim({"--fault", "rename=Stored 1"});
  StartDocument(Stream());
  ASSERT_TRUE(WaitStatus("StoreName|Stored 1| 277|"));
  EXPECT_FALSE(done_);
  WritePrivateProfileStringW(u"Printer Information", u"ContinuePrint", u"1", ini_);
  FinishDocument();
  EXPECT_EQ(PageLengths(Report()), (std::vector<int>{1000, 2000, 3000}));
}

TEST_F(SimStatusTest, CapabilityRequestRecordsTheProfile) {
  StartSim();
  StartDocument(CapabilityRequest());
  FinishDocument();
  EXPECT_EQ(Ini(u"Printer Capability", u"CAP_TRAY"), "2|");
  EXPECT_EQ(Ini(u"Printer Capability", u"CAP_PPM"), "30|");
  EXPECT_EQ(Ini(u"Printer Capability", u"CAP_RESOLUTION"), "600|1200|");
}

}  // namespace
}  // namespace lmtest
