// Helpers shared by the modules of the platform stand-in (not exported).
#pragma once

#include <string>
#include <string_view>

#include "plat.h"
#include "windows.h"

namespace plat {

// Simple case folding of a UTF-16 unit (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic capitals) used wherever Windows compares names
// case-insensitively: registry keys, INI sections, printer and form names.
char16_t FoldCase(char16_t c);
std::u16string Fold(std::u16string_view s);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

// Length of a null-terminated WCHAR string (0 for NULL).
size_t WLen(const WCHAR* s);
inline std::u16string WStr(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// Copies s plus a terminator into buf (capacity in WCHARs). Returns false
// when it does not fit.
bool CopyOut(const std::u16string& s, WCHAR* buf, size_t cap);

// Converts a native (UTF-8) path to the WCHAR form returned to callers.
std::u16string FromNative(const std::string& path);

// Conversions through the ANSI code page (iconv). ToAnsi replaces what the
// code page cannot hold with '?' and reports it in *usedDefault.
std::string ToAnsi(std::u16string_view s, bool* usedDefault = nullptr);
std::u16string FromAnsi(std::string_view s);

// Diagnostic line of the stand-in itself, sent to the debugger output.
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Maps errno to the nearest Windows error code.
DWORD ErrnoToWin(int err);

// Creates a folder and its parents (native path). True when it exists.
bool MakeDirs(const std::string& path);

}  // namespace plat
