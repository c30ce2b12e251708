// Fuzzes the status reply decoding with arbitrary replies in every parser
// state: no crash, no read past the received bytes (the reply is copied
// into a block of exactly its length), the list stays terminated within its
// size, and every listed code is one a status reply or a check can give.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "langmon.h"
#include "plat.h"

namespace {

const std::set<int> kCodes = {256, 257, 258, 6,   259, 260, 261, 262, 263, 264, 283, 65535, 282, 5,   265,
                              266, 117, 272, 273, 274, 112, 276, 275, 277, 284, 285, 292,   293, 35,  267,
                              268, 278, 269, 270, 279};

void CheckList(const WCHAR* list, int cch) {
  int len = 0;
  while (len < cch && list[len]) ++len;
  if (len >= cch) __builtin_trap();
  std::string text = plat::ToUtf8(std::u16string(list, static_cast<size_t>(len)));
  // A stored job's name is the printer's text and may hold anything, bars
  // included; lists without one are "%4d|" codes only.
  if (text.find("StoreName|") != std::string::npos) return;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t bar = text.find('|', pos);
    if (bar == std::string::npos) __builtin_trap();
    std::string item = text.substr(pos, bar - pos);
    if (item.size() < 4 && !item.empty()) {
      // "%4d" pads to four characters.
      __builtin_trap();
    }
    if (!kCodes.count(atoi(item.c_str()))) __builtin_trap();
    pos = bar + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first bytes choose the job state; the rest is the reply.
  static const DWORD kStates[] = {START_JOB_CMD, RASTER_IMAGE_CMD, RASTER_IMAGE_DATA_CMD, END_JOB_CMD};
  LM_ResetDocumentState();
  CommandState = kStates[data[0] & 3];
  AutoSelect = (data[0] >> 2) & 1;
  SecurityJob = (data[0] >> 3) & 1;
  StoreRenamePending = (data[0] >> 4) & 1;
  g_CurTray = data[1] % 8;  // trays beyond the tables too
  g_PaperId = data[2];
  g_PageCount = 1;
  lstrcpynW(DriverJobName, u"job", 260);
  FirmwareTray = 255;

  size_t length = size - 3;
  BYTE* reply = static_cast<BYTE*>(malloc(length ? length : 1));
  memcpy(reply, data + 3, length);
  WCHAR list[LM_STATUS_LIST_CHARS];
  memset(list, 0xAB, sizeof(list));
  int errors = LM_ParseStatus(reply, static_cast<DWORD>(length), list, LM_STATUS_LIST_CHARS);
  // Every listed code was counted.
  if (plat::ToUtf8(list).find("StoreName|") == std::string::npos) {
    int items = 0;
    for (const WCHAR* p = list; *p; ++p) items += *p == u'|';
    if (errors < items) __builtin_trap();
  }
  CheckList(list, LM_STATUS_LIST_CHARS);
  // A second reply with the same state (the tables persist between replies).
  LM_ParseStatus(reply, static_cast<DWORD>(length), list, LM_STATUS_LIST_CHARS);
  CheckList(list, LM_STATUS_LIST_CHARS);
  free(reply);
  return 0;
}
