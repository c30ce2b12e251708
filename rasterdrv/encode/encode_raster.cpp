// Raster steps of the page encoding: black-dot count, toner-saving thinning,
// two-bit expansion and the two check values.
#include "encode.h"

#include <array>

namespace {
// Counts the set bits of each byte value at compile time: 0xB1 (10110001) gives 4.
constexpr std::array<uint8_t, 256> MakeBitCountTable() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    for (int b = v; b != 0; b >>= 1) n += b & 1;
    t[v] = static_cast<uint8_t>(n);
  }
  return t;
}

// 1200 x 1200 dpi: single-byte patterns thinned as a whole before the
// general rules below are applied.
struct BytePair {
  uint8_t from, to;
};
constexpr BytePair k1200Replace[] = {
    {15, 9},    {30, 18},   {31, 17},   {60, 36},   {62, 34},   {63, 48},   {120, 72},  {124, 68},
    {126, 96},  {239, 67},  {240, 144}, {248, 136}, {252, 192}, {254, 194}, {255, 195},
};

// The replacement table is searched first, and its first match replaces the byte; each mask rule
// then tests the value left by the earlier ones, e.g. 0xE7 (11100111), which is unlisted: the
// top-three-bits rule gives 0x87, then the low-three-bits rule gives 0x84.
uint8_t Thin1200(uint8_t b) {
  unsigned e = b;
  for (const BytePair& r : k1200Replace) {
    if (r.from == b) {
      e = r.to;
      break;
    }
  }
  if (e >= 224) e &= 0x9F;
  if ((e & 0x70) == 0x70) e &= 0xCF;
  if ((e & 0x0E) == 0x0E) e &= 0xF9;
  if ((e & 0x07) == 0x07) e &= 0xFC;
  if ((e & 0x28) == 0x28) e &= 0xEF;
  if ((e & 0x1C) == 0x1C) e &= 0xF7;
  return static_cast<uint8_t>(e);
}

// Each nibble is thinned on its own, and only the listed values change: 0xFF gives 0x99, and 0x3C
// gives 0x38.
uint8_t Thin600(uint8_t b) {
  unsigned h = b & 0xF0;
  unsigned l = b & 0x0F;
  switch (h) {
    case 0x60:
    case 0x70: h = 0x40; break;
    case 0xC0:
    case 0xE0: h = 0x80; break;
    case 0xF0: h = 0x90; break;
    default: break;
  }
  switch (l) {
    case 3: l = 2; break;
    case 6:
    case 7: l = 4; break;
    case 12:
    case 14: l = 8; break;
    case 15: l = 9; break;
    default: break;
  }
  return static_cast<uint8_t>(h | l);
}
}  // namespace

const std::array<uint8_t, 256> g_BitCountTable = MakeBitCountTable();

uint32_t Prnt_CountBlackDots(const uint8_t* data, size_t length) {
  if (data == nullptr) return 0;
  uint32_t n = 0;
  for (size_t i = 0; i < length; ++i) n += g_BitCountTable[data[i]];
  return n;
}

// Resolution code 4 selects the 1200-dpi rules and any other code the 600-dpi rules; the table
// covers all 256 byte values for in-place lookup by Prnt_ApplyByteTable.
void Prnt_BuildTonerSaveTable(uint32_t resolutionID, uint8_t table[256]) {
  for (int b = 0; b < 256; ++b) {
    table[b] = resolutionID == 4 ? Thin1200(static_cast<uint8_t>(b)) : Thin600(static_cast<uint8_t>(b));
  }
}

void Prnt_ApplyByteTable(uint8_t* data, size_t length, const uint8_t table[256]) {
  if (data == nullptr) return;
  for (size_t i = 0; i < length; ++i) data[i] = table[data[i]];
}

// dst must hold 2 * length bytes; 0xA0 becomes 0x88 0x00.
void Prnt_ExpandTwoBit(const uint8_t* src, size_t length, uint8_t* dst) {
  // Each nibble becomes one byte: pixel bit p (MSB first) becomes bit pair 10.
  static constexpr std::array<uint8_t, 16> kNibble = [] {
    std::array<uint8_t, 16> t{};
    for (int n = 0; n < 16; ++n) {
      int out = 0;
      for (int p = 0; p < 4; ++p) {
        if (n & (0x8 >> p)) out |= 0x80 >> (2 * p);
      }
      t[n] = static_cast<uint8_t>(out);
    }
    return t;
  }();
  for (size_t i = 0; i < length; ++i) {
    dst[2 * i] = kNibble[src[i] >> 4];
    dst[2 * i + 1] = kNibble[src[i] & 0x0F];
  }
}

uint32_t Prnt_DataPatternChkSum(uint8_t* bits, uint32_t widthPx, uint32_t widthBytes, uint32_t height) {
  // Corners are taken within the first widthPx / 8 bytes of a line, so padding and a partial last
  // byte are left out: with widthPx 4961 the right corner is byte 619, not 620.
  const uint32_t lineBytes = widthPx / 8;
  if (bits == nullptr || lineBytes == 0 || height == 0 || widthBytes < lineBytes) return CORNER_CHKSUM_INVALID;
  const size_t last = static_cast<size_t>(height - 1) * widthBytes;
  uint8_t* tl = bits;
  uint8_t* tr = bits + lineBytes - 1;
  uint8_t* bl = bits + last;
  uint8_t* br = bits + last + lineBytes - 1;
  // With one line or a one-byte width some corners share a byte; all four are read before any is
  // overwritten.
  const uint32_t value = (uint32_t{*tl} << 24) | (uint32_t{*tr} << 16) | (uint32_t{*bl} << 8) | uint32_t{*br};
  *tl = *tr = *bl = *br = CORNER_MARKER_BYTE;
  return value;
}

uint32_t Prnt_DataPatternChkSum_old(const uint8_t* bits, uint32_t widthPx, uint32_t widthBytes, uint32_t height) {
  const uint32_t lineBytes = widthPx / 8;
  if (bits == nullptr || lineBytes == 0 || height == 0 || widthBytes < lineBytes) return 0;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < height; i += 32) sum += bits[static_cast<size_t>(i) * widthBytes + (i % lineBytes)];
  // The final byte is the last of the whole buffer, padding included, at widthBytes * height - 1.
  sum += bits[static_cast<size_t>(widthBytes) * height - 1];
  return sum;
}
