// The machine root: the folder that stands for drive C: (Windows/,
// Windows/System32/, the driver folder, Users/Public/Documents/, Temp/ and
// the registry database), and the mapping of Windows paths onto it.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "store.h"

namespace plat {
namespace {

// Guards g_root and g_issued.
std::mutex g_rootLock;
std::string g_root;                 // empty until chosen
// A deque never moves earlier elements on push_back, so pointers returned by Plat_GetRoot stay
// valid after Plat_SetRoot.
std::deque<std::string> g_issued;  // every root string handed out stays valid

// The environment variable wins when set and non-empty; otherwise the home folder comes from HOME,
// then the password entry, then /tmp.
std::string DefaultRoot() {
  if (const char* env = getenv(PLAT_ROOT_ENV); env && *env) return env;
  const char* home = getenv("HOME");
  if (!home || !*home) {
    if (passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  return std::string(home ? home : "/tmp") + "/.local/share/brinwell/root";
}

// A relative directory is joined to the current directory, or kept as is if getcwd fails; trailing
// slashes are stripped, but "/" stays.
std::string Absolute(std::string dir) {
  if (dir.empty()) return dir;
  if (dir[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Finds each missing component of `path` case-insensitively, as the
// Windows file system would. Components that exist as spelled are kept.
std::string ResolveCase(const std::string& path) {
  // A path that exists as spelled needs no directory scans.
  if (path.empty() || Exists(path)) return path;
  std::vector<std::string> parts;
  size_t start = 0;
  // Using <= keeps an empty last part after a trailing slash; "/a/b" splits into "", "a" and "b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  // An empty cur stands for "/"; relative paths start from "." and it is stripped at the end.
  std::string cur = path[0] == '/' ? "" : ".";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() && i == 0) continue;  // leading '/'
    std::string dir = cur.empty() ? "/" : cur;
    std::string candidate = (cur.empty() ? "/" : cur + "/") + part;
    // Empty, dot and existing components are taken as they are.
    if (part.empty() || part == "." || part == ".." || Exists(candidate)) {
      cur = candidate;
      continue;
    }
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
      // Names are compared in folded UTF-16 form, and the first match in readdir order wins.
      std::u16string want = Fold(FromUtf8(part));
      while (dirent* e = readdir(d)) {
        if (Fold(FromUtf8(e->d_name)) == want) {
          found = e->d_name;
          break;
        }
      }
      closedir(d);
    }
    // The whole original path is returned, not the partly resolved one.
    if (found.empty()) return path;  // not there in any case: keep the spelling
    cur = (cur.empty() ? "/" : cur + "/") + found;
  }
  if (path[0] != '/' && cur.rfind("./", 0) == 0) cur = cur.substr(2);
  return cur;
}

}  // namespace

// An empty relative path gives the root itself.
std::string RootPath(std::string_view relative) {
  std::string r = Plat_GetRoot();
  if (relative.empty()) return r;
  return r + "/" + std::string(relative);
}

std::string NativePath(const WCHAR* path) {
  if (!path || !*path) return std::string();
  std::string s = ToUtf8(path);
  std::string out;
  // Any drive letter maps to the root: "C:\Windows" becomes root + "/\Windows", then converted and
  // collapsed below to root/Windows.
  if (s.size() >= 2 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) && s[1] == ':') {
    out = std::string(Plat_GetRoot()) + "/" + s.substr(2);  // any drive is the root
  } else if (s[0] == '\\' && !(s.size() > 1 && s[1] == '\\')) {
    out = std::string(Plat_GetRoot()) + s;  // root of the current drive
  } else {
    out = s;
  }
  for (auto& c : out)
    if (c == '\\') c = '/';
  std::string collapsed;
  // Runs of slashes collapse to one, so root + "//a" becomes root/a.
  for (char c : out)
    if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
  return ResolveCase(collapsed);
}

std::u16string FromNative(const std::string& path) { return FromUtf8(path); }

// Creates each prefix with mode 0755, tolerating EEXIST, then requires the final path to be a
// directory, since an existing file also gives EEXIST.
bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    // Skips the empty prefix before a leading '/'.
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plat

using namespace plat;

extern "C" {

// The default root is chosen lazily on first call; the returned pointer stays valid for the life
// of the process.
const char* Plat_GetRoot(void) {
  std::lock_guard<std::mutex> lk(g_rootLock);
  if (g_root.empty()) {
    g_root = Absolute(DefaultRoot());
    g_issued.push_back(g_root);
  }
  return g_issued.back().c_str();
}

BOOL Plat_SetRoot(const char* dir) {
  if (!dir || !*dir) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string abs = Absolute(dir);
  {
    std::lock_guard<std::mutex> lk(g_rootLock);
    g_root = abs;
    g_issued.push_back(abs);
  }
  setenv(PLAT_ROOT_ENV, abs.c_str(), 1);  // child processes share the machine
  // Drops cached database connections so later sessions open the database under the new root.
  store::CloseCached();
  return TRUE;
}

BOOL Plat_InitRoot(const char* dir) {
  if (!dir || !*dir) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string root = Absolute(dir);
  // The folder layout is created before the database is opened.
  static const char* const kFolders[] = {
      "Windows",        "Windows/System32", "Windows/System32/spool/drivers/x64/3", "Windows/Temp",
      "Users/Public/Documents", "Temp",     "Temp/locks",
  };
  for (const char* f : kFolders) {
    if (!MakeDirs(root + "/" + f)) {
      SetLastError(ErrnoToWin(errno));
      Trace("cannot create folder %s/%s", root.c_str(), f);
      return FALSE;
    }
  }
  // Opens the database in the given folder, which need not be the current root.
  store::Session db(root);
  if (!db) return FALSE;
  std::u16string docs = FromNative(root + "/Users/Public/Documents");
  // Seeds Common Documents with the native documents path as REG_SZ, terminator included: a
  // 20-character path is stored as 42 bytes.
  if (!RegWriteValue(db, HKEY_LOCAL_MACHINE, u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders",
                     u"Common Documents", REG_SZ, reinterpret_cast<const BYTE*>(docs.c_str()),
                     DWORD((docs.size() + 1) * sizeof(WCHAR))))
    return FALSE;
  return TRUE;
}

BOOL Plat_RootExists(void) {
  std::string root = Plat_GetRoot();
  struct stat st;
  // The root counts as present only when it is a directory that holds registry.db.
  return stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && stat((root + "/registry.db").c_str(), &st) == 0;
}

size_t Plat_NativePath(LPCWSTR path, char* out, size_t outSize) {
  std::string p = NativePath(path);
  // Returns 0 for an empty result, a null buffer or a buffer too small for the terminator;
  // otherwise copies with the terminator and returns the length without it.
  if (p.empty() || !out || p.size() + 1 > outSize) return 0;
  memcpy(out, p.c_str(), p.size() + 1);
  return p.size();
}

}  // extern "C"
