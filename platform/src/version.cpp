// The system version. The stand-in reports itself as Windows NT 6.1 (build
// 7601, platform VER_PLATFORM_WIN32_NT): the NT family the driver package
// was built for, so version-dependent paths take their NT branches.
#include "internal.h"

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  // The extended record (OSVERSIONINFOEXW) is larger; both are accepted.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  plat::CopyOut(u"Service Pack 1", info->szCSDVersion, 128);
  return TRUE;
}
