// Helpers shared by the stream and printer-simulator tests: test pages,
// the JBIG header a printer restores, decoding with JBIG-KIT's jbgtopbm and
// AES decryption with OpenSSL.
#pragma once

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace streamtest {

// A page with the kinds of content a printed page has: solid bars, text-like
// speckle, a diagonal and empty margins. widthBytes may exceed width / 8.
inline std::vector<uint8_t> MakePage(uint32_t width, uint32_t height, uint32_t widthBytes, unsigned seed) {
  std::vector<uint8_t> bits(static_cast<size_t>(widthBytes) * height, 0);
  std::mt19937 rng(seed);
  auto set = [&](uint32_t x, uint32_t y) { bits[static_cast<size_t>(y) * widthBytes + x / 8] |= 0x80 >> (x % 8); };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool bar = (y / 16) % 5 == 1 && x > width / 8 && x < width / 2;
      const bool text = (y / 24) % 3 == 2 && x > width / 10 && x < width * 9 / 10 && (rng() % 3 == 0);
      const bool diag = x == (y * width) / height;
      if (bar || text || diag) set(x, y);
    }
  }
  return bits;
}

// The 20-byte JBIG header of a one-layer, one-stripe page.
inline std::vector<uint8_t> MakeBih(uint32_t width, uint32_t height, int order, int options) {
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  };
  std::vector<uint8_t> bih = {0, 0, 1, 0};
  be32(bih, width);
  be32(bih, height);
  be32(bih, height);
  bih.push_back(0);
  bih.push_back(0);
  bih.push_back(static_cast<uint8_t>(order));
  bih.push_back(static_cast<uint8_t>(options));
  return bih;
}

// A fresh folder removed with the object.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/streamtest-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    if (!std::getenv("STREAMTEST_KEEP")) std::system(("rm -rf '" + path + "'").c_str());
  }
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Decodes a complete JBIG entity (BIH included) with jbgtopbm; returns the
// raster as lines of (width + 7) / 8 bytes, empty on failure.
inline std::vector<uint8_t> DecodeJbig(const std::vector<uint8_t>& jbg, uint32_t* width, uint32_t* height) {
  TempDir dir;
  WriteFile(dir.path + "/in.jbg", jbg);
  const std::string cmd = std::string(JBGTOPBM_EXE) + " '" + dir.path + "/in.jbg' '" + dir.path + "/out.pbm' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::vector<uint8_t> pbm = ReadFile(dir.path + "/out.pbm");
  // "P4\n<w> <h>\n" then the packed raster.
  unsigned w = 0, h = 0;
  int consumed = 0;
  if (pbm.size() < 3 || std::sscanf(reinterpret_cast<const char*>(pbm.data()), "P4 %u %u%n", &w, &h, &consumed) != 2) {
    return {};
  }
  *width = w;
  *height = h;
  const size_t start = static_cast<size_t>(consumed) + 1;
  return std::vector<uint8_t>(pbm.begin() + static_cast<long>(start), pbm.end());
}

inline std::vector<uint8_t> DecryptAes(const uint8_t* data, size_t len, const char* key, const char* iv) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::vector<uint8_t> out(len + 16);
  int n1 = 0, n2 = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key),
                         reinterpret_cast<const unsigned char*>(iv)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n1, data, static_cast<int>(len)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    return {};
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace streamtest
