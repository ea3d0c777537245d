#!/usr/bin/env bash
# Runs velmora-chain on the versions that "stars_benchmark sweep" wrote
# (VELMORA_SWEEP_VERSIONS) and compares each frame's matching with the
# sweep's: the chain must accept what the sweep found right and refuse what
# it refused; every frame whose version lies inside the tolerances must be
# matched, none outside them.
#   benchmarks/stars/sweep_chain.sh BUILD_DIR VERSIONS_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR VERSIONS_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
versions=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
chain=$(find "$build" -path '*/CMakeFiles' -prune -o -type f -executable -name velmora-chain \
  -print | head -n 1)
[ -n "$chain" ] || { echo "velmora-chain is not built in $build" >&2; exit 2; }

status=0
for tolerances in default wide; do
  folder="$versions/$tolerances"
  [ -f "$folder/outcomes.txt" ] || continue
  drive="$versions/$tolerances.drive"
  rm -rf "$drive"
  mkdir -p "$drive"
  VELMORA_DRIVE_C="$drive" "$here/../../scripts/install-programs.sh" "$build" >/dev/null
  cp "$folder/pellucor.ini" "$drive/CODE/pellucor.ini"
  log="$versions/$tolerances.chain.txt"
  (cd "$drive/CODE" && VELMORA_DRIVE_C="$drive" "$chain" "$folder"/*.fit) >"$log" 2>&1 || true
  agree=0 disagree=0 missed=0 outside=0
  while read -r frame expected outcome name; do
    line=$(grep -F "$frame.fit: " "$log" | head -n 1 || true)
    case "$line" in
      *", matched ("*) verdict=accepted ;;
      "") verdict=absent ;;
      *) verdict=refused ;;
    esac
    sweep=refused
    [ "$outcome" = right ] || [ "$outcome" = wrong ] && sweep=accepted
    if [ "$verdict" = "$sweep" ]; then
      agree=$((agree + 1))
    else
      disagree=$((disagree + 1))
      echo "$tolerances $frame ($name): sweep $outcome, chain: ${line:-no line}"
    fi
    [ "$expected" = right ] && [ "$verdict" != accepted ] && missed=$((missed + 1))
    [ "$expected" = refused ] && [ "$verdict" = accepted ] && outside=$((outside + 1))
  done <"$folder/outcomes.txt"
  echo "$tolerances tolerances: $agree frames as the sweep, $disagree not;" \
    "$missed refused inside the tolerances, $outside accepted outside them"
  [ $disagree -eq 0 ] && [ $missed -eq 0 ] && [ $outside -eq 0 ] || status=1
done
exit $status
