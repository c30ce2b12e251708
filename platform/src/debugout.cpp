// Debugger output: OutputDebugString goes to standard error when the
// environment variable BW_DEBUG_OUTPUT is set, and to the hook a test
// installed.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>

#include "internal.h"

namespace {
std::atomic<PLAT_DEBUG_HOOK> g_hook{nullptr};

void Emit(const std::string& utf8) {
  if (PLAT_DEBUG_HOOK hook = g_hook.load()) hook(utf8.c_str());
  if (getenv("BW_DEBUG_OUTPUT")) {
    fputs(utf8.c_str(), stderr);
    if (utf8.empty() || utf8.back() != '\n') fputc('\n', stderr);
  }
}
}  // namespace

namespace plat {
void Trace(const char* fmt, ...) {
  if (!g_hook.load() && !getenv("BW_DEBUG_OUTPUT")) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Emit(std::string("platform: ") + buf);
}
}  // namespace plat

extern "C" {
void Plat_SetDebugOutputHook(PLAT_DEBUG_HOOK hook) { g_hook.store(hook); }
void OutputDebugStringW(LPCWSTR s) { Emit(plat::ToUtf8(s)); }
void OutputDebugStringA(LPCSTR s) { Emit(plat::ToUtf8(plat::FromAnsi(s ? s : ""))); }
}
