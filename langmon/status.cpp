// Status and capability queries to the printer.
//
// The printer's binary status reply and the capability reply are read only
// from USB printers (or in simulation). This build answers every status
// query with "no data", as non-USB ports do, so no status code holds a job;
// the reply decoding, the tray checks and the capability records plug in
// here behind the same four entries.
#include "dbglog.h"
#include "langmon.h"

BOOL LM_QueryStatus(PortRecord* port, BYTE* reply, DWORD* length) {
  DBG_Scope trace("LM_QueryStatus");
  (void)port;
  if (reply) reply[0] = 0;
  if (length) *length = 0;
  if (PortType != PORT_USB && !LMSimulate) DBG_Msg(DBG_INFO, "not usb port!");
  return TRUE;
}

int LM_ParseStatus(const BYTE* reply, DWORD length, LPWSTR list, int cchList) {
  DBG_Scope trace("LM_ParseStatus");
  (void)reply;
  (void)length;
  if (list && cchList > 0) list[0] = 0;
  return 0;
}

BOOL LM_QueryCapabilityInfo(PortRecord* port, BYTE* reply, DWORD* length) {
  DBG_Scope trace("LM_QueryCapabilityInfo");
  (void)port;
  if (reply) reply[0] = 0;
  if (length) *length = 0;
  return FALSE;
}

void LM_ParseCapability(const BYTE* reply, DWORD length) {
  (void)reply;
  (void)length;
}
