#!/usr/bin/env bash
# Makes docs/screenshot.png: Velmora with the sample night open, drawn on
# the offscreen platform (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELMORA_BUILD_DIR:-build}
scripts/build.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELMORA_DRIVE_C="$work/drive_c"
mkdir -p "$VELMORA_DRIVE_C/CODE" docs
scripts/make-sample-night.sh "$build_dir" "$VELMORA_DRIVE_C/night1" >/dev/null
root=$(pwd)
cd "$VELMORA_DRIVE_C/CODE"
XDG_CONFIG_HOME="$work/config" "$root/$build_dir/tools/screenshot/velmora_screenshot" \
  "$root/docs/screenshot.png" 'C:\night1\night1_01.fit' 'C:\night1\night1_02.fit'
echo "wrote docs/screenshot.png"
