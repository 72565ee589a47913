#!/usr/bin/env bash
# Raster and photo input, side by side in one run:
# - a 10-page A4 300 dpi RGB PWG raster document (photo-like, about 200 MB) through qvprint
#   beside CUPS's rastertops filter (cups-filters) on the same file, run as CUPS runs it (PPD
#   set); goal: qvprint at most 1.0 times rastertops's time;
# - qvprint's peak memory (max RSS) on 10 pages and on 1 page; goal: at most 1.2 times;
# - a JPEG of about 5 MB through qvprint beside copying it (cp); goal: at most 1.2 times.
# Each figure is the run of median time of three.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default >/dev/null
build=build/default
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/raster_document" pwg 10 >"$work/doc10.pwg"
"$build/bench/raster_document" pwg 1 >"$work/doc1.pwg"
"$build/bench/raster_document" jpeg >"$work/photo.jpg"
"$build/bench/raster_document" jpeg 64 48 >"$work/small.jpg"
"$build/tools/qvmachine/qvmachine" create "$work/machine" >/dev/null
"$build/tools/qvmachine/qvmachine" import "$work/machine" examples/qv-c4550.json >/dev/null

# Seconds and max RSS (kB) of a command, its output to /dev/null: the run of median time of three.
measure() {
  for run in 1 2 3; do
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    local end=$EPOCHREALTIME
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(cat "$work/time")"
  done | sort -n | sed -n 2p
}
qvprint=("$build/tools/qvprint/qvprint" --machine "$work/machine" --printer "QV C4550 PS")
# The first job installs the plug-in module into the new machine; it is not measured.
"${qvprint[@]}" "$work/doc1.pwg" >/dev/null
read -r t_qv rss_qv < <(measure "${qvprint[@]}" "$work/doc10.pwg")
read -r t_qv1 rss_qv1 < <(measure "${qvprint[@]}" "$work/doc1.pwg")
rastertops=/usr/lib/cups/filter/rastertops
if [ -x "$rastertops" ]; then
  read -r t_rtp rss_rtp < <(PPD="$PWD/examples/QVC4550.PPD" measure "$rastertops" 1 user title 1 "" "$work/doc10.pwg")
else
  t_rtp=0 rss_rtp=0
  echo "no $rastertops (cups-filters): no comparison" >&2
fi
read -r t_jpeg rss_jpeg < <(measure "${qvprint[@]}" "$work/photo.jpg")
read -r t_cp _ < <(measure cp "$work/photo.jpg" "$work/copy.jpg")
# Start-up alone: a photo of 64 x 48 pixels. What remains of the 5 MB photo's time is its data.
read -r t_small _ < <(measure "${qvprint[@]}" "$work/small.jpg")
awk -v q="$t_qv" -v r="$t_rtp" -v m10="$rss_qv" -v m1="$rss_qv1" -v rr="$rss_rtp" -v q1="$t_qv1" \
    -v j="$t_jpeg" -v c="$t_cp" -v s="$t_small" -v size="$(stat -c %s "$work/doc10.pwg")" -v jsize="$(stat -c %s "$work/photo.jpg")" 'BEGIN {
  printf "10 A4 pages at 300 dpi RGB (%.0f MB of PWG raster): qvprint %.3f s, rastertops %.3f s (max RSS %d kB)\n", size / 1e6, q, r, rr
  printf "time qvprint / rastertops: %.2f (goal at most 1.0); 1 page: qvprint %.3f s\n", (r > 0 ? q / r : 0), q1
  printf "max RSS qvprint: %d kB on 10 pages, %d kB on 1 page, ratio %.2f (goal at most 1.2)\n", m10, m1, m10 / m1
  printf "JPEG of %.1f MB: qvprint %.3f s, cp %.3f s, ratio %.2f (goal at most 1.2)\n", jsize / 1e6, j, c, (c > 0 ? j / c : 0)
  printf "  a 64 x 48 photo (start-up): qvprint %.3f s; beyond it, the 5 MB photo / cp: %.2f\n", s, (c > 0 ? (j - s) / c : 0)
}'
