// The printer side of the printer stream: an incremental parser that cuts
// the bytes arriving at the printer into units (job header, pages, job end,
// status and capability requests, the language monitor's cancel and EOJ
// sequences and its extra-info note), checks their framing and decodes every
// page to a one-bit raster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SimPage {
  uint32_t index = 0;
  // Page header fields.
  uint32_t width = 0, height = 0, rawSize = 0, payloadLen = 0, blackDots = 0;
  uint8_t paper = 0, media = 0, tray = 0, bitsPerSample = 1, planes = 1, monoType = 0, compressMode = 0;
  int8_t collateType = 0;
  // What the printer found.
  bool encrypted = false;
  bool blank = false;            // the blank-page marker
  bool hasCheckValue = false;
  uint32_t checkValue = 0;
  bool decoded = false;
  uint32_t decodedBlackDots = 0;
  std::vector<uint8_t> raster;   // width x height, lines of (width + 7) / 8 bytes, 1 = black
  std::vector<std::string> errors;
  std::string image;             // file the page was saved as (set by the writer)
};

struct SimJob {
  uint32_t number = 0;
  bool cancelPrefix = false;
  std::vector<std::string> headerLines;          // text lines of the job header, without CR LF
  std::map<std::string, std::string> settings;   // "@PJL SET KEY=VALUE" lines
  std::vector<std::string> comments;             // "@PJL COMMENT" texts
  std::string jobLine;                           // "@PJL JOB ..." line
  bool fax = false;
  int jbigOrder = 0, jbigOptions = 8;
  std::vector<SimPage> pages;
  bool ended = false;        // the end block arrived
  bool cancelled = false;    // the language monitor's cancel sequence arrived
  std::vector<std::string> endLines;
  bool alignmentLine = false;
  uint32_t totalPages = 0;   // from "@PJL COMMENT TOTAL,%d,PAGES"
  uint64_t jobBytes = 0;     // bytes from the header to the end of the end block
  uint32_t jobChecksum = 0;
  std::vector<std::string> errors;
};

struct SimParserOptions {
  std::string aesKey = "MarbleOtterWay16";
  std::string aesIV = "CopperHeronGate7";
  uint64_t maxPixels = 40000ull * 40000ull;  // larger pages are refused
  bool keepRasters = true;
};

struct SimEvents {
  std::function<void()> statusRequest;
  std::function<void()> capabilityRequest;
  std::function<void(SimJob&)> jobDone;  // ended, cancelled or cut off
  std::function<void(int)> extraInfo;     // "@PJL SET SPOOLERJOB = %03d"
};

class SimStreamParser {
 public:
  SimStreamParser(SimParserOptions options, SimEvents events);
  // Consumes bytes; complete units are handled at once, the rest waits.
  void Feed(const uint8_t* data, size_t length);
  // End of input: an unfinished unit or job is reported as an error.
  void Finish();
  // Errors outside any job (unknown bytes between jobs).
  const std::vector<std::string>& StreamErrors() const { return streamErrors_; }
  uint32_t JobsSeen() const { return jobCount_; }
  // The job whose header has arrived and whose end has not; null between jobs.
  const SimJob* CurrentJob() const { return inJob_ ? &job_ : nullptr; }

 private:
  enum class Step { Done, NeedMore };
  Step ParseOne();
  Step ParseJobHeader(size_t start);
  Step ParsePage();
  Step ParseEndBlock();
  void DecodePage(SimPage& page, const uint8_t* payload, size_t wireLength);
  void Consume(size_t n, bool jobBytes);
  void CloseJob(bool cancelled, const std::string& error);
  void Error(const std::string& text);
  void SkipGarbage();

  SimParserOptions options_;
  SimEvents events_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;  // start of unparsed bytes in buf_
  bool inJob_ = false;
  bool finishing_ = false;
  SimJob job_;
  uint32_t jobCount_ = 0;
  std::vector<std::string> streamErrors_;
};

// The status request, capability request and the sequences of the language
// monitor, as the printer recognises them.
extern const std::string kSimStatusRequest;      // 17 bytes
extern const std::string kSimCapabilityRequest;  // 42 bytes
extern const std::string kSimCancelSequence;     // 43 bytes (also the job header's cancel prefix)
extern const std::string kSimEojSequence;        // 30 bytes
