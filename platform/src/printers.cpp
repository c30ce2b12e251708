// Printers and printer data in the machine database: OpenPrinterW and the
// printer handle calls, AddPrinterW/DeletePrinter, GetPrinterW/SetPrinterW/
// EnumPrintersW with their records packed into the caller's buffer, the
// default printer, and each printer's data values.
#include "printers.h"

#include <string.h>

#include <mutex>
#include <string_view>
#include <vector>

#include "handles.h"
#include "winsplp.h"
#include "internal.h"

namespace plat::printers {
namespace {

// printers is unique on fname, which holds Fold of the name for lookups, while name keeps the
// spelling as given. printer_data is unique on the printer, the folded key and the folded value
// name, and key and name keep the given spelling. is_default marks the default printer;
// AddPrinterW, DeletePrinter and SetDefaultTo keep at most one row marked.
store::Schema g_schema(
    "CREATE TABLE IF NOT EXISTS printers("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, fname TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
    "  driver TEXT NOT NULL, port TEXT NOT NULL, share TEXT NOT NULL DEFAULT '',"
    "  comment TEXT NOT NULL DEFAULT '', location TEXT NOT NULL DEFAULT '',"
    "  sepfile TEXT NOT NULL DEFAULT '', processor TEXT NOT NULL DEFAULT 'winprint',"
    "  datatype TEXT NOT NULL DEFAULT 'RAW', parameters TEXT NOT NULL DEFAULT '',"
    "  attributes INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,"
    "  priority INTEGER NOT NULL DEFAULT 1, default_priority INTEGER NOT NULL DEFAULT 0,"
    "  start_time INTEGER NOT NULL DEFAULT 0, until_time INTEGER NOT NULL DEFAULT 0,"
    "  devmode BLOB, user_devmode BLOB, is_default INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS printer_data("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, printer_id INTEGER NOT NULL, fkey TEXT NOT NULL,"
    "  fname TEXT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,"
    "  data BLOB NOT NULL, UNIQUE(printer_id, fkey, fname));");

// Key used by the plain calls GetPrinterDataW, SetPrinterDataW, DeletePrinterDataW and
// EnumPrinterDataW. The Ex calls name their own key.
constexpr char16_t kDriverDataKey[] = u"PrinterDriverData";

// Object behind a printer handle. id is the printers row id, or 0 for a handle opened with no
// printer name. access comes from the open and is only stored and reported by Lookup.
struct PrinterObj : Object {
  PrinterObj() : Object(ObjKind::Printer) {}
  int64_t id = 0;
  ACCESS_MASK access = 0;
};

// Guards the three hook variables below. ClosePrinter and PURGE copy the pointers out under it and
// call them afterwards; JobCount calls its hook while holding it.
std::mutex g_hooksLock;
// Up to eight close hooks, run by ClosePrinter before the handle is released. Empty slots are
// null.
void (*g_closeHooks[8])(HANDLE) = {};
// Set by SetJobHooks. count gives cJobs for level-2 records, and purge serves
// PRINTER_CONTROL_PURGE. When they are null, a printer shows 0 jobs and a purge only rewrites the
// status.
DWORD (*g_jobCount)(store::Session&, const std::u16string&) = nullptr;
bool (*g_jobPurge)(store::Session&, const std::u16string&) = nullptr;

// One printers row; the two devmode blobs are kept as raw bytes, as stored.
struct Row {
  int64_t id = 0;
  std::u16string name, driver, port, share, comment, location, sepfile, processor, datatype, parameters;
  DWORD attributes = 0, status = 0, priority = 1, defaultPriority = 0, startTime = 0, untilTime = 0;
  std::string devmode, userDevmode;
  bool isDefault = false;
};

// The order of these columns must match the indexes that ReadRow reads: 0 is id and 19 is
// is_default.
const char kColumns[] =
    "id, name, driver, port, share, comment, location, sepfile, processor, datatype, parameters, attributes, "
    "status, priority, default_priority, start_time, until_time, devmode, user_devmode, is_default";

Row ReadRow(const store::Stmt& q) {
  Row r;
  r.id = q.Int(0);
  r.name = q.Text(1);
  r.driver = q.Text(2);
  r.port = q.Text(3);
  r.share = q.Text(4);
  r.comment = q.Text(5);
  r.location = q.Text(6);
  r.sepfile = q.Text(7);
  r.processor = q.Text(8);
  r.datatype = q.Text(9);
  r.parameters = q.Text(10);
  r.attributes = (DWORD)q.Int(11);
  r.status = (DWORD)q.Int(12);
  r.priority = (DWORD)q.Int(13);
  r.defaultPriority = (DWORD)q.Int(14);
  r.startTime = (DWORD)q.Int(15);
  r.untilTime = (DWORD)q.Int(16);
  r.devmode = q.Blob(17);
  r.userDevmode = q.Blob(18);
  r.isDefault = q.Int(19) != 0;
  // The default flag comes only from is_default. AddPrinterW and SetPrinterW strip it from the
  // attributes they store, and it is added back here on every read.
  if (r.isDefault) r.attributes |= PRINTER_ATTRIBUTE_DEFAULT;
  return r;
}

// Looks a printer up by id (name empty) or by name. 1 found, 0 missing,
// -1 database failure.
int Load(store::Session& s, int64_t id, const std::u16string& name, Row* out) {
  // One query text serves both lookups: an empty name selects by id, otherwise by fname.
  std::string sql = std::string("SELECT ") + kColumns + (name.empty() ? " FROM printers WHERE id=?1"
                                                                      : " FROM printers WHERE fname=?1");
  store::Stmt q(s, sql.c_str());
  // A name lookup binds Fold(name) against fname, so it matches however the name was spelled when
  // added, as long as Fold gives the same result.
  if (name.empty()) q.Bind(1, id);
  else q.Bind(1, Fold(name));
  int rc = q.Step();
  if (rc == SQLITE_ROW) {
    *out = ReadRow(q);
    return 1;
  }
  // Anything other than a row or SQLITE_DONE is reported as -1, with no error of its own set here.
  return rc == SQLITE_DONE ? 0 : -1;
}

// Appends the rows in id order, which is the order they were added. Returns false if stepping ends
// with anything but SQLITE_DONE; rows already read stay in *out.
bool LoadAll(store::Session& s, std::vector<Row>* out) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM printers ORDER BY id";
  store::Stmt q(s, sql.c_str());
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) out->push_back(ReadRow(q));
  return rc == SQLITE_DONE;
}

// Length of a settings record (DEVMODEW plus private part): dmSize at byte
// 68 and dmDriverExtra at byte 70. Rejects records too short to hold them.
bool DevmodeBytes(const DEVMODEW* dm, std::string* out) {
  if (!dm) return false;
  const BYTE* p = reinterpret_cast<const BYTE*>(dm);
  WORD size, extra;
  // memcpy reads the two WORDs whatever the alignment of dm.
  memcpy(&size, p + 68, 2);
  memcpy(&extra, p + 70, 2);
  if (size < 72) return false;
  // Stores dmSize plus dmDriverExtra bytes. For example, dmSize 220 with dmDriverExtra 16 stores
  // 236 bytes. A dmSize below 72 is rejected.
  out->assign(reinterpret_cast<const char*>(p), (size_t)size + extra);
  return true;
}

// Packs a record's variable parts after its fixed part in the caller's
// buffer. A first pass measures (buffer null), a second one writes.
class Packer {
 public:
  // The running offset starts after all fixed records, so every string and settings record lands
  // behind the array.
  Packer(BYTE* buf, size_t fixed) : buf_(buf), off_(fixed) {}
  // Rounds the offset up to even for WCHAR, then reserves the string with its terminator. For
  // example, offset 13 becomes 14, and "Lab" (3 units, 8 bytes) moves it to 22. When measuring,
  // the returned pointer is null and only the offset moves.
  LPWSTR Str(const std::u16string& s) {
    off_ = (off_ + 1) & ~size_t(1);
    size_t n = (s.size() + 1) * sizeof(WCHAR);
    LPWSTR p = buf_ ? reinterpret_cast<LPWSTR>(buf_ + off_) : nullptr;
    if (p) {
      memcpy(p, s.data(), s.size() * sizeof(WCHAR));
      p[s.size()] = 0;
    }
    off_ += n;
    return p;
  }
  // An empty blob reserves nothing and gives a null pointer. Otherwise the offset is rounded up to
  // 8, so 22 becomes 24 before the bytes are placed.
  DEVMODEW* Devmode(const std::string& b) {
    if (b.empty()) return nullptr;
    off_ = (off_ + 7) & ~size_t(7);
    DEVMODEW* p = buf_ ? reinterpret_cast<DEVMODEW*>(buf_ + off_) : nullptr;
    if (p) memcpy(p, b.data(), b.size());
    off_ += b.size();
    return p;
  }
  // After every field of every record has been placed, this is the total number of bytes the
  // caller's buffer needs.
  size_t size() const { return off_; }

 private:
  BYTE* buf_;
  size_t off_;
};

// 0 means the level is not supported. Levels 8 and 9 share the PRINTER_INFO_8W layout; level 9
// takes the user's devmode.
size_t FixedSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 5: return sizeof(PRINTER_INFO_5W);
    case 8:
    case 9: return sizeof(PRINTER_INFO_8W);
    default: return 0;
  }
}

// Fills one record of `level` at `rec` (null when measuring).
void Fill(DWORD level, const Row& r, DWORD jobs, BYTE* rec, Packer& pk) {
  // Both passes of PackRecords call this with the same rows, so the Packer calls happen in the
  // same order and the measured offsets equal the written ones. Each record is built in a local
  // and copied, so rec needs no alignment.
  switch (level) {
    case 1: {
      PRINTER_INFO_1W v{};
      v.Flags = 0x00040000;  // PRINTER_ENUM_ICON8: a printer
      // Joins name, driver and location with commas, for example "Office,Laser,Floor 2". An empty
      // location still leaves the trailing comma.
      v.pDescription = pk.Str(r.name + u"," + r.driver + u"," + r.location);
      v.pName = pk.Str(r.name);
      v.pComment = pk.Str(r.comment);
      if (rec) memcpy(rec, &v, sizeof v);
      break;
    }
    case 2: {
      PRINTER_INFO_2W v{};
      v.pServerName = nullptr;
      v.pPrinterName = pk.Str(r.name);
      v.pShareName = pk.Str(r.share);
      v.pPortName = pk.Str(r.port);
      v.pDriverName = pk.Str(r.driver);
      v.pComment = pk.Str(r.comment);
      v.pLocation = pk.Str(r.location);
      v.pDevMode = pk.Devmode(r.devmode);
      v.pSepFile = pk.Str(r.sepfile);
      v.pPrintProcessor = pk.Str(r.processor);
      v.pDatatype = pk.Str(r.datatype);
      v.pParameters = pk.Str(r.parameters);
      v.Attributes = r.attributes;
      v.Priority = r.priority;
      v.DefaultPriority = r.defaultPriority;
      v.StartTime = r.startTime;
      v.UntilTime = r.untilTime;
      v.Status = r.status;
      v.cJobs = jobs;
      v.AveragePPM = 0;
      if (rec) memcpy(rec, &v, sizeof v);
      break;
    }
    case 4: {
      PRINTER_INFO_4W v{};
      v.pPrinterName = pk.Str(r.name);
      v.Attributes = r.attributes;
      if (rec) memcpy(rec, &v, sizeof v);
      break;
    }
    case 5: {
      PRINTER_INFO_5W v{};
      v.pPrinterName = pk.Str(r.name);
      v.pPortName = pk.Str(r.port);
      v.Attributes = r.attributes;
      // Fixed values; the table has no columns for these timeouts.
      v.DeviceNotSelectedTimeout = 15000;
      v.TransmissionRetryTimeout = 45000;
      if (rec) memcpy(rec, &v, sizeof v);
      break;
    }
    case 8:
    case 9: {
      PRINTER_INFO_8W v{};
      v.pDevMode = pk.Devmode(level == 8 ? r.devmode : r.userDevmode);
      if (rec) memcpy(rec, &v, sizeof v);
      break;
    }
  }
}

// Holds g_hooksLock during the call, so SetJobHooks cannot replace the hook while it runs. Returns
// 0 when no hook is set.
DWORD JobCount(store::Session& s, const Row& r) {
  std::lock_guard<std::mutex> lk(g_hooksLock);
  return g_jobCount ? g_jobCount(s, r.name) : 0;
}

// Packs `rows` as an array of `level` records into the caller's buffer.
BOOL PackRecords(store::Session& s, DWORD level, const std::vector<Row>& rows, LPBYTE buf, DWORD cbBuf,
                 LPDWORD pcbNeeded) {
  // Job counts are taken once before both passes, so the measuring and writing passes see the same
  // values. Only level 2 asks the hook.
  size_t fixed = FixedSize(level);
  std::vector<DWORD> jobs;
  for (const Row& r : rows) jobs.push_back(level == 2 ? JobCount(s, r) : 0);
  Packer measure(nullptr, fixed * rows.size());
  for (size_t i = 0; i < rows.size(); ++i) Fill(level, rows[i], jobs[i], nullptr, measure);
  // *pcbNeeded is set even when the buffer proves too small, so the caller can retry with that
  // size.
  if (pcbNeeded) *pcbNeeded = (DWORD)measure.size();
  // A null buffer is accepted only when nothing is needed, which happens only when there are no
  // rows. Then the call succeeds with nothing written.
  if (cbBuf < measure.size() || (!buf && measure.size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (rows.empty()) return TRUE;
  Packer write(buf, fixed * rows.size());
  // Record i goes at buf + i * fixed. All records share one Packer, so their strings follow the
  // whole array one after another.
  for (size_t i = 0; i < rows.size(); ++i) Fill(level, rows[i], jobs[i], buf + i * fixed, write);
  return TRUE;
}

// Name part of "Printer,Job 5" or "Printer,Port".
std::u16string BaseName(LPCWSTR name) {
  std::u16string n = name;
  size_t comma = n.find(u',');
  if (comma != std::u16string::npos) n.resize(comma);
  return n;
}

// Rejects an empty name, a name of 221 or more units, or one containing a comma, backslash or
// exclamation mark.
bool ValidName(const std::u16string& n) {
  if (n.empty() || n.size() >= 221) return false;
  return n.find_first_of(u",\\!") == std::u16string::npos;
}

// The printer of an open handle inside a session (ERROR_PRINTER_DELETED
// when it went away since). Server handles have no printer.
bool HandleRow(store::Session& s, HANDLE h, Row* row, PrinterObj** objOut = nullptr) {
  Ref<PrinterObj> p(RefHandle(h, ObjKind::Printer));
  if (!p) return false;
  if (objOut) *objOut = p.p;
  // A handle with id 0 has no printer and fails with ERROR_INVALID_HANDLE. A printer deleted since
  // the open gives ERROR_PRINTER_DELETED. A database failure returns false with whatever error the
  // store left.
  if (p->id == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  int rc = Load(s, p->id, u"", row);
  if (rc == 0) SetLastError(ERROR_PRINTER_DELETED);
  return rc == 1;
}

// Unlike HandleRow, this lets id 0 through and checks nothing in the database, so the data calls
// below also work on handles that have no printer.
bool HandleId(HANDLE h, int64_t* id) {
  Ref<PrinterObj> p(RefHandle(h, ObjKind::Printer));
  if (!p) return false;
  *id = p->id;
  return true;
}

// One statement sets is_default to 1 on the matching row and 0 on every other, so at most one
// printer stays the default.
bool SetDefaultTo(store::Session& s, int64_t id) {
  store::Stmt clear(s, "UPDATE printers SET is_default = (id = ?1)");
  clear.Bind(1, id);
  return clear.Run();
}

// Printer data key: "PrinterDriverData" (the plain calls) or a sub-key.
std::u16string DataKey(LPCWSTR key) {
  // Trims leading and trailing backslashes: "\\PrinterDriverData\\" gives "PrinterDriverData".
  // Inner ones stay, so "Key\\Sub" names a sub-key. A key made only of backslashes becomes empty
  // and is rejected by the callers.
  std::u16string k = WStr(key);
  while (!k.empty() && k.back() == u'\\') k.pop_back();
  while (!k.empty() && k.front() == u'\\') k.erase(0, 1);
  return k;
}

// Reports failure through the returned code, not the last error. *pType and *pcbNeeded are set
// before the size check, so ERROR_MORE_DATA still tells the size and type.
DWORD GetData(HANDLE h, LPCWSTR key, LPCWSTR name, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
  if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
  int64_t id;
  if (!HandleId(h, &id)) return ERROR_INVALID_HANDLE;
  std::u16string k = DataKey(key);
  if (k.empty()) return ERROR_INVALID_PARAMETER;
  store::Session s;
  if (!s) return GetLastError();
  store::Stmt q(s, "SELECT type, data FROM printer_data WHERE printer_id=?1 AND fkey=?2 AND fname=?3");
  // The key and the value name are both folded, so a lookup finds the value under the folded form
  // it was stored with.
  q.Bind(1, id).Bind(2, Fold(k)).Bind(3, Fold(WStr(name)));
  int rc = q.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return GetLastError();
  std::string data = q.Blob(1);
  if (pType) *pType = (DWORD)q.Int(0);
  *pcbNeeded = (DWORD)data.size();
  // Empty data with a null buffer succeeds, with *pcbNeeded set to 0.
  if (nSize < data.size() || (!pData && !data.empty())) return ERROR_MORE_DATA;
  if (!data.empty()) memcpy(pData, data.data(), data.size());
  return ERROR_SUCCESS;
}

DWORD SetData(HANDLE h, LPCWSTR key, LPCWSTR name, DWORD type, LPBYTE pData, DWORD cbData) {
  if (!pData && cbData) return ERROR_INVALID_PARAMETER;
  // Fixed-width types must come with their exact size: REG_DWORD 4 bytes, REG_QWORD 8. A REG_DWORD
  // with cbData 2 is rejected.
  if ((type == REG_DWORD && cbData != 4) || (type == REG_QWORD && cbData != 8)) return ERROR_INVALID_PARAMETER;
  int64_t id;
  if (!HandleId(h, &id)) return ERROR_INVALID_HANDLE;
  std::u16string k = DataKey(key);
  if (k.empty()) return ERROR_INVALID_PARAMETER;
  store::Session s;
  if (!s) return GetLastError();
  // For a handle with id 0, values are stored under printer_id 0 with no printer check. For a
  // printer, a deleted row gives ERROR_PRINTER_DELETED before anything is written.
  if (id != 0) {
    Row r;
    int rc = Load(s, id, u"", &r);
    if (rc != 1) return rc == 0 ? ERROR_PRINTER_DELETED : GetLastError();
  }
  std::u16string n = WStr(name);
  // An upsert on the folded key and name. Writing a value again replaces its type and data, and
  // the stored spelling of the name becomes the latest one given. The row keeps its id, so its
  // place in EnumPrinterDataW does not move.
  store::Stmt up(s,
                 "INSERT INTO printer_data(printer_id, fkey, fname, key, name, type, data) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(printer_id, fkey, fname) DO UPDATE SET "
                 "name=excluded.name, type=excluded.type, data=excluded.data");
  up.Bind(1, id).Bind(2, Fold(k)).Bind(3, Fold(n)).Bind(4, k).Bind(5, n).Bind(6, (int64_t)type);
  up.BindBlob(7, pData, cbData);
  if (!up.Run()) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

// For other modules: reports the handle's id and access, plus name, driver, port, attributes and
// status when it names a printer. With id 0 only id and access are set. out may be null to just
// test the handle.
bool Lookup(HANDLE hPrinter, Info* out) {
  Ref<PrinterObj> p(RefHandle(hPrinter, ObjKind::Printer));
  if (!p) return false;
  Info info;
  info.id = p->id;
  info.access = p->access;
  if (p->id != 0) {
    store::Session s;
    if (!s) return false;
    Row r;
    int rc = Load(s, p->id, u"", &r);
    if (rc != 1) {
      if (rc == 0) SetLastError(ERROR_PRINTER_DELETED);
      return false;
    }
    info.name = r.name;
    info.driver = r.driver;
    info.port = r.port;
    info.attributes = r.attributes;
    info.status = r.status;
  }
  if (out) *out = info;
  return true;
}

// Puts the hook in the first empty slot, and does nothing if the hook is already there. When all
// eight slots hold other hooks, it is not added and no error is reported.
void AddCloseHook(void (*hook)(HANDLE)) {
  std::lock_guard<std::mutex> lk(g_hooksLock);
  for (auto& h : g_closeHooks)
    if (!h || h == hook) {
      h = hook;
      return;
    }
}

// Both hooks are replaced together; passing null turns a hook off.
void SetJobHooks(DWORD (*count)(store::Session&, const std::u16string&),
                 bool (*purge)(store::Session&, const std::u16string&)) {
  std::lock_guard<std::mutex> lk(g_hooksLock);
  g_jobCount = count;
  g_jobPurge = purge;
}

}  // namespace plat::printers

using namespace plat;
using namespace plat::printers;

extern "C" {

// *phPrinter is cleared first, so every failure after this leaves a null handle.
BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  if (!phPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  // ",XcvPort NAME" opens the configuration channel of a port rather than a
  // printer; the port monitor answers its data calls (XcvDataW).
  static const char16_t kXcvPort[] = u",XcvPort ";
  // The prefix length without its terminator, 9 units. The match is case-sensitive and needs the
  // single space.
  const size_t kXcvLen = sizeof(kXcvPort) / sizeof(kXcvPort[0]) - 1;
  if (pPrinterName && std::u16string_view(pPrinterName).substr(0, kXcvLen) == kXcvPort) {
    // The rest of the text is the port name. The Xcv handle comes back in the same out parameter,
    // and ClosePrinter tells the two kinds apart with Plat_IsXcvHandle.
    HANDLE h = Plat_XcvOpenPort(pPrinterName + kXcvLen);
    if (!h) return FALSE;
    *phPrinter = h;
    return TRUE;
  }
  auto* obj = new PrinterObj;
  // With no defaults, or DesiredAccess 0, the handle gets PRINTER_ACCESS_USE. The value is stored,
  // not checked.
  obj->access = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
  // A null or empty name opens a handle with id 0, and no database lookup happens.
  if (pPrinterName && *pPrinterName) {
    // Anything after a comma is ignored, so "Office,Job 5" opens the printer Office.
    std::u16string name = BaseName(pPrinterName);
    store::Session s;
    Row r;
    // A session that fails to open counts as -1, so only a missing printer sets
    // ERROR_INVALID_PRINTER_NAME; other failures keep the error already set.
    int rc = s ? Load(s, 0, name, &r) : -1;
    if (rc != 1) {
      delete obj;
      if (rc == 0) {
        Trace("OpenPrinterW: no printer \"%s\"", ToUtf8(name).c_str());
        SetLastError(ERROR_INVALID_PRINTER_NAME);
      }
      return FALSE;
    }
    obj->id = r.id;
  }
  *phPrinter = AddHandle(obj);
  return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
  // Xcv handles go straight to XcvClosePort and run no close hooks.
  if (hPrinter && Plat_IsXcvHandle(hPrinter)) return Plat_XcvClose(hPrinter);
  {
    // The handle is checked in its own scope, so the reference is released before the hooks run
    // and before CloseObjectHandle. An invalid handle returns FALSE without calling any hook.
    Ref<PrinterObj> p(RefHandle(hPrinter, ObjKind::Printer));
    if (!p) return FALSE;
  }
  void (*hooks[8])(HANDLE);
  {
    std::lock_guard<std::mutex> lk(g_hooksLock);
    // The hooks are copied under the lock and called without it, so a hook may call AddCloseHook,
    // which takes the same non-recursive mutex.
    memcpy(hooks, g_closeHooks, sizeof hooks);
  }
  for (auto* hook : hooks)
    if (hook) hook(hPrinter);
  // The hooks run before this close, so each one still sees a valid handle.
  return CloseObjectHandle(hPrinter, ObjKind::Printer) ? TRUE : FALSE;
}

HANDLE AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (pName && *pName) {
    // Any server name is rejected, even the local machine's.
    SetLastError(ERROR_INVALID_NAME);  // only the local machine
    return nullptr;
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
  // Driver and port must be non-empty; the printer name is then checked by ValidName.
  if (!pi || !pi->pDriverName || !*pi->pDriverName || !pi->pPortName || !*pi->pPortName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name = WStr(pi->pPrinterName);
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  std::string devmode;
  if (pi->pDevMode && !DevmodeBytes(pi->pDevMode, &devmode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  store::Session s;
  // The duplicate check, the count and the insert all run between s.Begin() and s.Commit().
  if (!s || !s.Begin()) return nullptr;
  Row existing;
  int rc = Load(s, 0, name, &existing);
  if (rc != 0) {
    if (rc == 1) SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
    return nullptr;
  }
  store::Stmt count(s, "SELECT COUNT(*) FROM printers");
  // Only the first printer added to an empty table becomes the default.
  bool first = count.Step() == SQLITE_ROW && count.Int(0) == 0;
  store::Stmt ins(s,
                  "INSERT INTO printers(fname, name, driver, port, share, comment, location, sepfile, processor,"
                  " datatype, parameters, attributes, priority, default_priority, start_time, until_time, devmode,"
                  " is_default) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
                  " ?18)");
  ins.Bind(1, Fold(name)).Bind(2, name).Bind(3, WStr(pi->pDriverName)).Bind(4, WStr(pi->pPortName));
  ins.Bind(5, WStr(pi->pShareName)).Bind(6, WStr(pi->pComment)).Bind(7, WStr(pi->pLocation));
  ins.Bind(8, WStr(pi->pSepFile));
  // A null or empty processor falls back to "winprint", and a null or empty datatype to "RAW", the
  // same as the column defaults.
  ins.Bind(9, pi->pPrintProcessor && *pi->pPrintProcessor ? WStr(pi->pPrintProcessor) : u"winprint");
  ins.Bind(10, pi->pDatatype && *pi->pDatatype ? WStr(pi->pDatatype) : u"RAW").Bind(11, WStr(pi->pParameters));
  // The caller's default bit is dropped, since is_default carries it, and the local bit is always
  // set.
  ins.Bind(12, (int64_t)((pi->Attributes & ~(DWORD)PRINTER_ATTRIBUTE_DEFAULT) | PRINTER_ATTRIBUTE_LOCAL));
  // Priority 0 is stored as 1.
  ins.Bind(13, (int64_t)(pi->Priority ? pi->Priority : 1)).Bind(14, (int64_t)pi->DefaultPriority);
  ins.Bind(15, (int64_t)pi->StartTime).Bind(16, (int64_t)pi->UntilTime);
  if (devmode.empty()) ins.BindNull(17);
  else ins.BindBlob(17, devmode.data(), devmode.size());
  ins.Bind(18, first ? 1 : 0);
  if (!ins.Run()) return nullptr;
  // The new id is read from the connection before Commit, right after the insert.
  int64_t id = sqlite3_last_insert_rowid(s.db());
  if (!s.Commit()) return nullptr;
  auto* obj = new PrinterObj;
  obj->id = id;
  // The handle returned for a new printer always has PRINTER_ALL_ACCESS.
  obj->access = PRINTER_ALL_ACCESS;
  return AddHandle(obj);
}

BOOL DeletePrinter(HANDLE hPrinter) {
  store::Session s;
  if (!s) return FALSE;
  Row r;
  // The printer is loaded before Begin. The data rows and the printer row are then deleted
  // together.
  if (!HandleRow(s, hPrinter, &r) || !s.Begin()) return FALSE;
  store::Stmt dd(s, "DELETE FROM printer_data WHERE printer_id=?1");
  dd.Bind(1, r.id);
  store::Stmt dp(s, "DELETE FROM printers WHERE id=?1");
  dp.Bind(1, r.id);
  if (!dd.Run() || !dp.Run()) return FALSE;
  // If the deleted printer was the last one, MIN(id) is NULL, no row matches, and no default
  // remains.
  if (r.isDefault) {  // the oldest remaining printer becomes the default
    store::Stmt next(s, "UPDATE printers SET is_default=1 WHERE id=(SELECT MIN(id) FROM printers)");
    if (!next.Run()) return FALSE;
  }
  return s.Commit() ? TRUE : FALSE;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  // Cleared first, so a level or handle failure reports 0.
  if (pcbNeeded) *pcbNeeded = 0;
  // FixedSize accepts levels 1, 2, 4, 5, 8 and 9 and rejects the rest.
  if (!FixedSize(Level)) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  store::Session s;
  if (!s) return FALSE;
  Row r;
  if (!HandleRow(s, hPrinter, &r)) return FALSE;
  // The single row is packed as an array of one, with the same sizing rules as EnumPrintersW.
  return PackRecords(s, Level, {r}, pPrinter, cbBuf, pcbNeeded);
}

BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  // Level 0 only applies Command. Level 2 rewrites the whole record. Levels 8 and 9 replace the
  // devmode or the user's devmode.
  if (Level != 0 && Level != 2 && Level != 8 && Level != 9) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Commands above PRINTER_CONTROL_SET_STATUS are rejected. SET_STATUS reads a DWORD from
  // pPrinter, so a level-0 call must still pass it.
  if ((Level != 0 && !pPrinter) || Command > PRINTER_CONTROL_SET_STATUS ||
      (Level == 0 && Command == PRINTER_CONTROL_SET_STATUS && !pPrinter)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  store::Session s;
  if (!s) return FALSE;
  Row r;
  if (!HandleRow(s, hPrinter, &r) || !s.Begin()) return FALSE;
  if (Level == 2) {
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    // A null or empty name keeps the current one. A new name with the same Fold as the old one
    // skips the duplicate check.
    std::u16string name = pi->pPrinterName && *pi->pPrinterName ? WStr(pi->pPrinterName) : r.name;
    if (!ValidName(name)) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    if (Fold(name) != Fold(r.name)) {
      Row other;
      if (Load(s, 0, name, &other) != 0) {
        SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
        return FALSE;
      }
    }
    // Starts from the stored settings, so a null pDevMode keeps them.
    std::string devmode = r.devmode;
    if (pi->pDevMode && !DevmodeBytes(pi->pDevMode, &devmode)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A null field keeps the old value and an empty string clears it. Driver and port keep their
    // old value on empty too, since both are required.
    auto keep = [](LPWSTR v, const std::u16string& old) { return v ? WStr(v) : old; };
    store::Stmt up(s,
                   "UPDATE printers SET fname=?2, name=?3, driver=?4, port=?5, share=?6, comment=?7, location=?8,"
                   " sepfile=?9, processor=?10, datatype=?11, parameters=?12, attributes=?13, priority=?14,"
                   " default_priority=?15, start_time=?16, until_time=?17, devmode=?18 WHERE id=?1");
    up.Bind(1, r.id).Bind(2, Fold(name)).Bind(3, name);
    up.Bind(4, pi->pDriverName && *pi->pDriverName ? WStr(pi->pDriverName) : r.driver);
    up.Bind(5, pi->pPortName && *pi->pPortName ? WStr(pi->pPortName) : r.port);
    up.Bind(6, keep(pi->pShareName, r.share)).Bind(7, keep(pi->pComment, r.comment));
    up.Bind(8, keep(pi->pLocation, r.location)).Bind(9, keep(pi->pSepFile, r.sepfile));
    up.Bind(10, keep(pi->pPrintProcessor, r.processor)).Bind(11, keep(pi->pDatatype, r.datatype));
    up.Bind(12, keep(pi->pParameters, r.parameters));
    // Same attribute rule as AddPrinterW: default bit dropped, local bit set.
    up.Bind(13, (int64_t)((pi->Attributes & ~(DWORD)PRINTER_ATTRIBUTE_DEFAULT) | PRINTER_ATTRIBUTE_LOCAL));
    // Unlike AddPrinterW, priority 0 is stored as given. These four numbers are always overwritten
    // by the caller's values.
    up.Bind(14, (int64_t)pi->Priority).Bind(15, (int64_t)pi->DefaultPriority);
    up.Bind(16, (int64_t)pi->StartTime).Bind(17, (int64_t)pi->UntilTime);
    if (devmode.empty()) up.BindNull(18);
    else up.BindBlob(18, devmode.data(), devmode.size());
    if (!up.Run()) return FALSE;
    // The new name is kept so that a PURGE in the same call reaches the purge hook under it.
    r.name = name;
  } else if (Level == 8 || Level == 9) {
    auto* pi = reinterpret_cast<PRINTER_INFO_8W*>(pPrinter);
    std::string devmode;
    if (pi->pDevMode && !DevmodeBytes(pi->pDevMode, &devmode)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    store::Stmt up(s, Level == 8 ? "UPDATE printers SET devmode=?2 WHERE id=?1"
                                 : "UPDATE printers SET user_devmode=?2 WHERE id=?1");
    up.Bind(1, r.id);
    // A null pDevMode clears the stored settings to NULL.
    if (devmode.empty()) up.BindNull(2);
    else up.BindBlob(2, devmode.data(), devmode.size());
    if (!up.Run()) return FALSE;
  }
  // The command runs after the level's update, before the same Commit. PURGE writes the old status
  // back unchanged.
  if (Command) {
    DWORD status = r.status;
    switch (Command) {
      case PRINTER_CONTROL_PAUSE: status |= PRINTER_STATUS_PAUSED; break;
      case PRINTER_CONTROL_RESUME: status &= ~(DWORD)PRINTER_STATUS_PAUSED; break;
      case PRINTER_CONTROL_SET_STATUS: status = *reinterpret_cast<DWORD*>(pPrinter); break;
      case PRINTER_CONTROL_PURGE: {
        bool (*purge)(store::Session&, const std::u16string&);
        {
          std::lock_guard<std::mutex> lk(g_hooksLock);
          purge = g_jobPurge;
        }
        // A failing purge hook returns before Commit.
        if (purge && !purge(s, r.name)) return FALSE;
        break;
      }
    }
    store::Stmt up(s, "UPDATE printers SET status=?2 WHERE id=?1");
    up.Bind(1, r.id).Bind(2, (int64_t)status);
    if (!up.Run()) return FALSE;
  }
  return s.Commit() ? TRUE : FALSE;
}

BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (pcReturned) *pcReturned = 0;
  // Levels 8 and 9, which GetPrinterW accepts, are rejected here.
  if (Level != 1 && Level != 2 && Level != 4 && Level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  (void)Name;  // only the local machine's printers exist; a server name adds nothing
  store::Session s;
  if (!s) return FALSE;
  std::vector<Row> rows;
  if (!LoadAll(s, &rows)) return FALSE;
  // Only PRINTER_ENUM_DEFAULT changes the result, keeping just the default printer. Every other
  // flag returns all printers.
  if (Flags & PRINTER_ENUM_DEFAULT) {
    std::vector<Row> def;
    for (auto& r : rows)
      if (r.isDefault) def.push_back(r);
    rows.swap(def);
  }
  // *pcReturned stays 0 unless packing succeeds.
  if (!PackRecords(s, Level, rows, pPrinterEnum, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = (DWORD)rows.size();
  return TRUE;
}

BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  if (!pcchBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  store::Session s;
  if (!s) return FALSE;
  // If several rows were flagged, the oldest wins; with none flagged, the call fails with
  // ERROR_FILE_NOT_FOUND.
  store::Stmt q(s, "SELECT name FROM printers WHERE is_default=1 ORDER BY id LIMIT 1");
  int rc = q.Step();
  if (rc != SQLITE_ROW) {
    if (rc == SQLITE_DONE) SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::u16string name = q.Text(0);
  // Counted in characters with the terminator: "Office" needs 7. When the buffer is too small,
  // *pcchBuffer is set to 7 for the retry.
  DWORD need = (DWORD)name.size() + 1;
  if (!pszBuffer || *pcchBuffer < need) {
    *pcchBuffer = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  CopyOut(name, pszBuffer, *pcchBuffer);
  *pcchBuffer = need;
  return TRUE;
}

BOOL SetDefaultPrinterW(LPCWSTR pszPrinter) {
  store::Session s;
  if (!s || !s.Begin()) return FALSE;
  Row r;
  int rc;
  if (pszPrinter && *pszPrinter) {
    // A ",..." suffix on the name is ignored, as in OpenPrinterW.
    rc = Load(s, 0, BaseName(pszPrinter), &r);
  } else {  // no name: the first printer, as Windows picks one
    store::Stmt q(s, "SELECT MIN(id) FROM printers");
    // An empty table gives a NULL MIN(id), so rc is 0 and the call fails with
    // ERROR_INVALID_PRINTER_NAME.
    rc = q.Step() == SQLITE_ROW && !q.IsNull(0) ? Load(s, q.Int(0), u"", &r) : 0;
  }
  if (rc != 1) {
    if (rc == 0) SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  if (!SetDefaultTo(s, r.id)) return FALSE;
  return s.Commit() ? TRUE : FALSE;
}

// Driver files are where Windows keeps them: the values "Driver", "Data
// File" and "Configuration File" of the driver's key under HKLM
// "SYSTEM\CurrentControlSet\Control\Print\Environments\Windows x64\Drivers\Version-3\<driver>",
// relative to the driver folder.
BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::u16string driver;
  {
    store::Session s;
    if (!s) return FALSE;
    Row r;
    if (!HandleRow(s, hPrinter, &r)) return FALSE;
    driver = r.driver;
  }
  // The driver folder under the root, returned as a UTF-16 path.
  std::u16string dir = FromNative(RootPath("Windows/System32/spool/drivers/x64/3"));
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\" +
                       driver;
  // Each lookup opens the key again. One unit of buf is held back and stays zero, so the value
  // always ends in a terminator, and c_str() cuts at the first zero. A missing key or value gives
  // an empty string.
  auto file = [&](const char16_t* value) {
    WCHAR buf[MAX_PATH] = {};
    HKEY hk;
    std::u16string v;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &hk) == ERROR_SUCCESS) {
      DWORD cb = sizeof buf - sizeof(WCHAR);
      if (RegQueryValueExW(hk, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb) == ERROR_SUCCESS)
        v = std::u16string(buf, cb / sizeof(WCHAR)).c_str();
      RegCloseKey(hk);
    }
    // An absolute path, starting with '/' or "X:", is returned as is. Otherwise it is joined to
    // dir: "drv.dll" becomes dir + "/drv.dll".
    if (v.empty() || v[0] == u'/' || (v.size() > 1 && v[1] == u':')) return v;
    return dir + u"/" + v;
  };
  // The level-1 record is a single pointer to the name, so only the size of one pointer is fixed.
  size_t fixed = Level == 1 ? sizeof(LPWSTR) : sizeof(DRIVER_INFO_2W);
  std::u16string env = u"Windows x64", path = file(u"Driver"), data = file(u"Data File"),
                 config = file(u"Configuration File");
  // Pass 0 measures with a null buffer and pass 1 writes, with the same Packer calls. Level 2
  // copies the whole local record; level 1 copies only pName.
  for (int pass = 0; pass < 2; ++pass) {
    BYTE* buf = pass ? pDriverInfo : nullptr;
    printers::Packer pk(buf, fixed);
    DRIVER_INFO_2W v{};
    v.cVersion = 3;
    v.pName = pk.Str(driver);
    if (Level == 2) {
      v.pEnvironment = pk.Str(env);
      v.pDriverPath = pk.Str(path);
      v.pDataFile = pk.Str(data);
      v.pConfigFile = pk.Str(config);
    }
    if (!pass) {
      if (pcbNeeded) *pcbNeeded = (DWORD)pk.size();
      // *pcbNeeded is set before this check, so a null or short buffer still reports the size.
      if (!pDriverInfo || cbBuf < pk.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
    } else if (Level == 1) {
      memcpy(pDriverInfo, &v.pName, sizeof(LPWSTR));
    } else {
      memcpy(pDriverInfo, &v, sizeof v);
    }
  }
  return TRUE;
}

BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR, DWORD Level, LPBYTE pDriverDirectory, DWORD cbBuf,
                                LPDWORD pcbNeeded) {
  // Only the local machine is accepted; any server name fails.
  if (pName && *pName) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::u16string dir = FromNative(RootPath("Windows/System32/spool/drivers/x64/3"));
  // Size in bytes with the terminator, all of it copied below.
  DWORD need = DWORD((dir.size() + 1) * sizeof(WCHAR));
  if (pcbNeeded) *pcbNeeded = need;
  if (!pDriverDirectory || cbBuf < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(pDriverDirectory, dir.c_str(), need);
  return TRUE;
}

DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
  return GetData(hPrinter, kDriverDataKey, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return SetData(hPrinter, kDriverDataKey, pValueName, Type, pData, cbData);
}

DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                        DWORD nSize, LPDWORD pcbNeeded) {
  return GetData(hPrinter, pKeyName, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                        DWORD cbData) {
  return SetData(hPrinter, pKeyName, pValueName, Type, pData, cbData);
}

// A handle with id 0 deletes from printer_id 0. sqlite3_changes tells whether any row matched;
// none gives ERROR_FILE_NOT_FOUND.
DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  int64_t id;
  if (!HandleId(hPrinter, &id)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return GetLastError();
  store::Stmt d(s, "DELETE FROM printer_data WHERE printer_id=?1 AND fkey=?2 AND fname=?3");
  d.Bind(1, id).Bind(2, Fold(kDriverDataKey)).Bind(3, Fold(WStr(pValueName)));
  if (!d.Run()) return GetLastError();
  return sqlite3_changes(s.db()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// cbValueName and cbData both 0 asks for the largest name (bytes, with the
// terminator) and data sizes, for sizing the buffers of the loop.
DWORD EnumPrinterDataW(HANDLE hPrinter, DWORD dwIndex, LPWSTR pValueName, DWORD cbValueName, LPDWORD pcbValueName,
                       LPDWORD pType, LPBYTE pData, DWORD cbData, LPDWORD pcbData) {
  // Both size outputs are required, even in sizing mode.
  if (!pcbValueName || !pcbData) return ERROR_INVALID_PARAMETER;
  int64_t id;
  if (!HandleId(hPrinter, &id)) return ERROR_INVALID_HANDLE;
  store::Session s;
  if (!s) return GetLastError();
  // Sizing mode: reports the sizes of the largest name and the largest data among this printer's
  // values.
  if (cbValueName == 0 && cbData == 0) {
    store::Stmt q(s,
                  "SELECT COUNT(*), MAX(length(CAST(name AS BLOB))), MAX(length(data)) FROM printer_data "
                  "WHERE printer_id=?1 AND fkey=?2");
    q.Bind(1, id).Bind(2, Fold(kDriverDataKey));
    if (q.Step() != SQLITE_ROW) return GetLastError();
    // An index past the last value gives ERROR_NO_MORE_ITEMS even in sizing mode. A longest name
    // of 10 UTF-8 bytes reports (10 + 1) * 2 = 22 bytes.
    if (q.Int(0) == 0 || dwIndex >= (DWORD)q.Int(0)) return ERROR_NO_MORE_ITEMS;
    // Names are measured in UTF-16: at most one unit per UTF-8 byte.
    *pcbValueName = (DWORD)((q.Int(1) + 1) * sizeof(WCHAR));
    *pcbData = (DWORD)q.Int(2);
    return ERROR_SUCCESS;
  }
  // dwIndex counts values in id order, the order they were first set. Deleting a value moves every
  // later index down by one.
  store::Stmt q(s,
                "SELECT name, type, data FROM printer_data WHERE printer_id=?1 AND fkey=?2 ORDER BY id "
                "LIMIT 1 OFFSET ?3");
  q.Bind(1, id).Bind(2, Fold(kDriverDataKey)).Bind(3, (int64_t)dwIndex);
  int rc = q.Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return GetLastError();
  std::u16string name = q.Text(0);
  std::string data = q.Blob(2);
  DWORD nameBytes = DWORD((name.size() + 1) * sizeof(WCHAR));
  *pcbValueName = nameBytes;
  *pcbData = (DWORD)data.size();
  if (pType) *pType = (DWORD)q.Int(1);
  // The sizes and type are already set, so ERROR_MORE_DATA tells the caller what to allocate.
  if (!pValueName || cbValueName < nameBytes || cbData < data.size() || (!pData && !data.empty()))
    return ERROR_MORE_DATA;
  memcpy(pValueName, name.c_str(), nameBytes);
  if (!data.empty()) memcpy(pData, data.data(), data.size());
  return ERROR_SUCCESS;
}

// One user on the stand-in: impersonation changes nothing.
HANDLE RevertToPrinterSelf(void) {
  // Returns the address of a static byte as a non-null token. ImpersonatePrinterClient accepts any
  // non-null handle and does nothing else.
  static char token;
  return &token;
}
BOOL ImpersonatePrinterClient(HANDLE hToken) { return hToken ? TRUE : FALSE; }

}  // extern "C"
