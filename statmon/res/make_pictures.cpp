// Draws the status monitor's pictures as PNG files named by resource id:
//   1120  logo
//   1121  the printer seen from the front        1122  its mask
//   1123  the printer seen from the side         1124  its mask
//   1127  the side view with the paper path and rear covers marked (faults there)
// A picture is black where its mask is white, so that the dialog draws it
// with mask AND, picture XOR over its own background.
//
// usage: make_pictures OUTPUT_FOLDER
#include <cairo.h>
#include <math.h>
#include <stdio.h>

#include <string>

namespace {

constexpr int kSize = 170;

void Rgb(cairo_t* cr, int rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A filled shape with a dark outline.
void Part(cairo_t* cr, double x, double y, double w, double h, double r, int fill, double line = 1.2) {
  RoundedRect(cr, x, y, w, h, r);
  Rgb(cr, fill);
  cairo_fill_preserve(cr);
  Rgb(cr, 0x303030);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
}

void Line(cairo_t* cr, double x0, double y0, double x1, double y1, int rgb, double width) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  Rgb(cr, rgb);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// The printer from the front: output tray on top, control panel, front
// cover with the manual feed slot, main paper cassette and the optional
// second tray underneath.
void DrawFront(cairo_t* cr) {
  Part(cr, 30, 28, 110, 100, 6, 0xE4E4E4, 1.6);                     // body
  Part(cr, 44, 33, 82, 13, 3, 0xB8B8B8);                            // output tray recess
  Part(cr, 62, 35, 46, 8, 1, 0xFFFFFF, 0.8);                        // printed sheet
  Part(cr, 112, 50, 24, 18, 2, 0x505A64);                           // control panel
  Part(cr, 115, 53, 18, 6, 1, 0x9FD89F, 0.6);                       // display
  cairo_arc(cr, 118, 63.5, 1.8, 0, 2 * M_PI);
  Rgb(cr, 0x40C040);
  cairo_fill(cr);
  cairo_arc(cr, 130, 63.5, 1.8, 0, 2 * M_PI);
  Rgb(cr, 0xE0A020);
  cairo_fill(cr);
  Part(cr, 40, 52, 68, 56, 4, 0xD4D4D4);                            // front cover
  Part(cr, 50, 68, 48, 6, 2, 0x606060, 0.8);                        // manual feed slot
  Part(cr, 62, 98, 26, 5, 2, 0x909090, 0.8);                        // cover handle
  Part(cr, 112, 74, 24, 30, 2, 0xDCDCDC);                           // toner door
  Line(cr, 116, 88, 132, 88, 0x808080, 1);
  Part(cr, 36, 110, 98, 15, 3, 0xCACACA);                           // main cassette
  Part(cr, 80, 114, 22, 6, 2, 0x808080, 0.8);                       // its handle
  Line(cr, 40, 113, 76, 113, 0xFFFFFF, 1);                          // paper edge
  Part(cr, 32, 130, 106, 22, 4, 0xD8D8D8, 1.4);                     // second tray unit
  Part(cr, 38, 133, 94, 14, 3, 0xC4C4C4);                           // its cassette
  Part(cr, 80, 137, 22, 6, 2, 0x808080, 0.8);                       // its handle
  Part(cr, 38, 152, 12, 4, 1, 0x404040, 0.8);                       // feet
  Part(cr, 120, 152, 12, 4, 1, 0x404040, 0.8);
}

// The printer from its right side, rear to the left: rear cover, duplex
// unit at the back, the paper path from the cassette round the drum to the
// output tray, and the cassette.
void DrawSide(cairo_t* cr, bool fault) {
  Part(cr, 26, 34, 124, 92, 6, 0xE4E4E4, 1.6);                      // body
  Part(cr, 40, 30, 70, 8, 2, 0xB8B8B8);                             // output tray
  Part(cr, 26, 56, 14, 52, 3, fault ? 0xF4C0A0 : 0xD0D0D0);         // rear cover
  Part(cr, 14, 104, 40, 40, 4, fault ? 0xF4C0A0 : 0xD8D8D8, 1.4);   // duplex unit
  Part(cr, 18, 108, 10, 32, 2, 0xC4C4C4, 0.8);                      // its rear cover
  Part(cr, 56, 126, 94, 16, 3, 0xCACACA);                           // cassette
  Part(cr, 134, 130, 10, 8, 2, 0x808080, 0.8);                      // its handle
  // Drum and fuser.
  cairo_arc(cr, 96, 80, 11, 0, 2 * M_PI);
  Rgb(cr, 0x4A7A4A);
  cairo_fill_preserve(cr);
  Rgb(cr, 0x303030);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_arc(cr, 62, 62, 7, 0, 2 * M_PI);
  Rgb(cr, 0xB05030);
  cairo_fill_preserve(cr);
  Rgb(cr, 0x303030);
  cairo_stroke(cr);
  // Paper path: from the cassette up past the drum and fuser to the top,
  // and the duplex loop at the back.
  cairo_move_to(cr, 140, 126);
  cairo_curve_to(cr, 120, 118, 80, 112, 76, 100);
  cairo_line_to(cr, 76, 78);
  cairo_curve_to(cr, 74, 60, 66, 48, 60, 38);
  cairo_move_to(cr, 66, 56);
  cairo_curve_to(cr, 40, 70, 36, 110, 38, 132);
  cairo_line_to(cr, 60, 132);
  const double dash[] = {3, 2};
  cairo_set_dash(cr, dash, 2, 0);
  Rgb(cr, fault ? 0xD02020 : 0x6080B0);
  cairo_set_line_width(cr, fault ? 2.0 : 1.4);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  Part(cr, 30, 142, 12, 4, 1, 0x404040, 0.8);                       // feet
  Part(cr, 134, 142, 12, 4, 1, 0x404040, 0.8);
}

void DrawLogo(cairo_t* cr, int width, int height) {
  Rgb(cr, 0xFFFFFF);
  cairo_paint(cr);
  Part(cr, 2, 2, width - 4, height - 4, 6, 0x1E4E8C, 1);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, height * 0.55);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, "Brinwell", &extents);
  cairo_move_to(cr, (width - extents.width) / 2 - extents.x_bearing, (height - extents.height) / 2 - extents.y_bearing);
  Rgb(cr, 0xFFFFFF);
  cairo_show_text(cr, "Brinwell");
}

bool Save(cairo_surface_t* surface, const std::string& folder, int id) {
  std::string path = folder + "/" + std::to_string(id) + ".png";
  if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Turns a drawing on a transparent surface into its picture (black where
// nothing was drawn) and mask (black where something was drawn).
bool SavePictureAndMask(cairo_surface_t* drawing, const std::string& folder, int pictureId, int maskId) {
  cairo_surface_flush(drawing);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
  const int stride = cairo_image_surface_get_stride(drawing);
  for (int y = 0; y < kSize; ++y) {
    auto* in = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(drawing) + y * stride);
    auto* outPicture =
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(picture) + y * cairo_image_surface_get_stride(picture));
    auto* outMask =
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(mask) + y * cairo_image_surface_get_stride(mask));
    for (int x = 0; x < kSize; ++x) {
      const uint32_t alpha = in[x] >> 24;
      const bool inside = alpha >= 128;
      uint32_t rgb = 0;
      if (inside) {  // un-premultiply
        const uint32_t r = ((in[x] >> 16) & 0xFF) * 255 / alpha, g = ((in[x] >> 8) & 0xFF) * 255 / alpha,
                       b = (in[x] & 0xFF) * 255 / alpha;
        rgb = (r > 255 ? 255 : r) << 16 | (g > 255 ? 255 : g) << 8 | (b > 255 ? 255 : b);
      }
      outPicture[x] = rgb;
      outMask[x] = inside ? 0x000000 : 0xFFFFFF;
    }
  }
  cairo_surface_mark_dirty(picture);
  cairo_surface_mark_dirty(mask);
  bool ok = Save(picture, folder, pictureId) && (maskId == 0 || Save(mask, folder, maskId));
  cairo_surface_destroy(picture);
  cairo_surface_destroy(mask);
  return ok;
}

bool MakePicture(const std::string& folder, int pictureId, int maskId, void (*draw)(cairo_t*, bool), bool fault) {
  cairo_surface_t* drawing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(drawing);
  draw(cr, fault);
  cairo_destroy(cr);
  bool ok = SavePictureAndMask(drawing, folder, pictureId, maskId);
  cairo_surface_destroy(drawing);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_pictures OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = MakePicture(folder, 1121, 1122, [](cairo_t* cr, bool) { DrawFront(cr); }, false) &&
            MakePicture(folder, 1123, 1124, DrawSide, false) && MakePicture(folder, 1127, 0, DrawSide, true);
  cairo_surface_t* logo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 44);
  cairo_t* cr = cairo_create(logo);
  DrawLogo(cr, 160, 44);
  cairo_destroy(cr);
  ok = ok && Save(logo, folder, 1120);
  cairo_surface_destroy(logo);
  return ok ? 0 : 1;
}
