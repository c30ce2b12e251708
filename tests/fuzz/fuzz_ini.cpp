// Fuzz target of the profile (INI) reader: any bytes as a profile file,
// then every query the drivers make, with small and large buffers, and a
// write that must read back.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "windows.h"

namespace {

std::u16string FilePath() {
  static std::string root;
  if (root.empty()) {
    char tmpl[] = "/tmp/bwfuzz-ini-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    if (!Plat_InitRoot(root.c_str()) || !Plat_SetRoot(root.c_str())) abort();
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
  }
  return plat::FromUtf8(root + "/Temp/fuzz.ini");
}

std::vector<std::u16string> List(const WCHAR* buf, DWORD n) {
  std::vector<std::u16string> out;
  for (DWORD i = 0; i < n && out.size() < 8;) {
    std::u16string s(buf + i);
    out.push_back(s);
    i += (DWORD)s.size() + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string file = FilePath();
  FILE* f = fopen(plat::ToUtf8(file).c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);

  std::vector<WCHAR> big(4096);
  WCHAR tiny[3];
  DWORD n = GetPrivateProfileSectionNamesW(big.data(), (DWORD)big.size(), file.c_str());
  if (n >= big.size()) abort();
  GetPrivateProfileSectionNamesW(tiny, 3, file.c_str());
  std::vector<std::u16string> sections = List(big.data(), n);
  for (const auto& sec : sections) {
    DWORD k = GetPrivateProfileStringW(sec.c_str(), nullptr, u"", big.data(), (DWORD)big.size(), file.c_str());
    GetPrivateProfileSectionW(sec.c_str(), tiny, 3, file.c_str());
    GetPrivateProfileSectionW(sec.c_str(), big.data(), (DWORD)big.size(), file.c_str());
    for (const auto& key : List(big.data(), k)) {
      GetPrivateProfileStringW(sec.c_str(), key.c_str(), u"def", tiny, 2, file.c_str());
      GetPrivateProfileIntW(sec.c_str(), key.c_str(), 5, file.c_str());
    }
  }
  // A written value reads back whatever the file held before.
  const WCHAR* section = sections.empty() || sections[0].empty() ? u"Fuzz" : sections[0].c_str();
  if (WritePrivateProfileStringW(section, u"FuzzKey", u"written", file.c_str())) {
    WCHAR back[16];
    GetPrivateProfileStringW(section, u"FuzzKey", u"", back, 16, file.c_str());
    // Checked for section names of letters and digits only: every encoding
    // keeps them, and no INI syntax (brackets, "=", ";", blanks trimmed at
    // the ends) can change what they name.
    bool plain = true;
    for (const WCHAR* c = section; *c; ++c)
      plain &= (*c >= u'0' && *c <= u'9') || (*c >= u'A' && *c <= u'Z') || (*c >= u'a' && *c <= u'z');
    if (plain && memcmp(back, u"written", 16) != 0) abort();
  }
  return 0;
}
