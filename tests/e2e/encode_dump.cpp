// Built into a copy of the graphics driver for the whole-chain tests: when
// the environment names a folder in BW_ENCODE_DUMP, every page the driver
// hands to its encoder is written there as a PBM file, page-NNN.pbm in the
// order the pages are encoded (1 = black, exactly the pixels the printer has
// to print).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv.h"

namespace {

// Plain storage: the constructor below may run before the library's other
// static objects are constructed.
char g_folder[4096];
std::atomic<unsigned> g_pages{0};

void DumpPage(const PageJob* job, void*) {
  const unsigned n = ++g_pages;
  char name[32];
  std::snprintf(name, sizeof name, "/page-%03u.%s", n, job->DrvBlank ? "blank" : "pbm");
  const std::string path = std::string(g_folder) + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (!job->DrvBlank && job->fmBits != nullptr) {
    const size_t line = (job->fmWidth + 7) / 8;
    std::fprintf(f, "P4\n%u %u\n", static_cast<unsigned>(job->fmWidth), static_cast<unsigned>(job->fmHeight));
    for (DWORD y = 0; y < job->fmHeight; ++y)
      std::fwrite(job->fmBits + static_cast<size_t>(y) * job->fmWidthBytes, 1, line, f);
  }
  std::fclose(f);
}

__attribute__((constructor)) void InstallDumpHook() {
  const char* folder = std::getenv("BW_ENCODE_DUMP");
  if (folder == nullptr || *folder == '\0') return;
  if (std::strlen(folder) >= sizeof g_folder) return;
  std::strcpy(g_folder, folder);
  Prnt_SetEncodeHook(DumpPage, nullptr);
}

}  // namespace
