// The registry: keys and values of the hives kept in the machine database.
// Key paths and value names compare case-insensitively (they are stored
// folded next to their spelling); return codes are those of Windows.
#include <string.h>

#include <mutex>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "store.h"

namespace plat {
namespace {

// Two tables: reg_keys holds one row per key, keyed by hive and folded path with the spelled path
// beside it, and reg_values holds values keyed by hive, folded key path and folded name, so names
// that differ only in case land on the same row. The AUTOINCREMENT id fixes the order in which
// RegEnumValueW reports values.
store::Schema g_schema(
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  hive INTEGER NOT NULL, fpath TEXT NOT NULL, path TEXT NOT NULL,"
    "  PRIMARY KEY(hive, fpath));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, hive INTEGER NOT NULL, fpath TEXT NOT NULL,"
    "  fname TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    "  UNIQUE(hive, fpath, fname));");

constexpr uint32_t kKeyMagic = 0x5245474B;  // "REGK"

// Heap object behind every HKEY this file hands out other than a predefined hive; the handle value
// is the Key pointer itself.
struct Key {
  uint32_t magic = kKeyMagic;
  // The predefined HKEY value cast through LONG, the same number Resolve and RegWriteValue put in
  // the hive column.
  int64_t hive;
  std::u16string path;  // as spelled at creation, "\"-separated, no outer "\"
};

// Guards the live-handle set; Resolve, NewKey and RegCloseKey each lock it around their use of the
// set.
std::mutex g_keysLock;
// The set lists every Key handed out and not yet closed, and a handle is accepted only while it is
// in the set. It is allocated once and never deleted, so it outlives static destruction.
std::unordered_set<Key*>& Keys() {
  static auto* keys = new std::unordered_set<Key*>;
  return *keys;
}

// Predefined hives are fixed handle values rather than Key pointers, so they are never opened,
// allocated or freed.
bool IsHive(HKEY h) {
  return h == HKEY_CLASSES_ROOT || h == HKEY_CURRENT_USER || h == HKEY_LOCAL_MACHINE || h == HKEY_USERS;
}

// "a\\b\" -> "a\b": trims and collapses separators ("/" is part of a name).
std::u16string Normalize(std::u16string_view p) {
  std::u16string out;
  for (char16_t c : p) {
    // A separator is dropped when nothing precedes it or when the previous character is already
    // one; for u"\\a\\\\b\\" this gives "a\b\" and the loop below trims it to "a\b".
    if (c == u'\\' && (out.empty() || out.back() == u'\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

// An empty side stands for the hive root, so no separator is added: Join(u"", u"x") is u"x".
std::u16string Join(const std::u16string& a, const std::u16string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + u"\\" + b;
}

// Resolves an open key (or a hive) plus a sub-path to (hive, path).
bool Resolve(HKEY hKey, LPCWSTR sub, int64_t& hive, std::u16string& path) {
  // A null sub-path is treated like an empty one and names the key itself.
  std::u16string rel = Normalize(sub ? std::u16string_view(sub) : std::u16string_view());
  if (IsHive(hKey)) {
    // Sign-extended through LONG, matching RegWriteValue, so both give the same stored hive
    // number.
    hive = (int64_t)(LONG)(ULONG_PTR)hKey;
    path = rel;
    return true;
  }
  // The lock is held while the Key is read so a concurrent RegCloseKey cannot delete it between
  // the set check and the reads.
  std::lock_guard<std::mutex> lk(g_keysLock);
  Key* k = reinterpret_cast<Key*>(hKey);
  // Membership is checked before any dereference, so closed or unknown handles give false.
  if (!hKey || !Keys().count(k)) return false;
  hive = k->hive;
  path = Join(k->path, rel);
  return true;
}

bool KeyExists(store::Session& s, int64_t hive, const std::u16string& path) {
  // An empty path is a hive root, which counts as existing whether or not reg_keys has a row for
  // it.
  if (path.empty()) return true;
  store::Stmt q(s, "SELECT 1 FROM reg_keys WHERE hive=?1 AND fpath=?2");
  q.Bind(1, hive).Bind(2, Fold(path));
  return q.Step() == SQLITE_ROW;
}

// The caller owns the returned handle until RegCloseKey erases it from the set and deletes it.
HKEY NewKey(int64_t hive, const std::u16string& path) {
  auto* k = new Key;
  k->hive = hive;
  k->path = path;
  std::lock_guard<std::mutex> lk(g_keysLock);
  Keys().insert(k);
  return reinterpret_cast<HKEY>(k);
}

// Inserts every ancestor prefix as well as the path so SubKeys can see each level. For "a\b\c" the
// search finds separators at 1 and 3, then npos, inserting "a", "a\b" and "a\b\c"; OR IGNORE
// leaves existing rows with their first spelling.
bool CreateKeyPath(store::Session& s, int64_t hive, const std::u16string& path) {
  store::Stmt ins(s, "INSERT OR IGNORE INTO reg_keys(hive, fpath, path) VALUES(?1, ?2, ?3)");
  for (size_t pos = 0; pos != std::u16string::npos;) {
    pos = path.find(u'\\', pos + 1);
    std::u16string prefix = path.substr(0, pos);
    // One statement is reused for every prefix, so it is reset before each rebinding.
    ins.Reset();
    ins.Bind(1, hive).Bind(2, Fold(prefix)).Bind(3, prefix);
    if (!ins.Run()) return false;
  }
  return true;
}

// Copies a value's data out with the documented buffer protocol.
LONG CopyData(const std::string& data, LPBYTE out, LPDWORD cb) {
  // Without a size pointer nothing can be reported, which is allowed only when no buffer is given
  // either.
  if (!cb) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // A null buffer is a size query: the byte count is reported and the call succeeds.
  if (!out) {
    *cb = (DWORD)data.size();
    return ERROR_SUCCESS;
  }
  // Example: a 10-byte value with *cb of 8 returns ERROR_MORE_DATA, sets *cb to 10 and copies
  // nothing.
  if (*cb < data.size()) {
    *cb = (DWORD)data.size();
    return ERROR_MORE_DATA;
  }
  memcpy(out, data.data(), data.size());
  *cb = (DWORD)data.size();
  return ERROR_SUCCESS;
}

// Copies a name into a WCHAR buffer whose size (*cch, in characters with
// the terminator) becomes the length written (without it).
LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD cch) {
  if (!out || !cch) return ERROR_INVALID_PARAMETER;
  // Example: name "abc" needs *cch of at least 4; on success *cch becomes 3.
  if (*cch < name.size() + 1) {
    return ERROR_MORE_DATA;
  }
  CopyOut(name, out, *cch);
  *cch = (DWORD)name.size();
  return ERROR_SUCCESS;
}

// Display names of the direct sub-keys of a key, ordered by folded name.
// Nullopt-like `ok` false when the database fails.
std::vector<std::u16string> SubKeys(store::Session& s, int64_t hive, const std::u16string& path, bool& ok) {
  std::vector<std::u16string> out;
  // The folded parent path plus a separator, or empty for a hive root so that every top-level key
  // matches.
  std::u16string prefix = path.empty() ? std::u16string() : Fold(path) + u"\\";
  // All keys of the hive are read and the children are picked out in the loop below.
  store::Stmt q(s, "SELECT fpath, path FROM reg_keys WHERE hive=?1 ORDER BY fpath");
  q.Bind(1, hive);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    std::u16string f = q.Text(0);
    // Skips the parent itself and every row outside it.
    if (f.size() <= prefix.size() || f.compare(0, prefix.size(), prefix) != 0) continue;
    // Another separator after the prefix marks a deeper descendant, not a direct child.
    if (f.find(u'\\', prefix.size()) != std::u16string::npos) continue;
    out.push_back(q.Text(1).substr(prefix.size()));
  }
  // Any step result other than end of rows ended the loop on an error; callers check ok before
  // trusting an empty list.
  ok = rc == SQLITE_DONE;
  return out;
}

// A zero last error becomes ERROR_GEN_FAILURE, so a failed call never returns ERROR_SUCCESS.
LONG Fail(DWORD err) { return err ? (LONG)err : (LONG)ERROR_GEN_FAILURE; }

}  // namespace

// Writes or replaces one value in a single transaction, creating the key and its ancestors first;
// RegSetValueExW and Plat_InitRoot both use it. It returns false on any failure.
bool RegWriteValue(store::Session& s, HKEY hive, std::u16string_view keyPath, std::u16string_view name, DWORD type,
                   const BYTE* data, DWORD cb) {
  // The same LONG cast as Resolve, so stored hive numbers agree.
  int64_t h = (int64_t)(LONG)(ULONG_PTR)hive;
  std::u16string path = Normalize(keyPath);
  if (!s.Begin()) return false;
  if (!CreateKeyPath(s, h, path)) return false;
  // Upsert on folded key and name: writing a name in another case keeps the row and its id, so
  // enumeration order holds, while spelling, type and data take the new values.
  store::Stmt up(s,
                 "INSERT INTO reg_values(hive, fpath, fname, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
                 "ON CONFLICT(hive, fpath, fname) DO UPDATE SET name=excluded.name, type=excluded.type, "
                 "data=excluded.data");
  up.Bind(1, h).Bind(2, Fold(path)).Bind(3, Fold(name)).Bind(4, std::u16string(name)).Bind(5, (int64_t)type);
  up.BindBlob(6, data, cb);
  if (!up.Run()) return false;
  return s.Commit();
}

}  // namespace plat

using namespace plat;

extern "C" {

// Opens only a key that already exists; the options and access arguments are ignored.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  int64_t hive;
  std::u16string path;
  if (!Resolve(hKey, lpSubKey, hive, path)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return Fail(GetLastError());
  // A Key is allocated only after the key is confirmed to exist.
  if (!KeyExists(s, hive, path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = NewKey(hive, path);
  return ERROR_SUCCESS;
}

// The class, options, access and security arguments are ignored.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  int64_t hive;
  std::u16string path;
  if (!Resolve(hKey, lpSubKey, hive, path)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return Fail(GetLastError());
  // Checked first to report the disposition; the transaction runs only for a new key.
  bool existed = KeyExists(s, hive, path);
  if (!existed) {
    if (!s.Begin() || !CreateKeyPath(s, hive, path) || !s.Commit()) return Fail(GetLastError());
  }
  if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = NewKey(hive, path);
  return ERROR_SUCCESS;
}

// Hive handles were never allocated, so closing one is a successful no-op.
LONG RegCloseKey(HKEY hKey) {
  if (IsHive(hKey)) return ERROR_SUCCESS;
  Key* k = reinterpret_cast<Key*>(hKey);
  {
    std::lock_guard<std::mutex> lk(g_keysLock);
    // Erasing under the lock before the delete keeps any later Resolve from finding the handle.
    if (!hKey || !Keys().erase(k)) return ERROR_INVALID_HANDLE;
  }
  k->magic = 0;
  delete k;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // A buffer without a size is rejected; a size without a buffer asks only for the length.
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  int64_t hive;
  std::u16string path;
  if (!Resolve(hKey, nullptr, hive, path)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return Fail(GetLastError());
  store::Stmt q(s, "SELECT type, data FROM reg_values WHERE hive=?1 AND fpath=?2 AND fname=?3");
  q.Bind(1, hive).Bind(2, Fold(path)).Bind(3, Fold(WStr(lpValueName)));
  int rc = q.Step();
  // No row gives ERROR_FILE_NOT_FOUND; any other non-row result is a database failure.
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(GetLastError());
  if (lpType) *lpType = (DWORD)q.Int(0);
  return CopyData(q.Blob(1), lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  // Null data is allowed only with a zero length.
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  // Fixed-width types need exactly their width: 4 bytes for REG_DWORD, 8 for REG_QWORD.
  if ((dwType == REG_DWORD && cbData != 4) || (dwType == REG_QWORD && cbData != 8)) return ERROR_INVALID_PARAMETER;
  int64_t hive;
  std::u16string path;
  if (!Resolve(hKey, nullptr, hive, path)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return Fail(GetLastError());
  // A handle whose key has been deleted gets ERROR_KEY_DELETED instead of quietly recreating the
  // key.
  if (!KeyExists(s, hive, path)) return ERROR_KEY_DELETED;
  // The hive number is cast back to an HKEY so RegWriteValue's cast yields the same number again.
  if (!RegWriteValue(s, (HKEY)(ULONG_PTR)hive, path, WStr(lpValueName), dwType, lpData, cbData))
    return Fail(GetLastError());
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  int64_t hive;
  std::u16string path;
  if (!Resolve(hKey, nullptr, hive, path)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return Fail(GetLastError());
  store::Stmt d(s, "DELETE FROM reg_values WHERE hive=?1 AND fpath=?2 AND fname=?3");
  d.Bind(1, hive).Bind(2, Fold(path)).Bind(3, Fold(WStr(lpValueName)));
  if (!d.Run()) return Fail(GetLastError());
  // sqlite3_changes counts the rows this DELETE removed, so zero means the value did not exist.
  return sqlite3_changes(s.db()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Deletes only a key without sub-keys, together with its values.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  int64_t hive;
  std::u16string path;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  if (!Resolve(hKey, lpSubKey, hive, path)) return ERROR_INVALID_HANDLE;
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive cannot be deleted
  store::Session s;
  if (!s) return Fail(GetLastError());
  if (!KeyExists(s, hive, path)) return ERROR_FILE_NOT_FOUND;
  bool ok;
  // A key with children is refused; SubKeys returns an empty list on a database error, hence the
  // ok check after it.
  if (!SubKeys(s, hive, path, ok).empty()) return ERROR_ACCESS_DENIED;  // it still has sub-keys
  if (!ok) return Fail(GetLastError());
  std::string f = ToUtf8(Fold(path));
  // Values and the key row go in one transaction.
  if (!s.Begin()) return Fail(GetLastError());
  store::Stmt dv(s, "DELETE FROM reg_values WHERE hive=?1 AND fpath=?2");
  dv.Bind(1, hive).Bind(2, f);
  store::Stmt dk(s, "DELETE FROM reg_keys WHERE hive=?1 AND fpath=?2");
  dk.Bind(1, hive).Bind(2, f);
  if (!dv.Run() || !dk.Run() || !s.Commit()) return Fail(GetLastError());
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                   LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  int64_t hive;
  std::u16string path;
  if (!Resolve(hKey, nullptr, hive, path)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return Fail(GetLastError());
  // The index is a position in id order, which is insertion order; each call fetches one row via
  // OFFSET.
  store::Stmt q(s, "SELECT name, type, data FROM reg_values WHERE hive=?1 AND fpath=?2 ORDER BY id LIMIT 1 OFFSET ?3");
  q.Bind(1, hive).Bind(2, Fold(path)).Bind(3, (int64_t)dwIndex);
  int rc = q.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return Fail(GetLastError());
  // The name is copied first, so a name buffer that is too small returns ERROR_MORE_DATA before
  // the type or data is written.
  LONG r = CopyName(q.Text(0), lpValueName, lpcchValueName);
  if (r != ERROR_SUCCESS) return r;
  if (lpType) *lpType = (DWORD)q.Int(1);
  return CopyData(q.Blob(2), lpData, lpcbData);
}

// Each call rebuilds the full child list and indexes into it, so order is by folded name.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  int64_t hive;
  std::u16string path;
  if (!Resolve(hKey, nullptr, hive, path)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return Fail(GetLastError());
  bool ok;
  std::vector<std::u16string> keys = SubKeys(s, hive, path, ok);
  if (!ok) return Fail(GetLastError());
  if (dwIndex >= keys.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& name = keys[dwIndex];
  // No classes are stored: a class buffer with room is given an empty string.
  if (lpClass && lpcchClass && *lpcchClass) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  // No write times are stored, so the current time is reported.
  if (lpftLastWriteTime) GetSystemTimeAsFileTime(lpftLastWriteTime);
  return CopyName(name, lpName, lpcchName);
}

}  // extern "C"
