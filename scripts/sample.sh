#!/usr/bin/env bash
# The main job on the bundled sample: builds, creates the sample machine and shows its printer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default >/dev/null
machine="${QV_SAMPLE_MACHINE:-build/sample-machine}"
rm -rf "$machine"
tools=build/default/tools
"$tools/qvmachine/qvmachine" create "$machine"
"$tools/qvmachine/qvmachine" import "$machine" examples/qv-c4550.json
"$tools/qvmachine/qvmachine" show "$machine" "QV C4550 PS"
