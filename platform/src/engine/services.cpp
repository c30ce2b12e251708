// General engine services for drivers: memory, arithmetic, code pages, local
// time, debug output, semaphores, last error, and the printer services that
// forward to the spooler (printer data, printer information, writing).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine.h"

using namespace eng;

namespace {
// Wraps a recursive mutex, so a thread that already holds the semaphore may acquire it again; it
// must then release it once for each acquire.
struct Semaphore {
  std::recursive_mutex mu;
};
// Returns null for any handle not registered as a semaphore, so acquire, release and delete do
// nothing on an unknown or deleted handle or one of another kind.
Semaphore* SemFromHandle(HSEMAPHORE h) {
  return IsLive(h, Kind::Semaphore) ? reinterpret_cast<Semaphore*>(h) : nullptr;
}
}  // namespace

WINAPI_BEGIN

PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG ulTag) {
  (void)ulTag;
  // A zero-byte request returns null without setting the last error, so callers cannot tell it
  // from an allocation failure by the error code alone.
  if (cjMemSize == 0) return nullptr;
  void* p = (Flags & FL_ZERO_MEMORY) ? calloc(1, cjMemSize) : malloc(cjMemSize);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

VOID APIENTRY EngFreeMem(PVOID pv) { free(pv); }

// User memory is always zero-filled, whatever the tag.
PVOID APIENTRY EngAllocUserMem(SIZE_T cj, ULONG tag) {
  (void)tag;
  if (cj == 0) return nullptr;
  void* p = calloc(1, cj);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

VOID APIENTRY EngFreeUserMem(PVOID pv) { free(pv); }

INT APIENTRY EngMulDiv(INT a, INT b, INT c) {
  // As MulDiv: the 64-bit product divided with rounding; -1 when c is 0 or
  // the result does not fit.
  if (c == 0) return -1;
  // The product of two 32-bit values always fits in 64 bits, so only the final quotient needs a
  // range check.
  int64_t p = (int64_t)a * b;
  int64_t half = (c < 0 ? -(int64_t)c : c) / 2;
  // Adds or subtracts half the divisor away from zero before truncating, so halves round away from
  // zero. For example, 7*1/2 gives (7+1)/2 = 4, and -7*1/2 gives (-7-1)/2 = -4.
  int64_t q = ((p < 0) != (c < 0)) ? (p - ((p < 0) ? half : -half)) / c : (p + ((p < 0) ? -half : half)) / c;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return (INT)q;
}

VOID APIENTRY EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage) {
  // The OEM page is a fixed value, while the ANSI page comes from the system.
  if (OemCodePage) *OemCodePage = 437;
  if (AnsiCodePage) *AnsiCodePage = (USHORT)GetACP();
}

VOID APIENTRY EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                                     ULONG* BytesInUnicodeString, PCHAR MultiByteString,
                                     ULONG BytesInMultiByteString) {
  ULONG out = 0;
  // Sizes here are in bytes, so the wide buffer's capacity is halved and an odd final byte is
  // ignored. Missing buffers, empty input or a failed conversion report 0 bytes.
  if (UnicodeString && MultiByteString && BytesInMultiByteString && MaxBytesInUnicodeString >= 2) {
    int n = MultiByteToWideChar(CP_ACP, 0, MultiByteString, (int)BytesInMultiByteString, UnicodeString,
                                (int)(MaxBytesInUnicodeString / 2));
    if (n > 0) out = (ULONG)n * 2;
  }
  if (BytesInUnicodeString) *BytesInUnicodeString = out;
}

VOID APIENTRY EngUnicodeToMultiByteN(PCHAR MultiByteString, ULONG MaxBytesInMultiByteString,
                                     ULONG* BytesInMultiByteString, PWSTR UnicodeString,
                                     ULONG BytesInUnicodeString) {
  ULONG out = 0;
  if (UnicodeString && MultiByteString && BytesInUnicodeString >= 2 && MaxBytesInMultiByteString) {
    int n = WideCharToMultiByte(CP_ACP, 0, UnicodeString, (int)(BytesInUnicodeString / 2), MultiByteString,
                                (int)MaxBytesInMultiByteString, nullptr, nullptr);
    if (n > 0) out = (ULONG)n;
  }
  if (BytesInMultiByteString) *BytesInMultiByteString = out;
}

INT APIENTRY EngMultiByteToWideChar(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                                    LPSTR MultiByteString, INT BytesInMultiByteString) {
  if (!MultiByteString || BytesInMultiByteString < 0 || BytesInWideCharString < 0) return -1;
  // With no output buffer the capacity passed is 0, so the call returns the needed length instead
  // of converting. The result is then doubled into bytes.
  int n = MultiByteToWideChar(CodePage, 0, MultiByteString, BytesInMultiByteString, WideCharString,
                              WideCharString ? BytesInWideCharString / 2 : 0);
  // Empty input yields 0 rather than -1; any other conversion failure yields -1.
  return n > 0 || BytesInMultiByteString == 0 ? n * 2 : -1;
}

INT APIENTRY EngWideCharToMultiByte(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                                    LPSTR MultiByteString, INT BytesInMultiByteString) {
  if (!WideCharString || BytesInWideCharString < 0 || BytesInMultiByteString < 0) return -1;
  int n = WideCharToMultiByte(CodePage, 0, WideCharString, BytesInWideCharString / 2, MultiByteString,
                              MultiByteString ? BytesInMultiByteString : 0, nullptr, nullptr);
  // Multibyte lengths are already bytes, so the count is returned unscaled.
  return n > 0 || BytesInWideCharString == 0 ? n : -1;
}

VOID APIENTRY EngQueryLocalTime(PENG_TIME_FIELDS ptf) {
  if (!ptf) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  ptf->usYear = st.wYear;
  ptf->usMonth = st.wMonth;
  ptf->usDay = st.wDay;
  ptf->usHour = st.wHour;
  ptf->usMinute = st.wMinute;
  ptf->usSecond = st.wSecond;
  ptf->usMilliseconds = st.wMilliseconds;
  ptf->usWeekday = st.wDayOfWeek;
}

// The formatted message is cut to 1023 characters. Formatting works on a copy of the argument
// list, so the caller's list remains usable afterwards.
VOID APIENTRY EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap) {
  if (!DebugMessage) return;
  char buf[1024];
  va_list copy;
  va_copy(copy, ap);
  vsnprintf(buf, sizeof buf, DebugMessage, copy);
  va_end(copy);
  // The prefix is joined directly to the message, with no separator and no newline added.
  std::string line = std::string(StandardPrefix ? StandardPrefix : "") + buf;
  OutputDebugStringA(line.c_str());
}

HSEMAPHORE APIENTRY EngCreateSemaphore(void) {
  auto* s = new Semaphore();
  // Registration is what lets SemFromHandle accept this handle later.
  Register(s, Kind::Semaphore);
  return reinterpret_cast<HSEMAPHORE>(s);
}

VOID APIENTRY EngAcquireSemaphore(HSEMAPHORE hsem) {
  if (Semaphore* s = SemFromHandle(hsem)) s->mu.lock();
}

VOID APIENTRY EngReleaseSemaphore(HSEMAPHORE hsem) {
  // The mutex must be released by the thread that holds it.
  if (Semaphore* s = SemFromHandle(hsem)) s->mu.unlock();
}

VOID APIENTRY EngDeleteSemaphore(HSEMAPHORE hsem) {
  Semaphore* s = SemFromHandle(hsem);
  if (!s) return;
  // Unregistering before the delete makes later calls on the freed handle fail the lookup instead
  // of touching freed memory.
  Unregister(s);
  delete s;
}

// Both map onto the calling thread's last-error value, which the allocators above also set.
VOID APIENTRY EngSetLastError(ULONG iError) { SetLastError(iError); }
ULONG APIENTRY EngGetLastError(void) { return GetLastError(); }

// The spooler forwarders return its status and sizes unchanged.
DWORD APIENTRY EngGetPrinterData(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                 LPDWORD pcbNeeded) {
  return GetPrinterDataW(hPrinter, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD APIENTRY EngSetPrinterData(HANDLE hPrinter, LPWSTR pType, DWORD dwType, LPBYTE lpbPrinterData,
                                 DWORD cjPrinterData) {
  return SetPrinterDataW(hPrinter, pType, dwType, lpbPrinterData, cjPrinterData);
}

BOOL APIENTRY EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetPrinterW(hPrinter, dwLevel, pPrinter, cbBuf, pcbNeeded);
}

BOOL APIENTRY EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return WritePrinter(hPrinter, pBuf, cbBuf, pcWritten);
}

WINAPI_END
