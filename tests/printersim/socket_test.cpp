// printersim as a networked printer: over TCP on 127.0.0.1 and over the Unix
// socket of a SIM: port it answers the status request with a kind-10 reply
// and the capability request with a kind-20 reply, prints a job sent on the
// same connection, and with --once exits after it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../stream/stream_test_util.h"
#include "sim_port.h"
#include "simstream.h"
#include "stream.h"

using namespace streamtest;

namespace {

// Runs the simulator as a child with its standard output piped back. The constructor blocks until
// a line containing "listening" or end of output. The destructor stops a child that is still
// running with SIGTERM.
struct Sim {
  pid_t pid = -1;
  FILE* out = nullptr;
  std::string listening;
  explicit Sim(const std::vector<std::string>& args) {
    int fds[2];
    // If the pipe fails, pid stays -1 and listening stays empty, so the caller's check on
    // listening fails.
    if (pipe(fds) != 0) return;
    pid = fork();
    // In the child, stdout goes to the pipe before exec. Exit code 127 marks an exec that failed.
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      std::vector<char*> argv = {const_cast<char*>(PRINTERSIM_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(PRINTERSIM_EXE, argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fdopen(fds[0], "r");
    // Other notes may come first; the simulator is ready once it listens.
    char line[512];
    // Keeps the last line read and stops at the first one that contains "listening".
    while (listening.find("listening") == std::string::npos && fgets(line, sizeof line, out) != nullptr)
      listening = line;
  }
  int Wait() {
    int status = 0;
    // Polls 500 times at 20 ms. It returns the exit code, -1 for a signal death or -2 on timeout,
    // and clears pid so the destructor does not kill an exited child.
    for (int i = 0; i < 500; ++i) {  // at most 10 s
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20000);
    }
    return -2;
  }
  ~Sim() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out != nullptr) fclose(out);
  }
};

bool SendAll(int fd, const std::string& s) {
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A short send counts
  // as failure.
  return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

std::vector<uint8_t> ReadReply(int fd) {
  std::vector<uint8_t> r(512);
  pollfd p{fd, POLLIN, 0};
  // Waits up to 5 s, then does a single recv of at most 512 bytes. A timeout or error gives an
  // empty reply.
  if (poll(&p, 1, 5000) != 1) return {};
  const ssize_t n = recv(fd, r.data(), r.size(), 0);
  r.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return r;
}

int16_t I16(const std::vector<uint8_t>& r, size_t at) { return static_cast<int16_t>(r[at] | (r[at + 1] << 8)); }

// Values of entry i as the language monitor reads them.
std::vector<int> Values(const std::vector<uint8_t>& r, int i) {
  const size_t e = 6 + 8 * static_cast<size_t>(i);
  const int type = I16(r, e + 2), count = I16(r, e + 4), data = I16(r, e + 6);
  // Types 1 and 2 take one byte per value, type 4 takes four, and the rest take two. Out-of-line
  // values are decoded only for type 3.
  const int size = type == 1 || type == 2 ? 1 : (type == 4 ? 4 : 2);
  std::vector<int> v;
  for (int j = 0; j < count; ++j) {
    if (size * count <= 2) {
      v.push_back(data);
    } else if (type == 3) {
      v.push_back(I16(r, static_cast<size_t>(data) + 2 * j));
    }
  }
  return v;
}

// Builds a complete job: a job header, one 8 by 2 page whose header claims 9 black dots over a
// 2-byte payload, and a close block.
std::string SmallJob() {
  std::vector<PjlLine> lines;
  PjlJobParams p;
  p.jobName = "1";
  p.docName = "doc";
  PJL_BuildStartJobType2(p, lines);
  std::string s = PJL_JoinLines(lines);
  PageHeaderParams h;
  h.width = 8;
  h.height = 2;
  h.rawSize = 2;
  h.payloadLen = 2;
  h.blackDots = 9;
  GdiPageHeader gh;
  PJL_PackPageHeader(h, &gh);
  s.append(reinterpret_cast<const char*>(&gh), sizeof gh);
  s += std::string("\xFF\x01", 2);
  PjlCloseParams c;
  c.docName = "doc";
  c.pageCount = 1;
  // The close block is given the byte count of everything before it.
  s += PJL_BuildCloseJobType2(c, static_cast<uint32_t>(s.size()), nullptr);
  return s;
}

TEST(PrintersimSocket, StatusCapabilityAndAJobOnOneConnection) {
  // The same exchange runs once over TCP and once over the SIM port's Unix socket.
  for (const bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "tcp" : "SIM port");
    TempDir dir;
    std::system(("mkdir -p '" + dir.path + "/Temp'").c_str());
    const std::string outDir = dir.path + "/out";
    // With --tcp 0 the port is chosen at bind time. It is read back from the listening line after
    // its last colon.
    Sim sim(tcp ? std::vector<std::string>{"--tcp", "0", "--once", "--out", outDir}
                : std::vector<std::string>{"--root", dir.path, "--name", "t1", "--once", "--out", outDir});
    ASSERT_NE(sim.listening.find("listening on"), std::string::npos) << sim.listening;

    int fd = -1;
    if (tcp) {
      const int port = std::atoi(sim.listening.substr(sim.listening.rfind(':') + 1).c_str());
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    } else {
      // The socket path comes from the root and printer name given to the simulator.
      const std::string path = SimPort_SocketPath(dir.path, "t1");
      fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strcpy(a.sun_path, path.c_str());
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }

    ASSERT_TRUE(SendAll(fd, kSimStatusRequest));
    const std::vector<uint8_t> status = ReadReply(fd);
    ASSERT_GE(status.size(), 7u);
    EXPECT_LE(status.size(), 96u);
    EXPECT_EQ(I16(status, 2), 10);
    const int n = I16(status, 4);
    ASSERT_GE(status.size(), 6u + 8u * n);
    bool sawTrayPaper = false;
    for (int i = 0; i < n; ++i) {
      // Looks for the tray-paper tag. The default state reports 1 for each tray.
      if (I16(status, 6 + 8 * i) == 11) {
        sawTrayPaper = true;
        EXPECT_EQ(Values(status, i), (std::vector<int>{1, 1, 1}));
      }
      EXPECT_NE(I16(status, 6 + 8 * i), 9);  // no cover open in the default state
    }
    EXPECT_TRUE(sawTrayPaper);

    ASSERT_TRUE(SendAll(fd, kSimCapabilityRequest));
    const std::vector<uint8_t> caps = ReadReply(fd);
    // The capability reply must hold 11 entries, which is why Values can index them by position.
    ASSERT_GE(caps.size(), 6u + 8 * 11);
    EXPECT_LT(caps.size(), 512u);
    EXPECT_EQ(I16(caps, 2), 20);
    EXPECT_EQ(I16(caps, 4), 11);
    // These indexes are entry positions, not tags.
    EXPECT_EQ(Values(caps, 1), (std::vector<int>{2}));              // CAP_TRAY
    EXPECT_EQ(Values(caps, 9), (std::vector<int>{2, 3, 5, 9, 10}));  // CAP_FEATURE
    EXPECT_EQ(Values(caps, 10), (std::vector<int>{30}));             // CAP_PPM

    ASSERT_TRUE(SendAll(fd, SmallJob()));
    // Closing the socket ends the connection. With --once the simulator then exits, and it must
    // exit with 0.
    close(fd);
    EXPECT_EQ(sim.Wait(), 0);
    std::ifstream f(outDir + "/job-0001/report.json");
    ASSERT_TRUE(f.good());
    const nlohmann::json r = nlohmann::json::parse(f);
    EXPECT_EQ(r["error_count"], 0) << r.dump(1);
    // The report must show the 9 black dots that the page header claims.
    EXPECT_EQ(r["pages"][0]["decoded_black_dots"], 9);
  }
}

}  // namespace
