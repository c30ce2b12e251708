// Filling the device record: the settings record, the printer description
// in printer data and the printer's feature report give the record its
// paper, resolution, halftone, duplex, colour and job limits; the engine's
// GDIINFO and DEVINFO are answered from it; band sizes and paper geometry
// are derived from it.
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

// Network helpers of the printer interface (wake-up of sleeping network
// printers); used when present in the link.
BOOL MISC_GetPrinterInfo(HANDLE hPrinter, SHORT* isNetwork, LPWSTR portName, LPWSTR hostAddress)
    __attribute__((weak));
// These are weak symbols: each address is null when the helper is not linked, and
// Enable_FillDevData tests each one before calling it.
BOOL MISC_IsSameSegment(HANDLE hPrinter) __attribute__((weak));
int Broadcast(void* context) __attribute__((weak));
int SendRemoteWeakup(LPCWSTR hostAddress) __attribute__((weak));

namespace {

// Default printable-area values, overwritten by the printer description when it supplies them.
// Entries 0 and 1 clamp the paper width, and entries 2 and 3 clamp the paper length.
const LONG kDefaultPrintArea[8] = {1100, 2159, 1500, 3356, 1820, 2159, 2570, 2970};

bool IsOneBit(const DeviceRecord* dev) { return EPTYPE_BPP(dev->epType) == 1; }

// The output is emptied first, so a missing handle or a failed read leaves an empty string. The
// size passed is in bytes (cch × sizeof(WCHAR)).
void ReadPrinterString(HANDLE hPrinter, const char16_t* name, WCHAR* out, DWORD cch) {
  out[0] = 0;
  if (hPrinter) MISC_GetPrinterDataString(hPrinter, name, out, cch * sizeof(WCHAR));
}

// Scans up to the -1 terminator. A code that is not found gives the first row's printer ID.
SHORT LookupPrinterId(const TrayMediaEntry* table, int code) {
  for (int i = 0; table[i].code != -1; ++i)
    if (table[i].code == code) return table[i].printerId;
  return table[0].printerId;
}

// Reads the incoming record's resolution only when its stated size covers it.
DWORD IncomingResolution(const DEVMODEW* in) {
  // Returns code 3 when there is no record, or when its stated dmSize stops before dmYResolution,
  // so that field is never read beyond the record.
  if (!in || in->dmSize < offsetof(DEVMODEW, dmYResolution) + sizeof(in->dmYResolution)) return 3;
  return LocateResCode(in->dmPrintQuality, in->dmYResolution);
}

// Used only for the summary log.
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

}  // namespace

// An index that is not found or is out of range falls back to entry 0, so a valid entry is always
// returned.
const PaperEntry* Enable_PaperOf(const DeviceRecord* dev, int code) {
  int idx = Lib_LocatePaperFormatIdx(dev->PaperList, code);
  if (idx < 0 || idx >= MAX_PAPER_LIST) idx = 0;
  return &dev->PaperList[idx];
}

int Enable_DoubleSizePaper(const DeviceRecord* dev, int code) { return Enable_PaperOf(dev, code)->doubleCode; }

// The flag is set when every condition holds and cleared otherwise, so each call reflects the
// current settings.
void Enable_SetQuick2Page(DeviceRecord* dev) {
  const bool on = !(dev->DriverFeature & DRVF_FAX) && dev->DuplexEnable && dev->DuplexMode != DUPLEX_MANUAL &&
                  !dev->BookletMode && dev->Accessory && !dev->epPageReverse && dev->SecLevel == 0 &&
                  !dev->JobBuildEnable;
  if (on) dev->devFlags |= PDEV_QUICK2PAGE_ONECOPY;
  else dev->devFlags &= ~PDEV_QUICK2PAGE_ONECOPY;
}

// Custom paper (DMPAPER_USER or 0) gets attribute 0x200. Feeding is 1 on long-paper drivers;
// otherwise it is 2 when the length is less than the width, e.g. 2970 wide by 2100 long. Listed
// paper takes its entry's attribute and feeding, with a feeding of 0 read as 1.
void Enable_SetFeeding(DeviceRecord* dev) {
  const int code = dev->WorkPaperSize;
  if (code == DMPAPER_USER || code == 0) {
    dev->PaperAttr = 0x200;
    if (dev->DriverFeature & DRVF_LONG_PAPER) dev->feeding = 1;
    else dev->feeding = dev->dm.dm.dmPaperLength < dev->dm.dm.dmPaperWidth ? 2 : 1;
    DBG_Msg(DBG_INFO, "CUSTOM_PAPER!");
    return;
  }
  const PaperEntry* e = Enable_PaperOf(dev, code);
  dev->PaperAttr = e->attrib;
  dev->feeding = e->feeding ? e->feeding : 1;
}

// Takes the output, drawing and paper sizes of the current paper format
// into the device record.
void CopyPaperFormat(DeviceRecord* dev) {
  // These are plain copies. Enable_ResetPaperFormat, which both callers run next, scales, rounds
  // and swaps these fields in place, so running it without a fresh copy first would apply the
  // change twice.
  dev->outXPhys = static_cast<DWORD>(dev->curPaper.outXPhys);
  dev->outYPhys = static_cast<DWORD>(dev->curPaper.outYPhys);
  dev->XPhys = static_cast<DWORD>(dev->curPaper.XPhys);
  dev->YPhys = static_cast<DWORD>(dev->curPaper.YPhys);
  dev->XPrintingOffset = static_cast<DWORD>(dev->curPaper.XPrintingOffset);
  dev->YPrintingOffset = static_cast<DWORD>(dev->curPaper.YPrintingOffset);
  dev->XPaperSize = static_cast<DWORD>(dev->curPaper.XPaperSize);
  dev->YPaperSize = static_cast<DWORD>(dev->curPaper.YPaperSize);
}
// Returns 0 only when no halftone table can be fetched; otherwise it returns 1. Steps depend on
// earlier ones: the resolution is set before the halftone choice, epType before the thread count,
// WorkPaperSize before N-up scaling, and imgScale before the paper geometry.
int Enable_FillDevData(HANDLE hPrinter, DeviceRecord* dev, const void* incomingRecord, LPCWSTR printerName) {
  DBG_Scope scope("Enable_FillDevData");
  const DWORD start = GetTickCount();
  const DEVMODEW* incoming = static_cast<const DEVMODEW*>(incomingRecord);

  // 1-3: features and driver type
  dev->DriverFeature = hPrinter ? MISC_GetPrinterDataDWORD(hPrinter, u"DriverFeature", 0) : 0;
  MISC_DisplayDriverFeature(dev->DriverFeature);
  dev->PrinterFeature = hPrinter ? GetFeatureCapability(hPrinter) : 0;
  const DWORD df = dev->DriverFeature;
  // The order of the tests sets precedence: XL, then PS, then fax, then the default.
  dev->DriverType = (df & DRVF_XL) ? 2050 : (df & DRVF_PS) ? 4098 : (df & DRVF_FAX) ? 513 : 257;
  const bool usbPort = (dev->PortName[0] == u'u' || dev->PortName[0] == u'U') &&
                       (dev->PortName[1] == u's' || dev->PortName[1] == u'S') &&
                       (dev->PortName[2] == u'b' || dev->PortName[2] == u'B');
  // A port is not USB unless its name starts with "usb" in any case. Types 2050 (0x802) and 4098
  // (0x1002) have bit 1 set, so XL and PS are never network printers. Fax (513) and the default
  // type (257) on a non-USB port are.
  dev->IsNetPrinter = (!usbPort && !(dev->DriverType & 2)) ? 1 : 0;

  // 4-5: description values
  ReadPrinterString(hPrinter, u"wmINIFile", dev->wmINIFile, MAX_PATH);
  ReadPrinterString(hPrinter, u"wmAppName", dev->SMExePath, MAX_PATH);
  LONG area[8];
  std::memcpy(area, kDefaultPrintArea, sizeof(area));
  if (hPrinter) MISC_FillPrintableArea(hPrinter, area);
  // Negative area values from the description are clamped to 0.
  for (int i = 0; i < 8; ++i) dev->PrintArea[i] = static_cast<DWORD>(std::max<LONG>(area[i], 0));
  // Long-paper and fax drivers get no page margin, which overrides any debug value.
  if (df & (DRVF_LONG_PAPER | DRVF_FAX)) dev->PageMargin = 0;
  dev->Language = hPrinter ? (MISC_GetPrinterDataDWORD(hPrinter, u"Language", 0) & 0xFFFF) : 0;
  WCHAR paperText[260] = {};
  ReadPrinterString(hPrinter, u"DriverPaperFormat", paperText, 260);
  if (MISC_FillPaperFromINF(df, paperText, dev->PaperList, g_PaperTable) <= 0) {
    // No paper list in the printer description: every built-in paper is
    // usable, so that the page geometry never comes from an empty entry.
    int n = 0;
    // Bounded by both the table size and the list size. A -1 terminator is written after the last
    // row copied.
    for (; n < PAPER_TABLE_ROWS && n < LIST_MAX_ROWS && g_PaperTable[n].code != -1; ++n) {
      dev->PaperList[n] = g_PaperTable[n];
      dev->PaperList[n].enabled = 1;
      dev->PaperList[n].feeding = 1;
    }
    dev->PaperList[n].code = -1;
  }

  // 6: feature fix-ups and markers
  if ((df & DRVF_QX7) && (df & DRVF_A3)) dev->PrinterFeature |= 0x20;
  // Bit 0x2000 clears the fallback even when 0x80 or 0x400 set it.
  dev->Fallback1200 = (dev->PrinterFeature & 0x80) || (dev->PrinterFeature & 0x400) ? 1 : 0;
  if (dev->PrinterFeature & 0x2000) dev->Fallback1200 = 0;
  // ValidatePDEV accepts the record only from here on.
  dev->BeginID = PDEV_BEGIN_ID;
  dev->EndID = PDEV_END_ID;
  dev->size = sizeof(DeviceRecord);
  // Flags are reset here and set again by the steps that follow.
  dev->devFlags = 0;

  // 7-9: resolution and halftone cell
  dev->resolutionID = IncomingResolution(incoming);
  dev->IsPrinterTestApp = MISC_IsPrinterTestApp() ? 1 : 0;
  Enable_SelectHalftoneType(dev, Drv_GetOSVersion());
  // Any earlier table is freed before the fetch, so repeated fills do not leak.
  delete[] dev->Halftone_tbl;
  dev->Halftone_tbl = nullptr;
  if (!MISC_GetHalftoneTable(dev->HalftoneType, &dev->ClusterWidth, &dev->ClusterHeight, &dev->Halftone_tbl)) {
    DBG_Msg(DBG_ERROR, "MISC_GetHalftoneTable fail!");
    return 0;
  }
  DWORD cw = 0, ch = 0;
  // A custom halftone file, when present, replaces both the table and its cell size.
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
  // Only a network printer with feature bit 0x1000 and the linked helper is woken. The helper's
  // network answer replaces IsNetPrinter. A printer on the same segment gets a broadcast; any
  // other gets a remote wake-up sent to the address just read.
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
  if (DBG_Enabled() && hPrinter) {
    dev->ApplyHalftone = MISC_GetPrinterDataDWORD(hPrinter, u"ApplyHalftone", 1);
    // With halftoning off, output is 24 bpp, and Enable_FillDevCaps sets every cell to 128.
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
  // Enable_SetFeeding reads WorkPaperSize, so it must follow this line.
  dev->WorkPaperSize = static_cast<SHORT>(Page_PaperSizeCheck(dev));
  Enable_SetFeeding(dev);

  // 16: N-up and duplex
  dev->NUP = pdm.NUP ? pdm.NUP : 1;
  dev->NUPBorder = pdm.NUPBorder;
  dev->NUPLayoutStyle = static_cast<DWORD>(std::max(pdm.NUPLayoutStyle, 1));
  dev->DuplexEnable = static_cast<SHORT>(Page_DuplexEnableCheck(dev));
  dev->DuplexMode = static_cast<SHORT>(Lib_GetDuplexMode(dev->DuplexEnable, dm.dmDuplex, pdm.DuplexEx));
  if (dev->NUP > 1) {
    DBG_Msg(DBG_INFO, "GDI Fit page on, for NUP");
    dev->ImageProcType = 2;
    dev->epType = EPTYPE_24BPP;
    if (!(df & DRVF_FIXED_PAPER)) {
      dev->FitToPage = 1;
      dev->ScaleOption = SCALE_FITTOPAGE;
    }
    // The user's own fit-to-page target from step 12 is kept; otherwise the job scales to the
    // working paper.
    if (pdm.ScaleOption != SCALE_FITTOPAGE) dev->ScaleToPage = static_cast<DWORD>(dev->WorkPaperSize);
  }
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
  // Booklet printing is forced to a borderless 2-up fit-to-page. The no-reduction variant scales
  // to the double-size paper and clears ScaleOption, but only when such a paper exists.
  if (dev->BookletMode) {
    dev->NUP = 2;
    dev->NUPBorder = 0;
    dev->NUPLayoutStyle = 1;
    dev->FitToPage = 1;
    dev->ScaleOption = SCALE_FITTOPAGE;
    if (pdm.ScaleOption != SCALE_FITTOPAGE) dev->ScaleToPage = static_cast<DWORD>(dm.dmPaperSize);
    if (dev->BookletMode == DUPLEX_BOOKLET_NOREDUCE) {
      const int dbl = Enable_DoubleSizePaper(dev, dm.dmPaperSize);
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
  Page_CalScaleRatio(dev);
  if (dev->imgScale > DEF_SCALE_UNIT) dev->devFlags |= PDEV_SCALE_UP;
  if (dev->imgScale < DEF_SCALE_UNIT) dev->devFlags |= PDEV_SCALE_DOWN;

  // 18: security, accounting, copies, order, trays
  if ((dev->PrinterFeature & 0x02) && pdm.SecuryEnable) {
    dev->SecLevel = static_cast<DWORD>(pdm.SecuryMode == 2 ? 2 : 1);
    lstrcpynW(dev->SecID, pdm.SecID, 34);
    lstrcpynW(dev->SecPassWord, pdm.SecPWD, 17);
    dev->HoldLimit = pdm.SecRemoveFile;
  }
  dev->AccountingEnable = pdm.AccountingEnable;
  if (pdm.AccountingEnable) {
    lstrcpynW(dev->ActName, pdm.ActName, 29);
    lstrcpynW(dev->ActPWD, pdm.ActPWD, 29);
  }
  // The larger of the two copy counts, at least 1. Security and fax jobs print one copy.
  dev->cCopies = static_cast<DWORD>(std::max<int>(std::max<int>(pdm.Copies, dm.dmCopies), 1));
  if (dev->SecLevel || (df & DRVF_FAX)) dev->cCopies = 1;
  dev->epPageCollate = (dm.dmCollate == 1 || pdm.Collate == 1 || (df & DRVF_LONG_PAPER)) ? 1 : 0;
  dev->epPageReverse = pdm.ReverseOrder ? 1 : 0;
  if (dev->BookletMode) {
    dev->epPageReverse = 0;
    dev->epPageCollate = 1;
  }
  dev->CollateType = pdm.CollateType;
  dev->JobBuildEnable = pdm.JobBuildEnable;
  dev->FlushJobBuildData = 0;
  // The spool decision is made while cCopies still holds the requested count. For example,
  // collated ×3 spools even though feature bit 0x04 reduces the count to 1 just after.
  dev->fMySpool = static_cast<DWORD>(Enable_SaveToFileCheck(dev));
  if (dev->fMySpool) dev->devFlags |= PDEV_MY_SPOOL;
  if (!dev->epPageCollate) dev->cCopies = 1;
  else if (dev->PrinterFeature & 0x04) dev->cCopies = 1;
  dev->WMBGApply = pdm.WMBGApply;
  dev->WMRed = pdm.WMRed;
  // Density is held to the range 1..7 for the gamma table in Enable_FillDevCaps.
  dev->density = static_cast<DWORD>(std::clamp(pdm.Density, 1, 7));
  dev->TonerSaving = pdm.TonerSaving;
  dev->negative = pdm.Negative;
  dev->TrayCode = LookupPrinterId(g_TrayTable, dm.dmDefaultSource);
  dev->MediaCode = LookupPrinterId(g_MediaTable, static_cast<int>(dm.dmMediaType));

  // 19: paper geometry
  Lres_CalPaperFormat(dev->PaperList, dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, dm.dmOrientation,
                      static_cast<int>(dev->resolutionID), DEF_SCALE_UNIT, static_cast<int>(dev->NUP),
                      static_cast<int>(dev->PageMargin), &dev->curPaper);
  // The geometry is copied and then rescaled; see CopyPaperFormat.
  CopyPaperFormat(dev);
  Enable_ResetPaperFormat(dev);

  // 20-21
  if ((df & DRVF_OKTAV_ATM) && hPrinter) dev->OkvinWorkType = MISC_GetPrinterDataDWORD(hPrinter, u"AtmMode", 0);
  Enable_SetQuick2Page(dev);

  // 22: summary
  const char* paperName = nullptr;
  // Scans the whole table, so the last matching code names the paper.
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

// Fills GDIINFO from the record. On 1 bpp it reports the output size and a logical dpi scaled by
// imgScale. The halftone cell is rewritten in place, so each call transforms the table's current
// values. At most size bytes are copied, and the reported resolution is saved in the record.
int Enable_FillDevCaps(DeviceRecord* dev, ULONG size, void* buffer) {
  DBG_Scope scope("Enable_FillDevCaps");
  if (!dev || !buffer) return 0;
  GDIINFO gi = {};
  const int row = LocateResTblInx(static_cast<int>(dev->resolutionID));
  const int xdpi = g_ResolutionTable[row].xdpi, ydpi = g_ResolutionTable[row].ydpi;
  const bool oneBit = IsOneBit(dev);
  gi.ulVersion = GDIINFO_VERSION_NT5;
  gi.ulTechnology = DT_RASPRINTER_DDI;
  gi.ulHorzRes = oneBit ? dev->outXPhys : dev->XPhys;
  gi.ulVertRes = oneBit ? dev->outYPhys : dev->YPhys;
  const double mm = static_cast<double>(25.4f);
  // Size in mm = pixels × 25.4 / dpi, rounded down. For example, 4960 pixels at 600 dpi give
  // 209.97, reported as 209.
  gi.ulHorzSize = static_cast<ULONG>(std::floor(gi.ulHorzRes * mm / xdpi));
  gi.ulVertSize = static_cast<ULONG>(std::floor(gi.ulVertRes * mm / ydpi));
  gi.cBitsPixel = 24;
  gi.cPlanes = 1;
  gi.ulNumColors = MISC_IsDTM() ? 0x1000000 : 0xFFFFFFFF;
  gi.ulLogPixelsX = static_cast<ULONG>(xdpi);
  gi.ulLogPixelsY = static_cast<ULONG>(ydpi);
  if (oneBit) {
    // Example: 600 dpi with an imgScale of 1200 gives 600 × 1200 / 1000 = 720.
    gi.ulLogPixelsX = static_cast<ULONG>(static_cast<long long>(xdpi) * dev->imgScale / 1000);
    gi.ulLogPixelsY = static_cast<ULONG>(static_cast<long long>(ydpi) * dev->imgScale / 1000);
  }
  gi.ulDACRed = gi.ulDACGreen = gi.ulDACBlue = 8;
  gi.ulAspectX = static_cast<ULONG>(xdpi);
  gi.ulAspectY = static_cast<ULONG>(ydpi);
  // Gives the smallest r with r² at least x² + y², with the loops correcting any floating error.
  // For 600 and 600: sq = 720000 and sqrt ≈ 848.5. Truncated to 848, whose square 719104 is too
  // small, so r becomes 849.
  const long long sq = static_cast<long long>(xdpi) * xdpi + static_cast<long long>(ydpi) * ydpi;
  long long r = static_cast<long long>(std::sqrt(static_cast<double>(sq)));
  while (r * r < sq) ++r;
  while (r > 0 && (r - 1) * (r - 1) >= sq) --r;
  gi.ulAspectXY = static_cast<ULONG>(r);
  gi.xStyleStep = gi.yStyleStep = 1;
  // Example: 600 dpi gives 24.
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
    // Toner saving uses gamma level 2 in place of the density.
    MISC_CreateGammaTable(gamma, dev->TonerSaving ? 2 : static_cast<int>(dev->density));
    const DWORD n = dev->ClusterWidth * dev->ClusterHeight;
    for (DWORD i = 0; i < n; ++i) {
      BYTE& v = dev->Halftone_tbl[i];
      if (!dev->ApplyHalftone) {
        v = 128;
      } else if (!oneBit) {
        // For deeper output the value is held to 1..254 and inverted. A gamma result of 0 becomes
        // 255, and 255 becomes 2.
        int t = gamma[v];
        if (t == 0) t = 1;
        if (t == 255) t = 254;
        v = static_cast<BYTE>(256 - t);
      } else {
        // On 1 bpp, a zero threshold is raised to 1.
        v = gamma[v] ? gamma[v] : 1;
      }
    }
  }
  // All three pattern pointers refer to the record's own table, which FreeRecord releases.
  gi.pHTPatA = gi.pHTPatB = gi.pHTPatC = dev->Halftone_tbl;
  std::memcpy(buffer, &gi, std::min<ULONG>(size, sizeof(GDIINFO)));
  dev->ulHorzRes = gi.ulHorzRes;
  dev->ulVertRes = gi.ulVertRes;
  return 1;
}

// Chooses the graphics caps by TextAsBlack or twin colour. It replaces any previous palette with
// one for the bit depth and sets PDEV_CAPS_DONE. If palette creation fails, it returns 0 with
// hpalDefault left null.
int Enable_FillDevInfo(DeviceRecord* dev, ULONG size, void* buffer) {
  DBG_Scope scope("Enable_FillDevInfo");
  if (!dev || !buffer) return 0;
  DEVINFO di = {};
  di.flGraphicsCaps = (dev->TextAsBlack || dev->TwinColorEnable) ? 0x60002430 : 0x7000A430;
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
        // A linear gray ramp. With 16 entries the step is 17: 0, 17, 34 … 255.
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
  // The bit depth is read before the orientation bits in epType are replaced below.
  const DWORD b = EPTYPE_BPP(dev->epType);
  const bool deep = b == 24 || b == 8;
  // 24 and 8 bpp bands cover the drawing size; other depths cover the output size.
  const DWORD W = deep ? dev->XPhys : dev->outXPhys;
  const DWORD H = deep ? dev->YPhys : dev->outYPhys;
  dev->epType = (dev->epType & 0xFFFF0000u) | (dev->orientation == 2 ? EPTYPE_LANDSCAPE : EPTYPE_PORTRAIT);
  // Example: W = 4960 gives n = 4977/32 = 155 and a band width of 4960. At 24 bpp, stripeBytes =
  // 96 × 155 = 14880.
  const DWORD n = (W + 17) / 32;
  dev->bandBufW = 32 * n;
  switch (b) {
    case 24: dev->stripeBytes = 96 * n; break;
    case 16: dev->stripeBytes = 64 * n; break;
    case 8: dev->stripeBytes = 32 * n; break;
    case 4: dev->stripeBytes = 16 * n; break;
    default: dev->stripeBytes = 4 * n; break;
  }
  // The budget of rows that fit in 16 MB. For example, 16777216/14880 = 1127. When n is 0, the
  // page height is used.
  const DWORD height = dev->stripeBytes ? 16777216u / dev->stripeBytes : H;
  dev->BandFitsPage = 0;
  if (height >= H) {
    dev->bandBufH = H;
    dev->BandFitsPage = 1;
  } else {
    // Picks the smallest divisor of H at or above H/height. Example: H = 7008 gives 7008/1127 = 6,
    // which divides 7008, so bands are 1168 rows high. When no divisor below H exists, the row
    // budget is used.
    DWORD i = std::max<DWORD>(H / std::max<DWORD>(height, 1), 1);
    while (i < H && H % i) ++i;
    if (i < H) {
      dev->bandBufH = H / i;
      if (i == 1) dev->BandFitsPage = 1;
    } else {
      dev->bandBufH = height;
    }
  }
  if (!dev->bandBufH) dev->bandBufH = 1;
  dev->bandBufSz = dev->stripeBytes * dev->bandBufH;
  // Deeper bands grow by (imgScale + 1000)/1000 in integer steps. imgScale 1000 and 1500 both give
  // ×2; 2000 gives ×3.
  if (b > 1) dev->bandBufSz *= static_cast<DWORD>((std::max<int>(dev->imgScale, 0) + 1000) / 1000);
  dev->BandOrgX = dev->BandOrgY = 0;
  DBG_Msg(DBG_INFO, "stripeBytes = %u, bandBufH = %u, bandBufSz = %u", dev->stripeBytes, dev->bandBufH,
          dev->bandBufSz);
}

void Enable_ResetPaperFormat(DeviceRecord* dev) {
  // A non-positive scale falls back to DEF_SCALE_UNIT.
  const long long s = dev->imgScale > 0 ? dev->imgScale : DEF_SCALE_UNIT;
  auto scaled = [s](DWORD v) { return static_cast<DWORD>(v * s / 1000); };
  dev->outXPhys = scaled(dev->outXPhys);
  dev->outYPhys = scaled(dev->outYPhys);
  // The paper size and offsets are scaled only on 1 bpp, where Enable_FillDevCaps reports them.
  if (IsOneBit(dev)) {
    dev->XPaperSize = scaled(dev->XPaperSize);
    dev->YPaperSize = scaled(dev->YPaperSize);
    dev->XPrintingOffset = scaled(dev->XPrintingOffset);
    dev->YPrintingOffset = scaled(dev->YPrintingOffset);
  }
  // Rounds down to a multiple of 32, e.g. 4961 becomes 4960.
  dev->XPhys &= ~31u;
  dev->YPhys &= ~31u;
  dev->outXPhys &= ~31u;
  dev->outYPhys &= ~31u;
  // Landscape swaps width and height after rounding; the printing offsets are not swapped.
  if (dev->orientation == 2) {
    std::swap(dev->XPhys, dev->YPhys);
    std::swap(dev->outXPhys, dev->outYPhys);
    std::swap(dev->XPaperSize, dev->YPaperSize);
  }
}

// The pages are spooled for job build, reverse order, collated multiple copies, or duplex with the
// accessory. The settings are logged, and 1 or 0 is returned.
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
