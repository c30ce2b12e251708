// The port monitor shim: the entry table, port records, document
// admission and the unbuffered path.
#include <chrono>
#include <thread>

#include "lm_test.h"
#include "winreg.h"
#include "winsplp.h"

namespace lmtest {
namespace {

using ShimTest = MonitorTest;

// A null registry root fails with ERROR_INVALID_PARAMETER, and an empty one also gets no table.
TEST_F(ShimTest, InitializePrintMonitorGivesTheTableAndKeepsEojTimeout) {
  SetLastError(0);
  EXPECT_EQ(InitializePrintMonitor(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::u16string empty;
  EXPECT_EQ(InitializePrintMonitor(empty.data()), nullptr);

  std::u16string root = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\LM Test";
  LPMONITOREX table = InitializePrintMonitor(root.data());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->dwMonitorSize, 144u);
  EXPECT_EQ(table->Monitor.pfnOpenPortEx, PJLMonOpenPortEx);
  EXPECT_EQ(table->Monitor.pfnWritePort, PL_WritePort);
  // Only the Ex open, which receives the underlying port monitor, is offered; the plain open and
  // XcvDataPort are left null.
  EXPECT_EQ(table->Monitor.pfnOpenPort, nullptr);
  EXPECT_EQ(table->Monitor.pfnXcvDataPort, nullptr);

  auto readTimeout = [&] {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, type = 0, size = sizeof(value);
    EXPECT_EQ(RegQueryValueExW(key, u"EOJTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    return value;
  };
  // With no value present the first call writes 60000; the second call finds 5000 and leaves it.
  EXPECT_EQ(readTimeout(), 60000u);
  // An existing value is kept.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  DWORD five = 5000;
  RegSetValueExW(key, u"EOJTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof(five));
  RegCloseKey(key);
  ASSERT_NE(InitializePrintMonitor(root.data()), nullptr);
  EXPECT_EQ(readTimeout(), 5000u);
  // ParseTest's SetUp zeroes only parseWait, so this puts the zero pause back for fixtures that do
  // not go through MonitorTest::SetUp.
  g_Timing.packetPause = 0;  // the table read the defaults again
}

// Port names are compared without regard to case: "usb001" collides with an open "USB001" until
// that port is closed.
TEST_F(ShimTest, PortNameIsBusyUntilClosed) {
  std::u16string printer = AddPrinter(u"USB001");
  HANDLE a = nullptr, b = nullptr;
  std::u16string name = u"USB001", other = u"usb001";
  ASSERT_TRUE(PJLMonOpenPortEx(name.data(), printer.data(), &a, FakeMonitor()));
  EXPECT_FALSE(PJLMonOpenPortEx(other.data(), printer.data(), &b, FakeMonitor()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_TRUE(PJLMonClosePort(a));
  ASSERT_TRUE(PJLMonOpenPortEx(other.data(), printer.data(), &b, FakeMonitor()));
  EXPECT_TRUE(PJLMonClosePort(b));
  // A closed handle is no longer a port.
  EXPECT_FALSE(PJLMonClosePort(b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A table without pfnReadPort, or no table at all, is refused with ERROR_INVALID_PRINT_MONITOR. A
// failed open of the underlying port passes its own error up. The final successful open shows that
// none of the three failures left "USB002" busy.
TEST_F(ShimTest, FailedOpenLeavesTheNameFree) {
  std::u16string printer = AddPrinter(u"USB002");
  std::u16string name = u"USB002";
  HANDLE h = nullptr;
  MONITOR incomplete = *FakeMonitor();
  incomplete.pfnReadPort = nullptr;
  EXPECT_FALSE(PJLMonOpenPortEx(name.data(), printer.data(), &h, &incomplete));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));
  EXPECT_FALSE(PJLMonOpenPortEx(name.data(), printer.data(), &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));

  Fake().failOpen = true;
  EXPECT_FALSE(PJLMonOpenPortEx(name.data(), printer.data(), &h, FakeMonitor()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Fake().failOpen = false;
  ASSERT_TRUE(PJLMonOpenPortEx(name.data(), printer.data(), &h, FakeMonitor()));
  EXPECT_TRUE(PJLMonClosePort(h));
}

TEST_F(ShimTest, StartDocPortRejectsBadCallsAndStaysUsable) {
  std::u16string printer = AddPrinter(u"USB003");
  std::u16string name = u"USB003", docName = u"d", empty, missing = u"No Such Printer";
  HANDLE h = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(name.data(), printer.data(), &h, FakeMonitor()));
  DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
  auto* di = reinterpret_cast<LPBYTE>(&doc);
  // Its address stands for a handle that no open ever returned.
  int bogus = 0;
  struct Case {
    HANDLE port;
    LPWSTR printer;
    DWORD level;
    LPBYTE info;
    DWORD error;
  } cases[] = {
      {&bogus, printer.data(), 1, di, ERROR_INVALID_PARAMETER},
      {h, printer.data(), 1, nullptr, ERROR_INVALID_PARAMETER},
      {h, empty.data(), 1, di, ERROR_INVALID_PARAMETER},
      {h, printer.data(), 2, di, ERROR_INVALID_LEVEL},
      {h, missing.data(), 1, di, ERROR_INVALID_PRINTER_NAME},
  };
  // The cases, in order: a foreign handle, no document info, an empty printer name, level 2, and a
  // printer the spooler does not know.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(PJLMonStartDocPort(c.port, c.printer, 7, c.level, c.info));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // None of them kept the monitor busy.
  ASSERT_TRUE(PJLMonStartDocPort(h, printer.data(), 7, 1, di));
  EXPECT_TRUE(PJLMonEndDocPort(h));
  EXPECT_TRUE(PJLMonClosePort(h));
  // MonitorBusy is back to 0 after the good document, so none of the rejected starts left it
  // raised.
  EXPECT_EQ(MonitorBusy.load(), 0);
}

// The two documents use different ports on the same printer, so the wait comes from the
// monitor-wide admission, not from a busy port name.
TEST_F(ShimTest, SecondDocumentWaitsForTheFirst) {
  std::u16string printer = AddPrinter(u"USB004");
  std::u16string p1 = u"USB004", p2 = u"USB005", docName = u"d";
  HANDLE a = nullptr, b = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(p1.data(), printer.data(), &a, FakeMonitor()));
  ASSERT_TRUE(PJLMonOpenPortEx(p2.data(), printer.data(), &b, FakeMonitor()));
  DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
  ASSERT_TRUE(PJLMonStartDocPort(a, printer.data(), 1, 1, reinterpret_cast<LPBYTE>(&doc)));

  std::atomic<bool> firstEnding{false}, secondStarted{false}, orderKept{false};
  std::thread second([&] {
    BOOL ok = PJLMonStartDocPort(b, printer.data(), 2, 1, reinterpret_cast<LPBYTE>(&doc));
    // firstEnding is set before PJLMonEndDocPort, so this reads true only if the second start
    // returned after the first document began to end.
    orderKept = firstEnding.load();
    secondStarted = ok != FALSE;
  });
  // Give the second caller time to reach its wait; it must not pass before
  // the first document ends, however long that takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // This proves only that the second start had not returned within 20 ms; orderKept covers the
  // rest.
  EXPECT_FALSE(secondStarted);
  firstEnding = true;
  EXPECT_TRUE(PJLMonEndDocPort(a));
  second.join();
  EXPECT_TRUE(secondStarted);
  EXPECT_TRUE(orderKept);
  EXPECT_TRUE(PJLMonEndDocPort(b));
  EXPECT_TRUE(PJLMonClosePort(a));
  EXPECT_TRUE(PJLMonClosePort(b));
}

TEST_F(ShimTest, LptPortPassesBytesThroughUnbuffered) {
  std::u16string printer = AddPrinter(u"LPT1:");
  DWORD job = MakeJob(printer);
  // Not a printer stream at all: nothing is parsed or held back.
  std::string data = Payload(10000, 5);
  RunDocument(u"LPT1:", printer, job, data, 3000);
  EXPECT_EQ(Fake().received, data);
  // Each offer goes out as one write of exactly the offered size, including the 1000-byte tail.
  EXPECT_EQ(Fake().writeSizes, (std::vector<size_t>{3000, 3000, 3000, 1000}));

  // A failed write still reports success on LPT.
  Fake().failAlways = true;
  std::u16string port = u"LPT1:", docName = u"d";
  HANDLE h = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(port.data(), printer.data(), &h, FakeMonitor()));
  DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
  ASSERT_TRUE(PJLMonStartDocPort(h, printer.data(), job, 1, reinterpret_cast<LPBYTE>(&doc)));
  DWORD written = 0;
  // written stays 0 while the call still returns TRUE, so the spooler sees success with nothing
  // taken.
  EXPECT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(data.data()), 100, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(PJLMonEndDocPort(h));
  EXPECT_TRUE(PJLMonClosePort(h));
}

TEST_F(ShimTest, GetPrinterDataFromPortNeedsAControlId) {
  std::u16string printer = AddPrinter(u"USB006");
  std::u16string name = u"USB006";
  HANDLE h = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(name.data(), printer.data(), &h, FakeMonitor()));
  DWORD returned = 0;
  // Control id 0 is rejected with ERROR_INVALID_PARAMETER before the underlying monitor is asked.
  EXPECT_FALSE(PJLMonGetPrinterDataFromPort(h, 0, nullptr, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The fake port monitor has no such entry either.
  EXPECT_FALSE(PJLMonGetPrinterDataFromPort(h, 1, nullptr, nullptr, 0, nullptr, 0, &returned));
  EXPECT_TRUE(PJLMonClosePort(h));
}

}  // namespace
}  // namespace lmtest
