// The machine's database: one SQLite file "registry.db" in the root, in WAL
// mode with a busy timeout, shared safely by every process of the machine.
// The registry, printers, printer data and forms keep their tables here;
// other platform modules (jobs, ports) add theirs with a store::Schema.
#pragma once

#include <sqlite3.h>

#include <string>

#include "windows.h"

namespace plat::store {

// Registers statements (CREATE TABLE IF NOT EXISTS ...) run whenever a
// database is opened. Declare one as a static object in the module:
//   static plat::store::Schema s("CREATE TABLE IF NOT EXISTS jobs(...);");
struct Schema {
  explicit Schema(const char* sql);
};

// Milliseconds a statement waits for another process's lock before it
// fails with ERROR_BUSY (environment BW_DB_BUSY_MS, default 5000).
int BusyTimeoutMs();

// Closes the process's connection; the next Session opens it again (done
// by Plat_SetRoot so that a new root or setting takes effect).
void CloseCached();

// Exclusive use of the database for the calling thread while it lives: the
// current root's (kept open for the process) or a given root's. Converts
// to false, with the last error set, when the database cannot be opened.
class Session {
 public:
  Session();
  explicit Session(const std::string& root);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* db() const { return db_; }

  // Write transaction (BEGIN IMMEDIATE: the write lock is taken at once, so
  // two writers never deadlock). Commit returns false with the last error
  // set; a Session that ends inside a transaction rolls it back.
  bool Begin();
  bool Commit();
  void Rollback();
  // Runs statements without results; false with the last error set.
  bool Exec(const char* sql);

 private:
  sqlite3* db_ = nullptr;
  bool temporary_ = false;
  bool inTxn_ = false;
};

// A prepared statement. Bind indexes start at 1, column indexes at 0.
class Stmt {
 public:
  Stmt(Session& s, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  explicit operator bool() const { return st_ != nullptr; }
  Stmt& Bind(int i, int64_t v);
  Stmt& Bind(int i, const std::u16string& v);  // stored as UTF-8 text
  Stmt& Bind(int i, const std::string& v);
  Stmt& BindBlob(int i, const void* data, size_t n);
  Stmt& BindNull(int i);
  // SQLITE_ROW, SQLITE_DONE or an error code (last error set to the
  // matching Windows code).
  int Step();
  bool Run() { return Step() == SQLITE_DONE; }  // statement without rows
  void Reset();
  int64_t Int(int col) const;
  std::u16string Text(int col) const;
  std::string Utf8(int col) const;
  std::string Blob(int col) const;
  bool IsNull(int col) const;

 private:
  sqlite3_stmt* st_ = nullptr;
};

// The Windows error code for an SQLite result (ERROR_BUSY when another
// process held the database past the busy timeout).
DWORD ErrorFor(int rc);

}  // namespace plat::store

namespace plat {
// Writes a registry value inside an open session (used to initialise a
// root that is not the current one).
bool RegWriteValue(store::Session& s, HKEY hive, std::u16string_view keyPath, std::u16string_view name, DWORD type,
                   const BYTE* data, DWORD cb);
}  // namespace plat
