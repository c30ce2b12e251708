// Network utilities: the UDP wake-up of a printer in power-save mode (as a
// broadcast on the local segment, or sent directly), the ICMP echo that
// tells when it answers, the MAC address that decides between the two,
// and the host address of a standard TCP/IP port.
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "dbglog.h"
#include "interface.h"
#include "misc.h"

// Both Broadcast and SendRemoteWeakup send this packet. Only its first three bytes are listed;
// aggregate initialization sets the other WAKEUP_PACKET_SIZE - 3 bytes to zero.
const BYTE g_WakeupPacket[WAKEUP_PACKET_SIZE] = {0x90, 0x00, 0x11};

namespace {

// Broadcast waits this long for its receiver thread before it sets the stop flag. BroadcastWait
// uses a positive test-hook value in its place.
constexpr DWORD kBroadcastWaitMs = 10000;
// The receiver pauses this long after each announcement. It sleeps in 50 ms steps, so it notices a
// stop request within about 50 ms.
constexpr DWORD kReceiverPauseMs = 500;
constexpr int kAnnouncementMax = 256;
// The address text of an announcement starts at this byte. Datagrams of 8 bytes or fewer are
// dropped: a 20-byte datagram gives 12 characters of address.
constexpr int kAnnouncementAddressOffset = 8;
// This buffer takes one raw ICMP datagram, which arrives with its IPv4 header in front.
constexpr int kReplyMax = 321;
// Each Ping round waits this long for a reply in total, not per packet received.
constexpr int kPingWaitMs = 1000;
constexpr const char* kDefaultBroadcast = "255.255.255.255";
// Net_GetBroadcastAddress uses this loopback destination when BW_TEST asks for it, so test
// wake-ups stay on the machine.
constexpr const char* kTestBroadcast = "127.0.0.1";

// Echo identifiers and sequence numbers: process-wide, from 1.
std::atomic<WORD> g_echoId{1};
// SendEchoRequest post-increments g_echoId and g_echoSequence, so each request takes the current
// value and advances it. The WORD wraps from 65535 to 0.
std::atomic<WORD> g_echoSequence{1};
// Each announcement the receiver accepts adds one. Nothing here resets it, so it counts across
// Broadcast calls.
std::atomic<int> g_announcements{0};

// Zero-initialized, so every default applies until Net_SetTestHooks is called.
NetTestHooks g_hooks = {};

// A hook port of zero or less falls back to WAKEUP_PORT. With no hooks, packets go to 55555 and
// announcements are read on the same 55555.
int WakeupPort() { return g_hooks.wakeupPort > 0 ? g_hooks.wakeupPort : WAKEUP_PORT; }
int AnnouncePort() { return g_hooks.announcePort > 0 ? g_hooks.announcePort : WAKEUP_PORT; }
DWORD BroadcastWait() { return g_hooks.broadcastWaitMs > 0 ? g_hooks.broadcastWaitMs : kBroadcastWaitMs; }

std::string AddressText(const sockaddr_in& a) {
  // The buffer is zeroed, so a failed inet_ntop yields an empty string rather than garbage.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
  return text;
}

// IPv4 addresses of the computer's own host name.
int OwnAddresses(std::vector<sockaddr_in>* out) {
  // Passing size - 1 keeps the last byte zero, so the name stays terminated even when gethostname
  // truncates it.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) {
    DBG_Msg(DBG_ERROR, "gethostname fail! error = %d", errno);
    return NET_ERR_SOCKET;
  }
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  // With the socket type fixed, getaddrinfo lists each address once rather than once per socket
  // type. Results are appended; out is not cleared.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  // A gethostname failure returns NET_ERR_SOCKET and a lookup failure returns NET_ERR_HOSTNAME.
  // Either one stops Broadcast and SendRemoteWeakup before anything is sent.
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) {
    DBG_Msg(DBG_ERROR, "gethostbyname fail! host = %s", name);
    return NET_ERR_HOSTNAME;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    sockaddr_in addr;
    memcpy(&addr, a->ai_addr, sizeof(addr));
    DBG_Msg(DBG_INFO, "own address %s", AddressText(addr).c_str());
    out->push_back(addr);
  }
  freeaddrinfo(list);
  return NET_OK;
}

// Only the first IPv4 result is kept, with port zero. A null host or a failed lookup returns false
// and leaves out untouched.
bool Resolve(const char* host, sockaddr_in* out) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (!host || getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
  memcpy(out, list->ai_addr, sizeof(*out));
  freeaddrinfo(list);
  return true;
}

// All-zero is treated as "no address", both for the recorded MacAddr value and for a resolved
// result.
bool IsZeroMac(const BYTE* mac) {
  for (int i = 0; i < 6; ++i)
    if (mac[i]) return false;
  return true;
}

// The hardware address of the interface that holds this address, when it
// is one of the computer's own.
bool OwnInterfaceMac(in_addr address, BYTE* mac) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  // The loop stops at the first interface holding the address. A socket failure ends the search
  // with false.
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != address.s_addr) continue;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) break;
    ifreq req = {};
    snprintf(req.ifr_name, sizeof(req.ifr_name), "%s", i->ifa_name);
    if (ioctl(s, SIOCGIFHWADDR, &req) == 0) {
      memcpy(mac, req.ifr_hwaddr.sa_data, 6);
      found = true;
    }
    close(s);
  }
  freeifaddrs(list);
  return found;
}

// The kernel's ARP table entry of an address ("0x2" = complete).
bool ArpTableMac(const std::string& ip, BYTE* mac) {
  FILE* f = fopen("/proc/net/arp", "r");
  if (!f) return false;
  char line[512];
  bool found = false;
  if (!fgets(line, sizeof(line), f)) {
    fclose(f);
    return false;
  }
  while (!found && fgets(line, sizeof(line), f)) {
    char address[64], hwType[16], flags[16], hw[64];
    if (sscanf(line, "%63s %15s %15s %63s", address, hwType, flags, hw) != 4) continue;
    // The flags column is parsed as hex: "0x2" gives 2 and is accepted, while "0x0" marks an
    // incomplete entry and is skipped.
    if (ip != address || strtoul(flags, nullptr, 16) == 0) continue;
    unsigned v[6];
    if (sscanf(hw, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) continue;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<BYTE>(v[i]);
    found = true;
  }
  fclose(f);
  return found;
}

// Asks the kernel to resolve an address: one datagram to the discard port
// makes it send the ARP request; the answer lands in its table.
void PokeArp(const sockaddr_in& target) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return;
  sockaddr_in to = target;
  // Port 9 with a zero-length datagram and MSG_DONTWAIT never blocks, and errors are ignored.
  // MISC_GetMacAddr then polls the ARP table for the result.
  to.sin_port = htons(9);
  sendto(s, "", 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(s);
}

// The receiving thread of Broadcast: announcements from printers that woke.
DWORD WINAPI Receiver(LPVOID parameter) {
  // Broadcast owns the context and keeps it alive until it has joined this thread, so the stop
  // flag and startTick stay readable.
  BroadcastContext* context = static_cast<BroadcastContext*>(parameter);
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    DBG_TagErr("Receiver", "socket fail!");
    return 0;
  }
  const int one = 1;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0) {
    DBG_TagErr("Receiver", "setsockopt Error!");
    close(s);
    return 0;
  }
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  // Binds on every interface. If socket, setsockopt or bind fails, the thread exits at once, which
  // ends Broadcast's first wait early.
  addr.sin_port = htons(static_cast<uint16_t>(AnnouncePort()));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    DBG_TagErr("Receiver", "bind Error!");
    close(s);
    return 0;
  }
  while (!context->stop.load()) {
    pollfd p = {s, POLLIN, 0};
    // The 100 ms poll timeout bounds how long a stop request can go unseen while idle.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[kAnnouncementMax + 1] = {};
    ssize_t n = recv(s, buf, kAnnouncementMax, 0);
    if (n <= kAnnouncementAddressOffset) continue;
    // The buffer is kAnnouncementMax + 1 bytes, so terminating at n always fits and the address
    // text ends at the datagram's end.
    buf[n] = 0;
    const char* address = buf + kAnnouncementAddressOffset;
    ++g_announcements;
    // The single echo's result is ignored. It can hold this thread for up to kPingWaitMs before
    // the stop flag is checked again.
    Ping(nullptr, 1, address);
    DBG_TagMsg("Receiver", "IP %s", address);
    // Unsigned tick subtraction keeps the elapsed time right across a tick wrap.
    DBG_TagMsg("Receiver", "%u seconds", static_cast<unsigned>((GetTickCount() - context->startTick) / 1000));
    for (DWORD waited = 0; waited < kReceiverPauseMs && !context->stop.load(); waited += 50) Sleep(50);
  }
  close(s);
  return 0;
}

}  // namespace

// A null argument restores all defaults. The hooks are copied, so the caller's struct need not
// outlive the call.
void Net_SetTestHooks(const NetTestHooks* hooks) { g_hooks = hooks ? *hooks : NetTestHooks{}; }
int Net_AnnouncementsSeen(void) { return g_announcements.load(); }

void Net_GetBroadcastAddress(HANDLE hPrinter, char* out, int size) {
  if (!out || size <= 0) return;
  // Under the test harness nothing may leave the machine: loopback.
  const char* env = getenv("BW_TEST");
  std::string address = env && *env && strcmp(env, "0") != 0 ? kTestBroadcast : kDefaultBroadcast;
  WCHAR text[64] = {};
  // The printer-data value wins. The driver setting is read only when printer data yields nothing,
  // and neither source is read without a printer handle.
  if (hPrinter && MISC_GetPrinterDataString(hPrinter, u"BroadcastAddress", text, sizeof(text)) > 0) {
    address = plat::ToUtf8(text);
  } else {
    WCHAR reg[64] = {};
    if (hPrinter && MISC_GetStringFromDriverSetting(hPrinter, u"BroadcastAddress", reg, sizeof(reg)) && reg[0])
      address = plat::ToUtf8(reg);
  }
  // snprintf truncates to size - 1 characters and always terminates.
  snprintf(out, static_cast<size_t>(size), "%s", address.c_str());
}

// Pairs of bytes are summed as little-endian words and the total is complemented. For bytes 01 02
// the word is 0x0201, so the result is 0xFDFE.
WORD Net_Checksum(const BYTE* data, int len) {
  uint32_t sum = 0;
  int i = 0;
  for (; i + 1 < len; i += 2) sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
  if (i < len) sum += data[i];
  // Two folds are needed because the first can carry. A sum of 0x1FFFF folds to 0x10000, then to
  // 0x10001, and complements to 0xFFFE.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<WORD>(~sum & 0xFFFF);
}

void Net_BuildEchoRequest(BYTE* packet, WORD id, WORD sequence, DWORD tick) {
  // Zeroing first also clears the checksum field at bytes 2-3, which must be zero while the
  // checksum is computed over all 45 bytes.
  memset(packet, 0, ECHO_REQUEST_SIZE);
  packet[0] = 8;  // echo request
  packet[1] = 0;
  // The identifier goes at 4, the sequence at 6 and the tick at 9, all copied in host byte order.
  // Bytes 13-44 hold 0x20 to 0x3F.
  memcpy(packet + 4, &id, 2);
  memcpy(packet + 6, &sequence, 2);
  packet[8] = 0;
  memcpy(packet + 9, &tick, 4);
  for (int i = 0; i < 32; ++i) packet[13 + i] = static_cast<BYTE>(0x20 + i);
  WORD sum = Net_Checksum(packet, ECHO_REQUEST_SIZE);
  memcpy(packet + 2, &sum, 2);
}

int SendEchoRequest(void* context, int sock, const void* address) {
  (void)context;
  BYTE packet[ECHO_REQUEST_SIZE];
  // The identifier and sequence are post-incremented here, so the Ping that called this must read
  // g_echoId beforehand to know which id the reply carries.
  Net_BuildEchoRequest(packet, g_echoId++, g_echoSequence++, GetTickCount());
  ssize_t n = sendto(sock, packet, sizeof(packet), 0, static_cast<const sockaddr*>(address), sizeof(sockaddr_in));
  if (n < 0) DBG_TagErr("SendEchoRequest", "sendto fail! error = %d", errno);
  // A failed send counts as 0 bytes, and Ping ignores the return anyway.
  return n < 0 ? 0 : static_cast<int>(n);
}

int Ping(void* context, int count, const char* host) {
  DBG_Scope scope("Ping");
  // A raw ICMP socket delivers replies with their IPv4 header, which the reply parsing below
  // strips.
  int s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (s < 0) {
    DBG_Msg(DBG_ERROR, "raw socket fail! error = %d (echo requests need the right to open raw sockets)", errno);
    return PING_NO_SOCKET;
  }
  sockaddr_in target = {};
  if (!Resolve(host, &target)) {
    DBG_Msg(DBG_ERROR, "unknown host %s", host ? host : "");
    close(s);
    return PING_NO_HOST;
  }
  // The result stays NET_OK only if every round is answered. One missed round gives PING_TIMEOUT,
  // yet later rounds still run.
  int result = NET_OK;
  for (int round = 0; round < count; ++round) {
    // This equals the id SendEchoRequest is about to use, because g_echoId++ hands out the old
    // value.
    const WORD id = g_echoId.load();
    const DWORD sent = GetTickCount();
    SendEchoRequest(context, s, &target);
    bool answered = false;
    for (;;) {
      // The remaining time is recomputed after each packet so unrelated traffic cannot stretch the
      // round. At 300 ms elapsed, poll waits 700 ms more.
      const DWORD elapsed = GetTickCount() - sent;
      if (elapsed >= static_cast<DWORD>(kPingWaitMs)) break;
      pollfd p = {s, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kPingWaitMs - elapsed)) <= 0) break;
      BYTE reply[kReplyMax];
      sockaddr_in from = {};
      socklen_t fromLen = sizeof(from);
      ssize_t n = recvfrom(s, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 20) continue;
      // The low nibble of the first byte counts 4-byte words: 0x45 gives a 20-byte header. At
      // least 8 more bytes are needed for the ICMP header.
      const int headerLen = (reply[0] & 0x0F) * 4;
      if (n < headerLen + 8) continue;
      const BYTE* icmp = reply + headerLen;
      WORD replyId = 0;
      memcpy(&replyId, icmp + 4, 2);
      // Only the echo reply to this request counts (a loopback socket also
      // sees the request itself).
      if (icmp[0] != 0 || replyId != id || from.sin_addr.s_addr != target.sin_addr.s_addr) continue;
      DBG_Msg(DBG_INFO, "Reply %d from %s: time = %u ms, TTL = %d", round + 1, AddressText(from).c_str(),
              static_cast<unsigned>(GetTickCount() - sent), reply[8]);
      answered = true;
      break;
    }
    if (!answered) {
      DBG_Msg(DBG_INFO, "Request Timed Out");
      result = PING_TIMEOUT;
    }
  }
  close(s);
  return result;
}

int Broadcast(BroadcastContext* context) {
  DBG_Scope scope("Broadcast");
  // A null context does nothing and reports success.
  if (!context) return NET_OK;
  context->stop = 0;
  context->startTick = GetTickCount();
  // The receiver starts before any packet is sent, so a quick announcement is not missed. If
  // CreateThread fails, packets are still sent but nothing is awaited.
  context->hThread = CreateThread(nullptr, 0, Receiver, context, 0, &context->threadId);
  if (context->hThread) SetThreadPriority(context->hThread, THREAD_PRIORITY_HIGHEST);

  sockaddr_in destination = {};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(static_cast<uint16_t>(WakeupPort()));
  const char* to = context->broadcastAddress[0] ? context->broadcastAddress : kDefaultBroadcast;
  int rc = NET_OK;
  // A bad address skips sending, but Broadcast still waits for the receiver below.
  if (inet_pton(AF_INET, to, &destination.sin_addr) != 1) {
    DBG_Msg(DBG_ERROR, "bad broadcast address %s", to);
    rc = NET_ERR_SOCKET;
  }
  std::vector<sockaddr_in> own;
  if (rc == NET_OK) rc = OwnAddresses(&own);
  // One socket per own address, bound to source port 7000 on that address, sends one packet out
  // from each address. The first failure stops the remaining sends.
  for (size_t i = 0; rc == NET_OK && i < own.size(); ++i) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
      DBG_Msg(DBG_ERROR, "socket fail!");
      rc = NET_ERR_SOCKET;
      break;
    }
    sockaddr_in local = own[i];
    local.sin_port = htons(WAKEUP_SOURCE_PORT);
    const int one = 1;
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      DBG_Msg(DBG_ERROR, "bind Error!");
      rc = NET_ERR_SOCKET;
    } else if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0) {
      DBG_Msg(DBG_ERROR, "setsockopt Error!");
      rc = NET_ERR_SOCKET;
    } else if (sendto(s, g_WakeupPacket, WAKEUP_PACKET_SIZE, 0, reinterpret_cast<sockaddr*>(&destination),
                      sizeof(destination)) != WAKEUP_PACKET_SIZE) {
      DBG_Msg(DBG_ERROR, "sendto Error!");
      rc = NET_ERR_SOCKET;
    }
    close(s);
  }
  if (context->hThread) {
    // Waits the full period unless the receiver has already exited, then signals stop and allows
    // up to 5 s, which covers a receiver still inside a one-second Ping.
    WaitForSingleObject(context->hThread, BroadcastWait());
    context->stop = 1;
    WaitForSingleObject(context->hThread, 5000);
    CloseHandle(context->hThread);
    context->hThread = nullptr;
  }
  DBG_Msg(DBG_INFO, "rc = %d", rc);
  return rc;
}

// Looking up the host's own addresses only checks that its name resolves; the list is not used. A
// failed conversion returns NET_OK without sending, and a socket failure returns -2.
int SendRemoteWeakup(LPCWSTR hostAddress) {
  DBG_Scope scope("SendRemoteWeakup");
  std::vector<sockaddr_in> own;
  int rc = OwnAddresses(&own);
  if (rc != NET_OK) return rc;
  char host[MAX_NETWORKNAME_LEN * 2 + 1] = {};
  if (!hostAddress || WideCharToMultiByte(CP_ACP, 0, hostAddress, -1, host, sizeof(host), nullptr, nullptr) <= 0) {
    DBG_Msg(DBG_ERROR, "Convert Printer IP failed");
    return NET_OK;
  }
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    DBG_Msg(DBG_ERROR, "socket fail!");
    return -2;
  }
  sockaddr_in to = {};
  if (!Resolve(host, &to)) {
    DBG_Msg(DBG_ERROR, "connect Error!");
    close(s);
    return NET_ERR_SOCKET;
  }
  to.sin_port = htons(static_cast<uint16_t>(WakeupPort()));
  // Connecting a UDP socket does no handshake. It only fixes the destination so send can be used.
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    DBG_Msg(DBG_ERROR, "connect Error!");
    close(s);
    return NET_ERR_SOCKET;
  }
  if (send(s, g_WakeupPacket, WAKEUP_PACKET_SIZE, 0) != WAKEUP_PACKET_SIZE) {
    DBG_Msg(DBG_ERROR, "sendto Error!");
    close(s);
    return NET_ERR_SOCKET;
  }
  close(s);
  return NET_OK;
}

// A host without a dot is looked up by name, using the first IPv4 result; a dotted host must parse
// as an IPv4 address. The MAC is then looked for among own interfaces, then the ARP table, then
// after an ARP poke.
BOOL MISC_GetMacAddr(const char* host, BYTE* mac, int size) {
  DBG_Scope scope("MISC_GetMacAddr");
  if (!host || !mac || size < 6) return FALSE;
  sockaddr_in target = {};
  if (!strchr(host, '.')) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    int e = getaddrinfo(host, "9100", &hints, &list);
    if (e != 0) {
      DBG_Msg(DBG_ERROR, "getaddrinfo error: %s", gai_strerror(e));
      return FALSE;
    }
    bool found = false;
    for (addrinfo* a = list; a && !found; a = a->ai_next) {
      if (a->ai_family != AF_INET) continue;
      memcpy(&target, a->ai_addr, sizeof(target));
      found = true;
    }
    freeaddrinfo(list);
    if (!found) {
      DBG_Msg(DBG_ERROR, "getaddrinfo error: %s", "no IPv4 address");
      return FALSE;
    }
  } else if (inet_pton(AF_INET, host, &target.sin_addr) != 1) {
    DBG_Msg(DBG_ERROR, "ret error: %d", EINVAL);
    return FALSE;
  }
  target.sin_family = AF_INET;
  BYTE found[6] = {};
  const std::string ip = AddressText(target);
  bool ok = OwnInterfaceMac(target.sin_addr, found) || ArpTableMac(ip, found);
  if (!ok) {
    PokeArp(target);
    // Polls the table 10 times at 20 ms, so an unanswered address costs about 200 ms.
    for (int i = 0; i < 10 && !ok; ++i) {
      Sleep(20);
      ok = ArpTableMac(ip, found);
    }
  }
  if (!ok || IsZeroMac(found)) {
    DBG_Msg(DBG_ERROR, "ret error: %d", ENXIO);
    return FALSE;
  }
  memcpy(mac, found, 6);
  return TRUE;
}

int MISC_GetHostIPAndGetway(char (*out)[NET_ADDRESS_TEXT], int max) {
  DBG_Scope scope("MISC_GetHostIPAndGetway");
  if (!out || max <= 0) return 0;
  if (max > NET_MAX_ADDRESSES) max = NET_MAX_ADDRESSES;
  // Gateways by interface, from the kernel's routing table.
  std::vector<std::pair<std::string, std::string>> gateways;
  if (FILE* f = fopen("/proc/net/route", "r")) {
    char line[512];
    if (fgets(line, sizeof(line), f)) {
      while (fgets(line, sizeof(line), f)) {
        char iface[64];
        unsigned long dest = 0, gateway = 0;
        // The header line is skipped, and rows without a gateway are ignored. The column holds the
        // address's raw 32-bit value, so it goes into s_addr unchanged.
        if (sscanf(line, "%63s %lx %lx", iface, &dest, &gateway) != 3 || gateway == 0) continue;
        in_addr a;
        a.s_addr = static_cast<in_addr_t>(gateway);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, text, sizeof(text));
        gateways.emplace_back(iface, text);
      }
    }
    fclose(f);
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int n = 0;
  std::vector<std::string> seen;
  // max is capped at 100, and the n < 99 test lets one more entry go in before each gateway check.
  for (ifaddrs* i = list; i && n < max && n < NET_MAX_ADDRESSES - 1; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const std::string name = i->ifa_name;
    bool done = false;
    for (const std::string& s : seen) done = done || s == name;
    if (done) continue;  // the adapter's first address only
    seen.push_back(name);
    const std::string ip = AddressText(*reinterpret_cast<sockaddr_in*>(i->ifa_addr));
    // An unset address is not listed, but the interface is still marked as seen and its gateway is
    // still listed.
    if (ip != "0.0.0.0") snprintf(out[n++], NET_ADDRESS_TEXT, "%s", ip.c_str());
    for (const auto& g : gateways) {
      if (g.first != name || n >= max) continue;
      if (g.second != "0.0.0.0") snprintf(out[n++], NET_ADDRESS_TEXT, "%s", g.second.c_str());
      break;
    }
  }
  freeifaddrs(list);
  return n;
}

// Returns TRUE whenever the recorded MAC is missing, not exactly 6 bytes, or all zero. It returns
// FALSE only when that MAC equals the one resolved for a listed own or gateway address.
BOOL MISC_IsSameSegment(HANDLE hPrinter) {
  DBG_Scope scope("MISC_IsSameSegment");
  BYTE recorded[6] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"MacAddr"), &type, recorded, sizeof(recorded), &needed) !=
          ERROR_SUCCESS ||
      needed != sizeof(recorded)) {
    DBG_Msg(DBG_INFO, "GetPrinterData fail!");
    return TRUE;
  }
  if (IsZeroMac(recorded)) {
    DBG_Msg(DBG_INFO, "wrong MAC!");
    return TRUE;
  }
  char addresses[NET_MAX_ADDRESSES][NET_ADDRESS_TEXT] = {};
  const int n = g_hooks.addresses ? g_hooks.addresses(addresses, NET_MAX_ADDRESSES)
                                  : MISC_GetHostIPAndGetway(addresses, NET_MAX_ADDRESSES);
  for (int i = 0; i < n; ++i) {
    BYTE mac[6] = {};
    const BOOL ok = g_hooks.resolver ? g_hooks.resolver(addresses[i], mac, 6) : MISC_GetMacAddr(addresses[i], mac, 6);
    if (ok && memcmp(mac, recorded, 6) == 0) {
      DBG_Msg(DBG_INFO, "printer MAC is %s's: not on this segment", addresses[i]);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL MISC_GetPrinterInfo(HANDLE hPrinter, int* isNetwork, LPWSTR portName, LPWSTR hostAddress) {
  DBG_Scope scope("MISC_GetPrinterInfo");
  // The outputs are cleared first, so every FALSE path leaves isNetwork at 0 and an empty host,
  // except the network-attribute case.
  if (isNetwork) *isNetwork = 0;
  if (hostAddress) hostAddress[0] = 0;
  std::vector<BYTE> buf;
  const PRINTER_INFO_2W* info = MISC_ReadPrinterInfo2(hPrinter, &buf);
  if (!info) return FALSE;
  if (portName) lstrcpynW(portName, info->pPortName ? info->pPortName : u"", MAX_PATH);
  // A printer flagged as a network printer reports isNetwork = 1 but still returns FALSE, because
  // no port host address is read.
  if (info->Attributes & PRINTER_ATTRIBUTE_NETWORK) {
    if (isNetwork) *isNetwork = 1;
    return FALSE;
  }
  if (!(info->Attributes & PRINTER_ATTRIBUTE_LOCAL) || !info->pPortName) return FALSE;
  // The ",XcvPort " prefix opens the port monitor's data channel for this port rather than the
  // printer itself.
  std::u16string object = std::u16string(u",XcvPort ") + info->pPortName;
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(object.data(), &xcv, &defaults)) return FALSE;
  CONFIG_INFO_DATA_1 in = {};
  in.dwVersion = 1;
  PORT_DATA_1 out = {};
  DWORD needed = 0, status = 0;
  BOOL ok = XcvDataW(xcv, u"GetConfigInfo", reinterpret_cast<PBYTE>(&in), sizeof(in), reinterpret_cast<PBYTE>(&out),
                     sizeof(out), &needed, &status) &&
            status == ERROR_SUCCESS;
  ClosePrinter(xcv);
  if (!ok) return FALSE;
  WCHAR host[MAX_NETWORKNAME_LEN + 1] = {};
  // Copying into a buffer one element larger leaves the zeroed last element as the terminator,
  // even when the field is full.
  memcpy(host, out.sztHostAddress, sizeof(out.sztHostAddress));
  if (hostAddress) lstrcpynW(hostAddress, host, MAX_NETWORKNAME_LEN + 1);
  // TRUE means the port configuration was read. isNetwork is set only when that configuration
  // names a host.
  if (host[0]) {
    DBG_Msg(DBG_INFO, "check IP, Is network printer");
    if (isNetwork) *isNetwork = 1;
  }
  return TRUE;
}

int MISC_SetMACbyIP(LPCWSTR printerName) {
  DBG_Scope scope("MISC_SetMACbyIP");
  if (!printerName) return 0;
  std::u16string name(printerName);
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &defaults)) return 0;
  int isNetwork = 0;
  WCHAR port[MAX_PATH] = {};
  WCHAR host[MAX_NETWORKNAME_LEN + 1] = {};
  int rc = 0;
  if (MISC_GetPrinterInfo(printer, &isNetwork, port, host) && host[0]) {
    char hostA[MAX_NETWORKNAME_LEN * 2 + 1] = {};
    if (WideCharToMultiByte(CP_ACP, 0, host, -1, hostA, sizeof(hostA), nullptr, nullptr) <= 0) {
      DBG_Msg(DBG_ERROR, "convert to unicode fail! err code = %d", static_cast<int>(GetLastError()));
    } else if (Ping(nullptr, 2, hostA) != NET_OK) {
      DBG_Msg(DBG_INFO, "printer %s does not answer: MacAddr unchanged", hostA);
    } else {
      BYTE mac[6] = {};
      const BOOL ok = g_hooks.resolver ? g_hooks.resolver(hostA, mac, 6) : MISC_GetMacAddr(hostA, mac, 6);
      if (!ok) {
        DBG_Msg(DBG_INFO, "no MAC for %s: MacAddr unchanged", hostA);
      } else if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"MacAddr"), REG_BINARY, mac, sizeof(mac)) ==
                 ERROR_SUCCESS) {
        // 1 is returned only when the MAC was stored. Every other path leaves the recorded value
        // unchanged and returns 0.
        rc = 1;
      } else {
        DBG_Msg(DBG_ERROR, "set MacAddr fail!");
      }
    }
  }
  ClosePrinter(printer);
  return rc;
}
