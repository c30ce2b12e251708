// Fuzz target for the base64 record decoder used by
// MISC_GetPrivateProfileStruct: any text, any record size, no fault; and a
// record encoded and decoded again comes back unchanged.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "misc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the record size (up to 4 KB).
  size_t recordSize = ((static_cast<size_t>(data[0]) << 8) | data[1]) % 4097;
  const char* text = reinterpret_cast<const char*>(data + 2);
  size_t textLen = size - 2;

  std::vector<uint8_t> record(recordSize ? recordSize : 1, 0xA5);
  MISC_B64Decode(text, textLen, record.data(), recordSize);

  // Round trip of the input bytes as a record.
  std::vector<char> encoded(MISC_B64EncodedLength(textLen) + 1);
  size_t n = MISC_B64Encode(text, textLen, encoded.data(), encoded.size());
  if (n != MISC_B64EncodedLength(textLen)) __builtin_trap();
  std::vector<uint8_t> back(textLen ? textLen : 1);
  MISC_B64Decode(encoded.data(), n, back.data(), textLen);
  if (textLen && memcmp(back.data(), text, textLen) != 0) __builtin_trap();
  return 0;
}
