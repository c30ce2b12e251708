// Band capture: band layout, copies into page memory, twin-colour
// separation, grey conversion and the RGB to CMYK conversion.
#include <vector>

#include "rasterdrv_test.h"

namespace {

// A record with small 24-bit twin-colour bands: 64 pixels wide.
struct TwinRecord {
  // The record comes from NewRecord and is deleted in the destructor, so each test case gets a
  // record of its own.
  DeviceRecord* dev = NewRecord();
  std::vector<BYTE> band, twin, blt, page0, page1;
  // Sets up a colour band, a twin band and a blt buffer of bandH lines, all white (0xFF), plus two
  // zeroed page planes of pageH lines. For 24-bit bands a line is 64 × 24 / 8 = 192 bytes.
  TwinRecord(DWORD bandH, DWORD pageH, bool quality, DWORD epType = EPTYPE_24BPP) {
    dev->epType = epType;
    dev->ColorPlanes = 2;
    dev->dm.pdm.QualityMode = quality ? 1 : 0;
    dev->TwinColorDiff = 30;
    dev->XPhys = dev->outXPhys = dev->bandBufW = 64;
    dev->YPhys = dev->outYPhys = pageH;
    dev->stripeBytes = 64 * EPTYPE_BPP(epType) / 8;
    dev->bandBufH = bandH;
    dev->bandBufSz = dev->stripeBytes * bandH;
    band.assign(dev->bandBufSz, 0xFF);
    twin.assign(dev->bandBufSz, 0xFF);
    blt.assign(dev->bandBufSz, 0xFF);
    dev->pBandBufMem = band.data();
    dev->pTwinBufMem = twin.data();
    dev->pBitBltBufMem = blt.data();
    // Page planes hold one byte per pixel (64 bytes a line) when bands have 8 or more bits per
    // pixel, and one bit per pixel (8 bytes a line) otherwise.
    const SIZE_T pageSize = EPTYPE_BPP(epType) >= 8 ? 64u * pageH : 8u * pageH;
    page0.assign(pageSize, 0);
    page1.assign(pageSize, 0);
    dev->pPageMem[0] = page0.data();
    dev->pPageMem[1] = page1.data();
    dev->PageMemSize = pageSize;
  }
  ~TwinRecord() { delete dev; }
};

}  // namespace

// Page_Initializ splits YPhys into bands of bandBufH lines. 7016 / 877 is exactly 8 bands, while
// 1000-line bands give 7 full bands and a last one of 7016 − 7000 = 16 lines.
TEST(BandCapture, BandLayoutOfAPage) {
  struct Case {
    DWORD pageH, bandH, bands, last;
  } cases[] = {{7016, 877, 8, 877}, {7016, 1000, 8, 16}, {100, 100, 1, 100}};
  for (const auto& c : cases) {
    DeviceRecord* dev = NewRecord();
    dev->epType = EPTYPE_24BPP;
    dev->YPhys = c.pageH;
    dev->bandBufH = c.bandH;
    dev->bandBufW = 32;
    Page_Initializ(dev);
    EXPECT_EQ(dev->TotalBand, c.bands);
    EXPECT_EQ(dev->LastBandH, c.last);
    POINTL org;
    std::vector<LONG> ys;
    for (;;) {
      // Each call hands out the next band origin, and an x of −1 means the page has no more bands.
      // The ASSERT_LE ends the loop if that end never comes.
      Page_UpdateBandCoord(dev, &org);
      if (org.x == -1) break;
      ys.push_back(org.y);
      ASSERT_LE(ys.size(), c.bands);
    }
    ASSERT_EQ(ys.size(), c.bands);
    // Band tops step by the full band height, even before a shorter last band: 0, 1000, …, 7000.
    for (DWORD i = 0; i < c.bands; ++i) EXPECT_EQ(ys[i], static_cast<LONG>(i * c.bandH));
    // Once the bands run out, BandH holds the last band's height and the band counter epNband is
    // back at 0.
    EXPECT_EQ(dev->BandH, c.last);
    EXPECT_EQ(dev->epNband, 0u);
    delete dev;
  }
}

// Pixels are stored B, G, R. Each case checks the colour band's blue byte, the twin band's red
// byte and the blt buffer, both with and without the negative flag.
TEST(BandCapture, TwinSeparation) {
  struct Case {
    BYTE b, g, r;
    bool red;
  } cases[] = {{40, 40, 200, true}, {40, 180, 200, false}, {10, 10, 140, false}, {0, 0, 30, false},
               {0, 0, 255, true},   {255, 255, 255, false}};
  for (bool negative : {false, true}) {
    for (const auto& c : cases) {
      TwinRecord t(1, 1, true);
      t.dev->negative = negative;
      // Band counters for a page of one band with one line.
      t.dev->epNband = 1;
      t.dev->TotalBand = 1;
      t.dev->LastBandH = 1;
      t.blt[0] = c.b, t.blt[1] = c.g, t.blt[2] = c.r;
      Page_24BitProcessRedColor(t.dev);
      // A red pixel leaves white (0xFF) in the colour band, or 0 when negative is set. Any other
      // pixel is copied as it stands, so its blue byte is expected.
      const BYTE k = c.red ? (negative ? 0 : 0xFF) : c.b;
      EXPECT_EQ(t.band[0], k) << int(c.r);
      // The twin band takes the red value of red pixels and stays white everywhere else.
      EXPECT_EQ(t.twin[2], c.red ? c.r : 0xFF) << int(c.r);
      EXPECT_EQ(t.blt[0], 0xFF);  // the colour band is cleared
      // The solid variant prints red pixels in full red.
      t.blt[0] = c.b, t.blt[1] = c.g, t.blt[2] = c.r;
      Page_24BitProcessRedColorSolid(t.dev);
      EXPECT_EQ(t.twin[2], c.red ? 0 : 0xFF);
    }
  }
}

// Variant 0 has one colour plane, variant 1 has quality mode off and variant 2 uses 8-bit bands.
// In each, the separation must leave the band, twin and blt buffers byte for byte as they were.
TEST(BandCapture, SeparationNeedsTwinQualityAnd24Bit) {
  for (int variant = 0; variant < 3; ++variant) {
    TwinRecord t(1, 1, variant != 1, variant == 2 ? EPTYPE_8BPP : EPTYPE_24BPP);
    if (variant == 0) t.dev->ColorPlanes = 1;
    t.blt[0] = 40, t.blt[1] = 40, t.blt[2] = 200;
    std::vector<BYTE> band = t.band, twin = t.twin, blt = t.blt;
    Page_24BitProcessRedColor(t.dev);
    EXPECT_EQ(t.band, band);
    EXPECT_EQ(t.twin, twin);
    EXPECT_EQ(t.blt, blt);
  }
}

// Pixels stored as white, pure red and black become the greys 255, 76 and 0. The fourth pixel is
// never written and stays white.
TEST(BandCapture, GreyConversionAndCopyIntoPageMemory) {
  // Two bands of 2 lines make a 4-line page; plane 1 from the red band.
  TwinRecord t(2, 4, false);
  Page_Initializ(t.dev);
  ASSERT_EQ(t.dev->TotalBand, 2u);
  POINTL org;
  const BYTE pixels[3][3] = {{255, 255, 255}, {0, 0, 255}, {0, 0, 0}};  // B, G, R
  for (int bandNo = 0; bandNo < 2; ++bandNo) {
    Page_UpdateBandCoord(t.dev, &org);
    for (int line = 0; line < 2; ++line)
      for (int i = 0; i < 3; ++i) std::memcpy(&t.band[line * 192 + 3 * i], pixels[i], 3);
    // The twin band's first pixel marks which band it came from: 0 for the first band, then 100.
    t.twin[0] = t.twin[1] = t.twin[2] = static_cast<BYTE>(bandNo * 100);
    // The second argument chooses the plane. Plane 0 takes the grey-converted colour band into
    // page0, and plane 1 takes the twin band into page1.
    ASSERT_TRUE(Page_24BitProcessAndSaveTwin(t.dev, 0));
    ASSERT_TRUE(Page_24BitProcessAndSaveTwin(t.dev, 1));
    EXPECT_EQ(t.band[0], 0xFF);  // band cleared for the next one
  }
  // CurPos counts the lines written to each plane: two bands of two lines each.
  EXPECT_EQ(t.dev->CurPos[0], 4u);
  EXPECT_EQ(t.dev->CurPos[1], 4u);
  for (int line = 0; line < 4; ++line) {
    EXPECT_EQ(t.page0[line * 64 + 0], 255);
    EXPECT_EQ(t.page0[line * 64 + 1], 76);
    EXPECT_EQ(t.page0[line * 64 + 2], 0);
    EXPECT_EQ(t.page0[line * 64 + 3], 255);
  }
  EXPECT_EQ(t.page1[0], 0);
  EXPECT_EQ(t.page1[2 * 64], 100);
}

// Bands of 3 lines on a 5-line page give 2 bands. The second band is full of data, but only its
// first 2 lines may reach page memory.
TEST(BandCapture, OneBitCopyStopsAtThePageEnd) {
  TwinRecord t(3, 5, false, EPTYPE_1BPP);
  Page_Initializ(t.dev);
  ASSERT_EQ(t.dev->TotalBand, 2u);
  POINTL org;
  for (int bandNo = 0; bandNo < 2; ++bandNo) {
    Page_UpdateBandCoord(t.dev, &org);
    std::fill(t.band.begin(), t.band.end(), static_cast<BYTE>(0x10 + bandNo));
    std::fill(t.twin.begin(), t.twin.end(), static_cast<BYTE>(0x20 + bandNo));
    // One call copies the band into page0 and the twin band into page1.
    ASSERT_TRUE(Page_1BitProcessAndSave(t.dev));
  }
  EXPECT_EQ(t.dev->CurPos[0], 5u);
  const std::vector<BYTE> want0 = {0x10, 0x10, 0x10, 0x11, 0x11};
  for (int line = 0; line < 5; ++line) {
    EXPECT_EQ(t.page0[line * 8], want0[line]);
    EXPECT_EQ(t.page1[line * 8], want0[line] + 0x10);
  }
}

TEST(BandCapture, RgbToCmyk) {
  const void* tables = Page_ColorTables();
  struct Case {
    BYTE rgb[3];
    BYTE cmyk[4];
  } cases[] = {
      {{0, 0, 0}, {255, 255, 255, 255}},
      {{255, 255, 255}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    BYTE out[4];
    // The last argument is the pixel count: three RGB bytes go in and four CMYK bytes come out per
    // pixel.
    ASSERT_TRUE(Page_RGBToCMYK(tables, c.rgb, out, 1));
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), std::vector<BYTE>(c.cmyk, c.cmyk + 4));
  }
  // Pure red is the grid's red corner (0, 250, 227, 1) through the output
  // curves: magenta and yellow strong, cyan none.
  BYTE red[3] = {255, 0, 0}, out[4];
  Page_RGBToCMYK(tables, red, out, 1);
  EXPECT_LT(out[0], 20);
  EXPECT_GT(out[1], 200);
  EXPECT_GT(out[2], 180);
  // Output rises with the amount of ink: darker greys give more of each.
  BYTE grey1[3] = {200, 200, 200}, grey2[3] = {100, 100, 100}, o1[4], o2[4];
  Page_RGBToCMYK(tables, grey1, o1, 1);
  Page_RGBToCMYK(tables, grey2, o2, 1);
  // Only cyan, magenta and yellow are compared here; black is not checked.
  for (int k = 0; k < 3; ++k) EXPECT_LT(o1[k], o2[k]);
}
