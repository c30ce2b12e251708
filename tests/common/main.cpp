// Test program of the common library. Run as
//   common_tests --temp-name-child COUNT DELAY_UNIT_MS
// it prints COUNT temporary file names of the current root (BW_ROOT), one a
// line, for the test of several processes asking at once.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "misc.h"

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--temp-name-child") == 0) {
    int count = atoi(argv[2]);
    MISC_SetTempNameDelayUnit(static_cast<DWORD>(atoi(argv[3])));
    for (int i = 0; i < count; ++i) {
      WCHAR name[MAX_PATH];
      if (!MISC_GetPathName(name, MAX_PATH, PATH_USER_TEMP | FILE_TEMP_TXT)) return 1;
      printf("%s\n", plat::ToUtf8(name).c_str());
    }
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
