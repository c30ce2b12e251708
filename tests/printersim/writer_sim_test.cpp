// The driver's stream writer feeding the printer simulator: pages written by
// Prnt_WriteOneBandData / Prnt_FlushPage into the dispatch file decode in the
// simulator to the input bitmaps, and its report tells what the job header
// said. Damaged streams are reported as errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "../stream/stream_test_util.h"
#include "drv.h"
#include "encode.h"
#include "simstream.h"
#include "stream.h"
#include "stream_writer.h"

using namespace streamtest;

namespace {

// mode is the compression mode given to the writer and expected back from the decoder. width must
// be a multiple of 8, because the bytes per line are width / 8.
struct PageSpec {
  uint32_t mode;
  uint32_t width, height;
  bool twoBit = false;
  bool blank = false;
};

// A device record that writes its stream to a dispatch file.
struct Writer {
  // The device record is zero-filled, then given the fields the writer needs. DF_GDI and
  // DF_FAKE_PRINTER are always added to the driver features.
  std::unique_ptr<DeviceRecord> dev = std::make_unique<DeviceRecord>();
  std::string path;
  explicit Writer(const std::string& file, uint32_t driverFeature, uint16_t printerFeature) : path(file) {
    std::memset(static_cast<void*>(dev.get()), 0, sizeof(DeviceRecord));
    dev->DriverFeature = driverFeature | DF_GDI | DF_FAKE_PRINTER;
    dev->PrinterFeature = printerFeature;
    const std::u16string w = plat::FromUtf8(file);
    // Copies the UTF-16 path with its terminator, so (size + 1) * 2 bytes.
    std::memcpy(dev->DispatchFile, w.c_str(), (w.size() + 1) * 2);
    std::snprintf(dev->JobName, sizeof dev->JobName, "%s", "4242");
    // The tests expect the job name in the stream to be "Report.docx", without the folder or the
    // text before " - ".
    const std::u16string doc = u"C:\\docs\\Microsoft Word - Report.docx";
    std::memcpy(dev->pwDocName, doc.c_str(), (doc.size() + 1) * 2);
    dev->cCopies = 1;
    dev->NUP = 1;
    dev->density = 4;
    dev->resolutionID = 3;
    dev->FirstPageOri = 1;
    // QX7 jobs get 64 as their JBIG options and the others get 8.
    dev->JBig_options = (driverFeature & DF_QX7_CHIP) ? 64 : 8;
    dev->ThreadJBIGMax = 1;
    dev->m_JobData.SlotCount = 1;
  }

  // Encodes and writes one page; returns the raster that went in.
  std::vector<uint8_t> Page(const PageSpec& s, unsigned seed) {
    // Every page reuses slot 0 and resets it first, so no field carries over from the previous
    // page.
    PageJob& job = dev->PageJobs[0];
    job = PageJob{};
    job.DriverFeature = dev->DriverFeature;
    job.PrinterFeature = dev->PrinterFeature;
    job.compressMode = s.mode;
    job.JBig_order = dev->JBig_order;
    job.JBig_options = dev->JBig_options;
    // A two-bit page switches to resolution 4 at 1200 dpi with Fallback1200 set. Otherwise it uses
    // 3 at 600 dpi.
    job.resolutionID = s.twoBit ? 4 : 3;
    job.dmPrintQuality = s.twoBit ? 1200 : 600;
    job.Fallback1200 = s.twoBit ? 1 : 0;
    job.DrvBlank = s.blank;
    job.fmWidth = s.width;
    job.fmHeight = s.height;
    // For example, a width of 320 gives 40 bytes per line.
    job.fmWidthBytes = s.width / 8;
    job.curPaper = 3;
    job.MediaCode = 8;
    job.TrayCode = 1;
    // A blank page is all zero bytes. Any other page is generated from the seed so that pages
    // differ.
    const std::vector<uint8_t> raster =
        s.blank ? std::vector<uint8_t>(job.fmWidthBytes * s.height, 0) : MakePage(s.width, s.height, s.width / 8, seed);
    // The raster is copied into a GlobalAlloc block because fmBits takes that memory.
    job.fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, raster.size()));
    std::memcpy(job.fmBits, raster.data(), raster.size());
    job.size = static_cast<DWORD>(raster.size());
    float t = 0;
    // Both calls must return 1. The page count goes up only after the flush, so the first page is
    // written as 0.
    EXPECT_EQ(Prnt_WriteOneBandData(&job, dev->epPageCount, &t), 1);
    EXPECT_EQ(Prnt_FlushPage(dev.get(), &job), 1);
    dev->epPageCount++;
    return raster;
  }
};

struct Collected {
  std::vector<SimJob> jobs;
  std::vector<std::string> streamErrors;
};

Collected Parse(const std::vector<uint8_t>& stream, SimParserOptions opt = {}) {
  Collected c;
  SimEvents ev;
  // Each finished job is copied out as the parser reports it.
  ev.jobDone = [&](SimJob& j) { c.jobs.push_back(j); };
  SimStreamParser parser(opt, ev);
  // Arrives in pieces, as it does from a socket.
  for (size_t i = 0; i < stream.size(); i += 977) parser.Feed(stream.data() + i, std::min<size_t>(977, stream.size() - i));
  // Finish runs after the last piece and before the stream errors are read.
  parser.Finish();
  c.streamErrors = parser.StreamErrors();
  return c;
}

// Counts job-level errors plus every page's errors.
size_t ErrorCount(const SimJob& j) {
  size_t n = j.errors.size();
  for (const SimPage& p : j.pages) n += p.errors.size();
  return n;
}

// Joins all errors with their source, for failure messages. It is empty when there are none.
std::string AllErrors(const Collected& c) {
  std::string s;
  for (const SimJob& j : c.jobs) {
    for (const std::string& e : j.errors) s += "job: " + e + "\n";
    for (const SimPage& p : j.pages)
      for (const std::string& e : p.errors) s += "page " + std::to_string(p.index) + ": " + e + "\n";
  }
  for (const std::string& e : c.streamErrors) s += "stream: " + e + "\n";
  return s;
}

TEST(WriterToSimulator, EveryModeDecodesToTheInputBitmaps) {
  struct Case {
    const char* name;
    uint32_t df;
    uint16_t pf;
    std::vector<PageSpec> pages;
  } cases[] = {
      {"plain modes", 0, 0, {{0, 256, 64}, {1, 320, 100}, {1, 256, 64, false, true}}},
      {"check values", 0, PF_CHECK_VALUE, {{3, 320, 100}, {3, 512, 70}}},
      {"QX7 with BIH and corners", DF_QX7_CHIP, PF_CHECK_VALUE, {{2, 320, 90}, {4, 320, 90}}},
      {"encrypted", 0, PF_ENCRYPTION, {{1, 320, 80}, {3, 256, 40}, {0, 64, 10}}},
      {"two bits per pixel", 0, PF_TWO_BIT, {{1, 256, 50, true}, {3, 256, 50, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Writer w(dir.path + "/job.prn", c.df, c.pf);
    // Opening the job must leave PDEV_PJL_JOB_OPEN set on the device.
    ASSERT_EQ(Prnt_OpenJob(w.dev.get()), 1);
    ASSERT_TRUE(w.dev->devFlags & PDEV_PJL_JOB_OPEN);
    std::vector<std::vector<uint8_t>> inputs;
    // Seeds 1, 2 and so on give each page its own content.
    for (size_t i = 0; i < c.pages.size(); ++i) inputs.push_back(w.Page(c.pages[i], static_cast<unsigned>(i + 1)));
    ASSERT_EQ(Prnt_CloseJob(w.dev.get()), 1);

    const std::vector<uint8_t> stream = ReadFile(w.path);
    // The writer's byte count and byte sum must match the file. The sum wraps at 2^32 as a
    // uint32_t.
    ASSERT_EQ(stream.size(), w.dev->JobSize);
    uint32_t sum = 0;
    for (uint8_t b : stream) sum += b;
    EXPECT_EQ(sum, w.dev->JobChecksum);

    const Collected got = Parse(stream);
    ASSERT_EQ(got.jobs.size(), 1u);
    const SimJob& job = got.jobs[0];
    EXPECT_EQ(ErrorCount(job), 0u) << AllErrors(got);
    EXPECT_TRUE(got.streamErrors.empty()) << AllErrors(got);
    EXPECT_TRUE(job.ended);
    EXPECT_TRUE(job.cancelPrefix);
    EXPECT_EQ(job.jobBytes, stream.size());
    EXPECT_EQ(job.totalPages, c.pages.size());
    EXPECT_EQ(job.comments.at(1), "Report.docx");
    // The ENCRYPTION setting is present only when PF_ENCRYPTION is set.
    EXPECT_EQ(job.settings.count("ENCRYPTION") == 1, (c.pf & PF_ENCRYPTION) != 0);
    ASSERT_EQ(job.pages.size(), c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const SimPage& p = job.pages[i];
      SCOPED_TRACE("page " + std::to_string(i + 1));
      EXPECT_TRUE(p.decoded);
      EXPECT_EQ(p.width, c.pages[i].width);
      EXPECT_EQ(p.height, c.pages[i].height);
      EXPECT_EQ(p.compressMode, c.pages[i].mode);
      EXPECT_EQ(p.bitsPerSample, c.pages[i].twoBit ? 2 : 1);
      EXPECT_EQ(p.blank, c.pages[i].blank);
      EXPECT_EQ(p.paper, 3);
      EXPECT_EQ(p.media, 8);
      EXPECT_EQ(p.tray, 1);
      // The decoded raster must equal the input byte for byte.
      EXPECT_EQ(p.raster, inputs[i]);
    }
  }
}

TEST(WriterToSimulator, AlignmentLineExactlyWhenTheJobWouldEndOn512) {
  // Uncompressed 8-pixel lines add one byte each, so the job length can be
  // steered to any value.
  TempDir dir;
  // Writes one job holding a single 8-pixel-wide uncompressed page of the given number of lines.
  auto job = [&](uint32_t lines) {
    Writer w(dir.path + "/a" + std::to_string(lines) + ".prn", 0, 0);
    Prnt_OpenJob(w.dev.get());
    w.Page({0, 8, lines}, 1);
    EXPECT_EQ(Prnt_CloseJob(w.dev.get()), 1);
    const Collected got = Parse(ReadFile(w.path));
    EXPECT_EQ(got.jobs.size(), 1u);
    EXPECT_EQ(ErrorCount(got.jobs.at(0)), 0u) << AllErrors(got);
    return got.jobs.at(0);
  };
  const SimJob first = job(16);
  // Takes away any alignment line to get the job length before alignment.
  const uint64_t without = first.jobBytes - (first.alignmentLine ? PJL_ALIGNMENT_LINE_LEN : 0);
  // Adds the lines needed to bring that base to a multiple of 512. With a base of 1000, 1000 % 512
  // is 488, so 24 lines are added and aligned is 40.
  const uint32_t aligned = 16 + static_cast<uint32_t>((512 - without % 512) % 512);
  for (uint32_t lines : {aligned - 1, aligned, aligned + 1}) {
    const SimJob j = job(lines);
    // Only the length that would land on 512 gets the alignment line, and no job ends on a
    // multiple of 512.
    EXPECT_EQ(j.alignmentLine, lines == aligned) << lines;
    EXPECT_NE(j.jobBytes % 512, 0u) << lines;
  }
}

TEST(WriterToSimulator, DamagedStreamsAreReported) {
  TempDir dir;
  Writer w(dir.path + "/job.prn", 0, PF_CHECK_VALUE);
  Prnt_OpenJob(w.dev.get());
  w.Page({3, 320, 100}, 5);
  w.Page({0, 64, 16}, 6);
  Prnt_CloseJob(w.dev.get());
  const std::vector<uint8_t> good = ReadFile(w.path);
  // The lambda returns size minus the marker's position, so header ends up equal to the offset of
  // the first page's marker.
  const size_t header = good.size() - [&] {
    // Offset of the first page: the "GDI" marker after the job header.
    const std::string s(good.begin(), good.end());
    return good.size() - (s.find(std::string("\x1B" "EGDI\0", 6)));
  }();
  // A 24-bit little-endian payload length sits 18 bytes after the marker. The cases below treat
  // the payload as starting 34 bytes after it.
  const uint32_t n = good[header + 18] | (good[header + 19] << 8) | (good[header + 20] << 16);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"truncated payload", [&](std::vector<uint8_t>& s) { s.resize(header + 34 + n / 2); }},
      {"length one byte short", [&](std::vector<uint8_t>& s) { s[header + 18] -= 1; }},
      {"length one byte long", [&](std::vector<uint8_t>& s) { s[header + 18] += 1; }},
      {"bad check value", [&](std::vector<uint8_t>& s) { s[header + 34 + n - 4] ^= 0x01; }},
      {"corrupt JBIG data", [&](std::vector<uint8_t>& s) {
         // Flips every third byte inside the payload, leaving its first two bytes and last six
         // bytes untouched.
         for (size_t i = header + 34 + 2; i < header + 34 + n - 6; i += 3) s[i] ^= 0x5A;
       }},
      {"black dot count", [&](std::vector<uint8_t>& s) { s[header + 22] ^= 0x04; }},
      {"no end block", [&](std::vector<uint8_t>& s) { s.resize(s.size() > 60 ? s.size() - 60 : 0); }},
      {"garbage between pages", [&](std::vector<uint8_t>& s) {
         s.insert(s.begin() + static_cast<long>(header + 34 + n), {'x', 'y', 'z'});
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> s = good;
    c.damage(s);
    const Collected got = Parse(s);
    size_t errors = got.streamErrors.size();
    for (const SimJob& j : got.jobs) errors += ErrorCount(j);
    // Each damage must produce at least one error somewhere, at stream, job or page level.
    EXPECT_GT(errors, 0u) << c.name;
  }
  // The undamaged stream gives no errors, so the errors above come from the damage.
  EXPECT_EQ(AllErrors(Parse(good)), "");
}

TEST(WriterToSimulator, EncryptedPayloadNeedsThePrintersKey) {
  TempDir dir;
  Writer w(dir.path + "/job.prn", 0, PF_ENCRYPTION);
  Prnt_OpenJob(w.dev.get());
  w.Page({1, 320, 60}, 3);
  Prnt_CloseJob(w.dev.get());
  SimParserOptions other;
  other.aesKey = "ZZZZZZZZZZZZZZZZ";
  const Collected got = Parse(ReadFile(w.path), other);
  ASSERT_EQ(got.jobs.size(), 1u);
  ASSERT_EQ(got.jobs[0].pages.size(), 1u);
  // With a different key the page is still reported, but it is not decoded.
  EXPECT_FALSE(got.jobs[0].pages[0].decoded);
}

// The tool itself: --file decodes, writes the report and a PNG per page,
// and exits 1 for a damaged stream.
TEST(PrintersimTool, FileModeWritesReportAndPages) {
  TempDir dir;
  Writer w(dir.path + "/job.prn", 0, 0);
  // Toner saving must appear in the report as ECONOMODE ON.
  w.dev->TonerSaving = 1;
  Prnt_OpenJob(w.dev.get());
  w.Page({1, 320, 64}, 9);
  w.Page({0, 64, 8}, 10);
  Prnt_CloseJob(w.dev.get());
  const std::string out = dir.path + "/out";
  // --file mode decodes the dispatch file into the out folder. Standard output is discarded and
  // only the exit code is checked.
  const std::string cmd = std::string(PRINTERSIM_EXE) + " --file '" + w.path + "' --out '" + out + "' > /dev/null";
  ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
  std::ifstream f(out + "/job-0001/report.json");
  ASSERT_TRUE(f.good());
  const nlohmann::json r = nlohmann::json::parse(f);
  EXPECT_EQ(r["error_count"], 0);
  EXPECT_EQ(r["pages"].size(), 2u);
  EXPECT_EQ(r["pages"][0]["width"], 320);
  EXPECT_EQ(r["pages"][0]["image"], "page-001.png");
  EXPECT_EQ(r["pjl"]["ECONOMODE"], "ON");
  EXPECT_EQ(r["pjl"]["JOBNAME"], ":Report.docx");
  const std::vector<uint8_t> png = ReadFile(out + "/job-0001/page-001.png");
  ASSERT_GT(png.size(), 8u);
  // The page image must start with the PNG signature.
  EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG", 4));

  std::vector<uint8_t> damaged = ReadFile(w.path);
  // Cutting the last 200 bytes damages the stream, and the tool must exit with 1.
  damaged.resize(damaged.size() - 200);
  WriteFile(dir.path + "/bad.prn", damaged);
  const std::string bad = std::string(PRINTERSIM_EXE) + " --file '" + dir.path + "/bad.prn' --out '" + out + "2' > /dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 1);
}

}  // namespace
