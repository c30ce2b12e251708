// Where the shared files live (MISC_GetPathName, MISC_GetDirectory) and
// unique temporary file names that several processes may ask for at once.
#include <time.h>

#include <atomic>
#include <string>

#include "dbglog.h"
#include "misc.h"
#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

namespace {

// Read under HKEY_LOCAL_MACHINE by CommonDocumentsFolder, which takes its "Common Documents" value
// from this key.
constexpr const char16_t* kShellFoldersKey = u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders";
// One system-wide name shared by every process that calls MakeTempName, so their name generation
// is serialized across processes.
constexpr const char16_t* kMutexName = u"MISC_GetPathName";
// Pause between attempts in LockTempNames.
constexpr DWORD kMutexRetrySleepMs = 100;
// A crashed holder must not hang every later caller: give up after 30 s.
constexpr int kMutexMaxTries = 300;

// Milliseconds per unit of the random 1..99 delay in MakeTempName; with the default 10 the pause
// is 10 to 990 ms, and MISC_SetTempNameDelayUnit(0) removes it. It is atomic so it may be changed
// while other threads are making names.
std::atomic<DWORD> g_delayUnitMs{10};

std::string U8(const std::u16string& text) { return plat::ToUtf8(text); }

bool EndsWithSeparator(const std::u16string& path) {
  return !path.empty() && (path.back() == u'/' || path.back() == u'\\');
}

void AddSeparator(std::u16string& path) {
  // Appends '/' rather than a backslash; either character counts as already separated, so calling
  // it twice adds only one separator.
  if (!EndsWithSeparator(path)) path += u'/';
}

bool IsDirectory(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing path gives INVALID_FILE_ATTRIBUTES, so this is false both for nonexistent paths and
  // for plain files.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Result of a "fill this buffer" service as a string; empty on failure.
template <typename Fn>
std::u16string QueryFolder(Fn fill) {
  WCHAR buffer[MAX_PATH] = {};
  DWORD n = static_cast<DWORD>(fill(buffer, MAX_PATH));
  // The services return the length without terminator, or the size they would need when the buffer
  // is too small, so a value of MAX_PATH or more means the folder did not fit and yields an empty
  // result.
  if (n == 0 || n >= MAX_PATH) return std::u16string();
  return std::u16string(buffer);
}

std::u16string WindowsFolder() {
  return QueryFolder([](LPWSTR b, UINT n) { return GetWindowsDirectoryW(b, n); });
}
std::u16string SystemFolder() {
  return QueryFolder([](LPWSTR b, UINT n) { return GetSystemDirectoryW(b, n); });
}
std::u16string TempFolder() {
  // GetTempPathW and GetCurrentDirectoryW take the size first, so these lambdas swap the arguments
  // to fit QueryFolder's (buffer, size) call.
  return QueryFolder([](LPWSTR b, DWORD n) { return GetTempPathW(n, b); });
}
std::u16string CurrentFolder() {
  return QueryFolder([](LPWSTR b, DWORD n) { return GetCurrentDirectoryW(n, b); });
}

std::u16string CommonDocumentsFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kShellFoldersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::u16string();
  }
  WCHAR buffer[MAX_PATH] = {};
  DWORD type = 0;
  DWORD size = sizeof(buffer) - sizeof(WCHAR);  // keep room for a terminator
  LONG rc = RegQueryValueExW(key, u"Common Documents", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::u16string();
  // size is the byte count the registry returned; e.g. 40 bytes puts the terminator at character
  // 20, and the clamp keeps the index inside the buffer when size / 2 would reach MAX_PATH.
  buffer[size / sizeof(WCHAR) < MAX_PATH ? size / sizeof(WCHAR) : MAX_PATH - 1] = 0;
  return std::u16string(buffer);
}

// The folder of a folder selector, with its trailing separator; empty when
// the selector is unknown or the folder does not exist.
std::u16string FolderOf(DWORD folderSelector) {
  std::u16string folder;
  switch (folderSelector) {
    case PATH_USER_TEMP:
      DBG_Msg(DBG_INFO, "PATH_USER_TEMP");
      // On OS versions above MISC_OS_NT_THRESHOLD the user temp folder is the shared Common
      // Documents folder; otherwise it is the per-user temp path.
      folder = MISC_GetOSVersion() > MISC_OS_NT_THRESHOLD ? CommonDocumentsFolder() : TempFolder();
      break;
    case PATH_WINDOW_TEMP:
      DBG_Msg(DBG_INFO, "PATH_WINDOW_TEMP");
      folder = WindowsFolder();
      if (!folder.empty()) {
        AddSeparator(folder);
        folder += u"Temp";
      }
      break;
    case PATH_SYSTEM:
      folder = SystemFolder();
      DBG_Msg(DBG_INFO, "PATH_SYSTEM = %s", U8(folder).c_str());
      break;
    case PATH_WINDOW:
      DBG_Msg(DBG_INFO, "PATH_WINDOW");
      folder = WindowsFolder();
      break;
    case PATH_CURRENT_DIR:
      folder = CurrentFolder();
      break;
    case PATH_DRIVER:
      DBG_Msg(DBG_INFO, "PATH_DRIVER");
      folder = SystemFolder();
      if (!folder.empty()) {
        AddSeparator(folder);
        folder += u"spool/drivers/x64/3";
      }
      break;
    case PATH_SYSTEM_TEMP:
      folder = TempFolder();
      break;
    default:
      DBG_Msg(DBG_ERROR, "unknown folder selector %x", static_cast<unsigned>(folderSelector));
      return std::u16string();
  }
  // Every selector's folder gets a trailing separator before the existence check, so a non-empty
  // result always ends in a separator and callers can append a file name directly.
  int rc = 0;
  if (!folder.empty()) {
    AddSeparator(folder);
    if (IsDirectory(folder)) {
      rc = 1;
    } else {
      DBG_Msg(DBG_ERROR, "directory %s not exist", U8(folder).c_str());
    }
  }
  DBG_Msg(DBG_INFO, "rc = %d", rc);
  return rc ? folder : std::u16string();
}

// The random generator of the C runtime the names were designed with
// (15-bit results), kept local so that the process's rand() is untouched.
struct Random15 {
  uint32_t state;
  int Next() {
    // Linear congruential step; only bits 16..30 of the state form the result, giving 0..32767.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
  // Next() / 32768.0 lies in [0, 1), so 99 times it truncates to 0..98 and the result is 1..99;
  // e.g. Next() = 16384 gives 1 + 49 = 50.
  int OneTo99() { return 1 + static_cast<int>(99.0 * (Next() / 32768.0)); }
};

// Holding the handle of the newly created named mutex is the lock; a
// second creator sees ERROR_ALREADY_EXISTS and waits.
HANDLE LockTempNames() {
  for (int tries = 0; tries < kMutexMaxTries; ++tries) {
    // CreateMutexW opens the existing object when another process has already created it; that
    // case and access denied are retried, and any other failure ends the attempt at once.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    DWORD error = GetLastError();
    if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) return mutex;
    if (mutex == nullptr && error != ERROR_ACCESS_DENIED) {
      DBG_Msg(DBG_ERROR, "CreateMutex fail, %x", static_cast<unsigned>(error));
      return nullptr;
    }
    if (error == ERROR_ALREADY_EXISTS) {
      DBG_Msg(DBG_INFO, "ERROR_ALREADY_EXISTS, %x", static_cast<unsigned>(error));
    } else {
      DBG_Msg(DBG_INFO, "ERROR_ACCESS_DENIED %x", static_cast<unsigned>(error));
    }
    // Our handle to the existing mutex must be closed, otherwise this process would keep the
    // object alive and every later try would also see ERROR_ALREADY_EXISTS.
    if (mutex != nullptr) CloseHandle(mutex);
    DBG_Msg(DBG_INFO, "Sleep 100 for next time");
    Sleep(kMutexRetrySleepMs);
  }
  DBG_Msg(DBG_ERROR, "wait for mutex timeout");
  return nullptr;
}

// A fresh temporary file name in the folder (see MISC_GetPathName).
bool MakeTempName(const std::u16string& folder, DWORD fileSelector, std::u16string& name) {
  HANDLE mutex = LockTempNames();
  if (mutex == nullptr) return false;

  Random15 random{static_cast<uint32_t>(time(nullptr))};
  int r1 = random.OneTo99();
  // A random sleep of 1..99 units while holding the lock, taken before the tick count seeds the
  // second number, so the two values differ from call to call.
  Sleep(g_delayUnitMs.load(std::memory_order_relaxed) * static_cast<DWORD>(r1));
  random.state = GetTickCount();
  int r2 = random.OneTo99();

  SYSTEMTIME now = {};
  GetLocalTime(&now);
  char suffix[64];
  // Minute, second, millisecond and both random numbers, e.g. 5_7_123_42_9, are appended to the
  // base name.
  snprintf(suffix, sizeof(suffix), "%d_%d_%d_%d_%d", now.wMinute, now.wSecond, now.wMilliseconds, r1, r2);

  bool ok = false;
  WCHAR unique[MAX_PATH] = {};
  // With uUnique 0, GetTempFileNameW creates the file to reserve the name; DeleteFileW below
  // removes it again, so only the name is kept. The system temp folder is tried when the chosen
  // folder fails.
  if (GetTempFileNameW(folder.c_str(), u"$", 0, unique) != 0) {
    ok = true;
  } else {
    std::u16string temp = TempFolder();
    ok = !temp.empty() && GetTempFileNameW(temp.c_str(), u"$", 0, unique) != 0;
  }
  if (!ok) {
    DBG_Msg(DBG_ERROR, "create temp file name fail!");
  } else {
    DeleteFileW(unique);
    name = unique;
    size_t dot = name.find_last_of(u'.');
    size_t slash = name.find_last_of(u"/\\");
    // Cuts the extension only when the last dot lies after the last separator, so a dot in a
    // folder name is left alone.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) name.resize(dot);
    name += plat::FromUtf8(suffix);

    // Later extensions replace earlier ones: ".spl" over ".bmp" over ".txt".
    const std::u16string base = name;
    static const struct {
      DWORD bit;
      const char16_t* extension;
    } kExtensions[] = {{FILE_TEMP_TXT, u".txt"}, {FILE_TEMP_BMP, u".bmp"}, {FILE_TEMP_SPL, u".spl"}};
    // The name ends as base plus the extension of the last selected bit in this order; with no
    // bits set it stays the base. Before each change, a file already at the current name is
    // removed.
    for (const auto& e : kExtensions) {
      if ((fileSelector & e.bit) == 0) continue;
      if (MISC_FileExists(name.c_str())) MISC_Remove(name.c_str());
      name = base + e.extension;
    }
  }
  // The lock is released only after the name is fixed, on success and failure alike.
  CloseHandle(mutex);
  DBG_Msg(DBG_INFO, "CloseHandle Mutex");
  return ok;
}

bool CopyOut(const std::u16string& text, LPWSTR buffer, DWORD cchBuffer) {
  // Requires room for the terminator: a 10-character path needs cchBuffer of at least 11.
  if (text.size() + 1 > cchBuffer) {
    DBG_Msg(DBG_ERROR, "buffer too small, need %d", static_cast<int>(text.size() + 1));
    return false;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return true;
}

}  // namespace

void MISC_SetTempNameDelayUnit(DWORD milliseconds) { g_delayUnitMs.store(milliseconds, std::memory_order_relaxed); }

BOOL MISC_AddBackslash(LPWSTR path, DWORD cchPath) {
  if (path == nullptr) return FALSE;
  size_t n = 0;
  while (n < cchPath && path[n] != 0) ++n;
  if (n == cchPath) return FALSE;  // not terminated within the buffer
  if (n > 0 && (path[n - 1] == u'/' || path[n - 1] == u'\\')) return TRUE;
  // Needs two more characters, for the separator and the terminator: with cchPath 5, "abc" becomes
  // "abc/" but "abcd" returns FALSE unchanged.
  if (n + 2 > cchPath) return FALSE;
  path[n] = u'/';
  path[n + 1] = 0;
  return TRUE;
}

BOOL MISC_GetPathName(LPWSTR buffer, DWORD cchBuffer, DWORD selector) {
  DBG_Scope scope("MISC_GetPathName");
  if (buffer == nullptr || cchBuffer == 0) return FALSE;
  // Cleared first so that every later FALSE return leaves an empty string.
  buffer[0] = 0;

  // The selector carries the folder in its high 16 bits and the file kind in its low 16 bits; a
  // low half of 0 returns just the folder.
  std::u16string path = FolderOf(selector & 0xFFFF0000u);
  if (path.empty()) {
    DBG_Msg(DBG_ERROR, "get directory fail!");
    return FALSE;
  }

  DWORD fileSelector = selector & 0xFFFFu;
  if (fileSelector == FILE_STATUS_INI_CHECKED) {
    path += MISC_STATUS_INI_NAME;
    int check = MISC_CheckUniFile(path.c_str());
    // A check result of -2 deletes the existing file and recreates it, -1 only creates it, and any
    // other result keeps the file as it is.
    if (check == -2 && MISC_FileExists(path.c_str())) MISC_Remove(path.c_str());
    if (check == -1 || check == -2) {
      DBG_Msg(DBG_INFO, "create file %s", U8(path).c_str());
      MISC_CreateUniFile(path.c_str());
    }
  } else if (fileSelector == FILE_STATUS_INI) {
    path += MISC_STATUS_INI_NAME;
  } else if (fileSelector != 0) {
    std::u16string name;
    if (!MakeTempName(path, fileSelector, name)) return FALSE;
    path = name;
  }
  if (!CopyOut(path, buffer, cchBuffer)) return FALSE;
  DBG_Msg(DBG_INFO, "pathname = %s", U8(path).c_str());
  return TRUE;
}

BOOL MISC_GetDirectory(LPWSTR buffer, DWORD cchBuffer) {
  DBG_Scope scope("MISC_GetDirectory");
  if (buffer == nullptr || cchBuffer == 0) return FALSE;
  // Falls back to the system folder when the user temp folder is missing; on total failure the
  // buffer is emptied.
  if (MISC_GetPathName(buffer, cchBuffer, PATH_USER_TEMP) && IsDirectory(buffer)) {
    DBG_Msg(DBG_INFO, "pathname = %s", plat::ToUtf8(buffer).c_str());
    return TRUE;
  }
  DBG_Msg(DBG_INFO, "Dir doesn't exist. (%s)", plat::ToUtf8(buffer).c_str());
  std::u16string system = SystemFolder();
  if (!system.empty()) {
    AddSeparator(system);
    if (IsDirectory(system) && CopyOut(system, buffer, cchBuffer)) return TRUE;
  }
  buffer[0] = 0;
  return FALSE;
}
