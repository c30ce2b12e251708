// A printer in power-save mode wakes on a 20-byte UDP packet (0x90 0x00
// 0x11, then zeros) sent to port 55555 and announces itself to the sender on
// this machine:
// a datagram whose bytes from offset 8 hold the printer's address as
// zero-ended text. The simulator listens on the loopback address only, so
// nothing reaches it, or leaves it, from another host.
#include "wakeup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kDefaultPort = 55555;
constexpr size_t kPacketSize = 20;
constexpr size_t kAddressOffset = 8;
constexpr unsigned char kSignature[3] = {0x90, 0x00, 0x11};
constexpr const char* kPrinterAddress = "127.0.0.1";

int PortFromEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return kDefaultPort;
  const long port = std::strtol(v, nullptr, 10);
  return port > 0 && port < 65536 ? static_cast<int>(port) : kDefaultPort;
}

void Serve(int fd, int announcePort) {
  for (;;) {
    unsigned char buf[256];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    if (static_cast<size_t>(n) != kPacketSize || std::memcmp(buf, kSignature, sizeof kSignature) != 0) continue;
    char sender[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    std::printf("printersim: wake-up packet from %s\n", sender);
    std::fflush(stdout);
    unsigned char announcement[kAddressOffset + 16] = {};
    std::memcpy(announcement + kAddressOffset, kPrinterAddress, std::strlen(kPrinterAddress) + 1);
    // The sender is on this machine (the listener is on loopback only).
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(announcePort));
    ::sendto(fd, announcement, kAddressOffset + std::strlen(kPrinterAddress) + 1, 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
  }
}

}  // namespace

bool Sim_StartWakeupListener() {
  const int port = PortFromEnv("BW_WAKEUP_PORT");
  const int announcePort = PortFromEnv("BW_ANNOUNCE_PORT");
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    std::printf("printersim: no wake-up listener (UDP 127.0.0.1:%d is taken)\n", port);
    return false;
  }
  // The thread lives as long as the simulator.
  std::thread(Serve, fd, announcePort).detach();
  return true;
}
