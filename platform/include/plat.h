// Extensions of the platform stand-in that Windows does not have: the
// machine root, path mapping, settings and test hooks.
#pragma once

#include "winbase.h"

WINAPI_BEGIN
// The machine root: a folder holding Windows/, Windows/System32/, the driver
// folder Windows/System32/spool/drivers/x64/3/, Users/Public/Documents/,
// Temp/ and the registry database "registry.db". Chosen by Plat_SetRoot, else
// by the environment variable BW_ROOT, else the default root
// $HOME/.local/share/brinwell/root.
#define PLAT_ROOT_ENV "BW_ROOT"
const char* Plat_GetRoot(void);
// Sets the root of this process (and exports BW_ROOT for child processes).
BOOL Plat_SetRoot(const char* dir);
// Creates the root's folders and database if missing and sets the
// "Common Documents" shell folder value. Idempotent.
BOOL Plat_InitRoot(const char* dir);
// Whether the current root exists as an initialised machine.
BOOL Plat_RootExists(void);

// Maps a WCHAR path to the native (UTF-8) path: a drive prefix ("C:\" or
// "c:/") becomes the root, both "\" and "/" separate folders. Returns the
// length written (0 on failure or overflow).
size_t Plat_NativePath(LPCWSTR path, char* out, size_t outSize);

// The ANSI code page (default 1252). Unrepresentable characters become "?".
void Plat_SetAnsiCodePage(UINT codePage);

// Test hooks: shift GetTickCount, capture debugger output.
void Plat_AdvanceTicks(LONGLONG milliseconds);
typedef void (*PLAT_DEBUG_HOOK)(const char* utf8Line);
void Plat_SetDebugOutputHook(PLAT_DEBUG_HOOK hook);
WINAPI_END

#ifdef __cplusplus
#include <string>
#include <string_view>
namespace plat {
// UTF-16 <-> UTF-8 (lossless; unpaired surrogates become U+FFFD).
std::string ToUtf8(std::u16string_view s);
std::string ToUtf8(const WCHAR* s);  // null-safe
std::u16string FromUtf8(std::string_view s);
// Native path of a WCHAR path, as Plat_NativePath.
std::string NativePath(const WCHAR* path);
std::string RootPath(std::string_view relative);  // root + "/" + relative
}  // namespace plat
#endif
