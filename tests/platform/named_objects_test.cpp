// Named mutexes and named file mappings shared by processes of one root.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

#include "test_util.h"

namespace {

using NamedMutex = RootTest;
using NamedMapping = RootTest;

// Creates the named mutex (owning it when args[1] is "own"), reports
// whether it existed ('E' or 'N'), then waits: "r" releases it, "c" closes
// it, end of input exits (still owning it), "k" kills the process.
CHILD_MAIN(HoldMutex) {
  std::u16string name = plat::FromUtf8(args.at(0));
  HANDLE h = CreateMutexW(nullptr, args.at(1) == "own", name.c_str());
  if (!h) return 1;
  SendByte(1, GetLastError() == ERROR_ALREADY_EXISTS ? 'E' : 'N');
  char c;
  while (ReceiveByte(0, &c)) {
    if (c == 'r') ReleaseMutex(h);
    if (c == 'c') CloseHandle(h);
    if (c == 'k') kill(getpid(), SIGKILL);
    SendByte(1, 'k');
  }
  return 0;
}

// Adds 1 to the number in a file, `count` times, under the named mutex.
CHILD_MAIN(CountUnderMutex) {
  HANDLE h = CreateMutexW(nullptr, FALSE, u"Counter");
  std::string path = args.at(0);
  for (int i = 0; i < std::stoi(args.at(1)); ++i) {
    DWORD w = WaitForSingleObject(h, 20000);
    if (w != WAIT_OBJECT_0) return 2;
    int v = 0;
    std::ifstream(path) >> v;
    std::ofstream(path) << v + 1;
    if (!ReleaseMutex(h)) return 3;
  }
  CloseHandle(h);
  return 0;
}

TEST_F(NamedMutex, ExistenceOwnershipAndRecursionInOneProcess) {
  HANDLE a = CreateMutexW(nullptr, TRUE, u"MISC_GetPathName");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  HANDLE b = CreateMutexW(nullptr, FALSE, u"misc_getpathname");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(b, 0), (DWORD)WAIT_OBJECT_0);  // recursion by the owner
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_FALSE(ReleaseMutex(a));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);

  // Another thread cannot take it while this one owns it.
  ASSERT_EQ(WaitForSingleObject(a, 0), (DWORD)WAIT_OBJECT_0);
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID h) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(h), 0); }, a, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, (DWORD)WAIT_TIMEOUT);
  CloseHandle(t);
  ReleaseMutex(a);
  CloseHandle(a);
  CloseHandle(b);
  // All handles closed: the name is free again.
  a = CreateMutexW(nullptr, FALSE, u"MISC_GetPathName");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  CloseHandle(a);
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"MISC_GetPathName"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedMutex, SharedWithOtherProcessesAndFreedByTheirDeath) {
  int to, from;
  char c;
  // A holder in another process: the name exists and the mutex is owned.
  pid_t pid = SpawnChildPiped({"HoldMutex", "Status", "own"}, &to, &from);
  ASSERT_TRUE(ReceiveByte(from, &c));
  EXPECT_EQ(c, 'N');
  HANDLE h = CreateMutexW(nullptr, FALSE, u"STATUS");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(h, 0), (DWORD)WAIT_TIMEOUT);
  SendByte(to, 'r');
  ReceiveByte(from);
  EXPECT_EQ(WaitForSingleObject(h, 5000), (DWORD)WAIT_OBJECT_0);
  // The child waits again while this process owns it; released, it gets it.
  ReleaseMutex(h);
  close(to);
  EXPECT_EQ(WaitChild(pid), 0);
  close(from);
  CloseHandle(h);

  // A process that dies owning the mutex abandons it to the other holder.
  pid = SpawnChildPiped({"HoldMutex", "Jam", "own"}, &to, &from);
  ReceiveByte(from);
  h = CreateMutexW(nullptr, FALSE, u"Jam");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  SendByte(to, 'k');
  EXPECT_EQ(WaitChild(pid), 128 + SIGKILL);
  EXPECT_EQ(WaitForSingleObject(h, 5000), (DWORD)WAIT_ABANDONED);
  ReleaseMutex(h);
  EXPECT_EQ(WaitForSingleObject(h, 0), (DWORD)WAIT_OBJECT_0);  // clean afterwards
  ReleaseMutex(h);
  CloseHandle(h);
  close(to);
  close(from);

  // A killed sole holder leaves no name behind.
  pid = SpawnChildPiped({"HoldMutex", "Crash", "own"}, &to, &from);
  ReceiveByte(from);
  SendByte(to, 'k');
  WaitChild(pid);
  h = CreateMutexW(nullptr, FALSE, u"Crash");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(h, 0), (DWORD)WAIT_OBJECT_0);  // a fresh mutex, not abandoned
  CloseHandle(h);
  close(to);
  close(from);
}

TEST_F(NamedMutex, ExcludesAcrossProcesses) {
  std::string counter = root_ + "/Temp/counter.txt";
  std::ofstream(counter) << 0;
  pid_t a = SpawnChild({"CountUnderMutex", counter, "40"});
  pid_t b = SpawnChild({"CountUnderMutex", counter, "40"});
  EXPECT_EQ(WaitChild(a), 0);
  EXPECT_EQ(WaitChild(b), 0);
  int v = 0;
  std::ifstream(counter) >> v;
  EXPECT_EQ(v, 80);
}

// Opens (or with "create" creates) the mapping, checks its text, writes a
// reply, then reports the CreateFileMappingW last error: 'E' existed, 'N'.
CHILD_MAIN(TouchMapping) {
  std::u16string name = plat::FromUtf8(args.at(0));
  HANDLE h = args.at(1) == "create" ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                                         name.c_str())
                                    : OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  if (!h) return 1;
  char existed = GetLastError() == ERROR_ALREADY_EXISTS ? 'E' : 'N';
  char* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
  if (!p) return 2;
  if (args.size() > 2 && strcmp(p, args[2].c_str()) != 0) return 3;
  strcpy(p, "reply");
  SendByte(1, existed);
  if (args.size() > 3 && args[3] == "crash") kill(getpid(), SIGKILL);
  UnmapViewOfFile(p);
  CloseHandle(h);
  return 0;
}

TEST_F(NamedMapping, SharedMemoryBetweenProcesses) {
  HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"Brinwell_Msg");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  char* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  strcpy(p, "hello");
  int from;
  char c;
  pid_t pid = SpawnChildPiped({"TouchMapping", "brinwell_msg", "create", "hello"}, nullptr, &from);
  ASSERT_TRUE(ReceiveByte(from, &c));
  EXPECT_EQ(c, 'E');
  EXPECT_EQ(WaitChild(pid), 0);
  close(from);
  EXPECT_STREQ(p, "reply");
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"BRINWELL_MSG");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  CloseHandle(again);

  // Another root does not see it.
  char other[] = "/tmp/bwplat-other-XXXXXX";
  ASSERT_NE(mkdtemp(other), nullptr);
  Plat_InitRoot(other);
  Plat_SetRoot(other);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Brinwell_Msg"), nullptr);
  Plat_SetRoot(root_.c_str());
  std::filesystem::remove_all(other);

  // The view outlives the handle; the object goes with the last of both.
  CloseHandle(h);
  HANDLE o = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Brinwell_Msg");
  EXPECT_NE(o, nullptr);
  CloseHandle(o);
  EXPECT_TRUE(UnmapViewOfFile(p));
  EXPECT_FALSE(UnmapViewOfFile(p));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Brinwell_Msg"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedMapping, CrashedCreatorLeavesNothingAndBadArgumentsFail) {
  int from;
  pid_t pid = SpawnChildPiped({"TouchMapping", "Orphan", "create", "", "crash"}, nullptr, &from);
  ASSERT_TRUE(ReceiveByte(from));
  EXPECT_EQ(WaitChild(pid), 128 + SIGKILL);
  close(from);
  HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"Orphan");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  char* p = static_cast<char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);  // fresh memory, not the dead process's "reply"
  EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 100, 0), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MAPPED_ALIGNMENT);
  EXPECT_EQ(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 8192), nullptr);
  UnmapViewOfFile(p);
  CloseHandle(h);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"Zero"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

  // A mapping of a file handle maps the file.
  HANDLE f = CreateFileW(u"c:\\Temp\\m.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  WriteFile(f, "filedata", 8, &n, nullptr);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 8), "filedata");
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  UnmapViewOfFile(p);
  CloseHandle(m);
  CloseHandle(f);
}

}  // namespace
