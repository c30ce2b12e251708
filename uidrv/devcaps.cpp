// DrvDeviceCapabilities: what the printer can do, answered from the
// settings record, the printer description and the printer's capability
// answers.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dbglog.h"
#include "interface.h"
#include "misc.h"

namespace {

// All-ones DWORD returned for every failure and for any capability index the switch does not
// answer.
constexpr DWORD kError = static_cast<DWORD>(-1);
// Upper bound on how many paper names DC_MEDIAREADY writes and counts, whatever the paper list
// holds.
constexpr int kMaxMediaReady = 26;
// Pages per minute answered for DC_PRINTRATEPPM when hPrinter is null; with a handle it is passed
// as the fallback argument of the "PrintSpeed" lookup.
constexpr DWORD kDefaultSpeed = 30;
// Starting limits for PsCalcMinMaxExtent; the four values fill both halves of its limits array,
// and are used unchanged when there is no printer handle.
const LONG kDefaultExtent[4] = {1100, 2159, 1500, 3356};

// Copies text into a name entry of cch characters (zero-filled).
void PutName(WCHAR* entry, size_t cch, const std::u16string& text) {
  // Zeroing the whole entry first makes every slot after the text a terminator; the loop stops at
  // cch-1, so the last slot always stays zero. Example: cch 4 and text "Letter" give "Let"
  // followed by 0.
  memset(entry, 0, cch * sizeof(WCHAR));
  for (size_t i = 0; i + 1 < cch && i < text.size(); ++i) entry[i] = text[i];
}

// A null name from Paper_EnglishName becomes an empty string, so PutName then writes an all-zero
// entry rather than dereferencing null.
std::u16string English(int32_t id) {
  const char* name = Paper_EnglishName(id);
  return plat::FromUtf8(name ? name : "");
}

// memcpy writes the i-th element, so pvOutput need not be aligned for WORD or DWORD.
void WriteWord(void* out, int i, WORD v) { memcpy(static_cast<BYTE*>(out) + i * sizeof(WORD), &v, sizeof(v)); }
void WriteDword(void* out, int i, DWORD v) { memcpy(static_cast<BYTE*>(out) + i * sizeof(DWORD), &v, sizeof(v)); }

// Owns the GlobalAlloc array returned by GetDatabaseForms and frees it when the switch case leaves
// scope; a null list frees nothing.
struct Forms {
  FormEntry* list = nullptr;
  int count = 0;
  ~Forms() {
    if (list) GlobalFree(list);
  }
};

}  // namespace

// Counts the rows of g_ResolutionTable up to the id -1 terminator that pass the filters, and
// writes an x,y pair for each when out is non-null; a call with null out gives the number of pairs
// to allocate. Example: the third passing row lands in out[4] and out[5].
DWORD PsEnumResolutions(LONG* out, WORD printerFeature, DWORD driverFeature) {
  const bool capable = (printerFeature & PF_1200DPI_MASK) != 0;
  const bool tall = (driverFeature & DF_600X1200) != 0;
  DWORD n = 0;
  for (int i = 0; g_ResolutionTable[i].id != -1; ++i) {
    const ResolutionEntry& r = g_ResolutionTable[i];
    if (!r.allowed) continue;
    // 1200 dpi rows need the printer's PF_1200DPI_MASK bit; with printerFeature 0 they are always
    // dropped.
    if (r.xdpi == 1200 && !capable) continue;
    // DF_600X1200 picks which of rows 4 and 5 is offered: with the bit only row 5 can appear,
    // without it only row 4.
    if (tall && r.id == 4) continue;
    if (!tall && r.id == 5) continue;
    if (out) {
      out[2 * n] = r.xdpi;
      out[2 * n + 1] = r.ydpi;
    }
    ++n;
  }
  return n;
}

// Returns width in the low word and length in the high word. The minimum search starts both values
// at 0x7FFF, the maximum search at 0. A DMPAPER_USER row contributes the printable-area limits;
// any other row contributes its size divided by 10, so width 2100 and length 2970 count as 210 and
// 297.
DWORD PsCalcMinMaxExtent(HANDLE hPrinter, const PaperEntry* list, WORD index) {
  LONG limits[AREA_LIMIT_COUNT] = {kDefaultExtent[0], kDefaultExtent[1], kDefaultExtent[2], kDefaultExtent[3],
                                   kDefaultExtent[0], kDefaultExtent[1], kDefaultExtent[2], kDefaultExtent[3]};
  if (hPrinter) MISC_FillPrintableArea(hPrinter, limits);
  const bool wantMin = index == DC_MINEXTENT;
  LONG width = wantMin ? 0x7FFF : 0, length = wantMin ? 0x7FFF : 0;
  // Stops at the code -1 terminator or after LIST_MAX_ROWS. With an empty or null list the minimum
  // stays 0x7FFF in both halves and the maximum stays 0.
  for (int i = 0; list && i < LIST_MAX_ROWS && list[i].code != -1; ++i) {
    LONG w, l;
    if (list[i].code == DMPAPER_USER) {
      w = wantMin ? limits[AREA_MIN_WIDTH] : limits[AREA_MAX_WIDTH];
      l = wantMin ? limits[AREA_MIN_LENGTH] : limits[AREA_MAX_LENGTH];
    } else {
      w = list[i].width / 10;
      l = list[i].length / 10;
    }
    if (wantMin) {
      if (w < width) width = w;
      if (l < length) length = l;
    } else {
      if (w > width) width = w;
      if (l > length) length = l;
    }
  }
  // Clamping to 0..0x7FFF keeps each value within 16 bits, so the length shift cannot spill into
  // or past the width. Example: width 210 and length 297 pack to 0x012900D2.
  if (width > 0x7FFF) width = 0x7FFF;
  if (length > 0x7FFF) length = 0x7FFF;
  if (width < 0) width = 0;
  if (length < 0) length = 0;
  return static_cast<DWORD>(width) | (static_cast<DWORD>(length) << 16);
}

// Works in four steps: read the driver and printer features, build a settings record from the
// defaults plus pDevMode, fill only the paper or tray list the index needs, then answer. With a
// null hPrinter both feature words stay 0 and the lists come from an empty description text.
DWORD DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput, DEVMODEW* pDevMode) {
  DBG_Scope scope("DrvDeviceCapabilities");
  DBG_Msg(DBG_INFO, "index = %d", iDevCap);
  // 1. The description and the printer's features.
  DWORD driverFeature = 0;
  WORD printerFeature = 0;
  if (hPrinter) {
    if (pDeviceName && !MISC_SetPrinterInfo(pDeviceName)) DBG_Msg(DBG_ERROR, "MISC_SetPrinterInfo Fail!");
    driverFeature = MISC_GetPrinterDataDWORD(hPrinter, u"DriverFeature", 0);
    // When DF_DISABLE_CAPABILITY is set the printer is not asked, so printerFeature stays 0 and
    // 1200 dpi resolutions are never offered.
    if (!(driverFeature & DF_DISABLE_CAPABILITY)) {
      Cap_QueryCapability(pDeviceName);
      printerFeature = GetFeatureCapability(hPrinter);
    }
  }

  // 2. The record the answers describe.
  ENVIRONMENT* env = static_cast<ENVIRONMENT*>(GlobalAlloc(GPTR, sizeof(ENVIRONMENT) + 8));
  if (!env) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
    return kError;
  }
  // Frees env on every return below, including the three early kError returns.
  struct Free {
    void* p;
    ~Free() { GlobalFree(p); }
  } freeEnv{env};
  // The record starts from the driver defaults, and the caller's pDevMode is then validated onto
  // it; a failure in either step answers kError.
  if (!SetDefaultDevMode(env, pDeviceName, UI_IsMetric())) {
    DBG_Msg(DBG_ERROR, "SetDefaultDevMode fail!");
    return kError;
  }
  if (pDevMode && !ValidateSetDevMode(env, pDevMode)) {
    DBG_Msg(DBG_ERROR, "ValidateSetDevMode fail!");
    return kError;
  }
  const bool testProgram = MISC_IsDTM() != 0;
  // Clearing DM_COLOR hides colour from DC_FIELDS; the same flag makes DC_PERSONALITY answer
  // kError.
  if (testProgram) env->dm.dmFields &= ~static_cast<DWORD>(DM_COLOR);

  // 3. Lists.
  PaperEntry papers[LIST_SIZE];
  TrayEntry trays[LIST_SIZE];
  // Terminators in slot 0 make any list that is not filled below read as empty in the loops of the
  // switch.
  papers[0].code = -1;
  trays[0].code = -1;
  // DC_MEDIAREADY builds the paper list only when there is a printer handle; without one, papers
  // stays empty and the answer is 0.
  const bool paperIndex = iDevCap == DC_PAPERS || iDevCap == DC_PAPERSIZE || iDevCap == DC_MINEXTENT ||
                          iDevCap == DC_MAXEXTENT || iDevCap == DC_PAPERNAMES ||
                          (iDevCap == DC_MEDIAREADY && hPrinter);
  if (paperIndex) {
    WCHAR text[DESC_STRING_CHARS] = {};
    if (hPrinter) MISC_GetPrinterDataString(hPrinter, u"DriverPaperFormat", text, DESC_STRING_BYTES);
    MISC_FillPaperFromINF(driverFeature, text, papers, g_PaperTable);
    if (hPrinter) GetPaperCapability(hPrinter, papers);
  }
  if (iDevCap == DC_BINS || iDevCap == DC_BINNAMES) {
    WCHAR text[DESC_STRING_CHARS] = {};
    if (hPrinter) MISC_GetPrinterDataString(hPrinter, u"DriverPaperTray", text, DESC_STRING_BYTES);
    FillTrayFromINF(driverFeature, text, trays, g_TrayTable);
  }

  // 4. The answer.
  DWORD ret = kError;
  switch (iDevCap) {
    case DC_FIELDS: ret = env->dm.dmFields; break;
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES: {
      // GetDatabaseForms sets the count to 0 before anything can fail, so a null list answers 0.
      // With a null pvOutput only the count is returned, letting the caller size its buffer first.
      Forms forms;
      forms.list = GetDatabaseForms(UI_ModuleHandle(), hPrinter, &forms.count, papers);
      for (int i = 0; pvOutput && i < forms.count; ++i) {
        const FormEntry& f = forms.list[i];
        if (iDevCap == DC_PAPERS) {
          WriteWord(pvOutput, i, static_cast<WORD>(f.code));
        } else if (iDevCap == DC_PAPERSIZE) {
          // FORM_INFO_1 sizes are in thousandths of a millimetre, and dividing by 100 gives
          // tenths: 210000 becomes 2100.
          POINT size = {f.info.Size.cx / 100, f.info.Size.cy / 100};
          memcpy(static_cast<BYTE*>(pvOutput) + i * sizeof(POINT), &size, sizeof(size));
        } else {
          PutName(static_cast<WCHAR*>(pvOutput) + i * CCHPAPERNAME, CCHPAPERNAME, f.name);
        }
      }
      ret = static_cast<DWORD>(forms.count);
      break;
    }
    case DC_MINEXTENT:
    // Without a printer handle the extents answer kError, even though the paper list was built.
    case DC_MAXEXTENT: ret = hPrinter ? PsCalcMinMaxExtent(hPrinter, papers, iDevCap) : kError; break;
    case DC_BINS:
    case DC_BINNAMES: {
      int n = 0;
      // The loop still runs with a null pvOutput so that n counts the trays up to the terminator
      // or LIST_MAX_ROWS.
      for (; n < LIST_MAX_ROWS && trays[n].code != -1; ++n) {
        if (!pvOutput) continue;
        if (iDevCap == DC_BINS)
          WriteWord(pvOutput, n, static_cast<WORD>(trays[n].code));
        else
          PutName(static_cast<WCHAR*>(pvOutput) + n * CCHBINNAME, CCHBINNAME, English(trays[n].nameId));
      }
      ret = static_cast<DWORD>(n);
      break;
    }
    case DC_DUPLEX: ret = 1; break;
    case DC_SIZE: ret = env->dm.dmSize; break;
    case DC_EXTRA: ret = env->dm.dmDriverExtra; break;
    case DC_VERSION: ret = env->dm.dmSpecVersion; break;
    case DC_DRIVER: ret = env->dm.dmDriverVersion; break;
    case DC_ENUMRESOLUTIONS:
      ret = PsEnumResolutions(static_cast<LONG*>(pvOutput), printerFeature, driverFeature);
      break;
    case DC_FILEDEPENDENCIES:
      if (pvOutput) static_cast<WCHAR*>(pvOutput)[0] = 0;
      ret = 0;
      break;
    case DC_TRUETYPE: ret = (env->dm.dmFields & DM_TTOPTION) ? 1 : 0; break;
    case DC_ORIENTATION: ret = 270; break;
    case DC_COPIES: ret = 999; break;
    case DC_BINADJUST:
    case DC_STAPLE: ret = 0; break;
    case DC_COLLATE: ret = 1; break;
    case DC_PERSONALITY:
      // With the test-program flag set, the case breaks with ret still kError.
      if (testProgram) break;
      if (pvOutput) PutName(static_cast<WCHAR*>(pvOutput), CCHPERSONALITY, u"GDI");
      ret = 1;
      break;
    case DC_MEDIAREADY: {
      int n = 0;
      // Only papers with bit 0 of enabled set are named. n counts only those papers and stops at
      // kMaxMediaReady.
      for (int i = 0; i < LIST_MAX_ROWS && papers[i].code != -1 && n < kMaxMediaReady; ++i) {
        if (!(papers[i].enabled & 1)) continue;
        if (pvOutput) PutName(static_cast<WCHAR*>(pvOutput) + n * CCHPAPERNAME, CCHPAPERNAME, English(papers[i].strId));
        ++n;
      }
      ret = static_cast<DWORD>(n);
      break;
    }
    case DC_PRINTRATEPPM:
      ret = hPrinter ? MISC_GetPrinterDataDWORD(hPrinter, u"PrintSpeed", kDefaultSpeed) : kDefaultSpeed;
      break;
    // Either colour bit in the driver features makes the device report colour.
    case DC_COLORDEVICE: ret = (driverFeature & (DF_COLOR_PRINTER | DF_TWIN_COLOR)) ? 1 : 0; break;
    case DC_MEDIATYPENAMES:
    case DC_MEDIATYPES: {
      int n = 0;
      // The media table is read to its code -1 terminator with no row limit. DC_MEDIATYPES writes
      // DWORD codes, while names use CCHPAPERNAME slots.
      for (; g_MediaTable[n].code != -1; ++n) {
        if (!pvOutput) continue;
        if (iDevCap == DC_MEDIATYPES)
          WriteDword(pvOutput, n, static_cast<DWORD>(g_MediaTable[n].code));
        else
          PutName(static_cast<WCHAR*>(pvOutput) + n * CCHPAPERNAME, CCHPAPERNAME, English(g_MediaTable[n].nameId));
      }
      ret = static_cast<DWORD>(n);
      break;
    }
    default: break;
  }
  DBG_Msg(DBG_INFO, "DrvDeviceCapabilities dwRet = %d", static_cast<int>(ret));
  return ret;
}
