// printersim: a printer of this family in software. It reads the printer
// stream from a file, a TCP port on the loopback address or the Unix socket
// of a "SIM:" port, checks its framing, decodes every page, answers status
// and capability requests on the same connection, and leaves a PNG per page
// and a JSON report per job in its output folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim_port.h"
#include "simoutput.h"
#include "simprinter.h"
#include "simstream.h"
#include "wakeup.h"

namespace {

// Set by the SIGINT/SIGTERM handler; the accept and receive loops poll with a 200 ms timeout, so
// they notice it within about that time.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// The machine root as every tool of the system finds it: --root, else the
// environment variable BW_ROOT, else the default root in the user's home.
std::string DefaultRoot() {
  // An empty BW_ROOT counts as unset; with no HOME the root becomes "/.local/share/brinwell/root".
  if (const char* env = std::getenv("BW_ROOT"); env != nullptr && *env != '\0') return env;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/brinwell/root";
}

// Exactly one source is allowed: name, tcpPort (-1 means none) or file; out defaults to a folder
// in the working directory.
struct Options {
  std::string root, name, file, out = "printersim-out", profile, control;
  std::vector<SimFault> faults;
  int tcpPort = -1;
  bool once = false;
  SimParserOptions parser;
};

void Usage() {
  std::fprintf(stderr,
               "usage: printersim [--root DIR] (--name NAME | --tcp PORT | --file PATH) [--out DIR]\n"
               "                  [--profile FILE] [--once] [--aes-key KEY] [--aes-iv IV]\n"
               "                  [--fault FAULT]... [--control FILE]\n"
               "  --name NAME   listen on the SIM:NAME port (<root>/Temp/sim-NAME.sock)\n"
               "  --tcp PORT    listen on 127.0.0.1:PORT (0 picks a free port)\n"
               "  --file PATH   decode a stream file and exit (1 when errors were found)\n"
               "  --once        exit after the connection that carried the first job\n"
               "  --fault F     report a fault: NAME[=ARG][@PAGE], e.g. jam@2 (see README.md)\n"
               "  --control F   faults from file F, read again whenever it changes\n");
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and advances i; an option at the end of the
    // line makes parsing fail.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--root") {
      if (!value(o.root)) return false;
    } else if (a == "--name") {
      if (!value(o.name)) return false;
    } else if (a == "--file") {
      if (!value(o.file)) return false;
    } else if (a == "--out") {
      if (!value(o.out)) return false;
    } else if (a == "--profile") {
      if (!value(o.profile)) return false;
    } else if (a == "--aes-key") {
      if (!value(o.parser.aesKey)) return false;
    } else if (a == "--aes-iv") {
      if (!value(o.parser.aesIV)) return false;
    } else if (a == "--tcp") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      // The whole text must be a number in 0..65535, so "80x" and "70000" are refused, while 0
      // asks the system for a free port.
      if (*end != '\0' || port < 0 || port > 65535) return false;
      o.tcpPort = static_cast<int>(port);
    } else if (a == "--control") {
      if (!value(o.control)) return false;
    } else if (a == "--fault") {
      SimFault f;
      std::string error;
      if (!value(v)) return false;
      if (!Sim_ParseFault(v, f, error)) {
        std::fprintf(stderr, "printersim: %s\n", error.c_str());
        return false;
      }
      o.faults.push_back(f);
    } else if (a == "--once") {
      o.once = true;
    } else {
      // Any unknown argument, a stray positional one included, fails parsing, and main then prints
      // the usage.
      return false;
    }
  }
  // Each term adds 0 or 1: "--name a --tcp 0" gives 2 and is refused, as is no source at all.
  const int sources = !o.name.empty() + (o.tcpPort >= 0) + !o.file.empty();
  return sources == 1;
}

size_t CountErrors(const SimJob& job) {
  size_t n = job.errors.size();
  for (const SimPage& p : job.pages) n += p.errors.size();
  return n;
}

void ReportJob(const Options& o, SimJob& job, size_t* errors) {
  // Writes the job's folder first, then adds its error count to the caller's total and prints one
  // summary line plus one per message; the state reads ended, else cancelled, else incomplete.
  const std::string folder = Sim_WriteJob(o.out, job);
  const size_t e = CountErrors(job);
  *errors += e;
  std::printf("printersim: job %u %s, %zu pages, %zu errors -> %s\n", job.number,
              job.ended ? "ended" : (job.cancelled ? "cancelled" : "incomplete"), job.pages.size(), e,
              folder.c_str());
  for (const std::string& m : job.errors) std::printf("printersim:   job: %s\n", m.c_str());
  for (const SimPage& p : job.pages) {
    for (const std::string& m : p.errors) std::printf("printersim:   page %u: %s\n", p.index, m.c_str());
  }
  std::fflush(stdout);
}

int RunFile(const Options& o) {
  std::ifstream f(o.file, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "printersim: cannot read %s\n", o.file.c_str());
    return 2;
  }
  // The whole file is read into memory and fed in one call; Finish then flushes a job the stream
  // left open.
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
  size_t errors = 0;
  SimEvents ev;
  ev.jobDone = [&](SimJob& job) { ReportJob(o, job, &errors); };
  SimStreamParser parser(o.parser, ev);
  parser.Feed(data.data(), data.size());
  parser.Finish();
  for (const std::string& m : parser.StreamErrors()) std::printf("printersim:   stream: %s\n", m.c_str());
  errors += parser.StreamErrors().size();
  if (parser.JobsSeen() == 0) std::printf("printersim: no job in %s\n", o.file.c_str());
  // Exit code 1 counts job, page and stream errors alike; a file with no job and no stream errors
  // still exits 0.
  return errors == 0 ? 0 : 1;
}

bool WriteAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; EINTR retries, and
    // a partial send continues from done.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Describe(const std::vector<SimFault>& faults) {
  std::string text;
  // Joins the fault texts with single spaces, or gives "none" when there are none.
  for (const SimFault& f : faults) text += (text.empty() ? "" : " ") + f.text;
  return text.empty() ? "none" : text;
}

// The faults to report: those of the command line until the control file
// exists, then the file's whenever it has changed. A file that cannot be
// read or holds a bad line leaves the faults as they are.
class FaultSource {
 public:
  // Starts with the command-line faults, which stay in force until the control file can be opened.
  explicit FaultSource(const Options& o) : path_(o.control), faults_(o.faults) {}
  const std::vector<SimFault>& Current() {
    if (path_.empty()) return faults_;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return faults_;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // read_ lets the first read parse even an empty file, which a comparison with the initially
    // empty lastText_ alone would skip; after that, only changed text is parsed.
    if (read_ && text == lastText_) return faults_;
    read_ = true;
    lastText_ = text;
    std::vector<SimFault> faults;
    std::string error;
    // On a parse failure the previous faults stay, but the text is already remembered, so the same
    // bad file is reported once, not on every status request.
    if (!Sim_ReadControlFile(path_, faults, error)) {
      std::printf("printersim: control file: %s\n", error.c_str());
    } else {
      faults_ = faults;
      std::printf("printersim: faults: %s\n", Describe(faults_).c_str());
    }
    std::fflush(stdout);
    return faults_;
  }

 private:
  std::string path_;
  std::vector<SimFault> faults_;
  bool read_ = false;
  std::string lastText_;
};

// Serves one connection; returns the number of jobs it carried.
uint32_t Serve(int fd, const Options& o, const SimProfile& profile, const SimStatus& status, FaultSource& faults) {
  // Parser events answer on this same socket: status requests get the status with faults applied,
  // capability requests the profile's reply, and each finished job is reported and counted so
  // Listen can stop after the first job with --once.
  size_t errors = 0;
  uint32_t jobs = 0;
  SimEvents ev;
  SimStreamParser* current = nullptr;
  ev.statusRequest = [&] {
    // Faults tied to a page count pages of the job in progress.
    const SimJob* job = current ? current->CurrentJob() : nullptr;
    std::string jobName;
    if (job && job->settings.count("JOBNAME")) jobName = job->settings.at("JOBNAME");
    // A quoted job name loses its quotes, so "\"Report\"" becomes Report; a lone quote character
    // is left as it is.
    if (jobName.size() >= 2 && jobName.front() == '"' && jobName.back() == '"')
      jobName = jobName.substr(1, jobName.size() - 2);
    const int pages = job ? static_cast<int>(job->pages.size()) : 0;
    WriteAll(fd, Sim_BuildStatusReply(Sim_ApplyFaults(status, faults.Current(), pages, jobName)));
  };
  ev.capabilityRequest = [&] { WriteAll(fd, Sim_BuildCapabilityReply(profile)); };
  ev.jobDone = [&](SimJob& job) {
    ReportJob(o, job, &errors);
    ++jobs;
  };
  ev.extraInfo = [](int queued) { std::printf("printersim: spooler reports %d more jobs\n", queued); };
  SimStreamParser parser(o.parser, ev);
  current = &parser;
  std::vector<uint8_t> buf(65536);
  while (!g_stop) {
    pollfd pfd{fd, POLLIN, 0};
    // The 200 ms timeout lets the loop notice g_stop; a signal that interrupts poll or recv just
    // retries.
    const int r = ::poll(&pfd, 1, 200);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // recv returning 0 means the peer closed the connection, which ends this connection.
    if (n <= 0) break;
    parser.Feed(buf.data(), static_cast<size_t>(n));
  }
  // Finish runs after the loop, so a job cut off by a closed connection or a stop is still
  // reported.
  parser.Finish();
  for (const std::string& m : parser.StreamErrors()) std::printf("printersim:   stream: %s\n", m.c_str());
  std::fflush(stdout);
  return jobs;
}

int Listen(const Options& o, const SimProfile& profile, const SimStatus& status) {
  // One FaultSource serves all connections, so a change to the control file is announced once, not
  // once per connection.
  FaultSource faults(o);
  int lfd = -1;
  std::string socketPath;
  if (o.tcpPort >= 0) {
    lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.tcpPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another host
    if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd, 4) != 0) {
      std::fprintf(stderr, "printersim: cannot listen on 127.0.0.1:%d: %s\n", o.tcpPort, std::strerror(errno));
      return 2;
    }
    socklen_t len = sizeof addr;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("printersim: listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  } else {
    const std::string root = !o.root.empty() ? o.root : DefaultRoot();
    socketPath = SimPort_SocketPath(root, o.name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The check is >= because sun_path must also hold the terminating zero copied below.
    if (socketPath.size() >= sizeof addr.sun_path) {
      std::fprintf(stderr, "printersim: socket path too long: %s\n", socketPath.c_str());
      return 2;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::unlink(socketPath.c_str());
    lfd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd, 4) != 0) {
      std::fprintf(stderr, "printersim: cannot listen on %s: %s\n", socketPath.c_str(), std::strerror(errno));
      return 2;
    }
    std::printf("printersim: listening on %s\n", socketPath.c_str());
  }
  std::fflush(stdout);

  // Connections are served one at a time; another client waits in the backlog of 4 until Serve
  // returns.
  while (!g_stop) {
    pollfd pfd{lfd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, 200);
    if (r <= 0) continue;
    const int fd = ::accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    const uint32_t jobs = Serve(fd, o, profile, status, faults);
    ::close(fd);
    // --once stops only after a connection that carried a job; connections that carried no job
    // keep the loop going.
    if (o.once && jobs > 0) break;
  }
  ::close(lfd);
  // Only the Unix socket leaves a file behind to remove.
  if (!socketPath.empty()) ::unlink(socketPath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Bad arguments print the usage and exit 2, as do profile errors; without --profile, the
  // defaults of SimProfile and SimStatus are used.
  if (!ParseArgs(argc, argv, o)) {
    Usage();
    return 2;
  }
  SimProfile profile;
  SimStatus status;
  if (!o.profile.empty()) {
    std::string error;
    if (!Sim_LoadProfile(o.profile, profile, status, error)) {
      std::fprintf(stderr, "printersim: %s\n", error.c_str());
      return 2;
    }
  }
  // File mode returns before the signal handlers and the wake-up listener are set up, so only the
  // listening modes start them.
  if (!o.file.empty()) return RunFile(o);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGINT, OnSignal);
  ::signal(SIGTERM, OnSignal);
  // Started after the handlers are installed; SIGPIPE is ignored above as a second guard beside
  // MSG_NOSIGNAL, so a client that disconnects mid-reply cannot end the process.
  Sim_StartWakeupListener();
  return Listen(o, profile, status);
}
