// Machine-wide names of kernel objects (named mutexes, file mappings),
// shared by the processes of one root. A process that has a name open
// holds a shared flock on the name's reference file under Temp/locks; the
// kernel drops it when the process ends, so a crashed process never leaves
// a name behind.
#pragma once

#include <functional>
#include <string>

#include "windows.h"

namespace plat::named {

// FNV-1a, stable across processes and builds.
uint64_t Hash(std::string_view s);

// Path of a lock file for a name of `kind` ("mutex", "map") with `suffix`.
std::string LockPath(const char* kind, const std::u16string& name, const char* suffix);

// Opens the name for this process. *existed tells whether another holder
// (in any process) had it open. `onFirst` runs, under the machine-wide
// guard, when nobody had (to remove what a crashed holder left). Returns
// the reference descriptor to pass to Leave, or -1 with the last error set.
int Join(const char* kind, const std::u16string& name, bool* existed, const std::function<void()>& onFirst = {});

// Closes the name for this process; `onLast` runs, under the guard, when no
// holder remains anywhere.
void Leave(const char* kind, const std::u16string& name, int fd, const std::function<void()>& onLast = {});

}  // namespace plat::named
