// Helpers of the language monitor tests: a fresh machine root with a
// printer, printer streams built like the graphics driver writes them, and a
// port monitor in the test process that records what reaches the printer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "langmon.h"
#include "plat.h"
#include "windows.h"

namespace lmtest {

// ---- printer streams -------------------------------------------------------------
inline const std::string kUel = "\x1b%-12345X";

inline std::string JobHeader(const std::string& options = "", const std::string& jobName = "user:Report") {
  return "\x1b" "E" + kUel + "@PJL CANCEL\r\n@PJL EOJ\r\n" + kUel + kUel + "@PJL\r\n@PJL JOB NAME=\"Report\"\r\n" +
         "@PJL SET TIMEOUT=30\r\n@PJL COMMENT Report\r\n@PJL SET JOBNAME=\"" + jobName + "\"\r\n" + options +
         "@PJL ENTER LANGUAGE=CRGDI\r\n";
}

inline void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Payload bytes that contain every byte value, zeros and marker look-alikes.
inline std::string Payload(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (size_t i = 0; i < n; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;  // xorshift64
    memcpy(&s[i], &x, n - i < 8 ? n - i : 8);
  }
  if (n > 16) s.replace(4, 4, std::string("GDI\0", 4));
  return s;
}

// One page: 34-byte header (ESC E "GDI" 0 ...) and its payload. With
// encryptedLen the payload is a 4-byte length and that many bytes, while
// the header keeps n.
inline std::string Page(uint32_t n, uint8_t paper = 9, uint8_t tray = 1, unsigned seed = 1,
                        int64_t encryptedLen = -1) {
  std::string s = "\x1b" "E" + std::string("GDI\0", 4);
  PutLe32(s, 4960);
  PutLe32(s, 7016);
  PutLe32(s, 4960 / 8 * 7016);
  PutLe32(s, n);
  PutLe32(s, 12345);
  s += static_cast<char>(paper);
  s += static_cast<char>(1);  // media
  s += static_cast<char>(tray);
  s += std::string("\0\1\1\0\3", 5);  // collate, bits per sample, planes, mono type, compress mode
  EXPECT_EQ(s.size(), 34u);
  if (encryptedLen < 0) {
    s += Payload(n, seed);
  } else {
    PutLe32(s, static_cast<uint32_t>(encryptedLen));
    s += Payload(static_cast<size_t>(encryptedLen), seed);
  }
  return s;
}

inline std::string JobEnd(const std::string& document = "Report") {
  return "\x1b" "E" + kUel + "@PJL\r\n@PJL COMMENT " + document + "\r\n@PJL COMMENT TOTAL,1,PAGES\r\n" +
         "@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n" + kUel;
}

inline std::string CapabilityRequest() {
  return std::string(reinterpret_cast<const char*>(LM_CapabilityRequest), sizeof(LM_CapabilityRequest));
}
inline std::string CancelSequence() {
  return std::string(reinterpret_cast<const char*>(LM_CancelSequence), sizeof(LM_CancelSequence));
}
inline std::string ExtraInfo(int jobsAhead) {
  char line[64];
  snprintf(line, sizeof(line), "@PJL SET SPOOLERJOB = %03d\r\n", jobsAhead);
  return kUel + line + kUel;
}

// ---- a printer port in the test process ------------------------------------------------
struct FakePort {
  std::mutex lock;
  std::string received;
  std::vector<size_t> writeSizes;
  int failNextWrites = 0;     // this many writes fail (taking nothing)
  bool failAlways = false;
  bool failOpen = false;
  int openCount = 0;
  int failedWrites = 0;
  // The monitor's own status and capability requests: counted, not part of
  // the job's bytes (the printer answers them; this port has no reply).
  int statusQueries = 0;
  int capabilityQueries = 0;
  std::function<void(const std::string&)> onWrite;  // called after each accepted write
};
FakePort& Fake();
LPMONITOR FakeMonitor();

// ---- fixture ------------------------------------------------------------------------------
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds a printer on the port; returns its name.
  std::u16string AddPrinter(const std::u16string& port, const std::u16string& name = u"LM Printer");
  // A complete job of the printer (as the spooler holds it while it prints).
  DWORD MakeJob(const std::u16string& printer, const std::string& data = "x");
  void SetJobStatus(DWORD jobId, DWORD set, DWORD clear);

  // The spooler's side of one document through the monitor: open the port,
  // start the document, offer the stream in chunks (the unwritten rest again
  // after a partial take), end the document, close the port. Returns the
  // number of offers that took nothing.
  int RunDocument(const std::u16string& port, const std::u16string& printer, DWORD jobId, const std::string& stream,
                  size_t chunk);

  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string root_;
  std::vector<HANDLE> printers_;
};

}  // namespace lmtest
