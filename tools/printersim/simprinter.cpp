// Status and capability replies of the simulated printer, and its profile.
#include "simprinter.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {
// Upper bounds on reply size; BuildReply stops adding entries once the next one's out-of-line data
// would pass them.
constexpr size_t kStatusReplyMax = 96;       // what the language monitor reads
constexpr size_t kCapabilityReplyMax = 511;  // 512-byte buffer with a terminator

// Values for each entry's type field; BuildReply itself only tells TYPE_TEXT apart from the rest
// and sends every other type as 16-bit values.
enum : int16_t { TYPE_U8 = 1, TYPE_TEXT = 2, TYPE_I16 = 3, TYPE_U32 = 4 };

// One reply entry: a TYPE_TEXT entry sends its text NUL-terminated, any other type sends its
// values as 16-bit little-endian words.
struct Entry {
  int16_t tag;
  int16_t type;
  std::vector<int> values;  // TYPE_I16
  std::string text;         // TYPE_TEXT
};

// Writes the low 16 bits of value little-endian at offset at; higher bits are lost, so 70000 is
// written as 4464.
void Put16(std::vector<uint8_t>& v, size_t at, int value) {
  v[at] = static_cast<uint8_t>(value & 0xFF);
  v[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Reply layout: u16 length, u16 kind, i16 n, n entries of (tag, type, count,
// data), then the values of entries whose values do not fit in data.
std::vector<uint8_t> BuildReply(int kind, const std::vector<Entry>& entries, size_t maxSize) {
  // The six header bytes and one 8-byte slot per entry are reserved first; out-of-line data is
  // appended after all slots, so data offsets always point past the slot table.
  std::vector<uint8_t> r(6 + 8 * entries.size(), 0);
  Put16(r, 2, kind);
  size_t n = 0;
  for (const Entry& e : entries) {
    const size_t at = 6 + 8 * n;
    // A text's count includes its terminating NUL ("abc" has count 4 and takes 4 bytes); a value
    // list's count is its number of values, each taking two bytes.
    const int count = e.type == TYPE_TEXT ? static_cast<int>(e.text.size() + 1) : static_cast<int>(e.values.size());
    const size_t bytes = e.type == TYPE_TEXT ? e.text.size() + 1 : 2 * e.values.size();
    // Entries of two bytes or fewer never stop the reply; the first entry whose data would push
    // the reply past maxSize ends the loop, and no later entry is tried.
    if (bytes > 2 && r.size() + bytes > maxSize) break;  // the reply is full
    Put16(r, at, e.tag);
    Put16(r, at + 2, e.type);
    Put16(r, at + 4, count);
    // A single 16-bit value, or none (sent as 0), sits directly in the data field; anything longer
    // is replaced there by its offset from the start of the reply.
    if (e.type != TYPE_TEXT && bytes <= 2) {
      Put16(r, at + 6, e.values.empty() ? 0 : e.values[0]);
    } else {
      Put16(r, at + 6, static_cast<int>(r.size()));
      if (e.type == TYPE_TEXT) {
        r.insert(r.end(), e.text.begin(), e.text.end());
        r.push_back(0);
      } else {
        for (int v : e.values) {
          r.push_back(static_cast<uint8_t>(v & 0xFF));
          r.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
      }
    }
    ++n;
  }
  r.resize(std::max(r.size(), 6 + 8 * n));
  Put16(r, 4, static_cast<int>(n));
  // The length field covers the whole reply including the header, and the count at offset 4 is the
  // number of entries actually written.
  Put16(r, 0, static_cast<int>(r.size()));
  return r;
}

// Keeps the first trays values, with trays clamped to 0..6 and to the list length: trays 3 on a
// five-value list gives its first three.
std::vector<int> Trays(const std::vector<int>& v, int trays) {
  std::vector<int> out(v.begin(), v.begin() + std::min<size_t>(v.size(), std::max(0, std::min(trays, 6))));
  return out;
}

template <typename T>
void Get(const nlohmann::json& j, const char* key, T& out) {
  // An absent key leaves the current value in place; a value of the wrong JSON type throws, and
  // Sim_LoadProfile turns that into an error message.
  if (j.contains(key)) out = j.at(key).get<T>();
}
}  // namespace

std::vector<uint8_t> Sim_BuildStatusReply(const SimStatus& s) {
  // The reported tray count is the shortest of the three tray lists, so all three tables have the
  // same length even when SetTray has grown only one of them.
  const int trays = static_cast<int>(std::min({s.trayPaper.size(), s.trayQuantity.size(), s.trayOpen.size()}));
  // The tray tables first (the monitor compares the job's paper with them),
  // then the stored job's name (so that it leads the monitor's list), then
  // the conditions; what does not fit the 96 bytes is left out.
  std::vector<Entry> e = {
      {11, TYPE_I16, Trays(s.trayPaper, trays), {}},
      {12, TYPE_I16, Trays(s.trayQuantity, trays), {}},
      {10, TYPE_I16, Trays(s.trayOpen, trays), {}},
  };
  // The stored job's name is cut to 32 characters.
  if (!s.storedJobName.empty()) e.push_back({21, TYPE_TEXT, {}, s.storedJobName.substr(0, 32)});
  if (s.frontCoverOpen || s.rearCoverOpen || s.duplexCoverOpen) {
    // The cover table always holds front and rear; a third value appears only when the duplex
    // cover is open, so only rear open gives {0, 1}.
    std::vector<int> covers = {s.frontCoverOpen, s.rearCoverOpen};
    if (s.duplexCoverOpen) covers.push_back(1);
    e.push_back({9, TYPE_I16, covers, {}});
  }
  if (s.paperJam >= 0 && s.paperJam < 12) {
    // The jam table has one value per location up to the jam, with only the last one set: paperJam
    // 2 gives {0, 0, 1}, and values outside 0..11 send no jam entry.
    std::vector<int> jam(static_cast<size_t>(s.paperJam) + 1, 0);
    jam.back() = 1;
    e.push_back({6, TYPE_I16, jam, {}});
  }
  if (s.paperMismatch) e.push_back({8, TYPE_I16, {1}, {}});
  if (s.noCartridge) e.push_back({4, TYPE_I16, {1}, {}});
  if (s.jobCancelled) e.push_back({16, TYPE_I16, {1}, {}});
  if (s.storeState != 0) e.push_back({20, TYPE_I16, {s.storeState}, {}});
  // Extra conditions follow the fixed entries in ascending tag order, so under the 96-byte limit
  // they are the first to be dropped.
  for (const auto& [tag, value] : s.conditions) e.push_back({static_cast<int16_t>(tag), TYPE_I16, {value}, {}});
  return BuildReply(10, e, kStatusReplyMax);
}

namespace {

// Names accepted as fault arguments and the numbers they become in the status; Sim_ParseFault
// checks against these tables and Apply uses them to set values.
const std::map<std::string, int> kJamPlaces = {{"front", 0},      {"rear", 1},        {"duplexguide", 2},
                                               {"duplexrear", 3}, {"duplexunder", 4}};
const std::map<std::string, int> kConditionTags = {
    {"mfp", 0},        {"duplexmodule", 1},   {"printermodule", 2}, {"noduplex", 3},     {"nofuser", 5},
    {"unknown", 7},    {"tonerempty", 13},    {"tonerlow", 14},     {"fuserlow", 15},    {"mainunit", 17},
    {"transferroller", 18}, {"feedroller", 19}};
const std::map<std::string, int> kMissing = {
    {"duplex", 1}, {"sorter", 2}, {"fuser", 3}, {"cartridge", 4}, {"collector", 5}};
const std::map<std::string, int> kStoreStates = {{"busy", 1}, {"storefail", 2}, {"storefull", 3}};

// Parses the whole string as a decimal number; trailing characters, an empty string or a value
// outside -32768..65535 (what fits 16 bits, signed or unsigned) fail.
bool ToInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < -32768 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}

// "A:B" as two numbers.
bool ToPair(const std::string& text, int& a, int& b) {
  // Splits at the first colon, so "1:2:3" fails because "2:3" is not a number.
  const size_t colon = text.find(':');
  return colon != std::string::npos && ToInt(text.substr(0, colon), a) && ToInt(text.substr(colon + 1), b);
}

// Valid tray numbers are 0..5, matching the at most six trays that Trays keeps.
bool TrayIndex(int t) { return t >= 0 && t < 6; }

void SetTray(std::vector<int>& v, int t, int value) {
  // Setting a tray beyond the list's end grows the list with zeros: tray 4 on a three-entry list
  // gives five entries.
  if (v.size() <= static_cast<size_t>(t)) v.resize(static_cast<size_t>(t) + 1, 0);
  v[static_cast<size_t>(t)] = value;
}

// Applies one fault (already validated by Sim_ParseFault).
void Apply(const SimFault& f, SimStatus& s, const std::string& jobName) {
  int a = 0, b = 0;
  if (f.name == "jam") {
    // Empty means location 0; a known place name maps through kJamPlaces; otherwise the number
    // already validated to 0..11 is used.
    s.paperJam = f.arg.empty() ? 0 : kJamPlaces.count(f.arg) ? kJamPlaces.at(f.arg) : std::atoi(f.arg.c_str());
  } else if (f.name == "cover") {
    // A bare "cover" opens the front cover.
    if (f.arg.empty() || f.arg == "front") s.frontCoverOpen = true;
    if (f.arg == "rear") s.rearCoverOpen = true;
    if (f.arg == "duplex") s.duplexCoverOpen = true;
  } else if (f.name == "trayopen" && ToInt(f.arg, a)) {
    SetTray(s.trayOpen, a, 1);
  } else if (f.name == "trayempty" && ToInt(f.arg, a)) {
    SetTray(s.trayQuantity, a, 0);
  } else if (f.name == "traypaper" && ToPair(f.arg, a, b)) {
    SetTray(s.trayPaper, a, b);
  } else if (f.name == "trayquantity" && ToPair(f.arg, a, b)) {
    SetTray(s.trayQuantity, a, b);
  } else if (f.name == "mismatch") {
    s.paperMismatch = true;
  } else if (f.name == "cancel") {
    s.jobCancelled = true;
    // Without an argument, the name of the job in progress is reported as the cancelled stored
    // job.
    s.storedJobName = f.arg.empty() ? jobName : f.arg;
  } else if (f.name == "rename") {
    s.storeState = 4;
    s.storedJobName = f.arg;
  } else if (kStoreStates.count(f.name)) {
    s.storeState = kStoreStates.at(f.name);
  } else if (f.name == "nocartridge") {
    s.noCartridge = true;
  } else if (kConditionTags.count(f.name)) {
    s.conditions[kConditionTags.at(f.name)] = f.arg.empty() ? 1 : std::atoi(f.arg.c_str());
  } else if (f.name == "missing") {
    // at() would throw on an unknown name; Sim_ParseFault only accepts names present in kMissing.
    s.conditions[24] = kMissing.at(f.arg);
  } else if (f.name == "firmwaretray" && ToPair(f.arg, a, b)) {
    s.conditions[22] = a;
    s.conditions[23] = b;
  } else if (f.name == "tag" && ToPair(f.arg, a, b)) {
    s.conditions[a] = b;
  }
}

}  // namespace

bool Sim_ParseFault(const std::string& text, SimFault& f, std::string& error) {
  // The output is reset first, so a failed parse never leaves fields from an earlier fault behind.
  f = SimFault{};
  f.text = text;
  std::string body = text;
  // The last '@' separates the page, so the argument itself may contain '@'; the page must be a
  // number of at least 1.
  const size_t at = body.rfind('@');
  if (at != std::string::npos) {
    if (!ToInt(body.substr(at + 1), f.page) || f.page < 1) {
      error = "bad page in fault \"" + text + "\"";
      return false;
    }
    body.resize(at);
  }
  const size_t eq = body.find('=');
  // Without '=' the whole body becomes the name and arg stays empty.
  f.name = body.substr(0, eq);
  if (eq != std::string::npos) f.arg = body.substr(eq + 1);
  int a = 0, b = 0;
  bool ok = false;
  if (f.name == "jam") {
    ok = f.arg.empty() || kJamPlaces.count(f.arg) || (ToInt(f.arg, a) && a >= 0 && a < 12);
  } else if (f.name == "cover") {
    ok = f.arg.empty() || f.arg == "front" || f.arg == "rear" || f.arg == "duplex";
  } else if (f.name == "trayopen" || f.name == "trayempty") {
    ok = ToInt(f.arg, a) && TrayIndex(a);
  } else if (f.name == "traypaper" || f.name == "trayquantity") {
    ok = ToPair(f.arg, a, b) && TrayIndex(a);
  } else if (f.name == "mismatch" || f.name == "nocartridge" || kStoreStates.count(f.name)) {
    // These faults take no argument, so a form like "busy=1" is rejected.
    ok = f.arg.empty();
  } else if (f.name == "cancel") {
    ok = true;
  } else if (f.name == "rename") {
    ok = !f.arg.empty();
  } else if (kConditionTags.count(f.name)) {
    ok = f.arg.empty() || ToInt(f.arg, a);
  } else if (f.name == "missing") {
    ok = kMissing.count(f.arg) != 0;
  } else if (f.name == "firmwaretray") {
    ok = ToPair(f.arg, a, b);
  } else if (f.name == "tag") {
    // Tag 21 is the text entry for the stored job name and cannot be set as a number; tags above
    // 26 are refused.
    ok = ToPair(f.arg, a, b) && a >= 0 && a <= 26 && a != 21;
  }
  if (!ok) error = "unknown fault \"" + text + "\"";
  return ok;
}

SimStatus Sim_ApplyFaults(const SimStatus& base, const std::vector<SimFault>& faults, int pagesArrived,
                          const std::string& jobName) {
  SimStatus s = base;
  for (const SimFault& f : faults) {
    // A fault with @PAGE waits until PAGE - 1 pages have arrived and then stays on: jam@3 is
    // reported once pagesArrived reaches 2. Faults apply in list order, so a later fault overrides
    // an earlier one on the same field.
    if (f.page > 0 && pagesArrived < f.page - 1) continue;
    Apply(f, s, jobName);
  }
  return s;
}

bool Sim_ReadControlFile(const std::string& path, std::vector<SimFault>& faults, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::vector<SimFault> out;
  std::string line;
  // Everything after '#' is dropped and spaces, tabs and CR are trimmed, so indented lines and CR
  // LF line endings parse the same way.
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    // "clear" drops the faults of all lines above it.
    if (line == "clear") {
      out.clear();
      continue;
    }
    SimFault f;
    if (!Sim_ParseFault(line, f, error)) return false;
    out.push_back(f);
  }
  // The caller's list changes only when the whole file parsed; a bad line leaves it untouched,
  // with error naming that line.
  faults = out;
  return true;
}

std::vector<uint8_t> Sim_BuildCapabilityReply(const SimProfile& p) {
  // Entry i is the i-th capability kind: CAP_MARGIN, CAP_TRAY, CAP_ACCESSORY,
  // CAP_RESOLUTION, CAP_PERSONALITY, CAP_COLORMODE, CAP_BITDEPTH, CAP_PAPER,
  // CAP_MEDIATYPE, CAP_FEATURE, CAP_PPM.
  const std::vector<Entry> e = {
      {0, TYPE_I16, p.margin, {}},      {1, TYPE_I16, {p.trays}, {}},    {2, TYPE_I16, p.accessory, {}},
      {3, TYPE_I16, p.resolution, {}},  {4, TYPE_I16, p.personality, {}}, {5, TYPE_I16, p.colorMode, {}},
      {6, TYPE_I16, p.bitDepth, {}},    {7, TYPE_I16, p.papers, {}},     {8, TYPE_I16, p.media, {}},
      {9, TYPE_I16, p.features, {}},    {10, TYPE_I16, {p.ppm}, {}},
  };
  // trays and ppm are single values and travel inline in their entries' data fields; the other
  // lists go out of line when longer than one value.
  return BuildReply(20, e, kCapabilityReplyMax);
}

bool Sim_LoadProfile(const std::string& path, SimProfile& p, SimStatus& s, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  try {
    // Keys missing from the file keep the profile's and status's current values, so a profile only
    // needs the fields it changes.
    const nlohmann::json j = nlohmann::json::parse(f);
    Get(j, "margin", p.margin);
    Get(j, "trays", p.trays);
    Get(j, "accessory", p.accessory);
    Get(j, "resolution", p.resolution);
    Get(j, "personality", p.personality);
    Get(j, "colorMode", p.colorMode);
    Get(j, "bitDepth", p.bitDepth);
    Get(j, "papers", p.papers);
    Get(j, "media", p.media);
    Get(j, "features", p.features);
    Get(j, "ppm", p.ppm);
    if (j.contains("status")) {
      const nlohmann::json& st = j.at("status");
      Get(st, "trayPaper", s.trayPaper);
      Get(st, "trayQuantity", s.trayQuantity);
      Get(st, "trayOpen", s.trayOpen);
      Get(st, "frontCoverOpen", s.frontCoverOpen);
      Get(st, "rearCoverOpen", s.rearCoverOpen);
      Get(st, "paperJam", s.paperJam);
      Get(st, "paperMismatch", s.paperMismatch);
      Get(st, "jobCancelled", s.jobCancelled);
      Get(st, "noCartridge", s.noCartridge);
      Get(st, "storeState", s.storeState);
      Get(st, "storedJobName", s.storedJobName);
    }
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  return true;
}
