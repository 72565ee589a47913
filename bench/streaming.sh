#!/usr/bin/env bash
# Jobs that go to the printer as they are made, side by side in one run:
# 1. Time to the first byte at the destination (qvprint --output into a pipe) against the whole
#    job: the 2000-page DSC document (goal at most 0.1) and a 200-page PDF (goal at most 0.2).
# 2. Disk: the most the machine's spool folder and the temporary folder hold at once (sampled
#    every few ms) while each of the two prints, against the job's size (goal: one copy).
# 3. Through CUPS (a private cupsd of the script's own): time from `lp` to the first byte at a
#    socket:// listener, our queue against the generic PostScript queue (the same PPD without
#    our filter), for the 2000-page document (goal at most 1.2).
# Throughput and peak memory against pstops: bench/print_throughput.sh; start-up:
# bench/startup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/default
[ -d "$build" ] || scripts/build.sh default >/dev/null
cmake --build --preset default --target qvprint qvmachine qvfilter dsc_document >/dev/null
work=$(mktemp -d /tmp/qv-stream-bench-XXXXXX)
chmod 0755 "$work"
cupsd_pid=""
listener_pid=""
cleanup() {
  for p in $cupsd_pid $listener_pid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/dsc_document" 2000 >"$work/doc2000.ps"
"$build/bench/dsc_document" 200 >"$work/doc200.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/doc200.pdf" "$work/doc200.ps"
"$build/tools/qvmachine/qvmachine" create "$work/machine" >/dev/null
"$build/tools/qvmachine/qvmachine" import "$work/machine" examples/qv-c4550.json >/dev/null
qvprint=("$build/tools/qvprint/qvprint" --machine "$work/machine" --printer "QV C4550 PS" --output /dev/stdout)
"${qvprint[@]}" "$work/doc200.ps" >/dev/null  # installs the plug-in module; not measured

# "FIRST WHOLE BYTES" of the run of median whole time of three.
first_byte() {
  for run in 1 2 3; do bench/first_byte.py "$@"; done | sort -k2 -n | sed -n 2p
}
read -r f_dsc w_dsc _ < <(first_byte "${qvprint[@]}" "$work/doc2000.ps")
read -r f_pdf w_pdf _ < <(first_byte "${qvprint[@]}" "$work/doc200.pdf")
awk -v f="$f_dsc" -v w="$w_dsc" 'BEGIN { printf "2000-page DSC document: first byte %.3f s, whole job %.3f s, ratio %.3f (goal at most 0.1)\n", f, w, f / w }'
awk -v f="$f_pdf" -v w="$w_pdf" 'BEGIN { printf "200-page PDF: first byte %.3f s, whole job %.3f s, ratio %.3f (goal at most 0.2)\n", f, w, f / w }'

# Disk in use while a job prints: the spool folder and the temporary folder, beyond what they
# held before, at most; against the job's own size.
spool="$work/machine/drive_c/Windows/System32/spool/PRINTERS"
mkdir -p "$work/tmp"
disk_peak() {
  local base peak=0 now
  base=$(du -sb "$spool" "$work/tmp" | awk '{ s += $1 } END { print s }')
  TMPDIR="$work/tmp" "${qvprint[@]}" "$1" >"$work/job.prn" &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(du -sb "$spool" "$work/tmp" 2>/dev/null | awk '{ s += $1 } END { print s }')
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.005
  done
  wait "$pid"
  echo "$((peak - base)) $(stat -c %s "$work/job.prn")"
}
for doc in doc2000.ps doc200.pdf; do
  read -r peak size < <(disk_peak "$work/$doc")
  awk -v d="$doc" -v p="$peak" -v s="$size" 'BEGIN { printf "%s: disk in use at most %d bytes for a job of %d bytes: %.2f copies (goal at most 1)\n", d, p, s, p / s }'
done

# Through CUPS: a private cupsd, two queues on socket:// listeners.
command -v cupsd >/dev/null || { echo "cupsd is not installed (scripts/deps.sh installs it): no CUPS figure" >&2; exit 0; }
sed '/^\*cupsFilter2:/d' examples/QVC4550.PPD >"$work/generic.ppd"
source bench/private_cupsd.sh
start_private_cupsd "$work/cups"
printer_port=$(free_port)
bench/socket_listener.py "$printer_port" "$work/arrivals" &
listener_pid=$!
scripts/cups-queue.sh qvbench "socket://127.0.0.1:$printer_port" >/dev/null 2>&1
PPD="$work/generic.ppd" scripts/cups-queue.sh generic "socket://127.0.0.1:$printer_port" >/dev/null 2>&1

# Seconds from `lp` to the first byte at the listener, for one job of the queue.
cups_first_byte() {
  : >"$work/arrivals"
  local start=$EPOCHREALTIME
  lp -d "$1" -t bench "$work/doc2000.ps" >/dev/null
  while [ ! -s "$work/arrivals" ]; do sleep 0.01; done
  awk -v s="$start" '{ printf "%.4f\n", $1 - s }' "$work/arrivals"
}
cups_first_byte qvbench >/dev/null  # makes the system machine and installs the module
cups_first_byte generic >/dev/null
median() { sort -n | sed -n 2p; }
t_qv=$(for i in 1 2 3; do cups_first_byte qvbench; done | median)
t_generic=$(for i in 1 2 3; do cups_first_byte generic; done | median)
awk -v q="$t_qv" -v g="$t_generic" 'BEGIN {
  printf "CUPS, 2000-page DSC document, first byte at the printer: our queue %.3f s, generic PostScript queue %.3f s, ratio %.2f (goal at most 1.2)\n", q, g, q / g
}'
