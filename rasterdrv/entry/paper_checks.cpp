// Per-page paper decisions: the scale of the paper, the paper size that is
// printed (fit to page, booklet's double size, fixed paper) and whether
// duplex can be used for it.
#include <algorithm>

#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "printerdesc.h"

// Derives dev->imgScale for the page: a custom percentage first, then a fit-to-page or N-up factor
// from Lib_CalculatePaperResizeScale, which replaces the custom value when either branch runs.
void Page_CalScaleRatio(DeviceRecord* dev) {
  DBG_Scope scope("Page_CalScaleRatio");
  const DEVMODEW& dm = dev->dm.dm;
  const PRIVDEVMODE& pdm = dev->dm.pdm;
  int scale = DEF_SCALE_UNIT;
  if (dev->ScaleOption == SCALE_CUSTOM) {
    int value = 100;
    // The custom ratio is used only with at most one page per sheet and both percentages within
    // 25..400; e.g. dmScale 50 and ScaleRatio 80 give 40, stored as 400, and otherwise 100 gives
    // 1000.
    if (dev->NUP <= 1 && dm.dmScale >= 25 && dm.dmScale <= 400 && pdm.ScaleRatio >= 25 && pdm.ScaleRatio <= 400)
      value = pdm.ScaleRatio * dm.dmScale / 100;
    scale = value * 10;
    DBG_Msg(DBG_INFO, "SCALE_CUSTOM imgScale %d", scale);
  }
  // A user-defined or unset paper code takes its size from the device's m_PaperWidth and
  // m_PaperLength instead of the DEVMODE.
  const bool custom = dm.dmPaperSize == DMPAPER_USER || dm.dmPaperSize == 0;
  const int srcW = custom ? dev->m_PaperWidth : dm.dmPaperWidth;
  const int srcL = custom ? dev->m_PaperLength : dm.dmPaperLength;
  if (dev->FitToPage) {
    // The document's first-page paper, when set, wins over the current DEVMODE paper as the fit
    // target.
    int target = dev->m_PaperID >= 1 ? dev->m_PaperID : dm.dmPaperSize;
    if (dev->DuplexMode == DUPLEX_BOOKLET || dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE) {
      dev->ScaleToPage = static_cast<DWORD>(target);
      // In no-reduce booklet mode the target becomes the double-size paper when one exists, that
      // is when the lookup returns a positive code.
      if (dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE && Enable_DoubleSizePaper(dev, target) > 0)
        dev->ScaleToPage = static_cast<DWORD>(Enable_DoubleSizePaper(dev, target));
    }
    // An explicit fit-to-page choice in the private DEVMODE overrides the booklet target chosen
    // above.
    if (pdm.ScaleOption == SCALE_FITTOPAGE) dev->ScaleToPage = static_cast<DWORD>(pdm.ScaleToPage);
    scale = Lib_CalculatePaperResizeScale(dev->PaperList, static_cast<int>(dev->NUP), dm.dmPaperSize, srcW, srcL,
                                          static_cast<int>(dev->ScaleToPage), dev->hPrinter, dev->DriverFeature);
    DBG_Msg(DBG_INFO, "FitToPage imgScale %d", scale);
  } else if (dev->NUP != 1) {
    scale = Lib_CalculatePaperResizeScale(dev->PaperList, static_cast<int>(dev->NUP), dm.dmPaperSize, srcW, srcL,
                                          dev->WorkPaperSize, dev->hPrinter, dev->DriverFeature);
    DBG_Msg(DBG_INFO, "NUP imgScale %d", scale);
  }
  // A zero or negative result falls back to DEF_SCALE_UNIT, and anything above 32767 is capped so
  // it fits the SHORT field.
  if (scale <= 0) scale = DEF_SCALE_UNIT;
  dev->imgScale = static_cast<SHORT>(std::min(scale, 32767));
  if (dev->resolutionID == 4) DBG_Msg(DBG_INFO, "1200 dpi");
  DBG_Msg(DBG_INFO, "imgScale = %d", dev->imgScale);
}

// Picks the paper actually printed and stores it in ScaleToPage as well as returning it; each
// later rule overrides the earlier ones: DEVMODE paper, fixed document paper, fit-to-page target,
// then booklet paper.
int Page_PaperSizeCheck(DeviceRecord* dev) {
  const DEVMODEW& dm = dev->dm.dm;
  int paper = dm.dmPaperSize;
  const int docPaper = dev->m_PaperID > 0 ? dev->m_PaperID : dm.dmPaperSize;
  if (dev->dm.pdm.FixedPaperSize) paper = docPaper;
  if (dev->FitToPage && dev->ScaleToPage > 0) paper = static_cast<int>(dev->ScaleToPage);
  // A booklet without an explicit fit-to-page prints on the document paper, or on its double size
  // in no-reduce mode.
  if (dev->DuplexEnable && dev->BookletMode && dev->dm.pdm.ScaleOption != SCALE_FITTOPAGE) {
    paper = docPaper;
    if (dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE && Enable_DoubleSizePaper(dev, docPaper) > 0)
      paper = Enable_DoubleSizePaper(dev, docPaper);
  }
  dev->ScaleToPage = static_cast<DWORD>(paper);
  return paper;
}

// Returns nonzero when duplex can be used for the working paper; whenever duplex is requested it
// also sets dev->Accessory, even if the paper test fails.
int Page_DuplexEnableCheck(DeviceRecord* dev) {
  DBG_Scope scope("Page_DuplexEnableCheck");
  const DEVMODEW& dm = dev->dm.dm;
  const PRIVDEVMODE& pdm = dev->dm.pdm;
  if (!pdm.DuplexEnable) return 0;
  // With fit-to-page, or with no first-page paper recorded, the working paper is tested; otherwise
  // the document's first paper is tested.
  const int paper = (dev->FitToPage || dev->m_PaperID == 0) ? dev->WorkPaperSize : dev->m_PaperID;
  int enabled = 0;
  if (paper == DMPAPER_USER) {
    // A user-defined paper qualifies only when its width and its length both lie within the
    // inclusive ranges held in PrintArea[4..7].
    enabled = dm.dmPaperWidth >= static_cast<LONG>(dev->PrintArea[4]) &&
              dm.dmPaperWidth <= static_cast<LONG>(dev->PrintArea[5]) &&
              dm.dmPaperLength >= static_cast<LONG>(dev->PrintArea[6]) &&
              dm.dmPaperLength <= static_cast<LONG>(dev->PrintArea[7]);
  } else {
    const DWORD attr = Enable_PaperOf(dev, paper)->attrib;
    const int dbl = Enable_DoubleSizePaper(dev, paper);
    // The value stays zero when no double-size paper exists, so the no-reduce booklet test cannot
    // pass.
    const DWORD dblAttr = dbl > 0 ? Enable_PaperOf(dev, dbl)->attrib : 0;
    const int ex = pdm.DuplexEx;
    // Any one of the four attribute and mode combinations enables duplex; dmDuplex values 2 and 3
    // are the DEVMODE vertical and horizontal duplex settings.
    enabled = ((attr & 0x100) && (dm.dmDuplex == 2 || dm.dmDuplex == 3)) ||
              ((attr & 0x200) && (ex == DUPLEXEX_MANUAL || ex == DUPLEXEX_BOOKLET)) ||
              ((attr & 0x100) && ex == DUPLEXEX_BOOKLET) ||
              ((dblAttr & 0x300) && ex == DUPLEXEX_BOOKLET_NOREDUCE);
  }
  // Whether the duplex unit (or the manual-duplex path) is available.
  if (pdm.DuplexEx == DUPLEXEX_MANUAL) {
    const bool usb = !dev->IsNetPrinter;
    // Manual duplex needs a printer that is not on the network and has one of the two driver-type
    // or attribute bits; a nonzero security level then turns it off.
    dev->Accessory = (usb && ((dev->DriverType & 2) || (dev->PrinterAttributes & 0x800))) ? 1 : 0;
    if (dev->SecLevel) dev->Accessory = 0;
  } else if (pdm.DuplexEx == DUPLEXEX_BOOKLET || pdm.DuplexEx == DUPLEXEX_BOOKLET_NOREDUCE) {
    dev->Accessory = 1;
  } else {
    int list[CAP_MAX_VALUES] = {};
    int count = 0;
    // The accessory counts as present only if the reported list contains 1; if the query fails or
    // returns no values, it is assumed present.
    if (Cap_GetCapability(dev->hPrinter, list, &count, CAP_ACCESSORY) && count > 0) {
      dev->Accessory = 0;
      for (int i = 0; i < count && i < CAP_MAX_VALUES; ++i)
        if (list[i] == 1) dev->Accessory = 1;
    } else {
      dev->Accessory = 1;
    }
  }
  DBG_Msg(DBG_INFO, "duplex enable = %d, Accessory = %d", enabled, dev->Accessory);
  return enabled;
}
