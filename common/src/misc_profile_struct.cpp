// Fixed-size records stored as base64 text in one INI value.
//
// The text is 4 * ceil(size / 3) characters of the standard alphabet with
// "=" padding and no line breaks. Reading decodes exactly ceil(size / 3)
// groups and keeps the record's size of bytes; the stored text's length is
// not checked, so a short or damaged value decodes to whatever its
// characters give (missing characters, "=" and foreign characters count 0).
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "dbglog.h"
#include "misc.h"
#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// WritePrivateProfileStringW is attempted up to this many times before giving up.
constexpr int kWriteTries = 3;

unsigned SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

void LogSizes(DWORD recordSize) {
  DBG_Msg(DBG_INFO, "uSizeStruct = %d!", static_cast<int>(recordSize));
  DBG_Msg(DBG_INFO, "need size %d to save base64 data!", static_cast<int>(MISC_B64EncodedLength(recordSize) + 1));
}

}  // namespace

// Characters without terminator: e.g. 10 bytes need 4 groups, or 16 characters, and 0 bytes give
// 0.
size_t MISC_B64EncodedLength(size_t size) { return 4 * ((size + 2) / 3); }

size_t MISC_B64Encode(const void* data, size_t size, char* out, size_t outSize) {
  size_t length = MISC_B64EncodedLength(size);
  // outSize must include the terminator. Null data is accepted only with size 0, which writes an
  // empty string and returns 0, the same value a failure returns.
  if (out == nullptr || outSize < length + 1 || (data == nullptr && size != 0)) return 0;
  const BYTE* in = static_cast<const BYTE*>(data);
  size_t j = 0;
  for (size_t i = 0; i < size; i += 3) {
    size_t rest = size - i;
    unsigned b0 = in[i];
    unsigned b1 = rest > 1 ? in[i + 1] : 0;
    unsigned b2 = rest > 2 ? in[i + 2] : 0;
    // Missing bytes of the last group are zero; e.g. the single byte 0x4D gives group 0x4D0000,
    // sextets 19 and 16, and the text TQ==.
    unsigned group = (b0 << 16) | (b1 << 8) | b2;
    out[j++] = kAlphabet[(group >> 18) & 0x3F];
    out[j++] = kAlphabet[(group >> 12) & 0x3F];
    out[j++] = rest > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out[j++] = rest > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  out[j] = 0;
  return j;
}

size_t MISC_B64Decode(const char* text, size_t textLen, void* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  if (text == nullptr) textLen = 0;
  BYTE* bytes = static_cast<BYTE*>(out);
  // Decodes ceil(outSize / 3) groups: for outSize 10 that is 4 groups and 16 characters, and the
  // last two decoded bytes are dropped.
  size_t groups = (outSize + 2) / 3;
  size_t i = 0;  // text position
  size_t j = 0;  // output position
  for (size_t g = 0; g < groups; ++g) {
    unsigned group = 0;
    for (int k = 0; k < 4; ++k, ++i) group = (group << 6) | (i < textLen ? SextetOf(text[i]) : 0);
    const BYTE decoded[3] = {static_cast<BYTE>(group >> 16), static_cast<BYTE>(group >> 8), static_cast<BYTE>(group)};
    for (int k = 0; k < 3 && j < outSize; ++k) bytes[j++] = decoded[k];
  }
  // Returns the number of characters consumed, capped at textLen.
  return i < textLen ? i : textLen;
}

BOOL MISC_WritePrivateProfileStruct(LPCWSTR section, LPCWSTR key, const void* record, DWORD recordSize,
                                    LPCWSTR iniPath) {
  DBG_Scope scope("MISC_WritePrivateProfileStruct");
  LogSizes(recordSize);
  if (record == nullptr && recordSize != 0) return FALSE;
  // Plus one for the terminator that MISC_B64Encode writes.
  size_t need = MISC_B64EncodedLength(recordSize) + 1;
  char* text = new (std::nothrow) char[need];
  if (text == nullptr) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
    return FALSE;
  }
  MISC_B64Encode(record, recordSize, text, need);
  DBG_Msg(DBG_INFO, "MISC_B64Encode finish");

  BOOL rc = FALSE;
  WCHAR* wide = new (std::nothrow) WCHAR[need];
  if (wide == nullptr) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
  } else if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(need)) == 0) {
    DBG_Msg(DBG_ERROR, "convert to unicode fail! err code = %d", static_cast<int>(GetLastError()));
  } else {
    DBG_Msg(DBG_INFO, "convert to unicode finish");
    for (int tries = 0; tries < kWriteTries && !rc; ++tries) {
      rc = WritePrivateProfileStringW(section, key, wide, iniPath) ? TRUE : FALSE;
    }
  }
  delete[] wide;
  delete[] text;
  DBG_Msg(DBG_INFO, "out rc = %d", rc);
  return rc;
}

BOOL MISC_GetPrivateProfileStruct(LPCWSTR section, LPCWSTR key, void* record, DWORD recordSize, LPCWSTR iniPath) {
  DBG_Scope scope("MISC_GetPrivateProfileStruct");
  LogSizes(recordSize);
  if (record == nullptr || recordSize == 0) return FALSE;
  size_t length = MISC_B64EncodedLength(recordSize);
  std::vector<WCHAR> wide;
  std::vector<char> text;
  std::vector<BYTE> decoded;
  try {
    wide.assign(length + 1, 0);
    // Allows up to four bytes per wide character during conversion.
    text.assign(length * 4 + 1, 0);  // room for any code page's bytes
    // Whole groups, never fewer than recordSize bytes: recordSize 10 gives length 16 and 12
    // decoded bytes.
    decoded.assign((length / 4) * 3, 0);
  } catch (const std::bad_alloc&) {
    DBG_Msg(DBG_ERROR, "MEMALLOC fail!");
    return FALSE;
  }
  // Reads at most length characters; an absent or empty value returns 0 and fails the call.
  DWORD got = GetPrivateProfileStringW(section, key, u"", wide.data(), static_cast<DWORD>(length + 1), iniPath);
  if (got == 0) {
    DBG_Msg(DBG_ERROR, "read INI fail!");
    return FALSE;
  }
  DBG_Msg(DBG_INFO, "convert %d TCHAR to char!", static_cast<int>(got));
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(got), text.data(),
                                  static_cast<int>(text.size() - 1), nullptr, nullptr);
  if (bytes == 0) {
    DBG_Msg(DBG_ERROR, "convert to unicode fail! err code = %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  size_t used = MISC_B64Decode(text.data(), static_cast<size_t>(bytes), decoded.data(), decoded.size());
  // Copies exactly recordSize bytes; decoded is at least that long, as shown above.
  memcpy(record, decoded.data(), recordSize);
  DBG_Msg(DBG_INFO, "finish, i=%d, j=%d", static_cast<int>(used), static_cast<int>(decoded.size()));
  return TRUE;
}
