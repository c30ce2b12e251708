// Reading the capability values the printer reported: the printer-data lists
// named after the capability kinds, and the feature bits of CAP_FEATURE.
#include "capability.h"

#include "dbglog.h"
#include "misc.h"
#include "printerdesc.h"

const CapName g_CapNames[CAP_KIND_COUNT] = {
    {CAP_MARGIN, u"CAP_MARGIN"},       {CAP_TRAY, u"CAP_TRAY"},
    {CAP_ACCESSORY, u"CAP_ACCESSORY"}, {CAP_RESOLUTION, u"CAP_RESOLUTION"},
    {CAP_PERSONALITY, u"CAP_PERSONALITY"}, {CAP_COLORMODE, u"CAP_COLORMODE"},
    {CAP_BITDEPTH, u"CAP_BITDEPTH"},   {CAP_PAPER, u"CAP_PAPER"},
    {CAP_MEDIATYPE, u"CAP_MEDIATYPE"}, {CAP_FEATURE, u"CAP_FEATURE"},
    {CAP_PPM, u"CAP_PPM"},
};

namespace {

// The kinds the drivers read; the others are only recorded.
bool IsReadKind(int id) {
  return id == CAP_TRAY || id == CAP_ACCESSORY || id == CAP_PAPER || id == CAP_MEDIATYPE || id == CAP_FEATURE ||
         id == CAP_PPM;
}

}  // namespace

// Clamps maxValues to CAP_MAX_VALUES because the local buffer holds only that many. It parses into
// longs, narrows each value to int and returns how many values were stored in out.
int Cap_ParseText(LPCWSTR text, int* out, int maxValues) {
  long values[CAP_MAX_VALUES];
  if (maxValues > CAP_MAX_VALUES) maxValues = CAP_MAX_VALUES;
  int n = Desc_ParseListText(text, values, maxValues);
  for (int i = 0; i < n; ++i) out[i] = static_cast<int>(values[i]);
  return n;
}

// Sets *count to 0 before any check, so a caller sees no values on every FALSE return. Only the
// kinds IsReadKind accepts are fetched, and only a REG_SZ value is parsed.
BOOL Cap_GetCapability(HANDLE hPrinter, int* out, int* count, int id) {
  DBG_Scope scope("Cap_GetCapability");
  if (count) *count = 0;
  if (!hPrinter || !out || !count || id < 0 || id >= CAP_KIND_COUNT || !IsReadKind(id)) return FALSE;
  WCHAR text[DESC_STRING_CHARS + 1] = {};
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(g_CapNames[id].name), &type, reinterpret_cast<LPBYTE>(text),
                             DESC_STRING_BYTES, &needed);
  if (rc != ERROR_SUCCESS || type != REG_SZ) {
    DBG_Msg(DBG_INFO, "%s fail! error = %d", plat::ToUtf8(g_CapNames[id].name).c_str(), static_cast<int>(rc));
    return FALSE;
  }
  // The stored value need not be terminated within the buffer, so the last character is forced to
  // 0 before parsing.
  text[DESC_STRING_CHARS] = 0;
  *count = Cap_ParseText(text, out, CAP_MAX_VALUES);
  return TRUE;
}

// A failed read leaves count at 0, so the result is 0. For example, reported codes {1, 7, 16} set
// bits 0, 5 and 14, giving 0x4021. Codes outside 1..16 are skipped.
WORD GetFeatureCapability(HANDLE hPrinter) {
  DBG_Scope scope("GetFeatureCapability");
  int values[CAP_MAX_VALUES];
  int count = 0;
  WORD feature = 0;
  Cap_GetCapability(hPrinter, values, &count, CAP_FEATURE);
  for (int i = 0; i < count; ++i) {
    const int code = values[i];
    if (code < 1 || code > 16 || code == 6) continue;
    // Codes 1..5 are bits 0..4; code 6 has no bit; codes 7..16 are bits 5..14.
    feature |= static_cast<WORD>(1u << (code <= 5 ? code - 1 : code - 2));
  }
  DBG_Msg(DBG_INFO, "value = %d", feature);
  return feature;
}
