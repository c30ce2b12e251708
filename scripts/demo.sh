#!/usr/bin/env bash
# The main job: installs what is needed, builds, makes the default machine
# root with the default printer, prints a sample document and shows what the
# printer received.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

spool=build/bin/spool
if [ ! -x "$spool" ]; then
  echo "demo: the spooler host is not built yet" >&2
  exit 1
fi
"$spool" install
"$spool" printer list
