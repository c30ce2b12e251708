// File mappings. A named mapping backed by the paging file is a POSIX
// shared memory object whose name carries a hash of the machine root, so
// that two roots never meet; it lives while any process has a handle or a
// view, and a crashed process's leftover is removed by the next creator.
// Unnamed mappings are anonymous memory files; a mapping of a file handle
// maps that file.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "handles.h"
#include "internal.h"
#include "named.h"

namespace plat {
namespace {

constexpr uint64_t kGranularity = 65536;  // view offsets are multiples of it, as on Windows

struct MappingObj : Object {
  MappingObj() : Object(ObjKind::Mapping) {}
  ~MappingObj() override;
  int fd = -1;
  uint64_t size = 0;
  bool writable = true;
  std::u16string name;  // folded; empty when unnamed
  std::u16string key;   // in the in-process table
  std::string shmName;
  int refFd = -1;
};

std::mutex g_lock;  // names and views
// In-process table of open names, keyed by root and name (NameKey).
std::map<std::u16string, MappingObj*>& Names() {
  static auto* m = new std::map<std::u16string, MappingObj*>;
  return *m;
}
struct View {
  size_t length;
  MappingObj* obj;  // a reference held while mapped
};
std::map<const void*, View>& Views() {
  static auto* m = new std::map<const void*, View>;
  return *m;
}

MappingObj::~MappingObj() {
  if (fd >= 0) close(fd);
  if (name.empty()) return;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    auto it = Names().find(key);
    if (it != Names().end() && it->second == this) Names().erase(it);
  }
  if (refFd < 0) return;
  std::string shm = shmName;
  named::Leave("map", name, refFd, [shm] { shm_unlink(shm.c_str()); });
}

std::string ShmName(const std::u16string& name) {
  char buf[64];
  snprintf(buf, sizeof buf, "/bw-%016llx-%016llx", (unsigned long long)named::Hash(Plat_GetRoot()),
           (unsigned long long)named::Hash(ToUtf8(name)));
  return buf;
}

std::u16string NameKey(const std::u16string& name) { return FromUtf8(Plat_GetRoot()) + u"|" + name; }

// A handle to the object of a name this process has open (with handles or
// only views), or null. Called with g_lock held.
HANDLE Reuse(const std::u16string& name) {
  auto it = Names().find(NameKey(name));
  if (it == Names().end()) return nullptr;
  MappingObj* m = it->second;
  if (HANDLE h = DupHandle(m)) return h;
  int r = m->refs.load();
  while (r > 0 && !m->refs.compare_exchange_weak(r, r + 1)) {
  }
  if (r == 0) return nullptr;  // being destroyed
  return AddHandle(m);
}

MappingObj* OpenShared(const std::u16string& name, uint64_t size, bool create, bool* existed) {
  std::string shm = ShmName(name);
  int refFd = named::Join("map", name, existed, [&] { shm_unlink(shm.c_str()); });
  if (refFd < 0) return nullptr;
  auto fail = [&](DWORD err) -> MappingObj* {
    named::Leave("map", name, refFd, [&] { shm_unlink(shm.c_str()); });
    SetLastError(err);
    return nullptr;
  };
  if (!create && !*existed) return fail(ERROR_FILE_NOT_FOUND);
  int fd = shm_open(shm.c_str(), O_RDWR | (*existed ? 0 : O_CREAT | O_EXCL) | O_CLOEXEC, 0600);
  if (fd < 0) return fail(ErrnoToWin(errno));
  struct stat st;
  fstat(fd, &st);
  if (!*existed && ftruncate(fd, (off_t)size) != 0) {
    close(fd);
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  auto* m = new MappingObj;
  m->fd = fd;
  m->size = *existed ? (uint64_t)st.st_size : size;
  m->name = name;
  m->shmName = shm;
  m->refFd = refFd;
  m->key = NameKey(name);
  Names()[m->key] = m;
  return m;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  uint64_t size = ((uint64_t)dwMaximumSizeHigh << 32) | dwMaximumSizeLow;
  bool writable = (flProtect & 0xFF) != PAGE_READONLY;
  std::u16string name = lpName && *lpName ? Fold(lpName) : std::u16string();
  std::lock_guard<std::mutex> lk(g_lock);
  if (!name.empty()) {
    if (HANDLE h = Reuse(name)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  MappingObj* m = nullptr;
  bool existed = false;
  if (hFile == INVALID_HANDLE_VALUE) {
    if (size == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (!name.empty()) {
      m = OpenShared(name, size, true, &existed);
      if (!m) return nullptr;
    } else {
      int fd = memfd_create("bw-mapping", MFD_CLOEXEC);
      if (fd < 0 || ftruncate(fd, (off_t)size) != 0) {
        if (fd >= 0) close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      m = new MappingObj;
      m->fd = fd;
      m->size = size;
    }
  } else {
    int fileFd = FileDescriptor(hFile);
    if (fileFd < 0) return nullptr;
    struct stat st;
    fstat(fileFd, &st);
    if (size == 0) size = (uint64_t)st.st_size;
    if (size == 0) {
      SetLastError(ERROR_FILE_INVALID);  // an empty file cannot be mapped
      return nullptr;
    }
    if (size > (uint64_t)st.st_size) {
      if (!writable || ftruncate(fileFd, (off_t)size) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
    }
    m = new MappingObj;
    m->fd = dup(fileFd);
    m->size = size;
    if (!name.empty()) {
      m->name = name;  // named within this process only
      m->key = NameKey(name);
      Names()[m->key] = m;
    }
  }
  m->writable = writable;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return AddHandle(m);
}

HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name = Fold(lpName);
  std::lock_guard<std::mutex> lk(g_lock);
  if (HANDLE h = Reuse(name)) return h;
  bool existed = false;
  MappingObj* m = OpenShared(name, 0, false, &existed);
  if (!m) return nullptr;
  m->writable = (dwDesiredAccess & FILE_MAP_WRITE) != 0 || dwDesiredAccess == FILE_MAP_ALL_ACCESS;
  return AddHandle(m);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  Ref<MappingObj> m(RefHandle(hFileMappingObject, ObjKind::Mapping));
  if (!m) return nullptr;
  uint64_t offset = ((uint64_t)dwFileOffsetHigh << 32) | dwFileOffsetLow;
  if (offset % kGranularity) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
  if (write && !m->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (offset >= m->size || (dwNumberOfBytesToMap && offset + dwNumberOfBytesToMap > m->size)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : (size_t)(m->size - offset);
  void* p = mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, m->fd, (off_t)offset);
  if (p == MAP_FAILED) {
    SetLastError(ErrnoToWin(errno));
    return nullptr;
  }
  m->refs.fetch_add(1);  // the view keeps the object alive
  std::lock_guard<std::mutex> lk(g_lock);
  Views()[p] = View{length, m.p};
  return p;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  View v;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    auto it = Views().find(lpBaseAddress);
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    v = it->second;
    Views().erase(it);
  }
  munmap(const_cast<void*>(lpBaseAddress), v.length);
  Unref(v.obj);
  return TRUE;
}

}  // extern "C"
