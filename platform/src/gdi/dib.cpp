// Rows of a bitmap copied to and from device-independent bitmaps
// (GetDIBits, SetDIBits): the same depth keeps palette indexes, a 24-bit
// DIB takes or gives colours of any depth.
#include <cstring>

#include "gdi.h"

namespace plat::gdi {
namespace {

// Converts a pixel of any depth to a COLORREF through Pixels::Color.
COLORREF PixelColor(const Pixels& px, const uint8_t* row, int x) { return px.Color(row, x); }

// Writes a colour into a 24 or 32-bit row.
void PutColor(uint8_t* row, int bpp, int x, COLORREF c) {
  // A pixel takes 3 bytes at 24 bpp and 4 at 32 bpp, so x = 10 at 32 bpp starts at byte 40. DIB
  // pixels are stored blue, green, red.
  uint8_t* p = row + (bpp / 8) * x;
  p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
  if (bpp == 32) p[3] = 0;
}

// Accepts only uncompressed RGB DIBs of 1, 8, 24 or 32 bits. Other depths and compressed formats
// fail.
bool DibFormatOk(const BITMAPINFOHEADER& h) {
  return h.biSize >= sizeof(BITMAPINFOHEADER) && h.biCompression == BI_RGB &&
         (h.biBitCount == 1 || h.biBitCount == 8 || h.biBitCount == 24 || h.biBitCount == 32);
}

}  // namespace
}  // namespace plat::gdi

using namespace plat;
using namespace plat::gdi;

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  Object* o = GetObjectOf(hbm, Kind::Bitmap);
  if (!GetDC(hdc) || !o || !o->bitmap || !lpbmi || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Pixels& px = o->bitmap->px;
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  // A null buffer with biBitCount 0 asks only for the bitmap's own description, filled in from its
  // pixels.
  if (!lpvBits && h.biBitCount == 0) {
    // Only the description of the bitmap is asked for.
    h.biWidth = px.width;
    h.biHeight = px.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(px.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(px.Stride() * static_cast<size_t>(px.height));
    return 1;
  }
  // Widths must match. Below 24 bits the depth must equal the bitmap's, because palette indexes
  // are copied as they are. A 24- or 32-bit request takes colours from any depth.
  if (!DibFormatOk(h) || h.biWidth != px.width || (h.biBitCount < 24 && h.biBitCount != px.bpp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool topDown = h.biHeight < 0;
  // At most 2^biBitCount palette entries are copied.
  if (h.biBitCount <= 8) {
    for (size_t i = 0; i < px.palette.size() && i < (1u << h.biBitCount); ++i)
      lpbmi->bmiColors[i] = {GetBValue(px.palette[i]), GetGValue(px.palette[i]), GetRValue(px.palette[i]), 0};
  }
  // A null buffer with a depth set fills the palette and returns the bitmap's height.
  if (!lpvBits) return static_cast<int>(px.height);
  // DIB rows are padded to 4 bytes. For width 10 at 24 bpp, 240 bits become (240 + 31) / 32 = 8
  // dwords, which is 32 bytes.
  const size_t stride = ((static_cast<size_t>(px.width) * h.biBitCount + 31) / 32) * 4;
  UINT copied = 0;
  // Lines past the bitmap's height are not copied, and the return value counts only the lines that
  // were copied.
  for (UINT line = start; line < start + cLines && line < static_cast<UINT>(px.height); ++line, ++copied) {
    // DIB scan line 0 is the bottom line of a bottom-up DIB.
    const int y = topDown ? static_cast<int>(line) : px.height - 1 - static_cast<int>(line);
    uint8_t* out = static_cast<uint8_t*>(lpvBits) + stride * (line - start);
    const uint8_t* row = px.Row(y);
    if (h.biBitCount == px.bpp) {
      std::memcpy(out, row, stride);
      continue;
    }
    for (int x = 0; x < px.width; ++x) PutColor(out, h.biBitCount, x, PixelColor(px, row, x));
  }
  return static_cast<int>(copied);
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
              UINT ColorUse) {
  (void)hdc;
  std::lock_guard<std::recursive_mutex> lk(GdiLock());
  Object* o = GetObjectOf(hbm, Kind::Bitmap);
  if (!o || !o->bitmap || !lpbmi || !lpBits || ColorUse != DIB_RGB_COLORS || !DibFormatOk(lpbmi->bmiHeader)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Pixels& px = o->bitmap->px;
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (h.biWidth != px.width || (h.biBitCount != px.bpp && px.bpp < 24)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Pixels src;
  src.width = h.biWidth;
  src.bpp = h.biBitCount;
  if (src.bpp <= 8) {
    // A biClrUsed of 0 means a full table. Any count is capped at 2^bpp entries.
    DWORD n = h.biClrUsed ? h.biClrUsed : (1u << src.bpp);
    for (DWORD i = 0; i < n && i < (1u << src.bpp); ++i)
      src.palette.push_back(RGB(lpbmi->bmiColors[i].rgbRed, lpbmi->bmiColors[i].rgbGreen, lpbmi->bmiColors[i].rgbBlue));
  }
  const bool topDown = h.biHeight < 0;
  const size_t stride = src.Stride();
  UINT copied = 0;
  for (UINT line = start; line < start + cLines && line < static_cast<UINT>(px.height); ++line, ++copied) {
    const int y = topDown ? static_cast<int>(line) : px.height - 1 - static_cast<int>(line);
    const uint8_t* in = static_cast<const uint8_t*>(lpBits) + stride * (line - start);
    uint8_t* row = px.Row(y);
    if (src.bpp == px.bpp) {
      // At most the bitmap's own row length is written.
      std::memcpy(row, in, std::min(stride, px.Stride()));
      continue;
    }
    // Different depths only reach here for a 24- or 32-bit bitmap, because the earlier check
    // refused the rest. Each pixel is converted through its colour.
    for (int x = 0; x < px.width; ++x) PutColor(row, px.bpp, x, PixelColor(src, in, x));
  }
  return static_cast<int>(copied);
}
