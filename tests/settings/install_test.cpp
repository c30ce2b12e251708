// spool install and spool printer add|list|show|data, run as the real
// program on fresh machine roots.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "misc.h"
#include "printerdesc.h"
#include "windows.h"

namespace {

// Each test gets its own empty directory as the machine root; every spool run receives it with
// --root, and it is removed with all its contents afterwards.
class SpoolTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings_install_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Runs spool with the root and models of this test; returns the exit code
  // and the standard output and error.
  int Spool(const std::string& args, std::string* out = nullptr) {
    // Paths are wrapped in single quotes for the shell, and 2>&1 folds standard error into the
    // captured text, so error messages reach out too.
    std::string cmd = std::string("'") + SPOOL_EXE + "' --root '" + root_ + "' " + args + " --models '" +
                      MODELS_DIR + "' 2>&1";
    // rfind at position 0 is a prefix test; the printer list, show and data commands are run
    // without --models.
    if (args.rfind("printer list", 0) == 0 || args.rfind("printer show", 0) == 0 ||
        args.rfind("printer data", 0) == 0)
      cmd = std::string("'") + SPOOL_EXE + "' --root '" + root_ + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    // A process that ends by a signal gives -1, the same value as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Opens a printer of the root in this process.
  HANDLE Open(const char16_t* name) {
    // The in-process library must read the same root that the spool runs wrote, so the root is set
    // before each open.
    EXPECT_TRUE(Plat_SetRoot(root_.c_str()));
    std::u16string n(name);
    HANDLE h = nullptr;
    if (!OpenPrinterW(n.data(), &h, nullptr)) return nullptr;
    return h;
  }
  std::u16string Data(HANDLE h, const char16_t* name) {
    // The buffer starts zeroed, so an unreadable value comes back as an empty string; the size
    // passed is in bytes.
    WCHAR buf[DESC_STRING_CHARS] = {};
    MISC_GetPrinterDataString(h, name, buf, sizeof(buf));
    return buf;
  }

  std::string root_;
};

TEST_F(SpoolTool, InstallAddsTheDefaultPrinterThatTheCommandsShowAndChange) {
  std::string out;
  ASSERT_EQ(Spool("install", &out), 0) << out;
  EXPECT_TRUE(std::filesystem::exists(root_ + "/Windows/System32/spool/drivers/x64/3/libuidrv.so")) << out;
  EXPECT_NE(out.find("default printer \"Brinwell P600\""), std::string::npos) << out;

  HANDLE h = Open(u"Brinwell P600");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h, u"DriverFeature", 0), 0x08030008u);
  EXPECT_EQ(Data(h, u"DriverPaperFormat"), u"7170|7183|7184|7171|4100|7180|7188|7185|4238|7200|4124|4192|");
  WCHAR drivers[MAX_PATH] = {};
  ASSERT_TRUE(MISC_GetPathName(drivers, MAX_PATH, PATH_DRIVER));
  // smAppName is expected to be the root's driver directory followed by statmon.
  EXPECT_EQ(Data(h, u"smAppName"), std::u16string(drivers) + u"statmon");
  ClosePrinter(h);

  // A second install keeps the printer and adds no other.
  ASSERT_EQ(Spool("install", &out), 0) << out;
  ASSERT_EQ(Spool("printer list", &out), 0);
  EXPECT_NE(out.find("* Brinwell P600"), std::string::npos) << out;
  // When the first and last newline are the same, the list has exactly one line, so the second
  // install added no printer.
  EXPECT_EQ(out.find('\n'), out.rfind('\n')) << out;

  ASSERT_EQ(Spool("printer show \"Brinwell P600\"", &out), 0) << out;
  EXPECT_NE(out.find("papers (12)"), std::string::npos) << out;
  EXPECT_NE(out.find("bit 27  1  host-rendered raster language"), std::string::npos) << out;
  EXPECT_NE(out.find("trays (3)"), std::string::npos) << out;

  // printer data: read, change a DWORD and a text.
  const std::string p = "printer data \"Brinwell P600\" ";
  ASSERT_EQ(Spool(p + "PrintSpeed 12", &out), 0) << out;
  ASSERT_EQ(Spool(p + "PrintSpeed", &out), 0);
  // A DWORD is printed in decimal with its hex form.
  EXPECT_EQ(out, "dword:12 (0xC)\n");
  ASSERT_EQ(Spool(p + "DefaultDM \"1|0|0|300|0|4|0|\"", &out), 0) << out;
  ASSERT_EQ(Spool(p + "DefaultDM", &out), 0);
  EXPECT_EQ(out, "sz:1|0|0|300|0|4|0|\n");
  // A value that is not a number is refused for a DWORD entry.
  EXPECT_NE(Spool(p + "PrintSpeed twelve", &out), 0);

  // Bad models and ports create nothing.
  const char* bad[] = {
      "printer add A --model nosuchmodel --port NUL:",
      "printer add A --model p600 --port LPT1:",
      "printer add A --model p600 --port TCP:host:99999",
      "printer add A --model p600 --port TCP:",
      "printer add A --model p600 --port TCP:host",
      "printer add A --model p600 --port IP_",
      "printer add A --model p600 --port IP_host:0",
      "printer add A --model p600 --port IP_bad/host",
      "printer add A --model p600 --port USB:lp0",
      "printer add \"Brinwell P600\" --model d1200 --port NUL:",
  };
  // Every bad command must exit nonzero and print a message.
  for (const char* args : bad) {
    EXPECT_NE(Spool(args, &out), 0) << args;
    EXPECT_FALSE(out.empty()) << args;
  }
  ASSERT_EQ(Spool("printer list", &out), 0);
  // No printer A exists after the failures. The last bad case reuses the existing printer's name
  // with another model, and that printer is still listed.
  EXPECT_EQ(out.find(" A "), std::string::npos) << out;
  EXPECT_NE(out.find("Brinwell P600 GDI"), std::string::npos) << out;

  // The standard TCP/IP port names, with or without a port number.
  int n = 0;
  // The names N1, N2 and N3 make each add create a new printer.
  for (const char* port : {"IP_127.0.0.1", "IP_127.0.0.1:9101", "IP_[::1]:9100"})
    EXPECT_EQ(Spool("printer add N" + std::to_string(++n) + " --model p600 --port " + port, &out), 0) << port << ": "
                                                                                                      << out;
}

TEST_F(SpoolTool, PrinterAddGivesThePrinterItsModelsDescription) {
  std::string out;
  // --no-printer installs without the default printer, so the added printer is the only one.
  ASSERT_EQ(Spool("install --no-printer", &out), 0) << out;
  ASSERT_EQ(Spool("printer add Fax --model \"Brinwell PC-Fax\" --port TCP:127.0.0.1:9100", &out), 0) << out;
  HANDLE h = Open(u"Fax");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h, u"DriverFeature", 0), 0x48100000u);
  EXPECT_EQ(Data(h, u"DefaultDM"), u"0|0|0|300|0|3|0|");
  EXPECT_EQ(Data(h, u"PrintArea"), u"1480|2159|2100|3556|1480|2159|2100|3556|");
  ClosePrinter(h);
}

}  // namespace
