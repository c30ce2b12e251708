// Locale: the user's locale as Windows numbers and texts, taken from the
// POSIX locale categories (LC_TELEPHONE for the country code,
// LC_MEASUREMENT for the measurement system, LC_MESSAGES for the language).
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "internal.h"

namespace plat {
namespace {

// The locale name a category takes from the environment (LC_ALL, then the
// category, then LANG), as setlocale(cat, "") would choose.
std::string EnvLocale(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// A value of nl_langinfo in the environment's locale for one category.
std::string LangInfo(int mask, const char* category, nl_item item, bool* isNumeric = nullptr) {
  locale_t loc = newlocale(mask, EnvLocale(category).c_str(), (locale_t)0);
  if (!loc) loc = newlocale(mask, "C", (locale_t)0);
  if (!loc) return std::string();
  const char* v = nl_langinfo_l(item, loc);
  std::string out;
  if (isNumeric) {
    out = std::to_string(v ? (int)(unsigned char)v[0] : 0);
  } else if (v) {
    out = v;
  }
  freelocale(loc);
  return out;
}

struct Language {
  const char* code;
  const char* english;
  LCID lcid;
};
const Language kLanguages[] = {
    {"en", "English", 0x0409},   {"de", "German", 0x0407},   {"fr", "French", 0x040C},
    {"it", "Italian", 0x0410},   {"es", "Spanish", 0x0C0A},  {"nl", "Dutch", 0x0413},
    {"pt", "Portuguese", 0x0416}, {"ja", "Japanese", 0x0411}, {"ko", "Korean", 0x0412},
    {"zh", "Chinese", 0x0804},   {"ru", "Russian", 0x0419},  {"pl", "Polish", 0x0415},
    {"cs", "Czech", 0x0405},     {"hu", "Hungarian", 0x040E}, {"tr", "Turkish", 0x041F},
};

const Language& UserLanguage() {
  std::string loc = EnvLocale("LC_MESSAGES");
  for (const auto& l : kLanguages)
    if (loc.compare(0, 2, l.code) == 0) return l;
  return kLanguages[0];
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

LCID GetUserDefaultLCID(void) {
  std::string loc = EnvLocale("LC_MESSAGES");
  if (loc.rfind("zh_TW", 0) == 0 || loc.rfind("zh_HK", 0) == 0) return 0x0404;
  return UserLanguage().lcid;
}
LANGID GetUserDefaultLangID(void) { return (LANGID)(GetUserDefaultLCID() & 0xFFFF); }
LANGID GetSystemDefaultLangID(void) { return GetUserDefaultLangID(); }

// Returns the characters written with the terminator (the size needed when
// cchData is 0).
int GetLocaleInfoW(LCID, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  std::string value;
  switch (LCType & 0xFFFF) {
    case LOCALE_ICOUNTRY:
      // The international telephone prefix is the Windows country code;
      // the C/POSIX locale has none and counts as the United States.
      value = LangInfo(LC_TELEPHONE_MASK, "LC_TELEPHONE", _NL_TELEPHONE_INT_PREFIX);
      if (value.empty()) value = "1";
      break;
    case LOCALE_IMEASURE: {
      bool numeric = true;
      // glibc: 1 metric, 2 US; Windows: "0" metric, "1" US.
      value = LangInfo(LC_MEASUREMENT_MASK, "LC_MEASUREMENT", _NL_MEASUREMENT_MEASUREMENT, &numeric) == "2" ? "1"
                                                                                                          : "0";
      break;
    }
    case LOCALE_SENGLANGUAGE: value = UserLanguage().english; break;
    default: SetLastError(ERROR_INVALID_FLAGS); return 0;
  }
  std::u16string w = FromUtf8(value);
  int need = (int)w.size() + 1;
  if (cchData == 0) return need;
  if (!lpLCData || cchData < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  CopyOut(w, lpLCData, cchData);
  return need;
}

}  // extern "C"
