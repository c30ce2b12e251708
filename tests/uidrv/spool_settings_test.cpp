// `spool print --set`, `spool printer defaults` and `spool printer caps` as a
// user runs them: the real program on a fresh machine root with a printer
// on a FILE: port, whose stream shows what the job's settings were.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "uidrv_fixture.h"

namespace {

class SpoolSettings : public UidrvTest {
 protected:
  void SetUp() override {
    UidrvTest::SetUp();
    out_ = root_ + "/out.prn";
    ASSERT_EQ(Run("install --no-printer"), 0) << output_;
    ASSERT_EQ(Run("printer add T --model p600 --port 'FILE:" + out_ + "'"), 0) << output_;
  }
  // Runs spool with the arguments; the exit code, output in output_.
  int Run(const std::string& args) {
    const std::string cmd = "BW_ROOT='" + root_ + "' '" SPOOL_EXE "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    output_.clear();
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output_.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Stream() {
    std::ifstream in(out_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  const std::string doc_ = std::string(SAMPLES_DIR) + "/page.bws";
  std::string out_, output_;
};

TEST_F(SpoolSettings, DefaultsAndChoicesReachThePrinterStream) {
  ASSERT_EQ(Run("printer defaults T --set Density=6 --set dmCopies=2"), 0) << output_;
  ASSERT_EQ(Run("printer defaults T"), 0);
  EXPECT_NE(output_.find("Density          6"), std::string::npos) << output_;
  EXPECT_EQ(Run("printer defaults T --set Density=0"), 2);
  // The job: the printer's defaults, then the user's choices.
  ASSERT_EQ(Run("print --printer T --set TonerSaving=1 --set dmCopies=3 '" + doc_ + "'"), 0) << output_;
  const std::string stream = Stream();
  EXPECT_NE(stream.find("@PJL SET DENSITY=6\r\n"), std::string::npos);
  EXPECT_NE(stream.find("@PJL SET ECONOMODE=ON\r\n"), std::string::npos);
  EXPECT_NE(stream.find("@PJL SET COPIES=3\r\n"), std::string::npos);
}

TEST_F(SpoolSettings, BadChoicesAreRefused) {
  const struct {
    const char* choice;
    const char* message;
  } cases[] = {
      {"Foo=1", "unknown field 'Foo'"},
      {"Density=9", "Density must lie in 1..7"},
      {"dmCopies=abc", "'abc' is not a number"},
      {"NUP=3", "the printer's driver does not accept it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(std::string("print --printer T --set ") + c.choice + " '" + doc_ + "'"), 2) << c.choice;
    EXPECT_NE(output_.find(c.message), std::string::npos) << c.choice << ": " << output_;
  }
  EXPECT_TRUE(Stream().empty());  // nothing was printed
}

TEST_F(SpoolSettings, CapsListsEveryAnswer) {
  ASSERT_EQ(Run("printer caps T"), 0) << output_;
  for (const char* line : {"DC_PERSONALITY       1: \"GDI\"", "DC_ENUMRESOLUTIONS   1: 600x600", "DC_COPIES            999",
                           "DC_MEDIATYPES        10: 264 257", "DC_BINNAMES          3: \"Auto Selection\""})
    EXPECT_NE(output_.find(line), std::string::npos) << line << "\n" << output_;
  EXPECT_EQ(Run("printer caps Nobody"), 1);
}

}  // namespace

namespace {

// The whole capability path: the driver's query through the printer-control
// library, the language monitor and the simulated printer, whose profile
// decides what the driver then offers.
TEST_F(UidrvTest, CapabilitiesComeFromWhatThePrinterReports) {
  const std::string profile = root_ + "/profile.json";
  std::ofstream(profile) << R"({"trays": 1, "papers": [2, 15], "features": [2, 13], "ppm": 33})";
  const std::string env = "BW_ROOT='" + root_ + "' ";
  ASSERT_EQ(std::system((env + "'" SPOOL_EXE "' install --no-printer > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((env + "'" SPOOL_EXE "' printer add S --model p600 --port SIM:capsim > /dev/null").c_str()), 0);
  // Everything the child needs is made before the fork: a forked child of a
  // threaded process must not allocate before it execs.
  // The wake-up listener is not needed here: give it a port of its own.
  const std::string printed = root_ + "/printed";
  std::vector<char*> childEnv;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "BW_WAKEUP_PORT=", 15) != 0) childEnv.push_back(*e);
  char wakeupPort[] = "BW_WAKEUP_PORT=1";
  childEnv.push_back(wakeupPort);
  childEnv.push_back(nullptr);
  const char* argv[] = {"printersim", "--root",  root_.c_str(), "--name", "capsim", "--out", printed.c_str(),
                        "--profile",  profile.c_str(), nullptr};
  const pid_t sim = fork();
  ASSERT_GE(sim, 0);
  if (sim == 0) {
    execve(PRINTERSIM_EXE, const_cast<char* const*>(argv), childEnv.data());
    _exit(127);
  }
  for (int i = 0; i < 100 && !std::filesystem::exists(root_ + "/Temp/sim-capsim.sock"); ++i) usleep(20 * 1000);
  FILE* p = popen((env + "'" SPOOL_EXE "' printer caps S 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  EXPECT_NE(out.find("DC_PAPERS            2: 9 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DC_MEDIAREADY        2:"), std::string::npos) << out;
  EXPECT_NE(out.find("DC_ENUMRESOLUTIONS   1: 600x600"), std::string::npos) << out;

  HANDLE h = nullptr;
  std::u16string name = u"S";
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  printer_ = h;
  EXPECT_EQ(GetFeatureCapability(h), 0x802);
  EXPECT_EQ(GetDword(u"QueryCapDone"), 1u);
  EXPECT_EQ(GetPPMCapability(h), 33u);
  // One installed tray: the sheet offers the first two entries of the tray list.
  UIDATA* ui = PSUI_FillUiData(h, nullptr);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->TrayList[0].enabled, 1);
  EXPECT_EQ(ui->TrayList[1].enabled, 1);
  EXPECT_EQ(ui->TrayList[2].enabled, 0);
  EXPECT_EQ(ui->PrinterFeature, 0x802);
  PSUI_FreeUiData(ui);
}

}  // namespace
