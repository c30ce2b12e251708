// DrvDocumentEvent: the preheat job at document start.
#include "uidrv_fixture.h"

namespace {

class DocEvent : public UidrvTest {
 protected:
  // Sends only the start-of-document event, with no input or output data.
  INT StartDoc() { return DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr); }
  DWORD FirstJobId() {
    DWORD needed = 0, returned = 0;
    // The first call only learns the size of the first queued job's level-1 record. With no jobs,
    // needed stays 0 and the result is 0.
    EnumJobsW(printer_, 0, 1, 1, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buf(needed ? needed : 1);
    if (!needed || !EnumJobsW(printer_, 0, 1, 1, buf.data(), needed, &needed, &returned) || returned == 0) return 0;
    return reinterpret_cast<JOB_INFO_1W*>(buf.data())->JobId;
  }
};

TEST_F(DocEvent, UsbPrinterGetsOnePreheatJobWhileOneIsQueued) {
  AddPrinter(u"USB Printer", u"USB:/dev/usb/lp9");
  EXPECT_EQ(StartDoc(), DOCUMENTEVENT_SUCCESS);
  ASSERT_EQ(JobNames(), std::vector<std::u16string>{u"PreHeat"});

  // The job is the command, 512 zero bytes and the command again.
  char path[1024] = {};
  ASSERT_TRUE(Spl_GetJobSpoolFile(FirstJobId(), path, sizeof(path)));
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  const std::string command(reinterpret_cast<const char*>(MISC_PreheatCommand), MISC_PREHEAT_COMMAND_SIZE);
  // The command is 77 bytes and opens with a printer reset and the PJL universal exit sequence
  // before its PJL lines.
  ASSERT_EQ(command.size(), 77u);
  EXPECT_EQ(command.substr(0, 11), "\x1b" "E\x1b%-12345X");
  EXPECT_NE(command.find("@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\x1b%-12345X"),
            std::string::npos);
  // The spool file holds the command, then 512 zero bytes, then the command again.
  EXPECT_EQ(data, command + std::string(512, '\0') + command);

  // A second document while it is queued makes no second one.
  EXPECT_EQ(StartDoc(), DOCUMENTEVENT_SUCCESS);
  // StartDoc still succeeds but adds no second job while PreHeat is queued.
  EXPECT_EQ(JobNames().size(), 1u);
}

TEST_F(DocEvent, NetworkAndOfflinePrintersGetNone) {
  struct Case {
    std::u16string port;
    DWORD attributes;
  } cases[] = {
      {u"TCP:127.0.0.1:9100", PRINTER_ATTRIBUTE_LOCAL},
      {u"FILE:out.prn", PRINTER_ATTRIBUTE_LOCAL},
      {u"USB:/dev/usb/lp9", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case adds a new printer, named P0, P1 and P2 from the counter.
    AddPrinter(u"P" + std::u16string(1, static_cast<char16_t>(u'0' + i++)), c.port, c.attributes);
    // The document goes on whatever happens to the preheat job.
    EXPECT_EQ(StartDoc(), DOCUMENTEVENT_SUCCESS);
    EXPECT_TRUE(JobNames().empty()) << plat::ToUtf8(c.port);
    // The job builder called directly also refuses these printers and returns false.
    EXPECT_FALSE(MISC_CreatPreheatJob(printer_, MISC_PreheatCommand, MISC_PREHEAT_COMMAND_SIZE));
  }
}

TEST_F(DocEvent, KnownEventsSucceedOthersAreUnsupported) {
  AddPrinter();
  for (INT event : {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_CREATEDCPOST, DOCUMENTEVENT_RESETDCPRE,
                    DOCUMENTEVENT_RESETDCPOST, DOCUMENTEVENT_STARTPAGE, DOCUMENTEVENT_ENDPAGE, DOCUMENTEVENT_ENDDOC,
                    DOCUMENTEVENT_ABORTDOC, DOCUMENTEVENT_DELETEDC})
    EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, event, 0, nullptr, 0, nullptr), DOCUMENTEVENT_SUCCESS) << event;
  // Event 0, the escape and filter queries and the unknown 99 report unsupported rather than
  // failure.
  for (INT event : {0, DOCUMENTEVENT_ESCAPE, DOCUMENTEVENT_QUERYFILTER, 99})
    EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, event, 0, nullptr, 0, nullptr), DOCUMENTEVENT_UNSUPPORTED) << event;
}

}  // namespace
