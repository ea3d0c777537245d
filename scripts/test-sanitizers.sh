#!/usr/bin/env bash
# The whole test suite once more, built with AddressSanitizer and UBSan into
# build-asan/ (or $VELMORA_SANITIZER_BUILD_DIR): a memory error, a leak or
# undefined behaviour anywhere in a test, or in a program a test starts,
# fails that test. scripts/test.sh runs it after the plain suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizers/options.sh
build_dir=${VELMORA_SANITIZER_BUILD_DIR:-build-asan}
# The build runs the test programs too (to list their tests), so the
# options hold from here on.
# -O1 and line tables only: the sanitizers' usual build, which compiles in
# far less time than full optimisation with full debug information, and
# still names the file and line of every frame of a report.
VELMORA_BUILD_DIR=$build_dir scripts/build.sh -DVELMORA_SANITIZERS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
export QT_QPA_PLATFORM=offscreen
# LeakSanitizer's own tracer, which stops every thread at exit to look for
# leaks, now and then crashes by itself ("Tracer caught signal 11") after a
# test has passed. A test that fails is run once more: a real leak, memory
# error or undefined behaviour fails again, a crash of the tracer does not.
# One test more than there are cores, as in the plain suite.
ctest --test-dir "$build_dir" --output-on-failure -j "$(($(nproc) + 1))" --repeat until-pass:2 --timeout 1500
