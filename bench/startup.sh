#!/usr/bin/env bash
# What a one-page job costs, side by side in one run: qvprint on a one-page DSC document beside
# CUPS's pstops filter run as CUPS runs it (PPD set) on the same document. At one page both are
# almost all start-up: loading libraries, and for qvprint opening the machine, loading the plug-in
# module and the device-mode operations.
# Goal: qvprint / pstops at most 1.0.
# The two run in turns, so that a change of load on the machine falls on both; each figure is
# the median of the runs (RUNS, 21 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default >/dev/null
build=build/default
runs="${RUNS:-21}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/dsc_document" 1 >"$work/doc1.ps"
"$build/tools/qvmachine/qvmachine" create "$work/machine" >/dev/null
"$build/tools/qvmachine/qvmachine" import "$work/machine" examples/qv-c4550.json >/dev/null

pstops=(/usr/lib/cups/filter/pstops 1 user title 1 "" "$work/doc1.ps")
ppd="$PWD/examples/QVC4550.PPD"
qvprint=("$build/tools/qvprint/qvprint" --machine "$work/machine" --printer "QV C4550 PS" "$work/doc1.ps")
# The first job installs the plug-in module into the new machine; it is not measured, nor is
# pstops's first run.
"${qvprint[@]}" >/dev/null
PPD="$ppd" "${pstops[@]}" >/dev/null 2>&1

# Milliseconds of one run of a command, its output to /dev/null; a failure stops the bench.
elapsed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}
for ((run = 0; run < runs; ++run)); do
  elapsed "${qvprint[@]}" >>"$work/qvprint"
  PPD="$ppd" elapsed "${pstops[@]}" >>"$work/pstops"
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
awk -v q="$(median "$work/qvprint")" -v p="$(median "$work/pstops")" -v n="$runs" 'BEGIN {
  printf "1 page (median of %d): qvprint %.1f ms, pstops %.1f ms\n", n, q, p
  printf "qvprint / pstops: %.2f (goal at most 1.0)\n", (p > 0 ? q / p : 0)
}'
