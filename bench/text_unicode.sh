#!/usr/bin/env bash
# The text layout beyond Latin-1, side by side in one run: qvprint on a 10 MB UTF-8 text of which
# 5 % of the characters are outside Latin-1 (Greek, Cyrillic, the euro, typographic quotes and
# dashes, a few CJK ideographs), enscript on the same file (it prints Latin-1 only) and CUPS's
# texttopdf (cups-filters) on it; then qvprint and enscript on a 10 MB Latin-1 text.
# Goals: on the mixed text qvprint at most 1.0 times enscript's time and at most 0.5 times
# texttopdf's; on the Latin-1 text about 0.6 times enscript's. Each figure is the median of
# five runs. enscript is installed here when missing (it is no dependency of the build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default >/dev/null
build=build/default
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! command -v enscript >/dev/null; then
  echo "installing enscript for the comparison" >&2
  sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends enscript >/dev/null
fi
"$build/tools/qvmachine/qvmachine" create "$work/machine" >/dev/null
"$build/tools/qvmachine/qvmachine" import "$work/machine" examples/qv-c4550.json >/dev/null

# 10 MB of lines of 76 characters: 72 Latin-1 (ASCII and accented letters) and 4 from the others.
perl -CO -e '
  my @latin = split //, "The quick brown fox jumps over the lazy dog; caf\x{e9} cr\x{e8}me 0123456789 ";
  my @other = map { chr } (0x3B1 .. 0x3C9, 0x410 .. 0x44F, 0x20AC, 0x201C, 0x201D, 0x2014, 0x2013, 0x65E5, 0x672C);
  my ($size, $n) = (0, 0);
  while ($size < 10485760) {
    my $line = "";
    for my $i (0 .. 75) { $line .= ($i % 19 == 7) ? $other[$n++ % @other] : $latin[($n++ * 7) % @latin]; }
    $line .= "\n";
    { use bytes; $size += length(do { my $b = $line; utf8::encode($b); $b }); }
    print $line;
  }' >"$work/mixed.txt"
head -c 10485760 < <(yes $'The quick brown fox jumps over the lazy dog; caf\xc3\xa9 cr\xc3\xa8me, 0123456789.') \
  >"$work/latin1.txt"

measure() {
  for run in 1 2 3 4 5; do
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
  done | sort -n | sed -n 3p
}
qvprint=("$build/tools/qvprint/qvprint" --machine "$work/machine" --printer "QV C4550 PS")
# The first job installs the plug-in module into the new machine; it is not measured.
printf 'x\n' >"$work/one.txt"
"${qvprint[@]}" "$work/one.txt" >/dev/null
texttopdf=/usr/lib/cups/filter/texttopdf
t_qv_mixed=$(measure "${qvprint[@]}" "$work/mixed.txt")
t_en_mixed=$(measure enscript -q -B -f Courier10 -p "$work/enscript.ps" "$work/mixed.txt")
t_tt_mixed=$(PPD="$PWD/examples/QVC4550.PPD" measure "$texttopdf" 1 user title 1 "" "$work/mixed.txt")
t_qv_latin=$(measure "${qvprint[@]}" "$work/latin1.txt")
t_en_latin=$(measure enscript -q -B -f Courier10 -p "$work/enscript.ps" "$work/latin1.txt")
awk -v q="$t_qv_mixed" -v e="$t_en_mixed" -v t="$t_tt_mixed" -v ql="$t_qv_latin" -v el="$t_en_latin" 'BEGIN {
  printf "10 MB, 5%% outside Latin-1: qvprint %.3f s, enscript %.3f s, texttopdf %.3f s\n", q, e, t
  printf "  qvprint / enscript %.2f (goal at most 1.0), qvprint / texttopdf %.2f (goal at most 0.5)\n", q / e, q / t
  printf "10 MB Latin-1: qvprint %.3f s, enscript %.3f s, qvprint / enscript %.2f (goal about 0.6)\n", ql, el, ql / el
}'
