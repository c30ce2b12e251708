// The machine's SQLite database (see store.h).
#include "store.h"

#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "internal.h"

namespace plat::store {
namespace {

// Open runs every registered script on each new connection, in registration order. Only the
// pointers are kept, so each script must outlive the store, as string literals do.
std::vector<const char*>& Schemas() {
  static auto* v = new std::vector<const char*>;
  return *v;
}

// Recursive, so a thread that holds a Session can open another one or call CloseCached without
// deadlocking.
std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

// The current root's connection, reopened when the root changes or after a
// fork (a child never uses its parent's connection).
sqlite3* g_db = nullptr;
// Root and pid the cached connection was opened for; a pid mismatch marks a connection inherited
// through fork.
std::string g_dbRoot;
pid_t g_dbPid = 0;

sqlite3* Open(const std::string& root) {
  std::string path = root + "/registry.db";
  sqlite3* db = nullptr;
  // FULLMUTEX makes SQLite serialise calls on the connection itself, in addition to the Session
  // lock.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    Trace("cannot open database %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    // An open failure reports a missing root folder as ERROR_PATH_NOT_FOUND and any other failure
    // as ERROR_CANTOPEN.
    SetLastError(access(root.c_str(), F_OK) == 0 ? ERROR_CANTOPEN : ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  // Another connection's lock is waited on for up to this many milliseconds before the call fails
  // as busy.
  sqlite3_busy_timeout(db, BusyTimeoutMs());
  char* err = nullptr;
  rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr,
                    nullptr, &err);
  // Scripts stop at the first failure, and err holds that script's message.
  for (size_t i = 0; rc == SQLITE_OK && i < Schemas().size(); ++i)
    rc = sqlite3_exec(db, Schemas()[i], nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    Trace("cannot prepare database %s: %s", path.c_str(), err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    SetLastError(ErrorFor(rc));
    return nullptr;
  }
  return db;
}

}  // namespace

Schema::Schema(const char* sql) {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  // A schema registered after the cached connection exists reaches only connections opened later.
  Schemas().push_back(sql);
}

int BusyTimeoutMs() {
  const char* env = getenv("BW_DB_BUSY_MS");
  // BW_DB_BUSY_MS overrides the wait; a missing, zero, negative or non-numeric value gives 5000.
  int v = env ? atoi(env) : 0;
  return v > 0 ? v : 5000;
}

DWORD ErrorFor(int rc) {
  // Extended result codes keep the primary code in the low byte, so masking maps
  // SQLITE_BUSY_SNAPSHOT to ERROR_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM: return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CONSTRAINT: return ERROR_ALREADY_EXISTS;
    default: return ERROR_GEN_FAILURE;
  }
}

void CloseCached() {
  std::lock_guard<std::recursive_mutex> lk(Lock());
  // A connection inherited from a parent is dropped without closing, leaving the parent's handle
  // alone.
  if (g_db && g_dbPid == getpid()) sqlite3_close_v2(g_db);
  g_db = nullptr;
  g_dbRoot.clear();
}

Session::Session() : Session(std::string(Plat_GetRoot())) {}

Session::Session(const std::string& root) {
  // The lock is held from construction until destruction, so sessions of one process run one at a
  // time and a transaction never interleaves with another thread's statements.
  Lock().lock();
  if (g_db && g_dbPid != getpid()) g_db = nullptr;  // inherited through fork: leave it alone
  if (g_db && g_dbRoot == root) {
    db_ = g_db;
    return;
  }
  // The current root always gets the cached connection, and a changed root replaces it. Another
  // root while a connection is cached gets a private connection: with /a cached and current,
  // Session("/b") is temporary.
  if (!g_db || root == Plat_GetRoot()) {
    if (g_db) sqlite3_close_v2(g_db);
    g_db = Open(root);
    // A failed open leaves no cache and an empty root, so the next session tries again.
    g_dbRoot = g_db ? root : std::string();
    g_dbPid = getpid();
    db_ = g_db;
    return;
  }
  db_ = Open(root);  // another root than the current one: a connection of its own
  temporary_ = db_ != nullptr;
}

Session::~Session() {
  // This rollback is what undoes the writes of callers that return early inside a transaction.
  if (inTxn_) Rollback();
  if (temporary_) sqlite3_close_v2(db_);
  Lock().unlock();
}

bool Session::Exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    Trace("database statement failed: %s", err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    SetLastError(ErrorFor(rc));
    return false;
  }
  return true;
}

bool Session::Begin() {
  // IMMEDIATE takes the write lock at once, so competing writers wait at Begin for up to the busy
  // timeout instead of failing partway through.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  inTxn_ = true;
  return true;
}

bool Session::Commit() {
  // The flag is cleared first so the destructor does not roll back again; a failed commit rolls
  // back here.
  inTxn_ = false;
  if (Exec("COMMIT")) return true;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

void Session::Rollback() {
  inTxn_ = false;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Stmt::Stmt(Session& s, const char* sql) {
  if (!s) return;
  // After a failed prepare st_ is null: every Bind does nothing, and Step returns SQLITE_MISUSE.
  int rc = sqlite3_prepare_v2(s.db(), sql, -1, &st_, nullptr);
  if (rc != SQLITE_OK) {
    Trace("cannot prepare statement: %s", sqlite3_errmsg(s.db()));
    SetLastError(ErrorFor(rc));
    st_ = nullptr;
  }
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::Bind(int i, int64_t v) {
  if (st_) sqlite3_bind_int64(st_, i, v);
  return *this;
}
Stmt& Stmt::Bind(int i, const std::u16string& v) { return Bind(i, ToUtf8(v)); }
Stmt& Stmt::Bind(int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary UTF-8 string of the UTF-16
  // overload may go away right after.
  if (st_) sqlite3_bind_text(st_, i, v.data(), (int)v.size(), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindBlob(int i, const void* data, size_t n) {
  // A zero-length blob gets a non-null pointer, so it is stored as an empty blob, not NULL.
  if (st_) sqlite3_bind_blob(st_, i, n ? data : "", (int)n, SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindNull(int i) {
  if (st_) sqlite3_bind_null(st_, i);
  return *this;
}

int Stmt::Step() {
  if (!st_) return SQLITE_MISUSE;
  int rc = sqlite3_step(st_);
  // ROW and DONE are normal outcomes; only other codes are traced and set the last error.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Trace("database step failed: %s", sqlite3_errstr(rc));
    SetLastError(ErrorFor(rc));
  }
  return rc;
}

void Stmt::Reset() {
  if (st_) {
    // Bindings are cleared as well, so a reused statement starts with every parameter NULL.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
}

int64_t Stmt::Int(int col) const { return sqlite3_column_int64(st_, col); }
std::u16string Stmt::Text(int col) const { return FromUtf8(Utf8(col)); }
std::string Stmt::Utf8(int col) const {
  const unsigned char* t = sqlite3_column_text(st_, col);
  // The length comes from sqlite3_column_bytes, so text with embedded zero bytes stays whole; a
  // NULL column gives an empty string.
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, col)) : std::string();
}
std::string Stmt::Blob(int col) const {
  const void* b = sqlite3_column_blob(st_, col);
  return b ? std::string(static_cast<const char*>(b), sqlite3_column_bytes(st_, col)) : std::string();
}
bool Stmt::IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

}  // namespace plat::store
