// Library entry of liblangmon.so: the process-attach work of the monitor
// runs when the spooler loads the library.
#include "dbglog.h"
#include "langmon.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

extern "C" DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved) {
  (void)hInstance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) LM_ProcessAttach();
  return TRUE;
}

namespace {
__attribute__((constructor)) void LangmonAttach() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
}  // namespace
