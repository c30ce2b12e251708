// OS version class: which family of behaviour (Windows 9x or NT) applies.
//
// The platform stand-in reports itself as NT 6.1 through GetVersionExW, so
// on it the class is always MISC_OS_NT61 (0x10000800); the other classes
// are kept for the code paths that test them.
#include "dbglog.h"
#include "misc.h"
#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

DWORD MISC_GetOSVersion(void) {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return MISC_OS_UNKNOWN;

  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return MISC_OS_WIN32S;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (info.dwMinorVersion == 0) return MISC_OS_WIN95;
      if (info.dwMinorVersion == 90) return MISC_OS_WINME;
      return MISC_OS_WIN98;
    case VER_PLATFORM_WIN32_NT:
      switch (info.dwMajorVersion) {
        case 3: return MISC_OS_NT3;
        case 4: return MISC_OS_NT4;
        case 5: return MISC_OS_NT5;
        case 6:
          if (info.dwMinorVersion == 1) return MISC_OS_NT61;
          if (info.dwMinorVersion == 2) return MISC_OS_NT62;
          if (info.dwMinorVersion == 3) return MISC_OS_NT63;
          return MISC_OS_NT6;
        default: return MISC_OS_NT_OTHER;
      }
    default:
      return MISC_OS_OTHER;
  }
}
