// Memory services: GlobalAlloc/LocalAlloc blocks (a header in front of the
// data records the size; handles and pointers are the same; live blocks are
// registered so that a foreign pointer is refused, never touched), the
// process heap, and GlobalMemoryStatusEx from /proc/meminfo.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "internal.h"

namespace {

// Written into every header, checked by HeaderOf and cleared when the block is freed.
constexpr uint64_t kBlockMagic = 0x424C4B474C4F4231ull;

// Makes the header exactly 16 bytes, so the data after it keeps the block's 16-byte alignment
// whenever malloc provides that alignment.
struct alignas(16) BlockHeader {
  uint64_t magic;
  SIZE_T size;
};
static_assert(sizeof(BlockHeader) == 16);

std::mutex g_blocksLock;
std::unordered_set<const void*>& Blocks() {
  static auto* s = new std::unordered_set<const void*>;
  return *s;
}

// The pointer is checked against the set of live blocks before the bytes in front of it are read,
// so an unknown pointer is never dereferenced.
BlockHeader* HeaderOf(HGLOBAL h) {
  {
    std::lock_guard<std::mutex> lk(g_blocksLock);
    if (!h || !Blocks().count(h)) return nullptr;
  }
  auto* hdr = reinterpret_cast<BlockHeader*>(static_cast<char*>(h) - sizeof(BlockHeader));
  return hdr->magic == kBlockMagic ? hdr : nullptr;
}

HGLOBAL Register(BlockHeader* hdr) {
  std::lock_guard<std::mutex> lk(g_blocksLock);
  Blocks().insert(hdr + 1);
  return hdr + 1;
}

void Unregister(HGLOBAL h) {
  std::lock_guard<std::mutex> lk(g_blocksLock);
  Blocks().erase(h);
}

HGLOBAL Alloc(UINT flags, SIZE_T bytes) {
  // Capping the request keeps sizeof(BlockHeader) + bytes from wrapping around.
  if (bytes > (SIZE_T)1 << 46) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* hdr = static_cast<BlockHeader*>((flags & GMEM_ZEROINIT) ? calloc(1, sizeof(BlockHeader) + bytes)
                                                                : malloc(sizeof(BlockHeader) + bytes));
  if (!hdr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  hdr->magic = kBlockMagic;
  hdr->size = bytes;
  return Register(hdr);
}

HGLOBAL Free(HGLOBAL h) {
  if (!h) return nullptr;
  BlockHeader* hdr = HeaderOf(h);
  if (!hdr) {
    SetLastError(ERROR_INVALID_HANDLE);
    // On failure the handle is returned unchanged; null means it was freed.
    return h;
  }
  Unregister(h);
  hdr->magic = 0;
  free(hdr);
  return nullptr;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return Alloc(uFlags, dwBytes); }
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) { return Alloc(uFlags, uBytes); }
HGLOBAL GlobalFree(HGLOBAL hMem) { return Free(hMem); }
HLOCAL LocalFree(HLOCAL hMem) { return Free(hMem); }

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  BlockHeader* hdr = HeaderOf(hMem);
  if (!hdr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SIZE_T old = hdr->size;
  // The block may move during realloc, so its entry is removed first and re-added under the
  // resulting address.
  Unregister(hMem);
  auto* n = static_cast<BlockHeader*>(realloc(hdr, sizeof(BlockHeader) + dwBytes));
  if (!n) {
    Register(hdr);  // the old block stays valid
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  n->size = dwBytes;
  // Only the grown tail is zeroed: growing from 10 to 16 bytes clears bytes 10 through 15.
  if ((uFlags & GMEM_ZEROINIT) && dwBytes > old) memset(reinterpret_cast<char*>(n + 1) + old, 0, dwBytes - old);
  return Register(n);
}

LPVOID GlobalLock(HGLOBAL hMem) {
  if (!HeaderOf(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return hMem;
}

// Blocks keep no lock count, so FALSE with NO_ERROR always reports the block as unlocked.
BOOL GlobalUnlock(HGLOBAL hMem) {
  // Blocks never move while locked; unlocking reports "no longer locked".
  SetLastError(HeaderOf(hMem) ? NO_ERROR : ERROR_INVALID_HANDLE);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  BlockHeader* hdr = HeaderOf(hMem);
  if (!hdr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return hdr->size;
}

HANDLE GetProcessHeap(void) {
  // A static byte's address serves as the single heap handle; the heap functions ignore the
  // handle.
  static char heap;
  return &heap;
}

LPVOID HeapAlloc(HANDLE /*hHeap*/, DWORD dwFlags, SIZE_T dwBytes) {
  // A zero-byte request is rounded up to one byte so that success always yields a non-null
  // pointer.
  void* p = (dwFlags & HEAP_ZERO_MEMORY) ? calloc(1, dwBytes ? dwBytes : 1) : malloc(dwBytes ? dwBytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

BOOL HeapFree(HANDLE /*hHeap*/, DWORD /*dwFlags*/, LPVOID lpMem) {
  free(lpMem);
  return TRUE;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX st) {
  if (!st || st->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long total = 0, avail = 0, swapTotal = 0, swapFree = 0, freeMem = 0;
  bool haveAvail = false;
  if (FILE* f = fopen("/proc/meminfo", "r")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      unsigned long long v;
      // /proc/meminfo gives sizes in kB.
      if (sscanf(line, "MemTotal: %llu", &v) == 1) total = v * 1024;
      else if (sscanf(line, "MemAvailable: %llu", &v) == 1) avail = v * 1024, haveAvail = true;
      else if (sscanf(line, "MemFree: %llu", &v) == 1) freeMem = v * 1024;
      else if (sscanf(line, "SwapTotal: %llu", &v) == 1) swapTotal = v * 1024;
      else if (sscanf(line, "SwapFree: %llu", &v) == 1) swapFree = v * 1024;
    }
    fclose(f);
  }
  if (!haveAvail) avail = freeMem;
  if (total == 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  const DWORDLONG kUserSpace = 0x7FFFFFFE0000ull;  // x64 user address space
  // Used memory as a percentage: with 8 GiB total and 2 GiB available this gives 6 × 100 / 8 = 75.
  st->dwMemoryLoad = (DWORD)((total - avail) * 100 / total);
  st->ullTotalPhys = total;
  st->ullAvailPhys = avail;
  st->ullTotalPageFile = total + swapTotal;
  st->ullAvailPageFile = avail + swapFree;
  st->ullTotalVirtual = kUserSpace;
  st->ullAvailVirtual = kUserSpace - (total - avail < kUserSpace ? total - avail : 0);
  st->ullAvailExtendedVirtual = 0;
  return TRUE;
}

}  // extern "C"
