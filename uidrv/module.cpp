// Module start-up of the printer-interface driver: the debug log's module
// kind and the per-process metric flag.
#include <atomic>

#include "dbglog.h"
#include "uidrv.h"

namespace {
// -1 until first asked.
std::atomic<int> g_metric{-1};

__attribute__((constructor)) void UidrvModuleInit() { DBG_SetModuleKind(DBG_KIND_UI); }
}  // namespace

int UI_IsMetric(void) {
  int metric = g_metric.load();
  if (metric < 0) {
    metric = IsMetricCountry();
    g_metric.store(metric);
  }
  return metric;
}
