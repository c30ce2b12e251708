// Forms: the built-in forms of the Windows form database (in DMPAPER_*
// order, sizes in thousandths of a millimetre) plus forms added by users,
// kept in the machine database.
#include <string.h>

#include <vector>

#include "internal.h"
#include "printers.h"
#include "store.h"

namespace plat {
namespace {

// fname holds the case-folded name and is UNIQUE, so the database rejects names that differ only
// in case. name keeps the spelling given. The AUTOINCREMENT id fixes the enumeration order.
store::Schema g_schema(
    "CREATE TABLE IF NOT EXISTS forms("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, fname TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
    "  flags INTEGER NOT NULL, cx INTEGER NOT NULL, cy INTEGER NOT NULL, left INTEGER NOT NULL,"
    "  top INTEGER NOT NULL, right INTEGER NOT NULL, bottom INTEGER NOT NULL);");

// A built-in form's name and sheet size, in the table's units.
struct Builtin {
  const char16_t* name;
  LONG cx, cy;
};

// Index i holds paper size i + 1, except that 48 and 49 have no form.
const Builtin kBuiltin[] = {
    {u"Letter", 215900, 279400},
    {u"Letter Small", 215900, 279400},
    {u"Tabloid", 279400, 431800},
    {u"Ledger", 431800, 279400},
    {u"Legal", 215900, 355600},
    {u"Statement", 139700, 215900},
    {u"Executive", 184150, 266700},
    {u"A3", 297000, 420000},
    {u"A4", 210000, 297000},
    {u"A4 Small", 210000, 297000},
    {u"A5", 148000, 210000},
    {u"B4 (JIS)", 257000, 364000},
    {u"B5 (JIS)", 182000, 257000},
    {u"Folio", 215900, 330200},
    {u"Quarto", 215000, 275000},
    {u"10x14", 254000, 355600},
    {u"11x17", 279400, 431800},
    {u"Note", 215900, 279400},
    {u"Envelope #9", 98425, 225425},
    {u"Envelope #10", 104775, 241300},
    {u"Envelope #11", 114300, 263525},
    {u"Envelope #12", 120650, 279400},
    {u"Envelope #14", 127000, 292100},
    {u"C size sheet", 431800, 558800},
    {u"D size sheet", 558800, 863600},
    {u"E size sheet", 863600, 1117600},
    {u"Envelope DL", 110000, 220000},
    {u"Envelope C5", 162000, 229000},
    {u"Envelope C3", 324000, 458000},
    {u"Envelope C4", 229000, 324000},
    {u"Envelope C6", 114000, 162000},
    {u"Envelope C65", 114000, 229000},
    {u"Envelope B4", 250000, 353000},
    {u"Envelope B5", 176000, 250000},
    {u"Envelope B6", 176000, 125000},
    {u"Envelope", 110000, 230000},
    {u"Envelope Monarch", 98425, 190500},
    {u"6 3/4 Envelope", 92075, 165100},
    {u"US Std Fanfold", 377825, 279400},
    {u"German Std Fanfold", 215900, 304800},
    {u"German Legal Fanfold", 215900, 330200},
    {u"B4 (ISO)", 250000, 353000},
    {u"Japanese Postcard", 100000, 148000},
    {u"9x11", 228600, 279400},
    {u"10x11", 254000, 279400},
    {u"15x11", 381000, 279400},
    {u"Envelope Invite", 220000, 220000},
    {u"Letter Extra", 241300, 304800},
    {u"Legal Extra", 241300, 381000},
    {u"Tabloid Extra", 296926, 457200},
    {u"A4 Extra", 235458, 322326},
    {u"Letter Transverse", 215900, 279400},
    {u"A4 Transverse", 210000, 297000},
    {u"Letter Extra Transverse", 241300, 304800},
    {u"Super A", 227000, 356000},
    {u"Super B", 305000, 487000},
    {u"Letter Plus", 215900, 322326},
    {u"A4 Plus", 210000, 330000},
    {u"A5 Transverse", 148000, 210000},
    {u"B5 (JIS) Transverse", 182000, 257000},
    {u"A3 Extra", 322000, 445000},
    {u"A5 Extra", 174000, 235000},
    {u"B5 (ISO) Extra", 201000, 276000},
    {u"A2", 420000, 594000},
    {u"A3 Transverse", 297000, 420000},
    {u"A3 Extra Transverse", 322000, 445000},
    {u"Japanese Double Postcard", 200000, 148000},
    {u"A6", 105000, 148000},
    {u"Japanese Envelope Kaku #2", 240000, 332000},
    {u"Japanese Envelope Kaku #3", 216000, 277000},
    {u"Japanese Envelope Chou #3", 120000, 235000},
    {u"Japanese Envelope Chou #4", 90000, 205000},
    {u"Letter Rotated", 279400, 215900},
    {u"A3 Rotated", 420000, 297000},
    {u"A4 Rotated", 297000, 210000},
    {u"A5 Rotated", 210000, 148000},
    {u"B4 (JIS) Rotated", 364000, 257000},
    {u"B5 (JIS) Rotated", 257000, 182000},
    {u"Japanese Postcard Rotated", 148000, 100000},
    {u"Double Japan Postcard Rotated", 148000, 200000},
    {u"A6 Rotated", 148000, 105000},
    {u"Japanese Envelope Kaku #2 Rotated", 332000, 240000},
    {u"Japanese Envelope Kaku #3 Rotated", 277000, 216000},
    {u"Japanese Envelope Chou #3 Rotated", 235000, 120000},
    {u"Japanese Envelope Chou #4 Rotated", 205000, 90000},
    {u"B6 (JIS)", 128000, 182000},
    {u"B6 (JIS) Rotated", 182000, 128000},
    {u"12x11", 304800, 279400},
    {u"Japanese Envelope You #4", 105000, 235000},
    {u"Japanese Envelope You #4 Rotated", 235000, 105000},
    {u"PRC 16K", 146000, 215000},
    {u"PRC 32K", 97000, 151000},
    {u"PRC 32K(Big)", 97000, 151000},
    {u"PRC Envelope #1", 102000, 165000},
    {u"PRC Envelope #2", 102000, 176000},
    {u"PRC Envelope #3", 125000, 176000},
    {u"PRC Envelope #4", 110000, 208000},
    {u"PRC Envelope #5", 110000, 220000},
    {u"PRC Envelope #6", 120000, 230000},
    {u"PRC Envelope #7", 160000, 230000},
    {u"PRC Envelope #8", 120000, 309000},
    {u"PRC Envelope #9", 229000, 324000},
    {u"PRC Envelope #10", 324000, 458000},
    {u"PRC 16K Rotated", 215000, 146000},
    {u"PRC 32K Rotated", 151000, 97000},
    {u"PRC 32K(Big) Rotated", 151000, 97000},
    {u"PRC Envelope #1 Rotated", 165000, 102000},
    {u"PRC Envelope #2 Rotated", 176000, 102000},
    {u"PRC Envelope #3 Rotated", 176000, 125000},
    {u"PRC Envelope #4 Rotated", 208000, 110000},
    {u"PRC Envelope #5 Rotated", 220000, 110000},
    {u"PRC Envelope #6 Rotated", 230000, 120000},
    {u"PRC Envelope #7 Rotated", 230000, 160000},
    {u"PRC Envelope #8 Rotated", 309000, 120000},
    {u"PRC Envelope #9 Rotated", 324000, 229000},
    {u"PRC Envelope #10 Rotated", 458000, 324000},
};

// One form in FORM_INFO_1W shape; built-in forms get an imageable area that covers the whole
// sheet.
struct Form {
  DWORD flags;
  std::u16string name;
  SIZEL size;
  RECTL area;
};

// Built-in forms come first, then user forms in insertion order. On a database failure, out still
// holds the built-ins but false is returned, and a query that stops early also gives false.
bool LoadAll(std::vector<Form>* out) {
  for (const auto& b : kBuiltin) out->push_back(Form{FORM_BUILTIN, b.name, {b.cx, b.cy}, {0, 0, b.cx, b.cy}});
  store::Session s;
  if (!s) return false;
  store::Stmt q(s, "SELECT flags, name, cx, cy, left, top, right, bottom FROM forms ORDER BY id");
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW)
    out->push_back(Form{(DWORD)q.Int(0), q.Text(1), {(LONG)q.Int(2), (LONG)q.Int(3)},
                        {(LONG)q.Int(4), (LONG)q.Int(5), (LONG)q.Int(6), (LONG)q.Int(7)}});
  return rc == SQLITE_DONE;
}

// Case-insensitive search among built-in forms only; clashes between user forms are left to the
// UNIQUE constraint.
const Builtin* FindBuiltin(const std::u16string& name) {
  for (const auto& b : kBuiltin)
    if (EqualNoCase(b.name, name)) return &b;
  return nullptr;
}

// Writes the FORM_INFO_1W array at the start of buf and the names packed after it, with each pName
// pointing into buf. The needed size is reported even on failure. For "A4" and "Letter", need is
// two structures plus 3 and 7 WCHARs. An empty list needs 0 bytes and succeeds with a null buffer.
BOOL Pack(const std::vector<Form>& forms, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded) {
  size_t need = forms.size() * sizeof(FORM_INFO_1W);
  for (const auto& f : forms) need += (f.name.size() + 1) * sizeof(WCHAR);
  if (pcbNeeded) *pcbNeeded = (DWORD)need;
  if (cbBuf < need || (!buf && need)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  size_t off = forms.size() * sizeof(FORM_INFO_1W);
  for (size_t i = 0; i < forms.size(); ++i) {
    FORM_INFO_1W fi{};
    fi.Flags = forms[i].flags;
    fi.pName = reinterpret_cast<LPWSTR>(buf + off);
    fi.Size = forms[i].size;
    fi.ImageableArea = forms[i].area;
    memcpy(buf + off, forms[i].name.c_str(), (forms[i].name.size() + 1) * sizeof(WCHAR));
    off += (forms[i].name.size() + 1) * sizeof(WCHAR);
    // The structure is copied with memcpy, so buf need not be aligned for FORM_INFO_1W.
    memcpy(buf + i * sizeof(FORM_INFO_1W), &fi, sizeof fi);
  }
  return TRUE;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

// Only level 1 is served, and both counters are required. On failure *pcReturned stays 0 while
// *pcbNeeded holds any size Pack computed.
BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (pcReturned) *pcReturned = 0;
  if (!printers::Lookup(hPrinter, nullptr)) return FALSE;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Form> forms;
  if (!LoadAll(&forms) || !Pack(forms, pForm, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = (DWORD)forms.size();
  return TRUE;
}

// The first case-insensitive match wins. AddFormW refuses built-in names in any case and fname is
// unique, so at most one form matches.
BOOL GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (!printers::Lookup(hPrinter, nullptr)) return FALSE;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::vector<Form> forms;
  if (!LoadAll(&forms)) return FALSE;
  for (const auto& f : forms)
    if (EqualNoCase(f.name, WStr(pFormName))) return Pack({f}, pForm, cbBuf, pcbNeeded);
  SetLastError(ERROR_INVALID_FORM_NAME);
  return FALSE;
}

BOOL AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm) {
  if (!printers::Lookup(hPrinter, nullptr)) return FALSE;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Level 2 is read through the same layout, so only its leading FORM_INFO_1W fields are used.
  auto* fi = reinterpret_cast<FORM_INFO_1W*>(pForm);  // level 2 begins with the same fields
  if (!fi || !fi->pName || !*fi->pName) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  const RECTL& a = fi->ImageableArea;
  // The sheet must be positive and the area non-empty and inside it; e.g. 210000 x 297000 with
  // area {0, 0, 210000, 297000} passes, while right 0 fails.
  if (fi->Size.cx <= 0 || fi->Size.cy <= 0 || a.left < 0 || a.top < 0 || a.right > fi->Size.cx ||
      a.bottom > fi->Size.cy || a.left >= a.right || a.top >= a.bottom) {
    SetLastError(ERROR_INVALID_FORM_SIZE);
    return FALSE;
  }
  std::u16string name = fi->pName;
  if (FindBuiltin(name)) {
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  store::Session s;
  if (!s) return FALSE;
  store::Stmt ins(s,
                  "INSERT INTO forms(fname, name, flags, cx, cy, left, top, right, bottom) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  // Stored flags are FORM_PRINTER or else FORM_USER, so a caller cannot store FORM_BUILTIN.
  ins.Bind(1, Fold(name)).Bind(2, name).Bind(3, (int64_t)(fi->Flags == FORM_PRINTER ? FORM_PRINTER : FORM_USER));
  ins.Bind(4, (int64_t)fi->Size.cx).Bind(5, (int64_t)fi->Size.cy).Bind(6, (int64_t)a.left).Bind(7, (int64_t)a.top);
  ins.Bind(8, (int64_t)a.right).Bind(9, (int64_t)a.bottom);
  int rc = ins.Step();
  if (rc != SQLITE_DONE) {
    // The low byte of an extended result code is the primary code; a UNIQUE clash on fname becomes
    // ERROR_FILE_EXISTS.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFormW(HANDLE hPrinter, LPWSTR pFormName) {
  if (!printers::Lookup(hPrinter, nullptr)) return FALSE;
  std::u16string name = WStr(pFormName);
  // Built-in forms are refused by name, in any case.
  if (FindBuiltin(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // built-in forms stay
    return FALSE;
  }
  store::Session s;
  if (!s) return FALSE;
  store::Stmt d(s, "DELETE FROM forms WHERE fname=?1");
  // Matching on the folded name lets any capitalisation delete the form.
  d.Bind(1, Fold(name));
  if (!d.Run()) return FALSE;
  // No changed rows means no user form had that name.
  if (sqlite3_changes(s.db()) == 0) {
    SetLastError(ERROR_INVALID_FORM_NAME);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
