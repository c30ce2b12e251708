#include "engine_test_util.h"

#include <cairo.h>
#include <stdlib.h>

#include <filesystem>

namespace enginetest {

bool WritePng(const SURFOBJ* so, const std::string& path) {
  int w = so->sizlBitmap.cx, h = so->sizlBitmap.cy;
  cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(cs);
  int stride = cairo_image_surface_get_stride(cs);
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + (size_t)y * stride);
    for (int x = 0; x < w; ++x) {
      ULONG v = Pixel(so, x, y);
      uint32_t rgb;
      switch (Bpp(so)) {
        case 1: rgb = v ? 0xFFFFFF : 0; break;
        case 8: rgb = v * 0x010101; break;
        default: rgb = v & 0xFFFFFF; break;  // B | G << 8 | R << 16 is cairo's order
      }
      out[x] = rgb;
    }
  }
  cairo_surface_mark_dirty(cs);
  bool ok = cairo_surface_write_to_png(cs, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(cs);
  return ok;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/engine_test_XXXXXX";
  const char* p = mkdtemp(tmpl);
  path = p ? p : "";
}
TempDir::~TempDir() {
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

}  // namespace enginetest

// fontconfig loses a small block while it parses its configuration (inside
// the library, unreachable from anything we hold); leak checking ignores it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
