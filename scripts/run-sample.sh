#!/usr/bin/env bash
# The main job: installs what is missing, builds, prepares the C root and
# runs Velmora on the bundled sample night. Without a display it runs the
# measuring chain on the sample night and prints the MPC report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${VELMORA_BUILD_DIR:-build}
export VELMORA_DRIVE_C=${VELMORA_DRIVE_C:-$HOME/.local/share/velmora/drive_c}
mkdir -p "$VELMORA_DRIVE_C"

if [ -x scripts/install-programs.sh ]; then
  scripts/install-programs.sh "$build_dir"
fi

if [ -n "${DISPLAY:-}" ] && [ -x "$build_dir/app/Velmora" ]; then
  night="$VELMORA_DRIVE_C/sample_night"
  [ -x scripts/make-sample-night.sh ] && scripts/make-sample-night.sh "$build_dir" "$night"
  cd "$VELMORA_DRIVE_C"
  exec "$OLDPWD/$build_dir/app/Velmora" "$@"
fi

if [ -x scripts/run-chain.sh ]; then
  exec scripts/run-chain.sh "$build_dir"
fi

echo "Built. The measuring chain is not part of this build yet; nothing was measured."
echo "Built programs:"
find "$build_dir" -maxdepth 2 -type f -executable \( -name 'Velmora' -o -name 'Spotwell' -o -name 'Gridfix*' -o -name 'pellucor*' \) | sort
