// Profile (INI) files with the Windows semantics: sections and keys compare
// without case, values lose the quotes around them, lists are
// double-null-terminated and truncated as documented. UTF-16 files (BOM FF
// FE or FE FF) and UTF-8 files with a BOM keep their encoding; other files,
// and new ones, are in the ANSI code page. A write takes an advisory lock
// (flock on a lock file under the root's Temp/locks) around read-modify-
// write and replaces the file atomically (temporary file + rename), so
// concurrent writers in several processes never lose each other's keys and
// readers never see a half-written file.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "internal.h"

namespace plat {
namespace {

enum class Encoding { Ansi, Utf16LE, Utf16BE, Utf8 };

struct IniFile {
  Encoding enc = Encoding::Ansi;
  std::vector<std::u16string> lines;
};

enum class Kind { Section, Key, Other };
struct Parsed {
  Kind kind = Kind::Other;
  std::u16string name, value;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

Parsed Parse(const std::u16string& line) {
  Parsed p;
  std::u16string t = Trim(line);
  if (t.empty() || t[0] == u';') return p;  // blank or comment
  if (t[0] == u'[') {
    size_t close = t.find(u']');
    p.kind = Kind::Section;
    p.name = Trim(t.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    return p;
  }
  p.kind = Kind::Key;
  size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) {
    p.name = t;
  } else {
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
  }
  return p;
}

// A value in matching single or double quotes is returned without them.
std::u16string Unquote(const std::u16string& v) {
  if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// A file name without a folder is looked for in the Windows folder.
std::string IniPath(LPCWSTR file) {
  std::u16string f = WStr(file);
  if (f.find_first_of(u"\\/") == std::u16string::npos && !(f.size() > 1 && f[1] == u':'))
    return RootPath("Windows/" + ToUtf8(f));
  return NativePath(file);
}

std::u16string Decode(const std::string& bytes, Encoding* enc) {
  std::u16string text;
  auto utf16 = [&](size_t start, bool le) {
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {  // an odd last byte is dropped
      unsigned a = (unsigned char)bytes[i], b = (unsigned char)bytes[i + 1];
      text += char16_t(le ? (a | (b << 8)) : ((a << 8) | b));
    }
  };
  if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
    *enc = Encoding::Utf16LE;
    utf16(2, true);
  } else if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFE && (unsigned char)bytes[1] == 0xFF) {
    *enc = Encoding::Utf16BE;
    utf16(2, false);
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *enc = Encoding::Utf8;
    text = FromUtf8(std::string_view(bytes).substr(3));
  } else {
    *enc = Encoding::Ansi;
    text = FromAnsi(bytes);
  }
  return text;
}

bool StartsWithBom(const std::string& b) {
  return b.rfind("\xFF\xFE", 0) == 0 || b.rfind("\xFE\xFF", 0) == 0 || b.rfind("\xEF\xBB\xBF", 0) == 0;
}

std::string Encode(const IniFile& ini) {
  std::u16string text;
  for (const auto& l : ini.lines) {
    text += l;
    text += u"\r\n";
  }
  std::string out;
  Encoding enc = ini.enc;
  if (enc == Encoding::Ansi) {
    out = ToAnsi(text);
    // A damaged ANSI file whose leading NUL bytes were dropped on reading may
    // now begin with the bytes of a byte-order mark; written as it is, it
    // would read back in another encoding. Such a file is kept as UTF-16.
    if (!StartsWithBom(out)) return out;
    enc = Encoding::Utf16LE;
    out.clear();
  }
  switch (enc) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
      bool le = enc == Encoding::Utf16LE;
      out = le ? "\xFF\xFE" : "\xFE\xFF";
      for (char16_t c : text) {
        char lo = char(c & 0xFF), hi = char(c >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
      }
      break;
    }
    case Encoding::Utf8: out = "\xEF\xBB\xBF" + ToUtf8(text); break;
    case Encoding::Ansi: break;  // handled above
  }
  return out;
}

// Reads a profile file; false (ERROR_FILE_NOT_FOUND ...) when it cannot be
// read. Any content is accepted: lines split at CR, LF or CR LF, NUL
// characters are dropped.
bool Load(const std::string& path, IniFile* ini) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoToWin(errno));
    return false;
  }
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  std::u16string text = Decode(bytes, &ini->enc);
  ini->lines.clear();
  std::u16string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      ini->lines.push_back(cur);
      cur.clear();
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c != 0) {
      cur += c;
    }
  }
  if (!cur.empty()) ini->lines.push_back(cur);
  return true;
}

// Line index of each section header named `name` (folded).
std::vector<size_t> FindSections(const IniFile& ini, const std::u16string& fname) {
  std::vector<size_t> out;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    Parsed p = Parse(ini.lines[i]);
    if (p.kind == Kind::Section && Fold(p.name) == fname) out.push_back(i);
  }
  return out;
}

// End (exclusive) of the section whose header is at `start`.
size_t SectionEnd(const IniFile& ini, size_t start) {
  size_t i = start + 1;
  while (i < ini.lines.size() && Parse(ini.lines[i]).kind != Kind::Section) ++i;
  return i;
}

// Finds a key's line in the first section of that name holding it.
bool FindKey(const IniFile& ini, const std::u16string& section, const std::u16string& key, size_t* line,
             Parsed* parsed) {
  std::u16string fkey = Fold(key);
  for (size_t s : FindSections(ini, Fold(section))) {
    size_t end = SectionEnd(ini, s);
    for (size_t i = s + 1; i < end; ++i) {
      Parsed p = Parse(ini.lines[i]);
      if (p.kind == Kind::Key && Fold(p.name) == fkey) {
        if (line) *line = i;
        if (parsed) *parsed = p;
        return true;
      }
    }
  }
  return false;
}

// Copies strings as a double-null-terminated list. When they do not fit,
// the last one is cut and followed by two nulls, and the result is
// nSize - 2 as documented.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR buf, DWORD size) {
  if (!buf || size == 0) return 0;
  if (size == 1) {
    buf[0] = 0;
    return 0;
  }
  DWORD pos = 0;
  for (const auto& it : items) {
    if (pos + it.size() + 1 > size - 1) {
      DWORD room = pos + 2 <= size ? size - 2 - pos : 0;  // the previous string may end at size - 2
      memcpy(buf + pos, it.data(), room * sizeof(WCHAR));
      buf[size - 2] = 0;
      buf[size - 1] = 0;
      return size - 2;
    }
    memcpy(buf + pos, it.data(), it.size() * sizeof(WCHAR));
    pos += (DWORD)it.size();
    buf[pos++] = 0;
  }
  buf[pos] = 0;
  if (pos == 0 && size > 1) buf[1] = 0;
  return pos;
}

// Copies one string, cut to size - 1 characters when needed.
DWORD CopyString(const std::u16string& s, LPWSTR buf, DWORD size) {
  if (!buf || size == 0) return 0;
  DWORD n = (DWORD)std::min<size_t>(s.size(), size - 1);
  memcpy(buf, s.data(), n * sizeof(WCHAR));
  buf[n] = 0;
  return n;
}

std::string LockPathFor(const std::string& path) {
  std::string dir = RootPath("Temp/locks");
  if (!MakeDirs(dir)) return path + ".lock";
  char name[40];
  snprintf(name, sizeof name, "/ini-%016zx.lock", std::hash<std::string>{}(path));
  return dir + name;
}

// Read-modify-write under the file's lock. `edit` changes the parsed file
// and returns false when there is nothing to write.
bool Modify(LPCWSTR file, const std::function<bool(IniFile&)>& edit) {
  std::string path = IniPath(file);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  int lockFd = open(LockPathFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lockFd < 0) {
    SetLastError(ErrnoToWin(errno));
    return false;
  }
  while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  IniFile ini;
  bool exists = Load(path, &ini);
  bool ok = true;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
    ok = false;
  } else if (edit(ini)) {
    std::string bytes = Encode(ini);
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".%d.%lx.tmp", (int)getpid(), (unsigned long)GetTickCount64());
    std::string tmp = path + suffix;
    mode_t mode = exists && stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
      SetLastError(ErrnoToWin(errno));
      ok = false;
    } else {
      size_t done = 0;
      while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += (size_t)w;
      }
      if (done != bytes.size() || close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        Trace("profile write of %s failed", path.c_str());
        if (done != bytes.size()) close(fd);
        unlink(tmp.c_str());
        ok = false;
      }
    }
  }
  flock(lockFd, LOCK_UN);
  close(lockFd);
  return ok;
}

void DeleteSections(IniFile& ini, const std::u16string& fname, bool* changed) {
  for (;;) {
    auto found = FindSections(ini, fname);
    if (found.empty()) return;
    size_t s = found[0];
    ini.lines.erase(ini.lines.begin() + s, ini.lines.begin() + SectionEnd(ini, s));
    *changed = true;
  }
}

// Position for a new key line: after the section's last non-blank line.
size_t InsertPoint(const IniFile& ini, size_t header) {
  size_t end = SectionEnd(ini, header);
  while (end > header + 1 && Trim(ini.lines[end - 1]).empty()) --end;
  return end;
}

}  // namespace
}  // namespace plat

using namespace plat;

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString || nSize == 0 || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  IniFile ini;
  bool loaded = Load(IniPath(lpFileName), &ini);
  if (!lpAppName) {  // the section names
    std::vector<std::u16string> names;
    for (const auto& l : ini.lines) {
      Parsed p = Parse(l);
      if (p.kind == Kind::Section) names.push_back(p.name);
    }
    return CopyList(names, lpReturnedString, nSize);
  }
  if (!lpKeyName) {  // the key names of the section
    std::vector<std::u16string> keys;
    for (size_t s : FindSections(ini, Fold(lpAppName))) {
      size_t end = SectionEnd(ini, s);
      for (size_t i = s + 1; i < end; ++i) {
        Parsed p = Parse(ini.lines[i]);
        if (p.kind == Kind::Key) keys.push_back(p.name);
      }
    }
    return CopyList(keys, lpReturnedString, nSize);
  }
  Parsed p;
  if (loaded && FindKey(ini, lpAppName, lpKeyName, nullptr, &p)) return CopyString(Unquote(p.value), lpReturnedString, nSize);
  std::u16string def = WStr(lpDefault);
  while (!def.empty() && IsBlank(def.back())) def.pop_back();
  if (loaded) SetLastError(ERROR_FILE_NOT_FOUND);  // the key is missing
  return CopyString(def, lpReturnedString, nSize);
}

// Leading blanks, an optional sign, then decimal digits or "0x" and hex
// digits up to the first other character; a negative value gives 0, as
// documented. A key that is missing gives the default.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return (UINT)nDefault;
  WCHAR buf[256];
  const WCHAR kMissing[] = u"\x1\x2missing";
  GetPrivateProfileStringW(lpAppName, lpKeyName, kMissing, buf, 256, lpFileName);
  if (lstrcmpW(buf, kMissing) == 0) return (UINT)nDefault;
  const WCHAR* p = buf;
  while (IsBlank(*p)) ++p;
  bool neg = false;
  if (*p == u'-' || *p == u'+') neg = *p++ == u'-';
  uint64_t v = 0;
  if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
    for (p += 2;; ++p) {
      int d = (*p >= u'0' && *p <= u'9') ? *p - u'0' : (*p >= u'a' && *p <= u'f') ? *p - u'a' + 10
                                                     : (*p >= u'A' && *p <= u'F') ? *p - u'A' + 10
                                                                                  : -1;
      if (d < 0) break;
      v = (v * 16 + d) & 0xFFFFFFFFull;
    }
  } else {
    for (; *p >= u'0' && *p <= u'9'; ++p) v = (v * 10 + (*p - u'0')) & 0xFFFFFFFFull;
  }
  if (neg && v) return 0;
  return (UINT)v;
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName && !lpKeyName && !lpString) return TRUE;  // "flush the cache": nothing is cached
  if (!lpAppName || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string section = lpAppName, fsection = Fold(lpAppName);
  return Modify(lpFileName, [&](IniFile& ini) {
           bool changed = false;
           if (!lpKeyName) {
             DeleteSections(ini, fsection, &changed);
             return changed;
           }
           size_t line;
           Parsed p;
           bool found = FindKey(ini, section, lpKeyName, &line, &p);
           if (!lpString) {
             if (found) ini.lines.erase(ini.lines.begin() + line);
             return found;
           }
           if (found) {
             ini.lines[line] = p.name + u"=" + lpString;
             return true;
           }
           auto headers = FindSections(ini, fsection);
           std::u16string entry = std::u16string(lpKeyName) + u"=" + lpString;
           if (headers.empty()) {
             ini.lines.push_back(u"[" + section + u"]");
             ini.lines.push_back(entry);
           } else {
             ini.lines.insert(ini.lines.begin() + InsertPoint(ini, headers[0]), entry);
           }
           return true;
         })
             ? TRUE
             : FALSE;
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  if (!lpAppName || !lpReturnedString || nSize == 0 || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  IniFile ini;
  Load(IniPath(lpFileName), &ini);
  std::vector<std::u16string> entries;
  for (size_t s : FindSections(ini, Fold(lpAppName))) {
    size_t end = SectionEnd(ini, s);
    for (size_t i = s + 1; i < end; ++i) {
      Parsed p = Parse(ini.lines[i]);
      if (p.kind == Kind::Key) entries.push_back(Trim(ini.lines[i]));
    }
  }
  return CopyList(entries, lpReturnedString, nSize);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

// Replaces the section's keys with the "key=value" strings of a
// double-null-terminated list (NULL deletes the section).
BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string> entries;
  for (const WCHAR* p = lpString; p && *p; p += WLen(p) + 1) entries.emplace_back(p);
  std::u16string section = lpAppName, fsection = Fold(lpAppName);
  return Modify(lpFileName, [&](IniFile& ini) {
           auto headers = FindSections(ini, fsection);
           if (!lpString) {
             bool changed = false;
             DeleteSections(ini, fsection, &changed);
             return changed;
           }
           if (headers.empty()) {
             ini.lines.push_back(u"[" + section + u"]");
             ini.lines.insert(ini.lines.end(), entries.begin(), entries.end());
             return true;
           }
           // Keep comments and blank lines, replace the entries.
           size_t s = headers[0], end = SectionEnd(ini, s);
           std::vector<std::u16string> kept;
           for (size_t i = s + 1; i < end; ++i)
             if (Parse(ini.lines[i]).kind != Kind::Key) kept.push_back(ini.lines[i]);
           ini.lines.erase(ini.lines.begin() + s + 1, ini.lines.begin() + end);
           std::vector<std::u16string> body = entries;
           body.insert(body.end(), kept.begin(), kept.end());
           ini.lines.insert(ini.lines.begin() + s + 1, body.begin(), body.end());
           return true;
         })
             ? TRUE
             : FALSE;
}

}  // extern "C"
