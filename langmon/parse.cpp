// Stream parser: cuts the buffered printer stream into units (job header,
// page, job end, capability request) and reads the job header's options.
//
// Markers are searched as bytes over the buffered length, so zero bytes and
// binary page data never hide a marker or let the search run past the data.
// A page is framed by its header's length field; an encrypted job (its
// header says "ENCRYPTION = SSL") carries a 4-byte length and that many
// bytes of cipher text instead, and its page units are cut by that length so
// that the parser stays aligned with the stream.
#include <string.h>

#include "dbglog.h"
#include "langmon.h"
#include "plat.h"

DWORD g_cpbIndex = 0;
DWORD g_pIndex = 0;
DWORD g_PageDataLen = 0;
ULONGLONG g_PageRest = 0;
DWORD g_PageCount = 0;
BYTE g_PaperId = 0;
BYTE g_CurTray = 0;
int g_IsDuplexJob = 0;
int AutoSelect = 0;
int SecurityJob = 0;
int EncryptedJob = 0;
WCHAR DriverJobName[260];
WCHAR g_Sec_JobName[260];
DWORD CommandState = 0;
DWORD StreamFlags = 0;
int JobDone = 0;
int FirmwareCancel = 0;
int NeedCancel = 0;
int StoreRenameSeen = 0;
int StoreRenamePending = 0;
DWORD MismatchStartTick = 0;
WCHAR LastStatus[LM_STATUS_LIST_CHARS];

const BYTE LM_CapabilityRequest[42] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X', '@', 'P', 'J', 'L', '\r',
                                       '\n', '@', 'P', 'J', 'L', ' ', 'I', 'N', 'F', 'O', ' ', 'C', 'O', 'N',
                                       'F', 'I', 'G', '\r', '\n', 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

namespace {

constexpr char kJobHeaderEnd[] = "@PJL ENTER LANGUAGE=CRGDI\r\n";
constexpr DWORD kJobHeaderEndLen = sizeof(kJobHeaderEnd) - 1;
static_assert(kJobHeaderEndLen == 27);
constexpr char kJobEnd[] = "@PJL EOJ";
constexpr char kUel[] = "\x1b%-12345X";
constexpr DWORD kUelLen = sizeof(kUel) - 1;
static_assert(kUelLen == 9);
// "GDI" and the zero byte that ends it in the page header; text lines of
// the job framing (the ENTER LANGUAGE line, document names in comments)
// never hold a zero byte.
constexpr BYTE kPageMarker[4] = {'G', 'D', 'I', 0};
constexpr DWORD kPageHeaderLen = 32;  // from "GDI" on

DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

bool Contains(const BYTE* buf, DWORD count, const char* text) {
  return LM_FindBytes(buf, count, text, static_cast<DWORD>(strlen(text))) >= 0;
}

// Page unit at offset h of the buffer: 1 when complete (or started as an
// oversized page), 0 while more bytes are needed.
BOOL ParsePage(const BYTE* buf, DWORD count, DWORD h) {
  if (static_cast<ULONGLONG>(h) + kPageHeaderLen > count) return FALSE;
  ULONGLONG body = Le32(buf + h + 16);
  if (EncryptedJob) {
    if (static_cast<ULONGLONG>(h) + kPageHeaderLen + 4 > count) return FALSE;
    body = 4ull + Le32(buf + h + kPageHeaderLen);
  }
  ULONGLONG total = static_cast<ULONGLONG>(h) + kPageHeaderLen + body;
  if (total > count) {
    DBG_Msg(DBG_INFO, "GDI page data lenght deficient! current=%d need=%llu", static_cast<int>(count),
            static_cast<unsigned long long>(total));
    if (count < LM_JOB_BUFFER_SIZE || total <= LM_JOB_BUFFER_SIZE) return FALSE;
    // The page can never be held whole: forward what is buffered now and
    // the rest as it arrives (g_PageRest).
    g_PageRest = total - count;
    total = count;
  }
  DBG_Msg(DBG_INFO, "GDI header and whole page data got");
  StreamFlags |= LM_SEEN_PAGE;
  CommandState = RASTER_IMAGE_CMD;
  g_pIndex = g_PageDataLen = static_cast<DWORD>(total);
  g_PaperId = buf[h + 24];
  if (g_PageCount == 0) g_CurTray = buf[h + 26];
  ++g_PageCount;
  DBG_Msg(DBG_INFO, "g_PaperId = %d, g_CurTray = %d, g_PageCount = %d", g_PaperId, g_CurTray,
          static_cast<int>(g_PageCount));
  return TRUE;
}

}  // namespace

long LM_FindBytes(const BYTE* buf, DWORD count, const void* pattern, DWORD patternLen, DWORD from) {
  if (!buf || patternLen == 0 || from >= count || count - from < patternLen) return -1;
  const void* hit = memmem(buf + from, count - from, pattern, patternLen);
  return hit ? static_cast<long>(static_cast<const BYTE*>(hit) - buf) : -1;
}

void LM_ResetDocumentState(void) {
  g_Sec_JobName[0] = 0;
  DriverJobName[0] = 0;
  g_cpbIndex = 0;
  g_pIndex = 0;
  g_PageDataLen = 0;
  g_PageRest = 0;
  g_PageCount = 0;
  StreamFlags = 0;
  CommandState = START_JOB_CMD;
  FirmwareCancel = 0;
  AutoSelect = 0;
  g_IsDuplexJob = 0;
  SecurityJob = 0;
  EncryptedJob = 0;
  StoreRenameSeen = 0;
  StoreRenamePending = 0;
  JobDone = 0;
  NeedCancel = 0;
  MismatchStartTick = 0;
}

void LM_ParsePJL(const BYTE* buf, DWORD count) {
  DBG_Scope trace("LM_ParsePJL");
  if (!buf) return;
  if (Contains(buf, count, "DUPLEX=ON")) {
    g_IsDuplexJob = 1;
    DBG_Msg(DBG_INFO, "is duplex job");
  }
  if (Contains(buf, count, "@PJL SET AUTOSELECT=ON")) {
    AutoSelect = 1;
    DBG_Msg(DBG_INFO, "Auto select tray on");
  }
  if (Contains(buf, count, "TYPE=STOREPRN")) {
    SecurityJob = 1;
    DBG_Msg(DBG_INFO, "security job on");
  }
  if (Contains(buf, count, "ENCRYPTION = SSL")) EncryptedJob = 1;
  long at = LM_FindBytes(buf, count, "JOBNAME=", 8);
  if (at >= 0) {
    DWORD start = static_cast<DWORD>(at) + 8;
    BYTE stop = '\r';
    if (start < count && buf[start] == '"') {
      ++start;
      stop = '"';
    }
    DWORD end = start;
    while (end < count && buf[end] != stop && end - start < 259) ++end;
    char name[260] = {};
    memcpy(name, buf + start, end - start);
    int n = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(end - start), DriverJobName, 259);
    DriverJobName[n > 0 ? n : 0] = 0;
    DBG_Msg(DBG_INFO, "job name is %s", plat::ToUtf8(DriverJobName).c_str());
  }
}

BOOL LM_ParseCommandEx(const BYTE* buf, DWORD count) {
  DBG_Scope trace("LM_ParseCommandEx");
  if (count)
    DBG_Msg(DBG_INFO, "cbBuf = %d", static_cast<int>(count));
  else
    DBG_Msg(DBG_INFO, "cbBuf = %d!", static_cast<int>(count));
  g_pIndex = 0;
  BOOL found = FALSE;

  if (g_PageRest && count) {
    // The rest of an oversized page.
    DWORD unit = g_PageRest < count ? static_cast<DWORD>(g_PageRest) : count;
    g_PageRest -= unit;
    CommandState = RASTER_IMAGE_DATA_CMD;
    g_pIndex = g_PageDataLen = unit;
    found = TRUE;
  }

  long cap = found ? -1 : LM_FindBytes(buf, count, LM_CapabilityRequest, sizeof(LM_CapabilityRequest));
  if (cap >= 0) {
    DBG_Msg(DBG_INFO, "Capability_CMD got");
    CommandState = Capability_CMD;
    g_pIndex = static_cast<DWORD>(cap) + sizeof(LM_CapabilityRequest);
    found = TRUE;
  }

  if (!found && !(StreamFlags & LM_SEEN_JOB_HEADER)) {
    long at = LM_FindBytes(buf, count, kJobHeaderEnd, kJobHeaderEndLen);
    if (at >= 0) {
      DBG_Msg(DBG_INFO, "PJL header got");
      StreamFlags |= LM_SEEN_JOB_HEADER;
      CommandState = START_JOB_CMD;
      g_pIndex = static_cast<DWORD>(at) + kJobHeaderEndLen;
      LM_ParsePJL(buf, g_pIndex);
      g_PageDataLen = 0;
      found = TRUE;
    }
  }

  if (!found && (StreamFlags & LM_SEEN_JOB_HEADER)) {
    // Whichever of page header and job end comes first is the next unit; a
    // page waits for its data even when a job end follows it.
    long page = LM_FindBytes(buf, count, kPageMarker, sizeof(kPageMarker));
    long end = LM_FindBytes(buf, count, kJobEnd, sizeof(kJobEnd) - 1);
    if (page >= 0 && (end < 0 || page < end)) {
      found = ParsePage(buf, count, static_cast<DWORD>(page));
    } else if (end >= 0) {
      long uel = LM_FindBytes(buf, count, kUel, kUelLen, static_cast<DWORD>(end) + sizeof(kJobEnd) - 1);
      if (uel >= 0) {
        DBG_Msg(DBG_INFO, "END_JOB_CMD got");
        StreamFlags |= LM_SEEN_JOB_END;
        CommandState = END_JOB_CMD;
        g_pIndex = static_cast<DWORD>(uel) + kUelLen;
        found = TRUE;
      }
    }
  }

  DBG_Msg(DBG_INFO, "g_pIndex = %d wait write buffer.", static_cast<int>(g_pIndex));
  if (!found) Sleep(g_Timing.parseWait);
  DBG_Msg(DBG_INFO, "rc = %d", found);
  return found;
}
