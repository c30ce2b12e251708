// spool install: makes a machine root, copies the built deliverables into
// its driver folder, registers the language monitor, the drivers and every
// printer model's description, and adds a default printer to an empty root.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "models.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace spool {
namespace {

// The same name is registered with AddMonitorW below and written as the "Monitor" value of each
// model's driver key, so the two must stay identical for a driver to name a monitor that exists.
constexpr const char16_t* kMonitorName = u"Brinwell Language Monitor";
// The trailing backslash lets a driver name be appended directly: driver "BW 500" gives the key
// ...\Version-3\BW 500.
constexpr const char16_t* kDriversKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\";
// Used only for the default printer that install adds to an empty root; it passes CheckPortName
// because "default" uses only letters.
constexpr const char* kDefaultPort = "SIM:default";

// Strips spaces, tabs, CR and LF from both ends, so "  Name = X \r" becomes "Name = X". A line of
// only whitespace yields "", which the parser skips as blank.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Only REG_DWORD is written as a 4-byte number; any other type is written as REG_SZ. The byte
// count includes the terminating null, so a 5-character text takes (5+1)*2 = 12 bytes.
bool SetValue(HKEY key, const ModelValue& v) {
  std::u16string name = plat::FromUtf8(v.name);
  if (v.type == REG_DWORD)
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.dword), sizeof(DWORD)) ==
           ERROR_SUCCESS;
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                        static_cast<DWORD>((v.text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// Creates or opens the key under HKEY_LOCAL_MACHINE and writes every value. A failed value does
// not stop the later ones; error keeps the name of the last one that failed, and the result is
// false if any failed. The key is closed whatever the result.
bool WriteKey(const std::u16string& path, const std::vector<ModelValue>& values, std::string* error) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    *error = "cannot create registry key " + plat::ToUtf8(path);
    return false;
  }
  bool ok = true;
  for (const ModelValue& v : values) {
    if (!SetValue(key, v)) {
      *error = "cannot write registry value " + v.name;
      ok = false;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Builds a REG_SZ value, used for the fixed values of the spooler's driver key.
ModelValue Str(const char* name, const std::u16string& text) {
  ModelValue v;
  v.name = name;
  v.type = REG_SZ;
  v.text = text;
  return v;
}

// Asks for the local driver directory at level 1 into a MAX_PATH buffer whose size is given in
// bytes. Returns "" on failure, which RunInstall treats as fatal.
std::string DriverDir() {
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed))
    return "";
  return plat::NativePath(dir);
}

// Only the first smAppName in DriverSettings is used. Its folder and last extension are removed,
// so "bin/statmon.exe" gives "statmon" and a name with no dot is kept whole. Without smAppName the
// result is "", and RegisterModel then writes no StatusMonitor values.
std::u16string StatusMonitorKeyName(const Model& model) {
  for (const ModelValue& v : model.driverSettings) {
    if (v.name != "smAppName") continue;
    std::u16string name = v.text;
    size_t sep = name.find_last_of(u"\\/");
    if (sep != std::u16string::npos) name = name.substr(sep + 1);
    size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    return name;
  }
  return u"";
}

// This is only the size query: a nonzero byte count means at least one local printer exists, so
// the list itself is never read.
bool HasPrinters() {
  DWORD needed = 0, returned = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &returned);
  return needed > 0;
}


}  // namespace

// The steps run in order: root, models, file copies, language monitor, model registration, default
// printer. The first failure returns at once and nothing already done is undone, so running
// install again simply repeats the same steps.
int RunInstall(const Args& argsIn) {
  Args args = argsIn;
  // TakeOption and TakeFlag remove what they recognise, so anything left in args is an unknown
  // argument.
  std::string modelsOption = TakeOption(args, "--models");
  bool noPrinter = TakeFlag(args, "--no-printer");
  if (!args.empty()) {
    fprintf(stderr, "spool install: unexpected argument '%s'\n", args[0].c_str());
    return 2;
  }
  const char* root = Plat_GetRoot();
  if (!Plat_InitRoot(root)) {
    fprintf(stderr, "spool install: cannot make the machine root %s\n", root);
    return 1;
  }
  printf("machine root: %s\n", root);

  std::string error;
  std::vector<Model> models;
  // The models folder comes from --models if given, else BW_MODELS, else a folder found near the
  // program.
  std::string modelsDir = ModelsDir(modelsOption);
  if (!LoadModels(modelsDir, &models, &error)) {
    fprintf(stderr, "spool install: %s\n", error.c_str());
    return 1;
  }

  // The deliverables that are built, next to this program.
  std::string driverDir = DriverDir();
  if (driverDir.empty()) {
    fprintf(stderr, "spool install: no driver folder in %s\n", root);
    return 1;
  }
  std::error_code ec;
  // The error here is not checked; a folder that could not be made shows up as a copy failure
  // below. Each copy call resets ec on success, so a stale error does not leak into the next step.
  fs::create_directories(driverDir, ec);
  const std::string progDir = ProgramDir();
  // copied records what this run installed. Index 2 must stay liblangmon.so because haveMonitor
  // reads deliverables[2].
  struct Deliverable {
    const char* file;
    const char* from;  // relative to the program's folder
    bool copied;
  } deliverables[] = {{"librasterdrv.so", "../lib", false},
                      {"libuidrv.so", "../lib", false},
                      {"liblangmon.so", "../lib", false},
                      {"statmon", "../bin", false}};
  // A deliverable that was not built is skipped rather than treated as fatal, so a partial build
  // still installs.
  for (Deliverable& d : deliverables) {
    fs::path source = fs::path(progDir) / d.from / d.file;
    if (!fs::exists(source)) {
      printf("  %-16s not built, skipped\n", d.file);
      continue;
    }
    fs::path target = fs::path(driverDir) / d.file;
    // Replace through a new file so that a loaded copy stays intact.
    fs::path temp = target;
    // The temporary copy is the target name plus ".new", for example librasterdrv.so.new; the
    // rename then replaces the target in a single step.
    temp += ".new";
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    // The rename runs only if the copy succeeded, and ec then holds the error from whichever step
    // failed.
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
      fprintf(stderr, "spool install: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
      return 1;
    }
    d.copied = true;
    printf("  %-16s -> %s\n", d.file, target.c_str());
  }
  // The printer-control library of the printer's control software, where
  // the interface driver looks for it (Program Files\PrinterStatusMonitor).
  {
    // DevGate64.so is optional; when it is absent nothing is copied and nothing is reported.
    fs::path source = fs::path(progDir) / "../lib" / "DevGate64.so";
    fs::path folder = fs::path(root) / "Program Files" / "PrinterStatusMonitor";
    if (fs::exists(source)) {
      fs::create_directories(folder, ec);
      fs::path temp = folder / "DevGate64.so.new";
      fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::rename(temp, folder / "DevGate64.so", ec);
      if (ec) {
        fprintf(stderr, "spool install: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
        return 1;
      }
      printf("  %-16s -> %s\n", "DevGate64.so", (folder / "DevGate64.so").c_str());
    }
  }
  // The monitor counts as available if it was copied now or is still in the driver folder from an
  // earlier install.
  const bool haveMonitor = deliverables[2].copied || fs::exists(fs::path(driverDir) / "liblangmon.so");
  if (haveMonitor) {
    std::u16string name(kMonitorName), env(u"Windows x64"), dll(u"liblangmon.so");
    // The three fields are the monitor name, the environment and the library; the strings are
    // locals that live until AddMonitorW returns.
    MONITOR_INFO_2W info = {name.data(), env.data(), dll.data()};
    if (!AddMonitorW(name.data(), 2, reinterpret_cast<LPBYTE>(&info))) {
      fprintf(stderr, "spool install: cannot register the language monitor (error %u)\n",
              static_cast<unsigned>(GetLastError()));
      return 1;
    }
  }

  // Models are handled in the sorted file-name order that LoadModels gives, and the first model
  // that fails stops the install.
  for (const Model& m : models) {
    if (!RegisterModel(m, &error)) {
      fprintf(stderr, "spool install: model %s: %s\n", m.id.c_str(), error.c_str());
      return 1;
    }
    // This adds "Monitor" to the driver key that RegisterModel has just written, and only when a
    // language monitor is available.
    if (haveMonitor) {
      std::vector<ModelValue> monitor = {Str("Monitor", kMonitorName)};
      if (!WriteKey(kDriversKey + plat::FromUtf8(m.driver), monitor, &error)) {
        fprintf(stderr, "spool install: %s\n", error.c_str());
        return 1;
      }
    }
    printf("  model %-12s %s (driver \"%s\")\n", m.id.c_str(), m.name.c_str(), m.driver.c_str());
  }

  // A printer is added only to a root with no local printers, so running install again on a set-up
  // root adds none.
  if (!noPrinter && !HasPrinters()) {
    const Model* def = nullptr;
    // The loop does not break, so if several models have Default=1 the last one in sorted order
    // wins; if none has it, the first model is used.
    for (const Model& m : models)
      if (m.isDefault) def = &m;
    if (!def && !models.empty()) def = &models.front();
    if (def) {
      // The printer takes the model's Name. AddModelPrinter returns 2 for a bad name or port and 1
      // for other failures, and that code is passed through as the exit code.
      int rc = AddModelPrinter(def->name, *def, kDefaultPort, &error);
      if (rc != 0) {
        fprintf(stderr, "spool install: default printer: %s\n", error.c_str());
        return rc;
      }
      printf("default printer \"%s\" (%s) on %s\n", def->name.c_str(), def->id.c_str(), kDefaultPort);
    }
  }
  return 0;
}

// ---- model files ---------------------------------------------------------------

bool ParseModelFile(const std::string& path, Model* model, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  *model = Model{};
  // The id is the file name without its extension: "models/bw500.model" gives "bw500", which
  // FindModel and the Data File value use.
  model->id = fs::path(path).stem().string();
  std::string section, line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    // The test runs after trimming, so indented # and ; comments are skipped as well.
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // fail writes "path:line: message" into error and returns false, so each rule can use return
    // fail(...).
    auto fail = [&](const std::string& what) {
      *error = path + ":" + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (t[0] == '[') {
      if (t.back() != ']') return fail("bad section line");
      // The section name is not trimmed: "[ Model ]" gives " Model ", which matches no section, so
      // its values then fail as outside a known section.
      section = t.substr(1, t.size() - 2);
      continue;
    }
    // The line is split at the first '=', so a value may itself contain '='.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected Name=value");
    std::string name = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    if (name.empty()) return fail("empty value name");
    // Default is true only for exactly "1"; any other text leaves the model not default.
    if (section == "Model") {
      if (name == "Name") model->name = value;
      else if (name == "Driver") model->driver = value;
      else if (name == "Default") model->isDefault = value == "1";
      else return fail("unknown key " + name);
      continue;
    }
    // Values that come before any section header are rejected too, because section is still empty
    // there.
    if (section != "DriverSettings" && section != "StatusMonitor") return fail("value outside a known section");
    ModelValue v;
    v.name = name;
    if (value.rfind("dword:", 0) == 0) {
      std::string digits = value.substr(6);
      char* end = nullptr;
      errno = 0;
      // Base 0 accepts decimal, 0x hex and leading-0 octal: "dword:0x10" is 16 and "dword:010" is
      // 8. Empty text, trailing characters and values above 32 bits are rejected; "-1" wraps to
      // the largest value and so fails the range test.
      unsigned long long n = strtoull(digits.c_str(), &end, 0);
      if (digits.empty() || *end != 0 || errno != 0 || n > 0xFFFFFFFFull) return fail("bad dword " + digits);
      v.type = REG_DWORD;
      v.dword = static_cast<DWORD>(n);
    } else if (value.rfind("sz:", 0) == 0) {
      v.type = REG_SZ;
      v.text = plat::FromUtf8(value.substr(3));
      // The limit counts UTF-16 code units after conversion, so a character outside the Basic
      // Multilingual Plane counts twice.
      if (v.text.size() > 259) return fail("text longer than 259 characters");
    } else {
      return fail("value must be dword:N or sz:TEXT");
    }
    (section == "DriverSettings" ? model->driverSettings : model->statusMonitor).push_back(v);
  }
  // Name and Driver are checked only after the whole file is read, so they may appear anywhere in
  // [Model].
  if (model->name.empty() || model->driver.empty()) {
    *error = path + ": [Model] needs Name and Driver";
    return false;
  }
  return true;
}

std::string ProgramDir() {
  char buf[4096];
  // readlink does not add a null, so one byte is kept free for the terminator. On failure the
  // result is ".".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return fs::path(buf).parent_path().string();
}

std::string ModelsDir(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = getenv("BW_MODELS"); env && *env) return env;
  // Installed next to the program, or the source tree of a build folder.
  const fs::path prog = ProgramDir();
  // The first candidate that is a directory wins, returned canonicalised. Its order is: the
  // installed share folder, then ../models, then ../../models.
  for (const fs::path& candidate : {prog / "../share/brinwell/models", prog / "../models", prog / "../../models"}) {
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return fs::weakly_canonical(candidate, ec).string();
  }
  // When no candidate exists, the last path is returned unchecked, and LoadModels then reports
  // that it holds no printer models.
  return (prog / "../../models").string();
}

bool LoadModels(const std::string& dir, std::vector<Model>* models, std::string* error) {
  models->clear();
  std::error_code ec;
  std::vector<std::string> files;
  // A missing folder sets ec and yields no entries. Only files whose extension is exactly ".model"
  // are taken, and the match is case-sensitive.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".model") files.push_back(e.path().string());
  if (ec || files.empty()) {
    *error = "no printer models in " + dir + " (use --models DIR or BW_MODELS)";
    return false;
  }
  // Sorting makes the order independent of the directory listing; that order decides the fallback
  // default model and the order in which models are registered.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    Model m;
    // One bad file fails the whole load; models then still holds the files parsed before it.
    if (!ParseModelFile(f, &m, error)) return false;
    models->push_back(m);
  }
  return true;
}

// Matches either the id or the Name, ignoring case, and returns the first match. The pointer
// points into the vector and is valid only while the vector is unchanged.
const Model* FindModel(const std::vector<Model>& models, const std::string& idOrName) {
  for (const Model& m : models)
    if (strcasecmp(m.id.c_str(), idOrName.c_str()) == 0 || strcasecmp(m.name.c_str(), idOrName.c_str()) == 0)
      return &m;
  return nullptr;
}

bool RegisterModel(const Model& model, std::string* error) {
  const std::u16string base = u"software\\Brinwell\\Printer\\";
  // DriverSettings go under the driver's name, and StatusMonitor values go under the key name
  // taken from smAppName.
  if (!WriteKey(base + plat::FromUtf8(model.driver), model.driverSettings, error)) return false;
  std::u16string monitorKey = StatusMonitorKeyName(model);
  // StatusMonitor values are dropped without an error when the model has no smAppName.
  if (!monitorKey.empty() && !model.statusMonitor.empty() && !WriteKey(base + monitorKey, model.statusMonitor, error))
    return false;
  // The spooler's driver key: the graphics driver and the interface driver.
  std::vector<ModelValue> driver = {Str("Driver", u"librasterdrv.so"), Str("Configuration File", u"libuidrv.so"),
                                    Str("Data File", plat::FromUtf8(model.id + ".model"))};
  // The Data File is the model id plus ".model", so id bw500 gives "bw500.model".
  return WriteKey(kDriversKey + plat::FromUtf8(model.driver), driver, error);
}

// Returns "" when the port is accepted, otherwise the reason. Every prefix test is case-sensitive.
std::string CheckPortName(const std::string& port) {
  auto rest = [&](const char* prefix) { return port.substr(strlen(prefix)); };
  if (port == "NUL:") return "";
  if (port.rfind("FILE:", 0) == 0) return rest("FILE:").empty() ? "FILE: needs a path (FILE:path)" : "";
  if (port.rfind("SIM:", 0) == 0) {
    std::string name = rest("SIM:");
    if (name.empty()) return "SIM: needs a simulator name (SIM:name)";
    for (char c : name)
      if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
        return "simulator names use letters, digits, '-', '_' and '.'";
    return "";
  }
  if (port.rfind("USB:", 0) == 0) {
    std::string dev = rest("USB:");
    // The device must begin with "/dev/" and have at least one more character, so "USB:/dev/" is
    // rejected.
    if (dev.rfind("/dev/", 0) != 0 || dev.size() <= 5) return "USB: needs a device node (USB:/dev/usb/lp0)";
    return "";
  }
  // A network printer: TCP:host:port, or the standard TCP/IP port name
  // IP_host[:port] (port 9100 when left out), which the language monitor
  // treats as a network port (packets, pauses, status).
  auto checkHostPort = [](const std::string& prefix, std::string hp, bool portRequired) -> std::string {
    if (hp.empty()) return prefix + " needs a host and a port (" + prefix + "host:port)";
    // The split is at the last colon, so "[::1]:631" gives host "[::1]" and port "631".
    size_t colon = hp.rfind(':');
    if (hp.front() == '[' && hp.back() == ']') colon = std::string::npos;  // [v6] alone
    // With no port, IP_ falls back to 9100, so "IP_printer1" gives host printer1 on port 9100;
    // TCP: requires a port and is rejected instead.
    if (colon == std::string::npos || colon == 0) {
      if (portRequired) return prefix + " needs a host and a port (" + prefix + "host:port)";
      colon = hp.size();
    }
    std::string host = hp.substr(0, colon), num = colon < hp.size() ? hp.substr(colon + 1) : "9100";
    // Brackets around an IPv6 host are removed before the character check, which allows ':' for
    // such hosts.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return prefix + " needs a host";
    for (char c : host)
      if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != ':')
        return "bad host name '" + host + "'";
    // The port must be 1 to 5 digits in the range 1..65535, so "0" and "65536" are rejected. The
    // length limit keeps atoi within range.
    if (num.empty() || num.size() > 5 || num.find_first_not_of("0123456789") != std::string::npos ||
        atoi(num.c_str()) < 1 || atoi(num.c_str()) > 65535)
      return "bad TCP port number '" + num + "' (1..65535)";
    return "";
  };
  if (port.rfind("TCP:", 0) == 0) return checkHostPort("TCP:", rest("TCP:"), true);
  if (port.rfind("IP_", 0) == 0) return checkHostPort("IP_", rest("IP_"), false);
  return "unknown port '" + port + "' (use FILE:path, TCP:host:port, IP_host[:port], USB:/dev/usb/lpN, SIM:name or NUL:)";
}

SPOOL_COMMAND("install", "[--models DIR] [--no-printer]  make the machine root, copy the drivers, register the models",
              RunInstall);

}  // namespace spool
