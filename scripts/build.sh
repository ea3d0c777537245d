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
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # The test programs read precompiled headers, which the cache takes only
  # when told that the headers' defines and time macros need not be hashed
  # apart from the header itself.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
fi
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
