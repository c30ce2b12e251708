// The description defaults: the "DefaultDM" set and the defaults that the
// printer's features give a new working record.
#include <string.h>

#include <string>

#include "dbglog.h"
#include "misc.h"
#include "uidrv.h"

void MISC_ParseDefaultSet(LPCWSTR text, DefaultSet* set) {
  if (!set) return;
  *set = DefaultSet{0, 1, 0, 300, 0, 3, 0};
  long v[7];
  int n = Desc_ParseListText(text, v, 7);
  for (int i = 0; i < n; ++i) {
    switch (i) {
      // Only the low byte is kept, so 257 becomes 1.
      case 0: set->TextAsBlack = static_cast<uint8_t>(v[i] & 0xFF); break;
      case 1: set->QualityMode = static_cast<int16_t>(v[i]); break;
      case 2: set->CustomFeature = static_cast<uint8_t>(v[i] & 0xFF); break;
      case 3: set->PJLTimeOut = static_cast<uint16_t>(v[i]); break;
      case 4: set->fwDriverCompare = static_cast<uint32_t>(v[i]); break;
      case 5: set->Density = static_cast<uint32_t>(v[i]); break;
      case 6: set->ScaleOption = static_cast<int16_t>(v[i]); break;
    }
  }
}

void MISC_FillDefaultSet(HANDLE hPrinter, DefaultSet* set) {
  DBG_Scope scope("MISC_FillDefaultSet");
  if (!hPrinter || !set) return;
  WCHAR text[DESC_STRING_CHARS] = {};
  MISC_GetPrinterDataString(hPrinter, u"DefaultDM", text, DESC_STRING_BYTES);
  DBG_Msg(DBG_INFO, "DefaultDM %s", plat::ToUtf8(text).c_str());
  MISC_ParseDefaultSet(text, set);
}

// Order matters: feature bits, then ComponentID, then the description defaults, then the source
// and paper choices, where later blocks override earlier ones.
void PSUI_DefaultDevmodeByFeature(HANDLE hPrinter, UIDATA* ui) {
  DBG_Scope scope("PSUI_DefaultDevmodeByFeature");
  (void)hPrinter;
  if (!ui) return;
  const DWORD f = ui->DriverFeature;
  const DefaultSet& set = ui->defaultSet;
  DEVMODEW& dm = ui->env.dm;
  PRIVDEVMODE& p = ui->env.pdm;

  if (f & DF_TWIN_COLOR) p.TwinColorEnable = 1;
  p.FixedPaperSize = (f & DF_CHANGE_PAPER_SIZE) ? 0 : 1;
  if (f & DF_SORTING) p.CollateType = 1;

  std::u16string name(ui->szDevName);
  HANDLE printer = nullptr;
  if (!name.empty() && OpenPrinterW(name.data(), &printer, nullptr)) {
    DWORD component = MISC_GetPrinterDataDWORD(printer, u"ComponentID", 0);
    // A stored ComponentID of 0 leaves the record's value; others are truncated to one byte.
    if (component != 0) p.ComponentID = static_cast<uint8_t>(component);
    ClosePrinter(printer);
  }
  if (f & (DF_UNKNOWN_SIGNATURE | DF_FAKE_PRINTER)) p.dwPrivDATA = PRIVDATA_SIGNATURE_Q;

  // The description defaults, each only within the range the settings
  // record allows (a damaged "DefaultDM" leaves the record's default).
  if (set.QualityMode >= 0 && set.QualityMode <= 2) p.QualityMode = set.QualityMode;
  // TextAsBlack is kept only in QualityMode 0, and only for the value 1.
  p.TextAsBlack = p.QualityMode != 0 ? 0 : (set.TextAsBlack == 1 ? 1 : 0);
  p.CustomFeature = set.CustomFeature;
  if (set.PJLTimeOut >= 60 && set.PJLTimeOut <= 1800) p.PJLTimeOut = set.PJLTimeOut;
  p.fwDriverCompare = set.fwDriverCompare;
  // Unlike the neighbouring fields, an out-of-range Density does not keep the record's value but
  // falls back to 4.
  p.Density = (set.Density >= 1 && set.Density <= 7) ? static_cast<int32_t>(set.Density) : 4;
  if (set.ScaleOption >= 0 && set.ScaleOption <= 2) p.ScaleOption = set.ScaleOption;
  // Fit-to-page scaling clears TextAsBlack, even when the description asks for it.
  if (p.TextAsBlack == 1 && p.ScaleOption == SCALE_FITTOPAGE) p.TextAsBlack = 0;

  // DF_XL takes precedence over DF_PS.
  if (f & DF_XL) {
    dm.dmDefaultSource = 257;
  } else if (f & DF_PS) {
    dm.dmDefaultSource = 265;
  }
  // Long paper runs after the XL and PS choice, so its manual source wins.
  if (f & DF_LONG_PAPER) {
    dm.dmCollate = 1;
    dm.dmPaperSize = 272;
    dm.dmDefaultSource = DMBIN_MANUAL;
  }
  // Fax runs last, so its A4 paper size replaces the long-paper size when both bits are set.
  if (f & DF_FAX) {
    p.Faxdpi = 3;
    p.enableCoverPage = 2;
    p.enableDelayTime = 0;
    p.DelayTime = 0;
    p.DelayTimeHour = 0;
    p.DelayTimeMin = 0;
    dm.dmPaperSize = DMPAPER_A4;
  }
  DBG_Msg(DBG_INFO, "QualityMode = %d, TextAsBlack = %d, Density = %d, ScaleOption = %d", p.QualityMode,
          p.TextAsBlack, static_cast<int>(p.Density), p.ScaleOption);
}
