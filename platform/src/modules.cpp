// Modules on the dynamic loader: LoadLibraryW looks a bare name up in the
// root's driver folder, then its system folder, then through the loader's
// own search path; "name.dll" also matches "name.so" and "libname.so".
#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"

namespace plat {
namespace {

std::mutex g_modulesLock;
std::multiset<void*>& Loaded() {
  static auto* s = new std::multiset<void*>;
  return *s;
}

std::vector<std::string> Candidates(const std::string& name) {
  std::vector<std::string> v{name};
  std::u16string folded = Fold(FromUtf8(name));
  if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, u".dll") == 0) {
    std::string base = name.substr(0, name.size() - 4);
    v.push_back(base + ".so");
    v.push_back("lib" + base + ".so");
  }
  return v;
}

void* TryOpen(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) Trace("LoadLibrary: %s", dlerror());
  return h;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

namespace {
// Folder of the file this library was loaded from; empty when unknown.
std::string OwnFolder() {
  Dl_info info = {};
  if (!dladdr(reinterpret_cast<void*>(&LoadLibraryW), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
}  // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name = lpLibFileName;
  void* h = nullptr;
  if (name.find_first_of(u"\\/:") != std::u16string::npos) {
    std::string path = NativePath(lpLibFileName);
    for (const auto& c : Candidates(path))
      if (access(c.c_str(), F_OK) == 0 && (h = TryOpen(c))) break;
  } else {
    std::string file = ToUtf8(name);
    const std::string folders[] = {RootPath("Windows/System32/spool/drivers/x64/3"), RootPath("Windows/System32")};
    for (const auto& dir : folders) {
      for (const auto& c : Candidates(file)) {
        std::string path = NativePath(FromNative(dir + "/" + c).c_str());  // found without case
        if (access(path.c_str(), F_OK) == 0 && (h = TryOpen(path))) break;
      }
      if (h) break;
    }
    // Then the folder this library was loaded from, where the system's own
    // libraries are built. dlopen would find it through this library's run
    // path only when it sees us as the caller, which a dlopen interceptor
    // (a sanitizer's) hides.
    if (!h)
      if (std::string dir = OwnFolder(); !dir.empty())
        for (const auto& c : Candidates(file)) {
          std::string path = dir + "/" + c;
          if (access(path.c_str(), F_OK) == 0 && (h = TryOpen(path))) break;
        }
    if (!h)
      for (const auto& c : Candidates(file))
        if ((h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
  }
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lk(g_modulesLock);
  Loaded().insert(h);
  return h;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  {
    std::lock_guard<std::mutex> lk(g_modulesLock);
    auto it = Loaded().find(hLibModule);
    if (!hLibModule || it == Loaded().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    Loaded().erase(it);
  }
  dlclose(hLibModule);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  {
    std::lock_guard<std::mutex> lk(g_modulesLock);
    if (!hModule || !Loaded().count(hModule)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  if ((uintptr_t)lpProcName < 0x10000) {  // export ordinals do not exist here
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* p = dlsym(hModule, lpProcName);
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

// hModule: NULL for the program, a LoadLibraryW handle, or any address
// inside a loaded module (how a module finds its own file).
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string path;
  bool known;
  {
    std::lock_guard<std::mutex> lk(g_modulesLock);
    known = hModule && Loaded().count(hModule);
  }
  if (!hModule) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, n);
  } else if (known) {
    link_map* map = nullptr;
    if (dlinfo(hModule, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  } else {
    Dl_info info;
    if (dladdr(hModule, &info) && info.dli_fname) path = info.dli_fname;
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::u16string w = FromNative(path);
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (w.size() + 1 > nSize) {
    memcpy(lpFilename, w.data(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  CopyOut(w, lpFilename, nSize);
  return (DWORD)w.size();
}

}  // extern "C"
