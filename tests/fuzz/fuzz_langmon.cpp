// Fuzzes the language monitor's stream parser and forwarder with arbitrary
// byte streams offered in arbitrary pieces: no crash, no read past the
// buffers, and every byte either reaches the port once, in order, or the
// document ends with the cancel sequence.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "langmon.h"

namespace {

std::string g_out;

BOOL WINAPI OpenPort(LPWSTR, PHANDLE h) {
  static int handle;
  *h = &handle;
  return TRUE;
}
BOOL WINAPI StartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
BOOL WINAPI WritePort(HANDLE, LPBYTE buf, DWORD cb, LPDWORD written) {
  *written = cb;
  // The monitor's own status and capability requests are the printer's to
  // answer, not part of the job.
  if ((cb == sizeof(LM_StatusQuery) && memcmp(buf, LM_StatusQuery, cb) == 0) ||
      (cb == sizeof(LM_CapabilityRequest) && memcmp(buf, LM_CapabilityRequest, cb) == 0))
    return TRUE;
  g_out.append(reinterpret_cast<const char*>(buf), cb);
  return TRUE;
}
BOOL WINAPI ReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  *read = 0;
  return TRUE;
}
BOOL WINAPI ClosePort(HANDLE) { return TRUE; }

MONITOR g_port = {nullptr, OpenPort, nullptr, StartDocPort, WritePort, ReadPort, nullptr, ClosePort, nullptr,
                  nullptr, nullptr,  nullptr, nullptr,      nullptr,   nullptr,  nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_Timing = LM_Timing{0, 0, 0, 0, 0, 0};
  LM_ResetDocumentState();
  LM_ParsePJL(data, static_cast<DWORD>(size));

  std::u16string name = u"USB001";
  HANDLE h = nullptr;
  if (!PJLMonOpenPortEx(name.data(), name.data(), &h, &g_port)) __builtin_trap();
  auto* port = static_cast<PortRecord*>(h);
  // The document start without a spooler behind it: no printer to ask, so
  // the job counts as neither deleted nor restarted.
  port->flags |= 1;
  PortType = PORT_USB;
  g_Buffered = 1;
  g_PrinterName[0] = 0;
  // One job buffer for all runs (a fresh 10 MB block per run would make the
  // fuzzer crawl); the monitor only reads what it has buffered.
  static BYTE* buffer = static_cast<BYTE*>(GlobalLock(GlobalAlloc(GHND, LM_JOB_BUFFER_SIZE)));
  g_hJobBuffer = nullptr;
  JobBuffer = buffer;
  LM_ResetDocumentState();
  g_out.clear();

  size_t chunk = size ? 1 + data[0] * 7u : 1;
  size_t offset = 0;
  while (offset < size) {
    DWORD offer = static_cast<DWORD>(size - offset < chunk ? size - offset : chunk);
    DWORD taken = 0;
    if (!PL_WritePort(h, const_cast<uint8_t*>(data + offset), offer, &taken) || taken != offer) __builtin_trap();
    offset += taken;
  }
  bool capability = CommandState == Capability_CMD;
  PL_EndDocPort(port);
  port->flags = 0;
  PJLMonClosePort(h);

  std::string input(reinterpret_cast<const char*>(data), size);
  std::string cancel(reinterpret_cast<const char*>(LM_CancelSequence), sizeof(LM_CancelSequence));
  bool cancelled = g_out.size() >= cancel.size() && g_out.compare(g_out.size() - cancel.size(), cancel.size(), cancel) == 0;
  std::string forwarded = cancelled ? g_out.substr(0, g_out.size() - cancel.size()) : g_out;
  // What went out is the input's beginning, in order, without repeats.
  if (input.compare(0, forwarded.size(), forwarded) != 0) __builtin_trap();
  // Unless the monitor answered a capability request itself, a document
  // that was not cancelled went out whole.
  if (!cancelled && !capability && forwarded != input) __builtin_trap();
  return 0;
}
