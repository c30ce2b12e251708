// The printer's capability values in printer data, as the graphics driver
// reads them when a device context is made: the feature codes the printer
// reported become the record's feature bits, and with them the compression
// mode (check values), encryption and the halftone; the accessory codes
// decide whether a duplex unit is there.
#include "rasterdrv_test.h"

namespace {

TEST_F(DriverTest, ReportedFeatureCodesBecomeFeatureBits) {
  const struct {
    const char16_t* features;  // nullptr: the printer reported none
    WORD bits;
    DWORD compressMode;
  } cases[] = {
      {nullptr, 0, 1},
      {u"", 0, 1},
      {u"5|10|", 0x110, 3},              // check values and encryption
      {u"   5|  10|", 0x110, 3},         // blanks before numbers
      {u"2|13|", 0x802, 1},              // storage print, authentication
      {u"6|0|17|-1|", 0, 1},             // codes without a bit
      {u"5|8|", 0x50, 0},                // "no compression" wins over check values
      {u"5|10", 0x10, 3},                // text after the last bar is ignored
      {u"1|2|3|4|5|7|8|9|10|11|12|13|15|16|", 0x6FFF, 0},  // all but deep sleep (a wake-up)
  };
  for (const auto& c : cases) {
    if (c.features) SetString(u"CAP_FEATURE", c.features);
    Open(Settings());
    const std::string label = c.features ? plat::ToUtf8(c.features) : "(none)";
    EXPECT_EQ(dev_->PrinterFeature, c.bits) << label;
    EXPECT_EQ(dev_->compressMode, c.compressMode) << label;
    Close();
  }
}

TEST_F(DriverTest, TheDuplexUnitIsThereWhenThePrinterReportsIt) {
  const struct {
    const char16_t* accessory;  // nullptr: the printer reported nothing
    WORD unit;
  } cases[] = {
      {nullptr, 1},  // nothing known: assume the unit is there
      {u"1|", 1},
      {u"3|1|", 1},
      {u"3|", 0},
  };
  for (const auto& c : cases) {
    if (c.accessory) SetString(u"CAP_ACCESSORY", c.accessory);
    ENVIRONMENT env = Settings();
    env.pdm.DuplexEnable = 1;
    env.pdm.DuplexEx = DUPLEXEX_NONE;
    env.dm.dmDuplex = 2;
    Open(env);
    Page_DuplexEnableCheck(dev_);
    EXPECT_EQ(dev_->Accessory, c.unit) << (c.accessory ? plat::ToUtf8(c.accessory) : "(none)");
    Close();
  }
}

}  // namespace
