// Driver entry points and the device record: resolution codes, halftone
// types, pages in flight per free memory, band sizes, record validation.
#include <cmath>

#include "band.h"
#include "rasterdrv_test.h"

// A user-mode query writes 1 and reports 4 bytes needed. A 2-byte buffer fails with
// ERROR_INSUFFICIENT_BUFFER, and the unknown query 7 fails with ERROR_INVALID_PARAMETER.
TEST(DriverEntry, QueryDriverInfoAndEnableDriver) {
  DWORD value = 0, needed = 0;
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, sizeof value, &needed));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(needed, 4u);
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 2, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(DrvQueryDriverInfo(7, &value, sizeof value, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

  DRVENABLEDATA ded{};
  // DrvEnableDriver rejects engine version 0x10000 with error 119 and a 15-byte DRVENABLEDATA with
  // ERROR_INVALID_PARAMETER. Only the full structure with the NT4 version succeeds.
  EXPECT_FALSE(DrvEnableDriver(0x10000, sizeof ded, &ded));
  EXPECT_EQ(GetLastError(), 119u);  // ERROR_BAD_DRIVER_LEVEL
  EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, 15, &ded));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
  EXPECT_EQ(ded.iDriverVersion, (ULONG)DDI_DRIVER_VERSION_NT4);
  ASSERT_EQ(ded.c, 31u);
  // All 31 hooks must appear in exactly this order, each with a function pointer.
  const ULONG order[31] = {
      INDEX_DrvDisableDriver,  INDEX_DrvEnablePDEV,    INDEX_DrvResetPDEV,        INDEX_DrvCompletePDEV,
      INDEX_DrvDisablePDEV,    INDEX_DrvEnableSurface, INDEX_DrvDisableSurface,   INDEX_DrvLineTo,
      INDEX_DrvStrokePath,     INDEX_DrvStrokeAndFillPath, INDEX_DrvFillPath,     INDEX_DrvRealizeBrush,
      INDEX_DrvDitherColor,    INDEX_DrvBitBlt,        INDEX_DrvStretchBlt,       INDEX_DrvCopyBits,
      INDEX_DrvPlgBlt,         INDEX_DrvAlphaBlend,    INDEX_DrvGradientFill,     INDEX_DrvTransparentBlt,
      INDEX_DrvPaint,          INDEX_DrvGetGlyphMode,  INDEX_DrvTextOut,          INDEX_DrvSendPage,
      INDEX_DrvStartPage,      INDEX_DrvStartDoc,      INDEX_DrvEndDoc,           INDEX_DrvStartBanding,
      INDEX_DrvNextBand,       INDEX_DrvQueryPerBandInfo, INDEX_DrvEscape};
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr) << i;
  }
}

// Only 600 × 600 (code 3), 1200 × 1200 (code 4) and 600 × 1200 (code 5) are told apart. Every
// other pair here, even 1200 × 600, gets code 3.
TEST(DeviceRecord, ResolutionCodes) {
  struct Case {
    int x, y;
    DWORD code;
  } cases[] = {{600, 600, 3}, {1200, 1200, 4}, {600, 1200, 5}, {300, 300, 3}, {360, 360, 3}, {1200, 600, 3}};
  for (const auto& c : cases) EXPECT_EQ(LocateResCode(c.x, c.y), c.code) << c.x << "x" << c.y;
}

// Each row gives the resolution code, PrinterFeature, DriverFeature and Fallback1200, then the
// halftone type and resolution code expected after selection. With Fallback1200 set and
// PrinterFeature bit 0x80, codes 4 and 5 drop to 3.
TEST(DeviceRecord, HalftoneTypeAndFallback) {
  struct Case {
    DWORD res;
    WORD printerFeature;
    DWORD driverFeature;
    DWORD fallback;
    DWORD wantType, wantRes;
  } cases[] = {
      {3, 0, 0, 0, 1, 3},
      {3, 0x08, 0, 0, 2, 3},
      {3, 0, (1u << 24) | (1u << 25), 0, 5, 3},
      {5, 0x80, 0, 1, 3, 3},  // 600 x 1200 on a printer that falls back to 600 dpi
      {4, 0x88, 0, 1, 8, 3},
      {4, 0x80, (1u << 24) | (1u << 25), 1, 4, 3},
      {4, 0, 0, 0, 7, 4},
      {5, 0, (1u << 24) | (1u << 25), 0, 6, 5},
  };
  for (const auto& c : cases) {
    DeviceRecord* dev = NewRecord();
    dev->resolutionID = c.res;
    dev->PrinterFeature = c.printerFeature;
    dev->DriverFeature = c.driverFeature;
    dev->Fallback1200 = c.fallback;
    // With the argument 0x10000800, the type follows the fields set above.
    Enable_SelectHalftoneType(dev, 0x10000800);
    EXPECT_EQ(dev->HalftoneType, c.wantType) << "res " << c.res;
    // The resolution code is checked as well, because selection can lower it.
    EXPECT_EQ(dev->resolutionID, c.wantRes) << "res " << c.res;
    Enable_SelectHalftoneType(dev, 0x10000100);  // NT 5 uses the engine's own cell
    EXPECT_EQ(dev->HalftoneType, 0u);
    delete dev;
  }
}

// Enable_CalThreadMax takes the band format, the resolution code and the free megabytes. For 1-bit
// at code 3, 1000 MB allows 30 pages, 250 MB allows 3, 216 MB allows 1 and 200 MB allows none.
// Code 5 at 1000 MB gives 15, and 24-bit at 1000 MB gives 8.
TEST(DeviceRecord, PagesInFlightFollowFreeMemory) {
  struct Case {
    DWORD epType, res;
    ULONGLONG mb;
    DWORD want;
  } cases[] = {
      {EPTYPE_1BPP, 3, 1000, 30}, {EPTYPE_1BPP, 3, 250, 3}, {EPTYPE_1BPP, 3, 200, 0}, {EPTYPE_1BPP, 3, 216, 1},
      {EPTYPE_1BPP, 4, 230, 1},   {EPTYPE_1BPP, 5, 1000, 15}, {EPTYPE_24BPP, 3, 1000, 8}, {EPTYPE_24BPP, 4, 700, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Enable_CalThreadMax(c.epType, c.res, c.mb), c.want) << c.epType << " " << c.res << " " << c.mb;
}

// Stripe bytes are width × bits per pixel / 8: 4960 / 8 = 620 for 1-bit and 4960 × 3 = 14880 for
// 24-bit.
TEST(DeviceRecord, BandSizes) {
  struct Case {
    DWORD epType, w, h;
    DWORD stripe, bandH, fits;
  } cases[] = {
      {EPTYPE_1BPP, 4960, 7016, 620, 7016, 1},   // the whole page in one band
      {EPTYPE_24BPP, 4960, 7016, 14880, 877, 0},  // 7016 / 8
      {EPTYPE_24BPP, 4960, 5003, 14880, 1127, 0}, // prime height: the first height, a partial last band
      {EPTYPE_8BPP, 4960, 7016, 4960, 3508, 0},   // 16 MB / 4960 = 3382, 7016 / 2
  };
  for (const auto& c : cases) {
    DeviceRecord* dev = NewRecord();
    dev->epType = c.epType;
    dev->XPhys = dev->outXPhys = c.w;
    dev->YPhys = dev->outYPhys = c.h;
    dev->imgScale = 1000;
    dev->orientation = 1;
    Enable_CalBandSzInfo(dev);
    EXPECT_EQ(dev->stripeBytes, c.stripe);
    EXPECT_EQ(dev->bandBufH, c.bandH);
    EXPECT_EQ(dev->BandFitsPage, c.fits);
    EXPECT_EQ(dev->bandBufW, 4960u);
    // With orientation 1, the low 16 bits of epType must become the portrait value.
    EXPECT_EQ(dev->epType & 0xFFFF, EPTYPE_PORTRAIT);
    // Formats above 1 bit get a buffer twice the band size, for example 14880 × 877 × 2 for the
    // 24-bit page.
    const DWORD factor = EPTYPE_BPP(c.epType) > 1 ? 2 : 1;
    EXPECT_EQ(dev->bandBufSz, c.stripe * c.bandH * factor);
    delete dev;
  }
}

// Code 3 gives the identity table. Code 1 lifts 64 to 147, and code 7 lowers 128 to 23.
TEST(DeviceRecord, GammaTable) {
  BYTE t[256];
  MISC_CreateGammaTable(t, 3);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  MISC_CreateGammaTable(t, 1);
  EXPECT_EQ(t[64], 147);
  MISC_CreateGammaTable(t, 7);
  EXPECT_EQ(t[128], 23);
}

// Each built-in type must give a square cell of the listed size whose first 8 entries match.
// Distinct values are counted for types 0 and 1 only.
TEST(DeviceRecord, BuiltInCellsAreScreensOfTheirSize) {
  struct Case {
    DWORD type, size;
    BYTE first[8];
    int distinct;  // 0: not checked
  } cases[] = {
      {0, 16, {6, 82, 233, 254, 251, 226, 70, 5}, 119},
      {1, 128, {67, 51, 59, 114, 190, 206, 198, 143}, 255},
      {2, 64, {1, 8, 90, 248, 253, 249, 199, 14}, 0},
      {7, 64, {1, 7, 54, 239, 255, 255, 255, 253}, 0},
      {8, 64, {0, 58, 255, 231, 0, 95, 251, 221}, 0},
  };
  for (const auto& c : cases) {
    DWORD w = 0, h = 0;
    BYTE* cell = nullptr;
    ASSERT_TRUE(MISC_GetHalftoneTable(c.type, &w, &h, &cell));
    EXPECT_EQ(w, c.size);
    EXPECT_EQ(h, c.size);
    EXPECT_EQ(std::memcmp(cell, c.first, 8), 0) << "type " << c.type;
    bool seen[256] = {};
    for (DWORD i = 0; i < w * h; ++i) seen[cell[i]] = true;
    int distinct = 0;
    for (bool s : seen) distinct += s;
    if (c.distinct) {
      EXPECT_EQ(distinct, c.distinct) << "type " << c.type;
    }
    // A real screen: a mid grey prints close to half the pixels black.
    int black = 0;
    // An entry above 128 counts as black at mid grey. For a 64 × 64 cell, the count must lie
    // within 512 of 2048.
    for (DWORD i = 0; i < w * h; ++i) black += cell[i] > 128;
    EXPECT_NEAR(black, static_cast<int>(w * h / 2), static_cast<int>(w * h / 8)) << "type " << c.type;
    // The caller owns the returned cell and frees it with delete[].
    delete[] cell;
  }
  // The 24 x 24 brush matrix: quarters differ by at most 1.
  const BYTE* m = Brush_Matrix24();
  EXPECT_EQ(m[0], 8);
  EXPECT_EQ(m[18], 255);
  // Each entry of the top-left 12 × 12 quarter is compared with the same place in the other three
  // quarters.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const int v = m[y * 24 + x];
      for (int q : {m[y * 24 + x + 12], m[(y + 12) * 24 + x], m[(y + 12) * 24 + x + 12]}) EXPECT_LE(std::abs(v - q), 1);
    }
}

// A null surface fails with ERROR_INVALID_HANDLE, and a surface with no record fails with error
// 12. A surface holding a good record gets that record back.
TEST(DeviceRecord, ValidationOfSurfaces) {
  SetLastError(0);
  EXPECT_EQ(ValidatePDEVFromSurfObj(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  SURFOBJ so{};
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr);
  EXPECT_EQ(GetLastError(), 12u);  // ERROR_INVALID_ACCESS
  DeviceRecord* dev = NewRecord();
  so.dhpdev = reinterpret_cast<DHPDEV>(dev);
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), dev);
  // BeginID, size and EndID are corrupted one at a time and restored after each check. This way
  // each field alone must make validation fail with ERROR_INVALID_DATA.
  for (DWORD DeviceRecord::*field : {&DeviceRecord::BeginID, &DeviceRecord::size, &DeviceRecord::EndID}) {
    const DWORD keep = dev->*field;
    dev->*field = 0x1234;
    SetLastError(0);
    EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
    dev->*field = keep;
  }
  delete dev;
}

// Settings of 600 × 1200 dpi give resolution code 5, halftone type 7 and 1-bit bands.
TEST_F(DriverTest, EnablePDEVFillsRecordAndCaps) {
  ENVIRONMENT env = Settings();
  env.dm.dmPrintQuality = 600;
  env.dm.dmYResolution = 1200;
  Open(env);
  EXPECT_EQ(dev_->BeginID, PDEV_BEGIN_ID);
  EXPECT_EQ(dev_->EndID, PDEV_END_ID);
  EXPECT_EQ(dev_->resolutionID, 5u);
  EXPECT_EQ(dev_->HalftoneType, 7u);
  EXPECT_EQ(dev_->epType & 0xFFFF0000u, EPTYPE_1BPP);
  EXPECT_EQ(dev_->compressMode, 1u);
  EXPECT_EQ(dev_->PageMargin, 43u);
  EXPECT_EQ(dev_->WorkPaperSize, 70);
  // Page widths are rounded to multiples of 32 pixels.
  EXPECT_EQ(dev_->XPhys % 32, 0u);
  EXPECT_EQ(dev_->outXPhys % 32, 0u);
  EXPECT_EQ(gi_.ulVersion, 0x500u);
  EXPECT_EQ(gi_.ulHorzRes, dev_->outXPhys);
  EXPECT_EQ(gi_.ulLogPixelsX, 600u);
  EXPECT_EQ(gi_.ulLogPixelsY, 1200u);
  EXPECT_EQ(gi_.ulAspectXY, 1342u);  // ceil(sqrt(600^2 + 1200^2))
  // The horizontal size in millimetres is pixels × 25.4 / 600, rounded down, with 25.4 taken as a
  // float and widened to double.
  EXPECT_EQ(gi_.ulHorzSize, static_cast<ULONG>(std::floor(gi_.ulHorzRes * static_cast<double>(25.4f) / 600)));
  // The 64-pixel user pattern matches the 64-pixel cell of halftone type 7.
  EXPECT_EQ(gi_.cxHTPat, 64u);
  EXPECT_EQ(gi_.ulHTPatternSize, (ULONG)HT_PATSIZE_USER);
  EXPECT_EQ(di_.iDitherFormat, (ULONG)BMF_1BPP);
  EXPECT_EQ(di_.flGraphicsCaps, 0x7000A430u);
  EXPECT_NE(dev_->devFlags & PDEV_CAPS_DONE, 0u);
  // No document yet: nothing to carry to a new record.
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(dev_), reinterpret_cast<DHPDEV>(dev_)));
}

// DriverFeature set to kGdiPrinter with the value 1 added turns compression off, and a ThreadJBIG
// of 0 clears EnableThreadJBIG.
TEST_F(DriverTest, DisabledCompressionAndThreadsFromPrinterData) {
  SetDword(u"DriverFeature", kGdiPrinter | 1u);
  SetDword(u"ThreadJBIG", 0);
  Open(Settings());
  EXPECT_EQ(dev_->compressMode, 0u);
  EXPECT_EQ(dev_->EnableThreadJBIG, 0);
}
