/*
 * Provides the fixture helpers and a fake port monitor that runs inside the test process. The
 * fake's entry points go into a MONITOR table that tests pass to PJLMonOpenPortEx. Its write entry
 * appends accepted bytes to the shared FakePort record and counts status and capability queries
 * apart from them; it can also be told to fail writes or the open. Every FakePort field is touched
 * under its mutex here. SetUp resets that record, makes a fresh temporary root, shortens the
 * monitor's timing and creates the status file before LM_Initialize.
 */
#include "lm_test.h"

#include "misc.h"
#include "winsplp.h"

namespace lmtest {
namespace {

FakePort g_fake;
// Only its address is used, as the port handle; none of the fake entries read the handle they get.
const int kFakeHandle = 0;

// With failOpen set this fails with ERROR_FILE_NOT_FOUND, the code FailedOpenLeavesTheNameFree
// expects the monitor to pass up; otherwise it counts the open in openCount.
BOOL WINAPI FakeOpenPort(LPWSTR, PHANDLE h) {
  std::lock_guard<std::mutex> lk(g_fake.lock);
  if (g_fake.failOpen) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  ++g_fake.openCount;
  *h = const_cast<int*>(&kFakeHandle);
  return TRUE;
}
BOOL WINAPI FakeStartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
// A failing write, whether from failAlways or while failNextWrites counts down, takes nothing,
// reports ERROR_TIMEOUT and is counted in failedWrites. A write exactly equal to LM_StatusQuery or
// LM_CapabilityRequest is counted and reported as taken but kept out of received, so tests can
// compare received with the job's bytes alone.
BOOL WINAPI FakeWritePort(HANDLE, LPBYTE buf, DWORD cb, LPDWORD written) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lk(g_fake.lock);
    *written = 0;
    if (g_fake.failAlways || g_fake.failNextWrites > 0) {
      if (g_fake.failNextWrites > 0) --g_fake.failNextWrites;
      ++g_fake.failedWrites;
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    std::string bytes(reinterpret_cast<const char*>(buf), cb);
    if (bytes == std::string(reinterpret_cast<const char*>(LM_StatusQuery), sizeof(LM_StatusQuery))) {
      ++g_fake.statusQueries;
      *written = cb;
      return TRUE;
    }
    if (bytes == std::string(reinterpret_cast<const char*>(LM_CapabilityRequest), sizeof(LM_CapabilityRequest))) {
      ++g_fake.capabilityQueries;
      *written = cb;
      return TRUE;
    }
    g_fake.received.append(bytes);
    g_fake.writeSizes.push_back(cb);
    *written = cb;
    // The hook is copied under the lock and called after it is released; std::mutex is not
    // recursive, so a hook that takes Fake().lock, or that deletes a job through the spooler,
    // cannot deadlock here.
    hook = g_fake.onWrite;
  }
  if (hook) hook(std::string(reinterpret_cast<const char*>(buf), cb));
  return TRUE;
}
// Reads always succeed with zero bytes, so a query from the monitor never gets an answer from this
// port.
BOOL WINAPI FakeReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  *read = 0;
  return TRUE;
}
BOOL WINAPI FakeEndDocPort(HANDLE) { return TRUE; }
BOOL WINAPI FakeClosePort(HANDLE) { return TRUE; }

// Only open, start document, write, read, end document and close are set. ShimTest copies this
// table and clears pfnReadPort to get one the monitor refuses.
MONITOR g_fakeMonitor = {nullptr,        FakeOpenPort, nullptr, FakeStartDocPort, FakeWritePort, FakeReadPort,
                         FakeEndDocPort, FakeClosePort, nullptr, nullptr,         nullptr,       nullptr,
                         nullptr,        nullptr,       nullptr, nullptr,         nullptr};

}  // namespace

FakePort& Fake() { return g_fake; }
LPMONITOR FakeMonitor() { return &g_fakeMonitor; }

void MonitorTest::SetUp() {
  char pattern[] = "/tmp/langmon_test_XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new directory's path.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
  ASSERT_TRUE(Plat_InitRoot(root_.c_str()));
  ASSERT_TRUE(Plat_SetRoot(root_.c_str()));
  {
    std::lock_guard<std::mutex> lk(g_fake.lock);
    g_fake.received.clear();
    g_fake.writeSizes.clear();
    g_fake.failNextWrites = 0;
    g_fake.failAlways = false;
    g_fake.failOpen = false;
    g_fake.openCount = 0;
    g_fake.failedWrites = 0;
    g_fake.statusQueries = 0;
    g_fake.capabilityQueries = 0;
    g_fake.onWrite = nullptr;
  }
  // No pauses in tests: they only pace a real printer link.
  g_Timing = LM_Timing();
  // g_Timing was just reset to its defaults, so no change a previous test left in the global
  // carries over; only the pauses are then shortened.
  g_Timing.packetPause = 0;
  g_Timing.parseWait = 0;
  g_Timing.retryPause = 1;
  g_Timing.busyPoll = 1;
  g_Timing.readyPoll = 1;
  g_Timing.statusPause = 0;
  // The status file exists as on an installed machine (a missing one is
  // waited for before it is created).
  WCHAR ini[MAX_PATH] = {};
  ASSERT_TRUE(MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI));
  ASSERT_TRUE(MISC_CreateUniFile(ini));
  LM_Initialize(u"");
}

// Closes every handle in printers_, whether AddPrinter or a test put it there. The error_code
// overload keeps a failed removal from throwing.
void MonitorTest::TearDown() {
  for (HANDLE h : printers_) ClosePrinter(h);
  printers_.clear();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// The requested name is returned even when AddPrinterW fails; that failure shows only as a test
// failure. The handle stays open until TearDown.
std::u16string MonitorTest::AddPrinter(const std::u16string& port, const std::u16string& name) {
  PRINTER_INFO_2W info = {};
  std::u16string printerName(name), portName(port), driver(u"LM Test Driver");
  info.pPrinterName = printerName.data();
  info.pPortName = portName.data();
  info.pDriverName = driver.data();
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  EXPECT_NE(h, nullptr) << "AddPrinterW error " << GetLastError();
  if (h) printers_.push_back(h);
  return name;
}

// The document is written and ended here, so the spooler holds a complete job; the monitor is fed
// its stream separately through RunDocument.
DWORD MonitorTest::MakeJob(const std::u16string& printer, const std::string& data) {
  HANDLE h = nullptr;
  std::u16string name = printer;
  EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  std::u16string docName = u"Report";
  DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  EXPECT_NE(id, 0u) << "StartDocPrinterW error " << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
  EXPECT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
  return id;
}

void MonitorTest::SetJobStatus(DWORD jobId, DWORD set, DWORD clear) {
  EXPECT_TRUE(Spl_UpdateJobStatus(jobId, set, clear, static_cast<DWORD>(-1)));
}

// Returns -1 if no port handle came back. Example: a 10000-byte stream in chunks of 3000, all
// taken, is offered as 3000, 3000, 3000 and 1000. After a partial take the next offer starts at
// the first byte not taken.
int MonitorTest::RunDocument(const std::u16string& port, const std::u16string& printer, DWORD jobId,
                             const std::string& stream, size_t chunk) {
  HANDLE h = nullptr;
  std::u16string portName = port, printerName = printer, docName = u"Report";
  EXPECT_TRUE(PJLMonOpenPortEx(portName.data(), printerName.data(), &h, FakeMonitor())) << GetLastError();
  if (!h) return -1;
  DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
  EXPECT_TRUE(PJLMonStartDocPort(h, printerName.data(), jobId, 1, reinterpret_cast<LPBYTE>(&doc)));
  int zeroTakes = 0;
  size_t offset = 0;
  while (offset < stream.size()) {
    DWORD offer = static_cast<DWORD>(std::min(chunk, stream.size() - offset));
    DWORD taken = 0;
    EXPECT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(const_cast<char*>(stream.data() + offset)), offer, &taken));
    EXPECT_LE(taken, offer);
    offset += taken;
    // zeroTakes counts zero takes over the whole run, not only consecutive ones, so the fourth one
    // anywhere ends the loop and 4 is returned.
    if (taken == 0 && ++zeroTakes > 3) break;  // the spooler would retry forever
    DWORD status = 0;
    // Once the job is being deleted, the rest of the stream is not offered; end and close still
    // run so the monitor can finish the document.
    if (LM_GetJobStatus(&status) && (status & JOB_STATUS_DELETING)) break;
  }
  EXPECT_TRUE(PJLMonEndDocPort(h));
  EXPECT_TRUE(PJLMonClosePort(h));
  return zeroTakes;
}

}  // namespace lmtest
