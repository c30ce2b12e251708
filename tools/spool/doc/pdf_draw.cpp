// PDF pages drawn with poppler at the device resolution, strip by strip, so
// that no more than one strip of a page is held in memory: each strip goes to
// the device context as a 24-bit DIB at its place on the page.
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

}  // namespace

bool DrawPdf(HDC hdc, const std::string& path, Failure* failure, PageDone done, void* context,
             size_t stripBytes) {
  poppler::set_debug_error_function(QuietPoppler, nullptr);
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
    std::vector<uint8_t> packed;
    for (int y = 0; y < h; y += stripLines) {
      const int lines = std::min(stripLines, h - y);
      poppler::image strip = renderer.render_page(page.get(), resX, resY, 0, y, w, lines);
      if (!strip.is_valid() || strip.width() < w || strip.height() < lines) {
        failure->what = "the page cannot be rendered";
        return false;
      }
      const char* rows = strip.const_data();
      if (static_cast<size_t>(strip.bytes_per_row()) != stride) {
        packed.resize(stride * lines);
        for (int r = 0; r < lines; ++r)
          std::memcpy(packed.data() + stride * r, rows + static_cast<size_t>(strip.bytes_per_row()) * r,
                      static_cast<size_t>(w) * 3);
        rows = reinterpret_cast<const char*>(packed.data());
      }
      BITMAPINFO bmi = {};
      bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -lines, 1, 24, BI_RGB, static_cast<DWORD>(stride * lines), 0, 0, 0, 0};
      if (StretchDIBits(hdc, left, top + y, w, lines, 0, 0, w, lines, rows, &bmi, DIB_RGB_COLORS, SRCCOPY) <= 0) {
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
