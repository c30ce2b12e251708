// Fuzzes the capability reply decoding with arbitrary replies: no crash, no
// read past the received bytes (the reply is copied into a block of exactly
// its length), and only the eleven capability names are written, each as a
// list of "%4d|" numbers.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "langmon.h"
#include "misc.h"
#include "plat.h"

namespace {

const char16_t* const kNames[] = {u"CAP_MARGIN",      u"CAP_TRAY",      u"CAP_ACCESSORY", u"CAP_RESOLUTION",
                                  u"CAP_PERSONALITY", u"CAP_COLORMODE", u"CAP_BITDEPTH",  u"CAP_PAPER",
                                  u"CAP_MEDIATYPE",   u"CAP_FEATURE",   u"CAP_PPM"};

std::string g_root;
void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

bool SetUpRoot() {
  char pattern[] = "/tmp/fuzz_lmcap_XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_root = pattern;
  atexit(RemoveRoot);
  if (!Plat_InitRoot(pattern) || !Plat_SetRoot(pattern)) return false;
  return MISC_GetPathName(StatusIniPath, MAX_PATH, PATH_USER_TEMP | FILE_STATUS_INI) &&
         MISC_CreateUniFile(StatusIniPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUpRoot();
  if (!ready) __builtin_trap();
  WritePrivateProfileStringW(u"Printer Capability", nullptr, nullptr, StatusIniPath);
  BYTE* reply = static_cast<BYTE*>(malloc(size ? size : 1));
  if (size) memcpy(reply, data, size);
  LM_ParseCapability(reply, static_cast<DWORD>(size));
  free(reply);

  // Only the named keys exist, each a list of numbers with bars.
  WCHAR keys[4096] = {};
  DWORD n = GetPrivateProfileStringW(u"Printer Capability", nullptr, u"", keys, 4096, StatusIniPath);
  for (const WCHAR* k = keys; k < keys + n && *k; k += lstrlenW(k) + 1) {
    bool known = false;
    for (const char16_t* name : kNames) known |= lstrcmpiW(k, name) == 0;
    if (!known) __builtin_trap();
    WCHAR value[4096] = {};
    GetPrivateProfileStringW(u"Printer Capability", k, u"", value, 4096, StatusIniPath);
    for (const WCHAR* v = value; *v; ++v)
      if (!((*v >= u'0' && *v <= u'9') || *v == u'-' || *v == u'|' || *v == u' ')) __builtin_trap();
  }
  return 0;
}
