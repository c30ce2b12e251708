// Debug log: entry/exit trace and levelled messages to the debugger output
// and, when asked, to the shared file "<Common Documents>/GDI_Driver.log".
//
// The settings are process-wide and read from printer data by
// DBG_LoadConfig. The depth and the stack of function names are shared by
// all threads of the process, so lines of different threads may interleave;
// a small mutex only keeps the name slots and the file path consistent.
//
// Two limits the trace has to live with:
//  - Nesting deeper than the 50 name slots: the depth and the slot index
//    keep counting (so DBG_Out stays balanced), but names past the last slot
//    are not stored; lines at that depth show an empty function name.
//  - Lines longer than the line buffer (1536 UTF-16 characters) are cut at
//    the last whole character that fits.
#include "dbglog.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "misc.h"
#include "plat.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

namespace {

constexpr int kNameSlots = 50;
constexpr int kNameChars = 49;
constexpr int kMaxIndent = 512;
constexpr size_t kLineChars = 1536;   // UTF-16 characters of one line
constexpr size_t kTextBytes = 1024;   // formatted message text (UTF-8)
constexpr const char* kErrorMarker = "-------------------------------------->ERROR";

struct Settings {
  std::atomic<DWORD> debugLevel{0};
  std::atomic<DWORD> toFile{0};
  std::atomic<DWORD> drv{0};
  std::atomic<DWORD> ui{0};
  std::atomic<DWORD> lm{0};
  std::atomic<DWORD> sm{0};
  std::atomic<DWORD> dll32{0};
};

Settings g_settings;
std::atomic<int> g_kind{DBG_KIND_DRV};
std::atomic<int> g_depth{0};
std::atomic<int> g_index{0};

std::mutex g_mutex;                  // guards the fields below
char g_names[kNameSlots][kNameChars + 1];
char g_tag[8];                       // "Drv::" ... ; empty until a level is set
char g_indentChar = 0;
std::u16string g_logPath;

struct KindInfo {
  const char* tag;
  char indent;
};
constexpr KindInfo kKinds[] = {{"", 0},          {"LM::", '@'}, {"SM::", '='},
                               {"UI::", '+'},    {"Drv::", '-'}, {"T32::", '#'}};

bool Silent() { return g_kind.load(std::memory_order_relaxed) == DBG_KIND_SM; }

DWORD SwitchOfKind(int kind) {
  switch (kind) {
    case DBG_KIND_LM: return g_settings.lm.load(std::memory_order_relaxed);
    case DBG_KIND_SM: return g_settings.sm.load(std::memory_order_relaxed);
    case DBG_KIND_UI: return g_settings.ui.load(std::memory_order_relaxed);
    case DBG_KIND_DRV: return g_settings.drv.load(std::memory_order_relaxed);
    case DBG_KIND_DLL32: return g_settings.dll32.load(std::memory_order_relaxed);
    default: return 0;
  }
}

// Appends UTF-8 text to a UTF-16 line, stopping at the last whole character
// that fits into kLineChars.
void AppendUtf8(std::u16string& line, const char* text) {
  if (line.size() >= kLineChars || text == nullptr) return;
  std::u16string wide = plat::FromUtf8(text);
  size_t room = kLineChars - line.size();
  if (wide.size() > room) {
    // Do not cut a surrogate pair in half.
    if (room > 0 && wide[room - 1] >= 0xD800 && wide[room - 1] <= 0xDBFF) --room;
    wide.resize(room);
  }
  line += wide;
}

void AppendIndent(std::u16string& line, int depth, char indentChar) {
  if (indentChar == 0 || depth <= 0) return;
  line.append(static_cast<size_t>(depth < kMaxIndent ? depth : kMaxIndent), static_cast<char16_t>(indentChar));
}

// Formats a message into a bounded UTF-8 buffer; an over-long message is cut
// without splitting a UTF-8 sequence.
void FormatText(char (&text)[kTextBytes], const char* format, va_list args) {
  text[0] = 0;
  if (format == nullptr) return;
  int n = vsnprintf(text, sizeof(text), format, args);
  if (n < 0) {
    text[0] = 0;
  } else if (static_cast<size_t>(n) >= sizeof(text)) {
    // Cut: drop the last UTF-8 sequence when it lost bytes.
    const size_t len = sizeof(text) - 1;
    size_t start = len - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    unsigned char lead = static_cast<unsigned char>(text[start]);
    size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (start + need > len) text[start] = 0;
  }
}

void CopyName(char* slot, const char* name) {
  size_t n = name != nullptr ? strnlen(name, kNameChars) : 0;
  memcpy(slot, name != nullptr ? name : "", n);
  slot[n] = 0;
}

// Writes one line: to the log file (ANSI code page, CR LF) when file output
// is on, then to the debugger output.
void Emit(const std::u16string& line) {
  if (g_settings.toFile.load(std::memory_order_relaxed) != 0) {
    std::u16string path;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      path = g_logPath;
    }
    if (!path.empty()) {
      int len = static_cast<int>(line.size());
      int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, line.c_str(), len, nullptr, 0, nullptr, nullptr);
      std::string ansi(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
      if (bytes > 0) {
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, line.c_str(), len, ansi.data(), bytes, nullptr, nullptr);
      }
      ansi += "\r\n";
      // One write per line on a file opened for appending, so that lines of
      // several processes do not overwrite each other. A file that cannot
      // be opened is skipped.
      FILE* f = Plat_fopenW(path.c_str(), "ab");
      if (f != nullptr) {
        setvbuf(f, nullptr, _IOFBF, ansi.size() + 1);
        fwrite(ansi.data(), 1, ansi.size(), f);
        fclose(f);
      }
    }
  }
  OutputDebugStringW(line.c_str());
}

// Start of a trace line: indent(depth) + tag.
std::u16string LineStart(int depth) {
  std::u16string line;
  std::lock_guard<std::mutex> lock(g_mutex);
  AppendIndent(line, depth, g_indentChar);
  AppendUtf8(line, g_tag);
  return line;
}

std::string NameAt(int slot) {
  if (slot < 0 || slot >= kNameSlots) return std::string();
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::string(g_names[slot]);
}

DWORD ReadSetting(HANDLE hPrinter, const char16_t* name, DWORD current) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD needed = 0;
  DWORD rc = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(&value),
                             sizeof(value), &needed);
  if (rc != ERROR_SUCCESS || needed != sizeof(value)) return current;
  return value;
}

void TaggedMessage(const char* functionName, bool error, const char* format, va_list args) {
  if (!DBG_Enabled()) return;
  char text[kTextBytes];
  FormatText(text, format, args);
  std::u16string line;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    AppendUtf8(line, g_tag);
  }
  AppendUtf8(line, "[");
  AppendUtf8(line, functionName != nullptr ? functionName : "");
  AppendUtf8(line, "]::");
  AppendUtf8(line, text);
  if (error) AppendUtf8(line, kErrorMarker);
  Emit(line);
}

}  // namespace

void DBG_SetModuleKind(int kind) {
  if (kind < DBG_KIND_LM || kind > DBG_KIND_DLL32) return;
  g_kind.store(kind, std::memory_order_relaxed);
}

int DBG_GetModuleKind(void) { return g_kind.load(std::memory_order_relaxed); }

void DBG_LoadConfig(HANDLE hPrinter) {
  if (Silent()) return;
  g_depth.store(0, std::memory_order_relaxed);
  g_index.store(0, std::memory_order_relaxed);

  Settings& s = g_settings;
  s.debugLevel = ReadSetting(hPrinter, u"DebugLevel", s.debugLevel);
  s.toFile = ReadSetting(hPrinter, u"WMsg2File", s.toFile);
  s.drv = ReadSetting(hPrinter, u"Drv", s.drv);
  s.ui = ReadSetting(hPrinter, u"UI", s.ui);
  s.lm = ReadSetting(hPrinter, u"LM", s.lm);
  s.sm = ReadSetting(hPrinter, u"SM", s.sm);
  s.dll32 = ReadSetting(hPrinter, u"DLL32", s.dll32);

  char summary[512];
  snprintf(summary, sizeof(summary),
           "debug level = %d\nWrite debug to file = %d\nfilter debug = %d\nUI debug = %d\nLM debug = %d\n"
           "SM debug = %d\nLIB32 debug = %d\n",
           static_cast<int>(s.debugLevel.load()), static_cast<int>(s.toFile.load()), static_cast<int>(s.drv.load()),
           static_cast<int>(s.ui.load()), static_cast<int>(s.lm.load()), static_cast<int>(s.sm.load()),
           static_cast<int>(s.dll32.load()));
  OutputDebugStringW(plat::FromUtf8(summary).c_str());

  if (s.toFile != 0) {
    WCHAR folder[MAX_PATH];
    std::u16string path;
    if (MISC_GetPathName(folder, MAX_PATH, PATH_USER_TEMP)) {
      path = folder;
      path += u"GDI_Driver";
      path += u".log";
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logPath = path;
  }
  if (s.debugLevel != 0) {
    const KindInfo& info = kKinds[g_kind.load(std::memory_order_relaxed)];
    std::lock_guard<std::mutex> lock(g_mutex);
    snprintf(g_tag, sizeof(g_tag), "%s", info.tag);
    g_indentChar = info.indent;
  }
}

void DBG_LoadConfigByName(LPCWSTR printerName) {
  if (Silent() || printerName == nullptr) return;
  std::u16string name(printerName);
  if (name.find(u',') != std::u16string::npos) return;
  HANDLE hPrinter = nullptr;
  if (!OpenPrinterW(name.data(), &hPrinter, nullptr)) return;
  DBG_LoadConfig(hPrinter);
  ClosePrinter(hPrinter);
}

BOOL DBG_Enabled(void) {
  if (g_settings.debugLevel.load(std::memory_order_relaxed) == 0 || Silent()) return FALSE;
  return SwitchOfKind(g_kind.load(std::memory_order_relaxed)) != 0 ? TRUE : FALSE;
}

void DBG_In(const char* functionName) {
  int depth = g_depth.fetch_add(2, std::memory_order_relaxed);
  int index = g_index.fetch_add(1, std::memory_order_relaxed);
  if (!DBG_Enabled() || g_settings.debugLevel.load(std::memory_order_relaxed) >= 2) return;
  if (index >= 0 && index < kNameSlots) {
    std::lock_guard<std::mutex> lock(g_mutex);
    CopyName(g_names[index], functionName);
  }
  char text[kTextBytes];
  snprintf(text, sizeof(text), "%s in, %d", functionName != nullptr ? functionName : "", depth + 2);
  std::u16string line = LineStart(depth);
  AppendUtf8(line, text);
  Emit(line);
}

void DBG_Out(void) {
  // Lower both counters by their step, never below 0, even when several
  // threads leave at once.
  int depth = g_depth.load(std::memory_order_relaxed);
  while (!g_depth.compare_exchange_weak(depth, depth >= 2 ? depth - 2 : 0, std::memory_order_relaxed)) {
  }
  depth = depth >= 2 ? depth - 2 : 0;
  int index = g_index.load(std::memory_order_relaxed);
  while (!g_index.compare_exchange_weak(index, index >= 1 ? index - 1 : 0, std::memory_order_relaxed)) {
  }
  index = index >= 1 ? index - 1 : 0;

  if (!DBG_Enabled() || g_settings.debugLevel.load(std::memory_order_relaxed) >= 2) return;
  std::string name = NameAt(index);
  std::u16string line = LineStart(depth);
  AppendUtf8(line, name.c_str());
  AppendUtf8(line, " out");
  Emit(line);
  OutputDebugStringW(u" ");
}

void DBG_Msg(int level, const char* format, ...) {
  if (!DBG_Enabled()) return;
  if (level < 0 || static_cast<DWORD>(level) < g_settings.debugLevel.load(std::memory_order_relaxed)) return;
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  FormatText(text, format, args);
  va_end(args);
  std::string name = NameAt(g_index.load(std::memory_order_relaxed) - 1);
  std::u16string line = LineStart(g_depth.load(std::memory_order_relaxed));
  AppendUtf8(line, name.c_str());
  AppendUtf8(line, "::");
  AppendUtf8(line, text);
  if (level == DBG_ERROR) AppendUtf8(line, kErrorMarker);
  Emit(line);
}

void DBG_TagMsg(const char* functionName, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TaggedMessage(functionName, false, format, args);
  va_end(args);
}

void DBG_TagErr(const char* functionName, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TaggedMessage(functionName, true, format, args);
  va_end(args);
}

const char* DBG_Mask(const WCHAR* secret) {
  return (secret != nullptr && secret[0] != 0) ? DBG_SECRET_MASK : "";
}

const char* DBG_MaskA(const char* secret) {
  return (secret != nullptr && secret[0] != 0) ? DBG_SECRET_MASK : "";
}
