// The page journal's pixel file: bitmap rows of the page being recorded go
// to an unlinked temporary file in the root's Temp folder and are read back
// band by band.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "../internal.h"
#include "gdi.h"

namespace plat::gdi {

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

bool Journal::Open() {
  Clear();
  if (fd_ >= 0) return true;
  std::string dir = RootPath("Temp");
  MakeDirs(dir);
  std::string name = dir + "/gdi-page-XXXXXX";
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    SetLastError(ErrnoToWin(errno));
    return false;
  }
  unlink(name.c_str());  // gone with the descriptor, whatever happens
  return true;
}

void Journal::Clear() {
  records.clear();
  if (fd_ >= 0 && size_ > 0 && ftruncate(fd_, 0) != 0) Trace("gdi: cannot empty the page journal");
  size_ = 0;
}

uint64_t Journal::StorePixels(const uint8_t* rows, size_t bytes) {
  if (fd_ < 0) return UINT64_MAX;
  const uint64_t at = size_;
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = pwrite(fd_, rows + done, bytes - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToWin(errno));
      return UINT64_MAX;
    }
    done += static_cast<size_t>(n);
  }
  size_ += bytes;
  return at;
}

bool Journal::LoadPixels(uint64_t offset, uint8_t* out, size_t bytes) const {
  if (fd_ < 0 || offset + bytes > size_) return false;
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = pread(fd_, out + done, bytes - done, static_cast<off_t>(offset + done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace plat::gdi
