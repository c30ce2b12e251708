// Printer-data reads with defaults (the printer's "PrinterDriverData").
#include <string.h>

#include <string>
#include <vector>

#include "dbglog.h"
#include "misc.h"
#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

namespace {

std::string U8(LPCWSTR text) { return plat::ToUtf8(text); }

// Values that hold passwords, access codes or print-order codes: their text
// is never logged. Matching by part of the name errs on the side of masking.
bool IsSecretName(LPCWSTR valueName) {
  if (valueName == nullptr) return false;
  std::string name = U8(valueName);
  // Only ASCII capitals are lowered; the bytes of other UTF-8 characters are kept, which is enough
  // for the ASCII parts searched below.
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* part : {"pass", "pwd", "authcode", "orderno"}) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

DWORD MISC_GetPrinterDataDWORD(HANDLE hPrinter, LPCWSTR valueName, DWORD defaultValue) {
  DBG_Scope scope("MISC_GetPrinterDataDWORD");
  DWORD value = 0;
  DWORD type = 0;
  DWORD needed = 0;
  DWORD rc = valueName != nullptr ? GetPrinterDataW(hPrinter, const_cast<LPWSTR>(valueName), &type,
                                                    reinterpret_cast<LPBYTE>(&value), sizeof(value), &needed)
                                  : ERROR_INVALID_PARAMETER;
  // A value of any size other than 4 bytes, a failed read or a null name all give defaultValue;
  // e.g. a stored 2-byte value is ignored.
  if (rc != ERROR_SUCCESS || needed != sizeof(value)) value = defaultValue;
  DBG_Msg(DBG_INFO, "ItemName = %s, val = %d", U8(valueName).c_str(), static_cast<int>(value));
  return value;
}

ULONGLONG MISC_GetPrinterDataQWORD(HANDLE hPrinter, LPCWSTR valueName) {
  DBG_Scope scope("MISC_GetPrinterDataQWORD");
  if (valueName == nullptr) return 0;
  ULONGLONG value = 0;
  DWORD type = 0;
  DWORD needed = 0;
  DWORD rc = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(valueName), &type, reinterpret_cast<LPBYTE>(&value),
                             sizeof(value), &needed);
  // ERROR_MORE_DATA means the stored value is longer than 8 bytes; e.g. a 16-byte value is reread
  // into a 16-byte buffer and its first 8 bytes are kept, while a 4-byte one fills the low 4
  // bytes.
  if ((rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) && needed != sizeof(value)) {
    // Stored with another size: read it whole and take its first 8 bytes
    // (a shorter value is zero-extended).
    DBG_Msg(DBG_INFO, "pcbNeeded = %d", static_cast<int>(needed));
    value = 0;
    if (needed == 0) return 0;
    std::vector<BYTE> data(needed);
    DWORD got = 0;
    rc = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(valueName), &type, data.data(), needed, &got);
    if (rc != ERROR_SUCCESS) return 0;
    memcpy(&value, data.data(), got < sizeof(value) ? got : sizeof(value));
    return value;
  }
  // A missing value or any other error yields 0, which cannot be told apart from a stored zero.
  return rc == ERROR_SUCCESS ? value : 0;
}

DWORD MISC_GetPrinterDataString(HANDLE hPrinter, LPCWSTR valueName, LPWSTR buffer, DWORD cbBuffer) {
  DBG_Scope scope("MISC_GetPrinterDataString");
  DBG_Msg(DBG_INFO, "ItemName = %s", U8(valueName).c_str());
  DBG_Msg(DBG_INFO, "buffer size = %d", static_cast<int>(cbBuffer));
  // e.g. cbBuffer 10 gives 5 characters, of which at most 4 are text.
  DWORD capacity = cbBuffer / sizeof(WCHAR);  // characters, terminator included
  if (buffer == nullptr || capacity == 0 || valueName == nullptr) return 0;
  buffer[0] = 0;

  DWORD type = 0;
  DWORD needed = 0;
  // Size probe with no buffer; needed is the stored size in bytes.
  DWORD rc = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(valueName), &type, nullptr, 0, &needed);
  DBG_Msg(DBG_INFO, "pcbNeeded = %d", static_cast<int>(needed));
  if (needed != 0) {
    // Room for a terminator the stored value may lack.
    std::vector<WCHAR> data(needed / sizeof(WCHAR) + 2, 0);
    DWORD got = 0;
    rc = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(valueName), &type, reinterpret_cast<LPBYTE>(data.data()),
                         needed, &got);
    if (rc == ERROR_SUCCESS) {
      // The copy stops at the first NUL, at the end of the stored data or at capacity - 1
      // characters, whichever comes first, so the output is always terminated and may be
      // truncated.
      size_t chars = 0;
      size_t stored = got / sizeof(WCHAR);
      while (chars < stored && data[chars] != 0 && chars + 1 < capacity) ++chars;
      memcpy(buffer, data.data(), chars * sizeof(WCHAR));
      buffer[chars] = 0;
    } else {
      DBG_Msg(DBG_ERROR, "error %d, need = %d, TCHAR size = %d", static_cast<int>(rc), static_cast<int>(needed),
              static_cast<int>(sizeof(WCHAR)));
      buffer[0] = 0;
    }
  } else if (rc != ERROR_SUCCESS) {
    DBG_Msg(DBG_INFO, "error %d, need = %d, TCHAR size = %d", static_cast<int>(rc), static_cast<int>(needed),
            static_cast<int>(sizeof(WCHAR)));
  }
  // The returned length is counted from the buffer, and is 0 when nothing was read.
  DWORD len = static_cast<DWORD>(lstrlenW(buffer));
  DBG_Msg(DBG_INFO, "Out, len = %d, Data = %s", static_cast<int>(len),
          IsSecretName(valueName) ? DBG_Mask(buffer) : U8(buffer).c_str());
  return len;
}

const PRINTER_INFO_2W* MISC_ReadPrinterInfo2(HANDLE hPrinter, std::vector<BYTE>* buf) {
  if (!hPrinter || !buf) return nullptr;
  DWORD needed = 0;
  // Size probe; a reported size smaller than the structure means there is no usable data.
  GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return nullptr;
  buf->assign(needed, 0);
  if (!GetPrinterW(hPrinter, 2, buf->data(), needed, &needed)) return nullptr;
  // The pointer, and the strings it references, point into *buf and stay valid only while that
  // vector is neither changed nor destroyed.
  return reinterpret_cast<const PRINTER_INFO_2W*>(buf->data());
}
