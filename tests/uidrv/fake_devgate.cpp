// A printer-control library for tests: every call adds 1 to the printer's
// "FakeQueries" value and copies "FakeCapabilities" (a text "NAME=VALUE;...")
// into the capability values, as the real library leaves the printer's answer.
#include <string>

#include "windows.h"

extern "C" __attribute__((visibility("default"))) LONG QueryPrinterCapability(LPCWSTR printerName) {
  std::u16string name(printerName ? printerName : u"");
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return 1;
  DWORD count = 0, type = 0, needed = 0;
  GetPrinterDataW(h, const_cast<LPWSTR>(u"FakeQueries"), &type, reinterpret_cast<LPBYTE>(&count), sizeof(count),
                  &needed);
  ++count;
  SetPrinterDataW(h, const_cast<LPWSTR>(u"FakeQueries"), REG_DWORD, reinterpret_cast<LPBYTE>(&count), sizeof(count));
  WCHAR text[1024] = {};
  LONG rc = 1;
  if (GetPrinterDataW(h, const_cast<LPWSTR>(u"FakeCapabilities"), &type, reinterpret_cast<LPBYTE>(text),
                      sizeof(text) - 2, &needed) == ERROR_SUCCESS) {
    std::u16string all(text);
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find(u';', start);
      if (end == std::u16string::npos) end = all.size();
      std::u16string item = all.substr(start, end - start);
      size_t eq = item.find(u'=');
      if (eq != std::u16string::npos) {
        std::u16string key = item.substr(0, eq), value = item.substr(eq + 1);
        SetPrinterDataW(h, key.data(), REG_SZ, reinterpret_cast<LPBYTE>(value.data()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
      }
      start = end + 1;
    }
    rc = 0;
  }
  ClosePrinter(h);
  return rc;
}
