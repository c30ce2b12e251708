// The despooler with the real liblangmon.so installed in the root and the
// stand-in's port monitor: what the printer gets, and what the queue shows.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "lm_test.h"
#include "misc.h"
#include "winsplp.h"

namespace lmtest {
namespace {

constexpr const char16_t* kMonitorName = u"BW Language Monitor";
constexpr const char16_t* kMonitorKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\BW Language Monitor";
constexpr const char16_t* kDriverKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\LM Test Driver";

void SetRegValue(const char16_t* keyPath, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

class DespoolTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // Install the language monitor as a printer installation does.
    std::string driverDir = root_ + "/Windows/System32/spool/drivers/x64/3";
    std::filesystem::create_directories(driverDir);
    std::filesystem::copy_file(LANGMON_LIBRARY, driverDir + "/liblangmon.so");
    std::u16string name = kMonitorName, dll = u"liblangmon.so";
    MONITOR_INFO_2W info = {name.data(), nullptr, dll.data()};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    SetRegValue(kDriverKey, u"Monitor", REG_SZ, name.c_str(), static_cast<DWORD>((name.size() + 1) * 2));
    DWORD zero = 0, one = 1;
    SetRegValue(kMonitorKey, u"PacketPause", REG_DWORD, &zero, 4);
    SetRegValue(kMonitorKey, u"ParseWait", REG_DWORD, &zero, 4);
    SetRegValue(kMonitorKey, u"RetryPause", REG_DWORD, &one, 4);
    SetRegValue(kMonitorKey, u"BusyPoll", REG_DWORD, &one, 4);
    SetRegValue(kMonitorKey, u"ReadyPoll", REG_DWORD, &one, 4);
    SetRegValue(kMonitorKey, u"StatusPause", REG_DWORD, &zero, 4);
    // The loaded monitor keeps its simulation switch when the file has none.
    SimulateStatus(false);
  }

  // The USB printers here are FIFOs that cannot answer a status request
  // (and would hand the request back to a reader on the same FIFO): the
  // monitor runs with status simulation, which asks nothing on the port.
  void SimulateStatus(bool on) {
    WCHAR ini[MAX_PATH] = {};
    ASSERT_TRUE(MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Debug", u"LMSimulate", on ? u"1" : u"0", ini));
  }
  void TearDown() override {
    Plat_SetPortWriteTimeout(30000);
    MonitorTest::TearDown();
  }

  // Status bits and status text of a queued job; false when it is gone.
  bool Job(const std::u16string& printer, DWORD id, DWORD* status, std::string* text = nullptr) {
    HANDLE h = nullptr;
    std::u16string name = printer;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
    DWORD needed = 0;
    GetJobW(h, id, 1, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    bool ok = needed && GetJobW(h, id, 1, buf.data(), needed, &needed);
    if (ok) {
      auto* info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
      *status = info->Status;
      if (text) *text = plat::ToUtf8(info->pStatus);
    }
    ClosePrinter(h);
    return ok;
  }

  // A printer device node (a FIFO) and a reader that starts when told.
  struct Device {
    std::string path;
    std::string received;
    std::atomic<bool> go{true};
    std::atomic<int> fd{-1};
    std::thread reader;
    explicit Device(const std::string& p) : path(p) { EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); }
    void Start() {
      reader = std::thread([this] {
        int f = open(path.c_str(), O_RDONLY);
        fd = f;
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        char buf[65536];
        ssize_t n;
        while ((n = read(f, buf, sizeof(buf))) > 0) received.append(buf, static_cast<size_t>(n));
        close(f);
      });
    }
    // Bytes written to the device and not read yet.
    int Pending() {
      int n = 0;
      return fd >= 0 && ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
    }
    ~Device() {
      go = true;
      if (reader.joinable()) reader.join();
    }
  };

  std::string Stream(int pages, uint32_t size) {
    std::string s = JobHeader();
    for (int i = 0; i < pages; ++i) s += Page(size, 9, 1, static_cast<unsigned>(i + 1));
    return s + JobEnd();
  }
};

TEST_F(DespoolTest, JobGoesThroughTheLanguageMonitorToThePort) {
  // A USB printer: the monitor parses the stream and adds the queue note.
  SimulateStatus(true);
  Device usb(root_ + "/lp0");
  usb.Start();
  std::u16string printer = AddPrinter(u"USB:" + plat::FromUtf8(usb.path), u"USB Printer");
  std::string stream = Stream(3, 50000);
  DWORD job = MakeJob(printer, stream);
  ASSERT_TRUE(Plat_DespoolJob(printer.c_str(), job)) << GetLastError();
  usb.reader.join();
  EXPECT_TRUE(usb.received == stream + ExtraInfo(0));
  DWORD status = 0;
  EXPECT_FALSE(Job(printer, job, &status));  // printed and gone

  // A file port: the monitor passes the bytes through.
  SimulateStatus(false);
  std::string out = root_ + "/out.prn";
  std::u16string filePrinter = AddPrinter(u"FILE:" + plat::FromUtf8(out), u"File Printer");
  DWORD job2 = MakeJob(filePrinter, stream);
  ASSERT_TRUE(Plat_DespoolJob(filePrinter.c_str(), job2));
  EXPECT_TRUE(ReadFile(out) == stream);
}

TEST_F(DespoolTest, PortThatCannotBeOpenedFailsTheJobWithItsReason) {
  std::string dir = root_ + "/printer-share";
  std::u16string printer = AddPrinter(u"FILE:" + plat::FromUtf8(dir + "/out.prn"));
  std::string stream = Stream(1, 1000);
  DWORD job = MakeJob(printer, stream);
  EXPECT_FALSE(Plat_DespoolJob(printer.c_str(), job));
  DWORD status = 0;
  std::string text;
  ASSERT_TRUE(Job(printer, job, &status, &text));  // still queued
  EXPECT_TRUE(status & JOB_STATUS_ERROR);
  EXPECT_FALSE(status & JOB_STATUS_PRINTING);
  EXPECT_NE(text.find("cannot be opened"), std::string::npos) << text;
  EXPECT_NE(text.find("out.prn"), std::string::npos) << text;

  // Once the port works, the queued job goes out.
  std::filesystem::create_directories(dir);
  EXPECT_EQ(Plat_DespoolQueued(printer.c_str()), 1u);
  EXPECT_TRUE(ReadFile(dir + "/out.prn") == stream);
  EXPECT_FALSE(Job(printer, job, &status));
}

TEST_F(DespoolTest, JobDeletedWhilePrintingEndsWithTheCancelSequence) {
  SimulateStatus(true);
  Device usb(root_ + "/lp0");
  usb.go = false;  // the printer reads nothing until the user has deleted the job
  usb.Start();
  std::u16string printer = AddPrinter(u"USB:" + plat::FromUtf8(usb.path));
  std::string stream = Stream(4, 300000);  // far more than the device buffers
  DWORD job = MakeJob(printer, stream);
  std::thread spooler([&] { EXPECT_TRUE(Plat_DespoolJob(printer.c_str(), job)); });
  // The printer has the first bytes of the job.
  while (usb.Pending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  DWORD status = 0;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(printer.data(), &h, nullptr));
  EXPECT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
  ClosePrinter(h);
  usb.go = true;
  spooler.join();
  usb.reader.join();
  std::string cancel = CancelSequence();
  const std::string& got = usb.received;
  ASSERT_GT(got.size(), cancel.size());
  EXPECT_EQ(got.substr(got.size() - cancel.size()), cancel);
  EXPECT_LT(got.size() - cancel.size(), stream.size());
  EXPECT_EQ(stream.compare(0, got.size() - cancel.size(), got.substr(0, got.size() - cancel.size())), 0);
  EXPECT_FALSE(Job(printer, job, &status));
}

TEST_F(DespoolTest, PrinterThatStopsReadingHoldsTheJobUntilItReadsAgain) {
  Plat_SetPortWriteTimeout(20);
  SimulateStatus(true);
  Device usb(root_ + "/lp0");
  usb.go = false;
  usb.Start();
  std::u16string printer = AddPrinter(u"USB:" + plat::FromUtf8(usb.path));
  std::string stream = Stream(3, 200000);
  DWORD job = MakeJob(printer, stream);
  std::thread spooler([&] { EXPECT_TRUE(Plat_DespoolJob(printer.c_str(), job)); });
  // The monitor reports the stalled printer to the status monitor (code 117).
  WCHAR ini[MAX_PATH] = {};
  ASSERT_TRUE(MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI));
  for (;;) {
    WCHAR value[64] = {};
    GetPrivateProfileStringW(u"Printer Information", u"Status", u"", value, 64, ini);
    if (std::u16string(value).find(u"117|") != std::u16string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  DWORD status = 0;
  ASSERT_TRUE(Job(printer, job, &status));  // held, not lost
  EXPECT_TRUE(status & JOB_STATUS_PRINTING);
  usb.go = true;
  spooler.join();
  usb.reader.join();
  EXPECT_TRUE(usb.received == stream + ExtraInfo(0));
}

TEST_F(DespoolTest, SecondJobOnAPortWaitsForTheFirst) {
  std::string out = root_ + "/out.prn";
  std::u16string printer = AddPrinter(u"FILE:" + plat::FromUtf8(out));
  std::string a = Stream(2, 40000), b = Stream(3, 30000);
  DWORD jobA = MakeJob(printer, a), jobB = MakeJob(printer, b);
  std::thread first([&] { EXPECT_TRUE(Plat_DespoolJob(printer.c_str(), jobA)); });
  std::thread second([&] { EXPECT_TRUE(Plat_DespoolJob(printer.c_str(), jobB)); });
  first.join();
  second.join();
  std::string got = ReadFile(out);
  EXPECT_TRUE(got == a + b || got == b + a);
}

}  // namespace
}  // namespace lmtest
