// Image decoders for documents: PNG (libpng), JPEG (libjpeg), TIFF (libtiff)
// and the netpbm formats PBM, PGM and PPM. Every decoder refuses damaged or
// truncated files with a message instead of drawing half an image.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include "doc.h"

namespace doc {
namespace {

// Images beyond this many pixels are refused (a 1200-dpi A3 page is 70 M).
constexpr uint64_t kMaxPixels = 400ull << 20;
// Decodes PNG with libpng's simplified API, JPEG with libjpeg behind a setjmp error handler, TIFF
// with libtiff's RGBA reader and netpbm P1 to P6 with its own parser. Each produces an Image of 1,
// 8 or 24 bpp. Every decoder passes the header dimensions through CheckSize before Allocate sizes
// a buffer from them. Allocate zero-fills rows with the DWORD stride that MakeDibHeader and
// StretchDIBits expect. ReadImage chooses the decoder by DetectKind. TIFF errors travel through
// the thread-local tiffMessage, which ReadTiff clears before each open. DrawImageFitted scales a
// decoded image into a rectangle.
constexpr int kMaxSide = 65535;

// Sides are checked before the product, which also keeps the later casts to int in range. For
// example, 20000 x 20000 = 400,000,000 passes against the limit of 419,430,400, but 30000 x 20000
// is refused.
bool CheckSize(uint64_t w, uint64_t h, std::string* error) {
  if (w == 0 || h == 0) {
    *error = "image has no pixels";
    return false;
  }
  if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
    *error = "image is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
    return false;
  }
  return true;
}

// Dimensions must be stored before Stride(), which reads width and bpp. A width of 10 at 24 bpp
// gives (240 + 31) / 32 * 4 = 32 bytes per row: 30 bytes of pixels plus 2 of padding.
void Allocate(Image* img, int w, int h, int bpp) {
  img->width = w;
  img->height = h;
  img->bpp = bpp;
  img->bits.assign(img->Stride() * static_cast<size_t>(h), 0);
}

// ---- PNG -------------------------------------------------------------------------
bool ReadPng(const std::string& path, Image* img, std::string* error) {
  // libpng's simplified API requires a zeroed png_image with only the version set before the read
  // begins.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *error = std::string("damaged PNG: ") + png.message;
    return false;
  }
  if (!CheckSize(png.width, png.height, error)) {
    png_image_free(&png);
    return false;
  }
  // Overwriting format asks libpng to convert on output: colour files come out in BGR order ready
  // for the DIB, and grey files as one byte per pixel.
  const bool grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
  png.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
  Allocate(img, static_cast<int>(png.width), static_cast<int>(png.height), grey ? 8 : 24);
  png_color white = {255, 255, 255};  // transparent parts show the paper
  // Passing the stride makes libpng write into the padded rows instead of packing them.
  if (!png_image_finish_read(&png, &white, img->bits.data(), static_cast<png_int_32>(img->Stride()), nullptr)) {
    *error = std::string("damaged or truncated PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

// ---- JPEG ------------------------------------------------------------------------
struct JpegError {
  // mgr must stay the first member, because JpegFail and JpegMessage cast cinfo->err back to
  // JpegError*.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

// Replaces libjpeg's default error_exit, which ends the process. The message is formatted into err
// and control jumps back to the setjmp in ReadJpeg.
void JpegFail(j_common_ptr cinfo) {
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Every other warning and trace message is swallowed without output.
void JpegMessage(j_common_ptr cinfo, int level) {
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  // Level -1 is a warning; the premature end of the data is one, and would
  // otherwise leave the rest of the picture grey.
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

bool ReadJpeg(const std::string& path, Image* img, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open";
    return false;
  }
  jpeg_decompress_struct cinfo;
  JpegError err;
  // Zeroing also clears truncated and message before any libjpeg call can set them.
  std::memset(&err, 0, sizeof err);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegMessage;
  // Any fatal libjpeg error after this point returns here with a nonzero value, so cleanup happens
  // in one place.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    *error = std::string("damaged JPEG: ") + err.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = cinfo.num_components == 1;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  // Output dimensions are known only after jpeg_start_decompress, so the size check comes after
  // it.
  if (!CheckSize(cinfo.output_width, cinfo.output_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return false;
  }
  Allocate(img, static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), grey ? 8 : 24);
  // Reads one scanline at a time into its own padded row. The loop stops as soon as JpegMessage
  // flags the end of the data.
  while (cinfo.output_scanline < cinfo.output_height && !err.truncated) {
    JSAMPROW row = img->bits.data() + img->Stride() * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Only a complete decode is finished; jpeg_destroy_decompress releases the decoder in both
  // cases.
  if (!err.truncated) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  if (err.truncated) {
    *error = "truncated JPEG: the data end before the last line";
    return false;
  }
  return true;
}

// ---- TIFF ------------------------------------------------------------------------
thread_local std::string tiffMessage;
// Keeps only the most recent error; module, when given, becomes a prefix.
void TiffError(const char* module, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tiffMessage = (module ? std::string(module) + ": " : std::string()) + buf;
}
void TiffWarning(const char*, const char*, va_list) {}

bool ReadTiff(const std::string& path, Image* img, std::string* error) {
  // The handlers are library-wide settings, so they are installed again on every call.
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tiffMessage.clear();
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    *error = "damaged TIFF: " + tiffMessage;
    return false;
  }
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (!CheckSize(w, h, error)) {
    TIFFClose(tif);
    return false;
  }
  // One 32-bit ABGR value per pixel. Because of CheckSize this is at most 400 Mi pixels.
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // Top-left orientation yields top-down rows to match the DIB. The final 1 makes libtiff stop at
  // the first error instead of returning a partial raster.
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    *error = "damaged or truncated TIFF: " + (tiffMessage.empty() ? std::string("cannot decode") : tiffMessage);
    TIFFClose(tif);
    return false;
  }
  TIFFClose(tif);
  Allocate(img, static_cast<int>(w), static_cast<int>(h), 24);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img->bits.data() + img->Stride() * y;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t p = raster[static_cast<size_t>(y) * w + x];
      unsigned a = TIFFGetA(p);
      // Composite over white paper.
      auto over = [a](unsigned c) { return static_cast<uint8_t>((c * a + 255 * (255 - a)) / 255); };
      row[3 * x] = over(TIFFGetB(p));
      row[3 * x + 1] = over(TIFFGetG(p));
      row[3 * x + 2] = over(TIFFGetR(p));
    }
  }
  return true;
}

// ---- netpbm ----------------------------------------------------------------------
struct PnmReader {
  // pos is shared by the header and raster parsing, so the raster starts exactly where the header
  // numbers end.
  const std::vector<uint8_t>& data;
  size_t pos = 0;
  // Skips blanks and '#' comments up to the end of their line. Returns false when the data run
  // out, which callers treat as truncation.
  bool SkipSpace() {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\r' || data[pos] == '\n') {
        ++pos;
      } else {
        return true;
      }
    }
    return false;
  }
  // Fails when the next token does not start with a digit. Stops once the value exceeds 1e9, so
  // the multiplication can never overflow 64 bits.
  bool Number(uint64_t* v) {
    if (!SkipSpace() || data[pos] < '0' || data[pos] > '9') return false;
    *v = 0;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
      *v = *v * 10 + (data[pos++] - '0');
      if (*v > 1000000000ull) return false;
    }
    return true;
  }
};

bool ReadPnm(const std::string& path, Image* img, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open";
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') {
    *error = "not a PBM/PGM/PPM file";
    return false;
  }
  const int kind = data[1] - '0';
  PnmReader r{data, 2};
  uint64_t w = 0, h = 0, maxval = 1;
  // P1 and P4 have no maximum value in their header, so maxval keeps its value of 1.
  if (!r.Number(&w) || !r.Number(&h) || ((kind != 1 && kind != 4) && !r.Number(&maxval))) {
    *error = "damaged netpbm header";
    return false;
  }
  if (!CheckSize(w, h, error)) return false;
  // Limits samples to one byte each; 16-bit netpbm files are refused here.
  if (maxval == 0 || maxval > 255) {
    *error = "unsupported netpbm maximum value " + std::to_string(maxval);
    return false;
  }
  const bool ascii = kind <= 3;
  if (!ascii) ++r.pos;  // the single white-space byte before the raster
  // P1/P4 become 1 bpp, P2/P5 8 bpp grey and P3/P6 24 bpp.
  const int bpp = (kind == 1 || kind == 4) ? 1 : (kind == 2 || kind == 5) ? 8 : 24;
  Allocate(img, static_cast<int>(w), static_cast<int>(h), bpp);
  const int samples = bpp == 24 ? 3 : 1;
  auto truncated = [&] {
    *error = "truncated netpbm raster: the data end before line " + std::to_string(h);
    return false;
  };
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* row = img->bits.data() + img->Stride() * y;
    if (bpp == 1) {
      // PBM: 1 = black; the DIB palette has 0 = black, so bits are inverted.
      if (ascii) {
        for (uint64_t x = 0; x < w; ++x) {
          if (!r.SkipSpace()) return truncated();
          uint8_t c = r.data[r.pos++];
          if (c != '0' && c != '1') {
            *error = "damaged PBM raster";
            return false;
          }
          // Allocate zeroed the row, which is black, so only white pixels set a bit. At x = 10
          // this sets byte 1 with the mask 0x80 >> 2 = 0x20.
          if (c == '0') row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      } else {
        // Each binary row is padded to whole bytes; for w = 10 that is 2 bytes per row.
        size_t bytes = (w + 7) / 8;
        if (r.pos + bytes > data.size()) return truncated();
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~data[r.pos + i]);
        r.pos += bytes;
      }
      continue;
    }
    for (uint64_t x = 0; x < w; ++x) {
      uint8_t s[3];
      for (int c = 0; c < samples; ++c) {
        uint64_t v;
        if (ascii) {
          if (!r.Number(&v)) return truncated();
        } else {
          if (r.pos >= data.size()) return truncated();
          v = data[r.pos++];
        }
        // Values above maxval are clamped, then scaled to 0..255. With maxval 15, a value of 7
        // becomes 7 * 255 / 15 = 119.
        s[c] = static_cast<uint8_t>(std::min<uint64_t>(v, maxval) * 255 / maxval);
      }
      if (bpp == 8) {
        row[x] = s[0];
      } else {
        // netpbm stores R, G, B; the DIB wants B, G, R.
        row[3 * x] = s[2];
        row[3 * x + 1] = s[1];
        row[3 * x + 2] = s[0];
      }
    }
  }
  return true;
}

}  // namespace

// A negative height marks the DIB as top-down. For 1 bpp, palette entry 0 stays black from the
// memset and entry 1 is white. The 8 bpp palette is a grey ramp, and 24 bpp needs no palette.
void MakeDibHeader(const Image& img, DibHeader* hdr) {
  std::memset(hdr, 0, sizeof *hdr);
  hdr->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  hdr->bmiHeader.biWidth = img.width;
  hdr->bmiHeader.biHeight = -img.height;
  hdr->bmiHeader.biPlanes = 1;
  hdr->bmiHeader.biBitCount = static_cast<WORD>(img.bpp);
  hdr->bmiHeader.biCompression = BI_RGB;
  hdr->bmiHeader.biSizeImage = static_cast<DWORD>(img.bits.size());
  if (img.bpp == 1) {
    hdr->bmiHeader.biClrUsed = 2;
    hdr->bmiColors[1] = {255, 255, 255, 0};
  } else if (img.bpp == 8) {
    hdr->bmiHeader.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
      BYTE v = static_cast<BYTE>(i);
      hdr->bmiColors[i] = {v, v, v, 0};
    }
  }
}

// Kind::Pbm goes to ReadPnm, which also accepts PGM and PPM. Pdf, Script and Unknown are refused.
bool ReadImage(const std::string& path, Image* img, std::string* error) {
  switch (DetectKind(path)) {
    case Kind::Png: return ReadPng(path, img, error);
    case Kind::Jpeg: return ReadJpeg(path, img, error);
    case Kind::Tiff: return ReadTiff(path, img, error);
    case Kind::Pbm: return ReadPnm(path, img, error);
    default:
      *error = "not a PNG, JPEG, TIFF or PBM image";
      return false;
  }
}

// For a 1000 x 800 box and a 400 x 300 image, h = 1000 * 300 / 400 = 750 fits, so the image is
// drawn at 1000 x 750 with y offset 25. A 300 x 400 image gives h = 1333, too tall, so it becomes
// 600 x 800 with x offset 200. The products are computed in 64 bits, and the function returns
// false when StretchDIBits copies no lines.
bool DrawImageFitted(HDC hdc, const Image& img, const RECT& box) {
  const long bw = box.right - box.left, bh = box.bottom - box.top;
  if (bw <= 0 || bh <= 0 || img.width <= 0 || img.height <= 0) return false;
  // The larger scale that keeps the whole image inside the box.
  long w = bw, h = static_cast<long>(static_cast<int64_t>(bw) * img.height / img.width);
  if (h > bh) {
    h = bh;
    w = static_cast<long>(static_cast<int64_t>(bh) * img.width / img.height);
  }
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  const int x = static_cast<int>(box.left + (bw - w) / 2), y = static_cast<int>(box.top + (bh - h) / 2);
  DibHeader hdr;
  MakeDibHeader(img, &hdr);
  return StretchDIBits(hdc, x, y, static_cast<int>(w), static_cast<int>(h), 0, 0, img.width, img.height,
                       img.bits.data(), reinterpret_cast<const BITMAPINFO*>(&hdr), DIB_RGB_COLORS, SRCCOPY) > 0;
}

}  // namespace doc
