// Status and capability replies of the simulated printer, and its profile.
#include "simprinter.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace {
constexpr size_t kStatusReplyMax = 96;       // what the language monitor reads
constexpr size_t kCapabilityReplyMax = 511;  // 512-byte buffer with a terminator

enum : int16_t { TYPE_U8 = 1, TYPE_TEXT = 2, TYPE_I16 = 3, TYPE_U32 = 4 };

struct Entry {
  int16_t tag;
  int16_t type;
  std::vector<int> values;  // TYPE_I16
  std::string text;         // TYPE_TEXT
};

void Put16(std::vector<uint8_t>& v, size_t at, int value) {
  v[at] = static_cast<uint8_t>(value & 0xFF);
  v[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Reply layout: u16 length, u16 kind, i16 n, n entries of (tag, type, count,
// data), then the values of entries whose values do not fit in data.
std::vector<uint8_t> BuildReply(int kind, const std::vector<Entry>& entries, size_t maxSize) {
  std::vector<uint8_t> r(6 + 8 * entries.size(), 0);
  Put16(r, 2, kind);
  size_t n = 0;
  for (const Entry& e : entries) {
    const size_t at = 6 + 8 * n;
    const int count = e.type == TYPE_TEXT ? static_cast<int>(e.text.size() + 1) : static_cast<int>(e.values.size());
    const size_t bytes = e.type == TYPE_TEXT ? e.text.size() + 1 : 2 * e.values.size();
    if (bytes > 2 && r.size() + bytes > maxSize) break;  // the reply is full
    Put16(r, at, e.tag);
    Put16(r, at + 2, e.type);
    Put16(r, at + 4, count);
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
  Put16(r, 0, static_cast<int>(r.size()));
  return r;
}

std::vector<int> Trays(const std::vector<int>& v, int trays) {
  std::vector<int> out(v.begin(), v.begin() + std::min<size_t>(v.size(), std::max(0, std::min(trays, 6))));
  return out;
}

template <typename T>
void Get(const nlohmann::json& j, const char* key, T& out) {
  if (j.contains(key)) out = j.at(key).get<T>();
}
}  // namespace

std::vector<uint8_t> Sim_BuildStatusReply(const SimStatus& s) {
  const int trays = static_cast<int>(std::min({s.trayPaper.size(), s.trayQuantity.size(), s.trayOpen.size()}));
  std::vector<Entry> e = {
      {11, TYPE_I16, Trays(s.trayPaper, trays), {}},
      {12, TYPE_I16, Trays(s.trayQuantity, trays), {}},
      {10, TYPE_I16, Trays(s.trayOpen, trays), {}},
  };
  if (s.frontCoverOpen || s.rearCoverOpen) e.push_back({9, TYPE_I16, {s.frontCoverOpen, s.rearCoverOpen}, {}});
  if (s.paperJam >= 0 && s.paperJam < 12) {
    std::vector<int> jam(static_cast<size_t>(s.paperJam) + 1, 0);
    jam.back() = 1;
    e.push_back({6, TYPE_I16, jam, {}});
  }
  if (s.paperMismatch) e.push_back({8, TYPE_I16, {1}, {}});
  if (s.noCartridge) e.push_back({4, TYPE_I16, {1}, {}});
  if (s.jobCancelled) e.push_back({16, TYPE_I16, {1}, {}});
  if (s.storeState != 0) e.push_back({20, TYPE_I16, {s.storeState}, {}});
  if (!s.storedJobName.empty()) e.push_back({21, TYPE_TEXT, {}, s.storedJobName.substr(0, 32)});
  return BuildReply(10, e, kStatusReplyMax);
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
  return BuildReply(20, e, kCapabilityReplyMax);
}

bool Sim_LoadProfile(const std::string& path, SimProfile& p, SimStatus& s, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  try {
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
