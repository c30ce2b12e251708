// Page data encoding: raster steps, JBIG round trips through jbgtopbm, check
// values and AES framing.
#include <gtest/gtest.h>

#include <cstring>

#include "encode.h"
#include "stream_test_util.h"

using namespace streamtest;

namespace {

// The uint32_t cast keeps the top-byte shift out of int's sign bit. For example, {0x40, 0x01, 0,
// 0} gives 320.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

TEST(TonerSave, WorkedValuesAt600And1200Dpi) {
  struct Case {
    uint32_t resolutionID;
    uint8_t in, out;
  } cases[] = {
      {3, 0xFF, 0x99}, {3, 0x0F, 0x09}, {3, 0x30, 0x30}, {3, 0x03, 0x02}, {3, 0x67, 0x44},
      {3, 0xEC, 0x88}, {3, 0x00, 0x00}, {5, 0xFF, 0x99}, {4, 0xFF, 0xC3}, {4, 0x00, 0x00},
      {4, 0x0F, 0x09}, {4, 0xF0, 0x90}, {4, 0xE0, 0x80},
  };
  uint8_t t600[256], t1200[256];
  // t600 and t1200 are built from IDs 3 and 4 for the all-byte check below. Each case also builds
  // its own table, and ID 5 maps 0xFF the same as ID 3.
  Prnt_BuildTonerSaveTable(3, t600);
  Prnt_BuildTonerSaveTable(4, t1200);
  for (const Case& c : cases) {
    uint8_t table[256];
    Prnt_BuildTonerSaveTable(c.resolutionID, table);
    EXPECT_EQ(table[c.in], c.out) << "res " << c.resolutionID << " byte " << int(c.in);
  }
  // Thinning never adds toner.
  for (int b = 0; b < 256; ++b) {
    // An output bit not set in the input byte would break this for some byte.
    EXPECT_EQ(t600[b] & ~b, 0) << b;
    EXPECT_EQ(t1200[b] & ~b, 0) << b;
  }
  uint8_t row[3] = {0xFF, 0x0F, 0x00};
  Prnt_ApplyByteTable(row, 3, t600);
  EXPECT_EQ(row[0], 0x99);
  EXPECT_EQ(row[1], 0x09);
  EXPECT_EQ(row[2], 0x00);
}

TEST(TwoBit, EachPixelBecomesBitPair10) {
  const uint8_t src[] = {0xF0, 0x0F, 0x81, 0xFF, 0x00};
  uint8_t dst[10];
  // Each source bit becomes a pair, high bit first, with 1 becoming 10 and 0 becoming 00. For
  // example, 0x81 (1000 0001) gives 0x80, 0x02, and 5 bytes in give 10 bytes out.
  Prnt_ExpandTwoBit(src, 5, dst);
  const uint8_t expect[] = {0xAA, 0x00, 0x00, 0xAA, 0x80, 0x02, 0xAA, 0xAA, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(dst, expect, 10));
}

TEST(BlackDots, CountsSetBits) {
  const uint8_t data[] = {0xFF, 0x01, 0x80, 0x00, 0x5A};
  // 0x5A is 0101 1010, which has 4 set bits. Null data counts 0 whatever the length.
  EXPECT_EQ(Prnt_CountBlackDots(data, sizeof data), 8u + 1 + 1 + 0 + 4);
  EXPECT_EQ(Prnt_CountBlackDots(nullptr, 10), 0u);
}

TEST(CheckValue, CornerValueAndMarkers) {
  // 32 pixels (4 bytes) wide, lines 6 bytes apart, 3 lines.
  std::vector<uint8_t> bits(18, 0x11);
  bits[0] = 0x1E;
  bits[3] = 0x2D;
  bits[12] = 0x3C;
  bits[15] = 0x4B;
  EXPECT_EQ(Prnt_DataPatternChkSum(bits.data(), 32, 6, 3), 0x1E2D3C4Bu);
  for (size_t i : {0, 3, 12, 15}) EXPECT_EQ(bits[i], CORNER_MARKER_BYTE) << i;
  EXPECT_EQ(bits[4], 0x11);  // padding of the first line is not a corner
  EXPECT_EQ(Prnt_DataPatternChkSum(nullptr, 32, 4, 3), CORNER_CHKSUM_INVALID);
  EXPECT_EQ(Prnt_DataPatternChkSum(bits.data(), 7, 4, 3), CORNER_CHKSUM_INVALID);
}

TEST(CheckValue, SampledSum) {
  // 16 pixels (2 bytes) per line, 70 lines: lines 0, 32 and 64 are sampled at
  // columns 0, 0 and 0 (i mod 2), plus the last byte.
  std::vector<uint8_t> bits(2 * 70, 0);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i);
  // Byte 139 is the last of 2 × 70 bytes.
  const uint32_t expect = bits[0] + bits[64] + bits[128] + bits[139];
  EXPECT_EQ(Prnt_DataPatternChkSum_old(bits.data(), 16, 2, 70), expect);
  // 24 pixels: columns 0, 32 % 3 = 2, 64 % 3 = 1.
  std::vector<uint8_t> b3(3 * 70);
  for (size_t i = 0; i < b3.size(); ++i) b3[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(Prnt_DataPatternChkSum_old(b3.data(), 24, 3, 70), uint32_t{b3[0]} + b3[96 + 2] + b3[192 + 1] + b3[209]);
  EXPECT_EQ(Prnt_DataPatternChkSum_old(b3.data(), 7, 3, 70), 0u);
}

// Every compression mode: the payload decodes (BIH restored where the mode
// drops it, check value removed and corners restored) to the input raster.
TEST(Payload, EveryModeDecodesToTheInputRaster) {
  struct Case {
    uint32_t mode;
    bool qx7;
    int options;
    // 320 pixels fill 40 bytes exactly. 300 pixels need 38 bytes but lines stay 40 apart, and one
    // case pads 320-pixel lines to 44.
    uint32_t width, widthBytes;
  } cases[] = {
      {0, false, 8, 320, 40},  {1, false, 8, 320, 40},  {2, true, 64, 320, 40},
      {3, false, 8, 320, 40},  {4, true, 64, 320, 40},  {3, true, 64, 320, 44},
      {1, false, 8, 300, 40},
  };
  const uint32_t height = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " width " + std::to_string(c.width));
    std::vector<uint8_t> page = MakePage(c.width, height, c.widthBytes, c.mode + 7);
    page[0] = 0x1E;
    // A copy is taken before the build, because building with a check value can overwrite the
    // corners with markers.
    const std::vector<uint8_t> original = page;
    std::vector<uint8_t> payload;
    uint32_t check = 0;
    PayloadParams p;
    p.compressMode = c.mode;
    p.qx7 = c.qx7;
    p.jbigOptions = c.options;
    ASSERT_TRUE(Prnt_BuildPayload(page.data(), c.width, c.widthBytes, height, p, payload, &check));

    if (c.mode == 0) {
      EXPECT_EQ(payload, original);
      continue;
    }
    std::vector<uint8_t> jbg = payload;
    // Modes 3 and up end with the check value as 4 little-endian bytes, which are stripped before
    // decoding.
    if (c.mode >= 3) {
      ASSERT_GE(jbg.size(), 4u);
      EXPECT_EQ(LE32(&jbg[jbg.size() - 4]), check);
      jbg.resize(jbg.size() - 4);
    }
    if (c.mode == 1 || c.mode == 3) {
      // Modes 1 and 3 leave out the BIH, so one is rebuilt from width, height and options for
      // DecodeJbig.
      const std::vector<uint8_t> bih = MakeBih(c.width, height, 0, c.options);
      jbg.insert(jbg.begin(), bih.begin(), bih.end());
    }
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> decoded = DecodeJbig(jbg, &w, &h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, height);
    // Decoded lines have no padding: 300 pixels give 38 bytes per line against widthBytes of 40.
    const uint32_t packed = (c.width + 7) / 8;
    ASSERT_EQ(decoded.size(), size_t{packed} * height);
    if (c.mode >= 3 && c.qx7) {
      // With 320 pixels, lb is 40, so the corners are bytes 0 and 39 of the first and last lines.
      // Writing the check bytes back, top byte first, restores the original corners.
      const uint32_t lb = c.width / 8;
      uint8_t* corners[4] = {&decoded[0], &decoded[lb - 1], &decoded[size_t{packed} * (height - 1)],
                             &decoded[size_t{packed} * (height - 1) + lb - 1]};
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(*corners[i], CORNER_MARKER_BYTE);
        *corners[i] = static_cast<uint8_t>(check >> (24 - 8 * i));
      }
    }
    // Only real pixels of the last byte are compared. For 300 pixels, 300 % 8 is 4, so the mask is
    // 0xF0.
    const uint8_t mask = c.width % 8 ? static_cast<uint8_t>(0xFF << (8 - c.width % 8)) : 0xFF;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < packed; ++x) {
        const uint8_t m = x + 1 == packed ? mask : 0xFF;
        ASSERT_EQ(decoded[size_t{y} * packed + x] & m, original[size_t{y} * c.widthBytes + x] & m)
            << "line " << y << " byte " << x;
      }
    }
  }
}

TEST(Payload, BlankPageModesDifferByTheBih) {
  std::vector<uint8_t> page(64 * 100, 0);
  std::vector<uint8_t> p1, p2;
  PayloadParams p;
  p.compressMode = 1;
  ASSERT_TRUE(Prnt_BuildPayload(page.data(), 512, 64, 100, p, p1, nullptr));
  p.compressMode = 2;
  ASSERT_TRUE(Prnt_BuildPayload(page.data(), 512, 64, 100, p, p2, nullptr));
  // On a blank page, mode 2 is mode 1's bytes with a 20-byte BIH in front, and mode 1 stays under
  // 64 bytes.
  EXPECT_EQ(p2.size(), p1.size() + 20);
  EXPECT_LT(p1.size(), 64u);
  EXPECT_TRUE(std::equal(p1.begin(), p1.end(), p2.begin() + 20));
  EXPECT_FALSE(Prnt_BuildPayload(nullptr, 512, 64, 100, p, p2, nullptr));
}

TEST(Aes, LengthsAndDecryption) {
  const char* key = g_AesKeyDefaults.key;
  const char* iv = g_AesKeyDefaults.iv;
  ASSERT_EQ(std::strlen(key), 16u);
  for (size_t n : {100, 32, 1, 16, 0}) {
    std::vector<uint8_t> payload(n);
    for (size_t i = 0; i < n; ++i) payload[i] = static_cast<uint8_t>(i * 13 + 1);
    const std::vector<uint8_t> plain = payload;
    ASSERT_EQ(Prnt_EncryptPayload(payload, key, iv), AES_OK) << n;
    // A full pad block is added even at a multiple of 16. Traced through the formula, 100 gives
    // 112, 32 gives 48, 16 gives 32, and 0 gives 16. The length leads as 4 little-endian bytes.
    const size_t l = (n / 16 + 1) * 16;
    ASSERT_EQ(payload.size(), 4 + l) << n;
    EXPECT_EQ(LE32(payload.data()), l);
    EXPECT_EQ(DecryptAes(payload.data() + 4, l, key, iv), plain) << n;
  }
}

TEST(Aes, BadKeyFailsWithoutTouchingThePayload) {
  std::vector<uint8_t> payload(100, 7);
  // A short key or a null IV returns AES_ERR_ARGS and leaves the payload as it was.
  EXPECT_EQ(Prnt_EncryptPayload(payload, "short", g_AesKeyDefaults.iv), AES_ERR_ARGS);
  EXPECT_EQ(Prnt_EncryptPayload(payload, g_AesKeyDefaults.key, nullptr), AES_ERR_ARGS);
  EXPECT_EQ(payload, std::vector<uint8_t>(100, 7));
  std::vector<uint8_t> out{1, 2};
  EXPECT_EQ(EncryptionAES(nullptr, 4, g_AesKeyDefaults.key, g_AesKeyDefaults.iv, out), AES_ERR_ARGS);
  // EncryptionAES with null input still empties out.
  EXPECT_TRUE(out.empty());
}

}  // namespace
