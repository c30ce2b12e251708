// The simulated printer's description and state: what it reports in the
// capability reply (trays, papers, media, features) and in the status reply
// (tray contents, covers, jams ...). Faults are set by changing SimStatus.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SimProfile {
  std::vector<int> margin = {0};
  int trays = 2;                                  // CAP_TRAY: installed trays
  std::vector<int> accessory = {1};               // CAP_ACCESSORY
  std::vector<int> resolution = {600, 1200};      // CAP_RESOLUTION
  std::vector<int> personality = {1};             // CAP_PERSONALITY
  std::vector<int> colorMode = {1};               // CAP_COLORMODE
  std::vector<int> bitDepth = {1};                // CAP_BITDEPTH
  std::vector<int> papers = {2, 15, 1, 3, 12, 28, 32, 130, 143};  // CAP_PAPER device paper ids
  std::vector<int> media = {0, 8, 10, 2, 17, 19, 20, 1, 3, 5};      // CAP_MEDIATYPE device media ids
  std::vector<int> features = {2, 3, 5, 9, 10};   // CAP_FEATURE codes 1..16
  int ppm = 30;                                   // CAP_PPM
};

// Status as the next status reply reports it. Index i of the tray vectors is
// tray i (0 manual, 1 main, 2 second ...).
struct SimStatus {
  // Letter (paper code 1), what a new printer's default record asks for, so a
  // plain job prints without a paper mismatch.
  std::vector<int> trayPaper = {1, 1, 1};
  std::vector<int> trayQuantity = {0, 100, 100};
  std::vector<int> trayOpen = {0, 0, 0};
  bool frontCoverOpen = false;      // tag 9 index 0
  bool rearCoverOpen = false;       // tag 9 index 1
  int paperJam = -1;                // tag 6: jam location index, -1 none
  bool paperMismatch = false;       // tag 8
  bool jobCancelled = false;        // tag 16
  bool noCartridge = false;         // tag 4
  int storeState = 0;               // tag 20: 1 busy, 2 store failed, 3 store full, 4 renamed
  std::string storedJobName;        // tag 21 (text)
  bool duplexCoverOpen = false;     // tag 9 index 2
  // Other conditions by tag: 0 MFP, 1 duplex module, 2 printer module,
  // 3 no duplex, 5 no fuser, 7 unknown, 13 toner empty, 14 toner low,
  // 15 fuser low, 17 main unit, 18 transfer roller, 19 feed roller,
  // 24 missing module (1 duplex .. 5 collector), 25, 26; 22 / 23 the tray
  // and paper the printer itself chose.
  std::map<int, int> conditions;
};

// One fault to report, from "--fault" or a line of the control file:
// NAME[=ARG][@PAGE]. With @PAGE it is reported once PAGE - 1 pages of the
// current job have arrived ("jam@2": a jam before page 2).
struct SimFault {
  std::string text;  // as given
  std::string name, arg;
  int page = 0;
};

// Parses a fault; false with a message for an unknown name or a bad value.
bool Sim_ParseFault(const std::string& text, SimFault& fault, std::string& error);

// The status to report: the base state with the active faults applied.
// jobName is the JOBNAME of the job in progress (for "cancel" without a
// name), pagesArrived the pages of that job received so far.
SimStatus Sim_ApplyFaults(const SimStatus& base, const std::vector<SimFault>& faults, int pagesArrived,
                          const std::string& jobName);

// Reads a control file: one fault per line, "#" comments and blank lines
// ignored, "clear" or an empty file for none. False when it cannot be read
// or a line is not a fault (error names the line).
bool Sim_ReadControlFile(const std::string& path, std::vector<SimFault>& faults, std::string& error);

// Loads a JSON profile (keys as the field names above: "trays", "papers",
// "media", "features", "ppm", ...; an optional "status" object with the
// SimStatus fields). Returns false with a message on a file that cannot be
// read or parsed.
bool Sim_LoadProfile(const std::string& path, SimProfile& profile, SimStatus& status, std::string& error);

// Reply of kind 10 (status) and kind 20 (capabilities), as the printer sends
// them back on the port.
std::vector<uint8_t> Sim_BuildStatusReply(const SimStatus& status);
std::vector<uint8_t> Sim_BuildCapabilityReply(const SimProfile& profile);
