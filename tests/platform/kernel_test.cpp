// Last error, ticks, threads, events, waits, critical sections, memory and
// debugger output.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "windows.h"

namespace {

// A thread's last error is its own: the new thread sees none of the creator's 1234, and its 99
// does not reach the creator.
TEST(LastError, IsPerThread) {
  SetLastError(1234);
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        DWORD seen = GetLastError();
        SetLastError(99);
        return seen;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), (DWORD)WAIT_OBJECT_0);
  // Preset to 7 so an exit code left unwritten would not pass as 0.
  DWORD code = 7;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 0u);  // a new thread starts clean
  EXPECT_EQ(GetLastError(), 1234u);
  CloseHandle(t);
}

TEST(Time, TicksAdvanceByTestOffset) {
  DWORD before = GetTickCount();
  Plat_AdvanceTicks(100000);
  DWORD after = GetTickCount();
  // Computed in DWORD so the difference stays right if the tick count wraps.
  EXPECT_GE((DWORD)(after - before), 100000u);
  // Takes the offset back so later tests see the unshifted clock.
  Plat_AdvanceTicks(-100000);
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_GE(st.wYear, 2020);
  EXPECT_TRUE(st.wMonth >= 1 && st.wMonth <= 12);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  EXPECT_GT(ft.dwHighDateTime, 0x01D00000u);  // after 2015
}

// A global so the pointer handed to the thread stays valid while the thread runs.
DWORD kAnswer = 42;
TEST(Threads, SuspendedThreadRunsAfterResumeAndReportsExitCode) {
  // Static because the thread body is a capture-less lambda turned into a function pointer; reset
  // since a static outlives a single run.
  static std::atomic<int> ran{0};
  ran = 0;
  DWORD tid = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID arg) -> DWORD {
        ran = 1;
        return *static_cast<DWORD*>(arg);
      },
      &kAnswer, CREATE_SUSPENDED, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  // A suspended thread is not signalled, so a zero wait times out.
  EXPECT_EQ(WaitForSingleObject(t, 0), (DWORD)WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, (DWORD)STILL_ACTIVE);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));  // allowed or silently kept
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
  // 7 is not a valid priority level, so the call fails.
  EXPECT_FALSE(SetThreadPriority(t, 7));
  // Returns the suspend count before the call, 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(t), 1u);
  ASSERT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 1);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_FALSE(CloseHandle(t));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(Threads, ExitThreadSetsCode) {
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        // ExitThread ends the thread here, so the return 1 is never reached and the exit code is
        // 17.
        ExitThread(17);
        return 1;
      },
      nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
  DWORD code;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 17u);
  CloseHandle(t);
}

TEST(Events, AutoResetWakesOneWaiterManualResetStaysSignalled) {
  // autoEv starts unset and clears on each successful wait; manual starts set and stays set until
  // ResetEvent.
  HANDLE autoEv = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_TIMEOUT);
  SetEvent(autoEv);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_TIMEOUT);  // consumed
  EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 10), (DWORD)WAIT_TIMEOUT);

  // Wait-any returns the lowest signalled index; wait-all needs every one
  // and takes nothing when one is missing.
  HANDLE both[2] = {manual, autoEv};
  SetEvent(autoEv);
  // manual was reset above, so only index 1 is set; the wait also takes autoEv's signal.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), (DWORD)WAIT_OBJECT_0 + 1);
  SetEvent(autoEv);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_OBJECT_0);  // still there after the failed wait-all
  SetEvent(autoEv);
  SetEvent(manual);
  // Both are set: the wait-all succeeds and takes autoEv's signal again, leaving it unset for the
  // thread below.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), (DWORD)WAIT_OBJECT_0);

  // A waiter on another thread is woken by SetEvent.
  struct Ctx {
    HANDLE ev;
  } ctx{autoEv};
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<Ctx*>(p)->ev, 10000); }, &ctx, 0,
      nullptr);
  // The event may be set before the thread starts waiting; autoEv keeps the signal until a wait
  // takes it, so the thread still gets WAIT_OBJECT_0.
  SetEvent(autoEv);
  ASSERT_EQ(WaitForSingleObject(t, 10000), (DWORD)WAIT_OBJECT_0);
  DWORD code;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, (DWORD)WAIT_OBJECT_0);
  CloseHandle(t);

  // Event names compare without case: the second create opens the same event, and setting it
  // through named2 signals named1.
  HANDLE named1 = CreateEventW(nullptr, TRUE, FALSE, u"Local\\BwTestEvent");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  HANDLE named2 = CreateEventW(nullptr, TRUE, FALSE, u"local\\bwtestevent");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  SetEvent(named2);
  EXPECT_EQ(WaitForSingleObject(named1, 0), (DWORD)WAIT_OBJECT_0);
  for (HANDLE h : {autoEv, manual, named1, named2}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Waits, BadArgumentsFail) {
  HANDLE bogus = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  // A zero handle count is a bad parameter, not a timeout.
  EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  // Static so the capture-less thread lambda can name it.
  static CRITICAL_SECTION cs;
  static LONG counter = 0;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // Now entered twice by this thread; one Leave still leaves it held, so the other thread's try
  // fails and it returns 0.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // recursion
  LeaveCriticalSection(&cs);
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return TryEnterCriticalSection(&cs) ? 1 : 0; }, nullptr, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(t);
  // Drops the last level of ownership.
  LeaveCriticalSection(&cs);

  std::vector<HANDLE> threads;
  // Each of the 4 threads adds 1 + 2 - 1 = 2 per pass over 10000 passes: 4 * 10000 * 2 = 80000
  // when no update is lost.
  for (int i = 0; i < 4; ++i)
    threads.push_back(CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
          for (int k = 0; k < 10000; ++k) {
            InterlockedIncrement(&counter);
            InterlockedExchangeAdd(&counter, 2);
            InterlockedDecrement(&counter);
          }
          return 0;
        },
        nullptr, 0, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, 20000), (DWORD)WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  EXPECT_EQ(counter, 80000);
  // Compare-exchange returns the old value and stores the new one only on a match: 80000 matches,
  // giving 5; comparand 1 does not, so 5 stays.
  EXPECT_EQ(InterlockedCompareExchange(&counter, 5, 80000), 80000);
  EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 1), 5);
  EXPECT_EQ(InterlockedExchange(&counter, 0), 5);
  DeleteCriticalSection(&cs);
}

TEST(Memory, GlobalBlocksKeepSizeAndZeroFill) {
  // GHND includes zero-initialisation, checked over all 100 bytes.
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  p[99] = 7;
  GlobalUnlock(h);
  // The block may move, so the returned handle replaces h; the old bytes stay and the 100 added
  // ones are zeroed.
  h = GlobalReAlloc(h, 200, GMEM_ZEROINIT);
  ASSERT_NE(h, nullptr);
  p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(p[99], 7);
  EXPECT_EQ(p[150], 0);
  // GlobalFree returns null on success.
  EXPECT_EQ(GlobalFree(h), nullptr);
  HLOCAL l = LocalAlloc(LPTR, 8);
  EXPECT_EQ(LocalFree(l), nullptr);
  int stack = 0;
  EXPECT_EQ(GlobalFree(&stack), &stack);  // not a block: refused, handle returned

  MEMORYSTATUSEX ms{};
  EXPECT_FALSE(GlobalMemoryStatusEx(&ms));  // dwLength not set
  ms.dwLength = sizeof ms;
  ASSERT_TRUE(GlobalMemoryStatusEx(&ms));
  EXPECT_GT(ms.ullTotalPhys, 0u);
  EXPECT_LE(ms.ullAvailPhys, ms.ullTotalPhys);
  EXPECT_LE(ms.dwMemoryLoad, 100u);
}

// Global so the capture-less hook can reach the test's vector.
std::vector<std::string>* g_lines;
TEST(DebugOutput, HookReceivesUtf8) {
  std::vector<std::string> lines;
  g_lines = &lines;
  Plat_SetDebugOutputHook([](const char* line) { g_lines->push_back(line); });
  // The é (U+00E9) reaches the hook as the UTF-8 bytes C3 A9.
  OutputDebugStringW(u"caf\u00e9\n");
  OutputDebugStringA("x\xE9");  // ANSI 1252
  Plat_SetDebugOutputHook(nullptr);
  // With the hook cleared this line is not delivered, so only two lines arrive.
  OutputDebugStringW(u"unseen");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "caf\xC3\xA9\n");
  EXPECT_EQ(lines[1], "x\xC3\xA9");
}

}  // namespace
