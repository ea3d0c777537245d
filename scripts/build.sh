#!/usr/bin/env bash
# Configures and builds into build/ (or $VELMORA_BUILD_DIR): everything, or
# only the targets named in $VELMORA_TARGETS (separated by blanks).
#   scripts/build.sh [CMAKE_OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELMORA_BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# A compiler cache, when the machine has one, makes rebuilds in several
# checkouts cheap; the build is the same without it.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Configure every time: a subsystem folder counts once it has a CMakeLists.txt.
if [ -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" "$@" >/dev/null
else
  cmake -S . -B "$build_dir" "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
targets=()
if [ -n "${VELMORA_TARGETS:-}" ]; then
  read -r -a names <<<"$VELMORA_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
