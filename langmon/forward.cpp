// Forwarding: sends the recognised units of the job buffer to the port
// monitor in packets, checks the printer's status before each unit, follows
// what the user did to the job in the spooler, and ends the document (the
// cancel sequences and the status file clean-up).
#include <string.h>

#include <vector>

#include "dbglog.h"
#include "langmon.h"
#include "misc.h"
#include "plat.h"

// Written by PL_EndDocPort when a document ends unfinished; callers pass its length with sizeof,
// so the declared size must match the bytes listed.
const BYTE LM_CancelSequence[43] = {0x1B, 'E', 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X', '@', 'P', 'J', 'L',
                                    ' ', 'C', 'A', 'N', 'C', 'E', 'L', '\r', '\n', '@', 'P', 'J', 'L', ' ', 'E',
                                    'O', 'J', '\r', '\n', 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};
// Written in place of the cancel sequence when FirmwareCancel is set at document end.
const BYTE LM_EojSequence[30] = {0x1B, 'E', 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X', '@', 'P', 'J', 'L',
                                 ' ', 'E', 'O', 'J', '\r', '\n', 0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

namespace {

// Names of the CommandState values for the log; any other value, such as the 0 that PL_EndDocPort
// leaves, logs as "unknown".
const char* StateName(DWORD state) {
  switch (state) {
    case RASTER_IMAGE_CMD: return "RASTER_IMAGE_CMD";
    case RASTER_IMAGE_DATA_CMD: return "RASTER_IMAGE_DATA_CMD";
    case START_JOB_CMD: return "START_JOB_CMD";
    case END_JOB_CMD: return "END_JOB_CMD";
    case Capability_CMD: return "Capability_CMD";
    case DONE_JOB_CMD: return "DONE_JOB_CMD";
    default: return "unknown";
  }
}

// Writes through the port monitor; a port that reports success without
// taking anything counts as a failed write so that the caller does not spin.
BOOL PortWrite(PortRecord* port, const BYTE* bytes, DWORD count, DWORD* written) {
  *written = 0;
  BOOL ok = port->PortMonitor.pfnWritePort(port->hPort, const_cast<BYTE*>(bytes), count, written);
  // The count the port monitor reports is cut to the request, so callers' offsets never pass the
  // end of their data.
  if (*written > count) *written = count;
  if (ok && *written == 0 && count) {
    SetLastError(ERROR_WRITE_FAULT);
    ok = FALSE;
  }
  return ok;
}

}  // namespace

// Repeats port writes from where the last one stopped until all count bytes are out or a write
// fails. *written gets the bytes that did go out, even on failure, and the result is TRUE only
// when that equals count; count 0 gives TRUE without any write.
BOOL LM_WritePortNoAlignment(PortRecord* port, const BYTE* bytes, DWORD count, DWORD* written) {
  DBG_Scope trace("LM_WritePortNoAlignment");
  DWORD total = 0;
  while (total < count) {
    DWORD w = 0;
    if (!PortWrite(port, bytes + total, count - total, &w)) break;
    total += w;
  }
  if (written) *written = total;
  return total == count;
}

// Calls GetJobW twice: the first call, with no buffer, only reports the size needed, and the
// second fills a buffer of that size. Returns FALSE, with *status untouched, when no printer name
// is set, the printer cannot be opened or the job info is smaller than JOB_INFO_1W.
BOOL LM_GetJobStatus(DWORD* status) {
  DBG_Scope trace("LM_GetJobStatus");
  HANDLE printer = nullptr;
  if (!g_PrinterName[0] || !OpenPrinterW(g_PrinterName, &printer, nullptr)) return FALSE;
  DWORD needed = 0;
  GetJobW(printer, g_JobId, 1, nullptr, 0, &needed);
  BOOL ok = FALSE;
  if (needed >= sizeof(JOB_INFO_1W)) {
    std::vector<BYTE> info(needed);
    if (GetJobW(printer, g_JobId, 1, info.data(), needed, &needed)) {
      *status = reinterpret_cast<JOB_INFO_1W*>(info.data())->Status;
      DBG_Msg(DBG_INFO, "Status = %d", static_cast<int>(*status));
      ok = TRUE;
    }
  }
  DBG_Msg(DBG_INFO, "cb = %d", static_cast<int>(needed));
  ClosePrinter(printer);
  return ok;
}

// TRUE when the spooler marks g_JobId as being deleted; a failed status read counts as not
// deleted.
BOOL LM_IsJobCancel(void) {
  DWORD status = 0;
  if (LM_GetJobStatus(&status) && (status & JOB_STATUS_DELETING)) {
    DBG_Msg(DBG_INFO, "pc cancel job!");
    return TRUE;
  }
  return FALSE;
}

// The same check as LM_IsJobCancel, made on the restart bit.
BOOL LM_IsJobRestart(void) {
  DWORD status = 0;
  if (LM_GetJobStatus(&status) && (status & JOB_STATUS_RESTART)) {
    DBG_Msg(DBG_INFO, "pc restart job!");
    return TRUE;
  }
  return FALSE;
}

// The continue signal is a non-zero ContinuePrint in the status file; it is set back to "0" here,
// so each signal is taken once.
BOOL LM_NeedContinueJob(void) {
  if (GetPrivateProfileIntW(u"Printer Information", u"ContinuePrint", 0, StatusIniPath) == 0) return FALSE;
  DBG_Msg(DBG_INFO, "check ini ok, got continue");
  LM_WriteProfile(u"Printer Information", u"ContinuePrint", u"0");
  return TRUE;
}

// Decides by CommandState whether the next unit may go out: data units and the done state pass
// without a question, job start and end ask the printer, and a page asks unless the duplex rule
// skips it. When the printer's error list changes, the status monitor is shown it, or closed when
// the list is empty. Returns TRUE to let the unit out.
BOOL LM_UpdateDeviceStatus(PortRecord* port) {
  DBG_Scope trace("LM_UpdateDeviceStatus");
  BOOL cont = LM_NeedContinueJob();
  BYTE reply[LM_REPLY_BUFFER_SIZE] = {};
  if (cont) {
    DBG_Msg(DBG_INFO, "got need continue signal");
    StoreRenamePending = 0;
  }
  WCHAR list[LM_STATUS_LIST_CHARS] = {};
  int errors = 0;
  BOOL allow = FALSE;
  bool query = false;
  switch (CommandState) {
    case RASTER_IMAGE_CMD:
      DBG_Msg(DBG_INFO, "RASTER_IMAGE_CMD");
      DBG_Msg(DBG_INFO, "g_PageCount = %d", static_cast<int>(g_PageCount));
      DBG_Msg(DBG_INFO, "g_IsDuplexJob = %d", g_IsDuplexJob);
      // An odd g_PageCount on a duplex, non-security job skips the query; for example, page 3 of a
      // duplex job passes, while page 4 asks the printer.
      if ((g_PageCount & 1) && g_IsDuplexJob && !SecurityJob) {
        DBG_Msg(DBG_INFO, "PASS query status");
        allow = TRUE;
      } else {
        query = true;
      }
      break;
    case START_JOB_CMD:
    case END_JOB_CMD:
      DBG_Msg(DBG_INFO, "%s", StateName(CommandState));
      query = true;
      break;
    case RASTER_IMAGE_DATA_CMD:
    case DONE_JOB_CMD:
      DBG_Msg(DBG_INFO, "%s", StateName(CommandState));
      allow = TRUE;
      break;
    // The capability reply is parsed when it arrives, and the state passes whether or not it did.
    case Capability_CMD: {
      DWORD length = 0;
      if (LM_QueryCapabilityInfo(port, reply, &length))
        LM_ParseCapability(reply, length);
      else
        DBG_Msg(DBG_INFO, "LM_QueryCapabilityInfo Fail");
      allow = TRUE;
      break;
    }
    // Any other state, such as 0 after a document end, holds the unit back.
    default:
      allow = FALSE;
      break;
  }
  if (query) {
    DWORD length = 0;
    // A failed status request lets the unit through; a reply lets it through only when it holds no
    // errors.
    if (!LM_QueryStatus(port, reply, &length)) {
      allow = TRUE;
    } else {
      errors = LM_ParseStatus(reply, length, list, LM_STATUS_LIST_CHARS);
      allow = errors == 0;
    }
  }
  // A continue signal drops this check's errors, clears the list and LastStatus, moves
  // MismatchStartTick 30000 forward, and forces through a unit that asked the printer.
  if (cont) {
    MismatchStartTick += 30000;
    list[0] = 0;
    LastStatus[0] = 0;
    errors = 0;
    if (query) allow = TRUE;
  }
  DBG_Msg(DBG_INFO, "status = %s", plat::ToUtf8(list).c_str());
  // The whole buffers are compared, so the status monitor hears only of a list that differs from
  // the last one sent.
  if (memcmp(list, LastStatus, sizeof(list)) != 0) {
    DBG_Msg(DBG_INFO, "update status");
    memcpy(LastStatus, list, sizeof(list));
    if (errors)
      LM_CallSM(WM_SM_PSTATUS, list);
    else
      LM_CloseSM();
  }
  return allow;
}

// Writes a line carrying the spooler's job count less one, framed by the same 9-byte sequence on
// both sides; for example, cJobs 3 gives "@PJL SET SPOOLERJOB = 002". Nothing is written when the
// printer or its info cannot be read, and a failed part stops the rest.
void LM_WriteExtraInfo(PortRecord* port) {
  DBG_Scope trace("LM_WriteExtraInfo");
  HANDLE printer = nullptr;
  if (!g_PrinterName[0] || !OpenPrinterW(g_PrinterName, &printer, nullptr)) return;
  std::vector<BYTE> buf;
  if (const PRINTER_INFO_2W* info = MISC_ReadPrinterInfo2(printer, &buf)) {
    long jobs = static_cast<long>(info->cJobs) - 1;
    char note[64];
    int len = snprintf(note, sizeof(note), "@PJL SET SPOOLERJOB = %03ld\r\n", jobs);
    const BYTE* parts[3] = {reinterpret_cast<const BYTE*>("\x1b%-12345X"), reinterpret_cast<const BYTE*>(note),
                            reinterpret_cast<const BYTE*>("\x1b%-12345X")};
    DWORD sizes[3] = {9, static_cast<DWORD>(len), 9};
    for (int i = 0; i < 3; ++i) {
      DWORD w = 0;
      if (!LM_WritePortNoAlignment(port, parts[i], sizes[i], &w)) {
        DBG_Msg(DBG_ERROR, "write err 3");
        break;
      }
    }
  }
  ClosePrinter(printer);
}

// Forwards complete units from the front of JobBuffer until the buffer is empty, holds only part
// of a unit, or the job is deleted or restarted. Each unit is parsed once (g_pIndex bytes),
// cleared by LM_UpdateDeviceStatus, sent in packets and then removed from the buffer. Returns TRUE
// when bytes went out, a unit is pending or the status check held a unit back.
BOOL LM_ParseAndWrite(PortRecord* port) {
  DBG_Scope trace("LM_ParseAndWrite");
  BOOL rc = FALSE;
  for (;;) {
    DBG_Msg(DBG_INFO, "LM_ParseAndWrite");
    DBG_Msg(DBG_INFO, "==================================================");
    DBG_Msg(DBG_INFO, "g_cpbIndex = %d", static_cast<int>(g_cpbIndex));
    DBG_Msg(DBG_INFO, "g_PageCount = %d", static_cast<int>(g_PageCount));

    // An empty buffer after the job-end unit runs the end step once, guarded by JobDone: it writes
    // the extra info, then polls the printer every readyPoll ms until it allows or the job is
    // deleted or restarted.
    if (g_cpbIndex == 0) {
      if (CommandState == DONE_JOB_CMD && !JobDone) {
        LM_WriteExtraInfo(port);
        JobDone = 1;
        while (!LM_UpdateDeviceStatus(port)) {
          if (LM_IsJobCancel() || LM_IsJobRestart()) break;
          DBG_Msg(DBG_INFO, "Wait Ready");
          Sleep(g_Timing.readyPoll);
        }
      }
      break;
    }
    if (LM_IsJobCancel() || LM_IsJobRestart()) break;
    // A unit that is already parsed (g_pIndex non-zero) is not parsed again when the loop retries
    // it.
    if (g_pIndex == 0 && !LM_ParseCommandEx(JobBuffer, g_cpbIndex)) {
      rc = TRUE;  // the bytes stay buffered until the unit is complete
      break;
    }
    // A held unit is retried by the next turn, which first checks for delete or restart.
    if (!LM_UpdateDeviceStatus(port)) {
      DBG_Msg(DBG_INFO, "status error!");
      rc = TRUE;
      continue;
    }
    if (CommandState == Capability_CMD) {
      // The request was answered by the monitor itself; its bytes are not
      // sent on.
      LM_WriteExtraInfo(port);
      rc = TRUE;
      break;
    }

    DWORD written = 0;
    bool failed = false;
    while (written < g_pIndex) {
      // Packets stop at the end of the current page data and at LM_PACKET_MAX; for example,
      // g_pIndex 10000 with g_PageDataLen 3000 goes out as 3000, 4096 and 2904 bytes.
      DWORD packet = g_pIndex - written;
      if (g_PageDataLen && packet > g_PageDataLen) packet = g_PageDataLen;
      if (packet > LM_PACKET_MAX) packet = LM_PACKET_MAX;
      DBG_Msg(DBG_INFO, "dwPacketLen = %d", static_cast<int>(packet));
      DWORD w = 0;
      BOOL ok = PortWrite(port, JobBuffer + written, packet, &w);
      written += w;
      if (g_PageDataLen) {
        // g_PageDataLen drops by the bytes written but never below 0.
        g_PageDataLen -= w < g_PageDataLen ? w : g_PageDataLen;
        DBG_Msg(DBG_INFO, "g_PageDataLen = %d", static_cast<int>(g_PageDataLen));
      }
      if (!ok) {
        DBG_Msg(DBG_ERROR, "write error, cancel job!!");
        WCHAR list[16];
        // "%4d|" gives " 117|", the one-item list that the status monitor is shown for the cancel.
        Plat_snwprintf(list, 16, u"%4d|", static_cast<int>(LM_CODE_JOB_CANCELED));
        LM_CallSM(WM_SM_PSTATUS, list);
        failed = true;
        break;
      }
      Sleep(g_Timing.packetPause);
    }

    // Only the bytes that went out are dumped and dropped: the rest moves to the front and the
    // freed tail is zeroed. For example, g_cpbIndex 5000 with 3000 written leaves 2000 buffered.
    if (written) {
      if (g_DumpFile) fwrite(JobBuffer, 1, written, g_DumpFile);
      memmove(JobBuffer, JobBuffer + written, g_cpbIndex - written);
      memset(JobBuffer + g_cpbIndex - written, 0, written);
      g_pIndex -= written;
      g_cpbIndex -= written;
      rc = TRUE;
    }
    DBG_Msg(DBG_INFO, "%d bytes in temp buffer", static_cast<int>(g_cpbIndex));
    DBG_Msg(DBG_INFO, "%d bytes in write buffer", static_cast<int>(g_pIndex));
    DBG_Msg(DBG_INFO, "%d bytes write out", static_cast<int>(written));
    // After a unit is sent, a page start becomes page data and a job end becomes the done state
    // that the empty-buffer branch acts on.
    if (CommandState == RASTER_IMAGE_CMD) CommandState = RASTER_IMAGE_DATA_CMD;
    if (CommandState == END_JOB_CMD) CommandState = DONE_JOB_CMD;
    // A printer that does not take the data: the unit stays pending and is
    // retried after a pause (the job is held until the data go out or the
    // user deletes or restarts it).
    if (failed) Sleep(g_Timing.retryPause);
  }
  DBG_Msg(DBG_INFO, "rc = %d", rc);
  return rc;
}

// Ends the document: decides whether it finished, sends the cancel or end sequence, frees the job
// buffer and the dump file, resets the status file and the per-document state, and closes the
// status monitor.
void PL_EndDocPort(PortRecord* port) {
  DBG_Scope trace("PL_EndDocPort");
  // Bytes still buffered never reached the printer: the document did not
  // end cleanly, whatever came before them.
  bool leftover = g_cpbIndex != 0 && CommandState != Capability_CMD;
  // leftover was taken above, before the buffer is freed and its counters are zeroed here.
  if (g_DumpFile) fclose(g_DumpFile);
  g_DumpFile = nullptr;
  if (g_hJobBuffer) {
    GlobalUnlock(g_hJobBuffer);
    GlobalFree(g_hJobBuffer);
  }
  g_hJobBuffer = nullptr;
  JobBuffer = nullptr;
  g_cpbIndex = g_pIndex = g_PageDataLen = 0;
  g_PageRest = 0;

  // JobDone is settled in order: a capability state counts as done, leftover bytes as not done,
  // and an unbuffered document as done unless it was deleted or restarted.
  if (CommandState == Capability_CMD) JobDone = 1;
  if (leftover) JobDone = 0;
  // A pass-through document is not parsed, so its end is unknown here: the
  // printer is told to cancel only when the user deleted or restarted it.
  if (!g_Buffered && !JobDone && !LM_IsJobCancel() && !LM_IsJobRestart()) JobDone = 1;
  if (!JobDone) {
    DBG_Msg(DBG_INFO, "not finish job!");
    NeedCancel = 1;
  }
  // A firmware cancel overrides the cancel sequence and gets the shorter end sequence instead;
  // either path resets JobCancel in the status file.
  if (FirmwareCancel) {
    DBG_Msg(DBG_INFO, "firmware cancel job!");
    NeedCancel = 0;
  }
  if (NeedCancel) {
    NeedCancel = 0;
    DBG_Msg(DBG_INFO, "send cancel command!");
    DWORD w = 0;
    LM_WritePortNoAlignment(port, LM_CancelSequence, sizeof(LM_CancelSequence), &w);
    LM_WriteProfile(u"Job Information", u"JobCancel", u"0");
  } else if (FirmwareCancel) {
    FirmwareCancel = 0;
    DBG_Msg(DBG_INFO, "hardware cancel job!");
    DWORD w = 0;
    LM_WritePortNoAlignment(port, LM_EojSequence, sizeof(LM_EojSequence), &w);
    LM_WriteProfile(u"Job Information", u"JobCancel", u"0");
  }
  LM_WriteProfile(u"Job Information", u"LMRun", u"0");
  LM_WriteProfile(u"Job Information", u"JobID", u"0");
  LM_WriteProfile(u"Job Information", u"PageNo", u"0");
  LM_WriteProfile(u"Printer Information", u"Message", u"");
  LM_WriteProfile(u"Printer Information", u"Status", u"");
  // LastStatus is cleared so that the next document's first list counts as new, and the monitor is
  // sent an empty list before it is closed.
  LastStatus[0] = 0;
  LM_CallSM(WM_SM_PSTATUS, u"");
  // 0 matches no CommandState value, so LM_UpdateDeviceStatus holds units back until the parser
  // sets a state.
  CommandState = 0;
  MismatchStartTick = 0;
  StoreRenameSeen = 0;
  StoreRenamePending = 0;
  SecurityJob = 0;
  LM_CloseSM();
  DBG_Msg(DBG_INFO, "==========================END DOC=======================");
}
