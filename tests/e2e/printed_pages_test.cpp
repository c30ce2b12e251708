// What the printer prints is exactly what the driver drew: sample documents
// go through spool print (engine, graphics driver, spooler), the despooler,
// the language monitor and a SIM: port to printersim, and every page the
// simulator decoded must equal, pixel for pixel, the page image the driver
// handed to its encoder (after halftoning, rotation, toner saving ...).
//
// The driver installed in the test's machine root is a copy built with
// encode_dump.cpp, which writes each page at the encoder's input as a PBM
// file into the folder named by BW_ENCODE_DUMP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using child_process::RunProgram;
using child_process::WaitFor;

// A one-bit page: lines of (width + 7) / 8 bytes, most significant bit
// first, 1 = black.
struct Bitmap {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits;
  size_t Line() const { return (width + 7) / 8; }
  bool Black(uint32_t x, uint32_t y) const { return (bits[y * Line() + x / 8] >> (7 - x % 8)) & 1; }
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary PBM (P4) as the dump writes it.
bool ReadPbm(const fs::path& path, Bitmap* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> out->width >> out->height;
  if (!in || magic != "P4") return false;
  in.get();  // the single white space after the height
  out->bits.assign(out->Line() * out->height, 0);
  in.read(reinterpret_cast<char*>(out->bits.data()), static_cast<std::streamsize>(out->bits.size()));
  return static_cast<size_t>(in.gcount()) == out->bits.size();
}

// Any PNG, read as 8-bit grey; dark pixels are black.
bool ReadPng(const fs::path& path, Bitmap* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  out->bits.assign(out->Line() * out->height, 0);
  for (uint32_t y = 0; y < out->height; ++y)
    for (uint32_t x = 0; x < out->width; ++x)
      if (grey[static_cast<size_t>(y) * out->width + x] < 128) out->bits[y * out->Line() + x / 8] |= 0x80 >> (x % 8);
  return true;
}

// Empty when both pages are the same; otherwise where they differ.
std::string Difference(const Bitmap& driver, const Bitmap& printed) {
  if (driver.width != printed.width || driver.height != printed.height) {
    std::ostringstream s;
    s << "size: driver " << driver.width << " x " << driver.height << ", printed " << printed.width << " x "
      << printed.height;
    return s.str();
  }
  uint64_t count = 0, driverBlack = 0, printedBlack = 0;
  uint32_t left = driver.width, top = driver.height, right = 0, bottom = 0;
  for (uint32_t y = 0; y < driver.height; ++y)
    for (uint32_t x = 0; x < driver.width; ++x) {
      const bool a = driver.Black(x, y), b = printed.Black(x, y);
      if (a == b) continue;
      ++count;
      driverBlack += a;
      printedBlack += b;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  if (count == 0) return "";
  std::ostringstream s;
  s << count << " pixels differ (" << driverBlack << " black only in the driver's page, " << printedBlack
    << " only in the printed page) between (" << left << ", " << top << ") and (" << right << ", " << bottom << ")";
  return s.str();
}

struct PrintCase {
  const char* name;
  const char* model;       // printer model; nullptr: the default printer of spool install
  const char* features;    // the printer's CAP_FEATURE codes, as "5|11|"
  const char* settings;    // a --set choice of spool print, or nullptr
  const char* document;    // in the samples folder
  int compressMode;        // the page header's mode the printer must see
  int bitsPerSample = 1;   // 2: the printer gets two bits per pixel
  bool encrypted = false;  // the payloads are AES-encrypted
  int trayPaper = 0;       // paper id in every tray of the simulator (0: its default)
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class PrintedPagesTest : public ::testing::TestWithParam<PrintCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/printed_pages_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    root_ = dir_ / "root";
    log_ = dir_ / "commands.log";
    setenv("BW_ROOT", root_.c_str(), 1);
    ASSERT_EQ(Spool({"install"}), 0) << ReadText(log_);
    // The driver of every printer of this root: the dumping copy.
    const fs::path driver = root_ / "Windows/System32/spool/drivers/x64/3/librasterdrv.so";
    ASSERT_TRUE(fs::exists(driver)) << ReadText(log_);
    fs::copy_file(ENCODE_DUMP_DRIVER, driver, fs::copy_options::overwrite_existing);
  }

  void TearDown() override {
    if (sim_ > 0) WaitFor(sim_, 0);
    unsetenv("BW_ROOT");
    unsetenv("BW_ENCODE_DUMP");
    std::error_code ec;
    if (!HasFailure())
      fs::remove_all(dir_, ec);
    else
      std::printf("kept %s for inspection\n", dir_.c_str());
  }

  int Spool(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(BIN_DIR) + "/spool");
    return RunProgram(args, log_);
  }

  fs::path dir_, root_, log_;
  pid_t sim_ = 0;
};

TEST_P(PrintedPagesTest, EveryPrintedPageIsTheDriversPageImage) {
  const PrintCase& c = GetParam();
  // Without a model: the default printer that spool install makes, on
  // the port SIM:default.
  std::string printer = "Brinwell P600";
  std::string simName = "default";
  if (c.model) {
    printer = std::string("T-") + c.model;
    simName = c.model;
    ASSERT_EQ(Spool({"printer", "add", printer, "--model", c.model, "--port", "SIM:" + simName}), 0) << ReadText(log_);
  }
  // What the printer reports it can do, both in the printer's data (where
  // the driver reads it) and in the simulator's capability reply (in case
  // the interface driver asks the printer again).
  nlohmann::json features = nlohmann::json::array();
  for (std::string codes = c.features; !codes.empty();) {
    const size_t bar = codes.find('|');
    features.push_back(std::stoi(codes.substr(0, bar)));
    codes.erase(0, bar == std::string::npos ? codes.size() : bar + 1);
  }
  const fs::path profile = dir_ / "profile.json";
  nlohmann::json simProfile = {{"features", features}};
  // A tray holding another paper than the job's is a paper mismatch, which
  // holds the job for a while: the trays hold the job's paper.
  if (c.trayPaper) simProfile["status"] = {{"trayPaper", {c.trayPaper, c.trayPaper, c.trayPaper}}};
  std::ofstream(profile) << simProfile.dump();
  ASSERT_EQ(Spool({"printer", "data", printer, "CAP_FEATURE", std::string("sz:") + c.features}), 0) << ReadText(log_);

  const fs::path out = dir_ / "printed";
  const fs::path dump = dir_ / "encoded";
  fs::create_directories(dump);
  const fs::path socket = root_ / "Temp" / ("sim-" + simName + ".sock");
  ASSERT_EQ(RunProgram({std::string(BIN_DIR) + "/printersim", "--root", root_.string(), "--name", simName, "--out",
                        out.string(), "--profile", profile.string(), "--once"},
                       dir_ / "printersim.log", &sim_),
            0);
  for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(socket)) << ReadText(dir_ / "printersim.log");

  setenv("BW_ENCODE_DUMP", dump.c_str(), 1);
  std::vector<std::string> print = {"print"};
  if (c.model) print.insert(print.end(), {"--printer", printer});
  if (c.settings) print.insert(print.end(), {"--set", c.settings});
  print.push_back(std::string(SAMPLES_DIR) + "/" + c.document);
  ASSERT_EQ(Spool(print), 0) << ReadText(log_);
  unsetenv("BW_ENCODE_DUMP");
  const bool simOk = WaitFor(sim_, 60000);
  sim_ = 0;
  const std::string simLog = ReadText(dir_ / "printersim.log");
  ASSERT_TRUE(simOk) << simLog;
  ASSERT_NE(simLog.find("job 1 ended"), std::string::npos) << simLog;

  const nlohmann::json report = nlohmann::json::parse(ReadText(out / "job-0001" / "report.json"));
  EXPECT_EQ(report["error_count"], 0) << report.dump(2);
  const auto& pages = report["pages"];
  ASSERT_GE(pages.size(), 1u);
  size_t dumped = 0;
  for (const auto& e : fs::directory_iterator(dump)) dumped += e.path().extension() == ".pbm";
  ASSERT_EQ(dumped, pages.size()) << "pages encoded by the driver vs pages the printer decoded";
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto& page = pages[i];
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(page["compress_mode"], c.compressMode);
    EXPECT_EQ(page["bits_per_sample"], c.bitsPerSample);
    EXPECT_EQ(page["encrypted"], c.encrypted);
    ASSERT_TRUE(page["decoded"].get<bool>()) << page.dump(2);
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "page-%03zu.pbm", i + 1);
    Bitmap driver, printed;
    ASSERT_TRUE(ReadPbm(dump / leaf, &driver)) << leaf;
    ASSERT_TRUE(ReadPng(out / "job-0001" / page["image"].get<std::string>(), &printed)) << page.dump(2);
    EXPECT_EQ(Difference(driver, printed), "");
  }
}

// The default printer sends JBIG without its 20-byte header (the printer
// takes the page size from the page header); the others cover the check
// value modes, the header kept in the stream, the corner check value of
// QX7 controllers, host toner saving applied before encoding, the two-bit
// expansion at 1200 dpi and encrypted payloads.
INSTANTIATE_TEST_SUITE_P(
    Chain, PrintedPagesTest,
    ::testing::Values(PrintCase{"DefaultPrinterMode1Pdf", nullptr, "2|3|", nullptr, "sample.pdf", 1},
                      PrintCase{"DefaultPrinterMode1Script", nullptr, "2|3|", nullptr, "page.bws", 1},
                      PrintCase{"CheckValueMode3", "p600", "5|", nullptr, "sample.pdf", 3},
                      PrintCase{"QX7HeaderKeptMode2", "a3050", "2|", nullptr, "page.bws", 2, 1, false, 5},
                      PrintCase{"QX7CornerCheckMode4", "a3050", "5|", nullptr, "sample.pdf", 4, 1, false, 5},
                      PrintCase{"HostTonerSaving", "p600", "11|", "TonerSaving=1", "sample.pdf", 1},
                      PrintCase{"TwoBitsPerPixel1200", "p600", "9|", "dmPrintQuality=1200", "page.bws", 1, 2},
                      PrintCase{"EncryptedPayload", "p600", "10|", nullptr, "page.bws", 1, 1, true}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

}  // namespace
