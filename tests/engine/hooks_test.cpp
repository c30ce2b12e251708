// Hook routing and the driver-facing services around it: hooked operations
// go to the driver, others to the engine; brushes are realised by the
// driver on demand; EngCheckAbort asks the spooler side.
#include "engine_test_util.h"

using namespace enginetest;

namespace {

struct RoutingCase {
  const char* name;
  FLONG hooks;
  ULONG driverCall;  // INDEX_Drv* expected, or ~0u for the engine
};

class Routing : public ::testing::TestWithParam<RoutingCase> {};

// Each operation is made once with the hook and once without: with it the
// driver records the call, without it the engine draws; either way the
// pixels change.
TEST_P(Routing, HookedGoesToDriverElseEngine) {
  const RoutingCase& rc = GetParam();
  for (bool hooked : {true, false}) {
    TestDevice dev(Config(BMF_1BPP, 64, 32, hooked ? rc.hooks : 0));
    memset(dev.pso->pvBits, 0xFF, dev.pso->cjBits);
    BRUSHOBJ* black = EngHost_CreateSolidBrush(dev.pso, 0);
    RECTL r{4, 4, 20, 20};
    Bitmap src(16, 16, BMF_1BPP);
    POINTL zero{0, 0};
    std::string op = rc.name;
    if (op == "BitBlt") {
      ASSERT_TRUE(EngHost_BitBlt(dev.pso, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, black, nullptr,
                                 ROP4_PATCOPY));
    } else if (op == "CopyBits") {
      ASSERT_TRUE(EngHost_CopyBits(dev.pso, src.so, nullptr, nullptr, &r, &zero));
    } else if (op == "CopyBitsViaBitBlt") {
      ASSERT_TRUE(EngHost_CopyBits(dev.pso, src.so, nullptr, nullptr, &r, &zero));
    } else if (op == "Paint") {
      CLIPOBJ* pco = EngHost_CreateClip(&r, 1, nullptr);
      ASSERT_TRUE(EngHost_Paint(dev.pso, pco, black, nullptr, MIX_COPYPEN));
      EngHost_DeleteClip(pco);
    } else if (op == "LineTo") {
      ASSERT_TRUE(EngHost_LineTo(dev.pso, nullptr, black, 4, 4, 20, 4, nullptr, MIX_COPYPEN));
    } else if (op == "StretchBlt") {
      RECTL s{0, 0, 16, 16};
      ASSERT_TRUE(EngHost_StretchBlt(dev.pso, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &r, &s, nullptr,
                                     HALFTONE));
    } else if (op == "StretchBltROP") {
      RECTL s{0, 0, 8, 8};
      ASSERT_TRUE(EngHost_StretchBltROP(dev.pso, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &r, &s,
                                        nullptr, COLORONCOLOR, black, ROP4_SRCAND));
    }
    EXPECT_EQ(Pixel(dev.pso, 4, 4), 0u) << op << (hooked ? " hooked" : " unhooked");
    ULONG n = 0;
    for (ULONG i = 0; i < TestDrv_CallCount(); ++i) {
      const TESTDRV_CALL* c = TestDrv_GetCall(i);
      if (c->iFunc == rc.driverCall) ++n;
    }
    EXPECT_EQ(n, hooked ? 1u : 0u) << op;
    if (op == "StretchBltROP" && hooked) {
      // Stretched into a temporary bitmap, the ROP reached the driver's DrvBitBlt.
      for (ULONG i = 0; i < TestDrv_CallCount(); ++i) {
        if (TestDrv_GetCall(i)->iFunc == INDEX_DrvBitBlt) {
          EXPECT_EQ(TestDrv_GetCall(i)->rop4, (ROP4)ROP4_SRCAND);
        }
      }
    }
    EngHost_DeleteBrush(black);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ops, Routing,
    ::testing::Values(RoutingCase{"BitBlt", HOOK_BITBLT, INDEX_DrvBitBlt},
                      RoutingCase{"CopyBits", HOOK_COPYBITS, INDEX_DrvCopyBits},
                      RoutingCase{"CopyBitsViaBitBlt", HOOK_BITBLT, INDEX_DrvBitBlt},
                      RoutingCase{"Paint", HOOK_PAINT, INDEX_DrvPaint},
                      RoutingCase{"LineTo", HOOK_LINETO, INDEX_DrvLineTo},
                      RoutingCase{"StretchBlt", HOOK_STRETCHBLT, INDEX_DrvStretchBlt},
                      RoutingCase{"StretchBltROP", HOOK_BITBLT, INDEX_DrvBitBlt}),
    [](const ::testing::TestParamInfo<RoutingCase>& i) { return std::string(i.param.name); });

// A hatch brush used by the driver's DrvBitBlt is realised through
// DrvRealizeBrush once, with the 8 x 8 hatch and its two colours.
TEST(Brush, DriverRealizesHatchOnce) {
  TestDevice dev(Config(BMF_1BPP, 32, 32, HOOK_BITBLT));
  BRUSHOBJ* hatch = EngHost_CreateHatchBrush(dev.pso, HS_CROSS, 0x0000FF, 0xFFFFFF);
  ASSERT_NE(hatch, nullptr);
  EXPECT_EQ(hatch->iSolidColor, 0xFFFFFFFFu);
  RECTL r{0, 0, 16, 16};
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(EngHost_BitBlt(dev.pso, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, hatch, nullptr,
                               ROP4_PATCOPY));
  ASSERT_EQ(TestDrv_CountOf(INDEX_DrvRealizeBrush), 1u);
  const TESTDRV_CALL* c = nullptr;
  for (ULONG i = 0; i < TestDrv_CallCount(); ++i)
    if (TestDrv_GetCall(i)->iFunc == INDEX_DrvRealizeBrush) c = TestDrv_GetCall(i);
  EXPECT_EQ(c->iMode, (ULONG)HS_CROSS);
  EXPECT_EQ(c->cxPattern, 8u);
  EXPECT_EQ(c->iPatternFormat, (ULONG)BMF_1BPP);
  EXPECT_EQ(c->aulPalette[0], 0x0000FFu);
  EXPECT_EQ(c->aulPalette[1], 0xFFFFFFu);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(hatch), nullptr);
  EXPECT_EQ(memcmp(BRUSHOBJ_pvGetRbrush(hatch), "RBRUSH", 6), 0);
  // The engine drew the hatch itself: row 4 of the cross is a line.
  EXPECT_EQ(Pixel(dev.pso, 1, 4), 0u);
  EXPECT_EQ(Pixel(dev.pso, 1, 3), 1u);
  EngHost_DeleteBrush(hatch);
}

// A halftoned colour is offered to the driver as a device-format pattern
// of the cell's size; a refusal leaves the engine's own realisation.
TEST(Brush, RefusedRealisationFallsBackToEngine) {
  TESTDRV_CONFIG cfg = Config(BMF_1BPP, 16, 16, HOOK_BITBLT);
  cfg.bRealizeBrush = FALSE;
  TestDevice dev(cfg);
  BRUSHOBJ* grey = EngHost_CreateSolidBrush(dev.pso, 0x404040);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(grey), nullptr);
  ASSERT_EQ(TestDrv_CountOf(INDEX_DrvRealizeBrush), 1u);
  const TESTDRV_CALL* c = TestDrv_GetCall(TestDrv_CallCount() - 1);
  EXPECT_EQ(c->iMode, (ULONG)HS_DDI_MAX);
  EXPECT_EQ(c->cxPattern, 8u);  // the standard 8 x 8 cell
  memset(dev.pso->pvBits, 0xFF, dev.pso->cjBits);
  ASSERT_TRUE(EngPaint(dev.pso, nullptr, grey, nullptr, MIX_COPYPEN));
  int white = 0;
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 8; ++x) white += Pixel(dev.pso, x, y);
  EXPECT_GT(white, 8);
  EXPECT_LT(white, 32);
  EngHost_DeleteBrush(grey);
}

BOOL AbortWhenFlagged(void* ctx, HDEV hdev, HANDLE) { return *static_cast<HDEV*>(ctx) == hdev; }

TEST(Device, CheckAbortAsksSpoolerSide) {
  TestDevice dev(Config(BMF_1BPP, 8, 8));
  EXPECT_FALSE(EngCheckAbort(dev.pso));
  HDEV cancelled = dev.hdev;
  Eng_SetAbortQuery(AbortWhenFlagged, &cancelled);
  EXPECT_TRUE(EngCheckAbort(dev.pso));
  cancelled = nullptr;
  EXPECT_FALSE(EngCheckAbort(dev.pso));
  Bitmap loose(8, 8, BMF_1BPP);  // not associated with a device
  EXPECT_FALSE(EngCheckAbort(loose.so));
  EXPECT_FALSE(EngCheckAbort(nullptr));
  Eng_SetAbortQuery(nullptr, nullptr);
}

TEST(Device, RecordsWhatTheDriverReported) {
  TESTDRV_CONFIG cfg = Config(BMF_8BPP, 100, 50, HOOK_BITBLT | HOOK_TEXTOUT);
  cfg.cyBand = 16;
  TestDevice dev(cfg);
  EXPECT_EQ(EngHost_GetSurfaceHooks(dev.pso), (FLONG)(HOOK_BITBLT | HOOK_TEXTOUT));
  EXPECT_TRUE(EngHost_IsBandingSurface(dev.pso));
  EXPECT_EQ(EngHost_GetSurfaceDevice(dev.pso), dev.hdev);
  EXPECT_EQ(EngHost_GetDhpdev(dev.hdev), dev.dhpdev);
  EXPECT_EQ(dev.pso->dhpdev, dev.dhpdev);
  EXPECT_NE(EngHost_GetDriverFunction(dev.hdev, INDEX_DrvNextBand), nullptr);
  EXPECT_EQ(EngHost_GetDriverFunction(dev.hdev, INDEX_DrvPlgBlt), nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(EngGetDriverName(dev.hdev))), u"testdrv");
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(EngGetPrinterDataFileName(dev.hdev))), u"testdrv.dat");
  EXPECT_EQ(EngGetDriverName(nullptr), nullptr);
}

}  // namespace
