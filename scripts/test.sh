#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite headless,
# then builds it again with AddressSanitizer and UBSan and runs it once more
# (scripts/test-sanitizers.sh; VELMORA_SANITIZERS=0 leaves that out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The programs keep their optimisation; of the debug information the tests
# need the line tables alone (a failure names its file and line), which
# compile in a quarter less time than the full debug information.
scripts/build.sh "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
export QT_QPA_PLATFORM=offscreen
# One test more than there are cores: about a third of the plain suite's
# time is spent waiting on the programs and files the tests drive.
# A test that hangs fails after 15 minutes instead of holding the run up
# (the longest, killing chains at each step, take about a minute and a half).
ctest --test-dir "${VELMORA_BUILD_DIR:-build}" --output-on-failure -j "$(($(nproc) + 1))" --timeout 900
if [ "${VELMORA_SANITIZERS:-1}" != 0 ]; then
  scripts/test-sanitizers.sh
fi
