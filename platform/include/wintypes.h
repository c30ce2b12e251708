// Basic Windows types for the platform stand-in. Sizes follow the Windows
// x64 (LLP64) model so that records crossing module boundaries keep their
// documented layouts: LONG and DWORD are 32 bits, WCHAR is UTF-16.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
// Under C++ the API gets C linkage, so C and C++ modules resolve the same unmangled symbols. In C
// these macros expand to nothing.
#define WINAPI_EXTERN_C extern "C"
#define WINAPI_BEGIN extern "C" {
#define WINAPI_END }
#else
#define WINAPI_EXTERN_C
#define WINAPI_BEGIN
#define WINAPI_END
#endif

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDCALL
// Keeps a symbol exported when the build hides symbols by default.
#define DECLSPEC_EXPORT __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
// DWORD is fixed at 32 bits through stdint rather than unsigned long, which is 64 bits on LP64
// hosts and would break the x64 layouts.
typedef uint32_t DWORD;
typedef uint64_t DWORD64;
typedef uint64_t QWORD;
typedef uint64_t DWORDLONG;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t INT;
typedef uint32_t UINT;
// BOOL is a full 32-bit int, so any nonzero value counts as true. Test it against FALSE rather
// than TRUE.
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef float FLOAT;
typedef int32_t HRESULT;
typedef uint32_t FLONG;
// The raw value is divided by 16. For example, 0x28 (40) stands for 2.5.
typedef int32_t FIX;  // 28.4 fixed point
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
// WPARAM and LPARAM are pointer-sized so that message arguments can carry pointers.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;

#ifdef __cplusplus
// char16_t lets u"" literals, as produced by TEXT, type-check in C++. C uses uint16_t of the same
// size.
typedef char16_t WCHAR;
#else
typedef uint16_t WCHAR;
#endif
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef WCHAR* PWCHAR;
typedef CHAR* LPSTR;
typedef CHAR* PSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef ULONG* PULONG;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef INT* LPINT;
typedef UINT* PUINT;
typedef SIZE_T* PSIZE_T;
typedef ULONG_PTR* PULONG_PTR;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
// HKEY is a distinct struct pointer, so passing a plain HANDLE where a key is expected fails to
// compile in C++.
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef WORD LANGID;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif
#define MAX_PATH 260
// All 32 bits are set, a value that no finite millisecond count is given.
#define INFINITE 0xFFFFFFFFu
// Casting through LONG_PTR sign-extends -1 to all ones, keeping this value distinct from a NULL
// handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Wide string literal in the platform's WCHAR (UTF-16).
#define TEXT(s) u##s
// Always produces a wide literal; there is no narrow build.
#define _T(s) u##s

// a supplies the low part and b the high part. For example, MAKEWORD(2, 2) is 0x0202 and
// MAKELONG(0x1234, 0x5678) is 0x56781234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
// The value is shifted as DWORD_PTR and then cut to a WORD, so only bits 16–31 survive, even on a
// 64-bit value.
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))

// Padding after nLength places the pointer at offset 8 and bInheritHandle at 16, for a total size
// of 24.
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// The two DWORD halves keep 4-byte alignment. Combine them as ((QWORD)high << 32) | low.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct tagPOINT { LONG x; LONG y; } POINT, *PPOINT, *LPPOINT;
typedef struct tagPOINTL { LONG x; LONG y; } POINTL, *PPOINTL;
typedef struct tagSIZE { LONG cx; LONG cy; } SIZE, *PSIZE, *LPSIZE;
typedef SIZE SIZEL;
typedef SIZE* PSIZEL;
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct _RECTL { LONG left; LONG top; LONG right; LONG bottom; } RECTL, *PRECTL, *LPRECTL;
typedef struct tagPOINTS { SHORT x; SHORT y; } POINTS;

// On little-endian x64, QuadPart 0x100000002 reads back as u.HighPart 1 and u.LowPart 2.
typedef union _LARGE_INTEGER {
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

#ifdef __cplusplus
// Layouts of Windows x64.
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24 && offsetof(SECURITY_ATTRIBUTES, bInheritHandle) == 16);
// The build stops if any of these layouts stops matching Windows x64.
static_assert(sizeof(SYSTEMTIME) == 16 && offsetof(SYSTEMTIME, wMilliseconds) == 14);
static_assert(sizeof(FILETIME) == 8 && offsetof(FILETIME, dwHighDateTime) == 4);
static_assert(sizeof(POINTL) == 8 && sizeof(SIZEL) == 8 && sizeof(RECTL) == 16 && offsetof(RECTL, bottom) == 12);
static_assert(sizeof(LARGE_INTEGER) == 8);
#endif
