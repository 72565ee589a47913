#!/usr/bin/env bash
# Rewrites the golden job streams (tests/fixtures/golden/<case>.prn) from what the current
# build prints, after a deliberate change of the output:
#   scripts/update-golden.sh [preset]        (default preset: "default")
# It builds the preset, writes every case's masked stream, then compares twice more on fresh
# machines, so a value that still differs between runs fails here rather than later in CI, and
# names files that no case writes any more. Review the diff it points at before committing.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
golden_dir=tests/fixtures/golden
tests="build/$preset/tests/e2e/golden_tests"
filter='Jobs/GoldenJobStreams.*'

scripts/build.sh "$preset"
if [[ ! -x "$tests" ]]; then
  echo "update-golden: $tests was not built" >&2
  exit 1
fi
mkdir -p "$golden_dir"

echo "update-golden: writing the expected streams"
if ! QV_UPDATE_GOLDEN=1 "$tests" --gtest_filter="$filter" --gtest_brief=1; then
  echo "update-golden: a job failed; files of the cases that passed were rewritten" >&2
  exit 1
fi

for pass in 1 2; do
  echo "update-golden: comparing on fresh machines (pass $pass of 2)"
  if ! "$tests" --gtest_filter="$filter" --gtest_brief=1; then
    echo "update-golden: a later run printed other bytes: a value that differs between runs is" >&2
    echo "not masked (tests/e2e/golden_mask.cpp). The files written are not stable." >&2
    exit 1
  fi
done

# The cases as the test names them ("  OutputIsTheExpectedStream/<case>  # GetParam() = ...").
cases=$("$tests" --gtest_filter="$filter" --gtest_list_tests |
        sed -n 's|^  OutputIsTheExpectedStream/\([A-Za-z0-9_]*\).*|\1|p')
for file in "$golden_dir"/*.prn; do
  [[ -e "$file" ]] || continue
  if ! grep -qx "$(basename "$file" .prn)" <<<"$cases"; then
    echo "update-golden: no case writes $file any more; remove it with git rm" >&2
  fi
done

git status --short -- "$golden_dir"
git --no-pager diff --stat -- "$golden_dir"
echo "update-golden: review every changed byte with: git diff -- $golden_dir"
