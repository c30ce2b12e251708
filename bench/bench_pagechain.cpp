// The page chain of the graphics driver on A4 pages at 600 and 1200 dpi:
// line copy, grey to one-bit halftone, quarter turn, half turn, mirror and a
// whole 8-bit page through the chain. Each step has a memcpy of the same
// bytes next to it (buffers far larger than the caches), the bound set by
// memory bandwidth on this machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "band.h"
#include "paper.h"

namespace {

struct A4 {
  DWORD width, height;
  explicit A4(int dpi) : width(dpi == 1200 ? 9920 : 4960), height(dpi == 1200 ? 14032 : 7016) {}
  DWORD lineBytes() const { return (width + 7) / 8; }
  size_t bitBytes() const { return static_cast<size_t>(lineBytes()) * height; }
  size_t greyBytes() const { return static_cast<size_t>(width) * height; }
};

std::vector<BYTE> Pattern(size_t n) {
  std::vector<BYTE> v(n);
  uint32_t s = 12345;
  for (auto& b : v) {
    s = s * 1103515245u + 12345u;
    b = static_cast<BYTE>(s >> 16);
  }
  return v;
}

// Enough page buffers that cycling through them defeats the caches: every
// run then reads and writes main memory, as a page of a real job does.
struct Ring {
  std::vector<std::vector<BYTE>> src, dst;
  size_t next = 0;
  Ring(size_t srcBytes, size_t dstBytes) {
    const size_t total = size_t{160} << 20;
    const size_t n = std::max<size_t>(2, total / std::max<size_t>(1, srcBytes + dstBytes));
    for (size_t i = 0; i < n; ++i) {
      src.push_back(Pattern(srcBytes));
      dst.emplace_back(dstBytes);
    }
  }
  size_t Next() { return next = (next + 1) % src.size(); }
};

void Bytes(benchmark::State& st, size_t n) { st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n)); }

void BM_MemcpyBitPage(benchmark::State& st) {
  const A4 p(static_cast<int>(st.range(0)));
  Ring r(p.bitBytes(), p.bitBytes());
  for (auto _ : st) {
    const size_t i = r.Next();
    std::memcpy(r.dst[i].data(), r.src[i].data(), p.bitBytes());
    benchmark::ClobberMemory();
  }
  Bytes(st, p.bitBytes());
}

void BM_MemcpyGreyPage(benchmark::State& st) {
  const A4 p(static_cast<int>(st.range(0)));
  Ring r(p.greyBytes(), p.greyBytes());
  for (auto _ : st) {
    const size_t i = r.Next();
    std::memcpy(r.dst[i].data(), r.src[i].data(), p.greyBytes());
    benchmark::ClobberMemory();
  }
  Bytes(st, p.greyBytes());
}

// Line-by-line copy of a one-bit page (the crop and band copy).
void BM_BandCopy(benchmark::State& st) {
  const A4 p(static_cast<int>(st.range(0)));
  Ring r(p.bitBytes(), p.bitBytes());
  for (auto _ : st) {
    const size_t i = r.Next();
    Band_CropImage(r.src[i].data(), p.width, p.height, p.lineBytes(), r.dst[i].data(), p.width, p.height,
                   p.lineBytes());
    benchmark::ClobberMemory();
  }
  Bytes(st, p.bitBytes());
}

// In place; the work does not depend on the pixel values, so the buffers
// are not restored between runs. Bytes counted are the grey input.
void BM_Halftone(benchmark::State& st) {
  const A4 p(static_cast<int>(st.range(0)));
  Ring r(p.greyBytes(), 0);
  DWORD cw = 0, ch = 0;
  BYTE* cell = nullptr;
  MISC_GetHalftoneTable(2, &cw, &ch, &cell);
  for (auto _ : st) {
    iBitmap_GrayToHalftone(r.src[r.Next()].data(), cell, static_cast<int>(cw), static_cast<int>(ch), static_cast<int>(p.height),
                           static_cast<int>(p.width), static_cast<int>(p.height));
    benchmark::ClobberMemory();
  }
  delete[] cell;
  Bytes(st, p.greyBytes());
}

void BM_Rotate90(benchmark::State& st) {
  const A4 p(static_cast<int>(st.range(0)));
  const int dir = static_cast<int>(st.range(1));
  const DWORD tlb = (p.height + 7) / 8;
  Ring r(p.bitBytes(), static_cast<size_t>(p.width) * tlb);
  for (auto _ : st) {
    const size_t i = r.Next();
    Band_Rotate90(r.src[i].data(), r.dst[i].data(), p.lineBytes(), tlb, p.width, p.height, dir);
    benchmark::ClobberMemory();
  }
  Bytes(st, p.bitBytes());
}

void BM_Rotate180(benchmark::State& st) {
  const A4 p(static_cast<int>(st.range(0)));
  Ring r(p.bitBytes(), 0);
  for (auto _ : st) {
    Band_Rotate180(r.src[r.Next()].data(), p.lineBytes(), p.height);
    benchmark::ClobberMemory();
  }
  Bytes(st, p.bitBytes());
}

void BM_Mirror(benchmark::State& st) {
  const A4 p(static_cast<int>(st.range(0)));
  Ring r(p.bitBytes(), 0);
  for (auto _ : st) {
    Band_MirrorImage(r.src[r.Next()].data(), p.lineBytes(), p.width, p.height);
    benchmark::ClobberMemory();
  }
  Bytes(st, p.bitBytes());
}

// A whole 8-bit landscape page: halftone, place, invert, paper-path turn.
// The grey page is copied into a fresh page buffer outside the timing.
void BM_WholePage(benchmark::State& st) {
  Band_SetStepDelay(0);
  const int res = st.range(0) == 1200 ? 4 : 3;
  // The landscape drawing of an A4 sheet at the driver's margins.
  PaperEntry list[1] = {};
  list[0].code = -1;
  int pw = 0, ph = 0;
  Lres_CalPaperSize(list, DMPAPER_USER, 2100, 2970, 2, res, 0, DEF_SCALE_UNIT, 1, DEF_PAGE_MARGIN, &pw, &ph);
  const DWORD w = static_cast<DWORD>(ph > pw ? ph : pw), h = static_cast<DWORD>(ph > pw ? pw : ph);
  auto grey = Pattern(static_cast<size_t>(w) * h);
  DWORD cw = 0, ch = 0;
  BYTE* cell = nullptr;
  MISC_GetHalftoneTable(2, &cw, &ch, &cell);
  auto job = std::make_unique<PageJob>();
  for (auto _ : st) {
    st.PauseTiming();
    Band_FreePageResource(job.get());
    *job = PageJob{};
    job->PaperList[0].code = -1;
    job->dmPaperSize = DMPAPER_USER;
    job->PaperWidth = 2100;
    job->PaperLength = 2970;
    job->resolutionID = static_cast<DWORD>(res);
    job->PageMargin = DEF_PAGE_MARGIN;
    job->NUP = 1;
    job->feeding = 1;
    job->orientation = job->dmOrientation = 2;
    job->imgScale = 1000;
    job->epType = EPTYPE_8BPP;
    job->ImageProcType = 1;
    job->Halftone_tbl = cell;
    job->ClusterWidth = cw;
    job->ClusterHeight = ch;
    job->fmWidth = job->fmWidthBytes = job->XPhys = job->outXPhys = w;
    job->fmHeight = job->YPhys = job->outYPhys = h;
    job->size = static_cast<DWORD>(grey.size());
    job->fmBits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, grey.size()));
    std::memcpy(job->fmBits, grey.data(), grey.size());
    st.ResumeTiming();
    if (!Band_PrintOneBandProc(job.get()) || !Band_EnhanceProc(job.get())) st.SkipWithError("chain failed");
    benchmark::ClobberMemory();
  }
  Band_FreePageResource(job.get());
  delete[] cell;
  Bytes(st, grey.size());
}

}  // namespace

BENCHMARK(BM_MemcpyBitPage)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandCopy)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90)->Args({600, 1})->Args({600, 0})->Args({1200, 1})->Args({1200, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate180)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mirror)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyGreyPage)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halftone)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePage)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
