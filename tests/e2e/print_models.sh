#!/usr/bin/env bash
# Prints the sample script to one printer of every model on a FILE: port and
# decodes each stream with the printer simulator: every page must decode
# (JBIG, check values) with no framing error. The file-writer model sends its
# stream to the dispatch file instead of the port, so its port stays empty.
set -euo pipefail
bin=$1
samples=$2
models=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export BW_ROOT="$root"
"$bin/spool" install > "$root/install.log"

failed=0
for f in "$models"/*.model; do
  m=$(basename "$f" .model)
  out="$root/out-$m.prn"
  "$bin/spool" printer add "T-$m" --model "$m" --port "FILE:$out" > /dev/null
  "$bin/spool" print --printer "T-$m" "$samples/page.bws" > "$root/print-$m.log"
  if grep -q '^DriverFeature=dword:0x0C' "$f" && [ ! -s "$out" ]; then
    echo "$m: stream went to the dispatch file"
    continue
  fi
  if "$bin/printersim" --file "$out" --out "$root/sim-$m" > "$root/sim-$m.log" 2>&1 &&
     grep -q "job 1 ended, [1-9][0-9]* pages, 0 errors" "$root/sim-$m.log"; then
    echo "$m: $(head -n 1 "$root/sim-$m.log")"
  else
    echo "FAIL $m:"; cat "$root/print-$m.log" "$root/sim-$m.log"
    failed=1
  fi
done
exit $failed
