// The form list of a printer (its enabled driver papers and the spooler's
// driver forms) and the reconciliation of a record's paper with it.
#include <string.h>

#include <string>

#include "dbglog.h"
#include "misc.h"
#include "uidrv.h"

namespace {

// The spooler marks the driver's own forms by an imageable-area left edge of 3.
constexpr LONG kDriverFormMark = 3;

// Copies at most 31 characters into the zero-filled name buffer, so the text stays terminated; a
// null name leaves it empty. pName points at the entry's own buffer, so a copied entry still
// points at the original's name.
void SetName(FormEntry* e, const WCHAR* name) {
  memset(e->name, 0, sizeof(e->name));
  for (int i = 0; name && i < 31 && name[i]; ++i) e->name[i] = name[i];
  e->info.pName = e->name;
}

}  // namespace

// EnumFormsW is called twice. The first call, with no buffer, must fail with
// ERROR_INSUFFICIENT_BUFFER to report the size; any other outcome returns null. Matching spooler
// forms and enabled driver papers with a non-zero code are counted first so the list fits exactly.
// Driver papers come first, then spooler forms. The caller frees the list with GlobalFree; with
// nothing to list the result is null and the count 0.
FormEntry* GetDatabaseForms(HINSTANCE hInstance, HANDLE hPrinter, int* count, const PaperEntry* paperList) {
  DBG_Scope scope("GetDatabaseForms");
  (void)hInstance;
  if (count) *count = 0;
  DWORD needed = 0, returned = 0;
  BYTE* forms = nullptr;
  if (EnumFormsW(hPrinter, 1, nullptr, 0, &needed, &returned) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed == 0 || !(forms = static_cast<BYTE*>(GlobalAlloc(GPTR, needed))) ||
      !EnumFormsW(hPrinter, 1, forms, needed, &needed, &returned)) {
    DBG_Msg(DBG_ERROR, "ENUMFORMS");
    if (forms) GlobalFree(forms);
    return nullptr;
  }
  const FORM_INFO_1W* spooler = reinterpret_cast<const FORM_INFO_1W*>(forms);

  int total = 0;
  for (DWORD i = 0; i < returned; ++i)
    if (spooler[i].ImageableArea.left == kDriverFormMark) ++total;
  for (int i = 0; paperList && i < LIST_MAX_ROWS && paperList[i].code != -1; ++i)
    if ((paperList[i].enabled & 1) && paperList[i].code != 0) ++total;

  FormEntry* list = total ? static_cast<FormEntry*>(GlobalAlloc(GPTR, sizeof(FormEntry) * total)) : nullptr;
  if (!list) {
    if (total) DBG_Msg(DBG_ERROR, "Alocatelogical form fail");
    GlobalFree(forms);
    return nullptr;
  }
  int n = 0;
  for (int i = 0; paperList && i < LIST_MAX_ROWS && paperList[i].code != -1; ++i) {
    const PaperEntry& p = paperList[i];
    if (!(p.enabled & 1) || p.code == 0) continue;
    FormEntry* e = &list[n++];
    e->info.Flags = FORM_PRINTER;
    // Paper sizes are scaled by 10 into form units: width 2100 becomes 21000.
    e->info.Size.cx = p.width * 10;
    e->info.Size.cy = p.length * 10;
    e->info.ImageableArea = RECTL{0, 0, p.width * 10, p.length * 10};
    e->code = p.code;
    const char* english = Paper_EnglishName(p.strId);
    SetName(e, plat::FromUtf8(english ? english : "").c_str());
  }
  for (DWORD i = 0; i < returned; ++i) {
    if (spooler[i].ImageableArea.left != kDriverFormMark) continue;
    FormEntry* e = &list[n++];
    e->info = spooler[i];
    // A spooler form's paper code is taken from the top edge of its imageable area.
    e->code = spooler[i].ImageableArea.top;
    SetName(e, spooler[i].pName);
  }
  GlobalFree(forms);
  if (count) *count = n;
  DBG_Msg(DBG_INFO, "forms = %d", n);
  return list;
}

// Returns 0 when a form matched, 1 when a user size was clamped, and 2 for a null record, no forms
// or no match. With a printer handle the paper list is rebuilt from printer data rather than taken
// from paperList. A match is looked up by code when DM_PAPERSIZE is set, otherwise by form name.
int ValidateDevModeForm(HINSTANCE hInstance, HANDLE hPrinter, ENVIRONMENT* record, const PaperEntry* paperList) {
  DBG_Scope scope("ValidateDevModeForm");
  if (!record) return 2;
  LONG limits[AREA_LIMIT_COUNT] = {1100, 2159, 1500, 3556, 1100, 2159, 1500, 3556};
  if (hPrinter) {
    MISC_FillPrintableArea(hPrinter, limits);
    DBG_Msg(DBG_INFO, "min w = %d", static_cast<int>(limits[AREA_MIN_WIDTH]));
    DBG_Msg(DBG_INFO, "max w = %d", static_cast<int>(limits[AREA_MAX_WIDTH]));
    DBG_Msg(DBG_INFO, "min h = %d", static_cast<int>(limits[AREA_MIN_LENGTH]));
    DBG_Msg(DBG_INFO, "max h = %d", static_cast<int>(limits[AREA_MAX_LENGTH]));
  }
  DEVMODEW& dm = record->dm;
  // Size 0 and DMPAPER_USER skip the form lookup and only have their width and length clamped.
  if (dm.dmPaperSize != DMPAPER_USER && dm.dmPaperSize != 0) {
    PaperEntry list[LIST_SIZE];
    const PaperEntry* papers = paperList;
    if (hPrinter) {
      WCHAR text[DESC_STRING_CHARS] = {};
      MISC_GetPrinterDataString(hPrinter, u"DriverPaperFormat", text, DESC_STRING_BYTES);
      MISC_FillPaperFromINF(MISC_GetPrinterDataDWORD(hPrinter, u"DriverFeature", 0), text, list, g_PaperTable);
      papers = list;
    }
    int count = 0;
    FormEntry* forms = GetDatabaseForms(hInstance, hPrinter, &count, papers);
    if (!forms || count == 0) {
      DBG_Msg(DBG_ERROR, "pForms NULL");
      if (forms) GlobalFree(forms);
      return 2;
    }
    const FormEntry* match = nullptr;
    if (dm.dmFields & DM_PAPERSIZE) {
      for (int i = 0; i < count && !match; ++i)
        if (forms[i].code == dm.dmPaperSize) match = &forms[i];
    } else if (dm.dmFields & DM_FORMNAME) {
      // The length is bounded by CCHFORMNAME because the record's form name may lack a terminator.
      size_t len = 0;
      while (len < CCHFORMNAME && dm.dmFormName[len]) ++len;
      const std::u16string wanted(dm.dmFormName, len);
      for (int i = 0; i < count && !match; ++i)
        if (wanted == forms[i].name) match = &forms[i];
    }
    int rc = 2;
    if (match) {
      dm.dmPaperWidth = static_cast<short>(match->info.Size.cx / 100);
      dm.dmPaperLength = static_cast<short>(match->info.Size.cy / 100);
      dm.dmPaperSize = static_cast<short>(match->code);
      memset(dm.dmFormName, 0, sizeof(dm.dmFormName));
      memcpy(dm.dmFormName, match->name, sizeof(match->name) - sizeof(WCHAR));
      rc = 0;
    } else {
      // With no match the record is left unchanged except that DM_PAPERSIZE is set.
      dm.dmFields |= DM_PAPERSIZE;
    }
    GlobalFree(forms);
    DBG_Msg(DBG_INFO, "rc = %d", rc);
    return rc;
  }
  // Each dimension is clamped to the printable limits, from the printer or the starting values.
  // Example: a width of 900 against a minimum of 1100 becomes 1100.
  auto clamp = [](short v, LONG lo, LONG hi) -> short {
    LONG x = v;
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return static_cast<short>(x);
  };
  dm.dmPaperWidth = clamp(dm.dmPaperWidth, limits[AREA_MIN_WIDTH], limits[AREA_MAX_WIDTH]);
  dm.dmPaperLength = clamp(dm.dmPaperLength, limits[AREA_MIN_LENGTH], limits[AREA_MAX_LENGTH]);
  return 1;
}
