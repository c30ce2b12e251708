// JBIG encoding of page rasters: the driver's routine against bare JBIG-KIT
// on the same bitmaps (in-process jbg_enc_* and the pbmtojbg program with
// the same parameters: one stripe, TPBON, no AT movement).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "encode.h"

extern "C" {
#include <jbig.h>
}

namespace {

// An A4 page at 600 dpi (4960 x 7016) with text-like content: lines of
// words, a few solid bars, white margins.
struct Page {
  uint32_t width = 4960, height = 7016, lineBytes = 620;
  std::vector<uint8_t> bits;
  Page() {
    bits.assign(static_cast<size_t>(lineBytes) * height, 0);
    std::mt19937 rng(1);
    for (uint32_t y = 300; y + 300 < height; ++y) {
      const bool textLine = (y / 40) % 2 == 0 && (y % 40) < 28;
      const bool bar = (y / 700) % 3 == 1 && (y % 700) < 60;
      for (uint32_t xb = 40; xb + 40 < lineBytes; ++xb) {
        uint8_t v = 0;
        if (bar) v = 0xFF;
        if (textLine && (xb / 6) % 5 != 4) v = static_cast<uint8_t>(rng() & rng());
        bits[static_cast<size_t>(y) * lineBytes + xb] = v;
      }
    }
  }
};
const Page& ThePage() {
  static const Page page;
  return page;
}

void Append(unsigned char* start, size_t len, void* file) {
  auto* out = static_cast<std::vector<uint8_t>*>(file);
  out->insert(out->end(), start, start + len);
}

void BM_DriverJbig(benchmark::State& state) {
  const Page& p = ThePage();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(Prnt_JbigEncode(p.bits.data(), p.width, p.height, p.lineBytes, 0, 8, out));
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_BareJbigKit(benchmark::State& state) {
  const Page& p = ThePage();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    unsigned char* planes[1] = {const_cast<unsigned char*>(p.bits.data())};
    jbg_enc_state s;
    jbg_enc_init(&s, p.width, p.height, 1, planes, Append, &out);
    jbg_enc_layers(&s, 0);
    jbg_enc_options(&s, 0, 8, p.height, 0, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

// The command-line encoder, page read from and written to files in /tmp
// (process start and file I/O included).
void BM_Pbmtojbg(benchmark::State& state) {
  const Page& p = ThePage();
  char dir[] = "/tmp/bench_jbig-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temp folder");
    return;
  }
  const std::string pbm = std::string(dir) + "/page.pbm", jbg = std::string(dir) + "/page.jbg";
  FILE* f = std::fopen(pbm.c_str(), "wb");
  std::fprintf(f, "P4\n%u %u\n", p.width, p.height);
  std::fwrite(p.bits.data(), 1, p.bits.size(), f);
  std::fclose(f);
  const std::string cmd = "pbmtojbg -q -s " + std::to_string(p.height) + " -p 8 -m 0 " + pbm + " " + jbg;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("pbmtojbg failed");
      break;
    }
  }
  std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace

BENCHMARK(BM_DriverJbig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJbigKit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbmtojbg)->Unit(benchmark::kMillisecond);
