// Status and capability replies built from the simulator's printer state and
// profile, read back the way the language monitor reads them.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "../stream/stream_test_util.h"
#include "simprinter.h"

using namespace streamtest;

namespace {

// Reads a little-endian signed 16-bit value at a byte offset of the reply.
int16_t I16(const std::vector<uint8_t>& r, size_t at) { return static_cast<int16_t>(r[at] | (r[at + 1] << 8)); }

// tag -> values (type 3) or text (type 2, as char codes), as the monitor reads them.
std::map<int, std::vector<int>> Entries(const std::vector<uint8_t>& r) {
  // As read here, a reply holds its total length at 0, its kind at 2 and its entry count at 4.
  // Then come 8-byte entries from offset 6, each with tag, type, count and data.
  std::map<int, std::vector<int>> out;
  const int n = I16(r, 4);
  for (int i = 0; i < n; ++i) {
    const size_t e = 6 + 8 * static_cast<size_t>(i);
    const int tag = I16(r, e), type = I16(r, e + 2), count = I16(r, e + 4), data = I16(r, e + 6);
    // Type 2 (text) uses one byte per value. All other types use two.
    const int size = type == 2 ? 1 : 2;
    // Entries that share a tag append to the same vector.
    std::vector<int>& v = out[tag];
    for (int j = 0; j < count; ++j) {
      // When all values fit in 2 bytes, the data field holds them itself, and each of the count
      // values is pushed as that field. Otherwise data is a byte offset from the start of the
      // reply.
      if (size * count <= 2) {
        v.push_back(data);
      } else if (type == 2) {
        v.push_back(r.at(static_cast<size_t>(data + j)));
      } else {
        v.push_back(I16(r, static_cast<size_t>(data) + 2 * j));
      }
    }
  }
  return out;
}

// Each case changes one field of a default state and checks the single tag that the change should
// show up in.
TEST(SimReply, StatusFollowsThePrinterState) {
  struct Case {
    const char* name;
    std::function<void(SimStatus&)> set;
    int tag;
    std::vector<int> values;
  } cases[] = {
      {"trays", [](SimStatus&) {}, 12, {0, 100, 100}},
      {"front cover", [](SimStatus& s) { s.frontCoverOpen = true; }, 9, {1, 0}},
      {"jam at the duplex guide", [](SimStatus& s) { s.paperJam = 2; }, 6, {0, 0, 1}},
      {"cancelled", [](SimStatus& s) { s.jobCancelled = true; }, 16, {1}},
      {"store full", [](SimStatus& s) { s.storeState = 3; }, 20, {3}},
      {"stored job name", [](SimStatus& s) { s.storedJobName = "AB"; }, 21, {'A', 'B', 0}},
  };
  for (const Case& c : cases) {
    SimStatus s;
    c.set(s);
    const std::vector<uint8_t> r = Sim_BuildStatusReply(s);
    // Status replies are of kind 10, fit the monitor's 96-byte buffer, and carry their own length
    // in the first field.
    EXPECT_EQ(I16(r, 2), 10) << c.name;
    EXPECT_LE(r.size(), 96u) << c.name;
    EXPECT_EQ(I16(r, 0), static_cast<int>(r.size())) << c.name;
    // operator[] yields an empty vector for a tag that is missing, so an absent entry fails as a
    // mismatch rather than throwing.
    EXPECT_EQ(Entries(r)[c.tag], c.values) << c.name;
  }
  // Every fault at once still fits the monitor's 96-byte buffer.
  SimStatus all;
  all.frontCoverOpen = all.rearCoverOpen = all.paperMismatch = all.jobCancelled = all.noCartridge = true;
  all.paperJam = 11;
  all.storeState = 4;
  all.storedJobName = "a stored job with a long name";
  const std::vector<uint8_t> r = Sim_BuildStatusReply(all);
  EXPECT_LE(r.size(), 96u);
  // The entry table alone, 6 bytes plus 8 per entry, must lie inside the reply.
  EXPECT_GE(r.size(), 6u + 8u * static_cast<size_t>(I16(r, 4)));
}

TEST(SimReply, ProfileFileSetsCapabilitiesAndStatus) {
  TempDir dir;
  const std::string path = dir.path + "/profile.json";
  // The top-level keys set capabilities. The status object sets per-tray paper, quantity and open
  // state.
  const std::string json =
      R"({"trays": 3, "papers": [2, 130], "features": [2, 10, 11], "ppm": 40,
          "status": {"trayPaper": [15, 15, 2, 2], "trayQuantity": [0, 5, 5, 5], "trayOpen": [0, 0, 1, 0]}})";
  WriteFile(path, std::vector<uint8_t>(json.begin(), json.end()));
  SimProfile p;
  SimStatus s;
  std::string error;
  ASSERT_TRUE(Sim_LoadProfile(path, p, s, error)) << error;
  auto caps = Entries(Sim_BuildCapabilityReply(p));
  // As these checks show, trays map to capability tag 1, papers to 7, features to 9 and ppm to 10.
  EXPECT_EQ(caps[1], (std::vector<int>{3}));
  EXPECT_EQ(caps[7], (std::vector<int>{2, 130}));
  EXPECT_EQ(caps[9], (std::vector<int>{2, 10, 11}));
  EXPECT_EQ(caps[10], (std::vector<int>{40}));
  auto st = Entries(Sim_BuildStatusReply(s));
  // Per-tray paper appears under status tag 11 and tray-open flags under tag 10.
  EXPECT_EQ(st[11], (std::vector<int>{15, 15, 2, 2}));
  EXPECT_EQ(st[10], (std::vector<int>{0, 0, 1, 0}));

  // Malformed JSON and a missing file are both rejected.
  WriteFile(path, std::vector<uint8_t>{'{', 'x'});
  EXPECT_FALSE(Sim_LoadProfile(path, p, s, error));
  EXPECT_FALSE(Sim_LoadProfile(dir.path + "/missing.json", p, s, error));
}

TEST(SimReply, FaultsSetTheirTagsFromTheirPage) {
  struct Case {
    const char* fault;
    int tag;
    std::vector<int> values;
  } cases[] = {
      {"jam", 6, {1}},
      {"jam=duplexguide", 6, {0, 0, 1}},
      {"jam=11", 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"cover=rear", 9, {0, 1}},
      {"cover=duplex", 9, {0, 0, 1}},
      {"trayopen=1", 10, {0, 1, 0}},
      {"trayempty=2", 12, {0, 100, 0}},
      {"traypaper=1:143", 11, {1, 143, 1}},
      {"mismatch", 8, {1}},
      {"cancel=Other", 21, {'O', 't', 'h', 'e', 'r', 0}},
      {"cancel", 16, {1}},
      {"rename=R1", 20, {4}},
      {"busy", 20, {1}},
      {"storefull", 20, {3}},
      {"nocartridge", 4, {1}},
      {"mfp", 0, {1}},
      {"unknown", 7, {1}},
      {"feedroller", 19, {1}},
      {"missing=collector", 24, {5}},
      {"firmwaretray=2:15", 22, {2}},
      {"tag=26:1", 26, {1}},
  };
  for (const Case& c : cases) {
    // Each fault is applied to a default state with page count 0 and job name "job". A fault
    // without "@page" is therefore active at once.
    SimFault f;
    std::string error;
    ASSERT_TRUE(Sim_ParseFault(c.fault, f, error)) << c.fault << ": " << error;
    const auto st = Entries(Sim_BuildStatusReply(Sim_ApplyFaults(SimStatus{}, {f}, 0, "job")));
    // A missing tag compares as empty. For example, jam=11 gives twelve values with only the last
    // one set.
    EXPECT_EQ(st.count(c.tag) ? st.at(c.tag) : std::vector<int>{}, c.values) << c.fault;
  }
  // "cancel" without a name reports the job's own name.
  SimFault f;
  std::string error;
  // "@2" ties the fault to page 2. With count 1 passed, the cancel shows, and its tag 21 name is
  // the job name "ab".
  ASSERT_TRUE(Sim_ParseFault("cancel@2", f, error));
  EXPECT_EQ(Entries(Sim_BuildStatusReply(Sim_ApplyFaults(SimStatus{}, {f}, 1, "ab")))[21],
            (std::vector<int>{'a', 'b', 0}));
  // A fault of page 2 waits until page 1 has arrived.
  EXPECT_EQ(Entries(Sim_BuildStatusReply(Sim_ApplyFaults(SimStatus{}, {f}, 0, "ab"))).count(16), 0u);

  // Covered rejections: an empty text, a bad number or page, an unknown location or name, a
  // missing required argument or an argument where none is taken, and a reserved tag.
  for (const char* bad : {"", "jam=9x", "jam@0", "jam@x", "cover=top", "trayopen=6", "traypaper=1", "rename",
                          "mismatch=1", "missing=wheel", "tag=21:1", "fire"}) {
    EXPECT_FALSE(Sim_ParseFault(bad, f, error)) << bad;
  }
}

TEST(SimReply, ControlFileListsTheFaults) {
  TempDir dir;
  const std::string path = dir.path + "/control";
  auto write = [&](const std::string& text) { WriteFile(path, std::vector<uint8_t>(text.begin(), text.end())); };
  std::vector<SimFault> faults;
  std::string error;
  // Comment lines, blank lines and surrounding spaces are skipped. "@2" sets the page and "=rear"
  // the argument.
  write("# faults now\njam@2\n  cover=rear  \n\n");
  ASSERT_TRUE(Sim_ReadControlFile(path, faults, error)) << error;
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].page, 2);
  EXPECT_EQ(faults[1].arg, "rear");
  // "clear" empties the list.
  write("clear\n");
  ASSERT_TRUE(Sim_ReadControlFile(path, faults, error));
  EXPECT_TRUE(faults.empty());
  // A bad line leaves the faults as they were.
  faults.resize(1);
  write("jam\nnonsense\n");
  EXPECT_FALSE(Sim_ReadControlFile(path, faults, error));
  // The error message names the line that did not parse.
  EXPECT_NE(error.find("nonsense"), std::string::npos);
  EXPECT_EQ(faults.size(), 1u);
  EXPECT_FALSE(Sim_ReadControlFile(dir.path + "/missing", faults, error));
}

}  // namespace
