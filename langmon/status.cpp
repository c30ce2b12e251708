// Status and capability queries to the printer.
//
// Before each unit of a job the monitor asks the printer for its status
// (USB-type ports, or in simulation), turns the binary reply into a list of
// status codes ("%4d|" items), corrects that list with what it knows of the
// job (tray, paper, job kind) and returns the number of errors; the unit
// waits while that number is not 0. A capability request is answered by
// asking the printer for its capabilities and recording them in the status
// file.
//
// Replies come from the printer and are not trusted: every entry and every
// value is read only when it lies inside the received bytes.
#include <string.h>

#include <iterator>
#include <string>

#include "dbglog.h"
#include "langmon.h"
#include "plat.h"

const BYTE LM_StatusQuery[17] = {0x0B, 0x05, 0x31, 0x00, 0xBF, ' ', 'L', 'M', ' ',
                                 '0',  '6',  '/',  '0',  '8',  '/', '1', '0'};

int TrayPaper[LM_TRAY_TABLE];
int TrayQuantity[LM_TRAY_TABLE];
int TrayOpen[LM_TRAY_TABLE];
int TrayCount = 0;
WORD FirmwareTray = 255;
WORD FirmwarePaper = 128;

namespace {

// The 26 codes that never hold a job at its start (and that a stored job
// ignores): unit, jam, cover, tray and mismatch conditions that only matter
// once paper is fed.
constexpr int kStartIgnoredCodes[26] = {257, 258, 6,   259, 260, 261, 262, 263, 264, 35,  5,   265, 266,
                                        267, 268, 278, 269, 270, 279, 136, 135, 271, 272, 273, 274, 282};

// Paper pairs of the automatic tray selection (job paper -> the same paper
// fed the other way round) and of the conflict check; the two differ.
struct PaperPair {
  int paper, partner;
};
constexpr PaperPair kAutoSelectPairs[] = {{130, 2}, {140, 12}, {131, 3}, {143, 15}, {156, 28}, {160, 32}};
constexpr PaperPair kConflictPairs[] = {{130, 2}, {140, 6}, {131, 3}, {143, 15}, {156, 28}, {142, 14}, {160, 32}};

const char* const kCapabilityNames[] = {"CAP_MARGIN",      "CAP_TRAY",      "CAP_ACCESSORY", "CAP_RESOLUTION",
                                        "CAP_PERSONALITY", "CAP_COLORMODE", "CAP_BITDEPTH",  "CAP_PAPER",
                                        "CAP_MEDIATYPE",   "CAP_FEATURE",   "CAP_PPM"};

constexpr DWORD kMismatchHoldMs = 30000;

int Le16(const BYTE* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

// One entry of a reply, as received.
struct ReplyEntry {
  int tag, type, count, data;
};

// Whether a reply of this length holds a reply of the expected kind; n is
// its entry count.
bool AcceptReply(const BYTE* reply, DWORD length, int kind, int* n) {
  if (!reply || length < 7) return false;
  *n = Le16(reply + 4);
  if (*n > 0 && static_cast<long long>(*n) * 8 > length) return false;
  return Le16(reply + 2) == kind;
}

// Entry i when its 8 bytes were received.
bool GetEntry(const BYTE* reply, DWORD length, int i, ReplyEntry* e) {
  const DWORD at = 6 + 8 * static_cast<DWORD>(i);
  if (at + 8 > length) return false;
  e->tag = Le16(reply + at);
  e->type = Le16(reply + at + 2);
  e->count = Le16(reply + at + 4);
  e->data = Le16(reply + at + 6);
  return true;
}

int ElementSize(int type) { return type == 1 || type == 2 ? 1 : type == 4 ? 4 : 2; }

// Whether value `index` of an entry lies inside the received bytes.
bool ValueReceived(DWORD length, int type, int count, int data, int index) {
  const int size = ElementSize(type);
  if (size * count <= 2) return true;
  if (data < 0) return false;
  return static_cast<long long>(data) + static_cast<long long>(index + 1) * size <= length;
}

int ListLength(LPCWSTR list) {
  int n = 0;
  while (list[n]) ++n;
  return n;
}

// Appends text when it fits the list (cch characters with the terminator).
bool AppendText(LPWSTR list, int cch, const std::u16string& text) {
  const int len = ListLength(list);
  if (len + static_cast<int>(text.size()) + 1 > cch) {
    DBG_Msg(DBG_ERROR, "status list full");
    return false;
  }
  memcpy(list + len, text.data(), text.size() * sizeof(WCHAR));
  list[len + text.size()] = 0;
  return true;
}

std::u16string CodeItem(int code) {
  WCHAR item[16];
  Plat_snwprintf(item, 16, u"%4d|", code);
  return item;
}

// Appends the item of a code and counts one error.
void AddCode(LPWSTR list, int cch, int* errors, int code) {
  AppendText(list, cch, CodeItem(code));
  ++*errors;
}

void AddStoreName(LPWSTR list, int cch, LPCWSTR name) {
  AppendText(list, cch, u"StoreName|" + std::u16string(name) + u"|");
}

void RemoveCodes(LPWSTR list, int* errors, const int* codes, size_t n) {
  for (size_t i = 0; i < n; ++i) LM_RemoveErrCode(list, errors, codes[i]);
}

bool TrayUsable(int t) { return TrayQuantity[t] != 0 && TrayOpen[t] == 0; }

// The first usable tray holding paper; a tray holding it but not usable is
// remembered in *lastUnusable.
int FindTray(int paper, int* lastUnusable) {
  for (int t = 0; t < TrayCount && t < LM_TRAY_TABLE; ++t) {
    if (TrayPaper[t] != paper) continue;
    if (TrayUsable(t)) return t;
    *lastUnusable = t;
  }
  return -1;
}

int FindPartner(const PaperPair* pairs, size_t n, int paper) {
  for (size_t i = 0; i < n; ++i)
    if (pairs[i].paper == paper) return pairs[i].partner;
  return -1;
}

void SaveDebugReply(LPCWSTR path, const BYTE* reply, DWORD length) {
  if (!DBG_Enabled()) return;
  FILE* f = Plat_fopenW(path, "wb");
  if (!f) return;
  fwrite(reply, 1, length, f);
  fclose(f);
}

}  // namespace

int GetStatusValue(const BYTE* reply, DWORD length, int tag, int type, int count, int data, int index) {
  (void)tag;
  const int size = ElementSize(type);
  if (size * count <= 2) return data;
  if (!reply || !ValueReceived(length, type, count, data, index)) return 0;
  const BYTE* p = reply + data + index * size;
  switch (type) {
    case 1: return p[0];
    case 3: return Le16(p);
    case 4: return static_cast<int>(static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                                    (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24));
    default: return 0;
  }
}

BOOL ConvertStatus(int tag, int index, int value, int* code) {
  int c = 0;
  switch (tag) {
    case 0: c = value ? 256 : 0; break;    // N_STATUS_MFP_ERROR
    case 1: c = value ? 257 : 0; break;    // eFW_DUPLEX_MODULE_ERROR
    case 2: c = value ? 258 : 0; break;    // N_STATUS_PRINTER_MODULE_ERROR
    case 3: c = value ? 257 : 0; break;    // eFW_NO_DUPLEX
    case 4: c = value ? 6 : 0; break;      // N_STATUS_NO_CARTRIDGE
    case 5: c = value ? 259 : 0; break;    // N_STATUS_NO_FUSER
    case 6:                                // paper jam by position
      if (!value) break;
      if (index >= 0 && index <= 4) {
        c = 260 + index;  // front cover, rear cover, duplex guide, duplex rear, duplex under
      } else if (index == 9 || index == 11) {
        DBG_Msg(DBG_INFO, "N_STATUS_PAPER_JAM_DUPLEX_UNDER");
        c = 283;
      }
      break;
    case 7: c = value ? 65535 : 0; break;  // eFW_UNKNOW_ERROR
    case 8: c = value ? 282 : 0; break;    // N_STATUS_MFP_PAPER_MISMATCH
    case 9:                                // covers: front, rear, duplex rear
      if (value && index >= 0 && index <= 2) c = index == 0 ? 5 : 265 + (index - 1);
      break;
    case 10:
      if (index >= 0 && index < LM_TRAY_TABLE) TrayOpen[index] = value;
      break;
    case 11:
      if (index >= 0 && index < LM_TRAY_TABLE) {
        TrayPaper[index] = value;
        TrayCount = index + 1;
      }
      break;
    case 12:
      if (index >= 0 && index < LM_TRAY_TABLE) TrayQuantity[index] = value;
      break;
    case 13: DBG_Msg(DBG_INFO, "N_TONER_EMPTY = %d", value); break;
    case 14: DBG_Msg(DBG_INFO, "N_PRINTER_TONER_LOW = %d", value); break;
    case 15: DBG_Msg(DBG_INFO, "N_STATUS_FUSER_LOW = %d", value); break;
    case 16:
      if (value) {
        c = 117;  // N_STATUS_JOB_CANCELED
        FirmwareCancel = 1;
      }
      break;
    case 17: c = value ? 272 : 0; break;  // N_STATUS_MAIN_UNIT
    case 18: c = value ? 273 : 0; break;  // N_STATUS_TRANSFER_ROLLER
    case 19: c = value ? 274 : 0; break;  // N_STATUS_FEED_ROLLER
    case 20:
      if (value == 1) {
        c = 112;  // N_STATUS_BUSY_CHANNEL
      } else if (value == 2) {
        c = 276;  // N_STATUS_STORE_FAIL
      } else if (value == 3) {
        c = 275;  // N_STATUS_STORE_FULL
      } else if (value == 4 && !StoreRenameSeen) {
        c = 277;  // N_STATUS_STORE_RENAME
        StoreRenameSeen = 1;
        StoreRenamePending = 1;
      } else if ((value == 4 || value <= 0) && StoreRenamePending) {
        c = 277;
      }
      break;
    case 21: DBG_Msg(DBG_INFO, "tag 21 = %d", value); break;
    case 22: FirmwareTray = static_cast<WORD>(value); break;
    case 23: FirmwarePaper = static_cast<WORD>(value); break;
    case 24:
      // duplex module, sorter, fuser, cartridge, collector missing
      switch (value) {
        case 1: c = 257; break;
        case 2: c = 284; break;
        case 3: c = 259; break;
        case 4: c = 6; break;
        case 5: c = 285; break;
        default: break;
      }
      break;
    case 25: c = value ? 292 : 0; break;
    case 26: c = value ? 293 : 0; break;
    default: break;
  }
  if (!c) return FALSE;
  if (code) *code = c;
  return TRUE;
}

BOOL LM_FindErrCode(LPCWSTR list) {
  if (!list) return FALSE;
  const std::u16string item = CodeItem(35);
  for (const WCHAR* p = list; *p; ++p) {
    size_t k = 0;
    while (k < item.size() && p[k] && (p[k] == item[k] || (p[k] | 0x20) == (item[k] | 0x20))) ++k;
    if (k == item.size()) return TRUE;
  }
  return FALSE;
}

void LM_RemoveErrCode(LPWSTR list, int* count, int code) {
  if (!list) return;
  const std::u16string item = CodeItem(code);
  for (;;) {
    std::u16string text(list);
    const size_t at = text.find(item);
    if (at == std::u16string::npos) return;
    const size_t len = text.size();
    memmove(list + at, list + at + item.size(), (len - at - item.size()) * sizeof(WCHAR));
    for (size_t i = len - item.size(); i < len; ++i) list[i] = 0;
    if (count) --*count;
  }
}

void LM_AutoSelectErrCheck(LPWSTR list, int* errors) {
  DBG_Scope trace("LM_AutoSelectErrCheck");
  (void)list;
  (void)errors;
  const int paper = g_PaperId;
  const int cur = g_CurTray;
  int lastUnusable = -1;
  int taken = -1;
  if (cur < TrayCount && cur < LM_TRAY_TABLE && TrayPaper[cur] == paper) {
    if (TrayUsable(cur)) {
      DBG_Msg(DBG_INFO, "match current tray = %d", cur);
      taken = cur;
    } else {
      lastUnusable = cur;
    }
  }
  bool moved = false;
  if (taken < 0 && (taken = FindTray(paper, &lastUnusable)) >= 0) {
    DBG_Msg(DBG_INFO, "match g_CurTray = %d", taken);
    moved = true;
  }
  if (taken < 0 && paper == 130 && (taken = FindTray(143, &lastUnusable)) >= 0) {
    DBG_Msg(DBG_INFO, "using LETTER LEF paper g_CurTray = %d", taken);
    moved = true;
  }
  if (taken < 0) {
    const int partner = FindPartner(kAutoSelectPairs, std::size(kAutoSelectPairs), paper);
    if (partner >= 0 && (taken = FindTray(partner, &lastUnusable)) >= 0) {
      DBG_Msg(DBG_INFO, "match for SEF g_CurTray = %d", taken);
      moved = true;
    }
  }
  if (taken < 0 && paper == 2 && (taken = FindTray(15, &lastUnusable)) >= 0) {
    DBG_Msg(DBG_INFO, "using LETTER SEF paper g_CurTray = %d", taken);
    moved = true;
  }
  if (taken >= 0) {
    g_CurTray = static_cast<BYTE>(taken);
    if (moved && g_PageCount == 0) g_PaperId = static_cast<BYTE>(TrayPaper[taken]);
  } else if (lastUnusable >= 0) {
    g_CurTray = static_cast<BYTE>(lastUnusable);
  } else if (TrayCount > 0) {
    g_CurTray = static_cast<BYTE>(TrayCount - 1);
  }
  if (FirmwareTray != 255) {
    g_CurTray = static_cast<BYTE>(FirmwareTray);
    g_PaperId = static_cast<BYTE>(FirmwarePaper);
    DBG_Msg(DBG_INFO, "firmware control modify to tray %d, paper size to %d", FirmwareTray, FirmwarePaper);
  }
  DBG_Msg(DBG_INFO, "using tray %d", g_CurTray);
}

void LM_ExceptionErrCheck(LPWSTR list, int* errors) {
  DBG_Scope trace("LM_ExceptionErrCheck");
  const int t = g_CurTray;
  // A tray the printer's tables do not cover has nothing to compare.
  if (t >= LM_TRAY_TABLE) {
    DBG_Msg(DBG_INFO, "tray %d not reported", t);
    return;
  }
  if (t == 2 && TrayOpen[1] != 0) AddCode(list, LM_STATUS_LIST_CHARS, errors, 268);
  if (TrayPaper[t] != g_PaperId) {
    LM_RemoveErrCode(list, errors, 35);
    if (t <= 2) AppendText(list, LM_STATUS_LIST_CHARS, CodeItem(35));
    ++*errors;
  }
  static const int kOpen[3] = {267, 268, 278};
  static const int kEmpty[3] = {269, 270, 279};
  if (TrayOpen[t] != 0) {
    if (t <= 2) AppendText(list, LM_STATUS_LIST_CHARS, CodeItem(kOpen[t]));
    ++*errors;
  } else if (TrayQuantity[t] == 0) {
    if (t <= 2) AppendText(list, LM_STATUS_LIST_CHARS, CodeItem(kEmpty[t]));
    ++*errors;
  }
}

void LM_ErrConflictCheck(LPWSTR list, int* errors) {
  DBG_Scope trace("LM_ErrConflictCheck");
  const int t = g_CurTray;
  const int p = g_PaperId;
  if (t < LM_TRAY_TABLE) {
    DBG_Msg(DBG_INFO, "tray paper = %d", TrayPaper[t]);
    DBG_Msg(DBG_INFO, "tray quantity = %d", TrayQuantity[t]);
    DBG_Msg(DBG_INFO, "tray open = %d", TrayOpen[t]);
    if (TrayPaper[t] != p && TrayQuantity[t] == 0) LM_RemoveErrCode(list, errors, 35);
    if (TrayPaper[t] != p && TrayOpen[t] > 0) LM_RemoveErrCode(list, errors, 35);
    if ((TrayPaper[t] == 143 || TrayPaper[t] == 15) && (p == 130 || p == 2)) LM_RemoveErrCode(list, errors, 35);
    const int partner = FindPartner(kConflictPairs, std::size(kConflictPairs), p);
    if (partner >= 0 && TrayPaper[t] == partner) LM_RemoveErrCode(list, errors, 35);
  }
  if (SecurityJob) RemoveCodes(list, errors, kStartIgnoredCodes, std::size(kStartIgnoredCodes));
}

// A lone paper mismatch holds the job for at most 30 seconds, then it is
// dropped so that the printer's own handling (or the user) decides.
void LM_MismatchTickCount(LPWSTR list, int* errors) {
  if (LM_FindErrCode(list) && *errors == 1) {
    const DWORD now = GetTickCount();
    if (MismatchStartTick == 0) {
      MismatchStartTick = now;
      DBG_Msg(DBG_INFO, "start mismatch counter");
    } else if (now - MismatchStartTick <= kMismatchHoldMs) {
      DBG_Msg(DBG_INFO, "mismatch left %d / 30", static_cast<int>((now - MismatchStartTick) / 1000));
    } else {
      DBG_Msg(DBG_INFO, "reset mismatch counter");
      LM_RemoveErrCode(list, errors, 35);
    }
  } else {
    MismatchStartTick = 0;
  }
}

int LM_ParseStatus(const BYTE* reply, DWORD length, LPWSTR list, int cchList) {
  DBG_Scope trace("LM_ParseStatus");
  if (!list || cchList <= 0) return 0;
  // The checks below work on lists of the full size.
  WCHAR codes[LM_STATUS_LIST_CHARS] = {};
  int errors = 0;
  if (AutoSelect) {
    for (int t = 0; t < TrayCount && t < LM_TRAY_TABLE; ++t) TrayPaper[t] = TrayQuantity[t] = TrayOpen[t] = 0;
  }

  int n = 0;
  if (!AcceptReply(reply, length, 10, &n)) {
    // No status from the printer (another port kind, no answer, a reply
    // too short or of another kind): nothing to report and nothing to
    // check the job against.
    DBG_Msg(DBG_INFO, "no status reply");
    list[0] = 0;
    return 0;
  }
  {
    for (int i = 0; i < n; ++i) {
      ReplyEntry e;
      if (!GetEntry(reply, length, i, &e)) break;
      if (e.type == 2) {
        if (e.tag != 21) continue;
        if (e.data != 0) {
          if (e.data < 0 || static_cast<DWORD>(e.data) >= length) continue;
          const char* text = reinterpret_cast<const char*>(reply + e.data);
          const size_t len = strnlen(text, length - static_cast<DWORD>(e.data));
          const size_t take = len < 259 ? len : 259;
          int w = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(take), g_Sec_JobName, 259);
          g_Sec_JobName[w > 0 ? w : 0] = 0;
          AddStoreName(codes, LM_STATUS_LIST_CHARS, g_Sec_JobName);
        } else if (StoreRenamePending) {
          AddStoreName(codes, LM_STATUS_LIST_CHARS, g_Sec_JobName);
        }
        continue;
      }
      for (int index = 0; index < e.count; ++index) {
        if (!ValueReceived(length, e.type, e.count, e.data, index)) break;
        const int value = GetStatusValue(reply, length, e.tag, e.type, e.count, e.data, index);
        int code = 0;
        if (ConvertStatus(e.tag, index, value, &code)) AddCode(codes, LM_STATUS_LIST_CHARS, &errors, code);
      }
    }
  }

  if (FirmwareCancel && lstrcmpW(g_Sec_JobName, DriverJobName) != 0) {
    FirmwareCancel = 0;
    LM_RemoveErrCode(codes, &errors, 117);
    DBG_Msg(DBG_INFO, "Cancel name incorrect!");
  }
  DBG_Msg(DBG_INFO, "raw status = %s", plat::ToUtf8(codes).c_str());

  switch (CommandState) {
    case RASTER_IMAGE_CMD:
    case RASTER_IMAGE_DATA_CMD:
    case END_JOB_CMD:
      if (AutoSelect) LM_AutoSelectErrCheck(codes, &errors);
      LM_ExceptionErrCheck(codes, &errors);
      LM_ErrConflictCheck(codes, &errors);
      LM_MismatchTickCount(codes, &errors);
      break;
    default:
      RemoveCodes(codes, &errors, kStartIgnoredCodes, std::size(kStartIgnoredCodes));
      break;
  }
  if (CommandState == END_JOB_CMD) {
    LM_RemoveErrCode(codes, &errors, 35);
    LM_RemoveErrCode(codes, &errors, 282);
  }
  DBG_Msg(DBG_INFO, "status = %s", plat::ToUtf8(codes).c_str());
  lstrcpynW(list, codes, cchList);
  return errors;
}

BOOL LM_QueryStatus(PortRecord* port, BYTE* reply, DWORD* length) {
  DBG_Scope trace("LM_QueryStatus");
  if (!reply || !length) return FALSE;
  *length = 0;
  reply[0] = 0;
  if (PortType != PORT_USB && !LMSimulate) {
    DBG_Msg(DBG_INFO, "not usb port!");
    return TRUE;
  }
  const std::string query(reinterpret_cast<const char*>(LM_StatusQuery) + 5, sizeof(LM_StatusQuery) - 5);
  DBG_Msg(DBG_INFO, "query str = %s", query.c_str());

  if (LMSimulate) {
    DBG_Msg(DBG_INFO, "Simulate status read");
    if (DBG_Enabled()) {
      if (FILE* f = Plat_fopenW(u"c:\\status.q9", "rb")) {
        *length = static_cast<DWORD>(fread(reply, 1, LM_STATUS_REPLY_MAX, f));
        fclose(f);
      }
    }
    reply[*length] = 0;
    return TRUE;
  }

  if (!port) return FALSE;
  DWORD got = 0;
  bool success = false;
  for (int attempt = 0; attempt < 3 && !success; ++attempt) {
    DWORD written = 0;
    if (!LM_WritePortNoAlignment(port, LM_StatusQuery, sizeof(LM_StatusQuery), &written)) {
      DBG_Msg(DBG_ERROR, "write query command err = %d", static_cast<int>(GetLastError()));
      continue;
    }
    Sleep(g_Timing.statusPause);
    got = 0;
    if (!port->PortMonitor.pfnReadPort(port->hPort, reply, LM_STATUS_REPLY_MAX, &got)) break;
    if (got > LM_STATUS_REPLY_MAX) got = LM_STATUS_REPLY_MAX;
    if (got < 7) {
      DBG_Msg(DBG_ERROR, "error! no response!");
    } else if (Le16(reply + 2) != 10) {
      DBG_Msg(DBG_ERROR, "not status info! retry!");
    } else {
      success = true;
      SaveDebugReply(u"c:\\status.q9", reply, got);
    }
  }
  if (!success) {
    DBG_Msg(DBG_ERROR, "Status Err -  sz:%d; err:%d", static_cast<int>(got), static_cast<int>(GetLastError()));
    *length = 0;
    reply[0] = 0;
    return FALSE;
  }
  reply[got] = 0;
  *length = got;
  DBG_Msg(DBG_INFO, "got bytes = %d", static_cast<int>(got));
  return TRUE;
}

BOOL LM_QueryCapabilityInfo(PortRecord* port, BYTE* reply, DWORD* length) {
  DBG_Scope trace("LM_QueryCapabilityInfo");
  if (!reply || !length) return FALSE;
  *length = 0;
  reply[0] = 0;
  if (!port) return FALSE;
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD written = 0;
    BOOL ok = port->PortMonitor.pfnWritePort(port->hPort, const_cast<BYTE*>(LM_CapabilityRequest),
                                             sizeof(LM_CapabilityRequest), &written);
    if (!ok || written < sizeof(LM_CapabilityRequest)) {
      DBG_Msg(DBG_ERROR, "Write Fail");
      return FALSE;
    }
    Sleep(g_Timing.statusPause);
    DWORD got = 0;
    if (!port->PortMonitor.pfnReadPort(port->hPort, reply, LM_CAPABILITY_REPLY_MAX, &got)) {
      DBG_Msg(DBG_ERROR, "read fail!");
      return FALSE;
    }
    if (got > LM_CAPABILITY_REPLY_MAX) got = LM_CAPABILITY_REPLY_MAX;
    if (got < 7) {
      DBG_Msg(DBG_ERROR, "read size error!");
    } else if (Le16(reply + 2) != 20) {
      DBG_Msg(DBG_ERROR, "not capability data!");
    } else {
      DBG_Msg(DBG_INFO, "Read Success size=%d", static_cast<int>(got));
      SaveDebugReply(u"c:\\capability.q9", reply, got);
      reply[got] = 0;
      *length = got;
      return TRUE;
    }
  }
  return FALSE;
}

void LM_ParseCapability(const BYTE* reply, DWORD length) {
  DBG_Scope trace("LM_ParseCapability");
  int n = 0;
  if (!AcceptReply(reply, length, 20, &n)) return;
  // The entry's position names its list; the table has 11 names.
  for (int i = 0; i < n && i < static_cast<int>(std::size(kCapabilityNames)); ++i) {
    ReplyEntry e;
    if (!GetEntry(reply, length, i, &e)) break;
    std::u16string text;
    for (int index = 0; index < e.count; ++index) {
      if (!ValueReceived(length, e.type, e.count, e.data, index)) break;
      text += CodeItem(GetStatusValue(reply, length, e.tag, e.type, e.count, e.data, index));
    }
    LM_WriteProfile(u"Printer Capability", plat::FromUtf8(kCapabilityNames[i]).c_str(), text.c_str());
  }
}
