#!/usr/bin/env bash
# The main job: installs what is needed, builds, makes the default machine
# root with the default printer (on the simulated printer's port), starts the
# printer simulator, prints a sample document and shows what the printer
# received: one PNG per printed page and a JSON report of the job.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

bin="$here/build/bin"
root="${BW_ROOT:-$HOME/.local/share/brinwell/root}"
export BW_ROOT="$root"
doc="${1:-$here/samples/sample.pdf}"
out="$here/out"

"$bin/spool" install
echo "demo: printing $doc to the default printer (root $root)"

# The simulated printer listens on the default printer's SIM: port and exits
# after the first job.
mkdir -p "$out"
rm -f "$root/Temp/sim-default.sock"
"$bin/printersim" --root "$root" --name default --out "$out" --once > "$out/printersim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -S "$root/Temp/sim-default.sock" ] && break
  sleep 0.1
done

"$bin/spool" print "$doc"
wait $sim || true
trap - EXIT

echo
cat "$out/printersim.log"
job=$(ls -td "$out"/job-* 2>/dev/null | head -n 1 || true)
if [ -n "$job" ]; then
  echo "demo: the printer received $(ls "$job"/*.png 2>/dev/null | wc -l) page(s):"
  ls -1 "$job"/*
fi
