// Diagnostic page dumps: writes the page image of a job as a BMP file into
// the job's folder (8 bits per pixel while the page is grey, else 1 bit).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "band.h"
#include "dbglog.h"
#include "plat.h"

namespace {

// Stores v little-endian, low byte first, which is the byte order of every BMP header field.
void Put16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Opens a new file "p<page>-<n>.bmp" in the folder that did not exist before.
FILE* CreateUniqueFile(const std::string& folder, DWORD page, std::string* name) {
  // Mode "wbx" makes fopen fail when the name already exists, so an earlier dump is never
  // overwritten. Only EEXIST moves on to the next number; any other error ends the search at once
  // with null.
  for (unsigned n = 0; n < 100000; ++n) {
    char leaf[64];
    // The number is printed in hex with at least four digits. For example, page 3 with n = 26
    // gives "p3-001A.bmp".
    std::snprintf(leaf, sizeof leaf, "p%u-%04X.bmp", page, n);
    std::string path = folder.empty() ? std::string(leaf) : folder + "/" + leaf;
    FILE* f = std::fopen(path.c_str(), "wbx");  // fails when the name exists
    if (f) {
      *name = path;
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

int Band_WriteBmp(const char* path, const BYTE* image, DWORD width, DWORD height, DWORD lineBytes, int bitCount,
                  DWORD xDpi, DWORD yDpi) {
  if (!path || !image || width == 0 || height == 0 || (bitCount != 1 && bitCount != 8)) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  // Band_WriteBmpFile closes f on every path, so this function never closes it itself.
  return Band_WriteBmpFile(f, image, width, height, lineBytes, bitCount, xDpi, yDpi);
}

int Band_WriteBmpFile(FILE* f, const BYTE* image, DWORD width, DWORD height, DWORD lineBytes, int bitCount, DWORD xDpi,
                      DWORD yDpi) {
  const DWORD palette = bitCount == 1 ? 2 : 256;
  // Each BMP row is padded to a multiple of 4 bytes. At 1 bit, width 100 gives 13 bytes, padded to
  // 16. At 8 bits, width 101 gives 104.
  const DWORD rowBytes = bitCount == 1 ? (((width + 7) / 8 + 3) & ~3u) : ((width + 3) & ~3u);
  // The offset is a 14-byte file header plus a 40-byte info header plus 4 bytes per palette entry.
  // That is 62 at 1 bit and 1078 at 8 bits.
  const DWORD offBits = 14 + 40 + 4 * palette;
  const uint64_t fileSize = offBits + static_cast<uint64_t>(rowBytes) * height;
  // The size field has 32 bits. When the image is larger, ok is false, so the writes below are
  // skipped, the file is still closed and 0 is returned.
  bool ok = fileSize <= 0xFFFFFFFFu;
  BYTE head[14 + 40] = {};
  head[0] = 'B';
  head[1] = 'M';
  Put32(head + 2, static_cast<uint32_t>(fileSize));
  Put32(head + 10, offBits);
  Put32(head + 14, 40);
  Put32(head + 18, width);
  Put32(head + 22, height);
  Put16(head + 26, 1);
  Put16(head + 28, static_cast<uint16_t>(bitCount));
  Put32(head + 34, rowBytes * height);
  // Converts dots per inch to pixels per metre. For example, 600 gives 600 * 10000 / 254 = 23622.
  Put32(head + 38, xDpi * 10000 / 254);
  Put32(head + 42, yDpi * 10000 / 254);
  Put32(head + 46, palette);
  Put32(head + 50, palette);
  std::vector<BYTE> pal(4 * palette, 0);
  for (DWORD i = 0; i < palette; ++i) {
    // At 1 bit, index 0 is black and 1 is white. At 8 bits, index i is grey level i. The fourth
    // byte of each entry stays 0.
    const BYTE g = palette == 2 ? static_cast<BYTE>(i ? 255 : 0) : static_cast<BYTE>(i);
    pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = g;
  }
  ok = ok && std::fwrite(head, 1, sizeof head, f) == sizeof head &&
       std::fwrite(pal.data(), 1, pal.size(), f) == pal.size();
  std::vector<BYTE> row(rowBytes, 0);
  // Only the shorter of the two widths is copied. The row buffer starts zeroed and is reused, so
  // its padding stays zero on every row.
  const DWORD copy = std::min(rowBytes, lineBytes);
  // With a positive height the file stores rows bottom-up, so y runs from height - 1 down to 0.
  // The loop stops at the first short write.
  for (DWORD y = height; ok && y-- > 0;) {  // bottom-up
    std::memcpy(row.data(), image + static_cast<size_t>(y) * lineBytes, copy);
    ok = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
  }
  // fclose always runs, even after a failed write. A failed close also makes the result 0.
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

int Band_SavePage(PageJob* job) {
  DBG_Scope scope("Band_SavePage");
  if (!job || !job->fmBits || job->fmWidth == 0 || job->fmHeight == 0) return 0;
  std::string name;
  const std::string folder = plat::ToUtf8(job->SavePath);
  // Without the job's folder there is nowhere to put the dump.
  FILE* f = folder.empty() ? nullptr : CreateUniqueFile(folder, job->epPageIndex, &name);
  if (!f) {
    DBG_Msg(DBG_ERROR, "Create file fail!");
    return 0;
  }
  DBG_Msg(DBG_INFO, "save image %s", name.c_str());
  // The page counts as grey when each line has one byte per pixel. For example, width 4960 with
  // 620 bytes per line is written as 1 bit.
  const int bits = job->fmWidth == job->fmWidthBytes ? 8 : 1;
  // The horizontal resolution comes from dmPrintQuality and the vertical one from dmYResolution.
  return Band_WriteBmpFile(f, job->fmBits, job->fmWidth, job->fmHeight, job->fmWidthBytes, bits,
                           job->dmPrintQuality, job->dmYResolution);
}
