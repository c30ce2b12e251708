// PDF pages drawn with poppler at the device resolution, strip by strip, so
// that no more than one strip of a page is held in memory: the inked blocks
// of each strip go to the device context as 24-bit DIBs at their place on
// the page; white paper is not sent.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "doc.h"

namespace doc {
namespace {

void QuietPoppler(const std::string&, void*) {}

// poppler allocates, clears and copies a fresh bitmap for every strip. Kept
// in the heap instead of being mapped and unmapped each time, the memory of
// one strip serves the next without new page faults.
void KeepStripMemory() {
  static const bool once = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
  }();
  (void)once;
}

// White rows between drawn blocks of a strip shorter than this stay in the
// block: fewer, larger images for the printer.
constexpr int kWhiteGap = 32;

// Offsets of the first and one past the last byte that is not 0xFF; n and 0
// when there is none.
size_t FirstNonWhite(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    if (v != ~uint64_t(0)) break;
  }
  while (i < n && p[i] == 0xFF) ++i;
  return i;
}
size_t EndOfNonWhite(const uint8_t* p, size_t n) {
  size_t i = n;
  for (; i >= 8; i -= 8) {
    uint64_t v;
    std::memcpy(&v, p + i - 8, 8);
    if (v != ~uint64_t(0)) break;
  }
  while (i > 0 && p[i - 1] == 0xFF) --i;
  return i;
}

// Pixel columns [*first, *last) of a 24-bit row that are not white; false
// for a white row.
bool InkColumns(const uint8_t* row, int w, int* first, int* last) {
  const size_t bytes = static_cast<size_t>(w) * 3;
  const size_t a = FirstNonWhite(row, bytes);
  if (a == bytes) return false;
  const size_t b = EndOfNonWhite(row, bytes);
  *first = static_cast<int>(a / 3);
  *last = static_cast<int>((b - 1) / 3 + 1);
  return true;
}

// Hands rows [y0, y1) of a rendered strip, columns [x0, x1), to the device
// context as a 24-bit DIB at page position (left + x0, top + y0).
bool SendBlock(HDC hdc, const uint8_t* rows, size_t bytesPerRow, int y0, int y1, int x0, int x1, int left, int top,
               std::vector<uint8_t>* packed) {
  const int w = x1 - x0, lines = y1 - y0;
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
  const uint8_t* bits = rows + bytesPerRow * static_cast<size_t>(y0) + static_cast<size_t>(x0) * 3;
  if (x0 != 0 || bytesPerRow != stride) {
    if (packed->size() < stride * static_cast<size_t>(lines)) packed->resize(stride * static_cast<size_t>(lines));
    for (int r = 0; r < lines; ++r)
      std::memcpy(packed->data() + stride * r, bits + bytesPerRow * static_cast<size_t>(r), static_cast<size_t>(w) * 3);
    bits = packed->data();
  }
  BITMAPINFO bmi = {};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -lines, 1, 24, BI_RGB, static_cast<DWORD>(stride * lines), 0, 0, 0, 0};
  return StretchDIBits(hdc, left + x0, top + y0, w, lines, 0, 0, w, lines, bits, &bmi, DIB_RGB_COLORS, SRCCOPY) > 0;
}

// Sends the parts of a rendered strip that carry ink; the paper is white
// already, so white rows and the white margins of each block are left out.
bool SendStrip(HDC hdc, const poppler::image& strip, int w, int lines, int left, int top,
               std::vector<uint8_t>* packed) {
  const auto* rows = reinterpret_cast<const uint8_t*>(strip.const_data());
  const size_t bytesPerRow = static_cast<size_t>(strip.bytes_per_row());
  int y = 0;
  while (y < lines) {
    int x0 = 0, x1 = 0;
    while (y < lines && !InkColumns(rows + bytesPerRow * y, w, &x0, &x1)) ++y;
    if (y == lines) break;
    const int y0 = y;
    int y1 = y + 1;
    for (int r = y + 1; r < lines && r - y1 < kWhiteGap; ++r) {
      int a, b;
      if (!InkColumns(rows + bytesPerRow * r, w, &a, &b)) continue;
      x0 = std::min(x0, a);
      x1 = std::max(x1, b);
      y1 = r + 1;
    }
    if (!SendBlock(hdc, rows, bytesPerRow, y0, y1, x0, x1, left, top, packed)) return false;
    y = y1;
  }
  return true;
}

}  // namespace

bool DrawPdf(HDC hdc, const std::string& path, Failure* failure, PageDone done, void* context,
             size_t stripBytes) {
  poppler::set_debug_error_function(QuietPoppler, nullptr);
  KeepStripMemory();
  failure->file = path;
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path));
  if (!pdf) {
    failure->what = "damaged PDF or not a PDF (cannot open it)";
    return false;
  }
  if (pdf->is_locked()) {
    failure->what = "the PDF is protected by a password";
    return false;
  }
  const int pages = pdf->pages();
  if (pages <= 0) {
    failure->what = "damaged PDF: no pages";
    return false;
  }
  const double dpiX = GetDeviceCaps(hdc, LOGPIXELSX), dpiY = GetDeviceCaps(hdc, LOGPIXELSY);
  const int paperW = GetDeviceCaps(hdc, PHYSICALWIDTH), paperH = GetDeviceCaps(hdc, PHYSICALHEIGHT);
  const int offX = GetDeviceCaps(hdc, PHYSICALOFFSETX), offY = GetDeviceCaps(hdc, PHYSICALOFFSETY);
  if (dpiX <= 0 || dpiY <= 0 || paperW <= 0 || paperH <= 0) {
    failure->what = "the printer reports no page size";
    return false;
  }
  poppler::page_renderer renderer;
  std::vector<uint8_t> packed;  // blocks of a strip as DIB rows, reused
  renderer.set_image_format(poppler::image::format_bgr24);
  renderer.set_paper_color(0xFFFFFFFFu);

  for (int i = 0; i < pages; ++i) {
    failure->page = i + 1;
    std::unique_ptr<poppler::page> page(pdf->create_page(i));
    if (!page) {
      failure->what = "damaged PDF: the page cannot be read";
      return false;
    }
    poppler::rectf box = page->page_rect(poppler::crop_box);
    double wPt = box.width(), hPt = box.height();
    const poppler::page::orientation_enum o = page->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(wPt, hPt);
    if (!(wPt > 0) || !(hPt > 0)) {
      failure->what = "damaged PDF: the page has no size";
      return false;
    }
    // Pages larger than the paper are reduced to fit it; smaller ones keep
    // their size. Either way the page is centred on the paper.
    const double scale = std::min({1.0, paperW / (wPt * dpiX / 72.0), paperH / (hPt * dpiY / 72.0)});
    const double resX = dpiX * scale, resY = dpiY * scale;
    const int w = std::max(1, static_cast<int>(std::floor(wPt * resX / 72.0)));
    const int h = std::max(1, static_cast<int>(std::floor(hPt * resY / 72.0)));
    const int left = (paperW - w) / 2 - offX, top = (paperH - h) / 2 - offY;
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    const int stripLines = static_cast<int>(std::max<size_t>(1, stripBytes / stride));

    if (StartPage(hdc) <= 0) {
      failure->what = "the printer refused the page (StartPage failed)";
      return false;
    }
    for (int y = 0; y < h; y += stripLines) {
      const int lines = std::min(stripLines, h - y);
      poppler::image strip = renderer.render_page(page.get(), resX, resY, 0, y, w, lines);
      if (!strip.is_valid() || strip.width() < w || strip.height() < lines) {
        failure->what = "the page cannot be rendered";
        return false;
      }
      if (!SendStrip(hdc, strip, w, lines, left, top + y, &packed)) {
        failure->what = "the printer could not take the page image";
        return false;
      }
    }
    if (EndPage(hdc) <= 0) {
      failure->what = "the printer could not print the page (EndPage failed)";
      return false;
    }
    if (done) done(i + 1, context);
  }
  failure->page = 0;
  return true;
}

}  // namespace doc
