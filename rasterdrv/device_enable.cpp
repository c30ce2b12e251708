// Device setup: the DeviceRecord of a device context is built from the
// settings record, the printer description in printer data and the
// printer's feature report; the engine's GDIINFO and DEVINFO are answered
// from it; band sizes and paper geometry are derived; a running job moves to
// a new record on DrvResetPDEV; every hook validates its record here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "band.h"
#include "dbglog.h"
#include "drv.h"
#include "misc.h"
#include "printerdesc.h"
#include "settings.h"
#include "winddi.h"

#ifndef ERROR_INVALID_ACCESS
// Used below in ValidatePDEVFromSurfObj as the last error for a surface without a device record.
#define ERROR_INVALID_ACCESS 12L
#endif

// Network helpers of the printer interface (wake-up of sleeping network
// printers); used when present in the link.
BOOL MISC_GetPrinterInfo(HANDLE hPrinter, SHORT* isNetwork, LPWSTR portName, LPWSTR hostAddress)
    __attribute__((weak));
BOOL MISC_IsSameSegment(HANDLE hPrinter) __attribute__((weak));
// All four declarations are weak. An absent function has a null address, so Enable_FillDevData
// tests each one before calling it.
int Broadcast(void* context) __attribute__((weak));
int SendRemoteWeakup(LPCWSTR hostAddress) __attribute__((weak));

namespace {

// A nonzero value replaces the measured free memory in Drv_GetAvailMemoryMB. Zero means measure.
ULONGLONG g_AvailMemoryOverrideMB = 0;

// These are fallback limits that MISC_FillPrintableArea overwrites when there is a printer handle.
// Entries 0-1 bound the custom width, 2-3 the custom length, and 4-7 the custom width and length
// ranges that allow duplex.
const LONG kDefaultPrintArea[8] = {1100, 2159, 1500, 3356, 1820, 2159, 2570, 2970};

bool IsOneBit(const DeviceRecord* dev) { return EPTYPE_BPP(dev->epType) == 1; }

// An unknown code or an index outside the list falls back to entry 0, so the result always points
// into PaperList.
const PaperEntry* PaperOf(const DeviceRecord* dev, int code) {
  int idx = Lib_LocatePaperFormatIdx(dev->PaperList, code);
  if (idx < 0 || idx >= MAX_PAPER_LIST) idx = 0;
  return &dev->PaperList[idx];
}

// Callers treat only values above zero as an existing double-size paper.
int DoubleSizePaper(const DeviceRecord* dev, int code) { return PaperOf(dev, code)->doubleCode; }

// out is cleared first, so it holds an empty string when there is no printer handle. cch counts
// characters and is turned into bytes for the read.
void ReadPrinterString(HANDLE hPrinter, const char16_t* name, WCHAR* out, DWORD cch) {
  out[0] = 0;
  if (hPrinter) MISC_GetPrinterDataString(hPrinter, name, out, cch * sizeof(WCHAR));
}

// Scans up to the -1 terminator. An unmatched code gets the first row's printerId.
SHORT LookupPrinterId(const TrayMediaEntry* table, int code) {
  for (int i = 0; table[i].code != -1; ++i)
    if (table[i].code == code) return table[i].printerId;
  return table[0].printerId;
}

// Reads the incoming record's resolution only when its stated size covers it.
DWORD IncomingResolution(const DEVMODEW* in) {
  // dmSize is the size the caller states. If that size ends before dmYResolution, neither field is
  // read and code 3 is used. Code 3 is also the default of LocateResCode.
  if (!in || in->dmSize < offsetof(DEVMODEW, dmYResolution) + sizeof(in->dmYResolution)) return 3;
  return LocateResCode(in->dmPrintQuality, in->dmYResolution);
}

// Copies at most cch - 1 characters and always writes a terminator, so cch must be at least 1. A
// null src gives an empty string.
void CopyWide(WCHAR* dst, size_t cch, const WCHAR* src) {
  size_t i = 0;
  for (; src && i + 1 < cch && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

const char* DuplexModeName(int mode) {
  switch (mode) {
    case 0: return "SIMPLEX";
    case 1: return "DUPLEX";
    case DUPLEX_MANUAL: return "MANUAL DUPLEX";
    case DUPLEX_LONG_EDGE: return "BOOKLET";
    case DUPLEX_SHORT_EDGE: return "CALENDAR";
    case DUPLEX_BOOKLET: return "BOOKLET MODE";
    case DUPLEX_BOOKLET_NOREDUCE: return "BOOKLET MODE NO REDUCTION";
    default: return "UNKNOWN";
  }
}

// The flag is set only when all of these hold: not fax, duplex on in a non-manual mode, no
// booklet, accessory present, no reverse order, no security level and no job build. Otherwise it
// is cleared, so DrvResetPDEV can evaluate it again.
void SetQuick2Page(DeviceRecord* dev) {
  const bool on = !(dev->DriverFeature & DRVF_FAX) && dev->DuplexEnable && dev->DuplexMode != DUPLEX_MANUAL &&
                  !dev->BookletMode && dev->Accessory && !dev->epPageReverse && dev->SecLevel == 0 &&
                  !dev->JobBuildEnable;
  if (on) dev->devFlags |= PDEV_QUICK2PAGE_ONECOPY;
  else dev->devFlags &= ~PDEV_QUICK2PAGE_ONECOPY;
}


void SetFeeding(DeviceRecord* dev) {
  const int code = dev->WorkPaperSize;
  // For custom or zero paper, a long-paper driver always gets feeding 1. Otherwise feeding is 2
  // when the length is below the width, else 1.
  if (code == DMPAPER_USER || code == 0) {
    dev->PaperAttr = 0x200;
    if (dev->DriverFeature & DRVF_LONG_PAPER) dev->feeding = 1;
    else dev->feeding = dev->dm.dm.dmPaperLength < dev->dm.dm.dmPaperWidth ? 2 : 1;
    DBG_Msg(DBG_INFO, "CUSTOM_PAPER!");
    return;
  }
  const PaperEntry* e = PaperOf(dev, code);
  dev->PaperAttr = e->attrib;
  // A zero feeding value in the paper list is treated as 1.
  dev->feeding = e->feeding ? e->feeding : 1;
}

}  // namespace

// Takes the output, drawing and paper sizes of the current paper format
// into the device record.
void CopyPaperFormat(DeviceRecord* dev) {
  // curPaper is filled by Lres_CalPaperFormat. Enable_ResetPaperFormat then scales and rotates
  // these copies, so it must run after this function and only once per computation.
  dev->outXPhys = static_cast<DWORD>(dev->curPaper.outXPhys);
  dev->outYPhys = static_cast<DWORD>(dev->curPaper.outYPhys);
  dev->XPhys = static_cast<DWORD>(dev->curPaper.XPhys);
  dev->YPhys = static_cast<DWORD>(dev->curPaper.YPhys);
  dev->XPrintingOffset = static_cast<DWORD>(dev->curPaper.XPrintingOffset);
  dev->YPrintingOffset = static_cast<DWORD>(dev->curPaper.YPrintingOffset);
  dev->XPaperSize = static_cast<DWORD>(dev->curPaper.XPaperSize);
  dev->YPaperSize = static_cast<DWORD>(dev->curPaper.YPaperSize);
}

// ---- small helpers -----------------------------------------------------------------

DWORD LocateResCode(int xdpi, int ydpi) {
  // Rows whose supported value is 0 never match. So 600x600 yields code 3, not 0, and 300x300 or
  // any unknown pair also falls back to 3.
  static const struct {
    int code, x, y, supported;
  } kRes[] = {{0, 600, 600, 0}, {1, 300, 300, 0}, {2, 360, 360, 0},
              {3, 600, 600, 1}, {4, 1200, 1200, 1}, {5, 600, 1200, 1}};
  for (const auto& r : kRes)
    if (r.x == xdpi && r.y == ydpi && r.supported) return static_cast<DWORD>(r.code);
  return 3;
}

ULONGLONG Drv_GetAvailMemoryMB(void) {
  // The override takes precedence. If the system query fails, the result is 0 MB.
  if (g_AvailMemoryOverrideMB) return g_AvailMemoryOverrideMB;
  MEMORYSTATUSEX ms = {};
  ms.dwLength = sizeof(ms);
  if (!GlobalMemoryStatusEx(&ms)) return 0;
  // Shifting by 20 turns bytes into whole megabytes.
  return ms.ullAvailPhys >> 20;
}

void Drv_SetAvailMemoryMB(ULONGLONG mb) { g_AvailMemoryOverrideMB = mb; }

// need is the megabytes allowed per page in flight, set by depth and resolution. 200 MB are held
// back and at most 500 MB are used. For example, 1 bit at resolution 3 with 1000 MB free gives 500
// / 16 = 31, then clamped to [1, MAX_PAGE_SLOTS].
DWORD Enable_CalThreadMax(DWORD epType, DWORD resolutionID, ULONGLONG availMB) {
  DWORD need;
  if (EPTYPE_BPP(epType) == 1) need = resolutionID == 4 ? 64 : resolutionID == 5 ? 32 : 16;
  else need = resolutionID == 4 ? 240 : resolutionID == 5 ? 120 : 60;
  // At 200 MB or less the result is 0, and Enable_FillDevData then turns threaded compression off.
  // Above that the clamp gives at least 1, for example 24 bits at resolution 4 with 300 MB free.
  if (availMB <= 200) return 0;
  ULONGLONG pages = std::min<ULONGLONG>(availMB - 200, 500) / need;
  return static_cast<DWORD>(std::clamp<ULONGLONG>(pages, 1, MAX_PAGE_SLOTS));
}

DeviceRecord* ValidatePDEV(void* pdev) {
  DeviceRecord* dev = static_cast<DeviceRecord*>(pdev);
  if (!dev) return nullptr;
  // Enable_FillDevData writes the two markers and the size. DrvDisablePDEV zeroes the markers
  // before freeing the record.
  if (dev->BeginID != PDEV_BEGIN_ID || dev->size != sizeof(DeviceRecord) || dev->EndID != PDEV_END_ID)
    return nullptr;
  return dev;
}

void Enable_SelectHalftoneType(DeviceRecord* dev, DWORD osVersion) {
  const DWORD df = dev->DriverFeature;
  const bool qx7a3 = (df & DRVF_QX7) && (df & DRVF_A3);
  dev->HalftoneType = 0;
  // For an OS version whose low word is 0x100, HalftoneType stays 0.
  if ((osVersion & 0xFFFF) == 0x100) return;
  // Resolution IDs come from LocateResCode or from the fallback below, so only 3, 4 and 5 reach
  // this point.
  if (dev->resolutionID == 3) {
    dev->HalftoneType = (dev->PrinterFeature & 0x08) ? 2 : 1;
    if (qx7a3) dev->HalftoneType = 5;
  } else if (dev->resolutionID == 4 || dev->resolutionID == 5) {
    if (dev->Fallback1200) {
      // The printer prints 1200 dpi jobs at 600 dpi (two bits per pixel).
      dev->resolutionID = 3;
      dev->HalftoneType = (dev->PrinterFeature & 0x08) ? 8 : 3;
      if (qx7a3) dev->HalftoneType = 4;
    } else {
      // Without the fallback, 1200-dpi jobs keep their resolution ID. QX7 with A3 gets type 6 and
      // every other driver gets type 7.
      dev->HalftoneType = qx7a3 ? 6 : 7;
    }
  }
}

// ---- scale and paper checks -----------------------------------------------------------

void Page_CalScaleRatio(DeviceRecord* dev) {
  DBG_Scope scope("Page_CalScaleRatio");
  const DEVMODEW& dm = dev->dm.dm;
  const PRIVDEVMODE& pdm = dev->dm.pdm;
  int scale = DEF_SCALE_UNIT;
  // The custom scale multiplies the two percentages, for example 50 and 200 give 100. It is used
  // only with at most one page per sheet and both values in 25..400; otherwise 100 is used.
  // Multiplying by 10 gives the per-mille scale that is divided by 1000 elsewhere.
  if (dev->ScaleOption == SCALE_CUSTOM) {
    int value = 100;
    if (dev->NUP <= 1 && dm.dmScale >= 25 && dm.dmScale <= 400 && pdm.ScaleRatio >= 25 && pdm.ScaleRatio <= 400)
      value = pdm.ScaleRatio * dm.dmScale / 100;
    scale = value * 10;
    DBG_Msg(DBG_INFO, "SCALE_CUSTOM imgScale %d", scale);
  }
  // Custom paper takes its size from m_PaperWidth and m_PaperLength, which Enable_FillDevData
  // copies from the settings record.
  const bool custom = dm.dmPaperSize == DMPAPER_USER || dm.dmPaperSize == 0;
  const int srcW = custom ? dev->m_PaperWidth : dm.dmPaperWidth;
  const int srcL = custom ? dev->m_PaperLength : dm.dmPaperLength;
  if (dev->FitToPage) {
    // Fitting targets the document paper when m_PaperID is set, else the record's paper.
    int target = dev->m_PaperID >= 1 ? dev->m_PaperID : dm.dmPaperSize;
    if (dev->DuplexMode == DUPLEX_BOOKLET || dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE) {
      dev->ScaleToPage = static_cast<DWORD>(target);
      if (dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE && DoubleSizePaper(dev, target) > 0)
        dev->ScaleToPage = static_cast<DWORD>(DoubleSizePaper(dev, target));
    }
    // An explicit fit-to-page request in the private settings overrides the booklet target set
    // just above.
    if (pdm.ScaleOption == SCALE_FITTOPAGE) dev->ScaleToPage = static_cast<DWORD>(pdm.ScaleToPage);
    scale = Lib_CalculatePaperResizeScale(dev->PaperList, static_cast<int>(dev->NUP), dm.dmPaperSize, srcW, srcL,
                                          static_cast<int>(dev->ScaleToPage), dev->hPrinter, dev->DriverFeature);
    DBG_Msg(DBG_INFO, "FitToPage imgScale %d", scale);
  } else if (dev->NUP != 1) {
    // N-up without fitting resizes onto the working paper.
    scale = Lib_CalculatePaperResizeScale(dev->PaperList, static_cast<int>(dev->NUP), dm.dmPaperSize, srcW, srcL,
                                          dev->WorkPaperSize, dev->hPrinter, dev->DriverFeature);
    DBG_Msg(DBG_INFO, "NUP imgScale %d", scale);
  }
  // A non-positive result falls back to the default. The min keeps the value inside the SHORT
  // range of imgScale.
  if (scale <= 0) scale = DEF_SCALE_UNIT;
  dev->imgScale = static_cast<SHORT>(std::min(scale, 32767));
  if (dev->resolutionID == 4) DBG_Msg(DBG_INFO, "1200 dpi");
  DBG_Msg(DBG_INFO, "imgScale = %d", dev->imgScale);
}

// Each later rule overrides the earlier ones. The order is: the record's paper; the document paper
// when the paper size is fixed; the fit target; then the document paper, or its double size in
// booklet-no-reduce, for booklets without fit-to-page. The result is also stored in ScaleToPage.
int Page_PaperSizeCheck(DeviceRecord* dev) {
  const DEVMODEW& dm = dev->dm.dm;
  int paper = dm.dmPaperSize;
  const int docPaper = dev->m_PaperID > 0 ? dev->m_PaperID : dm.dmPaperSize;
  if (dev->dm.pdm.FixedPaperSize) paper = docPaper;
  if (dev->FitToPage && dev->ScaleToPage > 0) paper = static_cast<int>(dev->ScaleToPage);
  if (dev->DuplexEnable && dev->BookletMode && dev->dm.pdm.ScaleOption != SCALE_FITTOPAGE) {
    paper = docPaper;
    if (dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE && DoubleSizePaper(dev, docPaper) > 0)
      paper = DoubleSizePaper(dev, docPaper);
  }
  dev->ScaleToPage = static_cast<DWORD>(paper);
  return paper;
}

int Page_DuplexEnableCheck(DeviceRecord* dev) {
  DBG_Scope scope("Page_DuplexEnableCheck");
  const DEVMODEW& dm = dev->dm.dm;
  const PRIVDEVMODE& pdm = dev->dm.pdm;
  if (!pdm.DuplexEnable) return 0;
  // Fitting, or a zero m_PaperID, checks the working paper; otherwise the document paper is
  // checked.
  const int paper = (dev->FitToPage || dev->m_PaperID == 0) ? dev->WorkPaperSize : dev->m_PaperID;
  int enabled = 0;
  if (paper == DMPAPER_USER) {
    // Custom paper allows duplex only inside PrintArea[4..5] for width and PrintArea[6..7] for
    // length, bounds included.
    enabled = dm.dmPaperWidth >= static_cast<LONG>(dev->PrintArea[4]) &&
              dm.dmPaperWidth <= static_cast<LONG>(dev->PrintArea[5]) &&
              dm.dmPaperLength >= static_cast<LONG>(dev->PrintArea[6]) &&
              dm.dmPaperLength <= static_cast<LONG>(dev->PrintArea[7]);
  } else {
    const DWORD attr = PaperOf(dev, paper)->attrib;
    const int dbl = DoubleSizePaper(dev, paper);
    const DWORD dblAttr = dbl > 0 ? PaperOf(dev, dbl)->attrib : 0;
    const int ex = pdm.DuplexEx;
    // Duplex is on when any of the four attribute-and-mode pairs holds. Booklet-no-reduce tests
    // the attributes of the double-size paper, which are 0 when there is none.
    enabled = ((attr & 0x100) && (dm.dmDuplex == 2 || dm.dmDuplex == 3)) ||
              ((attr & 0x200) && (ex == DUPLEXEX_MANUAL || ex == DUPLEXEX_BOOKLET)) ||
              ((attr & 0x100) && ex == DUPLEXEX_BOOKLET) ||
              ((dblAttr & 0x300) && ex == DUPLEXEX_BOOKLET_NOREDUCE);
  }
  // Whether the duplex unit (or the manual-duplex path) is available.
  if (pdm.DuplexEx == DUPLEXEX_MANUAL) {
    const bool usb = !dev->IsNetPrinter;
    // Manual duplex needs a non-network printer whose DriverType has bit 2 or whose printer
    // attributes have 0x800. Any security level turns it off.
    dev->Accessory = (usb && ((dev->DriverType & 2) || (dev->PrinterAttributes & 0x800))) ? 1 : 0;
    if (dev->SecLevel) dev->Accessory = 0;
  } else if (pdm.DuplexEx == DUPLEXEX_BOOKLET || pdm.DuplexEx == DUPLEXEX_BOOKLET_NOREDUCE) {
    dev->Accessory = 1;
  } else {
    int list[CAP_MAX_VALUES] = {};
    int count = 0;
    // Only a listed value of 1 counts as an installed accessory. If the query fails or returns
    // nothing, the accessory is assumed present.
    if (Cap_GetCapability(dev->hPrinter, list, &count, CAP_ACCESSORY) && count > 0) {
      dev->Accessory = 0;
      for (int i = 0; i < count && i < CAP_MAX_VALUES; ++i)
        if (list[i] == 1) dev->Accessory = 1;
    } else {
      dev->Accessory = 1;
    }
  }
  DBG_Msg(DBG_INFO, "duplex enable = %d, Accessory = %d", enabled, dev->Accessory);
  // Returns the duplex decision. Accessory is set as a side effect, and SetQuick2Page and
  // Enable_SaveToFileCheck read it.
  return enabled;
}

// ---- record fill -------------------------------------------------------------------------

int Enable_FillDevData(HANDLE hPrinter, DeviceRecord* dev, const void* incomingRecord, LPCWSTR printerName) {
  DBG_Scope scope("Enable_FillDevData");
  const DWORD start = GetTickCount();
  const DEVMODEW* incoming = static_cast<const DEVMODEW*>(incomingRecord);

  // 1-3: features and driver type
  dev->DriverFeature = hPrinter ? MISC_GetPrinterDataDWORD(hPrinter, u"DriverFeature", 0) : 0;
  MISC_DisplayDriverFeature(dev->DriverFeature);
  dev->PrinterFeature = hPrinter ? GetFeatureCapability(hPrinter) : 0;
  const DWORD df = dev->DriverFeature;
  // The first matching feature wins. DriverType & 2 is set only for the XL and PS values, and the
  // network test below and the manual-duplex check rely on that bit.
  dev->DriverType = (df & DRVF_XL) ? 2050 : (df & DRVF_PS) ? 4098 : (df & DRVF_FAX) ? 513 : 257;
  // Matches a port name starting with "usb" in any case. An empty name stops the test at its first
  // character.
  const bool usbPort = (dev->PortName[0] == u'u' || dev->PortName[0] == u'U') &&
                       (dev->PortName[1] == u's' || dev->PortName[1] == u'S') &&
                       (dev->PortName[2] == u'b' || dev->PortName[2] == u'B');
  dev->IsNetPrinter = (!usbPort && !(dev->DriverType & 2)) ? 1 : 0;

  // 4-5: description values
  ReadPrinterString(hPrinter, u"wmINIFile", dev->wmINIFile, MAX_PATH);
  ReadPrinterString(hPrinter, u"wmAppName", dev->SMExePath, MAX_PATH);
  LONG area[8];
  // Starts from the built-in limits. Printer data may replace them, and negative values become 0.
  std::memcpy(area, kDefaultPrintArea, sizeof(area));
  if (hPrinter) MISC_FillPrintableArea(hPrinter, area);
  for (int i = 0; i < 8; ++i) dev->PrintArea[i] = static_cast<DWORD>(std::max<LONG>(area[i], 0));
  // Long-paper and fax drivers print without a page margin.
  if (df & (DRVF_LONG_PAPER | DRVF_FAX)) dev->PageMargin = 0;
  dev->Language = hPrinter ? (MISC_GetPrinterDataDWORD(hPrinter, u"Language", 0) & 0xFFFF) : 0;
  WCHAR paperText[260] = {};
  ReadPrinterString(hPrinter, u"DriverPaperFormat", paperText, 260);
  // If the printer description yields no paper, the whole built-in table is copied and enabled
  // with feeding 1, up to the list's row limit.
  if (MISC_FillPaperFromINF(df, paperText, dev->PaperList, g_PaperTable) <= 0) {
    // No paper list in the printer description: every built-in paper is
    // usable, so that the page geometry never comes from an empty entry.
    int n = 0;
    for (; n < PAPER_TABLE_ROWS && n < LIST_MAX_ROWS && g_PaperTable[n].code != -1; ++n) {
      dev->PaperList[n] = g_PaperTable[n];
      dev->PaperList[n].enabled = 1;
      dev->PaperList[n].feeding = 1;
    }
    // The -1 code ends the list, as it ends g_PaperTable.
    dev->PaperList[n].code = -1;
  }

  // 6: feature fix-ups and markers
  if ((df & DRVF_QX7) && (df & DRVF_A3)) dev->PrinterFeature |= 0x20;
  dev->Fallback1200 = (dev->PrinterFeature & 0x80) || (dev->PrinterFeature & 0x400) ? 1 : 0;
  // Bit 0x2000 cancels the 1200-dpi fallback that the two bits above would enable.
  if (dev->PrinterFeature & 0x2000) dev->Fallback1200 = 0;
  // These markers must be set before the first failing return, because DrvEnablePDEV frees the
  // record on failure and ValidatePDEV checks them on every later hook.
  dev->BeginID = PDEV_BEGIN_ID;
  dev->EndID = PDEV_END_ID;
  dev->size = sizeof(DeviceRecord);
  dev->devFlags = 0;

  // 7-9: resolution and halftone cell
  dev->resolutionID = IncomingResolution(incoming);
  dev->IsPrinterTestApp = MISC_IsPrinterTestApp() ? 1 : 0;
  Enable_SelectHalftoneType(dev, Drv_GetOSVersion());
  // Any earlier table is released first. If the lookup fails, 0 is returned and DrvEnablePDEV
  // frees the record.
  delete[] dev->Halftone_tbl;
  dev->Halftone_tbl = nullptr;
  if (!MISC_GetHalftoneTable(dev->HalftoneType, &dev->ClusterWidth, &dev->ClusterHeight, &dev->Halftone_tbl)) {
    DBG_Msg(DBG_ERROR, "MISC_GetHalftoneTable fail!");
    return 0;
  }
  DWORD cw = 0, ch = 0;
  // A halftone file named in printer data replaces the built-in cell together with its width and
  // height.
  if (BYTE* custom = MISC_ReadHalftoneFile(hPrinter, &cw, &ch)) {
    delete[] dev->Halftone_tbl;
    dev->Halftone_tbl = custom;
    dev->ClusterWidth = cw;
    dev->ClusterHeight = ch;
    DBG_Msg(DBG_INFO, "using custom halftone");
  }
  dev->DitherCellW = dev->ClusterWidth;
  dev->DitherCellH = dev->ClusterHeight;

  // 10: settings record
  SetDefaultDevMode(&dev->dm, printerName, IsMetricCountry());
  DEVMODEW& dm = dev->dm.dm;
  PRIVDEVMODE& pdm = dev->dm.pdm;
  if (incoming && ValidateSetDevMode(&dev->dm, incoming)) {
    dm.dmPaperWidth = static_cast<short>(
        std::clamp<LONG>(dm.dmPaperWidth, static_cast<LONG>(dev->PrintArea[0]), static_cast<LONG>(dev->PrintArea[1])));
    dm.dmPaperLength = static_cast<short>(std::clamp<LONG>(dm.dmPaperLength, static_cast<LONG>(dev->PrintArea[2]),
                                                           static_cast<LONG>(dev->PrintArea[3])));
  } else if (incoming) {
    DBG_Msg(DBG_ERROR, "ValidateSetDevMode fail");
  }

  // 11: compression parameters, wake-up of a sleeping network printer
  dev->JBig_order = 0;
  dev->JBig_options = (df & DRVF_QX7) ? 64 : 8;
  // The wake-up runs only for network printers with feature bit 0x1000 when the weak helper is
  // linked. It broadcasts on the same segment, and otherwise sends to the address read into
  // pwPrinterIP.
  if (dev->IsNetPrinter && (dev->PrinterFeature & 0x1000) && MISC_GetPrinterInfo) {
    SHORT isNet = 0;
    if (MISC_GetPrinterInfo(hPrinter, &isNet, dev->PortName, dev->pwPrinterIP) && isNet) {
      dev->IsNetPrinter = isNet;
      if (MISC_IsSameSegment && MISC_IsSameSegment(hPrinter)) {
        if (Broadcast) Broadcast(nullptr);
      } else if (SendRemoteWeakup) {
        SendRemoteWeakup(dev->pwPrinterIP);
      }
    }
  }

  // 12: pixel pipeline
  dev->epType = EPTYPE_1BPP;
  dev->ImageProcType = 0;
  dev->ScaleOption = static_cast<DWORD>(pdm.ScaleOption);
  if (pdm.QualityMode) {
    DBG_Msg(DBG_INFO, "QualityMode on");
    dev->epType = EPTYPE_24BPP;
    dev->ImageProcType = 2;
  }
  if (pdm.ScaleOption == SCALE_FITTOPAGE) {
    DBG_Msg(DBG_INFO, "GDI Fit page on");
    dev->epType = EPTYPE_24BPP;
    dev->ImageProcType = 2;
    dev->FitToPage = 1;
    dev->ScaleToPage = static_cast<DWORD>(pdm.ScaleToPage);
  }
  dev->EnableThreadJBIG = static_cast<SHORT>(hPrinter ? MISC_GetPrinterDataDWORD(hPrinter, u"ThreadJBIG", 1) : 1);
  dev->TwinColorEnable = pdm.TwinColorEnable;
  dev->TwinColorDiff = pdm.TwinColorDiff;
  dev->TextAsBlack = pdm.TextAsBlack;
  dev->MonoType = pdm.MonochromeType;
  if (pdm.TwinColorEnable && pdm.QualityMode) {
    dev->epType = EPTYPE_24BPP;
    dev->ImageProcType = 2;
    dev->MonoType = 0;
  }
  // Twin colour uses two planes and a colour printer uses four. The colour rule also forces 24
  // bits.
  dev->ColorPlanes = pdm.TwinColorEnable ? 2 : 1;
  if (df & DRVF_COLOR_PRINTER) {
    dev->ColorPlanes = 4;
    dev->epType = EPTYPE_24BPP;
    dev->ImageProcType = 2;
    dev->MonoType = 0;
  }
  if (df & DRVF_FAX) {
    dev->epType = EPTYPE_8BPP;
    dev->ImageProcType = 1;
    dev->Faxdpi = pdm.Faxdpi;
    dev->enableCoverPage = pdm.enableCoverPage;
    // A negative delay becomes 0.
    dev->DelayTime = static_cast<DWORD>(std::max(pdm.DelayTime, 0));
  }

  // 13: pages in flight
  dev->ThreadJBIGMax = MAX_PAGE_SLOTS;
  if (dev->EnableThreadJBIG) {
    DWORD n = Enable_CalThreadMax(dev->epType, dev->resolutionID, Drv_GetAvailMemoryMB());
    if (!n) {
      dev->EnableThreadJBIG = 0;
      DBG_Msg(DBG_INFO, "Disable JBIG thread!");
    } else {
      dev->ThreadJBIGMax = n;
    }
  }
  dev->ApplyHalftone = 1;
  // These overrides apply only when debugging is enabled. Turning halftoning off switches to
  // 24-bit output.
  if (DBG_Enabled() && hPrinter) {
    dev->ApplyHalftone = MISC_GetPrinterDataDWORD(hPrinter, u"ApplyHalftone", 1);
    if (!dev->ApplyHalftone) {
      dev->epType = EPTYPE_24BPP;
      dev->ImageProcType = 1;
    }
    dev->SaveBmp = MISC_GetPrinterDataDWORD(hPrinter, u"SaveBmp", 0);
  }

  // 14: compression mode
  DWORD mode = (df & DRVF_QX7) ? 2 : 1;
  if (dev->PrinterFeature & 0x10) mode += 2;
  if ((dev->PrinterFeature & 0x40) || (df & DRVF_DISABLE_COMPRESS)) mode = 0;
  if (DBG_Enabled() && hPrinter) mode = MISC_GetPrinterDataDWORD(hPrinter, u"compressMode", mode);
  dev->compressMode = mode <= 4 ? mode : 1;

  // 15: paper
  dev->Last_dmPaperSize = dev->m_PaperID = dm.dmPaperSize;
  dev->m_PaperWidth = dm.dmPaperWidth;
  dev->m_PaperLength = dm.dmPaperLength;
  dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
  SetFeeding(dev);

  // 16: N-up and duplex
  dev->NUP = pdm.NUP ? pdm.NUP : 1;
  dev->NUPBorder = pdm.NUPBorder;
  dev->NUPLayoutStyle = static_cast<DWORD>(std::max(pdm.NUPLayoutStyle, 1));
  // Lib_GetDuplexMode takes the enable result, so the check runs first; the check also sets
  // Accessory.
  dev->DuplexEnable = static_cast<SHORT>(Page_DuplexEnableCheck(dev));
  dev->DuplexMode = static_cast<SHORT>(Lib_GetDuplexMode(dev->DuplexEnable, dm.dmDuplex, pdm.DuplexEx));
  // N-up forces 24 bits. It also forces fitting unless the paper size is fixed, and targets the
  // working paper unless fitting was requested.
  if (dev->NUP > 1) {
    DBG_Msg(DBG_INFO, "GDI Fit page on, for NUP");
    dev->ImageProcType = 2;
    dev->epType = EPTYPE_24BPP;
    if (!(df & DRVF_FIXED_PAPER)) {
      dev->FitToPage = 1;
      dev->ScaleOption = SCALE_FITTOPAGE;
    }
    if (pdm.ScaleOption != SCALE_FITTOPAGE) dev->ScaleToPage = static_cast<DWORD>(dev->WorkPaperSize);
  }
  // BookletMode is set only when duplex really passed the check. The depth rule below follows the
  // requested setting even when the check failed.
  if (dev->DuplexEnable && (dev->DuplexMode == DUPLEX_BOOKLET || dev->DuplexMode == DUPLEX_BOOKLET_NOREDUCE)) {
    dev->BookletMode = dev->DuplexMode;
    dev->BookletSheets = pdm.BookletSheets;
    dev->BookletBinding = pdm.BookletBinding;
  }
  if (pdm.DuplexEnable && (pdm.DuplexEx == DUPLEXEX_BOOKLET || pdm.DuplexEx == DUPLEXEX_BOOKLET_NOREDUCE)) {
    DBG_Msg(DBG_INFO, "BookletMode on");
    dev->epType = EPTYPE_24BPP;
    dev->ImageProcType = 2;
  }
  // A booklet is printed as 2-up fitted onto the paper. In no-reduce mode with a double-size
  // paper, that paper becomes the target and ScaleOption is cleared.
  if (dev->BookletMode) {
    dev->NUP = 2;
    dev->NUPBorder = 0;
    dev->NUPLayoutStyle = 1;
    dev->FitToPage = 1;
    dev->ScaleOption = SCALE_FITTOPAGE;
    if (pdm.ScaleOption != SCALE_FITTOPAGE) dev->ScaleToPage = static_cast<DWORD>(dm.dmPaperSize);
    if (dev->BookletMode == DUPLEX_BOOKLET_NOREDUCE) {
      const int dbl = DoubleSizePaper(dev, dm.dmPaperSize);
      if (dbl > 0) {
        dev->ScaleToPage = static_cast<DWORD>(dbl);
        dev->ScaleOption = 0;
      }
    }
  }

  // 17: watermark and scale
  if (pdm.wmName[0] && WM_ReadWMFromName(dev, pdm.wmName, pdm.wmString)) {
    if (pdm.WMBGEnable == 1) {
      dev->devFlags |= PDEV_IMAGE_WM;
      dev->WM.wResize = 100;
    } else {
      dev->devFlags |= PDEV_TEXT_WM;
    }
  }
  dev->orientation = dm.dmOrientation;
  // The scale is computed after the N-up and booklet steps because it reads NUP, FitToPage and
  // ScaleToPage. The two flags compare the result with the default scale.
  Page_CalScaleRatio(dev);
  if (dev->imgScale > DEF_SCALE_UNIT) dev->devFlags |= PDEV_SCALE_UP;
  if (dev->imgScale < DEF_SCALE_UNIT) dev->devFlags |= PDEV_SCALE_DOWN;

  // 18: security, accounting, copies, order, trays
  if ((dev->PrinterFeature & 0x02) && pdm.SecuryEnable) {
    dev->SecLevel = static_cast<DWORD>(pdm.SecuryMode == 2 ? 2 : 1);
    CopyWide(dev->SecID, 34, pdm.SecID);
    CopyWide(dev->SecPassWord, 17, pdm.SecPWD);
    dev->HoldLimit = pdm.SecRemoveFile;
  }
  dev->AccountingEnable = pdm.AccountingEnable;
  if (pdm.AccountingEnable) {
    CopyWide(dev->ActName, 29, pdm.ActName);
    CopyWide(dev->ActPWD, 29, pdm.ActPWD);
  }
  // Copies take the larger of the two requests, at least 1. A security level or a fax driver
  // allows only 1.
  dev->cCopies = static_cast<DWORD>(std::max<int>(std::max<int>(pdm.Copies, dm.dmCopies), 1));
  if (dev->SecLevel || (df & DRVF_FAX)) dev->cCopies = 1;
  dev->epPageCollate = (dm.dmCollate == 1 || pdm.Collate == 1 || (df & DRVF_LONG_PAPER)) ? 1 : 0;
  dev->epPageReverse = pdm.ReverseOrder ? 1 : 0;
  // Booklets always print in order and collated.
  if (dev->BookletMode) {
    dev->epPageReverse = 0;
    dev->epPageCollate = 1;
  }
  dev->CollateType = pdm.CollateType;
  dev->JobBuildEnable = pdm.JobBuildEnable;
  dev->FlushJobBuildData = 0;
  // The spool decision reads the copy count before it is cut to 1 below. So a collated multi-copy
  // job spools even on a printer that collates itself.
  dev->fMySpool = static_cast<DWORD>(Enable_SaveToFileCheck(dev));
  if (dev->fMySpool) dev->devFlags |= PDEV_MY_SPOOL;
  // Without collation, or when printer feature bit 0x04 is set, the driver sends a single copy.
  if (!dev->epPageCollate) dev->cCopies = 1;
  else if (dev->PrinterFeature & 0x04) dev->cCopies = 1;
  dev->WMBGApply = pdm.WMBGApply;
  dev->WMRed = pdm.WMRed;
  // Density is kept in 1..7.
  dev->density = static_cast<DWORD>(std::clamp(pdm.Density, 1, 7));
  dev->TonerSaving = pdm.TonerSaving;
  dev->negative = pdm.Negative;
  // Unknown tray or media codes map to the first table row.
  dev->TrayCode = LookupPrinterId(g_TrayTable, dm.dmDefaultSource);
  dev->MediaCode = LookupPrinterId(g_MediaTable, static_cast<int>(dm.dmMediaType));

  // 19: paper geometry
  Lres_CalPaperFormat(dev->PaperList, dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, dm.dmOrientation,
                      static_cast<int>(dev->resolutionID), DEF_SCALE_UNIT, static_cast<int>(dev->NUP),
                      static_cast<int>(dev->PageMargin), &dev->curPaper);
  CopyPaperFormat(dev);
  Enable_ResetPaperFormat(dev);

  // 20-21
  if ((df & DRVF_OKTAV_ATM) && hPrinter) dev->OkvinWorkType = MISC_GetPrinterDataDWORD(hPrinter, u"AtmMode", 0);
  // Runs last because it reads duplex, booklet, accessory, reverse, security and job build, which
  // are all final only at this point.
  SetQuick2Page(dev);

  // 22: summary
  const char* paperName = nullptr;
  // Scans the whole table. If nothing matches, the log shows "custom".
  for (int i = 0; g_PaperTable[i].code != -1; ++i)
    if (g_PaperTable[i].code == dm.dmPaperSize) paperName = Paper_EnglishName(g_PaperTable[i].strId);
  DBG_Msg(DBG_INFO, "Summary Job setting");
  DBG_Msg(DBG_INFO, "paper = %s", paperName ? paperName : "custom");
  DBG_Msg(DBG_INFO, "data orientation = %s", dev->orientation == 2 ? "LANDSCAPE" : "PORTRAIT");
  DBG_Msg(DBG_INFO, "copies = %u", dev->cCopies);
  DBG_Msg(DBG_INFO, "collate %s", dev->epPageCollate ? "ON" : "OFF");
  DBG_Msg(DBG_INFO, "reverse %s", dev->epPageReverse ? "ON" : "OFF");
  DBG_Msg(DBG_INFO, "N-up = %u", dev->NUP);
  DBG_Msg(DBG_INFO, "duplex = %s", DuplexModeName(dev->DuplexMode));
  DBG_Msg(DBG_INFO, "watermark %s", (dev->devFlags & (PDEV_TEXT_WM | PDEV_IMAGE_WM)) ? "ON" : "OFF");
  DBG_Msg(DBG_INFO, "Enable_FillDevData using %f seconds", (GetTickCount() - start) / 1000.0);
  return 1;
}

int Enable_FillDevCaps(DeviceRecord* dev, ULONG size, void* buffer) {
  DBG_Scope scope("Enable_FillDevCaps");
  if (!dev || !buffer) return 0;
  GDIINFO gi = {};
  const int row = LocateResTblInx(static_cast<int>(dev->resolutionID));
  const int xdpi = g_ResolutionTable[row].xdpi, ydpi = g_ResolutionTable[row].ydpi;
  const bool oneBit = IsOneBit(dev);
  gi.ulVersion = GDIINFO_VERSION_NT5;
  gi.ulTechnology = DT_RASPRINTER_DDI;
  // One-bit output reports the scaled output size. Deeper output reports the drawing size.
  gi.ulHorzRes = oneBit ? dev->outXPhys : dev->XPhys;
  gi.ulVertRes = oneBit ? dev->outYPhys : dev->YPhys;
  const double mm = static_cast<double>(25.4f);
  // Millimetres are pixels * 25.4 / dpi, rounded down. For example, 4960 pixels at 600 dpi gives
  // 209.
  gi.ulHorzSize = static_cast<ULONG>(std::floor(gi.ulHorzRes * mm / xdpi));
  gi.ulVertSize = static_cast<ULONG>(std::floor(gi.ulVertRes * mm / ydpi));
  gi.cBitsPixel = 24;
  gi.cPlanes = 1;
  gi.ulNumColors = MISC_IsDTM() ? 0x1000000 : 0xFFFFFFFF;
  gi.ulLogPixelsX = static_cast<ULONG>(xdpi);
  gi.ulLogPixelsY = static_cast<ULONG>(ydpi);
  if (oneBit) {
    // Logical dpi follows imgScale per mille. For example, 600 dpi at 500 gives 300.
    gi.ulLogPixelsX = static_cast<ULONG>(static_cast<long long>(xdpi) * dev->imgScale / 1000);
    gi.ulLogPixelsY = static_cast<ULONG>(static_cast<long long>(ydpi) * dev->imgScale / 1000);
  }
  gi.ulDACRed = gi.ulDACGreen = gi.ulDACBlue = 8;
  gi.ulAspectX = static_cast<ULONG>(xdpi);
  gi.ulAspectY = static_cast<ULONG>(ydpi);
  // Takes the integer ceiling of the diagonal. The two loops correct any rounding of sqrt. For 600
  // by 600, sq is 720000 and sqrt gives 848; 848² is below sq, so r becomes 849.
  const long long sq = static_cast<long long>(xdpi) * xdpi + static_cast<long long>(ydpi) * ydpi;
  long long r = static_cast<long long>(std::sqrt(static_cast<double>(sq)));
  while (r * r < sq) ++r;
  while (r > 0 && (r - 1) * (r - 1) >= sq) --r;
  gi.ulAspectXY = static_cast<ULONG>(r);
  gi.xStyleStep = gi.yStyleStep = 1;
  // For example, 600 dpi gives a step denominator of 24.
  gi.denStyleStep = xdpi / 25;
  gi.ptlPhysOffset.x = static_cast<LONG>(dev->XPrintingOffset);
  gi.ptlPhysOffset.y = static_cast<LONG>(dev->YPrintingOffset);
  gi.szlPhysSize.cx = static_cast<LONG>(dev->XPaperSize);
  gi.szlPhysSize.cy = static_cast<LONG>(dev->YPaperSize);
  gi.ulNumPalReg = 0xFFFFFFFF;
  gi.ciDevice.Red = {6400, 3300, 0};
  gi.ciDevice.Green = {3000, 6000, 0};
  gi.ciDevice.Blue = {1500, 600, 0};
  gi.ciDevice.Cyan = {0, 0, 65534};
  gi.ciDevice.AlignmentWhite = {3127, 3290, 10000};
  gi.ciDevice.RedGamma = gi.ciDevice.GreenGamma = gi.ciDevice.BlueGamma = oneBit ? 20000 : 10000;
  gi.ciDevice.MagentaInCyanDye = 712;
  gi.ciDevice.YellowInCyanDye = 121;
  gi.ciDevice.CyanInMagentaDye = 86;
  gi.ciDevice.YellowInMagentaDye = 260;
  gi.ciDevice.CyanInYellowDye = 21;
  gi.ciDevice.MagentaInYellowDye = 35;
  gi.ulDevicePelsDPI = gi.ulLogPixelsX;
  gi.ulPrimaryOrder = PRIMARY_ORDER_ABC;
  gi.ulHTPatternSize = HT_PATSIZE_USER;
  switch (EPTYPE_BPP(dev->epType)) {
    case 24: gi.ulHTOutputFormat = HT_FORMAT_24BPP; break;
    case 16: gi.ulHTOutputFormat = HT_FORMAT_16BPP; break;
    case 8: gi.ulHTOutputFormat = HT_FORMAT_8BPP; break;
    case 4: gi.ulHTOutputFormat = HT_FORMAT_4BPP; break;
    default: gi.ulHTOutputFormat = HT_FORMAT_1BPP; break;
  }
  gi.flHTFlags = EPTYPE_BPP(dev->epType) == 8 ? 0x600 : 0x200;
  gi.cxHTPat = dev->ClusterWidth;
  gi.cyHTPat = dev->ClusterHeight;

  // The cell is handed over in the engine's terms: density applied, and for
  // colour rendering turned into an "ink" threshold.
  if (dev->Halftone_tbl) {
    BYTE gamma[256];
    // Toner saving uses the density-2 curve whatever the chosen density.
    MISC_CreateGammaTable(gamma, dev->TonerSaving ? 2 : static_cast<int>(dev->density));
    const DWORD n = dev->ClusterWidth * dev->ClusterHeight;
    for (DWORD i = 0; i < n; ++i) {
      // The cell is rewritten in place. The three pattern pointers below all point at this same
      // buffer.
      BYTE& v = dev->Halftone_tbl[i];
      if (!dev->ApplyHalftone) {
        // With halftoning off, every threshold becomes 128.
        v = 128;
      } else if (!oneBit) {
        // Keeps the gamma value in 1..254 and then inverts it, so the result is in 2..255. For
        // example, 0 gives 255 and 255 gives 2.
        int t = gamma[v];
        if (t == 0) t = 1;
        if (t == 255) t = 254;
        v = static_cast<BYTE>(256 - t);
      } else {
        // One-bit thresholds keep their gamma value, except that 0 becomes 1.
        v = gamma[v] ? gamma[v] : 1;
      }
    }
  }
  gi.pHTPatA = gi.pHTPatB = gi.pHTPatC = dev->Halftone_tbl;
  // A buffer smaller than GDIINFO receives only its first size bytes.
  std::memcpy(buffer, &gi, std::min<ULONG>(size, sizeof(GDIINFO)));
  dev->ulHorzRes = gi.ulHorzRes;
  dev->ulVertRes = gi.ulVertRes;
  return 1;
}

int Enable_FillDevInfo(DeviceRecord* dev, ULONG size, void* buffer) {
  DBG_Scope scope("Enable_FillDevInfo");
  if (!dev || !buffer) return 0;
  DEVINFO di = {};
  // The capability flags differ when text-as-black or twin colour is on.
  di.flGraphicsCaps = (dev->TextAsBlack || dev->TwinColorEnable) ? 0x60002430 : 0x7000A430;
  // The palette from an earlier call is deleted first. The record keeps the new one and FreeRecord
  // deletes it.
  if (dev->hpalDefault) {
    EngDeletePalette(static_cast<HPALETTE>(dev->hpalDefault));
    dev->hpalDefault = nullptr;
  }
  HPALETTE pal = nullptr;
  switch (EPTYPE_BPP(dev->epType)) {
    case 24:
      di.iDitherFormat = BMF_24BPP;
      pal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
      break;
    case 16:
      di.iDitherFormat = BMF_16BPP;
      pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
      break;
    case 8:
    case 4: {
      const bool eight = EPTYPE_BPP(dev->epType) == 8;
      di.iDitherFormat = eight ? BMF_8BPP : BMF_4BPP;
      const ULONG count = eight ? 256 : 16;
      ULONG colors[256];
      for (ULONG i = 0; i < count; ++i) {
        // A grey ramp repeated into all three colour bytes: 16 entries step by 17, and 256 entries
        // give i itself.
        ULONG g = i * 255 / (count - 1);
        colors[i] = g | (g << 8) | (g << 16);
      }
      pal = EngCreatePalette(PAL_INDEXED, count, colors, 0, 0, 0);
      break;
    }
    default: {
      di.iDitherFormat = BMF_1BPP;
      ULONG colors[2] = {0x000000, 0xFFFFFF};
      pal = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
      break;
    }
  }
  // On failure DrvEnablePDEV frees the record. PDEV_CAPS_DONE stays unset.
  if (!pal) {
    DBG_Msg(DBG_ERROR, "EngCreatePalette fail!");
    return 0;
  }
  dev->hpalDefault = pal;
  di.hpalDefault = pal;
  di.cxDither = static_cast<USHORT>(dev->ClusterWidth);
  di.cyDither = static_cast<USHORT>(dev->ClusterHeight);
  dev->DitherCellW = dev->ClusterWidth;
  dev->DitherCellH = dev->ClusterHeight;
  std::memcpy(buffer, &di, std::min<ULONG>(size, sizeof(DEVINFO)));
  dev->devFlags |= PDEV_CAPS_DONE;
  return 1;
}

void Enable_CalBandSzInfo(DeviceRecord* dev) {
  DBG_Scope scope("Enable_CalBandSzInfo");
  const DWORD b = EPTYPE_BPP(dev->epType);
  const bool deep = b == 24 || b == 8;
  // 24-bit and 8-bit output bands over the drawing size. Other depths band over the output size.
  const DWORD W = deep ? dev->XPhys : dev->outXPhys;
  const DWORD H = deep ? dev->YPhys : dev->outYPhys;
  // Keeps the upper half of epType and replaces the lower half with the orientation code.
  dev->epType = (dev->epType & 0xFFFF0000u) | (dev->orientation == 2 ? EPTYPE_LANDSCAPE : EPTYPE_PORTRAIT);
  // Rounds W to a multiple of 32, upward when the remainder is 15 or more. For example, 4975 gives
  // n = 156 and 4992. Enable_ResetPaperFormat leaves W a multiple of 32, so n is usually W / 32.
  const DWORD n = (W + 17) / 32;
  dev->bandBufW = 32 * n;
  switch (b) {
    // Bytes per 32 pixels: 96 at 24 bits (3 per pixel), 64 at 16, 32 at 8, 16 at 4 and 4 at 1 bit.
    case 24: dev->stripeBytes = 96 * n; break;
    case 16: dev->stripeBytes = 64 * n; break;
    case 8: dev->stripeBytes = 32 * n; break;
    case 4: dev->stripeBytes = 16 * n; break;
    default: dev->stripeBytes = 4 * n; break;
  }
  // height is the number of rows that fit in 16 MiB.
  const DWORD height = dev->stripeBytes ? 16777216u / dev->stripeBytes : H;
  dev->BandFitsPage = 0;
  if (height >= H) {
    dev->bandBufH = H;
    dev->BandFitsPage = 1;
  } else {
    // Starts at H / height bands and takes the first count that divides H evenly. For example, H =
    // 7008 and height = 1127 give i = 6 and bandBufH = 1168. If no such count is found below H,
    // height is used as it stands.
    DWORD i = std::max<DWORD>(H / std::max<DWORD>(height, 1), 1);
    while (i < H && H % i) ++i;
    if (i < H) {
      dev->bandBufH = H / i;
      if (i == 1) dev->BandFitsPage = 1;
    } else {
      dev->bandBufH = height;
    }
  }
  // A band always has at least one row.
  if (!dev->bandBufH) dev->bandBufH = 1;
  dev->bandBufSz = dev->stripeBytes * dev->bandBufH;
  // Above 1 bit the buffer grows by (imgScale + 1000) / 1000, an integer. Scales below 1000 keep
  // it, and 1000..1999 double it.
  if (b > 1) dev->bandBufSz *= static_cast<DWORD>((std::max<int>(dev->imgScale, 0) + 1000) / 1000);
  dev->BandOrgX = dev->BandOrgY = 0;
  DBG_Msg(DBG_INFO, "stripeBytes = %u, bandBufH = %u, bandBufSz = %u", dev->stripeBytes, dev->bandBufH,
          dev->bandBufSz);
}

void Enable_ResetPaperFormat(DeviceRecord* dev) {
  // A non-positive imgScale counts as the default. The output size is always scaled; paper size
  // and offsets are scaled only at 1 bit. For example, 4960 at 500 gives 2480.
  const long long s = dev->imgScale > 0 ? dev->imgScale : DEF_SCALE_UNIT;
  auto scaled = [s](DWORD v) { return static_cast<DWORD>(v * s / 1000); };
  dev->outXPhys = scaled(dev->outXPhys);
  dev->outYPhys = scaled(dev->outYPhys);
  if (IsOneBit(dev)) {
    dev->XPaperSize = scaled(dev->XPaperSize);
    dev->YPaperSize = scaled(dev->YPaperSize);
    dev->XPrintingOffset = scaled(dev->XPrintingOffset);
    dev->YPrintingOffset = scaled(dev->YPrintingOffset);
  }
  // Sizes are rounded down to multiples of 32 before landscape swaps width and height. The
  // printing offsets are not swapped.
  dev->XPhys &= ~31u;
  dev->YPhys &= ~31u;
  dev->outXPhys &= ~31u;
  dev->outYPhys &= ~31u;
  if (dev->orientation == 2) {
    std::swap(dev->XPhys, dev->YPhys);
    std::swap(dev->outXPhys, dev->outYPhys);
    std::swap(dev->XPaperSize, dev->YPaperSize);
  }
}

// Spooling is needed for job build, reverse order, collated multiple copies, or duplex with an
// accessory.
int Enable_SaveToFileCheck(DeviceRecord* dev) {
  DBG_Scope scope("Enable_SaveToFileCheck");
  int spool = 0;
  if (dev->JobBuildEnable || dev->epPageReverse) spool = 1;
  if (dev->epPageCollate && dev->cCopies > 1) spool = 1;
  if (dev->DuplexEnable && dev->Accessory) spool = 1;
  DBG_Msg(DBG_INFO, "job build %s", dev->JobBuildEnable ? "ON" : "OFF");
  DBG_Msg(DBG_INFO, "reverse %s", dev->epPageReverse ? "ON" : "OFF");
  DBG_Msg(DBG_INFO, "collate %s", dev->epPageCollate ? "ON" : "OFF");
  DBG_Msg(DBG_INFO, "copies %u", dev->cCopies);
  DBG_Msg(DBG_INFO, "duplex %s", dev->DuplexEnable ? "ON" : "OFF");
  return spool;
}

// ---- device entry points -------------------------------------------------------------------

static void FreeRecord(DeviceRecord* dev) {
  // Accepts null and releases everything the record owns before the record itself.
  if (!dev) return;
  if (dev->hpalDefault) EngDeletePalette(static_cast<HPALETTE>(dev->hpalDefault));
  delete[] dev->Halftone_tbl;
  for (BYTE* cell : dev->PlaneCell) delete[] cell;
  delete[] dev->ClipRects;
  delete dev;
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR pwszDeviceName,
                              HANDLE hDriver) {
  DBG_Scope scope("DrvEnablePDEV");
  const DWORD start = GetTickCount();
  // nothrow, so an allocation failure returns null to the engine instead of throwing.
  DeviceRecord* dev = new (std::nothrow) DeviceRecord();
  if (!dev) return nullptr;
  MISC_GetPathName(dev->WorkFolder, MAX_PATH, PATH_USER_TEMP);
  if (hDriver) DBG_LoadConfig(hDriver);
  dev->hPrinter = hDriver;
  dev->PageMargin = DEF_PAGE_MARGIN;
  // The margin and blank-page settings can be overridden only while debugging is enabled.
  if (DBG_Enabled() && hDriver) {
    dev->PageMargin = MISC_GetPrinterDataDWORD(hDriver, u"PageMargin", DEF_PAGE_MARGIN);
    dev->DrvBlank = MISC_GetPrinterDataDWORD(hDriver, u"DrvBlank", 0);
  }

  // Level-2 printer information: name, port, attributes.
  WCHAR printerName[MAX_PATH] = {};
  CopyWide(printerName, MAX_PATH, pwszDeviceName);
  std::vector<BYTE> infoBuf;
  if (const PRINTER_INFO_2W* pi = MISC_ReadPrinterInfo2(hDriver, &infoBuf)) {
    if (pi->pPrinterName) CopyWide(printerName, MAX_PATH, pi->pPrinterName);
    CopyWide(dev->PortName, MAX_PATH, pi->pPortName);
    dev->PrinterAttributes = pi->Attributes;
  }
  if (!Enable_FillDevData(hDriver, dev, pdm, printerName)) {
    DBG_Msg(DBG_ERROR, "Enable_FillDevData Fail!");
    FreeRecord(dev);
    return nullptr;
  }
  if (pdevcaps) Enable_FillDevCaps(dev, cjCaps, pdevcaps);
  // A failure here frees the record and returns null.
  if (pdi && !Enable_FillDevInfo(dev, cjDevInfo, pdi)) {
    DBG_Msg(DBG_ERROR, "Enable_FillDevInfo Fail!");
    FreeRecord(dev);
    return nullptr;
  }
  // No pattern surfaces are supplied: every slot is set to null.
  if (phsurfPatterns)
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  // Needs epType, orientation and the sizes from Enable_FillDevData.
  Enable_CalBandSzInfo(dev);
  // This tick identifies the job. DrvResetPDEV carries it to the new record.
  dev->CurrentID = GetTickCount();
  DBG_Msg(DBG_INFO, "Out, rc = %d", 1);
  DBG_Msg(DBG_INFO, "EnablePDEV using %f seconds", (GetTickCount() - start) / 1000.0);
  return reinterpret_cast<DHPDEV>(dev);
}

VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  DBG_Scope scope("DrvCompletePDEV");
  if (DeviceRecord* dev = ValidatePDEV(dhpdev)) dev->hdev = hdev;
}

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  DBG_Scope scope("DrvDisablePDEV");
  DeviceRecord* dev = ValidatePDEV(dhpdev);
  if (!dev) return;
  DBG_Msg(DBG_INFO, "CurrentID = %u, hPrinter = %p, device = %s", dev->CurrentID, dev->hPrinter,
          plat::ToUtf8(dev->dm.dm.dmDeviceName).c_str());
  if (dev->m_JobData.hJBIGThread) {
    // A document that never ended: stop its threads before the record goes.
    dev->ExitAllThread = 1;
    Page_TerminateThread(dev);
  }
  // The markers are zeroed before the record is freed.
  Page_JoinTempDirThread(dev);
  Page_ResourceFree(dev);
  dev->BeginID = dev->EndID = 0;
  FreeRecord(dev);
}

BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  DBG_Scope scope("DrvResetPDEV");
  DeviceRecord* o = ValidatePDEV(dhpdevOld);
  DeviceRecord* n = ValidatePDEV(dhpdevNew);
  // Works only while the old record is running a document; otherwise it returns FALSE.
  if (!o || !n || !(o->devFlags & PDEV_JOB_STARTED)) return FALSE;
  // N-up and page paper are carried over only once a page has been counted, so the remaining pages
  // match the earlier ones.
  const bool started = o->epPageCount > 0;
  // 1: N-up
  if (started) {
    n->NUP = o->NUP;
    if (o->NUP != 1) {
      n->NUPWidth = o->NUPWidth;
      n->NUPHeight = o->NUPHeight;
      n->NUPBorder = o->NUPBorder;
      n->NUPLayoutStyle = o->NUPLayoutStyle;
      std::memcpy(n->NUPRing, o->NUPRing, sizeof(n->NUPRing));
      std::memset(o->NUPRing, 0, sizeof(o->NUPRing));  // the new record owns the sheets now
    }
  }
  // 2: stop the old record's threads (finished pages are written first)
  Page_JoinTempDirThread(o);
  Page_TerminateThread(o);
  o->ExitAllThread = 1;
  Page_TerminateThread(o);
  // 3: the job
  n->devFlags = o->devFlags;
  n->FirstPageOri = o->FirstPageOri;
  n->Last_dmPaperSize = o->Last_dmPaperSize;
  n->Last_orientation = o->Last_orientation;
  n->Last_curPaper = o->Last_curPaper;
  n->CurrentID = o->CurrentID;
  std::memcpy(n->pwDocName, o->pwDocName, sizeof(n->pwDocName));
  std::memcpy(n->JobName, o->JobName, sizeof(n->JobName));
  std::memcpy(n->SpoolFile, o->SpoolFile, sizeof(n->SpoolFile));
  std::memcpy(n->SavePath, o->SavePath, sizeof(n->SavePath));
  std::memcpy(n->SMExePath, o->SMExePath, sizeof(n->SMExePath));
  std::memcpy(n->DispatchFile, o->DispatchFile, sizeof(n->DispatchFile));
  std::memcpy(n->SpoolBookletFile, o->SpoolBookletFile, sizeof(n->SpoolBookletFile));
  n->CreateTempPathDone = o->CreateTempPathDone.load();
  n->epPageCount = o->epPageCount;
  n->PageCountBak = o->PageCountBak;
  n->compressMode = o->compressMode;
  n->IsPrinterTestApp = o->IsPrinterTestApp;
  n->JobStartTick = o->JobStartTick;
  n->JobSize = o->JobSize;
  n->JobChecksum = o->JobChecksum;
  std::memcpy(n->JobDocName, o->JobDocName, sizeof(n->JobDocName));
  std::memcpy(n->BitCountTbl, o->BitCountTbl, sizeof(n->BitCountTbl));
  n->CopyIndex = o->CopyIndex;
  n->OverlayHDC = o->OverlayHDC;
  // Job buffers move to the new record.
  n->outCmdBuf = o->outCmdBuf;
  o->outCmdBuf = nullptr;
  n->lpWM = o->lpWM;
  n->lpWMTwin = o->lpWMTwin;
  o->lpWM = o->lpWMTwin = nullptr;
  std::memcpy(n->TwinBuf, o->TwinBuf, sizeof(n->TwinBuf));
  std::memset(o->TwinBuf, 0, sizeof(o->TwinBuf));
  n->TwinBufIdx = o->TwinBufIdx;
  n->NUPRingIdx = o->NUPRingIdx;
  n->GraphSurf = o->GraphSurf;
  n->GraphSurf_Twin = o->GraphSurf_Twin;
  o->GraphSurf = o->GraphSurf_Twin = nullptr;
  // 4: the pages' paper
  if (started) {
    n->ImageProcType = o->ImageProcType;
    n->m_PaperID = o->m_PaperID;
    n->m_PaperWidth = o->m_PaperWidth;
    n->m_PaperLength = o->m_PaperLength;
    n->FitToPage = o->FitToPage;
    n->ScaleToPage = o->ScaleToPage;
    n->ScaleOption = o->ScaleOption;
    n->BookletMode = o->BookletMode;
    n->DuplexMode = o->DuplexMode;
    n->DuplexEnable = o->DuplexEnable;
    n->WorkPaperSize = o->WorkPaperSize;
    // Recomputes the working paper from the carried paper fields. This also overwrites the
    // ScaleToPage copied just above.
    n->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(n));
  }
  // 5: geometry of the new settings
  Page_CalScaleRatio(n);
  const DEVMODEW& dm = n->dm.dm;
  Lres_CalPaperFormat(n->PaperList, dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, dm.dmOrientation,
                      static_cast<int>(n->resolutionID), DEF_SCALE_UNIT, static_cast<int>(n->NUP),
                      static_cast<int>(n->PageMargin), &n->curPaper);
  CopyPaperFormat(n);
  Enable_ResetPaperFormat(n);
  SetFeeding(n);
  Enable_CalBandSzInfo(n);
  // From here on, copies, collation and security from the old record override the values from the
  // new settings for the rest of the document.
  n->cCopies = o->cCopies;
  n->epPageCollate = o->epPageCollate;
  n->epPageReverse = o->epPageReverse;
  n->SecLevel = o->SecLevel;
  std::memcpy(n->SecID, o->SecID, sizeof(n->SecID));
  std::memcpy(n->SecPassWord, o->SecPassWord, sizeof(n->SecPassWord));
  n->HoldLimit = o->HoldLimit;
  n->AccountingEnable = o->AccountingEnable;
  std::memcpy(n->ActName, o->ActName, sizeof(n->ActName));
  std::memcpy(n->ActPWD, o->ActPWD, sizeof(n->ActPWD));
  n->JobId = o->JobId;
  n->m_SurfaceSelect = o->m_SurfaceSelect;
  n->WM = o->WM;
  n->ThreadJBIGMax = o->ThreadJBIGMax;
  n->EnableThreadJBIG = o->EnableThreadJBIG;
  // 6: watermark file
  std::memcpy(n->wmFileName, o->wmFileName, sizeof(n->wmFileName));
  const bool wm = (n->devFlags & (PDEV_TEXT_WM | PDEV_IMAGE_WM)) != 0;
  // The watermark file is rebuilt only mid-document when the paper size or orientation changed.
  // N-up or fitting uses the output size, else the drawing size. If the build fails, the carried
  // name stays.
  if (wm && started && (n->dm.dm.dmPaperSize != o->dm.dm.dmPaperSize || n->orientation != o->orientation)) {
    WCHAR file[MAX_PATH] = {};
    if (MISC_GetPathName(file, MAX_PATH, FILE_TEMP_BMP)) {
      const bool out = n->NUP > 1 || n->FitToPage;
      if (WM_CreateWMFile(file, out ? n->outXPhys : n->XPhys, out ? n->outYPhys : n->YPhys, n,
                          (n->devFlags & PDEV_TEXT_WM) != 0))
        CopyWide(n->wmFileName, MAX_PATH, file);
    }
  }
  // 7: empty slots, page counts carried
  for (PageJob& slot : n->PageJobs) slot = PageJob{};
  n->m_JobData.m_CurPage = o->m_JobData.m_CurPage.load();
  n->m_JobData.PageCount = o->m_JobData.PageCount.load();
  n->m_JobData.m_FinishCount = o->m_JobData.m_FinishCount.load();
  n->m_JobData.LastDuplexOut = o->m_JobData.LastDuplexOut;
  n->m_JobData.value = o->m_JobData.value;
  n->ExitAllThread = 0;
  n->m_JobData.hJBIGThread = nullptr;
  n->m_JobData.SlotCount = n->ThreadJBIGMax;
  // The old slots are empty now; its page count need not match any more.
  // 8: print order
  if (n->DriverFeature & DRVF_OKTAV_ATM) {
    n->OkvinWorkType = o->OkvinWorkType;
    std::memcpy(n->AuthCode, o->AuthCode, sizeof(n->AuthCode));
    std::memcpy(n->OrderNo, o->OrderNo, sizeof(n->OrderNo));
    std::memcpy(n->AppIp, o->AppIp, sizeof(n->AppIp));
    std::memcpy(n->AppPort, o->AppPort, sizeof(n->AppPort));
    std::memcpy(n->NotifyUrl, o->NotifyUrl, sizeof(n->NotifyUrl));
    std::memcpy(n->CheckUrl, o->CheckUrl, sizeof(n->CheckUrl));
    std::memcpy(n->PrintTypeText, o->PrintTypeText, sizeof(n->PrintTypeText));
    std::memcpy(n->PATHNAME, o->PATHNAME, sizeof(n->PATHNAME));
    if (o->OrderNo[0]) {
      n->ATM_COPIES = o->ATM_COPIES;
      if (n->ATM_COPIES) n->cCopies = n->ATM_COPIES;
      n->OrderDuplex = o->OrderDuplex;
      n->OrderDuplexType = o->OrderDuplexType;
    }
  }
  // 9
  SetQuick2Page(n);
  n->fMySpool = static_cast<DWORD>(Enable_SaveToFileCheck(n));
  // The old record no longer runs a document.
  o->devFlags &= ~PDEV_JOB_STARTED;
  return TRUE;
}

DeviceRecord* ValidatePDEVFromSurfObj(SURFOBJ* pso) {
  // Each failed check logs and sets its own last error before returning null.
  if (!pso) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Null Pso");
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DeviceRecord* dev = reinterpret_cast<DeviceRecord*>(pso->dhpdev);
  if (!dev) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "NULL lpDevice");
    SetLastError(ERROR_INVALID_ACCESS);
    return nullptr;
  }
  if (dev->BeginID != PDEV_BEGIN_ID) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Invalid PDEV Begin ID (%08lx)", static_cast<unsigned long>(dev->BeginID));
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (dev->size != sizeof(DeviceRecord)) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Invalid PDEV size (%ld)", static_cast<long>(dev->size));
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (dev->EndID != PDEV_END_ID) {
    DBG_TagErr("ValidatePDEVFromSurfObj", "Invalid PDEV End ID (%08lx)", static_cast<unsigned long>(dev->EndID));
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // An aborted job sets PDEV_MY_SPOOL, and the call is refused.
  if (EngCheckAbort(pso)) {
    dev->devFlags |= PDEV_MY_SPOOL;
    DBG_TagErr("ValidatePDEVFromSurfObj", "EngCheckAbort returns TRUE");
    return nullptr;
  }
  // Cancellation is checked only during a document. It sets ExitAllThread for the page threads and
  // refuses the call.
  if ((dev->devFlags & PDEV_JOB_STARTED) && Page_IsJobCancel(dev, dev->JobId)) {
    dev->ExitAllThread = 1;
    return nullptr;
  }
  return dev;
}
