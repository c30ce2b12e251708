// The printer description: list texts turned into paper, tray and media
// lists, the printable-area limits, the feature-bit diagnostics, the reads
// of the driver model's registry key and the test-program check.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "dbglog.h"
#include "misc.h"
#include "printerdesc.h"

// Each row gives a bit position in the driver-feature word, a printf label used by
// MISC_DisplayDriverFeature and a description; a null label keeps the bit out of that log, as for
// bit 19.
const DriverFeatureBit g_DriverFeatureBits[] = {
    {0, "Disable Compress = %d", "page data sent uncompressed"},
    {3, "Border filter = %d", "border filter"},
    {4, "Support Oktav ATM = %d", "pay-terminal integration"},
    {9, "Twin color support = %d", "prints red and black"},
    {10, "Booklet mode = %d", "booklet printing offered"},
    {11, "Booklet no reduction = %d", "booklet without reduction offered"},
    {12, "Support job build = %d", "job build offered"},
    {13, "Custom paper unit Inch = %d", "custom paper sizes shown in inches"},
    {14, "create monotype wm item = %d", "default watermark item created"},
    {15, "Change paper size (A3) = %d", "output may move to a larger paper"},
    {16, "Suport sorting = %d", "collating by re-sending spooled pages"},
    {17, "PJL add copy index = %d", "copy index in the PJL header"},
    {18, "give unknow signature = %d", "settings records get the signature QRIV"},
    {19, nullptr, "long-paper model"},
    {20, "Disable capability = %d", "printer not asked for its capabilities"},
    {21, "Color Printer = %d", "colour printer (four planes)"},
    {22, "solid red color = %d", "red objects print solid red"},
    {23, "600 * 1200 = %d", "600 x 1200 dpi mode"},
    {24, "QX7 Chip = %d", "QX7 controller"},
    {25, "A3 = %d", "A3 printer"},
    {26, "Fake Printer = %d", "stream goes to a file"},
    {27, "GDI = %d", "host-rendered raster language"},
    {28, "XL = %d", "settings records from a foreign XL driver"},
    {29, "PS = %d", "settings records from a foreign PostScript driver"},
    {30, "FAX = %d", "PC-Fax driver"},
};
// Derived from the array, so adding a row needs no other change here.
const int g_DriverFeatureBitCount = static_cast<int>(sizeof(g_DriverFeatureBits) / sizeof(g_DriverFeatureBits[0]));

// ---- list texts -------------------------------------------------------------

namespace {

// Decimal conversion of one piece: leading blanks, an optional sign, digits
// up to the first other character; saturates instead of overflowing.
long PieceValue(const WCHAR* p, const WCHAR* end) {
  while (p < end && (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f')) ++p;
  bool negative = false;
  // The sign is taken only directly before the digits, after the blanks.
  if (p < end && (*p == u'+' || *p == u'-')) negative = (*p++ == u'-');
  long long v = 0;
  for (; p < end && *p >= u'0' && *p <= u'9'; ++p) {
    // Digits beyond 10^10 are read but no longer accumulated, so v stays far below the long long
    // limit before the clamps below; e.g. "99999999999" ends as INT_MAX and "  -42x" as -42.
    if (v < 10000000000LL) v = v * 10 + (*p - u'0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<long>(v);
}

}  // namespace

int Desc_ParseListText(LPCWSTR text, long* values, int maxValues) {
  if (!text || !values || maxValues <= 0) return 0;
  int n = 0;
  const WCHAR* piece = text;
  // Only pieces closed by '|' are converted: "3|5|7" gives 3 and 5, while "3|5|7|" gives all
  // three. An empty piece gives 0, and at most maxValues values are stored.
  for (const WCHAR* p = text; *p && n < maxValues; ++p) {
    if (*p == u'|') {
      values[n++] = PieceValue(piece, p);
      piece = p + 1;
    }
  }
  return n;
}

int MISC_FillPaperFromINF(DWORD driverFeature, LPCWSTR text, PaperEntry* paperList, const PaperEntry* builtInTable) {
  DBG_Scope scope("MISC_FillPaperFromINF");
  if (!paperList) return 0;
  // paperList must have room for LIST_SIZE rows; it is cleared whole before filling.
  memset(paperList, 0, sizeof(PaperEntry) * LIST_SIZE);
  if (!builtInTable) builtInTable = g_PaperTable;
  long values[256];
  int count = Desc_ParseListText(text, values, 256);
  int out = 0;
  // Each value holds a paper id in its low byte and attribute bits above it; ids with no matching
  // built-in row are skipped.
  for (int k = 0; k < count && out < LIST_MAX_ROWS; ++k) {
    const long v = values[k];
    const int id = static_cast<int>(v & 0xFF);
    DBG_Msg(DBG_INFO, "Paper ID = %d", id);
    const PaperEntry* row = nullptr;
    for (int i = 0; i < PAPER_TABLE_ROWS && builtInTable[i].code != -1; ++i) {
      // An id of 128 or more also matches the row of id - 128 and is then marked feeding 2; e.g.
      // value 0x182 gives id 130, matching paper_type 130 or 2, with attrib 0x100.
      if (builtInTable[i].paper_type == id || builtInTable[i].paper_type == id - 128) {
        row = &builtInTable[i];
        break;
      }
    }
    if (!row) continue;
    PaperEntry e = *row;
    // Two paper codes are renumbered for settings records from XL or PostScript drivers; XL wins
    // when both bits are set.
    if (driverFeature & DF_XL) {
      if (e.code == 285) e.code = 541;
      else if (e.code == 286) e.code = 542;
    } else if (driverFeature & DF_PS) {
      if (e.code == 285) e.code = 630;
      else if (e.code == 286) e.code = 631;
    }
    // paper_type takes the listed id, so a row matched through id - 128 keeps the higher id.
    e.paper_type = static_cast<int16_t>(id);
    e.enabled = 1;
    e.feeding = id >= 128 ? 2 : 1;
    e.attrib = static_cast<uint32_t>(v) & 0xFFFFFF00u;
    DBG_Msg(DBG_INFO, "feed_type = %d", e.feeding);
    DBG_Msg(DBG_INFO, "attrib %x", static_cast<unsigned>(e.attrib));
    paperList[out++] = e;
  }
  // A row with code -1 ends the list, the same end mark the built-in tables use.
  paperList[out].code = -1;
  DBG_Msg(DBG_INFO, "TurnOnCnt = %d, support paper %d", out, count);
  return out;
}

namespace {

// Maps this driver's tray codes to the XL or PostScript numbering, XL first; e.g. code 7 with
// DF_PS alone becomes 265. Unlisted codes, and feature words with neither bit, are returned
// unchanged.
int TrayCodeFor(DWORD driverFeature, int code) {
  struct Map {
    int own, xl, ps;
  };
  static const Map kMap[] = {{4, 258, 259}, {7, 257, 265}, {14, 260, 256}, {257, 261, 257}, {258, 263, 260},
                             {259, 264, 261}};
  for (const Map& m : kMap) {
    if (m.own != code) continue;
    if (driverFeature & DF_XL) return m.xl;
    if (driverFeature & DF_PS) return m.ps;
  }
  return code;
}

int FillFromTable(LPCWSTR text, TrayMediaEntry* list, const TrayMediaEntry* table, int tableRows, DWORD driverFeature,
                  bool replaceTrayCodes, const char* valueLabel, const char* countLabel) {
  // list must have room for LIST_SIZE rows, as for the paper list.
  memset(list, 0, sizeof(TrayMediaEntry) * LIST_SIZE);
  long values[256];
  int count = Desc_ParseListText(text, values, 256);
  int out = 0;
  for (int k = 0; k < count && out < LIST_MAX_ROWS; ++k) {
    const long v = values[k];
    const int id = static_cast<int>(v & 0xFF);
    DBG_Msg(DBG_INFO, valueLabel, id);
    const TrayMediaEntry* row = nullptr;
    for (int i = 0; i < tableRows && table[i].code != -1; ++i) {
      // Rows are found by a printerId equal to the low byte of the value, and the first match
      // wins.
      if (table[i].printerId == id) {
        row = &table[i];
        break;
      }
    }
    if (!row) continue;
    TrayMediaEntry e = *row;
    // Only the tray list renumbers codes; media codes are copied unchanged.
    if (replaceTrayCodes) e.code = static_cast<int16_t>(TrayCodeFor(driverFeature, e.code));
    e.enabled = 1;
    e.attrib = static_cast<uint32_t>(v) & 0xFFFFFF00u;
    DBG_Msg(DBG_INFO, "attrib %x", static_cast<unsigned>(e.attrib));
    list[out++] = e;
  }
  list[out].code = -1;
  DBG_Msg(DBG_INFO, countLabel, out, count);
  return out;
}

}  // namespace

int FillTrayFromINF(DWORD driverFeature, LPCWSTR text, TrayEntry* trayList, const TrayEntry* trayTable) {
  DBG_Scope scope("FillTrayFromINF");
  if (!trayList) return 0;
  if (!trayTable) trayTable = g_TrayTable;
  return FillFromTable(text, trayList, trayTable, TRAY_TABLE_ROWS, driverFeature, true, "value %d",
                       "TurnOnCnt = %d, support tray %d");
}

int FillMediatypeFromINF(LPCWSTR text, MediaEntry* mediaList) {
  DBG_Scope scope("FillMediatypeFromINF");
  if (!mediaList) return 0;
  return FillFromTable(text, mediaList, g_MediaTable, MEDIA_TABLE_ROWS, 0, false, "check media %d",
                       "TurnOnCnt = %d, support media %d");
}

int Desc_ParsePrintArea(LPCWSTR text, LONG* limits) {
  if (!limits) return 0;
  long values[AREA_LIMIT_COUNT];
  // limits needs AREA_LIMIT_COUNT entries; entries past the parsed count keep their old values.
  int n = Desc_ParseListText(text, values, AREA_LIMIT_COUNT);
  for (int i = 0; i < n; ++i) {
    limits[i] = static_cast<LONG>(values[i]);
    DBG_Msg(DBG_INFO, "value = %d", static_cast<int>(limits[i]));
  }
  return n;
}

int MISC_FillPrintableArea(HANDLE hPrinter, LONG* limits) {
  DBG_Scope scope("MISC_FillPrintableArea");
  if (!limits) return 0;
  WCHAR text[DESC_STRING_CHARS] = {};
  // A missing value leaves text empty, so no limits are parsed and 0 is returned.
  MISC_GetPrinterDataString(hPrinter, u"PrintArea", text, DESC_STRING_BYTES);
  DBG_Msg(DBG_INFO, "databuf %s", plat::ToUtf8(text).c_str());
  return Desc_ParsePrintArea(text, limits);
}

void MISC_DisplayDriverFeature(DWORD driverFeature) {
  // Returns before any work when debug output is off.
  if (!DBG_Enabled()) return;
  DBG_Scope scope("MISC_DisplayDriverFeature");
  DBG_Msg(DBG_INFO, "----------------------------------------");
  DBG_Msg(DBG_INFO, "DriverFeature = %x", static_cast<unsigned>(driverFeature));
  for (int i = 0; i < g_DriverFeatureBitCount; ++i) {
    const DriverFeatureBit& b = g_DriverFeatureBits[i];
    // Each bit is logged as 0 or 1.
    if (b.label) DBG_Msg(DBG_INFO, b.label, static_cast<int>((driverFeature >> b.bit) & 1));
  }
  DBG_Msg(DBG_INFO, "----------------------------------------");
}

// ---- driver-settings key ----------------------------------------------------

namespace {

// The printer's driver name (PRINTER_INFO_2), empty on failure.
std::u16string DriverNameOf(HANDLE hPrinter) {
  std::vector<BYTE> buf;
  const PRINTER_INFO_2W* info = MISC_ReadPrinterInfo2(hPrinter, &buf);
  // Empty when the printer cannot be read or has no driver name.
  return info && info->pDriverName ? std::u16string(info->pDriverName) : std::u16string();
}

std::u16string KeyPathOf(LPCWSTR keyName) {
  // keyName is the driver name; a null name gives the parent key path.
  return std::u16string(u"software\\Brinwell\\Printer\\") + (keyName ? keyName : u"");
}

// Reads a value of a key under HKLM; 1 when found with the expected type.
int QueryKey(LPCWSTR keyName, LPCWSTR valueName, DWORD expectedType, BYTE* data, DWORD cbData) {
  HKEY key = nullptr;
  std::u16string path = KeyPathOf(keyName);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    DBG_Msg(DBG_ERROR, "RegOpenKey fail1");
    return 0;
  }
  // cb starts as the buffer size; RegQueryValueExW fails rather than truncating when the value is
  // larger.
  DWORD type = 0, cb = cbData;
  LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, data, &cb);
  RegCloseKey(key);
  // A value of the wrong type is treated like a missing one.
  if (rc != ERROR_SUCCESS || type != expectedType) {
    DBG_Msg(DBG_ERROR, "RegQueryValueEx fail1");
    DBG_Msg(DBG_INFO, "Errcode = %d", static_cast<int>(rc));
    return 0;
  }
  return 1;
}

}  // namespace

int MISC_GetRegValue(LPCWSTR valueName, DWORD* value, LPCWSTR keyName) {
  DBG_Scope scope("MISC_GetRegValue");
  if (!value) return 0;
  *value = 0;
  DWORD v = 0;
  int ok = keyName && valueName && QueryKey(keyName, valueName, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof(v));
  if (ok) *value = v;
  DBG_Msg(DBG_INFO, "DriverName = %s, value = %x", plat::ToUtf8(keyName).c_str(), static_cast<unsigned>(*value));
  DBG_Msg(DBG_INFO, "OnOff = %d", ok);
  return ok;
}

int MISC_GetRegString(LPCWSTR valueName, LPWSTR text, DWORD cbText, LPCWSTR keyName) {
  DBG_Scope scope("MISC_GetRegString");
  if (!text || cbText < sizeof(WCHAR)) return 0;
  // Cleared first so that a stored string without a terminator still ends in zeros; the last
  // character is forced to 0 below for a value that fills the whole buffer.
  memset(text, 0, cbText);
  int ok = keyName && valueName && QueryKey(keyName, valueName, REG_SZ, reinterpret_cast<BYTE*>(text), cbText);
  text[cbText / sizeof(WCHAR) - 1] = 0;
  // A failed read always leaves an empty string.
  if (!ok) text[0] = 0;
  DBG_Msg(DBG_INFO, "DriverName = %s, string = %s", plat::ToUtf8(keyName).c_str(), plat::ToUtf8(text).c_str());
  return ok;
}

int MISC_GetValueFromDriverSetting(HANDLE hPrinter, LPCWSTR valueName, DWORD* value) {
  DBG_Scope scope("MISC_GetValueFromDriverSetting");
  if (value) *value = 0;
  std::u16string driver = DriverNameOf(hPrinter);
  DBG_Msg(DBG_INFO, "pDriverName=%s", plat::ToUtf8(driver).c_str());
  // A null value pointer or an unreadable driver name returns 0 before the registry is touched.
  if (driver.empty() || !value) return 0;
  return MISC_GetRegValue(valueName, value, driver.c_str());
}

int MISC_GetStringFromDriverSetting(HANDLE hPrinter, LPCWSTR valueName, LPWSTR text, DWORD cbText) {
  DBG_Scope scope("MISC_GetStringFromDriverSetting");
  if (text && cbText >= sizeof(WCHAR)) text[0] = 0;
  std::u16string driver = DriverNameOf(hPrinter);
  DBG_Msg(DBG_INFO, "pDriverName=%s", plat::ToUtf8(driver).c_str());
  if (driver.empty()) return 0;
  return MISC_GetRegString(valueName, text, cbText, driver.c_str());
}

// ---- test programs ----------------------------------------------------------

int MISC_IsTestProgramName(const char* exePath, int printerTest) {
  static const char* const kDtm[] = {"printdrvstress.exe", "DevModeCorruptW.exe", "PrDeviceCapabilities.exe",
                                     "PGremlin2.exe"};
  static const char* const kTest[] = {"PrinterTest"};
  if (!exePath) return 0;
  const char* name = exePath;
  // Only the part after the last '/' or '\\' is compared.
  for (const char* p = exePath; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* const* list = printerTest ? kTest : kDtm;
  // These counts match the lengths of the two lists.
  size_t count = printerTest ? 1 : 4;
  for (size_t i = 0; i < count; ++i) {
    // This is a case-insensitive prefix match, so "pgremlin2.exe.bak" or "PrinterTest64" also
    // match.
    if (strncasecmp(name, list[i], strlen(list[i])) == 0) {
      DBG_Msg(DBG_INFO, "DTM program %s call!", name);
      return 1;
    }
  }
  return 0;
}

namespace {
std::string ExecutablePath() {
  char buf[4096];
  // readlink does not terminate the text, hence the reserved last byte; a longer path is cut to
  // 4095 bytes, and a failure gives an empty string, which matches nothing.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}
}  // namespace

int MISC_IsDTM(void) {
  DBG_Scope scope("MISC_IsDTM");
  return MISC_IsTestProgramName(ExecutablePath().c_str(), 0);
}

int MISC_IsPrinterTestApp(void) {
  DBG_Scope scope("MISC_IsPrinterTestApp");
  return MISC_IsTestProgramName(ExecutablePath().c_str(), 1);
}
