// PDF pages rendered at 600 dpi the way `spool print` does it (horizontal
// strips of at most 16 MB, 24 bits per pixel) against poppler rendering
// each page whole (what pdftoppm -r 600 does, without writing files).
// BENCH_PDF names another PDF than samples/sample.pdf.
#include <benchmark/benchmark.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr double kDpi = 600.0;

// Reads the PDF named by BENCH_PDF, or the sample when it is unset; callers treat a null result as
// a failed load.
std::unique_ptr<poppler::document> Load() {
  const char* env = std::getenv("BENCH_PDF");
  std::string path = env ? env : SAMPLES_DIR "/sample.pdf";
  return std::unique_ptr<poppler::document>(poppler::document::load_from_file(path));
}

// Converts the crop box from points (1/72 inch) to whole pixels at 600 dpi, truncating: a
// 595.28-point A4 width gives 4960.
void PageSize(poppler::page* page, int* w, int* h) {
  poppler::rectf box = page->page_rect(poppler::crop_box);
  *w = static_cast<int>(box.width() * kDpi / 72.0);
  *h = static_cast<int>(box.height() * kDpi / 72.0);
}

void BM_PopplerWholePages(benchmark::State& state) {
  auto pdf = Load();
  if (!pdf) return state.SkipWithError("cannot load the PDF");
  poppler::page_renderer r;
  // Uses 24-bit BGR output, the same pixel size as the strips the driver renders.
  r.set_image_format(poppler::image::format_bgr24);
  for (auto _ : state) {
    for (int i = 0; i < pdf->pages(); ++i) {
      std::unique_ptr<poppler::page> page(pdf->create_page(i));
      poppler::image img = r.render_page(page.get(), kDpi, kDpi);
      benchmark::DoNotOptimize(img.const_data());
    }
  }
  state.counters["pages"] = pdf->pages();
}

void BM_PopplerStrips(benchmark::State& state) {
  auto pdf = Load();
  if (!pdf) return state.SkipWithError("cannot load the PDF");
  // The strip budget from the argument in MB: 16 gives 16 << 20 = 16777216 bytes.
  const size_t stripBytes = static_cast<size_t>(state.range(0)) << 20;
  poppler::page_renderer r;
  r.set_image_format(poppler::image::format_bgr24);
  int strips = 0;
  for (auto _ : state) {
    strips = 0;
    for (int i = 0; i < pdf->pages(); ++i) {
      std::unique_ptr<poppler::page> page(pdf->create_page(i));
      int w, h;
      PageSize(page.get(), &w, &h);
      // Lines per strip are the budget divided by a row of 3 bytes per pixel rounded up to 4, with
      // at least 1: for w = 4960 a row is 14880 bytes, giving 1127 lines.
      const int lines = static_cast<int>(std::max<size_t>(1, stripBytes / ((static_cast<size_t>(w) * 3 + 3) & ~3u)));
      // The last strip of a page is cut to the lines that remain.
      for (int y = 0; y < h; y += lines, ++strips) {
        poppler::image img = r.render_page(page.get(), kDpi, kDpi, 0, y, w, std::min(lines, h - y));
        benchmark::DoNotOptimize(img.const_data());
      }
    }
  }
  // Reports the strips of the last iteration only, since the count is reset at the start of each
  // iteration.
  state.counters["strips"] = strips;
}

BENCHMARK(BM_PopplerWholePages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PopplerStrips)->Arg(16)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
