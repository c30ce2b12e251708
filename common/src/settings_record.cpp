// The document settings record: defaults, version identification,
// conversion between versions, and the validating merge of an incoming
// record into a valid one.
#include <stdlib.h>
#include <string.h>

#include "dbglog.h"
#include "settings.h"

// ---- text fields of the private block ------------------------------------

size_t PDM_TextLenAt(const void* field, size_t capChars) {
  // Scans byte pairs instead of WCHARs, so the field need not be aligned. Returns the number of
  // characters before the first zero pair.
  const BYTE* b = static_cast<const BYTE*>(field);
  for (size_t i = 0; i < capChars; ++i)
    if (b[2 * i] == 0 && b[2 * i + 1] == 0) return i;
  // No terminator within capacity returns capChars itself; callers compare against capChars to
  // reject an unterminated field.
  return capChars;
}

// Copies a text field into out, which must hold capChars characters. The result always ends in a
// zero, and a null field gives an empty string.
void PDM_GetTextAt(const void* field, size_t capChars, WCHAR* out) {
  if (!out || capChars == 0) return;
  size_t n = field ? PDM_TextLenAt(field, capChars) : 0;
  // At most capChars - 1 characters are copied so out[n] stays in bounds; for capChars 64 with no
  // terminator, 63 characters are copied and out[63] becomes 0.
  if (n > capChars - 1) n = capChars - 1;
  if (n) memcpy(out, field, n * sizeof(WCHAR));
  out[n] = 0;
}

// Writes text into a fixed field so that the field always keeps a terminator.
void PDM_SetTextAt(void* field, size_t capChars, const WCHAR* text) {
  if (!field || capChars == 0) return;
  // The whole field is zeroed first, so the tail after the text is zero and a null text leaves an
  // empty field.
  memset(field, 0, capChars * sizeof(WCHAR));
  if (!text) return;
  size_t n = 0;
  while (n < capChars - 1 && text[n]) ++n;
  // For capChars 3 and text "abcd", n stops at 2, so "ab" is stored and the third character stays
  // zero from the memset.
  memcpy(field, text, n * sizeof(WCHAR));
}

namespace {

// Copies the text of an incoming field into a field of the same capacity,
// cut at capacity - 1 characters.
void CopyTextCut(void* dst, const void* src, size_t capChars) {
  // The length is taken from the source before the destination is cleared; the memset then leaves
  // at least one zero character after the cut text.
  size_t n = PDM_TextLenAt(src, capChars);
  if (n > capChars - 1) n = capChars - 1;
  memset(dst, 0, capChars * sizeof(WCHAR));
  memcpy(dst, src, n * sizeof(WCHAR));
}

// The UTF-8 form of a (possibly unaligned) private text field, for the log.
std::string FieldText(const void* field, size_t capChars) {
  // The 261-character buffer bounds the capacity, so longer fields are logged cut to 260
  // characters.
  WCHAR buf[261];
  if (capChars > 261) capChars = 261;
  PDM_GetTextAt(field, capChars, buf);
  return plat::ToUtf8(buf);
}

bool OneOf(long v, std::initializer_list<long> set) {
  for (long s : set)
    if (v == s) return true;
  return false;
}

// Both bounds are inclusive.
bool InRange(long v, long lo, long hi) { return v >= lo && v <= hi; }

}  // namespace

// ---- tables ---------------------------------------------------------------

int ValidPaperFormat(int paperCode) {
  // The table ends at an entry with code -1. A paper code matches an entry's code itself or that
  // code plus 256 or plus 345; the row index is returned so callers can read its width and length.
  for (int i = 0; g_PaperTable[i].code != -1; ++i) {
    int code = g_PaperTable[i].code;
    if (paperCode == code || paperCode == code + 256 || paperCode == code + 345) return i;
  }
  return -1;
}

// Both resolutions must match exactly, and entries whose allowed flag is not 1 are never returned.
int ValidResolution(int xDpi, int yDpi) {
  for (int i = 0; g_ResolutionTable[i].id != -1; ++i) {
    const ResolutionEntry& r = g_ResolutionTable[i];
    if (r.xdpi == xDpi && r.ydpi == yDpi && r.allowed == 1) return i;
  }
  return -1;
}

// Codes 1, 2, 50–59 and 500–599 give 0; every other code gives 1, including 0, which
// IsMetricCountry gets from text without leading digits.
int IsMetricCountryCode(long countryCode) {
  if (countryCode == 1 || countryCode == 2) return 0;
  if (countryCode >= 50 && countryCode <= 59) return 0;
  if (countryCode >= 500 && countryCode <= 599) return 0;
  return 1;
}

int IsMetricCountry(void) {
  DBG_Scope scope("IsMetricCountry");
  int bMetric = 0;
  // The first call with a null buffer only asks for the needed length in characters; when it
  // fails, bMetric stays 0.
  int cch = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0);
  if (cch <= 0) {
    DBG_Msg(DBG_ERROR, "GetLocaleInfoW err");
    DBG_Msg(DBG_INFO, "bMetric = %d", bMetric);
    return bMetric;
  }
  // One extra zero-filled character keeps the text terminated for the digit scan below.
  WCHAR* text = static_cast<WCHAR*>(calloc(static_cast<size_t>(cch) + 1, sizeof(WCHAR)));
  if (!text) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
    DBG_Msg(DBG_INFO, "bMetric = %d", bMetric);
    return bMetric;
  }
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, cch) <= 0) {
    DBG_Msg(DBG_ERROR, "GetLocaleInfoW err");
  } else {
    long code = 0;
    // Reads leading decimal digits and stops at the first non-digit; the code < 100000 test stops
    // growth before a long could overflow. For "49" the code is 49.
    for (const WCHAR* p = text; *p >= u'0' && *p <= u'9' && code < 100000; ++p) code = code * 10 + (*p - u'0');
    DBG_Msg(DBG_INFO, "lCountryCode = %ld", code);
    bMetric = IsMetricCountryCode(code);
  }
  free(text);
  DBG_Msg(DBG_INFO, "bMetric = %d", bMetric);
  return bMetric;
}

// ---- defaults ---------------------------------------------------------------

int SetDefaultDevMode(ENVIRONMENT* record, LPCWSTR printerName, int metric) {
  // The record is zeroed first, so every field not set below is 0.
  DBG_Scope scope("SetDefaultDevMode");
  if (!record) return 0;
  memset(record, 0, sizeof(ENVIRONMENT));
  DEVMODEW& dm = record->dm;
  if (printerName) {
    // At most CCHDEVICENAME - 1 characters are copied, so the name keeps the zero from the memset.
    for (int i = 0; i < CCHDEVICENAME - 1 && printerName[i]; ++i) dm.dmDeviceName[i] = printerName[i];
  }
  dm.dmSpecVersion = ENV_SPEC_VERSION;
  dm.dmDriverVersion = ENV_DRIVER_VERSION;
  dm.dmSize = ENV_DM_SIZE;
  dm.dmDriverExtra = ENV_PDM_SIZE;
  dm.dmFields = ENV_DEFAULT_FIELDS;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmCollate = DMCOLLATE_FALSE;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmTTOption = DMTT_BITMAP;
  dm.dmColor = DMCOLOR_MONOCHROME;

  dm.dmPaperSize = metric ? DMPAPER_A4 : DMPAPER_LETTER;
  int row = ValidPaperFormat(dm.dmPaperSize);
  // The table's width and length are divided by 10 for the public paper fields.
  dm.dmPaperWidth = static_cast<short>(g_PaperTable[row].width / 10);
  dm.dmPaperLength = static_cast<short>(g_PaperTable[row].length / 10);

  dm.dmCopies = 1;
  dm.dmNup = DMNUP_SYSTEM;
  dm.dmYResolution = 600;
  dm.dmPrintQuality = 600;
  dm.dmScale = 100;
  dm.dmMediaType = 257;
  dm.dmDitherType = 257;

  // Several private fields mirror public ones (paper size, collate, copies, orientation), so both
  // parts of a fresh record agree.
  PRIVDEVMODE& p = record->pdm;
  p.dwPrivDATA = PRIVDATA_SIGNATURE;
  p.WMBGApply = 1;
  p.NUP = 1;
  p.NUPLayoutStyle = 1;
  p.Density = 3;
  p.ScaleRatio = 100;
  p.ScaleToPage = dm.dmPaperSize;
  p.Collate = dm.dmCollate;
  p.Copies = dm.dmCopies;
  p.Orientation = dm.dmOrientation;
  p.SecuryMode = SECURITY_STORAGE;
  p.BookletSheets = 3;
  p.PJLTimeOut = 300;
  p.SecRemoveFile = 1;
  p.SavedPaperSize = dm.dmPaperSize;
  p.BookletDivideMode = 1;
  p.TwinColorDiff = 30;
  p.ComponentID = 5;
  // Truncates toward zero; a width of 2100 gives 2100 / 2.54 = 826.77, stored as 826.
  p.InchPaperWidth = static_cast<int16_t>(static_cast<float>(dm.dmPaperWidth) / 2.54f);
  p.InchPaperLength = static_cast<int16_t>(static_cast<float>(dm.dmPaperLength) / 2.54f);
  return 1;
}

// ---- versions and conversion -----------------------------------------------

int MyCheckDevmodeVersion(const DEVMODEW* record) {
  // A result of 0 marks the record unusable. Three known sizes map to fixed versions; any other
  // size takes dmSpecVersion as it stands.
  if (!record) return 0;
  // A record too short to hold its own size fields and dmFields cannot be read.
  if (record->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return 0;
  switch (record->dmSize) {
    case DM_SIZE_320:
      return 0x0320;
    case DM_SIZE_400:
      return 0x0400;
    case DM_SIZE_401:
      return 0x0401;
    default:
      return record->dmSpecVersion;
  }
}

// Returns the number of bytes copied, or -1 when either record is null or unreadable.
int ConvertDevmode(const DEVMODEW* source, DEVMODEW* destination) {
  DBG_Scope scope("ConvertDevmode");
  if (!source || !destination) {
    DBG_Msg(DBG_ERROR, "pdmIn or pdmOut is NULL");
    return -1;
  }
  int srcVersion = MyCheckDevmodeVersion(source);
  int dstVersion = MyCheckDevmodeVersion(destination);
  if (srcVersion == 0 || dstVersion == 0) {
    DBG_Msg(DBG_ERROR, "MyCheckDevmodeVersion fail");
    return -1;
  }
  // The destination's header values are saved first because the memmove below overwrites them, and
  // they are restored right after it so the destination keeps its own layout.
  const WORD srcSize = source->dmSize;
  const WORD srcExtra = source->dmDriverExtra;
  const WORD dstDriverVersion = destination->dmDriverVersion;
  const WORD dstSize = destination->dmSize;
  const WORD dstExtra = destination->dmDriverExtra;

  // Only the smaller public size is copied. With a source dmSize of 156 and a larger destination,
  // bytes from 156 up to the destination's dmSize keep their prior contents.
  size_t publicBytes = srcSize < dstSize ? srcSize : dstSize;
  if (source != destination) memmove(destination, source, publicBytes);
  // The version stored is the one computed for the destination, which may come from its size
  // rather than its old dmSpecVersion.
  destination->dmSpecVersion = static_cast<WORD>(dstVersion);
  destination->dmDriverVersion = dstDriverVersion;
  destination->dmSize = dstSize;
  destination->dmDriverExtra = dstExtra;

  // Each private block is found right after its own record's public part, and only the smaller of
  // the two driver-extra sizes is copied.
  size_t privateBytes = srcExtra < dstExtra ? srcExtra : dstExtra;
  if (privateBytes)
    memmove(reinterpret_cast<BYTE*>(destination) + dstSize, reinterpret_cast<const BYTE*>(source) + srcSize,
            privateBytes);
  return static_cast<int>(publicBytes + privateBytes);
}

// ---- merge ------------------------------------------------------------------

void ValidateSetDM(ENVIRONMENT* record, const ENVIRONMENT* incoming) {
  // Fields are mostly taken only when their dmFields bit is set and the value is valid. Bits in
  // d.dmFields are only ever added, never cleared.
  DBG_Scope scope("ValidateSetDM");
  if (!record || !incoming) return;
  DEVMODEW& d = record->dm;
  const DEVMODEW& s = incoming->dm;
  const DWORD in = s.dmFields;

  if (in & DM_DEFAULTSOURCE) {
    d.dmDefaultSource = s.dmDefaultSource;
    d.dmFields |= DM_DEFAULTSOURCE;
  }
  if ((in & DM_ORIENTATION) && (s.dmOrientation == DMORIENT_PORTRAIT || s.dmOrientation == DMORIENT_LANDSCAPE)) {
    d.dmOrientation = s.dmOrientation;
    d.dmFields |= DM_ORIENTATION;
  }

  // Paper, whatever the incoming dmFields say. A user-defined size needs a
  // positive width and length; anything else becomes a user-defined A4.
  int row = ValidPaperFormat(s.dmPaperSize);
  // A user-defined size also clears the form name.
  if (s.dmPaperSize == DMPAPER_USER && s.dmPaperWidth > 0 && s.dmPaperLength > 0) {
    d.dmPaperSize = DMPAPER_USER;
    d.dmPaperLength = s.dmPaperLength;
    d.dmPaperWidth = s.dmPaperWidth;
    d.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    memset(d.dmFormName, 0, sizeof(d.dmFormName));
  } else if (s.dmPaperSize != DMPAPER_USER && row >= 0) {
    d.dmPaperSize = s.dmPaperSize;
    // A missing size of a known paper is that paper's size.
    d.dmPaperLength = s.dmPaperLength > 0 ? s.dmPaperLength : static_cast<short>(g_PaperTable[row].length / 10);
    d.dmPaperWidth = s.dmPaperWidth > 0 ? s.dmPaperWidth : static_cast<short>(g_PaperTable[row].width / 10);
    d.dmFields |= DM_PAPERSIZE;
  } else {
    DBG_Msg(DBG_INFO, "unknown paper %d, user defined A4", s.dmPaperSize);
    d.dmPaperSize = DMPAPER_USER;
    d.dmPaperWidth = 2100;
    d.dmPaperLength = 2970;
    d.dmFields |= DM_PAPERSIZE;
  }

  // Scale is taken regardless of the DM_SCALE bit; an out-of-range value keeps the old one and
  // changes no field bit.
  if (InRange(s.dmScale, 25, MAX_SCALE)) d.dmScale = s.dmScale;

  if (in & DM_COPIES) {
    // An invalid count keeps the old copies, but DM_COPIES is still marked.
    if (InRange(s.dmCopies, 1, 999)) d.dmCopies = s.dmCopies;
    d.dmFields |= DM_COPIES;
  }
  if (in & DM_PRINTQUALITY) {
    // Print quality and Y resolution are taken together, only as an allowed pair.
    if (ValidResolution(s.dmPrintQuality, s.dmYResolution) >= 0) {
      d.dmPrintQuality = s.dmPrintQuality;
      d.dmYResolution = s.dmYResolution;
    }
    d.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  }
  // Color is forced to monochrome whatever comes in.
  d.dmColor = DMCOLOR_MONOCHROME;
  d.dmFields |= DM_COLOR;
  if ((in & DM_TTOPTION) && s.dmTTOption == DMTT_BITMAP) {
    d.dmTTOption = s.dmTTOption;
    d.dmFields |= DM_TTOPTION;
  }
  if ((in & DM_COLLATE) && (s.dmCollate == 0 || s.dmCollate == 1)) {
    d.dmCollate = s.dmCollate;
    d.dmFields |= DM_COLLATE;
  }
  if (in & DM_MEDIATYPE) {
    d.dmMediaType = s.dmMediaType;
    d.dmFields |= DM_MEDIATYPE;
  }
  if (in & DM_DUPLEX) {
    if (InRange(s.dmDuplex, 1, 3)) {
      d.dmDuplex = s.dmDuplex;
      d.dmFields |= DM_DUPLEX;
    } else {
      // 0 matches no duplex mode, so ValidateSetDevMode later settles the duplex from
      // DuplexEnable.
      d.dmDuplex = 0;
    }
  }
}

// Takes a field when the condition holds and logs it by name.
#define TAKE_IF(field, cond)                                         \
  do {                                                               \
    const long v_ = static_cast<long>(s->field);                     \
    if (cond) {                                                      \
      d->field = s->field;                                           \
      DBG_Msg(DBG_INFO, #field " = %ld", v_);                        \
    }                                                                \
  } while (0)
// v_ is the incoming field read as a long. When a condition fails, the field is not touched and d
// keeps its earlier value.
#define TAKE_BOOL(field) TAKE_IF(field, v_ == 0 || v_ == 1)
#define TAKE_RANGE(field, lo, hi) TAKE_IF(field, v_ >= (lo) && v_ <= (hi))

// Each private field is taken only when valid. The exceptions: Density falls back to 4, the
// account and secure texts are always copied cut, and ComponentID is forced.
void ValidateSetPDM(PRIVDEVMODE* d, const PRIVDEVMODE* s) {
  DBG_Scope scope("ValidateSetPDM");
  if (!d || !s) return;

  TAKE_BOOL(ReverseOrder);
  TAKE_RANGE(WMBGApply, 1, 2);
  if (s->WMBGEnable == 0 || s->WMBGEnable == 1) {
    d->WMBGEnable = s->WMBGEnable;
    DBG_Msg(DBG_INFO, "WMBGEnable = %u", static_cast<unsigned>(s->WMBGEnable));
    // The watermark name and string are taken as whole raw fields, and only when both hold a
    // terminator within capacity.
    if (PDM_TextLenAt(PDM_FIELD_CPTR(s, wmName), 64) < 64 && PDM_TextLenAt(PDM_FIELD_CPTR(s, wmString), 260) < 260) {
      memcpy(PDM_FIELD_PTR(d, wmName), PDM_FIELD_CPTR(s, wmName), sizeof(d->wmName));
      memcpy(PDM_FIELD_PTR(d, wmString), PDM_FIELD_CPTR(s, wmString), sizeof(d->wmString));
      DBG_Msg(DBG_INFO, "wmName = %s", FieldText(PDM_FIELD_CPTR(d, wmName), 64).c_str());
      DBG_Msg(DBG_INFO, "wmString = %s", FieldText(PDM_FIELD_CPTR(d, wmString), 260).c_str());
    }
  }
  TAKE_IF(NUP, OneOf(v_, {1, 2, 4, 6, 9, 16}));
  TAKE_RANGE(NUPLayoutStyle, 1, 4);
  TAKE_BOOL(TonerSaving);
  TAKE_BOOL(Negative);
  TAKE_RANGE(NUPBorder, 0, 2);
  // An invalid density becomes 4, unlike the default of 3 set by SetDefaultDevMode.
  if (InRange(s->Density, 1, 7)) {
    d->Density = s->Density;
  } else {
    d->Density = 4;
  }
  DBG_Msg(DBG_INFO, "Density = %d", static_cast<int>(d->Density));
  TAKE_RANGE(ScaleRatio, 25, MAX_SCALE);
  if (InRange(s->ScaleOption, 0, 2)) {
    d->ScaleOption = s->ScaleOption;
    DBG_Msg(DBG_INFO, "ScaleOption = %d", s->ScaleOption);
    // ScaleToPage is checked only when ScaleOption is valid.
    TAKE_IF(ScaleToPage, ValidPaperFormat(static_cast<int>(v_)) >= 0);
  }
  TAKE_BOOL(DuplexEnable);
  TAKE_IF(DuplexEx, OneOf(v_, {DUPLEXEX_NONE, DUPLEXEX_MANUAL, DUPLEXEX_BOOKLET, DUPLEXEX_BOOKLET_NOREDUCE}));
  TAKE_RANGE(Feeding, 1, 2);
  TAKE_BOOL(Collate);
  TAKE_RANGE(Copies, 1, 999);
  TAKE_RANGE(Orientation, 1, 2);
  TAKE_RANGE(QualityMode, 0, 2);
  TAKE_IF(Faxdpi, v_ == 3);
  TAKE_RANGE(enableCoverPage, 1, 3);
  TAKE_BOOL(enableDelayTime);
  // Any non-negative delay is taken.
  TAKE_IF(DelayTime, v_ >= 0);
  TAKE_RANGE(DelayTimeHour, 0, 23);
  TAKE_RANGE(DelayTimeMin, 0, 59);
  TAKE_BOOL(CenterImage);
  TAKE_BOOL(SecuryEnable);
  if (s->SecuryMode == SECURITY_STORAGE || s->SecuryMode == SECURITY_SECURITY) {
    d->SecuryMode = s->SecuryMode;
    DBG_Msg(DBG_INFO, "SecuryMode = %d %s", s->SecuryMode,
            s->SecuryMode == SECURITY_STORAGE ? "SECURITY_STORAGE" : "SECURITY_SECURITY");
  }
  // The spare text is taken only when it ends within its 32 characters.
  if (PDM_TextLenAt(PDM_FIELD_CPTR(s, SpareText), 32) < 32) {
    memcpy(PDM_FIELD_PTR(d, SpareText), PDM_FIELD_CPTR(s, SpareText), sizeof(d->SpareText));
    DBG_Msg(DBG_INFO, "SpareText = %s", FieldText(PDM_FIELD_CPTR(d, SpareText), 32).c_str());
  }
  TAKE_RANGE(BookletSheets, 1, 20);
  TAKE_BOOL(TextAsBlack);
  TAKE_BOOL(TwinColorEnable);
  TAKE_BOOL(AccountingEnable);
  // The account name is always taken, cut to 28 characters.
  CopyTextCut(PDM_FIELD_PTR(d, ActName), PDM_FIELD_CPTR(s, ActName), 29);
  DBG_Msg(DBG_INFO, "ActName = %s", FieldText(PDM_FIELD_CPTR(d, ActName), 29).c_str());
  CopyTextCut(PDM_FIELD_PTR(d, ActPWD), PDM_FIELD_CPTR(s, ActPWD), 29);
  // Passwords are logged only as a mask, and only when non-empty.
  DBG_Msg(DBG_INFO, "ActPWD = %s", PDM_TextLenAt(PDM_FIELD_CPTR(d, ActPWD), 29) ? DBG_SECRET_MASK : "");
  TAKE_RANGE(PJLTimeOut, 60, 1800);
  TAKE_BOOL(FixedPaperSize);
  TAKE_BOOL(JobBuildEnable);
  CopyTextCut(PDM_FIELD_PTR(d, SecID), PDM_FIELD_CPTR(s, SecID), 34);
  DBG_Msg(DBG_INFO, "SecID = %s", FieldText(PDM_FIELD_CPTR(d, SecID), 34).c_str());
  CopyTextCut(PDM_FIELD_PTR(d, SecPWD), PDM_FIELD_CPTR(s, SecPWD), 17);
  DBG_Msg(DBG_INFO, "SecPWD = %s", PDM_TextLenAt(PDM_FIELD_CPTR(d, SecPWD), 17) ? DBG_SECRET_MASK : "");
  TAKE_BOOL(SecRemoveFile);
  TAKE_IF(SavedPaperSize, ValidPaperFormat(static_cast<int>(v_)) >= 0);
  TAKE_BOOL(BookletBinding);
  TAKE_BOOL(BookletDivideMode);
  TAKE_BOOL(CollateType);
  // These three are taken with no check.
  TAKE_IF(TwinColorDiff, true);
  TAKE_IF(InchPaperWidth, true);
  TAKE_IF(InchPaperLength, true);
  TAKE_BOOL(MonochromeType);
  TAKE_BOOL(WMRed);
  // The support function is tested for null before it is called.
  if ((s->FoxitWM == 0 || s->FoxitWM == 1) && MISC_IsSupportHiddenWM && MISC_IsSupportHiddenWM()) {
    d->FoxitWM = s->FoxitWM;
    DBG_Msg(DBG_INFO, "FoxitWM = %d", s->FoxitWM);
  }
  // ComponentID ends as 5 whatever the incoming record holds.
  d->ComponentID = 5;
}

#undef TAKE_IF
#undef TAKE_BOOL
#undef TAKE_RANGE

// Returns 1 after a merge. It returns 0 on a null argument, a failed allocation or a failed
// conversion, and in those cases record is not changed.
int ValidateSetDevMode(ENVIRONMENT* record, const DEVMODEW* incoming) {
  DBG_Scope scope("ValidateSetDevMode");
  if (!incoming || !record) {
    if (!incoming) DBG_Msg(DBG_ERROR, "src buffer null");
    if (!record) DBG_Msg(DBG_ERROR, "dst buffer null");
    return 0;
  }
  ENVIRONMENT* temp = static_cast<ENVIRONMENT*>(malloc(sizeof(ENVIRONMENT)));
  if (!temp) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
    return 0;
  }
  // The copy starts from the current record, so fields a shorter incoming record lacks keep their
  // current values.
  memcpy(temp, record, sizeof(ENVIRONMENT));
  // The temporary copy must describe itself as a full record of ours.
  temp->dm.dmSize = ENV_DM_SIZE;
  temp->dm.dmDriverExtra = ENV_PDM_SIZE;
  if (ConvertDevmode(incoming, &temp->dm) <= 0) {
    DBG_Msg(DBG_ERROR, "ConvertDevmode Fail");
    free(temp);
    return 0;
  }
  // The public merge reads the converted copy, so it always sees our layout.
  ValidateSetDM(record, temp);

  // The private part is ours only with our size and signature. It lies right
  // after the incoming record's public part, where ConvertDevmode took it
  // from into the temporary copy.
  if (incoming->dmDriverExtra == ENV_PDM_SIZE) {
    uint32_t signature = 0;
    // The signature is read through memcpy because the address after dmSize may be unaligned.
    memcpy(&signature, reinterpret_cast<const BYTE*>(incoming) + incoming->dmSize, sizeof(signature));
    if (signature == PRIVDATA_SIGNATURE || signature == PRIVDATA_SIGNATURE_Q) ValidateSetPDM(&record->pdm, &temp->pdm);
  }
  free(temp);

  DEVMODEW& dm = record->dm;
  // This runs after the private merge, so a public duplex mode overrides DuplexEnable. For
  // example, a vertical dmDuplex with DuplexEnable 0 sets DuplexEnable to 1 and stays vertical.
  if (dm.dmDuplex == DMDUP_VERTICAL || dm.dmDuplex == DMDUP_HORIZONTAL) {
    record->pdm.DuplexEnable = 1;
    DBG_Msg(DBG_INFO, "%s", dm.dmDuplex == DMDUP_VERTICAL ? "DMDUP_VERTICAL" : "DMDUP_HORIZONTAL");
  } else if (dm.dmDuplex == DMDUP_SIMPLEX) {
    record->pdm.DuplexEnable = 0;
  }
  // With duplex disabled, any other dmDuplex value, including 0, becomes simplex.
  if (record->pdm.DuplexEnable == 0) dm.dmDuplex = DMDUP_SIMPLEX;
  DBG_Msg(DBG_INFO, "dmFields = %08x", static_cast<unsigned>(dm.dmFields));
  return 1;
}
