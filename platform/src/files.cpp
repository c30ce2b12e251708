// File services on WCHAR paths inside the machine root: CreateFileW and the
// handle calls, delete/move/copy, attributes, folders, the root's special
// folders, temporary names, _wfopen and FindFirstFileW.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "handles.h"
#include "internal.h"

namespace plat {
namespace {

// Handle object owning a POSIX descriptor; the destructor closes it when set, which also drops the
// flock taken in CreateFileW.
struct FileObj : Object {
  FileObj() : Object(ObjKind::File) {}
  ~FileObj() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
};

// Find handle holding the whole listing, read once by FindFirstFileW; next is the index of the
// entry FindNextFileW returns.
struct FindObj : Object {
  FindObj() : Object(ObjKind::Find) {}
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folder part of a path: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string Parent(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// ENOENT means "file not found" when the folder exists, else "path not found".
DWORD MissingError(const std::string& p) { return IsDir(Parent(p)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }

DWORD PathError(int err, const std::string& p) {
  if (err == ENOENT) return MissingError(p);
  return ErrnoToWin(err);
}

// Turns a POSIX timespec into FILETIME's count of 100-nanosecond units from its own epoch, split
// into low and high DWORDs; sub-100ns remainders are truncated, e.g. tv_nsec 250 contributes 2.
FILETIME ToFileTime(const timespec& ts) {
  ULONGLONG v = ((ULONGLONG)ts.tv_sec + 11644473600ull) * 10000000ull + (ULONGLONG)ts.tv_nsec / 100;
  return FILETIME{(DWORD)v, (DWORD)(v >> 32)};
}

// Only three attribute values arise: directory, or read-only when the owner write bit is clear,
// else normal.
DWORD Attributes(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// Copies a folder path to a caller's buffer with the documented protocol:
// the length without the terminator, or the size needed (with it) when the
// buffer is too small.
DWORD FolderOut(const std::string& native, LPWSTR buf, DWORD size) {
  std::u16string w = FromNative(native);
  // For a 10-character path, size 10 returns 11 and copies nothing; size 11 copies it and returns
  // 10.
  if (!buf || size < w.size() + 1) return (DWORD)w.size() + 1;
  CopyOut(w, buf, size);
  return (DWORD)w.size();
}

// Copies through a 64 KB buffer, and the new file takes the source's permission bits. On any
// failure after the destination is opened, the destination is unlinked, including a pre-existing
// file that O_TRUNC already emptied. The caller's last error is set on every failure path.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(PathError(errno, from));
    return false;
  }
  struct stat st;
  fstat(in, &st);
  if (S_ISDIR(st.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // With failIfExists, O_EXCL makes the existence check and the creation one atomic step;
  // otherwise O_TRUNC overwrites.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0), st.st_mode & 0777);
  if (out < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : PathError(errno, to));
    close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      SetLastError(ERROR_READ_FAULT);
      break;
    }
    if (n == 0) break;
    // write may take only part of the chunk, so it is retried from the offset reached; EINTR
    // retries, and 0 bytes counts as failure so the loop cannot spin.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  // close can report a delayed write error; it is only recorded when nothing failed earlier, so
  // the first error stays in the last error.
  if (close(out) != 0 && ok) {
    ok = false;
    SetLastError(ERROR_WRITE_FAULT);
  }
  if (!ok) unlink(to.c_str());
  return ok;
}

// "*" and "?" matching without case, as the Windows file system does; "*.*"
// matches every name.
bool MatchMask(const std::u16string& mask, const std::u16string& name) {
  // fnmatch would require a dot for "*.*", so both whole-name masks are accepted directly. Both
  // sides are case-folded before matching, and FNM_NOESCAPE makes a backslash literal.
  if (mask == u"*.*" || mask == u"*") return true;
  std::string m = ToUtf8(Fold(mask)), n = ToUtf8(Fold(name));
  return fnmatch(m.c_str(), n.c_str(), FNM_NOESCAPE) == 0;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

// The flags-and-attributes and template arguments are ignored. Steps run in order: access,
// disposition, directory refusal, open, share lock, then truncation. CREATE_ALWAYS truncates with
// ftruncate after the lock rather than with O_TRUNC at open, so a handle refused for sharing never
// empties a file someone else holds.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
  std::string path = NativePath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  bool rd = dwDesiredAccess & GENERIC_READ, wr = dwDesiredAccess & GENERIC_WRITE;
  // Access with neither GENERIC_READ nor GENERIC_WRITE opens read-only.
  flags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  bool truncate = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; truncate = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!wr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      truncate = true;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (IsDir(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Checked before open so that the ERROR_ALREADY_EXISTS report and the cleanup after a lock
  // failure know whether this call created the file.
  bool existed = access(path.c_str(), F_OK) == 0;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : PathError(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  // Share modes, approximated with an advisory lock: a handle that shares
  // nothing excludes every other CreateFileW handle of the file (in any
  // process), sharing handles coexist.
  bool exclusive = (dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0;
  // LOCK_NB makes a conflicting lock fail at once as a sharing violation instead of blocking.
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    close(fd);
    // Only a file this call created is removed; an existing file is left as it was.
    if (!existed) unlink(path.c_str());
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    SetLastError(ErrnoToWin(errno));
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  auto* f = new FileObj;
  f->fd = fd;
  // CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS on success when the file was already
  // there; every other success clears the last error.
  SetLastError((existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS))
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return AddHandle(f);
}

// Reads until n bytes or end of file, so TRUE with a short count means end of file. On error
// *lpRead still reports the bytes already read.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD n, LPDWORD lpRead, LPVOID) {
  if (lpRead) *lpRead = 0;
  Ref<FileObj> f(RefHandle(hFile, ObjKind::File));
  if (!f) return FALSE;
  if (!lpBuffer && n) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  while (done < n) {
    ssize_t r = read(f->fd, static_cast<char*>(lpBuffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // A read on a write-only descriptor fails with EBADF, reported as access denied.
      SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
      if (lpRead) *lpRead = done;
      return FALSE;
    }
    if (r == 0) break;
    done += (DWORD)r;
  }
  if (lpRead) *lpRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD n, LPDWORD lpWritten, LPVOID) {
  if (lpWritten) *lpWritten = 0;
  Ref<FileObj> f(RefHandle(hFile, ObjKind::File));
  if (!f) return FALSE;
  if (!lpBuffer && n) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  while (done < n) {
    ssize_t w = write(f->fd, static_cast<const char*>(lpBuffer) + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    // Same EBADF mapping as ReadFile for a read-only handle; a full disk gets its own code.
    if (w <= 0) {
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
      if (lpWritten) *lpWritten = done;
      return FALSE;
    }
    done += (DWORD)w;
  }
  if (lpWritten) *lpWritten = done;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  Ref<FileObj> f(RefHandle(hFile, ObjKind::File));
  if (!f) return FALSE;
  // EINVAL means the descriptor cannot be synced, which is treated as success.
  return fsync(f->fd) == 0 || errno == EINVAL;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  Ref<FileObj> f(RefHandle(hFile, ObjKind::File));
  if (!f) return INVALID_SET_FILE_POINTER;
  // With a high part the two halves form one signed 64-bit distance, e.g. high -1 and low
  // 0xFFFFFFFE give -2; without it the low part is sign-extended as a LONG.
  int64_t dist = lpDistanceToMoveHigh ? (int64_t)(((uint64_t)(uint32_t)*lpDistanceToMoveHigh << 32) |
                                                  (uint32_t)lDistanceToMove)
                                      : (int64_t)lDistanceToMove;
  int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                                                     : dwMoveMethod == FILE_END   ? SEEK_END
                                                                                  : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = lseek(f->fd, (off_t)dist, whence);
  if (pos < 0) {
    // whence is already valid, so EINVAL here means the resulting position would be negative.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToWin(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = (LONG)((uint64_t)pos >> 32);
  // The caller needs a cleared last error to tell a real position from INVALID_SET_FILE_POINTER.
  SetLastError(ERROR_SUCCESS);  // a position whose low part is 0xFFFFFFFF is not an error
  return (DWORD)pos;
}

BOOL SetEndOfFile(HANDLE hFile) {
  Ref<FileObj> f(RefHandle(hFile, ObjKind::File));
  if (!f) return FALSE;
  // Truncates or extends the file to the current position.
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) {
    SetLastError(ErrnoToWin(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  Ref<FileObj> f(RefHandle(hFile, ObjKind::File));
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToWin(errno));
    return INVALID_FILE_SIZE;
  }
  if (lpFileSizeHigh) *lpFileSizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
  // Cleared for the same reason as in SetFilePointer: a low part equal to INVALID_FILE_SIZE is
  // only an error when the last error is set.
  SetLastError(ERROR_SUCCESS);
  return (DWORD)st.st_size;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  std::string p = NativePath(lpFileName);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // A directory is refused before unlink so the error is ERROR_ACCESS_DENIED.
  if (IsDir(p)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(p.c_str()) != 0) {
    SetLastError(PathError(errno, p));
    return FALSE;
  }
  return TRUE;
}

// lstat lets a dangling symbolic link still be moved. rename would replace the target silently, so
// the existence test comes first unless MOVEFILE_REPLACE_EXISTING is given. Across devices, only
// non-directories with MOVEFILE_COPY_ALLOWED are copied and the source then unlinked.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  std::string from = NativePath(lpExistingFileName), to = NativePath(lpNewFileName);
  if (from.empty() || to.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) {
    SetLastError(PathError(errno, from));
    return FALSE;
  }
  if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) && access(to.c_str(), F_OK) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
  if (errno == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
    if (!CopyContents(from, to, false)) return FALSE;
    unlink(from.c_str());
    return TRUE;
  }
  SetLastError(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : PathError(errno, to));
  return FALSE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  // MoveFileW always allows the cross-device copy.
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  std::string from = NativePath(lpExistingFileName), to = NativePath(lpNewFileName);
  if (from.empty() || to.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Copying onto itself would truncate the source through O_TRUNC before reading, so identical
  // native paths are refused.
  if (from == to) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return CopyContents(from, to, bFailIfExists != FALSE) ? TRUE : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  std::string p = NativePath(lpFileName);
  struct stat st;
  if (p.empty() || stat(p.c_str(), &st) != 0) {
    SetLastError(p.empty() ? ERROR_PATH_NOT_FOUND : PathError(errno, p));
    return INVALID_FILE_ATTRIBUTES;
  }
  return Attributes(st);
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  std::string p = NativePath(lpPathName);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || mkdir(p.c_str(), 0755) != 0) {
    // ENOENT here means a missing parent folder, hence ERROR_PATH_NOT_FOUND rather than the split
    // made by PathError.
    SetLastError(p.empty() ? ERROR_PATH_NOT_FOUND : errno == EEXIST ? ERROR_ALREADY_EXISTS
                                                    : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                                      : ErrnoToWin(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  std::string p = NativePath(lpPathName);
  if (p.empty() || rmdir(p.c_str()) != 0) {
    // ENOTDIR means the path names a file, reported as ERROR_DIRECTORY.
    SetLastError(p.empty() ? ERROR_PATH_NOT_FOUND : errno == ENOTDIR ? ERROR_DIRECTORY : PathError(errno, p));
    return FALSE;
  }
  return TRUE;
}

// The special folders lie under the machine root and use FolderOut's length protocol.
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return FolderOut(RootPath("Windows"), lpBuffer, uSize); }
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return FolderOut(RootPath("Windows/System32"), lpBuffer, uSize);
}
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return FolderOut(RootPath("Temp/"), lpBuffer, nBufferLength);
}
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) {
    SetLastError(ErrnoToWin(errno));
    return 0;
  }
  // The host working directory goes through FromNative like the root folders.
  return FolderOut(cwd, lpBuffer, nBufferLength);
}

// The name is "<first three characters of the prefix><hex number>.tmp" in
// the folder. With uUnique 0 a free number is found and the file created.
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string dir = NativePath(lpPathName);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || !IsDir(dir)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::u16string prefix = WStr(lpPrefixString).substr(0, 3);
  auto nameFor = [&](UINT n) {
    WCHAR hex[16];
    Plat_snwprintf(hex, 16, u"%X", n);
    return FromNative(dir) + u"/" + prefix + hex + u".tmp";
  };
  if (uUnique != 0) {
    // Only the low 16 bits are used, and 0 becomes 1, e.g. 0x10000 gives 1; this branch only
    // builds the name and creates no file.
    uUnique &= 0xFFFF;
    if (!uUnique) uUnique = 1;
    std::u16string name = nameFor(uUnique);
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    CopyOut(name, lpTempFileName, MAX_PATH);
    return uUnique;
  }
  // The start mixes the tick count with the process id so concurrent processes probe different
  // numbers. Each of the 65535 non-zero values is tried at most once, and O_EXCL makes the
  // creation atomic, so two callers never get the same file.
  UINT start = (GetTickCount() ^ (UINT)getpid()) & 0xFFFF;
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFF;
    if (n == 0) continue;
    std::u16string name = nameFor(n);
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    int fd = open(ToUtf8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      CopyOut(name, lpTempFileName, MAX_PATH);
      return n;
    }
    if (errno != EEXIST) {
      // dir + "/x" makes PathError judge ENOENT by dir itself.
      SetLastError(PathError(errno, dir + "/x"));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// errno is set too, so callers that only check errno see the failure.
FILE* Plat_fopenW(LPCWSTR filename, const char* mode) {
  std::string p = NativePath(filename);
  if (p.empty() || !mode) {
    SetLastError(p.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    errno = ENOENT;
    return nullptr;
  }
  // Text/binary letters and ",ccs=" encodings mean nothing here.
  std::string m;
  // Drops 't', 'b' and spaces and stops at ','; e.g. "rb, ccs=UTF-8" becomes "r".
  for (const char* c = mode; *c && *c != ','; ++c)
    if (*c != 't' && *c != 'b' && *c != ' ') m += *c;
  FILE* f = fopen(p.c_str(), m.c_str());
  if (!f) SetLastError(PathError(errno, p));
  return f;
}

FILE* _wfopen(LPCWSTR filename, const WCHAR* mode) {
  std::string m = ToUtf8(mode);
  return Plat_fopenW(filename, m.c_str());
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string spec = lpFileName;
  size_t cut = spec.find_last_of(u"\\/");
  std::u16string dirPart = cut == std::u16string::npos ? u"." : spec.substr(0, cut + 1);
  std::u16string mask = cut == std::u16string::npos ? spec : spec.substr(cut + 1);
  std::string dir = NativePath(dirPart.c_str());
  // A spec ending in a separator leaves an empty mask, which matches nothing.
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* f = new FindObj;
  while (dirent* e = readdir(d)) {
    std::u16string name = FromUtf8(e->d_name);
    if (!MatchMask(mask, name) || name.size() >= MAX_PATH) continue;
    struct stat st;
    // stat follows symbolic links; entries whose stat fails, such as dangling links or files
    // removed meanwhile, are skipped.
    if (stat((dir + "/" + e->d_name).c_str(), &st) != 0) continue;
    WIN32_FIND_DATAW fd{};
    fd.dwFileAttributes = Attributes(st);
    fd.ftCreationTime = ToFileTime(st.st_ctim);
    fd.ftLastAccessTime = ToFileTime(st.st_atim);
    fd.ftLastWriteTime = ToFileTime(st.st_mtim);
    // Directories always report size 0.
    fd.nFileSizeHigh = S_ISDIR(st.st_mode) ? 0 : (DWORD)((uint64_t)st.st_size >> 32);
    fd.nFileSizeLow = S_ISDIR(st.st_mode) ? 0 : (DWORD)st.st_size;
    CopyOut(name, fd.cFileName, MAX_PATH);
    f->entries.push_back(fd);
  }
  closedir(d);
  if (f->entries.empty()) {
    delete f;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = f->entries[0];
  // The first entry is returned here, so FindNextFileW starts at index 1.
  f->next = 1;
  return AddHandle(f);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  Ref<FindObj> f(RefHandle(hFindFile, ObjKind::Find));
  if (!f) return FALSE;
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // WaitLock serialises next++ so two threads sharing one find handle never receive the same
  // entry.
  std::lock_guard<std::mutex> lk(WaitLock());
  if (f->next >= f->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = f->entries[f->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) { return CloseObjectHandle(hFindFile, ObjKind::Find) ? TRUE : FALSE; }

}  // extern "C"

namespace plat {
// Gives other platform code the descriptor behind a file handle, or -1; FileObj keeps ownership,
// so the descriptor is valid only while the handle stays open.
int FileDescriptor(HANDLE h) {
  Ref<FileObj> f(RefHandle(h, ObjKind::File));
  return f ? f->fd : -1;
}
}  // namespace plat
