#!/usr/bin/env bash
# The main job on the bundled sample: builds, makes the sample machine (the sample printer from
# examples/ with its PPD), prints the example document through the plug-in with a watermark,
# two pages per sheet and private job storage with a PIN, renders the first sheet with
# Ghostscript, and shows where the job and the picture are and the job's PJL header. Then it
# prints the example text file as a folded booklet and renders the booklet's first sheet.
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
# The preview application, which the plug-in starts for jobs when printer data QVPrintProof is 1.
"$tools/qvmachine/qvmachine" install-preview "$machine" "$tools/qvpreview/qvpreview" >/dev/null
"$tools/qvprint/qvprint" --machine "$machine" --printer "QV C4550 PS" --output "$out/report.prn" \
  --watermark CONFIDENTIAL --watermark-color red --pages-per-sheet 2 --store private --pin 4711 \
  examples/report.ps
"$tools/qvprint/qvprint" --machine "$machine" --printer "QV C4550 PS" --output "$out/notes.prn" \
  --set booklet=1 --watermark DRAFT --watermark-color blue examples/notes.txt
# Ghostscript reads the PostScript: from the first line that starts with %! to the closing UEL.
first_sheet() {
  awk 'found || /^%!/ {found=1; print}' "$1.prn" | sed $'s/\x1b%-12345X$//' >"$1.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dFirstPage=1 -dLastPage=1 -sOutputFile="$2" "$1.ps"
}
first_sheet "$out/report" "$out/sheet1.png"
first_sheet "$out/notes" "$out/booklet1.png"
echo
echo "The job:               $out/report.prn (also in the machine's spooler: $machine)"
echo "Its first sheet:       $out/sheet1.png"
echo "The text as a booklet: $out/notes.prn (first sheet: $out/booklet1.png)"
echo "The job's PJL header (the PIN masked here; the job carries it for the printer):"
awk '/^%!/ {exit} {print "  " $0}' "$out/report.prn" | sed 's/HOLDKEY="[^"]*"/HOLDKEY="****"/' | cat -v
