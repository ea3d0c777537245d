#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite headless,
# then builds it again with AddressSanitizer and UBSan and runs it once more
# (scripts/test-sanitizers.sh; VELMORA_SANITIZERS=0 leaves that out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# A test that hangs fails after 15 minutes instead of holding the run up
# (the longest, killing chains at each step, take about a minute and a half).
ctest --test-dir "${VELMORA_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 900
if [ "${VELMORA_SANITIZERS:-1}" != 0 ]; then
  scripts/test-sanitizers.sh
fi
