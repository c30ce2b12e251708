// General engine services: arithmetic, text conversion, time, semaphores,
// memory, and surfaces and palettes refused when their arguments are bad.
#include <thread>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

TEST(Services, MulDivRoundsLikeMulDiv) {
  struct Case { INT a, b, c, want; };
  // Each row is {a, b, c, want}, with rounding half away from zero: 10*3/4 = 7.5 gives 8, 10/4 =
  // 2.5 gives 3 and -10/4 gives -3. 2^20 * 2^20 = 2^40 does not fit in 32 bits, so the product
  // must be kept wider before dividing by 2^10. Division by zero gives -1, and so does a quotient
  // of 2^33, which overflows INT.
  const Case cases[] = {{10, 3, 4, 8}, {10, 1, 4, 3}, {-10, 1, 4, -3}, {7, 1, 2, 4}, {-7, 1, 2, -4},
                        {1 << 20, 1 << 20, 1 << 10, 1 << 30}, {1, 1, 0, -1}, {1 << 30, 8, 1, -1}};
  // The streamed operands name the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(EngMulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Services, CodePageConversions) {
  USHORT oem = 0, ansi = 0;
  EngGetCurrentCodePage(&oem, &ansi);
  // Only the ANSI page is checked against the system; the OEM page is read but not compared.
  EXPECT_EQ(ansi, (USHORT)GetACP());
  char mb[] = "Caf\xE9";  // 1252
  WCHAR w[8] = {};
  ULONG bytes = 0;
  // Lengths are in bytes on both sides: 4 input bytes become 4 WCHARs, so 8 bytes are reported,
  // and sizeof w is 16 bytes, not 8 characters.
  EngMultiByteToUnicodeN(w, sizeof w, &bytes, mb, 4);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(w[3], u'\u00E9');
  char back[8] = {};
  // The source length 8 is in bytes, which is the 4 WCHARs produced above; the result is reported
  // as 4 output bytes.
  EngUnicodeToMultiByteN(back, sizeof back, &bytes, w, 8);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(std::string(back, 4), std::string(mb, 4));
  // Output too small: only what fits.
  EngMultiByteToUnicodeN(w, 4, &bytes, mb, 4);
  // A 4-byte output holds only 2 WCHARs, so the reported count must stay within the buffer rather
  // than reach the 8 bytes a full conversion needs.
  EXPECT_LE(bytes, 4u);
}

TEST(Services, LocalTimeAndMemory) {
  ENG_TIME_FIELDS tf{};
  EngQueryLocalTime(&tf);
  EXPECT_GE(tf.usYear, 2020);
  EXPECT_GE(tf.usMonth, 1);
  EXPECT_LE(tf.usMonth, 12);
  BYTE* p = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, 64, 0x74736574));
  ASSERT_NE(p, nullptr);
  // FL_ZERO_MEMORY must clear all 64 bytes, not just the first.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EngFreeMem(p);
  // A request for zero bytes yields no block.
  EXPECT_EQ(EngAllocMem(0, 0, 0), nullptr);
}

TEST(Services, SemaphoreIsReentrantAndExclusive) {
  HSEMAPHORE h = EngCreateSemaphore();
  int counter = 0;
  EngAcquireSemaphore(h);
  // The semaphore is now held twice by this thread, so it takes two releases before another thread
  // can enter.
  EngAcquireSemaphore(h);  // the owner may enter again
  std::thread t([&] {
    EngAcquireSemaphore(h);
    counter += 10;
    EngReleaseSemaphore(h);
  });
  // This store happens while the main thread still holds the semaphore. If the worker could enter
  // early, its += 10 could be overwritten and the result would be 1 instead of 11.
  counter = 1;
  EngReleaseSemaphore(h);
  EngReleaseSemaphore(h);
  // The join orders the worker's write before the check.
  t.join();
  EXPECT_EQ(counter, 11);
  EngDeleteSemaphore(h);
  EngAcquireSemaphore(h);  // stale: ignored
}

TEST(Surfaces, CreateLockAndRefuse) {
  HBITMAP hbm = EngCreateBitmap(SIZEL{10, 3}, 0, BMF_24BPP, 0, nullptr);
  ASSERT_NE(hbm, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  ASSERT_NE(so, nullptr);
  // Ten 24bpp pixels take 30 bytes, rounded up to 32. The negative step means memory holds the
  // bottom line first.
  EXPECT_EQ(so->lDelta, -32);  // bottom-up, DWORD-aligned lines
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(static_cast<BYTE*>(so->pvScan0), static_cast<BYTE*>(so->pvBits) + 64);
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(hbm)));
  // A second delete of the same handle fails, and the handle can no longer be locked.
  EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(hbm)));
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(hbm)), nullptr);
  // Bad sizes, formats and line lengths.
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 3}, 0, BMF_1BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{10, 3}, 0, 99, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{100, 3}, 4, BMF_8BPP, 0, nullptr), nullptr);
  // Caller memory with an exact line length, as a driver's band buffer.
  std::vector<BYTE> mem(12 * 4, 0xAB);
  hbm = EngCreateBitmap(SIZEL{96, 4}, 12, BMF_1BPP, BMF_TOPDOWN | BMF_NOZEROINIT, mem.data());
  so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  EXPECT_EQ(so->pvScan0, mem.data());
  EXPECT_EQ(so->lDelta, 12);
  RECTL r{0, 1, 96, 2};
  EXPECT_TRUE(EngEraseSurface(so, &r, 0));
  EXPECT_EQ(mem[11], 0xAB);
  EXPECT_EQ(mem[12], 0x00);
  EXPECT_EQ(mem[24], 0xAB);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  // Palettes.
  ULONG cols[2] = {0, 0xFFFFFF};
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, cols, 0, 0, 0);
  ULONG mode = 0, out[2] = {};
  // The query returns the number of entries copied, here both.
  EXPECT_EQ(EngQueryPalette(pal, &mode, 2, out), 2u);
  EXPECT_EQ(out[1], 0xFFFFFFu);
  EXPECT_TRUE(EngDeletePalette(pal));
  // As with surfaces, a palette handle deletes only once.
  EXPECT_FALSE(EngDeletePalette(pal));
  // A palette with no entries is refused.
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
}

// Gradient fills and alpha blending reach every pixel of their area once.
TEST(Blend, GradientAndAlpha) {
  // A 16 by 4 pixel, 24-bit device.
  TestDevice dev(Config(BMF_24BPP, 16, 4));
  // Vertex colours are 16 bits per channel, so 0xFF00 is full intensity, 0xFF in the bitmap.
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {16, 4, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(EngGradientFill(dev.pso, nullptr, nullptr, v, 2, &gr, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));
  for (LONG x = 1; x < 16; ++x) EXPECT_GT(Pixel(dev.pso, x, 0) & 0xFF, Pixel(dev.pso, x - 1, 0) & 0xFF);
  // The first pixel is 8, not 0. That equals 255 * 0.5 / 16 rounded: the value half a pixel into a
  // 16-pixel ramp.
  EXPECT_EQ(Pixel(dev.pso, 0, 0) & 0xFF, 8u);
  Bitmap src(1, 1, BMF_24BPP);
  SetPixel(src.so, 0, 0, 0xFFFFFF);
  // The destination is cleared to black so the blend result depends only on the source and the
  // constant alpha.
  memset(dev.pso->pvBits, 0, dev.pso->cjBits);
  RECTL d{0, 0, 16, 4}, s{0, 0, 1, 1};
  // Constant alpha 128 with AlphaFormat 0, so no per-pixel alpha is used.
  BLENDOBJ bo{{AC_SRC_OVER, 0, 128, 0}};
  ASSERT_TRUE(EngAlphaBlend(dev.pso, src.so, nullptr, nullptr, &d, &s, &bo));
  // White at 128/255 over black gives 255 * 128 / 255 = 128 = 0x80 in each channel, at every pixel
  // of the stretched 1 by 1 source.
  EXPECT_EQ(Pixel(dev.pso, 7, 2), 0x808080u);
}

}  // namespace
