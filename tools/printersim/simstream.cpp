// Stream parsing and page decoding of the printer simulator.
#include "simstream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <jbig.h>
}

#define UEL "\x1B%-12345X"
const std::string kSimStatusRequest = std::string("\x0B\x05\x31\x00\xBF", 5) + " LM 06/08/10";
const std::string kSimCapabilityRequest = UEL "@PJL\r\n@PJL INFO CONFIG\r\n" UEL;
const std::string kSimCancelSequence = "\x1B" "E" UEL "@PJL CANCEL\r\n@PJL EOJ\r\n" UEL;
const std::string kSimEojSequence = "\x1B" "E" UEL "@PJL EOJ\r\n" UEL;

namespace {
const std::string kUel = UEL;
const std::string kHeaderStart = UEL "@PJL\r\n";
// Page units begin with six bytes that include a NUL, so this string is built with an explicit
// length.
const std::string kPageStart = std::string("\x1B" "EGDI\0", 6);
const std::string kEndStart = "\x1B" "E" UEL "@PJL\r\n";
const std::string kExtraInfoStart = UEL "@PJL SET SPOOLERJOB";
const std::string kEnterLanguage = "@PJL ENTER LANGUAGE=CRGDI\r\n";
const std::string kAlignmentLine = "@PJL COMMENT DATA ALIGNMENT 512";
// Size limits: header text is searched within 1 MiB, an end block within 4096 bytes, and a payload
// may be at most 512 MiB; past them a unit is reported rather than waited for.
constexpr size_t kPageHeaderSize = 34;
constexpr size_t kMaxHeaderText = 1 << 20;
constexpr size_t kMaxEndBlock = 4096;
constexpr uint64_t kMaxPayload = 512ull << 20;
constexpr uint8_t kCornerMarker = 0xA5;

// p[3] is widened to uint32_t before the shift by 24 so its top bit does not land in an int's sign
// bit.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint32_t BE32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Messages longer than 511 characters are cut off by vsnprintf.
std::string Fmt(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Splits text into CR LF lines; a line without CR LF is reported.
std::vector<std::string> SplitLines(const std::string& text, bool* badEnding) {
  // "a\r\nb\n" gives "a" and "b" with badEnding set; a final piece without '\n' is kept and also
  // flagged; a trailing "\r\n" adds no empty line.
  std::vector<std::string> lines;
  size_t start = 0;
  *badEnding = false;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      *badEnding = true;
      break;
    }
    // With a bare LF the whole piece is kept; a CR is removed only when it directly precedes the
    // LF.
    if (nl == start || text[nl - 1] != '\r') {
      *badEnding = true;
      lines.push_back(text.substr(start, nl - start));
    } else {
      lines.push_back(text.substr(start, nl - 1 - start));
    }
    start = nl + 1;
  }
  return lines;
}

bool Decrypt(const std::string& key, const std::string& iv, const uint8_t* data, size_t len,
             std::vector<uint8_t>& out) {
  // AES-128 needs a 16-byte key and IV, and CBC input must be whole 16-byte blocks; anything else
  // fails before a cipher context is created.
  if (key.size() != 16 || iv.size() != 16 || len == 0 || len % 16 != 0) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  // Leaves room for one extra block, since EVP's update and final steps together may write up to
  // the input length plus one block.
  out.assign(len + 16, 0);
  int n1 = 0, n2 = 0;
  // EVP's default padding is on, so the final step checks and removes the padding; a wrong key
  // usually fails there.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n1, data, static_cast<int>(len)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    out.clear();
    return false;
  }
  // The plain text is shorter than the cipher text by the padding: 112 cipher bytes of a 100-byte
  // payload give 100 bytes.
  out.resize(static_cast<size_t>(n1 + n2));
  return true;
}

// Frees the JBIG decoder state on every return path of DecodePage.
struct JbigDecoder {
  jbg_dec_state s;
  JbigDecoder() { jbg_dec_init(&s); }
  ~JbigDecoder() { jbg_dec_free(&s); }
};

// The 20-byte header the driver leaves out in modes 1 and 3.
std::vector<uint8_t> MakeBih(uint32_t width, uint32_t height, int order, int options) {
  // Standard JBIG BIH field order: DL 0, D 0, P 1 and a reserved zero; width, height and L0 as
  // big-endian 32-bit values, with L0 equal to the height so the image is a single stripe; then MX
  // 0, MY 0, and the order and options bytes from the job's JBIG comment.
  std::vector<uint8_t> bih = {0, 0, 1, 0};
  for (uint32_t v : {width, height, height}) {
    for (int s = 24; s >= 0; s -= 8) bih.push_back(static_cast<uint8_t>(v >> s));
  }
  bih.insert(bih.end(), {0, 0, static_cast<uint8_t>(order), static_cast<uint8_t>(options)});
  return bih;
}
}  // namespace

SimStreamParser::SimStreamParser(SimParserOptions options, SimEvents events)
    : options_(std::move(options)), events_(std::move(events)) {}

void SimStreamParser::Error(const std::string& text) {
  // Errors go to the open job when there is one, otherwise to the stream's own list.
  if (inJob_) {
    job_.errors.push_back(text);
  } else {
    streamErrors_.push_back(text);
  }
}

void SimStreamParser::Consume(size_t n, bool jobBytes) {
  if (jobBytes) {
    // Job bytes feed both the running byte sum and the byte count that ParseEndBlock uses for its
    // 512-byte alignment check; units between jobs pass false.
    for (size_t i = 0; i < n; ++i) job_.jobChecksum += buf_[pos_ + i];
    job_.jobBytes += n;
  }
  pos_ += n;
}

void SimStreamParser::Feed(const uint8_t* data, size_t length) {
  // Drop what has been parsed before appending.
  if (pos_ > 0) {
    // Consumed bytes are erased only here, at the start of the next Feed, so offsets and pointers
    // used within one ParseOne call stay valid; afterwards the buffer holds just unparsed bytes.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(pos_));
    pos_ = 0;
  }
  buf_.insert(buf_.end(), data, data + length);
  // Units are parsed until one is incomplete (NeedMore) or the buffer is used up; any leftover
  // bytes wait for the next Feed.
  while (pos_ < buf_.size() && ParseOne() == Step::Done) {
  }
}

void SimStreamParser::Finish() {
  // With finishing_ set the parsers stop waiting for bytes that will never come: partial prefixes
  // fall through to SkipGarbage, and incomplete pages are kept as truncated.
  finishing_ = true;
  while (pos_ < buf_.size()) {
    // A unit still incomplete at the end is reported with its leftover size and the rest is
    // dropped, which also ends this loop.
    if (ParseOne() == Step::NeedMore) {
      Error(Fmt("stream ends inside a unit (%zu bytes left)", buf_.size() - pos_));
      pos_ = buf_.size();
    }
  }
  // A job without its end block is still delivered through CloseJob, marked with an error.
  if (inJob_) CloseJob(false, "stream ends before the job end block");
  finishing_ = false;
  buf_.clear();
  pos_ = 0;
}

void SimStreamParser::CloseJob(bool cancelled, const std::string& error) {
  if (!error.empty()) job_.errors.push_back(error);
  job_.cancelled = cancelled;
  inJob_ = false;
  // jobDone is called before job_ is reset for the next job.
  if (events_.jobDone) events_.jobDone(job_);
  job_ = SimJob{};
}

void SimStreamParser::SkipGarbage() {
  const size_t start = pos_;
  // Skips forward to the next ESC or 0x0B byte, where a recognised unit can begin; at least one
  // byte is always skipped, so the parse loop always advances.
  size_t next = pos_ + 1;
  while (next < buf_.size() && buf_[next] != 0x1B && buf_[next] != 0x0B) ++next;
  Error(Fmt("%zu unexpected bytes%s", next - start, inJob_ ? " inside the job" : " between jobs"));
  Consume(next - start, inJob_);
}

SimStreamParser::Step SimStreamParser::ParseOne() {
  const uint8_t* p = buf_.data() + pos_;
  const size_t avail = buf_.size() - pos_;
  bool partial = false;
  // full() is true only for a complete match; when the available bytes are just a prefix of s it
  // returns false and sets partial, so a cut-off unit is waited for instead of skipped.
  auto full = [&](const std::string& s) {
    const size_t m = std::min(avail, s.size());
    if (std::memcmp(p, s.data(), m) != 0) return false;
    if (avail < s.size()) partial = true;
    return avail >= s.size();
  };

  if (full(kSimStatusRequest)) {
    Consume(kSimStatusRequest.size(), false);
    if (events_.statusRequest) events_.statusRequest();
    return Step::Done;
  }
  if (full(kSimCapabilityRequest)) {
    Consume(kSimCapabilityRequest.size(), false);
    if (events_.capabilityRequest) events_.capabilityRequest();
    return Step::Done;
  }
  if (full(kSimCancelSequence)) {
    // The same bytes open a job header; a header follows at once.
    const uint8_t* q = p + kSimCancelSequence.size();
    const size_t rest = avail - kSimCancelSequence.size();
    const size_t m = std::min(rest, kHeaderStart.size());
    const bool headerFollows = std::memcmp(q, kHeaderStart.data(), m) == 0;
    // While only part of a following header has arrived, wait; once it is all there, the cancel
    // sequence and the header parse together as one header, which ParseJobHeader marks with
    // cancelPrefix.
    if (headerFollows && rest < kHeaderStart.size() && !finishing_) return Step::NeedMore;
    if (headerFollows && rest >= kHeaderStart.size()) return ParseJobHeader(pos_);
    // On its own inside a job, the cancel sequence closes that job as cancelled without an error;
    // between jobs it is consumed and ignored.
    if (inJob_) {
      Consume(kSimCancelSequence.size(), true);
      CloseJob(true, "");
    } else {
      Consume(kSimCancelSequence.size(), false);
    }
    return Step::Done;
  }
  if (full(kSimEojSequence)) {
    if (inJob_) {
      Consume(kSimEojSequence.size(), true);
      // The EOJ sequence on its own also closes a job as cancelled, but records an error.
      CloseJob(true, "job ended by the EOJ sequence (cancelled by the printer)");
    } else {
      Consume(kSimEojSequence.size(), false);
    }
    return Step::Done;
  }
  if (full(kExtraInfoStart)) {
    // UEL "@PJL SET SPOOLERJOB = %03d" CR LF UEL
    const auto* end = static_cast<const uint8_t*>(
        memmem(p, std::min(avail, size_t{64}), "\r\n" UEL, 2 + kUel.size()));
    if (end == nullptr) {
      // The note must close within 64 bytes: a shorter buffer waits for more, and a longer
      // unterminated note is skipped as garbage.
      if (avail < 64 && !finishing_) return Step::NeedMore;
      SkipGarbage();
      return Step::Done;
    }
    const std::string line(reinterpret_cast<const char*>(p) + kUel.size(), end - p - kUel.size());
    int queued = -1;
    // The number after "=" is passed to extraInfo: "@PJL SET SPOOLERJOB = 007" passes 7.
    if (std::sscanf(line.c_str(), "@PJL SET SPOOLERJOB = %d", &queued) != 1) {
      Error("malformed extra-info note: " + line);
    } else if (events_.extraInfo) {
      events_.extraInfo(queued);
    }
    Consume(static_cast<size_t>(end - p) + 2 + kUel.size(), false);
    return Step::Done;
  }
  if (full(kHeaderStart)) return ParseJobHeader(pos_);
  if (full(kPageStart)) return ParsePage();
  if (full(kEndStart)) return ParseEndBlock();
  // Bytes that begin some known unit but are cut off wait for more, unless the stream is
  // finishing.
  if (partial && !finishing_) return Step::NeedMore;
  SkipGarbage();
  return Step::Done;
}

SimStreamParser::Step SimStreamParser::ParseJobHeader(size_t start) {
  const uint8_t* base = buf_.data() + start;
  const size_t avail = buf_.size() - start;
  const auto* end = static_cast<const uint8_t*>(
      memmem(base, std::min(avail, kMaxHeaderText), kEnterLanguage.data(), kEnterLanguage.size()));
  if (end == nullptr) {
    if (avail < kMaxHeaderText && !finishing_) return Step::NeedMore;
    // At the end of the stream an unterminated header returns NeedMore, so Finish reports it as a
    // cut-off unit and drops the rest.
    if (finishing_) return Step::NeedMore;  // reported as a cut-off unit
    Error("job header without \"@PJL ENTER LANGUAGE=CRGDI\"");
    SkipGarbage();
    return Step::Done;
  }
  // A new header while a job is open first closes that job, with an error.
  if (inJob_) CloseJob(false, "job cut off by the next job header");
  inJob_ = true;
  job_ = SimJob{};
  // Job numbers start at 1 and count every header that opened a job during this parser's life.
  job_.number = ++jobCount_;
  const size_t length = static_cast<size_t>(end - base) + kEnterLanguage.size();
  std::string text(reinterpret_cast<const char*>(base), length);
  // A header that came right after a cancel sequence: the prefix is stripped and remembered, so
  // the lines below start at "@PJL".
  if (text.compare(0, kSimCancelSequence.size(), kSimCancelSequence) == 0) {
    job_.cancelPrefix = true;
    text.erase(0, kSimCancelSequence.size());
  }
  text.erase(0, kUel.size());  // the UEL that starts every header
  bool badEnding = false;
  job_.headerLines = SplitLines(text, &badEnding);
  if (badEnding) Error("job header line without CR LF");
  bool haveJbig = false;
  for (const std::string& line : job_.headerLines) {
    // The JOB line is kept whole; "TYPE =PCFAX" in it, with exactly that spacing, makes the job a
    // fax, which drops the JBIG comment requirement and changes the end-block checks.
    if (line.rfind("@PJL JOB", 0) == 0) {
      job_.jobLine = line;
      if (line.find("TYPE =PCFAX") != std::string::npos) job_.fax = true;
    } else if (line.rfind("@PJL COMMENT ", 0) == 0) {
      const std::string c = line.substr(13);
      job_.comments.push_back(c);
      int order = 0, options = 0;
      // A "JBIG,order,options" comment supplies the values that MakeBih and the check-value code
      // use; other comments are kept only as text.
      if (std::sscanf(c.c_str(), "JBIG,%d,%d", &order, &options) == 2) {
        job_.jbigOrder = order;
        job_.jbigOptions = options;
        haveJbig = true;
      }
    } else if (line.rfind("@PJL SET ", 0) == 0) {
      const std::string kv = line.substr(9);
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) {
        Error("PJL SET line without value: " + line);
      } else {
        // Key and value are trimmed and one pair of surrounding double quotes is removed, so @PJL
        // SET JOBNAME = "Report" stores JOBNAME as Report; a repeated key keeps its last value.
        std::string value = Trim(kv.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        job_.settings[Trim(kv.substr(0, eq))] = value;
      }
    } else if (line != "@PJL" && line + "\r\n" != kEnterLanguage) {
      Error("unknown job header line: " + line);
    }
  }
  if (job_.headerLines.empty() || job_.headerLines.front() != "@PJL") Error("job header does not start with @PJL");
  if (job_.jobLine.empty()) Error("job header without a JOB line");
  if (!job_.fax && !haveJbig) Error("job header without the JBIG comment line");
  // The whole header, including any cancel prefix, counts as job bytes.
  Consume(length, true);
  return Step::Done;
}

SimStreamParser::Step SimStreamParser::ParsePage() {
  const uint8_t* p = buf_.data() + pos_;
  const size_t avail = buf_.size() - pos_;
  // The fixed 34-byte page header must be complete before any field is read.
  if (avail < kPageHeaderSize) return Step::NeedMore;
  if (!inJob_) Error("page outside a job");
  SimPage page;
  page.index = static_cast<uint32_t>(job_.pages.size()) + 1;
  // Fields are little-endian 32-bit values from byte 6 on, then single bytes from 26 to 33; only
  // the collate type is read as signed.
  page.width = LE32(p + 6);
  page.height = LE32(p + 10);
  page.rawSize = LE32(p + 14);
  page.payloadLen = LE32(p + 18);
  page.blackDots = LE32(p + 22);
  page.paper = p[26];
  page.media = p[27];
  page.tray = p[28];
  page.collateType = static_cast<int8_t>(p[29]);
  page.bitsPerSample = p[30];
  page.planes = p[31];
  page.monoType = p[32];
  page.compressMode = p[33];
  // Encryption comes from the job header's ENCRYPTION=SSL setting, so every page of the job is
  // handled the same way.
  page.encrypted = job_.settings.count("ENCRYPTION") && job_.settings["ENCRYPTION"] == "SSL";

  uint64_t wire = page.payloadLen;
  if (page.encrypted) {
    if (avail < kPageHeaderSize + 4) return Step::NeedMore;
    // Encrypted pages carry a 4-byte cipher length before the cipher text, so the bytes on the
    // wire are those four plus that length, not payloadLen.
    wire = 4 + uint64_t{LE32(p + kPageHeaderSize)};
  }
  // A length above 512 MiB is not waited for: the page is kept with an error and only its header
  // consumed, so the bytes that follow are parsed as new units.
  if (wire > kMaxPayload) {
    page.errors.push_back(Fmt("payload length %llu beyond any page", static_cast<unsigned long long>(wire)));
    job_.pages.push_back(std::move(page));
    Consume(kPageHeaderSize, inJob_);
    return Step::Done;
  }
  if (avail < kPageHeaderSize + wire) {
    // Before the stream ends, a page whose payload is still arriving waits; at the end whatever
    // arrived is consumed and the page kept with a truncation error.
    if (!finishing_) return Step::NeedMore;
    page.errors.push_back(Fmt("page payload truncated: %zu of %llu bytes", avail - kPageHeaderSize,
                              static_cast<unsigned long long>(wire)));
    job_.pages.push_back(std::move(page));
    Consume(avail, inJob_);
    return Step::Done;
  }
  DecodePage(page, p + kPageHeaderSize, static_cast<size_t>(wire));
  // Unless keepRasters is set, the raster is dropped after decoding; the report keeps only counts
  // and flags, and Sim_WritePng then has nothing to write.
  if (!options_.keepRasters) page.raster.clear();
  job_.pages.push_back(std::move(page));
  Consume(kPageHeaderSize + static_cast<size_t>(wire), inJob_);
  return Step::Done;
}

void SimStreamParser::DecodePage(SimPage& page, const uint8_t* payload, size_t wireLength) {
  auto fail = [&](const std::string& e) { page.errors.push_back(e); };
  // Checks that return stop decoding and leave page.decoded false; checks that only call fail()
  // record the error and carry on.
  if (page.width == 0 || page.height == 0) return fail("page without width or height");
  if (page.bitsPerSample != 1 && page.bitsPerSample != 2) return fail(Fmt("bits per sample %d", page.bitsPerSample));
  if (page.compressMode > 4) return fail(Fmt("unknown compression mode %d", page.compressMode));
  // Two-bit pages are encoded at twice the width: width 100 with two bits per sample gives 200
  // encoded pixels and 25 bytes per encoded line, while the output raster has 13 bytes per line.
  const uint64_t encWidth = uint64_t{page.width} * page.bitsPerSample;
  // maxPixels bounds the encoded size before any buffer is allocated or the JBIG decoder is sized.
  if (encWidth * page.height > options_.maxPixels) return fail("page larger than the printer can hold");
  const size_t encLine = static_cast<size_t>((encWidth + 7) / 8);
  if (page.rawSize != encLine * page.height) {
    fail(Fmt("raw size %u, expected %zu", page.rawSize, encLine * page.height));
  }

  // Undo the encryption framing.
  std::vector<uint8_t> plain;
  if (page.encrypted) {
    const uint32_t l = LE32(payload);
    // Padding rounds the cipher text up to the next whole block and always adds at least one byte:
    // N = 100 and N = 96 both expect 112.
    if (l != (page.payloadLen / 16 + 1) * 16) fail(Fmt("cipher length %u does not fit N = %u", l, page.payloadLen));
    if (!Decrypt(options_.aesKey, options_.aesIV, payload + 4, wireLength - 4, plain)) {
      return fail("payload does not decrypt with the printer's key");
    }
    if (plain.size() != page.payloadLen) {
      return fail(Fmt("decrypted length %zu, header says %u", plain.size(), page.payloadLen));
    }
  } else {
    plain.assign(payload, payload + wireLength);
  }

  const size_t outLine = (page.width + 7) / 8;
  // A payload of exactly the two bytes FF 02 is taken as a blank page: an all-white raster, marked
  // decoded, with zero dots expected in the header.
  if (plain.size() == 2 && plain[0] == 0xFF && plain[1] == 0x02) {
    page.blank = true;
    page.raster.assign(outLine * page.height, 0);
    page.decoded = true;
    page.decodedBlackDots = 0;
    if (page.blackDots != 0) fail(Fmt("blank page with %u black dots", page.blackDots));
    return;
  }

  std::vector<uint8_t> encoded;  // raster as the driver encoded it, lines of encLine bytes
  const bool withCheck = page.compressMode == 3 || page.compressMode == 4;
  if (page.compressMode == 0) {
    // Mode 0 carries raw lines whose stride is rawSize / height and may exceed encLine; only the
    // first encLine bytes of each line are kept.
    if (plain.size() != page.rawSize || page.rawSize % page.height != 0 || page.rawSize / page.height < encLine) {
      return fail(Fmt("uncompressed payload of %zu bytes for a %ux%u page", plain.size(), page.width, page.height));
    }
    const size_t stride = page.rawSize / page.height;
    encoded.resize(encLine * page.height);
    for (uint32_t y = 0; y < page.height; ++y) {
      std::memcpy(&encoded[y * encLine], &plain[y * stride], encLine);
    }
  } else {
    // Modes 3 and 4 end with a 4-byte little-endian check value, removed before the JBIG data is
    // decoded.
    if (withCheck) {
      if (plain.size() < 4) return fail("payload too short for its check value");
      page.hasCheckValue = true;
      page.checkValue = LE32(&plain[plain.size() - 4]);
      plain.resize(plain.size() - 4);
    }
    // Modes 1 and 3 send JBIG data without its header, so one is built from the page size and the
    // job's JBIG comment; modes 2 and 4 bring their own, whose width and height must match the
    // page.
    if (page.compressMode == 1 || page.compressMode == 3) {
      const std::vector<uint8_t> bih =
          MakeBih(static_cast<uint32_t>(encWidth), page.height, job_.jbigOrder, job_.jbigOptions);
      plain.insert(plain.begin(), bih.begin(), bih.end());
    } else if (plain.size() >= 20 && (BE32(&plain[4]) != encWidth || BE32(&plain[8]) != page.height)) {
      return fail(Fmt("JBIG header says %ux%u", BE32(&plain[4]), BE32(&plain[8])));
    }
    JbigDecoder dec;
    // Sizing the decoder to the page makes larger JBIG images fail instead of being decoded.
    jbg_dec_maxsize(&dec.s, static_cast<unsigned long>(encWidth), page.height);
    size_t used = 0;
    const int rc = jbg_dec_in(&dec.s, plain.data(), plain.size(), &used);
    if (rc != JBG_EOK) return fail(Fmt("JBIG data do not decode (code %d after %zu bytes)", rc, used));
    // Bytes after a complete image are reported, but the image is still used.
    if (used != plain.size()) fail(Fmt("%zu bytes after the end of the JBIG data", plain.size() - used));
    if (jbg_dec_getwidth(&dec.s) != encWidth || jbg_dec_getheight(&dec.s) != page.height) {
      return fail(Fmt("JBIG image is %lux%lu", jbg_dec_getwidth(&dec.s), jbg_dec_getheight(&dec.s)));
    }
    // Only plane 0 is read; its lines are packed like encoded, encLine bytes each.
    const unsigned char* img = jbg_dec_getimage(&dec.s, 0);
    encoded.assign(img, img + encLine * page.height);
  }

  if (withCheck) {
    // b is the number of whole bytes in an encoded line; a line narrower than 8 encoded pixels has
    // no room for a check value.
    const uint32_t b = static_cast<uint32_t>(encWidth / 8);
    const bool qx7 = (job_.jbigOptions & 64) != 0;
    if (b == 0) {
      fail("page too narrow for a check value");
    } else if (qx7) {
      const size_t last = (page.height - 1) * encLine;
      uint8_t* corners[4] = {&encoded[0], &encoded[b - 1], &encoded[last], &encoded[last + b - 1]};
      bool marked = true;
      for (uint8_t* c : corners) marked = marked && *c == kCornerMarker;
      if (!marked) fail("corner check value: corners are not marked");
      for (int i = 0; i < 4; ++i) *corners[i] = static_cast<uint8_t>(page.checkValue >> (24 - 8 * i));
    } else {
      uint32_t sum = 0;
      for (uint32_t i = 0; i < page.height; i += 32) sum += encoded[i * encLine + (i % b)];
      sum += encoded.back();
      if (sum != page.checkValue) fail(Fmt("check value %u, computed %u", page.checkValue, sum));
    }
  }

  // Black dots as the driver counted them: before the two-bit expansion.
  if (page.bitsPerSample == 2) {
    page.raster.assign(outLine * page.height, 0);
    bool badSample = false;
    for (uint32_t y = 0; y < page.height; ++y) {
      for (uint32_t x = 0; x < page.width; ++x) {
        const size_t bit = 2 * size_t{x};
        // Each pixel's two bits, high bit first: 10 is black and 00 white; 01 and 11 are reported
        // and left white.
        const int pair = (encoded[y * encLine + bit / 8] >> (6 - bit % 8)) & 3;
        if (pair == 2) page.raster[y * outLine + x / 8] |= 0x80 >> (x % 8);
        if (pair == 1 || pair == 3) badSample = true;
      }
    }
    if (badSample) fail("two-bit samples other than 10 and 00");
  } else {
    page.raster = std::move(encoded);
  }
  uint32_t dots = 0;
  // Dots are counted on the one-bit output, so on two-bit pages only 10 samples count.
  for (uint8_t v : page.raster) dots += static_cast<uint32_t>(__builtin_popcount(v));
  page.decodedBlackDots = dots;
  if (dots != page.blackDots) fail(Fmt("black dot count %u, decoded page has %u", page.blackDots, dots));
  // decoded is set even when checks above failed without returning, so such a page still gets a
  // PNG.
  page.decoded = true;
}

SimStreamParser::Step SimStreamParser::ParseEndBlock() {
  const uint8_t* p = buf_.data() + pos_;
  const size_t avail = buf_.size() - pos_;
  const size_t scan = std::min(avail, kMaxEndBlock);
  // The search is capped at 4096 bytes; the block ends at the CR LF after "@PJL EOJ", followed by
  // a UEL.
  const auto* eoj = static_cast<const uint8_t*>(memmem(p, scan, "@PJL EOJ", 8));
  const uint8_t* lineEnd = nullptr;
  if (eoj != nullptr) {
    lineEnd = static_cast<const uint8_t*>(memmem(eoj, scan - (eoj - p), "\r\n", 2));
  }
  // A block whose EOJ line or closing UEL has not arrived yet waits; once 4096 bytes are there
  // without them, it is skipped as garbage.
  if (lineEnd == nullptr || static_cast<size_t>(lineEnd + 2 - p) + kUel.size() > avail) {
    if (avail < kMaxEndBlock && !finishing_) return Step::NeedMore;
    if (finishing_) return Step::NeedMore;
    Error("job end block without @PJL EOJ");
    SkipGarbage();
    return Step::Done;
  }
  const size_t textEnd = static_cast<size_t>(lineEnd + 2 - p);
  // Without the closing UEL only the text is consumed, and the job stays open.
  if (std::memcmp(p + textEnd, kUel.data(), kUel.size()) != 0) {
    Error("job end block without the closing UEL");
    Consume(textEnd, inJob_);
    return Step::Done;
  }
  const size_t length = textEnd + kUel.size();
  if (!inJob_) {
    Error("job end block outside a job");
    Consume(length, false);
    return Step::Done;
  }
  // The end lines start after ESC E and the UEL, that is, at the "@PJL" line.
  const size_t prefix = 2 + kUel.size();
  bool badEnding = false;
  job_.endLines = SplitLines(std::string(reinterpret_cast<const char*>(p) + prefix, textEnd - prefix), &badEnding);
  if (badEnding) Error("job end line without CR LF");
  job_.alignmentLine = std::find(job_.endLines.begin(), job_.endLines.end(), kAlignmentLine) != job_.endLines.end();
  const std::string eojLine = job_.endLines.empty() ? "" : job_.endLines.back();
  if (job_.fax) {
    // Fax jobs get only this EOJ check, with no line count, page total or alignment check.
    if (eojLine != "@PJL EOJ TYPE =  PCFAX") Error("fax job ends with: " + eojLine);
  } else {
    // "@PJL", the document comment, the page total, [alignment], timeout, EOJ.
    const size_t n = job_.endLines.size();
    const size_t expect = job_.alignmentLine ? 6 : 5;
    if (n != expect || job_.endLines[0] != "@PJL") Error(Fmt("job end block has %zu lines", n));
    if (n >= 3) {
      // The header's second comment must come back as the end block's first comment line.
      const std::string doc = job_.comments.size() > 1 ? job_.comments[1] : "";
      if (job_.endLines[1] != "@PJL COMMENT " + doc) Error("job end names another document: " + job_.endLines[1]);
      // totalPages is read straight from this line and is not compared here with the pages
      // actually received.
      if (std::sscanf(job_.endLines[2].c_str(), "@PJL COMMENT TOTAL,%u,PAGES", &job_.totalPages) != 1) {
        Error("job end without the page total");
      }
      if (job_.alignmentLine && job_.endLines[3] != kAlignmentLine) Error("alignment line out of place");
      if (job_.endLines[n - 2] != "@PJL SET TIMEOUT=5") Error("job end without TIMEOUT=5");
    }
    // "TYPE=STOREPRN" with no space marks a stored job, which may end with a plain or a typed EOJ;
    // a print job must not end with the typed one.
    const bool stored = job_.jobLine.find("TYPE=STOREPRN") != std::string::npos;
    if (stored && eojLine != "@PJL EOJ" && eojLine != "@PJL EOJ TYPE=STOREPRN") {
      Error("stored job ends with: " + eojLine);
    }
    if (!stored && eojLine == "@PJL EOJ TYPE=STOREPRN") Error("print job ends as a stored job");
    // The block carries the alignment line exactly when the job would
    // otherwise end on a 512-byte boundary.
    const uint64_t without = length - (job_.alignmentLine ? kAlignmentLine.size() + 2 : 0);
    // 1000 job bytes plus a 24-byte block without the line make 1024, a multiple of 512, so the
    // line must be present; the line and its CR LF are left out of the length for this test.
    const bool needed = (job_.jobBytes + without) % 512 == 0;
    if (needed != job_.alignmentLine) {
      Error(job_.alignmentLine ? "alignment line where none is needed" : "job ends on a 512-byte boundary");
    }
  }
  // The end block is added to the job bytes only after the alignment test, which needs the count
  // from before it.
  Consume(length, true);
  // ended marks a normal end; CloseJob then delivers the job as not cancelled and adds no error.
  job_.ended = true;
  CloseJob(false, "");
  return Step::Done;
}
