// Forwarding of a 10-page document through the language monitor, with the
// monitor's pause between two 4096-byte packets ("PacketPause") at its
// default of 20 ms and at 0:
//   BM_LangmonForward   the monitor alone (langmon in this process, the
//                       stand-in's port monitor, an IP_127.0.0.1 port whose
//                       reader drains the socket, the stream offered in the
//                       despooler's 64 KB chunks): throughput in MB/s;
//   BM_PrintToPrinter   the whole chain as a user runs it: `spool print`
//                       to printersim on a TCP loopback port (IP_) or on a
//                       SIM: port (which the monitor asks for its status
//                       before every unit), from the start of `spool print`
//                       to its end, when the monitor has written the last
//                       byte to the port;
//                       (despool:1 times only `spool despool` of a job
//                       printed with --hold: the forwarding part);
//   BM_PrintHold        `spool print --hold`, the rendering and spooling
//                       part of the above without the forwarding.
// The document is samples/sample.pdf five times over (pdfunite), made at
// start in a temporary machine root. The "pauses" counter is the number of
// packets times the pause, the time the monitor sleeps by design.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "langmon.h"
#include "misc.h"
#include "plat.h"
#include "windows.h"
#include "winsplp.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using child_process::RunProgram;
using child_process::WaitFor;

constexpr int kPages = 10;
constexpr const char16_t* kBenchMonitorKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Bench Monitor";
constexpr const char16_t* kInstalledMonitorKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Brinwell Language Monitor";

// A loopback listener that accepts connections one after the other and
// counts what arrives.
struct Drain {
  int fd = -1;
  int port = 0;
  std::atomic<uint64_t> received{0};
  std::atomic<int> connections{0};
  void Start() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port = ntohs(addr.sin_port);
    std::thread([this] {
      std::vector<char> buf(1 << 16);
      for (;;) {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        ssize_t n;
        while ((n = ::recv(c, buf.data(), buf.size(), 0)) > 0) received += static_cast<uint64_t>(n);
        ::close(c);
        ++connections;
      }
    }).detach();
  }
};

// A free loopback port number for printersim --tcp.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// A timing value of the monitor's registry key, read by InitializePrintMonitor.
bool SetTiming(const char16_t* keyPath, const char16_t* name, DWORD ms) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ms), 4) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}
bool SetPause(const char16_t* keyPath, DWORD ms) { return SetTiming(keyPath, u"PacketPause", ms); }

bool SetPort(const std::u16string& printer, const std::u16string& port) {
  HANDLE h = nullptr;
  std::u16string name = printer, portName = port;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  bool ok = needed && GetPrinterW(h, 2, buf.data(), needed, &needed);
  if (ok) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    info->pPortName = portName.data();
    ok = SetPrinterW(h, 2, buf.data(), 0);
  }
  ClosePrinter(h);
  return ok;
}

struct Bench {
  std::string error;
  fs::path dir, root, log, doc;
  std::string stream;  // the printer stream of the document
  size_t units = 0;    // job header, pages, job end
  size_t packets = 0;  // packets of at most 4096 bytes the monitor sends
  Drain drain;
  std::u16string forwardPrinter = u"Bench Forward";
  DWORD forwardJob = 0;
  int tcpPort = 0;

  int Spool(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(BIN_DIR) + "/spool");
    return RunProgram(args, log);
  }

  // The units the monitor cuts the stream into, and their packets.
  void CountPackets() {
    const std::string enter = "@PJL ENTER LANGUAGE=CRGDI\r\n";
    size_t at = stream.find(enter);
    if (at == std::string::npos) return;
    size_t start = 0, end = at + enter.size();
    auto unit = [&](size_t length) {
      ++units;
      packets += (length + LM_PACKET_MAX - 1) / LM_PACKET_MAX;
    };
    unit(end - start);
    for (;;) {
      start = end;
      const size_t h = stream.find("GDI", start);
      const size_t eoj = stream.find("@PJL EOJ", start);
      if (h == std::string::npos || (eoj != std::string::npos && eoj < h) || h + 32 > stream.size()) break;
      uint32_t n = 0;
      for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(stream[h + 16 + i])) << (8 * i);
      end = h + 32 + n;
      unit(end - start);
    }
    if (start < stream.size()) unit(stream.size() - start);
  }

  void Make() {
    char pattern[] = "/tmp/bench_forward_XXXXXX";
    if (!mkdtemp(pattern)) return void(error = "no temporary folder");
    dir = pattern;
    root = dir / "root";
    log = dir / "commands.log";
    setenv("BW_ROOT", root.c_str(), 1);
    if (Spool({"install"}) != 0) return void(error = "spool install failed, see " + log.string());
    doc = dir / "doc10.pdf";
    std::vector<std::string> unite = {"pdfunite"};
    for (int i = 0; i < kPages / 2; ++i) unite.push_back(SAMPLES_DIR "/sample.pdf");
    unite.push_back(doc.string());
    if (RunProgram(unite, log) != 0) return void(error = "pdfunite failed (poppler-utils)");
    // The stream itself, from a printer on a file port.
    const fs::path prn = dir / "doc10.prn";
    if (Spool({"printer", "add", "Bench File", "--model", "p600", "--port", "FILE:" + prn.string()}) != 0 ||
        Spool({"print", "--printer", "Bench File", doc.string()}) != 0)
      return void(error = "printing the document to a file failed, see " + log.string());
    std::ifstream in(prn, std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    CountPackets();
    if (units != kPages + 2) return void(error = "the stream does not hold 10 pages");

    // Printers of the whole-chain runs. The network printer gets the
    // standard TCP/IP port name (IP_host:port), which the monitor buffers
    // and sends in packets like a USB port (a "TCP:" port is passed
    // straight through).
    tcpPort = FreePort();
    if (Spool({"printer", "add", "Bench TCP", "--model", "p600", "--port",
               "TCP:127.0.0.1:" + std::to_string(tcpPort)}) != 0 ||
        Spool({"printer", "add", "Bench SIM", "--model", "p600", "--port", "SIM:bench"}) != 0 ||
        Spool({"printer", "add", "Bench Hold", "--model", "p600", "--port", "NUL:"}) != 0)
      return void(error = "spool printer add failed, see " + log.string());
    if (!Plat_SetRoot(root.c_str())) return void(error = "cannot use the root");
    if (!SetPort(u"Bench TCP", plat::FromUtf8("IP_127.0.0.1:" + std::to_string(tcpPort))))
      return void(error = "cannot change the port of Bench TCP");

    // The monitor in this process, on a port whose far end drains.
    drain.Start();
    if (!drain.port) return void(error = "no loopback listener");
    const std::u16string port = plat::FromUtf8("IP_127.0.0.1:" + std::to_string(drain.port));
    std::u16string name = forwardPrinter, portName = port, driver = u"Brinwell P600 GDI";
    PRINTER_INFO_2W info = {};
    info.pPrinterName = name.data();
    info.pPortName = portName.data();
    info.pDriverName = driver.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!h) return void(error = "AddPrinterW failed");
    std::u16string docName = u"doc10.pdf";
    DOC_INFO_1W di = {docName.data(), nullptr, nullptr};
    forwardJob = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    DWORD written = 0;
    WritePrinter(h, const_cast<char*>(stream.data()), static_cast<DWORD>(stream.size()), &written);
    EndDocPrinter(h);
    ClosePrinter(h);
    WCHAR ini[MAX_PATH] = {};
    if (!MISC_GetPathName(ini, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI) || !MISC_CreateUniFile(ini))
      return void(error = "no status file");
    LM_Initialize(u"");
  }

  ~Bench() {
    std::error_code ec;
    if (!dir.empty() && error.empty()) fs::remove_all(dir, ec);
  }
};

Bench& Env() {
  static Bench b;
  static bool made = (b.Make(), true);
  (void)made;
  return b;
}

void Counters(benchmark::State& state, const Bench& b, DWORD pause, double seconds) {
  state.counters["stream_MB"] = static_cast<double>(b.stream.size()) / 1e6;
  state.counters["units"] = static_cast<double>(b.units);
  state.counters["packets"] = static_cast<double>(b.packets);
  const double pauses = b.packets * pause / 1000.0;
  state.counters["pauses_s"] = pauses;
  state.counters["pause_share_%"] = seconds > 0 ? 100.0 * pauses / seconds : 0;
  double load[3] = {};
  if (getloadavg(load, 3) > 0) state.counters["loadavg"] = load[0];
}

void BM_LangmonForward(benchmark::State& state) {
  Bench& b = Env();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  const DWORD pause = static_cast<DWORD>(state.range(0));
  if (!SetPause(kBenchMonitorKey, pause) || !SetTiming(kBenchMonitorKey, u"ParseWait", state.range(1)))
    return state.SkipWithError("cannot set the monitor's timing");
  std::u16string key = kBenchMonitorKey;
  if (!InitializePrintMonitor(key.data())) return state.SkipWithError("InitializePrintMonitor failed");
  const std::u16string port = plat::FromUtf8("IP_127.0.0.1:" + std::to_string(b.drain.port));
  double total = 0;
  for (auto _ : state) {
    const uint64_t before = b.drain.received.load();
    const int connections = b.drain.connections.load();
    const auto t0 = Clock::now();
    HANDLE h = nullptr;
    std::u16string portName = port, printer = b.forwardPrinter, docName = u"doc10.pdf";
    if (!PJLMonOpenPortEx(portName.data(), printer.data(), &h, Plat_GetPortMonitor()))
      return state.SkipWithError("OpenPortEx failed");
    DOC_INFO_1W di = {docName.data(), nullptr, nullptr};
    if (!PJLMonStartDocPort(h, printer.data(), b.forwardJob, 1, reinterpret_cast<LPBYTE>(&di)))
      return state.SkipWithError("StartDocPort failed");
    // The despooler offers the job in chunks of 64 KB.
    size_t offset = 0;
    while (offset < b.stream.size()) {
      DWORD taken = 0;
      const DWORD offer = static_cast<DWORD>(std::min<size_t>(65536, b.stream.size() - offset));
      PL_WritePort(h, reinterpret_cast<LPBYTE>(b.stream.data() + offset), offer, &taken);
      offset += taken;
    }
    PJLMonEndDocPort(h);
    PJLMonClosePort(h);
    while (b.drain.connections.load() == connections) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    total += seconds;
    state.SetIterationTime(seconds);
    if (b.drain.received.load() - before < b.stream.size()) return state.SkipWithError("bytes lost on the way");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.stream.size()));
  Counters(state, b, pause, total / static_cast<double>(state.iterations()));
}

// What one run times: `spool print` to printersim; `spool print --hold`
// alone (rendering and spooling); or `spool despool` of a job printed with
// --hold beforehand (forwarding alone).
enum class Step { Print, Hold, Despool };

// One run with the document; the seconds from the start of the timed
// command to its end (for Print and Despool: when the monitor has written
// the last byte to the port and ended the document).
double RunStep(benchmark::State& state, Bench& b, bool sim, Step step) {
  const fs::path out = b.dir / "printed";
  const fs::path simLog = b.dir / "printersim.log";
  const std::string printer = step == Step::Hold ? "Bench Hold" : sim ? "Bench SIM" : "Bench TCP";
  std::error_code ec;
  fs::remove_all(out, ec);
  if (step == Step::Despool && b.Spool({"print", "--hold", "--printer", printer, b.doc.string()}) != 0)
    return state.SkipWithError("spool print --hold failed"), -1;
  pid_t pid = 0;
  if (step != Step::Hold) {
    std::vector<std::string> args = {
        std::string(BIN_DIR) + "/printersim", "--root", b.root.string(), "--out", out.string(), "--once"};
    if (sim)
      args.insert(args.end(), {"--name", "bench"});
    else
      args.insert(args.end(), {"--tcp", std::to_string(b.tcpPort)});
    fs::remove(simLog, ec);
    if (RunProgram(args, simLog, &pid) != 0) return state.SkipWithError("printersim did not start"), -1;
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(simLog);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("listening") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<std::string> args;
  if (step == Step::Despool) {
    args = {"despool", "--printer", printer};
  } else {
    args = {"print", "--printer", printer};
    if (step == Step::Hold) args.push_back("--hold");
    args.push_back(b.doc.string());
  }
  const auto t0 = Clock::now();
  const int rc = b.Spool(args);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (rc != 0) {
    if (pid) WaitFor(pid, 0, 5);
    return state.SkipWithError("spool print or despool failed"), -1;
  }
  if (pid) {
    if (!WaitFor(pid, 120000, 5)) return state.SkipWithError("printersim did not finish"), -1;
    std::ifstream in(simLog);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("job 1 ended, 10 pages, 0 errors") == std::string::npos)
      return state.SkipWithError("the printer did not get the 10 pages cleanly"), -1;
  }
  return seconds;
}

void BM_PrintToPrinter(benchmark::State& state) {
  Bench& b = Env();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  const DWORD pause = static_cast<DWORD>(state.range(0));
  const bool sim = state.range(1) != 0;
  if (!SetPause(kInstalledMonitorKey, pause)) return state.SkipWithError("cannot set PacketPause");
  const Step step = state.range(2) ? Step::Despool : Step::Print;
  double total = 0;
  for (auto _ : state) {
    const double s = RunStep(state, b, sim, step);
    if (s < 0) return;
    total += s;
    state.SetIterationTime(s);
  }
  std::string label = sim ? "SIM: port (status before every unit)" : "IP_ port, TCP loopback";
  label += step == Step::Despool ? ", spool despool" : ", spool print";
  state.SetLabel(label);
  Counters(state, b, pause, total / static_cast<double>(state.iterations()));
}

void BM_PrintHold(benchmark::State& state) {
  Bench& b = Env();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  for (auto _ : state) {
    const double s = RunStep(state, b, false, Step::Hold);
    if (s < 0) return;
    state.SetIterationTime(s);
  }
  state.SetLabel("render and spool only");
}

// Second argument: "ParseWait", the monitor's sleep when a chunk of the
// spooler completes no unit (50 ms by default).
BENCHMARK(BM_LangmonForward)
    ->Args({20, 50})
    ->ArgNames({"pause", "parsewait"})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LangmonForward)
    ->Args({0, 50})
    ->Args({0, 0})
    ->ArgNames({"pause", "parsewait"})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintHold)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
// Third argument: 0 times `spool print`, 1 only the `spool despool` of a
// job printed with --hold (no rendering in the measured time).
BENCHMARK(BM_PrintToPrinter)
    ->ArgsProduct({{20, 0}, {0, 1}, {0, 1}})
    ->ArgNames({"pause", "sim", "despool"})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
