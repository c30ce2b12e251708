// The port monitor of the stand-in: one monitor table serving every port
// kind the machine knows.
//   FILE:path         the job is appended to a file
//   TCP:host:port     raw socket to a network printer (also "IP_host" and
//                     "IP_host:port", the standard TCP/IP port names; port
//                     9100 when none is given)
//   USB:/dev/usb/lpN  the printer's device node, read and write
//   LPT1: ...         the parallel port device /dev/lp0 ...
//   SIM:name          the printer simulator's Unix socket in the root
//   NUL: (NUL, NULL)  discards everything
// OpenPort only checks the name; StartDocPort opens the file, device or
// connection and EndDocPort closes it, so that a printer sees one
// connection per job and a port that cannot be reached fails the document
// with the reason in the last error.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "../../../tools/printersim/sim_port.h"
#include "../internal.h"
#include "ports.h"
#include "winsplp.h"

namespace plat::ports {
namespace {

constexpr DWORD kReadTimeoutMs = 1000;
std::atomic<DWORD> g_writeTimeoutMs{30000};

struct Port {
  PortAddress address;
  int fd = -1;
};

std::mutex& Lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<Port*>& Live() {
  static auto* s = new std::set<Port*>;
  return *s;
}

Port* Find(HANDLE h) {
  std::lock_guard<std::mutex> lk(Lock());
  auto* p = static_cast<Port*>(h);
  if (!h || !Live().count(p)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p;
}

bool Fail(DWORD err) {
  SetLastError(err);
  return false;
}

// Waits until fd is ready for events; false on time-out (ERROR_TIMEOUT)
// or error.
bool WaitReady(int fd, short events, DWORD timeoutMs) {
  pollfd pfd{fd, events, 0};
  int rc;
  do rc = poll(&pfd, 1, static_cast<int>(timeoutMs));
  while (rc < 0 && errno == EINTR);
  if (rc == 0) SetLastError(ERROR_TIMEOUT);
  if (rc < 0) SetLastError(ErrnoToWin(errno));
  return rc > 0;
}

// Connects a non-blocking socket within the write time-out.
bool ConnectWithin(int fd, const sockaddr* addr, socklen_t len, int* err) {
  if (connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS) {
    *err = errno;
    return false;
  }
  if (!WaitReady(fd, POLLOUT, g_writeTimeoutMs.load())) {
    *err = ETIMEDOUT;
    return false;
  }
  socklen_t size = sizeof(*err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, err, &size) != 0) *err = errno;
  return *err == 0;
}

int ConnectTcp(const std::string& host, const std::string& service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    Trace("port: cannot resolve %s: %s", host.c_str(), gai_strerror(rc));
    SetLastError(ERROR_BAD_NETPATH);
    return -1;
  }
  int fd = -1;
  int err = ECONNREFUSED;
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (ConnectWithin(fd, a->ai_addr, a->ai_addrlen, &err)) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) SetLastError(err == ETIMEDOUT ? ERROR_TIMEOUT : ErrnoToWin(err));
  return fd;
}

int ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastError(ErrnoToWin(errno));
    return -1;
  }
  int err = 0;
  if (!ConnectWithin(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr), &err)) {
    close(fd);
    SetLastError(err == ETIMEDOUT ? ERROR_TIMEOUT : ErrnoToWin(err));
    return -1;
  }
  return fd;
}

int OpenDevice(const PortAddress& a) {
  switch (a.kind) {
    case PortKind::File: {
      int fd = open(a.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd < 0) SetLastError(ErrnoToWin(errno));
      return fd;
    }
    case PortKind::Usb: {
      // Non-blocking, so that a printer that stops reading makes the write
      // time out instead of hanging the job.
      int fd = open(a.path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = open(a.path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) SetLastError(ErrnoToWin(errno));
      return fd;
    }
    case PortKind::Tcp: return ConnectTcp(a.host, std::to_string(a.port));
    case PortKind::Sim: return ConnectUnix(SimPort_SocketPath(Plat_GetRoot(), a.path));
    case PortKind::Nul: return -1;
  }
  return -1;
}

void CloseDevice(Port* p) {
  if (p->fd < 0) return;
  if (p->address.kind == PortKind::Tcp || p->address.kind == PortKind::Sim) shutdown(p->fd, SHUT_WR);
  close(p->fd);
  p->fd = -1;
}

bool IsSocket(const Port* p) { return p->address.kind == PortKind::Tcp || p->address.kind == PortKind::Sim; }

BOOL WINAPI OpenPort(LPWSTR pName, PHANDLE pHandle) {
  if (!pHandle) return Fail(ERROR_INVALID_PARAMETER);
  PortAddress a;
  if (!ParsePortName(pName, &a)) return Fail(ERROR_UNKNOWN_PORT);
  auto* p = new Port;
  p->address = std::move(a);
  std::lock_guard<std::mutex> lk(Lock());
  Live().insert(p);
  *pHandle = p;
  return TRUE;
}

BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  (void)pPrinterName;
  (void)JobId;
  (void)pDocInfo;
  Port* p = Find(hPort);
  if (!p) return FALSE;
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  if (p->fd >= 0) return Fail(ERROR_BUSY);
  if (p->address.kind == PortKind::Nul) return TRUE;
  p->fd = OpenDevice(p->address);
  if (p->fd < 0) {
    DWORD err = GetLastError();
    Trace("port: cannot open %s (error %u)", plat::ToUtf8(p->address.name).c_str(), static_cast<unsigned>(err));
    return Fail(err ? err : ERROR_CANTOPEN);
  }
  return TRUE;
}

BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  Port* p = Find(hPort);
  if (!p) return FALSE;
  if (!pcbWritten || (!pBuffer && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
  *pcbWritten = 0;
  if (p->address.kind == PortKind::Nul) {
    *pcbWritten = cbBuf;
    return TRUE;
  }
  if (p->fd < 0) return Fail(ERROR_INVALID_HANDLE);
  DWORD done = 0;
  while (done < cbBuf) {
    ssize_t n = IsSocket(p) ? send(p->fd, pBuffer + done, cbBuf - done, MSG_NOSIGNAL)
                            : write(p->fd, pBuffer + done, cbBuf - done);
    if (n > 0) {
      done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A printer that takes nothing for the write time-out fails the
      // write with what was taken so far.
      if (WaitReady(p->fd, POLLOUT, g_writeTimeoutMs.load())) continue;
      *pcbWritten = done;
      return FALSE;
    }
    // A closed connection or a removed device fails at once.
    *pcbWritten = done;
    return Fail(n < 0 ? ErrnoToWin(errno) : ERROR_WRITE_FAULT);
  }
  *pcbWritten = done;
  return TRUE;
}

BOOL WINAPI ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  Port* p = Find(hPort);
  if (!p) return FALSE;
  if (!pcbRead || (!pBuffer && cbBuffer)) return Fail(ERROR_INVALID_PARAMETER);
  *pcbRead = 0;
  // Files and the NUL port have nothing to say; a printer that does not
  // answer within the read time-out gives 0 bytes.
  if (p->fd < 0 || p->address.kind == PortKind::File || cbBuffer == 0) return TRUE;
  if (!WaitReady(p->fd, POLLIN, kReadTimeoutMs)) return TRUE;
  ssize_t n;
  do n = read(p->fd, pBuffer, cbBuffer);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TRUE;
  if (n < 0) return Fail(ErrnoToWin(errno));
  *pcbRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WINAPI EndDocPort(HANDLE hPort) {
  Port* p = Find(hPort);
  if (!p) return FALSE;
  CloseDevice(p);
  return TRUE;
}

BOOL WINAPI ClosePort(HANDLE hPort) {
  Port* p = nullptr;
  {
    std::lock_guard<std::mutex> lk(Lock());
    auto* q = static_cast<Port*>(hPort);
    if (!hPort || !Live().erase(q)) return Fail(ERROR_INVALID_HANDLE);
    p = q;
  }
  CloseDevice(p);
  delete p;
  return TRUE;
}

MONITOR g_monitor = {
    nullptr,       // EnumPorts
    OpenPort,      // OpenPort
    nullptr,       // OpenPortEx (a port monitor is opened directly)
    StartDocPort,  // StartDocPort
    WritePort,     // WritePort
    ReadPort,      // ReadPort
    EndDocPort,    // EndDocPort
    ClosePort,     // ClosePort
    nullptr,       // AddPort
    nullptr,       // AddPortEx
    nullptr,       // ConfigurePort
    nullptr,       // DeletePort
    nullptr,       // GetPrinterDataFromPort
    nullptr,       // SetPortTimeOuts
    XcvOpenPort,   // XcvOpenPort
    XcvDataPort,   // XcvDataPort
    XcvClosePort,  // XcvClosePort
};

}  // namespace
}  // namespace plat::ports

extern "C" LPMONITOR Plat_GetPortMonitor(void) { return &plat::ports::g_monitor; }

extern "C" void Plat_SetPortWriteTimeout(DWORD milliseconds) {
  plat::ports::g_writeTimeoutMs = milliseconds ? milliseconds : 1;
}
