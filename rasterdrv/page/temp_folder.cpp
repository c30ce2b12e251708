// The job's temporary folder (page files, the booklet file, saved page
// images): made by a short thread at the first page so that the application
// does not wait for it.
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "dbglog.h"
#include "drv.h"
#include "misc.h"

namespace {
// Milliseconds slept after each random character of a folder name; zero skips the sleeps. The
// pattern has 31 random characters, so the default 10 adds about 310 ms to each attempt.
DWORD g_TempDirDelay = 10;
}  // namespace

void Drv_SetTempDirDelay(DWORD milliseconds) { g_TempDirDelay = milliseconds; }

// Appends a random name to the base path already in SavePath. On success SavePath becomes that
// folder with a trailing "/" and 1 is returned. It makes up to 10 attempts, 2 s apart, and returns
// 0 when all fail, leaving SavePath as the base.
int CreateTempSpoolDir(DeviceRecord* dev) {
  DBG_Scope scope("CreateTempSpoolDir");
  WCHAR base[MAX_PATH];
  lstrcpynW(base, dev->SavePath, MAX_PATH);
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Seeding from clock() plus the attempt number gives each retry a different seed even when
    // clock() has not moved.
    std::minstd_rand gen(static_cast<unsigned>(clock()) + static_cast<unsigned>(attempt));
    const char* pattern = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    static const char kHex[] = "0123456789ABCDEF";
    static const char kY[] = "89AB";
    char name[40] = {};
    for (int i = 0; pattern[i]; ++i) {
      if (pattern[i] == 'x') name[i] = kHex[gen() % 16];
      else if (pattern[i] == 'y') name[i] = kY[gen() % 4];
      else name[i] = pattern[i];
      if ((pattern[i] == 'x' || pattern[i] == 'y') && g_TempDirDelay) Sleep(g_TempDirDelay);
    }
    std::u16string path = std::u16string(base) + plat::FromUtf8(name) + u"/";
    // size() excludes the terminator, so the test keeps room for it in a MAX_PATH buffer.
    if (path.size() < MAX_PATH && CreateDirectoryW(path.c_str(), nullptr)) {
      lstrcpynW(dev->SavePath, path.c_str(), MAX_PATH);
      return 1;
    }
    DBG_Msg(DBG_ERROR, "Create directory for software spool, fail!, error code = %u", GetLastError());
    Sleep(2000);
  }
  return 0;
}

DWORD THREAD_CreateTempDirThread(void* param) {
  DeviceRecord* dev = static_cast<DeviceRecord*>(param);
  if (dev->CreateTempPathDone.load()) {
    DBG_TagMsg("THREAD_CreateTempDirThread", "spool folder exist!");
    return 1;
  }
  WCHAR base[MAX_PATH];
  lstrcpynW(base, dev->WorkFolder, MAX_PATH);
  MISC_AddBackslash(base, MAX_PATH);
  WCHAR probe[MAX_PATH] = {};
  // An empty WorkFolder, or one where GetTempFileNameW cannot create a file, falls back to the
  // system temporary path. When the probe file is created, it is deleted again.
  if (!base[0] || !GetTempFileNameW(base, u"p", 0, probe)) {
    if (!MISC_GetPathName(base, MAX_PATH, PATH_SYSTEM_TEMP)) {
      base[0] = 0;
      DBG_TagErr("THREAD_CreateTempDirThread", "Create Debug BMP folder fail!");
    }
  } else {
    DeleteFileW(probe);
  }
  lstrcpynW(dev->SavePath, base, MAX_PATH);
  if (base[0] && CreateTempSpoolDir(dev)) {
    // SavePath is set to the base first, because CreateTempSpoolDir reads it as its starting
    // point.
    dev->CreateTempPathDone = 1;  // publishes SavePath
    return 1;
  }
  DBG_TagErr("THREAD_CreateTempDirThread", "Create spool folder fail!");
  // On failure SavePath is emptied and CreateTempPathDone stays 0, so no page takes a folder.
  dev->SavePath[0] = 0;
  return 0;
}

int Page_CheckPrepareThread(DeviceRecord* dev) {
  // Polls in 200 ms steps for at most 10 s (50 waits). It stops early when the thread handle is
  // signalled, that is, when the thread has ended.
  for (int waited = 0; !dev->CreateTempPathDone.load() && waited < 10000 && dev->hTempDirThread; waited += 200) {
    DBG_Msg(DBG_INFO, "wait prepare thread!");
    if (WaitForSingleObject(dev->hTempDirThread, 200) == WAIT_OBJECT_0) break;
  }
  return dev->CreateTempPathDone.load() ? 1 : 0;
}

void Page_JoinTempDirThread(DeviceRecord* dev) {
  if (!dev->hTempDirThread) return;
  WaitForSingleObject(dev->hTempDirThread, INFINITE);
  CloseHandle(dev->hTempDirThread);
  dev->hTempDirThread = nullptr;
}
