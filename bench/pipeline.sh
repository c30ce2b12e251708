#!/usr/bin/env bash
# The whole pipeline, from a PDF to the finished printer stream, against the
# tool chain a user would otherwise use (Ghostscript to 1-bit PBM, then
# pbmtojbg per page). Usage:
#
#   bench/pipeline.sh [BUILD_DIR]      (default /work/main/build)
#
# Documents: a text page, a photo page (text, drawing and a photograph) and a
# blank page, each repeated PAGES times (default 8) into one PDF so that
# several pages are in flight. Each document is printed at 600 and 1200 dpi
# with `spool print --hold` (the job stays queued; nothing reaches a port)
# on a Brinwell P600 whose printer data say it prints at 1200 dpi, once with
# the driver's page worker threads on and once off (the printer-data value
# "ThreadJBIG" that the driver reads for every device context). Every run
# is timed with /usr/bin/time (wall, user, system, max RSS), and every held
# stream is decoded by printersim to make sure it is a whole, correct job.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-/work/main/build}" && pwd)
bin="$build/bin"
samples="$here/../samples"
pages=${PAGES:-8}

for tool in "$bin/spool" "$bin/printersim"; do
  [ -x "$tool" ] || { echo "pipeline.sh: $tool is missing (build the tree first)" >&2; exit 2; }
done

# Tools of the comparison chain (Debian packages), installed when missing.
need=()
command -v gs > /dev/null || need+=(ghostscript)
command -v pbmtojbg > /dev/null || need+=(jbigkit-bin)
command -v pdfseparate > /dev/null && command -v pdfunite > /dev/null || need+=(poppler-utils)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "pipeline.sh: installing ${need[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BW_ROOT="$work/root"

# ---- documents ---------------------------------------------------------------
pdfseparate -f 1 -l 1 "$samples/sample.pdf" "$work/photo-1.pdf"
pdfseparate -f 2 -l 2 "$samples/sample.pdf" "$work/text-1.pdf"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA \
  -sOutputFile="$work/blank-1.pdf" -c showpage
docs=(text photo blank)
for d in "${docs[@]}"; do
  copies=()
  for _ in $(seq "$pages"); do copies+=("$work/$d-1.pdf"); done
  if [ "$pages" -eq 1 ]; then cp "$work/$d-1.pdf" "$work/$d.pdf"; else pdfunite "${copies[@]}" "$work/$d.pdf"; fi
done

# ---- the printer -------------------------------------------------------------
"$bin/spool" install --no-printer > "$work/install.log"
"$bin/spool" printer add Bench --model p600 --port NUL: > /dev/null
# What the printer-control library leaves after asking a printer that prints
# at 1200 dpi (feature code 15); the port cannot answer, so it stays.
"$bin/spool" printer data Bench CAP_FEATURE 'sz:15|'
spooldir="$BW_ROOT/Windows/System32/spool/PRINTERS"

# One timed command: prints "wall user sys maxrss_kb".
timed() {
  /usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' "$@" > "$work/cmd.log" 2>&1 ||
    { cat "$work/cmd.log" >&2; echo "pipeline.sh: failed: $*" >&2; exit 1; }
  cat "$work/time.txt"
}

# A row of the table: label, pages, wall, user, sys, maxrss_kb.
row() {
  awk -v label="$1" -v n="$2" -v e="$3" -v u="$4" -v s="$5" -v m="$6" 'BEGIN {
    printf "| %-34s | %5.2f | %6.3f | %6.3f | %4.2f | %5.0f |\n", label, n / e, e / n, (u + s) / n, (u + s) / e, m / 1024
  }'
}

echo
echo "pages per document: $pages; load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
echo
echo "| Document, dpi, pipeline             | pages/s | s/page (wall) | CPU s/page | cores used | max RSS (MB) |"
echo "|---|---|---|---|---|---|"
for d in "${docs[@]}"; do
  for dpi in 600 1200; do
    for threads in 1 0; do
      "$bin/spool" printer data Bench ThreadJBIG "dword:$threads"
      rm -f "$spooldir"/*.SPL
      t=$(timed "$bin/spool" print --hold --printer Bench --set "dmPrintQuality=$dpi" "$work/$d.pdf")
      read -r e u s m <<< "$t"
      # The held stream must be the whole job at the asked resolution.
      spl=$(ls "$spooldir"/*.SPL)
      "$bin/printersim" --file "$spl" --out "$work/check" > "$work/check.log" 2>&1 ||
        { cat "$work/check.log" >&2; echo "pipeline.sh: the $d stream does not decode" >&2; exit 1; }
      grep -q "job 1 ended, $pages pages, 0 errors" "$work/check.log" ||
        { cat "$work/check.log" >&2; echo "pipeline.sh: the $d stream is not whole" >&2; exit 1; }
      grep -aq "@PJL SET RESOLUTION=$dpi" "$spl" || { echo "pipeline.sh: the $d stream is not at $dpi dpi" >&2; exit 1; }
      rm -rf "$work/check"
      label="$d, $dpi, spool print, threads $([ "$threads" = 1 ] && echo on || echo off)"
      row "$label" "$pages" "$e" "$u" "$s" "$m"
    done
    # The same document through Ghostscript to 1-bit pages, then JBIG per page.
    rm -rf "$work/gs" && mkdir "$work/gs"
    cat > "$work/gs.sh" << EOF
set -e
gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r$dpi -sOutputFile="$work/gs/p%d.pbm" "$work/$d.pdf"
for f in "$work"/gs/p*.pbm; do
  h=\$(head -c 64 "\$f" | tr -s ' \n' '  ' | cut -d' ' -f3)
  pbmtojbg -q -s "\$h" -p 8 -m 0 "\$f" "\${f%.pbm}.jbg"
done
EOF
    t=$(timed bash "$work/gs.sh")
    read -r e u s m <<< "$t"
    n=$(ls "$work"/gs/p*.jbg | wc -l)
    [ "$n" -eq "$pages" ] || { echo "pipeline.sh: gs made $n pages of $d, not $pages" >&2; exit 1; }
    row "$d, $dpi, gs + pbmtojbg" "$pages" "$e" "$u" "$s" "$m"
  done
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
