// File helpers: existence, Unicode (UTF-16LE) INI files, and remove, rename
// and copy that ride out a file another process holds for a moment.
#include <stdio.h>
#include <stdlib.h>

#include "dbglog.h"
#include "misc.h"
#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

namespace {

// Check attempts are 200 ms apart, so the worst case waits about 800 ms.
constexpr int kCheckAttempts = 5;
constexpr DWORD kRetrySleepMs = 200;
// Time limit for MISC_Remove's retries.
constexpr DWORD kRemoveTimeoutMs = 2000;

std::string U8(LPCWSTR text) { return plat::ToUtf8(text); }

}  // namespace

// A directory counts as not existing, and a null or empty path gives FALSE.
BOOL MISC_FileExists(LPCWSTR path) {
  if (path == nullptr || path[0] == 0) return FALSE;
  DWORD attributes = GetFileAttributesW(path);
  return (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ? TRUE : FALSE;
}

// Returns 1 when the file starts with bytes FF FE, and -2 when it opens but is shorter or lacks
// that mark. It returns -1 when it cannot be opened or the path is null. A failed attempt is
// retried, and the last attempt's result is returned.
int MISC_CheckUniFile(LPCWSTR path) {
  DBG_Scope scope("MISC_CheckUniFile");
  // The path is opened as given (WCHAR), so that names outside the ANSI
  // code page are found too.
  int rc = -1;
  for (int attempt = 0; attempt < kCheckAttempts && path != nullptr; ++attempt) {
    // Read and write sharing let the check open a file that another handle is still writing.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      BYTE mark[2] = {0, 0};
      DWORD read = 0;
      BOOL ok = ReadFile(file, mark, sizeof(mark), &read, nullptr);
      CloseHandle(file);
      if (ok && read == sizeof(mark) && mark[0] == 0xFF && mark[1] == 0xFE) {
        rc = 1;
        break;
      }
      rc = -2;
      DBG_Msg(DBG_INFO, "file not unicode!");
    } else {
      rc = -1;
      DBG_Msg(DBG_INFO, "file not found!");
    }
    if (attempt + 1 < kCheckAttempts) Sleep(kRetrySleepMs);
  }
  DBG_Msg(DBG_INFO, "rc = %d", rc);
  return rc;
}

BOOL MISC_CreateUniFile(LPCWSTR path) {
  DBG_Scope scope("MISC_CreateUniFile");
  if (path == nullptr || path[0] == 0) return FALSE;
  // CREATE_ALWAYS truncates an existing file. The file is not shared while this handle is open.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DBG_Msg(DBG_ERROR, "create file %s fail, error %u", U8(path).c_str(), static_cast<unsigned>(GetLastError()));
    return FALSE;
  }
  static const BYTE kMark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  // Success needs both a successful call and both mark bytes written. Such a file then makes
  // MISC_CheckUniFile return 1.
  BOOL ok = WriteFile(file, kMark, sizeof(kMark), &written, nullptr) && written == sizeof(kMark);
  CloseHandle(file);
  if (!ok) DBG_Msg(DBG_ERROR, "write file %s fail", U8(path).c_str());
  return ok ? TRUE : FALSE;
}

// Always returns TRUE, even when the file could not be deleted. A null or empty path is treated as
// nothing to remove.
BOOL MISC_Remove(LPCWSTR path) {
  DBG_Scope scope("MISC_Remove");
  if (path == nullptr || path[0] == 0) return TRUE;
  DBG_Msg(DBG_INFO, "remove file %s", U8(path).c_str());
  DWORD start = GetTickCount();
  // Retries stop once the file is deleted or gone, or 2 s have passed; the unsigned tick
  // subtraction stays correct when the counter wraps.
  while (!DeleteFileW(path)) {
    // Retry only while the file is still there (held by someone else);
    // a missing file is already removed.
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) break;
    if (GetTickCount() - start >= kRemoveTimeoutMs) break;
    Sleep(kRetrySleepMs);
  }
  return TRUE;
}

BOOL MISC_Rename(LPCWSTR oldPath, LPCWSTR newPath) {
  DBG_Scope scope("MISC_Rename");
  if (oldPath == nullptr || newPath == nullptr) return FALSE;
  // MoveFileW fails when the destination exists, so an existing target is removed first. A target
  // that could not be removed makes the rename return FALSE.
  if (MISC_FileExists(newPath)) MISC_Remove(newPath);
  DBG_Msg(DBG_INFO, "do rename.");
  BOOL rc = MoveFileW(oldPath, newPath) ? TRUE : FALSE;
  DBG_Msg(DBG_INFO, "rc = %d", rc);
  return rc;
}

// Appends the source to the target in MISC_COPY_BUFFER_SIZE chunks, not overwriting it. It returns
// MISC_COPY_OK or the first error code.
int MISC_CopyFile(LPCWSTR sourcePath, LPCWSTR targetPath) {
  DBG_Scope scope("MISC_CopyFile");
  DBG_Msg(DBG_INFO, "souce_file = %s!", U8(sourcePath).c_str());
  DBG_Msg(DBG_INFO, "target_file = %s!", U8(targetPath).c_str());

  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, MISC_COPY_BUFFER_SIZE);
  if (memory == nullptr) {
    DBG_Msg(DBG_ERROR, "alloc memory fail!");
    DBG_Msg(DBG_INFO, "rc = %d", MISC_COPY_ERR_ALLOC);
    return MISC_COPY_ERR_ALLOC;
  }
  BYTE* buffer = static_cast<BYTE*>(GlobalLock(memory));
  if (buffer == nullptr) {
    GlobalFree(memory);
    DBG_Msg(DBG_ERROR, "lock memory fail!");
    DBG_Msg(DBG_INFO, "rc = %d", MISC_COPY_ERR_LOCK);
    return MISC_COPY_ERR_LOCK;
  }

  int rc = MISC_COPY_OK;
  // A null path counts as a file that cannot be opened. The target is opened only after the source
  // opens, so the loop below runs only with both files open.
  FILE* source = sourcePath != nullptr ? Plat_fopenW(sourcePath, "rb") : nullptr;
  FILE* target = nullptr;
  if (source == nullptr) {
    DBG_Msg(DBG_ERROR, "can't open source file %s", U8(sourcePath).c_str());
    rc = MISC_COPY_ERR_OPEN;
  } else {
    target = targetPath != nullptr ? Plat_fopenW(targetPath, "ab") : nullptr;
    if (target == nullptr) {
      DBG_Msg(DBG_ERROR, "can't open target file %s", U8(targetPath).c_str());
      rc = MISC_COPY_ERR_OPEN;
    }
  }
  // Ends at end of file, which is a zero read without ferror, or at the first read or write error.
  // A short read with no error simply continues.
  while (rc == MISC_COPY_OK) {
    size_t got = fread(buffer, 1, MISC_COPY_BUFFER_SIZE, source);
    DBG_Msg(DBG_INFO, "read bytes %d / %d", static_cast<int>(got), MISC_COPY_BUFFER_SIZE);
    if (got == 0) {
      if (ferror(source)) {
        DBG_Msg(DBG_ERROR, "read source file data error!");
        rc = MISC_COPY_ERR_IO;
      }
      break;
    }
    size_t put = fwrite(buffer, 1, got, target);
    DBG_Msg(DBG_INFO, "write bytes = %d", static_cast<int>(put));
    if (put != got) {
      DBG_Msg(DBG_ERROR, "write target file data error!");
      rc = MISC_COPY_ERR_IO;
    }
  }
  // fclose flushes buffered data, so a failing close is a write error, unless an earlier error is
  // already recorded.
  if (target != nullptr && fclose(target) != 0 && rc == MISC_COPY_OK) {
    DBG_Msg(DBG_ERROR, "write target file data error!");
    rc = MISC_COPY_ERR_IO;
  }
  if (source != nullptr) fclose(source);
  GlobalUnlock(memory);
  GlobalFree(memory);
  DBG_Msg(DBG_INFO, "rc = %d", rc);
  return rc;
}
