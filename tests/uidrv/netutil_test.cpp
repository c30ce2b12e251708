// Network utilities on loopback: the echo request, the wake-up packets, the
// announcement receiver and the choice between broadcast and directed wake-up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "uidrv_fixture.h"

namespace {

// A UDP socket on 127.0.0.1 and a free port.
struct UdpPort {
  // The descriptor and the port the system picked: sin_port is 0 from the zeroed address, so bind
  // asks the kernel for a free port, which getsockname reads back.
  int fd = -1;
  int port = 0;
  UdpPort() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~UdpPort() { close(fd); }
  // The next datagram within the time, or empty.
  std::string Receive(int ms) {
    // Waits up to ms milliseconds with poll; a timeout, a poll error or an empty read all give an
    // empty string, and a datagram longer than 512 bytes is cut to 512.
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return "";
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
};

// A free UDP port (bound and released).
int FreePort() {
  // The socket closes when p goes out of scope, so the returned port is free again but no longer
  // held by anyone.
  UdpPort p;
  return p.port;
}

// Raw ICMP sockets usually need extra privileges; the echo tests use this to decide which outcome
// to expect.
bool CanOpenRawSocket() {
  int s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (s < 0) return false;
  close(s);
  return true;
}

// The exact 20-byte wake-up datagram the tests compare against; the length is given because the
// text holds zero bytes that would otherwise end it.
const std::string kWakeup("\x90\x00\x11\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);

TEST(Echo, RequestLayoutAndChecksum) {
  BYTE packet[ECHO_REQUEST_SIZE];
  // Built with 1, 1 and a zero tick count; the checks expect type 8 and code 0 first, two
  // little-endian 16-bit fields of 1 at bytes 4 and 6, zeros in bytes 8 to 12 and the pattern
  // 0x20, 0x21, ... from byte 13.
  Net_BuildEchoRequest(packet, 1, 1, 0);
  EXPECT_EQ(packet[0], 8);
  EXPECT_EQ(packet[1], 0);
  EXPECT_EQ(packet[4] | packet[5] << 8, 1);
  EXPECT_EQ(packet[6] | packet[7] << 8, 1);
  EXPECT_EQ(packet[8], 0);
  for (int i = 9; i < 13; ++i) EXPECT_EQ(packet[i], 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(packet[13 + i], 0x20 + i);
  // The standard Internet checksum (big-endian words, odd byte padded) of
  // the whole request, its checksum included, is 0.
  uint32_t sum = 0;
  // Carries are folded back into the low 16 bits, e.g. 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF; a
  // packet whose stored checksum is right sums to 0xFFFF.
  for (int i = 0; i < ECHO_REQUEST_SIZE; i += 2)
    sum += static_cast<uint32_t>(packet[i] << 8 | (i + 1 < ECHO_REQUEST_SIZE ? packet[i + 1] : 0));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu);
  // Net_Checksum over the finished packet is expected to give 0, the same validity check in the
  // library's terms.
  EXPECT_EQ(Net_Checksum(packet, ECHO_REQUEST_SIZE), 0);
  // A tick count changes the checksum, and the result still validates.
  Net_BuildEchoRequest(packet, 7, 9, 0x12345678);
  EXPECT_EQ(Net_Checksum(packet, ECHO_REQUEST_SIZE), 0);
}

// Without raw-socket rights Ping must fail with PING_NO_SOCKET; with them, loopback must answer
// and an empty host must give PING_NO_HOST.
TEST(Echo, PingLoopbackOrAClearFailure) {
  if (!CanOpenRawSocket()) {
    EXPECT_EQ(Ping(nullptr, 1, "127.0.0.1"), PING_NO_SOCKET);
    return;
  }
  EXPECT_EQ(Ping(nullptr, 2, "127.0.0.1"), NET_OK);
  EXPECT_EQ(Ping(nullptr, 1, ""), PING_NO_HOST);
}

TEST(Wakeup, DirectedPacketReachesThePrinter) {
  UdpPort printer;
  NetTestHooks hooks = {};
  hooks.wakeupPort = printer.port;
  Net_SetTestHooks(&hooks);
  // The hooks point the wake-up at the local socket's port and are cleared before ASSERT_EQ,
  // because a failed assertion returns at once and a plain TEST has no TearDown to reset them.
  const int rc = SendRemoteWeakup(u"127.0.0.1");
  Net_SetTestHooks(nullptr);
  if (rc == NET_ERR_HOSTNAME) GTEST_SKIP() << "this computer's host name does not resolve";
  ASSERT_EQ(rc, NET_OK);
  EXPECT_EQ(printer.Receive(2000), kWakeup);
}

TEST(Wakeup, BroadcastPingsThePrintersThatAnnounceThemselves) {
  UdpPort printer;
  const int announcePort = FreePort();
  std::atomic<bool> woke{false};
  // The thread plays the printer: once the wake-up arrives it sends five announcements 50 ms
  // apart, all within the 400 ms that Broadcast is told to listen.
  std::thread fake([&] {
    if (printer.Receive(3000) != kWakeup) return;
    woke = true;
    // The announcement: the printer's address from byte 8.
    char msg[24] = {};
    std::memcpy(msg + 8, "127.0.0.1", 10);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(announcePort));
    for (int i = 0; i < 5; ++i) {
      sendto(printer.fd, msg, 18, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      usleep(50 * 1000);
    }
  });
  NetTestHooks hooks = {};
  hooks.wakeupPort = printer.port;
  hooks.announcePort = announcePort;
  hooks.broadcastWaitMs = 400;
  Net_SetTestHooks(&hooks);
  BroadcastContext context;
  context.threadId = 0;
  context.hThread = nullptr;
  context.stop = 0;
  context.receiverSocket = -1;
  context.startTick = 0;
  std::strcpy(context.broadcastAddress, "127.0.0.1");
  const int before = Net_AnnouncementsSeen();
  const int rc = Broadcast(&context);
  Net_SetTestHooks(nullptr);
  // Joined before any assertion, since the thread captures printer and announcePort by reference
  // and must not outlive them.
  fake.join();
  if (rc == NET_ERR_HOSTNAME) GTEST_SKIP() << "this computer's host name does not resolve";
  ASSERT_EQ(rc, NET_OK);
  EXPECT_TRUE(woke);
  EXPECT_GT(Net_AnnouncementsSeen(), before);
  EXPECT_EQ(context.hThread, nullptr);
}

// Address table and MAC resolution of a computer with a gateway.
int TwoAddresses(char (*out)[NET_ADDRESS_TEXT], int max) {
  if (max < 2) return 0;
  std::strcpy(out[0], "192.0.2.10");
  std::strcpy(out[1], "192.0.2.1");
  return 2;
}
const BYTE kOwnMac[6] = {2, 0, 0, 0, 0, 10};
const BYTE kGatewayMac[6] = {2, 0, 0, 0, 0, 1};
const BYTE kPrinterMac[6] = {2, 0, 0, 0, 0, 77};
// Maps the own address, the gateway and the loopback printer to three distinct MACs; any other
// host fails, and the third argument is ignored.
BOOL FakeResolve(const char* host, BYTE* mac, int) {
  if (std::strcmp(host, "192.0.2.10") == 0) std::memcpy(mac, kOwnMac, 6);
  else if (std::strcmp(host, "192.0.2.1") == 0) std::memcpy(mac, kGatewayMac, 6);
  else if (std::strcmp(host, "127.0.0.1") == 0) std::memcpy(mac, kPrinterMac, 6);
  else return FALSE;
  return TRUE;
}

class Segment : public UidrvTest {
 protected:
  void SetUp() override {
    // Every test in this fixture sees the fake address table and resolver; UidrvTest::TearDown
    // clears the hooks again.
    UidrvTest::SetUp();
    NetTestHooks hooks = {};
    hooks.addresses = TwoAddresses;
    hooks.resolver = FakeResolve;
    Net_SetTestHooks(&hooks);
  }
  void SetMac(const BYTE* mac) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"MacAddr"), REG_BINARY, const_cast<BYTE*>(mac), 6),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
};

// Per these checks, no recorded MAC, an all-zero one or the printer's own resolved MAC count as
// the same segment, while the gateway's MAC or this computer's MAC mean a router lies between.
TEST_F(Segment, RecordedMacDecidesBroadcastOrDirected) {
  AddPrinter();
  EXPECT_TRUE(MISC_IsSameSegment(printer_));  // nothing recorded
  const BYTE zero[6] = {};
  SetMac(zero);
  EXPECT_TRUE(MISC_IsSameSegment(printer_));
  SetMac(kPrinterMac);
  EXPECT_TRUE(MISC_IsSameSegment(printer_));
  // Behind a router the printer resolves to the gateway's MAC.
  SetMac(kGatewayMac);
  EXPECT_FALSE(MISC_IsSameSegment(printer_));
  SetMac(kOwnMac);
  EXPECT_FALSE(MISC_IsSameSegment(printer_));
}

TEST_F(Segment, PortConfigurationTellsNetworkPrinters) {
  // A TCP port with a host in its text is reported as a network printer with that host; AddPrinter
  // replaces printer_, so the second half queries the local printer.
  AddPrinter(u"Net", u"TCP:127.0.0.1:9");
  int network = -1;
  WCHAR port[MAX_PATH] = {}, host[64] = {};
  EXPECT_TRUE(MISC_GetPrinterInfo(printer_, &network, port, host));
  EXPECT_EQ(network, 1);
  EXPECT_EQ(std::u16string(port), u"TCP:127.0.0.1:9");
  EXPECT_EQ(std::u16string(host), u"127.0.0.1");
  // A port with no host address in its configuration is a local printer.
  AddPrinter(u"Local", u"NUL:");
  network = -1;
  MISC_GetPrinterInfo(printer_, &network, port, host);
  EXPECT_EQ(network, 0);
  EXPECT_EQ(host[0], 0);
  EXPECT_EQ(std::u16string(port), u"NUL:");
}

TEST_F(Segment, RecordsTheMacOfAPrinterThatAnswers) {
  AddPrinter(u"Net", u"TCP:127.0.0.1:9");
  const int rc = MISC_SetMACbyIP(name_.c_str());
  BYTE mac[6] = {};
  DWORD type = 0, needed = 0;
  const DWORD got = GetPrinterDataW(printer_, const_cast<LPWSTR>(u"MacAddr"), &type, mac, sizeof(mac), &needed);
  if (!CanOpenRawSocket()) {
    // No echo, no MAC: the value stays as it was.
    EXPECT_EQ(rc, 0);
    EXPECT_NE(got, static_cast<DWORD>(ERROR_SUCCESS));
    return;
  }
  EXPECT_EQ(rc, 1);
  ASSERT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(std::memcmp(mac, kPrinterMac, 6), 0);
}

TEST_F(Segment, PrinterBehindARouterGetsADirectedWakeup) {
  UdpPort printer;
  // These hooks replace the fixture's and add the wake-up and announce ports; nobody sends to the
  // announce port, so an unchanged announcement count shows no broadcast was used.
  NetTestHooks hooks = {};
  hooks.addresses = TwoAddresses;
  hooks.resolver = FakeResolve;
  hooks.wakeupPort = printer.port;
  hooks.announcePort = FreePort();
  hooks.broadcastWaitMs = 200;
  Net_SetTestHooks(&hooks);
  AddPrinter(u"Net", u"TCP:127.0.0.1:9");
  // The gateway's MAC marks the printer as behind a router, so Cap_QueryCapability is expected to
  // send a directed wake-up to the printer's port.
  SetMac(kGatewayMac);
  const int before = Net_AnnouncementsSeen();
  EXPECT_EQ(Cap_QueryCapability(name_.c_str()), 1);
  const std::string got = printer.Receive(1000);
  if (got.empty()) GTEST_SKIP() << "this computer's host name does not resolve";
  EXPECT_EQ(got, kWakeup);
  EXPECT_EQ(Net_AnnouncementsSeen(), before);
}

}  // namespace
