// Makes the sample documents in this folder: sample.pdf (two pages of text,
// vector drawing and a photo-like image) and photo.png (a synthetic photo).
// Run once; the outputs are kept in the repository:
//   g++ -std=c++20 -O2 make_samples.cpp $(pkg-config --cflags --libs cairo) -o /tmp/make_samples
//   (cd samples && /tmp/make_samples)
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// A landscape: sky gradient, sun, hills and a lake with soft noise, so that
// halftoning has smooth tones and edges to show.
cairo_surface_t* MakePhoto(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / w, fy = double(y) / h;
      double r = 90 + 120 * fy, g = 140 + 80 * fy, b = 235 - 40 * fy;  // sky
      const double sun = std::hypot(fx - 0.75, fy - 0.22);
      if (sun < 0.09) r = 255, g = 230 - 300 * sun, b = 120;
      else if (sun < 0.2) r += (0.2 - sun) * 500, g += (0.2 - sun) * 300;
      const double hill1 = 0.55 + 0.08 * std::sin(fx * 7.0) + 0.04 * std::sin(fx * 17.0 + 1.0);
      const double hill2 = 0.68 + 0.05 * std::sin(fx * 4.0 + 2.0);
      if (fy > hill1) r = 60 + 60 * (fy - hill1), g = 110 + 40 * std::sin(fx * 30.0), b = 50;
      if (fy > hill2) r = 40, g = 85 + 60 * (fy - hill2), b = 35;
      if (fy > 0.8) {  // a lake reflecting the sky
        const double wave = 0.5 + 0.5 * std::sin(fy * 180.0 + std::sin(fx * 20.0) * 3.0);
        r = 70 + 40 * wave, g = 120 + 40 * wave, b = 190 + 40 * wave;
      }
      seed = seed * 1664525u + 1013904223u;
      const double noise = (int((seed >> 24) & 0x1F) - 16) * 0.8;
      auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      uint32_t* px = reinterpret_cast<uint32_t*>(data + y * stride) + x;
      *px = (uint32_t(clamp(r + noise)) << 16) | (uint32_t(clamp(g + noise)) << 8) | clamp(b + noise);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

void Text(cairo_t* cr, double x, double y, double size, const char* text, bool bold = false) {
  cairo_select_font_face(cr, "Liberation Serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

}  // namespace

int main() {
  cairo_surface_t* photo = MakePhoto(480, 320);
  cairo_surface_write_to_png(photo, "photo.png");

  // US Letter in points.
  cairo_surface_t* pdf = cairo_pdf_surface_create("sample.pdf", 612, 792);
  cairo_t* cr = cairo_create(pdf);
  // Page 1: text, vector drawing and the photo.
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, 72, 90, 26, "Brinwell sample document", true);
  const char* lines[] = {"This page holds text, vector drawing and a photograph.",
                         "It is rendered band by band at the printer's resolution,",
                         "halftoned by the driver and compressed with JBIG."};
  for (int i = 0; i < 3; ++i) Text(cr, 72, 130 + 18 * i, 13, lines[i]);
  cairo_set_line_width(cr, 2);
  for (int i = 0; i < 8; ++i) {
    cairo_set_source_rgb(cr, i / 8.0, 0.2, 1 - i / 8.0);
    cairo_move_to(cr, 72, 210 + i * 8);
    cairo_curve_to(cr, 200, 160 + i * 12, 380, 300 - i * 10, 540, 210 + i * 8);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
  cairo_rectangle(cr, 72, 320, 140, 90);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.1, 0.5, 0.1);
  cairo_arc(cr, 310, 365, 48, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_t* grad = cairo_pattern_create_linear(400, 0, 540, 0);
  cairo_pattern_add_color_stop_rgb(grad, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgb(grad, 1, 1, 1, 1);
  cairo_set_source(cr, grad);
  cairo_rectangle(cr, 400, 320, 140, 90);
  cairo_fill(cr);
  cairo_pattern_destroy(grad);
  cairo_save(cr);
  cairo_translate(cr, 72, 440);
  cairo_scale(cr, 468.0 / 480.0, 312.0 / 320.0);
  cairo_set_source_surface(cr, photo, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, 72, 780 - 20, 9, "Page 1 of 2");
  cairo_show_page(cr);
  // Page 2: a page of text lines in several sizes.
  double y = 80;
  for (int size = 8; size <= 20 && y < 740; size += 2) {
    char line[128];
    std::snprintf(line, sizeof line, "%d pt: The quick brown fox jumps over the lazy dog 0123456789", size);
    Text(cr, 72, y, size, line, size % 4 == 0);
    y += size * 2.2;
  }
  cairo_set_line_width(cr, 0.5);
  for (int i = 0; i <= 20; ++i) {
    cairo_move_to(cr, 72 + i * 23.4, 600);
    cairo_line_to(cr, 72 + i * 23.4, 720);
  }
  cairo_stroke(cr);
  Text(cr, 72, 780 - 20, 9, "Page 2 of 2");
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(pdf);
  cairo_surface_destroy(photo);
  return 0;
}
