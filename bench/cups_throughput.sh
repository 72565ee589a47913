#!/usr/bin/env bash
# Our CUPS queue against CUPS's generic PostScript path, side by side in one run on a private
# cupsd of the script's own (loopback port, file: devices): 20 jobs of a 50-page PDF through a
# queue with our PPD (CUPS's filters, then qvfilter: the plug-in on the system machine), and the
# same through a queue whose PPD is ours without the *cupsFilter2 line (CUPS's filters only).
# Prints both totals (first submission to last job completed) and the ratio.
# Goal: ours at most 1.3 times the generic one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/default
[ -d "$build" ] || scripts/build.sh default >/dev/null
cmake --build --preset default --target qvfilter dsc_document >/dev/null
command -v cupsd >/dev/null || { echo "cupsd is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
jobs=${JOBS:-20}
pages=${PAGES:-50}

work=$(mktemp -d /tmp/qv-cups-bench-XXXXXX)
chmod 0755 "$work"
cupsd_pid=""
cleanup() {
  if [ -n "$cupsd_pid" ]; then kill "$cupsd_pid" 2>/dev/null || true; wait "$cupsd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/dsc_document" "$pages" >"$work/doc.ps"
gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/doc.pdf" "$work/doc.ps"
sed '/^\*cupsFilter2:/d' examples/QVC4550.PPD >"$work/generic.ppd"

mkdir -p "$work/out"
chmod 0777 "$work/out"
source bench/private_cupsd.sh
start_private_cupsd "$work/cups"

scripts/cups-queue.sh qvbench "file://$work/out/qvbench.prn" >/dev/null 2>&1
PPD="$work/generic.ppd" scripts/cups-queue.sh generic "file://$work/out/generic.prn" >/dev/null 2>&1

# Waits until the queue has no job left; fails when one of its jobs did not complete.
drain() {
  while [ -n "$(lpstat -o "$1" 2>/dev/null)" ]; do sleep 0.05; done
  local done
  done=$(lpstat -W completed -o "$1" | wc -l)
  [ "$done" -eq "$2" ] || { echo "$1: $done of $2 jobs completed" >&2; tail -20 "$work/cups/log/error_log" >&2; exit 1; }
}
# Seconds from the first submission to the last job's end.
run() {
  local queue=$1 count=$2 before
  before=$(lpstat -W completed -o "$queue" | wc -l)
  local start=$EPOCHREALTIME
  for i in $(seq "$count"); do lp -d "$queue" -t "bench $i" "$work/doc.pdf" >/dev/null; done
  drain "$queue" $((before + count))
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
# One job each first: it makes the system machine, installs the module and imports the printer.
run qvbench 1 >/dev/null
run generic 1 >/dev/null
t_generic=$(run generic "$jobs")
t_qv=$(run qvbench "$jobs")
awk -v q="$t_qv" -v g="$t_generic" -v n="$jobs" -v p="$pages" 'BEGIN {
  printf "%d jobs of a %d-page PDF: our queue %.2f s, generic PostScript queue %.2f s\n", n, p, q, g
  printf "ratio ours / generic: %.2f (goal at most 1.3)\n", (g > 0 ? q / g : 0)
}'
