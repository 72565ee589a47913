#!/usr/bin/env bash
# The main job on the bundled sample: builds, makes the sample machine (the sample printer from
# examples/ with its PPD), prints the example document through the plug-in with a watermark,
# two pages per sheet and private job storage with a PIN, renders the first sheet with
# Ghostscript, and shows where the job and the picture are and the job's PJL header.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default >/dev/null
machine="${QV_SAMPLE_MACHINE:-build/sample-machine}"
out="${QV_SAMPLE_OUTPUT:-build/sample-output}"
rm -rf "$machine" "$out"
mkdir -p "$out"
tools=build/default/tools
"$tools/qvmachine/qvmachine" create "$machine" >/dev/null
"$tools/qvmachine/qvmachine" import "$machine" examples/qv-c4550.json >/dev/null
"$tools/qvprint/qvprint" --machine "$machine" --printer "QV C4550 PS" --output "$out/report.prn" \
  --watermark CONFIDENTIAL --watermark-color red --pages-per-sheet 2 --store private --pin 4711 \
  examples/report.ps
# Ghostscript reads the PostScript: from the first line that starts with %! to the closing UEL.
awk 'found || /^%!/ {found=1; print}' "$out/report.prn" | sed $'s/\x1b%-12345X$//' >"$out/report.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dFirstPage=1 -dLastPage=1 \
  -sOutputFile="$out/sheet1.png" "$out/report.ps"
echo
echo "The job:               $out/report.prn (also in the machine's spooler: $machine)"
echo "Its first sheet:       $out/sheet1.png"
echo "The job's PJL header:"
awk '/^%!/ {exit} {print "  " $0}' "$out/report.prn" | cat -v
