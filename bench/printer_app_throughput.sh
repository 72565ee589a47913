#!/usr/bin/env bash
# The printer application against qvprint and our CUPS queue, side by side in one run: 20 jobs of
# a 50-page PDF sent to the app by 4 submitters at once (its `submit` sub-command, a file:
# device), the same 20 jobs through qvprint one after another on a machine of the script's own,
# and (bench/cups_throughput.sh) through a private cupsd's queue with our filter.
# Goals: the app at most 1.1 times qvprint's time, and at most the CUPS queue's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/default
[ -d "$build" ] || scripts/build.sh default >/dev/null
cmake --build --preset default --target qv-printer-app qvprint qvmachine dsc_document >/dev/null
jobs=${JOBS:-20}
pages=${PAGES:-50}
submitters=4

work=$(mktemp -d /tmp/qv-app-bench-XXXXXX)
app="$work/qv-app-bench-$$"
ln -s "$root/$build/tools/qv-printer-app/qv-printer-app" "$app"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/dsc_document" "$pages" >"$work/doc.ps"
gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/doc.pdf" "$work/doc.ps"
mkdir -p "$work/out" "$work/qvprint"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$app" server -o state-directory="$work/state" -o server-port="$port" -o log-level=warn \
  -o log-file="$work/app.log" >"$work/server.out" 2>&1 &
pid=$!
for _ in $(seq 200); do "$app" printers >/dev/null 2>&1 && break; sleep 0.1; done
"$app" add -d bench -m qvc4550 -v "file://$work/out" >/dev/null

# Waits until the app has completed `1` jobs in all.
drain() {
  while [ "$("$app" jobs -d bench 2>/dev/null | grep -c completed || true)" -lt "$1" ]; do
    if "$app" jobs -d bench 2>/dev/null | grep -q aborted; then echo "a job was aborted" >&2; tail "$work/app.log" >&2; exit 1; fi
    sleep 0.05
  done
}
# One job first: it makes the app's machine and imports the printer.
"$app" submit -d bench -t warm "$work/doc.pdf" >/dev/null
drain 1
start=$EPOCHREALTIME
for s in $(seq "$submitters"); do
  (for j in $(seq $((jobs / submitters))); do "$app" submit -d bench -t "bench-$s-$j" "$work/doc.pdf" >/dev/null; done) &
done
wait $(jobs -p | grep -v "^$pid$") 2>/dev/null || true
drain $((jobs + 1))
t_app=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')

"$build/tools/qvmachine/qvmachine" create "$work/machine" >/dev/null
"$build/tools/qvmachine/qvmachine" import "$work/machine" examples/qv-c4550.json >/dev/null
"$build/tools/qvprint/qvprint" --machine "$work/machine" --printer "QV C4550 PS" --output "$work/qvprint/warm.prn" "$work/doc.pdf" >/dev/null
start=$EPOCHREALTIME
for j in $(seq "$jobs"); do
  "$build/tools/qvprint/qvprint" --machine "$work/machine" --printer "QV C4550 PS" --title "bench-$j" \
    --output "$work/qvprint/$j.prn" "$work/doc.pdf" >/dev/null
done
t_qvprint=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')

t_cups=$(JOBS=$jobs PAGES=$pages bench/cups_throughput.sh | sed -n 's/.*: our queue \([0-9.]*\) s.*/\1/p')
awk -v a="$t_app" -v q="$t_qvprint" -v c="$t_cups" -v n="$jobs" -v p="$pages" 'BEGIN {
  printf "%d jobs of a %d-page PDF: printer application %.2f s (4 submitters), qvprint %.2f s, CUPS queue %.2f s\n", n, p, a, q, c
  printf "ratio app / qvprint: %.2f (goal at most 1.1); app / CUPS queue: %.2f (goal at most 1.0)\n", (q > 0 ? a / q : 0), (c > 0 ? a / c : 0)
}'
