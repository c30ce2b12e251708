#!/usr/bin/env bash
# What the printer reports decides how its pages are sent. Two printers of a
# model that asks for neither encryption nor check values, each on a SIM:
# port with its own simulated printer: one reports the features "check
# values" (code 5) and "encryption" (code 10), the other reports neither.
# The user asks for the printer's capabilities (spool printer caps), which
# runs the query through DevGate64, the language monitor and the printer
# into printer data; then prints the sample PDF. The first printer must get
# every page encrypted, with a check value that verified; the second plain
# pages; both decode with no error.
set -euo pipefail
bin=$1
samples=$2
root=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT
export BW_ROOT="$root"
# The simulators' wake-up listener stays off the default port.
export BW_WAKEUP_PORT=1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$bin/spool" install --no-printer > "$root/install.log"
doc="$samples/sample.pdf"
# run NAME FEATURES CHECK: a printer NAME whose simulated printer reports the
# feature codes FEATURES; CHECK (jq) must hold for the report of its job.
run() {
  local name=$1 features=$2 expect=$3
  local out="$root/printed-$name" log="$root/sim-$name.log" profile="$root/profile-$name.json"
  "$bin/spool" printer add "$name" --model p600 --port "SIM:$name" > /dev/null
  printf '{"trays": 1, "papers": [2, 9, 15], "media": [0, 8], "features": %s, "ppm": 22}\n' "$features" > "$profile"
  "$bin/printersim" --root "$root" --name "$name" --out "$out" --profile "$profile" > "$log" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    [ -S "$root/Temp/sim-$name.sock" ] && break
    sleep 0.1
  done
  [ -S "$root/Temp/sim-$name.sock" ] || fail "$name: the simulated printer did not start"

  "$bin/spool" printer caps "$name" > "$root/caps-$name.log" 2>&1 || fail "$name: spool printer caps failed"
  local reported
  reported=$("$bin/spool" printer data "$name" CAP_FEATURE) || fail "$name: no CAP_FEATURE in printer data"
  echo "$name: CAP_FEATURE = $reported"

  "$bin/spool" print --printer "$name" "$doc" > "$root/print-$name.log" 2>&1 ||
    { cat "$root/print-$name.log"; fail "$name: spool print failed"; }
  for _ in $(seq 300); do
    grep -q "printersim: job 1 " "$log" && break
    sleep 0.1
  done
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  sim=""
  cat "$log"
  local report="$out/job-0001/report.json"
  [ -f "$report" ] || fail "$name: no report of the job"
  jq -e "$expect" "$report" > /dev/null || { jq . "$report"; fail "$name: the pages are not as the printer asked"; }
  echo "$name: ok ($(jq '.pages | length' "$report") pages)"
}

common='.ended and .error_count == 0 and (.pages | length) == 2 and
        all(.pages[]; .decoded and (.errors | length) == 0 and .black_dots == .decoded_black_dots)'

# Features 5 and 10: JBIG with a check value (mode 3) that verified, every
# payload encrypted, and the header announces the encryption.
run Guarded '[5, 10]' "$common and .pjl.ENCRYPTION == \"SSL\" and
  all(.pages[]; .encrypted and .compress_mode == 3 and has(\"check_value\"))"

# Storage print and authentication only: plain JBIG (mode 1), no check
# value, nothing encrypted.
run Plain '[2, 13]' "$common and (.pjl | has(\"ENCRYPTION\") | not) and
  all(.pages[]; (.encrypted | not) and .compress_mode == 1 and (has(\"check_value\") | not))"

echo "printer features: ok"
