// Pixel helpers for one-bit test images (leftmost pixel in the most
// significant bit) and a reproducible random fill.
#pragma once

#include <cstdint>
#include <vector>

#include "windows.h"

namespace pagechain_test {

inline int GetBit(const std::vector<BYTE>& img, DWORD lineBytes, DWORD x, DWORD y) {
  return (img[static_cast<size_t>(y) * lineBytes + x / 8] >> (7 - x % 8)) & 1;
}
inline int GetBit(const BYTE* img, DWORD lineBytes, DWORD x, DWORD y) {
  return (img[static_cast<size_t>(y) * lineBytes + x / 8] >> (7 - x % 8)) & 1;
}
inline void SetBit(std::vector<BYTE>& img, DWORD lineBytes, DWORD x, DWORD y, int v) {
  BYTE& b = img[static_cast<size_t>(y) * lineBytes + x / 8];
  const BYTE m = static_cast<BYTE>(0x80 >> (x % 8));
  b = v ? (b | m) : (b & ~m);
}

// xorshift: the same pseudo-random bytes on every run.
inline void FillRandom(std::vector<BYTE>& v, uint32_t seed) {
  uint32_t s = seed ? seed : 1;
  for (auto& b : v) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = static_cast<BYTE>(s >> 7);
  }
}

}  // namespace pagechain_test
