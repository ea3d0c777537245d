#!/usr/bin/env bash
# The measuring chain on the sample night without a window: installs the
# console programs into C:\CODE, copies the sample night to C:\night1, runs
# velmora-chain there with C:\CODE as the start folder and prints the report.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(cd "${1:-build}" && pwd)
export VELMORA_DRIVE_C=${VELMORA_DRIVE_C:-$HOME/.local/share/velmora/drive_c}
scripts/install-programs.sh "$build_dir" >/dev/null
night="$VELMORA_DRIVE_C/night1"
scripts/make-sample-night.sh "$build_dir" "$night" >/dev/null
# A fresh report for this run; the images and their lists stay.
rm -f "$night"/*.shf "$night"/*.cnt "$night"/*.ast* "$night"/*.mpc "$night"/*.log
frames=()
for f in "$night"/*.fit; do frames+=("C:\\night1\\$(basename "$f")"); done
cd "$VELMORA_DRIVE_C/CODE"
"$build_dir/app/headless/velmora-chain" "${frames[@]}"
