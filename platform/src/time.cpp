// Time services: the monotonic tick count (with a test offset), Sleep and
// the wall clock as SYSTEMTIME and FILETIME.
#include <sched.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "internal.h"

namespace {

// Added to every tick reading. Plat_AdvanceTicks moves it so tests can push time forward without
// waiting.
std::atomic<LONGLONG> g_tickOffset{0};

ULONGLONG MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Example: 12 s and 345678901 ns give 12345 ms.
  return (ULONGLONG)ts.tv_sec * 1000u + (ULONGLONG)ts.tv_nsec / 1000000u;
}

void Fill(LPSYSTEMTIME st, const tm& t, long nsec) {
  st->wYear = WORD(t.tm_year + 1900);
  st->wMonth = WORD(t.tm_mon + 1);
  st->wDayOfWeek = WORD(t.tm_wday);
  st->wDay = WORD(t.tm_mday);
  st->wHour = WORD(t.tm_hour);
  st->wMinute = WORD(t.tm_min);
  // A leap second (tm_sec 60) is reported as 59.
  st->wSecond = WORD(t.tm_sec > 59 ? 59 : t.tm_sec);
  st->wMilliseconds = WORD(nsec / 1000000);
}

}  // namespace

extern "C" {

ULONGLONG GetTickCount64(void) { return MonotonicMs() + (ULONGLONG)g_tickOffset.load(); }
// Only the low 32 bits are kept, so this value wraps after about 49.7 days.
DWORD GetTickCount(void) { return (DWORD)GetTickCount64(); }
void Plat_AdvanceTicks(LONGLONG milliseconds) { g_tickOffset.fetch_add(milliseconds); }

void Sleep(DWORD ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  if (ms == INFINITE) {
    for (;;) {
      timespec hour{3600, 0};
      nanosleep(&hour, nullptr);
    }
  }
  // When a signal interrupts nanosleep, the sleep is repeated with the remaining time.
  timespec req{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L}, rem;
  while (nanosleep(&req, &rem) != 0) req = rem;
}

void GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  Fill(st, t, ts.tv_nsec);
}

void GetSystemTime(LPSYSTEMTIME st) {
  if (!st) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  gmtime_r(&ts.tv_sec, &t);
  Fill(st, t, ts.tv_nsec);
}

// FILETIME counts 100-nanosecond intervals since 1601-01-01 (UTC).
void GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (!ft) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The seconds constant shifts the Unix epoch to the FILETIME epoch: Unix time 0 gives
  // 116444736000000000.
  ULONGLONG v = ((ULONGLONG)ts.tv_sec + 11644473600ull) * 10000000ull + (ULONGLONG)ts.tv_nsec / 100;
  ft->dwLowDateTime = (DWORD)v;
  ft->dwHighDateTime = (DWORD)(v >> 32);
}

}  // extern "C"
