#!/usr/bin/env bash
# Throughput and memory of qvprint, side by side in one run: qvprint on a 2000-page DSC text
# document (no watermark, one page per sheet), cat of the same file (the floor), and CUPS's
# pstops filter run as CUPS runs it (PPD set), then qvprint on 200 pages for the memory ratio.
# Goals: qvprint at least 1.5 times the throughput of pstops; its peak memory (max RSS) on 2000
# pages at most 1.2 times that on 200 pages.
# Then the other inputs: a 200-page PDF (pdfwrite of the generated document) through qvprint
# beside Ghostscript's own ps2write of it alone (the conversion qvprint runs; goal: qvprint at
# most 1.2 times gs), and a 10 MB text file through qvprint beside enscript (goal: at least as
# fast as enscript and at least 50 MB/s). enscript is installed here when missing (the bench is
# not part of the build's dependencies).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default >/dev/null
build=build/default
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/dsc_document" 2000 >"$work/doc2000.ps"
"$build/bench/dsc_document" 200 >"$work/doc200.ps"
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
pstops=/usr/lib/cups/filter/pstops
qvprint=("$build/tools/qvprint/qvprint" --machine "$work/machine" --printer "QV C4550 PS")
# The first job installs the plug-in module into the new machine; it is not measured.
"$build/bench/dsc_document" 1 >"$work/doc1.ps"
"${qvprint[@]}" "$work/doc1.ps" >/dev/null
read -r t_qv rss_qv < <(measure "${qvprint[@]}" "$work/doc2000.ps")
read -r t_cat _ < <(measure cat "$work/doc2000.ps")
read -r t_pstops _ < <(PPD="$PWD/examples/QVC4550.PPD" measure "$pstops" 1 user title 1 "" "$work/doc2000.ps")
read -r t_qv200 rss_qv200 < <(measure "${qvprint[@]}" "$work/doc200.ps")
# Start-up alone: both on a one-page document. What remains of the 2000-page times is the work
# that grows with the document.
read -r t_qv1 _ < <(measure "${qvprint[@]}" "$work/doc1.ps")
read -r t_pstops1 _ < <(PPD="$PWD/examples/QVC4550.PPD" measure "$pstops" 1 user title 1 "" "$work/doc1.ps")
awk -v q="$t_qv" -v c="$t_cat" -v p="$t_pstops" -v r2000="$rss_qv" -v r200="$rss_qv200" \
    -v q1="$t_qv1" -v p1="$t_pstops1" 'BEGIN {
  printf "2000 pages: qvprint %.3f s, cat %.3f s, pstops %.3f s\n", q, c, p
  printf "throughput qvprint / pstops: %.2f (goal at least 1.5)\n", (q > 0 ? p / q : 0)
  printf "start-up (1 page): qvprint %.3f s, pstops %.3f s; beyond it, qvprint / pstops: %.2f\n", q1, p1, \
    (q - q1 > 0 ? (p - p1) / (q - q1) : 0)
  printf "max RSS qvprint: %d kB on 2000 pages, %d kB on 200 pages, ratio %.2f (goal at most 1.2)\n", r2000, r200, r2000 / r200
}'

# Other inputs.
if ! command -v enscript >/dev/null; then
  echo "installing enscript for the text comparison" >&2
  sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends enscript >/dev/null
fi
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/doc200.pdf" "$work/doc200.ps"
head -c 10485760 < <(yes $'The quick brown fox jumps over the lazy dog; caf\xc3\xa9 cr\xc3\xa8me, 0123456789.') \
  >"$work/text10.txt"
read -r t_qvpdf _ < <(measure "${qvprint[@]}" "$work/doc200.pdf")
read -r t_gs _ < <(measure gs -q -dSAFER -dBATCH -dNOPAUSE -dPDFSTOPONERROR -sDEVICE=ps2write -dSetPageSize=false \
  -dFitPages=true -sOutputFile="$work/ps2write.ps" "$work/doc200.pdf")
read -r t_qvtext _ < <(measure "${qvprint[@]}" "$work/text10.txt")
read -r t_enscript _ < <(measure enscript -q -B -f Courier10 -p "$work/enscript.ps" "$work/text10.txt")
awk -v q="$t_qvpdf" -v g="$t_gs" -v t="$t_qvtext" -v e="$t_enscript" 'BEGIN {
  printf "200-page PDF: qvprint %.3f s, gs ps2write alone %.3f s, ratio %.2f (goal at most 1.2)\n", q, g, (g > 0 ? q / g : 0)
  printf "10 MB text: qvprint %.3f s (%.1f MB/s), enscript %.3f s (%.1f MB/s); qvprint / enscript time %.2f (goal at most 1, and at least 50 MB/s)\n", t, 10 / t, e, 10 / e, (e > 0 ? t / e : 0)
}'
