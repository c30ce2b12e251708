#!/usr/bin/env bash
# Prints the sample script and PDF on a fresh machine root through engine,
# rasterdrv, spooler, despooler, port and printersim, then checks the
# simulator's report: every page decoded, no framing or check errors, the
# job ended normally.
set -euo pipefail
bin=$1
samples=$2
root=$(mktemp -d)
out="$root/printed"
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
export BW_ROOT="$root"

"$bin/spool" install > "$root/install.log"

for doc in "$samples/page.bws" "$samples/sample.pdf"; do
  rm -rf "$out"
  "$bin/printersim" --root "$root" --name default --out "$out" --once > "$root/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    [ -S "$root/Temp/sim-default.sock" ] && break
    sleep 0.1
  done
  "$bin/spool" print "$doc"
  wait "$sim"
  sim=""
  cat "$root/sim.log"
  grep -q "job 1 ended, [1-9][0-9]* pages, 0 errors" "$root/sim.log" || {
    echo "FAIL: $doc did not print cleanly" >&2
    exit 1
  }
  pages=$(ls "$out"/job-0001/page-*.png | wc -l)
  [ "$pages" -ge 1 ] || { echo "FAIL: no page images for $doc" >&2; exit 1; }
  rm -f "$root/Temp/sim-default.sock"
done

# Nothing is left in the queue once the printer has the jobs.
jobs=$("$bin/spool" jobs | grep -c -v -e '^ID' -e '^no jobs' -e '^$' || true)
echo "jobs left: $jobs"
[ "$jobs" -eq 0 ] || { "$bin/spool" jobs; echo "FAIL: jobs left in the queue" >&2; exit 1; }
echo "whole chain: ok"
