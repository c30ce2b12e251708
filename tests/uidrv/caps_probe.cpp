// caps_probe ROOT LIBUIDRV PRINTER INDEX: prints the DrvDeviceCapabilities
// answer of one index, as the calling program gets it.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "windows.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  Plat_SetRoot(argv[1]);
  void* lib = dlopen(argv[2], RTLD_NOW);
  if (!lib) return 3;
  typedef DWORD (*Caps)(HANDLE, LPWSTR, WORD, void*, DEVMODEW*);
  Caps caps = reinterpret_cast<Caps>(dlsym(lib, "DrvDeviceCapabilities"));
  std::u16string name = plat::FromUtf8(argv[3]);
  HANDLE h = nullptr;
  if (!caps || !OpenPrinterW(name.data(), &h, nullptr)) return 4;
  WCHAR out[64] = {};
  const DWORD r = caps(h, name.data(), static_cast<WORD>(atoi(argv[4])), out, nullptr);
  printf("%d\n", static_cast<int>(r));
  ClosePrinter(h);
  return 0;
}
