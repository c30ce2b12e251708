// The stand-in's port monitor: port names, files, loopback sockets, the
// simulator socket, device nodes and the TCP/IP configuration record.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "lm_test.h"
#include "sim_port.h"
#include "winsplp.h"

namespace lmtest {
namespace {

// Fixture that drives the port monitor's function table directly; each helper returns the
// monitor's own result, so GetLastError after a failed call still holds the monitor's reason.
class PortsTest : public MonitorTest {
 protected:
  // Taken once per fixture; every helper calls through these function pointers rather than through
  // a spooler.
  LPMONITOR pm = Plat_GetPortMonitor();

  // The name is copied into a mutable string because pfnOpenPort takes a non-const pointer; on
  // failure nullptr comes back and h is never used.
  HANDLE Open(const std::u16string& name) {
    HANDLE h = nullptr;
    std::u16string n = name;
    return pm->pfnOpenPort(n.data(), &h) ? h : nullptr;
  }
  // Starts a level-1 document for job 1; the local strings outlive the call, so the pointers in
  // DOC_INFO_1W stay valid while the port reads them.
  BOOL StartDoc(HANDLE h) {
    std::u16string printer = u"P", docName = u"d";
    DOC_INFO_1W doc = {docName.data(), nullptr, nullptr};
    return pm->pfnStartDocPort(h, printer.data(), 1, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  // const_cast only satisfies the LPBYTE parameter; written receives how many bytes the port
  // actually took, which may be fewer than offered.
  BOOL Write(HANDLE h, const std::string& data, DWORD* written) {
    return pm->pfnWritePort(h, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())),
                            static_cast<DWORD>(data.size()), written);
  }
  // Sends one document to the port; true when every byte was taken.
  bool SendDocument(const std::u16string& name, const std::string& data) {
    // A failed open returns at once; there is nothing to end or close.
    HANDLE h = Open(name);
    if (!h) return false;
    bool ok = StartDoc(h);
    DWORD written = 0;
    // A short write counts as failure even when pfnWritePort returns TRUE.
    ok = ok && Write(h, data, &written) && written == data.size();
    // EndDocPort is evaluated before ok so it always runs, even after a failed start or write,
    // leaving the port idle for the close.
    ok = pm->pfnEndDocPort(h) && ok;
    return pm->pfnClosePort(h) && ok;
  }
};

// A loopback listener that takes one connection and keeps what it reads.
struct Listener {
  // Listening socket, the kernel-chosen port number, and the bytes the reader thread collected.
  int fd = -1;
  int port = 0;
  std::string received;
  std::thread reader;
  Listener() {
    // Binding loopback with a zero port lets the kernel pick a free one; getsockname reads it
    // back, so parallel runs do not collide.
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    EXPECT_EQ(listen(fd, 4), 0);
  }
  void ReadOne() {
    // The reader accepts exactly one connection and reads until end of stream, so joining it
    // returns only after the sender closes; received must be read only after that join.
    reader = std::thread([this] {
      int c = accept(fd, nullptr, nullptr);
      char buf[65536];
      ssize_t n;
      while ((n = read(c, buf, sizeof(buf))) > 0) received.append(buf, static_cast<size_t>(n));
      close(c);
    });
  }
  // Joining first keeps the thread from using fd or received after they are gone; without ReadOne
  // only the socket is closed.
  ~Listener() {
    if (reader.joinable()) reader.join();
    close(fd);
  }
};

// Each name either opens or fails with ERROR_UNKNOWN_PORT; for example "TCP:host:70000" has a port
// above 65535 and "LPT:" has no number.
TEST_F(PortsTest, PortNames) {
  struct Case {
    const char16_t* name;
    bool ok;
  } cases[] = {
      {u"FILE:/tmp/out.prn", true}, {u"file:c:\\out.prn", true}, {u"TCP:127.0.0.1:9100", true},
      {u"IP_10.0.0.5", true},       {u"IP_[::1]:9101", true},    {u"TCP:printer.local", true},
      {u"USB:/dev/usb/lp0", true},  {u"SIM:office", true},       {u"NUL:", true},
      {u"NULL", true},              {u"LPT1:", true},            {u"LPT2", true},
      {u"LPT:", false},             {u"FILE:", false},           {u"TCP::9100", false},
      {u"TCP:host:70000", false},   {u"TCP:host:x", false},      {u"USB:", false},
      {u"SIM:a/b", false},          {u"COM1:", false},           {u"", false},
  };
  for (const Case& c : cases) {
    HANDLE h = Open(c.name);
    EXPECT_EQ(h != nullptr, c.ok) << plat::ToUtf8(c.name);
    if (h) EXPECT_TRUE(pm->pfnClosePort(h));
    else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  }
  // An address that pfnOpenPort never returned must be refused rather than used as a port record.
  int bogus = 0;
  DWORD written = 0;
  EXPECT_FALSE(pm->pfnWritePort(&bogus, nullptr, 0, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Two documents to one file: the second is appended, and the embedded NUL in the 10-byte second
// job proves data is written by length, giving 20 bytes in all.
TEST_F(PortsTest, FilePortAppendsEachJob) {
  std::string path = root_ + "/out.prn";
  std::u16string name = u"FILE:" + plat::FromUtf8(path);
  ASSERT_TRUE(SendDocument(name, "first job|"));
  ASSERT_TRUE(SendDocument(name, std::string("second\0job", 10)));
  EXPECT_EQ(ReadFile(path), std::string("first job|second\0job", 20));

  // A file that cannot be created fails the document, with the reason.
  HANDLE h = Open(u"FILE:" + plat::FromUtf8(root_ + "/no/such/dir/out.prn"));
  // Opening succeeds for a path in a missing directory because the file is only created when the
  // document starts.
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(StartDoc(h));
  DWORD err = GetLastError();
  EXPECT_TRUE(err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND) << err;
  EXPECT_TRUE(pm->pfnClosePort(h));
}

// 100000 bytes offered in one call must all be reported as taken.
TEST_F(PortsTest, NulPortTakesEverything) {
  HANDLE h = Open(u"NUL:");
  ASSERT_TRUE(StartDoc(h));
  DWORD written = 0;
  EXPECT_TRUE(Write(h, std::string(100000, 'x'), &written));
  EXPECT_EQ(written, 100000u);
  EXPECT_TRUE(pm->pfnEndDocPort(h));
  EXPECT_TRUE(pm->pfnClosePort(h));
}

// Both name forms get a fresh listener; 300000 bytes are more than one read returns, so the reader
// must collect several chunks.
TEST_F(PortsTest, TcpPortSendsTheJobOnOneConnection) {
  std::string data = Payload(300000, 9);
  for (const char* prefix : {"TCP:127.0.0.1:", "IP_127.0.0.1:"}) {
    SCOPED_TRACE(prefix);
    Listener printer;
    printer.ReadOne();
    ASSERT_TRUE(SendDocument(plat::FromUtf8(prefix + std::to_string(printer.port)), data));
    // Joining here waits for end of stream, which comes only when the port closes its connection.
    printer.reader.join();  // the connection ends with the document
    EXPECT_TRUE(printer.received == data);
  }
  // Nobody listening: the document cannot start.
  int port = 0;
  {
    // The listener closes without accepting, so connecting to its port is refused; opening still
    // succeeds because the connection is made only at the document start.
    Listener gone;
    port = gone.port;
  }
  HANDLE h = Open(u"TCP:127.0.0.1:" + plat::FromUtf8(std::to_string(port)));
  EXPECT_FALSE(StartDoc(h));
  EXPECT_TRUE(pm->pfnClosePort(h));
}

// A 50 ms write timeout keeps the stall short; the peer never reads while writing goes on.
TEST_F(PortsTest, PrinterThatStopsReadingTimesOut) {
  Plat_SetPortWriteTimeout(50);
  Listener printer;
  int conn = -1;
  // accept runs on its own thread while StartDoc connects, so conn is ready before the writes
  // begin.
  std::thread acceptor([&] { conn = accept(printer.fd, nullptr, nullptr); });
  HANDLE h = Open(u"TCP:127.0.0.1:" + plat::FromUtf8(std::to_string(printer.port)));
  ASSERT_TRUE(StartDoc(h));
  acceptor.join();
  // Loopback buffers take a few megabytes; after that nothing moves.
  std::string block(1 << 20, 'b');
  DWORD written = 0;
  size_t total = 0;
  BOOL ok = TRUE;
  // Up to 256 blocks of 1 MiB; the loop stops at the first failed write, once the loopback buffers
  // are full.
  for (int i = 0; i < 256 && ok; ++i) {
    ok = Write(h, block, &written);
    total += written;
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // The timed-out write took part of its block, and that part is still added to total.
  EXPECT_LT(written, block.size());
  // What was reported as taken is what the printer gets.
  EXPECT_TRUE(pm->pfnEndDocPort(h));
  EXPECT_TRUE(pm->pfnClosePort(h));
  size_t got = 0;
  char buf[65536];
  ssize_t n;
  while ((n = read(conn, buf, sizeof(buf))) > 0) got += static_cast<size_t>(n);
  // Every byte counted in total, including the partial last write, must arrive, and nothing more.
  EXPECT_EQ(got, total);
  close(conn);
  // Restores the timeout so later cases in the same process are not cut short.
  Plat_SetPortWriteTimeout(30000);
}

// The test binds the simulator's socket at the path SimPort_SocketPath gives for "office" and
// plays the simulator.
TEST_F(PortsTest, SimPortTalksToTheSimulatorSocket) {
  std::string path = SimPort_SocketPath(root_, "office");
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL copied below.
  ASSERT_LT(path.size(), sizeof(addr.sun_path));
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  std::string received;
  // The simulator reads one chunk (the query), answers "reply", then reads everything else until
  // the port closes.
  std::thread sim([&] {
    int c = accept(fd, nullptr, nullptr);
    char buf[4096];
    ssize_t n = read(c, buf, sizeof(buf));
    if (n > 0) received.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(write(c, "reply", 5), 5);
    while ((n = read(c, buf, sizeof(buf))) > 0) received.append(buf, static_cast<size_t>(n));
    close(c);
  });
  HANDLE h = Open(u"SIM:office");
  ASSERT_TRUE(StartDoc(h));
  DWORD written = 0;
  ASSERT_TRUE(Write(h, "query", &written));
  // ReadPort may return fewer bytes than asked; read holds the count actually copied.
  char reply[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(pm->pfnReadPort(h, reinterpret_cast<LPBYTE>(reply), sizeof(reply), &read));
  EXPECT_EQ(std::string(reply, read), "reply");
  ASSERT_TRUE(Write(h, "data", &written));
  EXPECT_TRUE(pm->pfnEndDocPort(h));
  EXPECT_TRUE(pm->pfnClosePort(h));
  sim.join();
  close(fd);
  // The query and the later data arrive on the one connection, in order.
  EXPECT_EQ(received, "querydata");
}

// A FIFO plays the device node; its reader's open blocks until the port opens it for writing.
TEST_F(PortsTest, UsbPortWritesTheDeviceNode) {
  std::string node = root_ + "/lp0";
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  std::string received;
  std::thread device([&] {
    int fd = open(node.c_str(), O_RDONLY);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) received.append(buf, static_cast<size_t>(n));
    close(fd);
  });
  // 200000 bytes exceed what the FIFO holds, so the writer must wait for the reader instead of
  // failing.
  std::string data = Payload(200000, 3);  // more than the device buffers at once
  ASSERT_TRUE(SendDocument(u"USB:" + plat::FromUtf8(node), data));
  device.join();
  EXPECT_TRUE(received == data);
}

// GetConfigInfo on an IP_ name and on a TCP: name: an IP_ address fills both host and IP and
// defaults to port 9100, while a host name leaves the IP empty.
TEST_F(PortsTest, ConfigInfoOfTcpPorts) {
  struct Case {
    const char16_t* port;
    const char16_t* host;
    const char16_t* ip;
    DWORD number;
  } cases[] = {
      {u"IP_192.168.1.20", u"192.168.1.20", u"192.168.1.20", 9100},
      {u"TCP:printer.example:9101", u"printer.example", u"", 9101},
  };
  CONFIG_INFO_DATA_1 in{};
  in.dwVersion = 1;
  for (const Case& c : cases) {
    HANDLE x = Plat_XcvOpenPort(c.port);
    ASSERT_NE(x, nullptr);
    PORT_DATA_1 out{};
    DWORD needed = 0, status = 0;
    // Too small a buffer says how much is needed.
    ASSERT_TRUE(XcvDataW(x, u"GetConfigInfo", reinterpret_cast<PBYTE>(&in), sizeof(in),
                         reinterpret_cast<PBYTE>(&out), 100, &needed, &status));
    // With 100 bytes the call still returns TRUE; the shortfall shows in status, with needed set
    // to 964.
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, 964u);
    ASSERT_TRUE(XcvDataW(x, u"GetConfigInfo", reinterpret_cast<PBYTE>(&in), sizeof(in),
                         reinterpret_cast<PBYTE>(&out), sizeof(out), &needed, &status));
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(out.sztPortName), c.port);
    EXPECT_EQ(std::u16string(out.sztHostAddress), c.host);
    EXPECT_EQ(std::u16string(out.sztIPAddress), c.ip);
    EXPECT_EQ(out.dwPortNumber, c.number);
    EXPECT_EQ(out.dwProtocol, static_cast<DWORD>(PROTOCOL_RAWTCP_TYPE));
    EXPECT_TRUE(Plat_XcvClose(x));
  }
  // Other ports have no configuration interface: the channel does not open.
  SetLastError(0);
  EXPECT_EQ(Plat_XcvOpenPort(u"USB:/dev/usb/lp0"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(Plat_XcvOpenPort(u"NUL:"), nullptr);
  // A closed channel is gone.
  HANDLE x = Plat_XcvOpenPort(u"TCP:printer.example:9101");
  ASSERT_NE(x, nullptr);
  DWORD needed = 0, status = 0;
  EXPECT_TRUE(Plat_XcvClose(x));
  // After Plat_XcvClose the handle is no longer known, so XcvDataW refuses it.
  EXPECT_FALSE(Plat_IsXcvHandle(x));
  EXPECT_FALSE(XcvDataW(x, u"GetConfigInfo", nullptr, 0, nullptr, 0, &needed, &status));
}

}  // namespace
}  // namespace lmtest
