// Forwarding of whole documents through the buffered path: what the
// printer receives, in which packets, and how a document ends.
#include <thread>

#include "lm_test.h"

namespace lmtest {
namespace {

using ForwardTest = MonitorTest;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST_F(ForwardTest, WholeJobArrivesUnchangedInPackets) {
  struct Case {
    const char16_t* port;
    std::string options;
    std::vector<std::string> pages;
    size_t chunk;
  } cases[] = {
      {u"USB001", "", {Page(10000, 9, 1, 1), Page(2, 9, 1, 2), Page(9000, 12, 1, 3)}, 4096},
      {u"IP_127.0.0.1", "@PJL SET DUPLEX=ON\r\n", {Page(5000, 9, 1, 4), Page(5000, 9, 1, 5)}, 997},
      {u"NUL:", "", {Page(30000, 9, 1, 6)}, 1 << 20},
      {u"USB002", "@PJL SET ENCRYPTION = SSL\r\n", {Page(1000, 9, 1, 7, 1008), Page(3000, 9, 1, 8, 3008)}, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.port));
    Fake().received.clear();
    Fake().writeSizes.clear();
    std::u16string printer = AddPrinter(c.port, std::u16string(u"P ") + c.port);
    DWORD job = MakeJob(printer);
    std::string stream = JobHeader(c.options);
    for (const std::string& p : c.pages) stream += p;
    stream += JobEnd();
    EXPECT_EQ(RunDocument(c.port, printer, job, stream, c.chunk), 0);
    // Every byte once, in order, then the queue note; no cancel.
    EXPECT_EQ(Fake().received, stream + ExtraInfo(0));
    for (size_t n : Fake().writeSizes) EXPECT_LE(n, 4096u);
    EXPECT_FALSE(Contains(Fake().received.substr(stream.size()), "CANCEL"));
  }
}

TEST_F(ForwardTest, CapabilityRequestNeverReachesThePrinter) {
  std::u16string printer = AddPrinter(u"USB001");
  DWORD job = MakeJob(printer);
  RunDocument(u"USB001", printer, job, CapabilityRequest(), 4096);
  // The monitor asks with its own request (three times: this printer never
  // answers); the document's copy is not sent on.
  EXPECT_EQ(Fake().capabilityQueries, 3);
  EXPECT_FALSE(Contains(Fake().received, "INFO CONFIG"));
  EXPECT_FALSE(Contains(Fake().received, "CANCEL"));
  EXPECT_EQ(Fake().received, ExtraInfo(0));
}

TEST_F(ForwardTest, JobDeletedInTheMiddleGetsTheCancelSequence) {
  std::u16string printer = AddPrinter(u"USB001");
  DWORD job = MakeJob(printer);
  SetJobStatus(job, JOB_STATUS_PRINTING, 0);
  std::string header = JobHeader();
  std::string stream = header + Page(20000, 9, 1, 1) + Page(20000, 9, 1, 2) + JobEnd();
  // The user deletes the job once the printer has the first packet of the
  // first page.
  HANDLE h = nullptr;
  std::u16string name = printer;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
  printers_.push_back(h);
  bool deleted = false;
  Fake().onWrite = [&](const std::string&) {
    if (!deleted && Fake().received.size() > header.size()) {
      deleted = true;
      EXPECT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
    }
  };
  RunDocument(u"USB001", printer, job, stream, 65536);
  ASSERT_TRUE(deleted);
  const std::string& got = Fake().received;
  std::string cancel = CancelSequence();
  ASSERT_GT(got.size(), cancel.size());
  // The printer sees the job end: the cancel sequence after what it got.
  EXPECT_EQ(got.substr(got.size() - cancel.size()), cancel);
  std::string sent = got.substr(0, got.size() - cancel.size());
  EXPECT_LT(sent.size(), stream.size());
  EXPECT_EQ(stream.compare(0, sent.size(), sent), 0);
}

TEST_F(ForwardTest, FullJobBufferTakesNothingAndLosesNothing) {
  std::u16string printer = AddPrinter(u"USB001");
  DWORD job = MakeJob(printer);
  // Two pages of 6 MB offered in one call: only what fits is taken, the rest
  // is offered again and goes out exactly once.
  std::string stream = JobHeader() + Page(6 << 20, 9, 1, 1) + Page(6 << 20, 9, 1, 2) + JobEnd();
  std::u16string port = u"USB001", docName = u"d";
  HANDLE h = nullptr;
  ASSERT_TRUE(PJLMonOpenPortEx(port.data(), printer.data(), &h, FakeMonitor()));
  DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
  ASSERT_TRUE(PJLMonStartDocPort(h, printer.data(), job, 1, reinterpret_cast<LPBYTE>(&doc)));
  DWORD taken = 0;
  ASSERT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(stream.data()), static_cast<DWORD>(stream.size()), &taken));
  EXPECT_EQ(taken, LM_JOB_BUFFER_SIZE);
  size_t offset = taken;
  while (offset < stream.size()) {
    ASSERT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(stream.data() + offset),
                             static_cast<DWORD>(stream.size() - offset), &taken));
    ASSERT_GT(taken, 0u);
    offset += taken;
  }
  EXPECT_TRUE(PJLMonEndDocPort(h));
  EXPECT_TRUE(Fake().received == stream + ExtraInfo(0));

  // Bytes that never complete a unit fill the buffer; a full buffer takes
  // nothing and the call still succeeds.
  Fake().received.clear();
  std::string header = JobHeader();
  std::string filler(LM_JOB_BUFFER_SIZE, 'z');
  ASSERT_TRUE(PJLMonStartDocPort(h, printer.data(), job, 1, reinterpret_cast<LPBYTE>(&doc)));
  ASSERT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(header.data()), static_cast<DWORD>(header.size()), &taken));
  ASSERT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(filler.data()), static_cast<DWORD>(filler.size()), &taken));
  EXPECT_EQ(taken, LM_JOB_BUFFER_SIZE - 0u);
  EXPECT_TRUE(PL_WritePort(h, reinterpret_cast<LPBYTE>(filler.data()), 100, &taken));
  EXPECT_EQ(taken, 0u);
  EXPECT_TRUE(PJLMonEndDocPort(h));
  // The job never ended: the printer got the header and the cancel sequence.
  EXPECT_EQ(Fake().received, header + CancelSequence());
  EXPECT_TRUE(PJLMonClosePort(h));
}

TEST_F(ForwardTest, PageLargerThanTheBufferStreamsThrough) {
  std::u16string printer = AddPrinter(u"USB001");
  DWORD job = MakeJob(printer);
  std::string stream = JobHeader() + Page(LM_JOB_BUFFER_SIZE + 12345, 9, 1, 1) + Page(100, 9, 1, 2) + JobEnd();
  EXPECT_EQ(RunDocument(u"USB001", printer, job, stream, 1 << 20), 0);
  EXPECT_TRUE(Fake().received == stream + ExtraInfo(0));
  EXPECT_EQ(g_PageCount, 2u);
}

TEST_F(ForwardTest, PrinterThatStopsReadingHoldsTheJob) {
  std::u16string printer = AddPrinter(u"USB001");
  DWORD job = MakeJob(printer);
  SetJobStatus(job, JOB_STATUS_PRINTING, 0);
  std::string stream = JobHeader() + Page(9000, 9, 1, 1) + JobEnd();

  // The printer takes nothing for a while, then reads again: nothing is lost
  // or sent twice.
  Fake().failNextWrites = 5;
  EXPECT_EQ(RunDocument(u"USB001", printer, job, stream, 4096), 0);
  EXPECT_EQ(Fake().failedWrites, 5);
  EXPECT_EQ(Fake().received, stream + ExtraInfo(0));

  // A printer that never reads again holds the job until the user deletes it.
  Fake().received.clear();
  SetJobStatus(job, JOB_STATUS_PRINTING, JOB_STATUS_PRINTED);
  Fake().failAlways = true;
  Fake().failedWrites = 0;
  std::thread user([&] {
    while (true) {
      {
        std::lock_guard<std::mutex> lk(Fake().lock);
        if (Fake().failedWrites >= 3) break;
      }
      std::this_thread::yield();
    }
    HANDLE h = nullptr;
    std::u16string name = printer;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    EXPECT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
    ClosePrinter(h);
  });
  RunDocument(u"USB001", printer, job, stream, 4096);
  user.join();
  EXPECT_GE(Fake().failedWrites, 3);
  EXPECT_TRUE(Fake().received.empty());
}

}  // namespace
}  // namespace lmtest
