#!/usr/bin/env bash
# The main job: installs what is missing, builds, prepares the C root (the
# console programs and a default centroid.setup in C:\CODE, the sample night
# in C:\night1) and starts Velmora on the sample night. Without a display it
# runs the measuring chain on the sample night and prints the MPC report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the programs this job runs: the tests are built by the test command.
targets="velmora-chain Spotwell gridfix1 gridfix2 gridfix3 pellucor1 pellucor2 batchrun sample_night"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  targets="$targets Velmora"
fi
VELMORA_TARGETS=$targets scripts/build.sh
build_dir=$(cd "${VELMORA_BUILD_DIR:-build}" && pwd)
export VELMORA_DRIVE_C=${VELMORA_DRIVE_C:-$HOME/.local/share/velmora/drive_c}
mkdir -p "$VELMORA_DRIVE_C"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build_dir/app/ui/Velmora" ]; then
  scripts/install-programs.sh "$build_dir" >/dev/null
  scripts/make-sample-night.sh "$build_dir" "$VELMORA_DRIVE_C/night1" >/dev/null
  # C:\CODE is the start folder: the default settings name the programs there.
  cd "$VELMORA_DRIVE_C/CODE"
  exec "$build_dir/app/ui/Velmora" 'C:\night1\night1_01.fit'
fi

exec scripts/run-chain.sh "$build_dir"
