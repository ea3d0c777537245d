#!/usr/bin/env bash
# The measuring chain against a peer pipeline made of Debian's
# source-extractor and astrometry.net solver, whole processes timed with
# /usr/bin/time in pairs:
#
#   benchmarks/chain/peer_compare.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR (default build) must be configured with
# -DVELMORA_BUILD_BENCHMARKS=ON. WORK_DIR (default a new temporary folder)
# receives the nights, a C: drive for the chain and the peer's files.
# NIGHTS chooses the nights (default "sparse dense five large"), FRAMES the
# number of frames of each night (default its field file's), THREAD_ROWS the
# rows of each night (default "1 all": one thread, all cores), and
# NIGHTS_ONLY=yes leaves out the single steps after the nights.
#
# Every comparison runs its two sides in turn, RUNS times (default 5):
# Velmora, the other side, Velmora, ... Each figure is printed as the median
# over the runs with the smallest and largest value beside it, and each
# ratio as the median of the ratios of the runs taken pair by pair (with
# their range), so that a machine whose speed drifts moves both sides of a
# pair. The load of the machine before and after is printed too.
#
# Printed:
# - the chain per frame on four nights made by the sky generator:
#   sparse (benchmarks/chain/field_4096.txt, three 4096 x 4096 frames, about
#   1700 catalogue stars), dense (field_dense_4096.txt, two frames, about
#   3400), five (field_5000_4096.txt, two frames, about 5000) and large
#   (field_8192.txt, two 8192 x 8192 frames, about 6800). Each on one thread
#   and on all cores: velmora-chain on every frame of the night (star
#   finding, matching, star match file, Spotwell twice, line filter, plate
#   reduction, extractor) against the peer on every frame (source-extractor,
#   the solver on its source list with an index built from the night's own
#   catalogue list, the object's position from the peer's own centroid of
#   the source at the mark, through the solved WCS). The solver runs without
#   its Python steps (line removal and uniformisation of the source list).
#   On one thread both sides run their frames one after another with one
#   thread each. On all cores Velmora runs as it runs for a user (every
#   core), and the peer runs the night's frames side by side, as an observer
#   with a night of frames would, on the same cores: all frames at once
#   (at most one a core), source-extractor on its share of the cores.
#   Wall and CPU seconds per frame, peak memory of the largest process.
#   Targets: CPU <= 1.0 on one thread, wall <= 0.8 on all cores, memory
#   <= 1.5.
# - star finding: reading, display levels and the automatic star search of
#   the sparse night's frame 1 against source-extractor on it, both on one
#   thread and both on all cores.
# - reading: the desktop's FITS reader against a plain read into float32 and
#   against reading the file's bytes from the page cache (target: time
#   <= 1.5), and velmora-chain's reading (the display values and levels,
#   no float frame) against the plain read.
# - Spotwell's outputs on the dense frame 1 with 1 and with 8 threads,
#   compared byte for byte (the script fails when they differ).
# The peer's rows are left out when its programs are not installed (Debian
# packages source-extractor and astrometry.net).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/velmora_peer.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
runs=${RUNS:-5}
tools="$build/benchmarks/chain"
for program in "$build/app/headless/velmora-chain" "$build/tools/skygen/skygen" \
  "$tools/chain_steps" "$tools/plain_read" "$tools/catalogue_table" "$tools/nearest_source"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: build with -DVELMORA_BUILD_BENCHMARKS=ON" >&2
    exit 2
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time (Debian package time)" >&2
  exit 2
fi
peer=yes
for program in source-extractor solve-field build-astrometry-index wcs-xy2rd; do
  command -v "$program" >/dev/null || peer=no
done

# --- measuring -------------------------------------------------------------
# stats: the numbers on standard input as "median min max".
stats() {
  sort -g | awk '{v[NR] = $1} END {if (NR == 0) print 0, 0, 0; else print v[int((NR + 1) / 2)], v[1], v[NR]}'
}
# timed FILE COMMAND...: one run, its "wall cpu peak-kB" appended to FILE.
timed() {
  local file=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$file.last" "$@" >>"$file.out" 2>&1 ||
    echo "warning: $* failed (see $file.out)" >&2
  tail -n 1 "$file.last" | awk '{print $1, $2 + $3, $4}' >>"$file"
}
# paired NAME A B: runs the shell commands A and B in turn RUNS times, the
# shell function prepare_NAME (when there is one) before each A, and sets
# a_wall a_cpu a_memory, b_wall b_cpu b_memory and r_wall r_cpu r_memory
# (the ratios A / B of the pairs), each "median min max".
paired() {
  local name=$1 a=$2 b=$3
  local fa="$work/$name.a" fb="$work/$name.b"
  rm -f "$fa" "$fb" "$fa.out" "$fb.out"
  for _ in $(seq "$runs"); do
    if declare -F "prepare_$name" >/dev/null; then "prepare_$name"; fi
    timed "$fa" bash -c "$a"
    timed "$fb" bash -c "$b"
  done
  figure() { awk -v k="$2" '{print $k}' "$1" | stats; }
  ratios() { paste -d ' ' "$fa" "$fb" | awk -v k="$1" '{if ($(k + 3) > 0) print $k / $(k + 3)}' | stats; }
  a_wall=$(figure "$fa" 1) a_cpu=$(figure "$fa" 2) a_memory=$(figure "$fa" 3)
  b_wall=$(figure "$fb" 1) b_cpu=$(figure "$fb" 2) b_memory=$(figure "$fb" 3)
  r_wall=$(ratios 1) r_cpu=$(ratios 2) r_memory=$(ratios 3)
}
# seconds "median min max" FRAMES: per frame, "median [min-max] s".
seconds() {
  awk -v n="$4" -v m="$1" -v lo="$2" -v hi="$3" 'BEGIN {printf "%.2f [%.2f-%.2f] s", m / n, lo / n, hi / n}'
}
megabytes() {
  awk -v m="$1" -v lo="$2" -v hi="$3" 'BEGIN {printf "%.0f [%.0f-%.0f] MB", m / 1024, lo / 1024, hi / 1024}'
}
ratio() { awk -v m="$1" -v lo="$2" -v hi="$3" 'BEGIN {printf "%.2f [%.2f-%.2f]", m, lo, hi}'; }
rows=()
# row LABEL FRAMES TARGETS: the lines of the last paired comparison, times
# per frame.
row() {
  # shellcheck disable=SC2086
  rows+=("$1 ($3)"
    "$(printf '  Velmora  wall %-22s CPU %-22s peak %s' "$(seconds $a_wall "$2")" \
      "$(seconds $a_cpu "$2")" "$(megabytes $a_memory)")"
    "$(printf '  other    wall %-22s CPU %-22s peak %s' "$(seconds $b_wall "$2")" \
      "$(seconds $b_cpu "$2")" "$(megabytes $b_memory)")"
    "$(printf '  ratios   wall %-22s CPU %-22s peak %s' "$(ratio $r_wall)" "$(ratio $r_cpu)" \
      "$(ratio $r_memory)")")
}
quoted() { printf '%q ' "$@"; }

export VELMORA_DRIVE_C="$work/drive"
mkdir -p "$VELMORA_DRIVE_C"
"$root/scripts/install-programs.sh" "$build" >/dev/null
cores=$(nproc)
echo "medians [min-max] of $runs paired runs; $cores cores; load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"

# The peer's source list columns and its detection filter (source-extractor's
# default 3 x 3 one).
printf 'X_IMAGE\nY_IMAGE\nFLUX_AUTO\nXWIN_IMAGE\nYWIN_IMAGE\n' >"$work/peer.param"
printf 'CONV NORM\n1 2 1\n2 4 2\n1 2 1\n' >"$work/peer.conv"

# make_night NAME FIELD_FILE: the night's frames, lists and object lists,
# made once in the work folder.
make_night() {
  local night="$work/$1" field=$2
  if [ -n "${FRAMES:-}" ]; then
    field="$work/$1.field.txt"
    sed "s/^frames .*/frames       $FRAMES/" "$2" >"$field"
  fi
  if [ ! -f "$night/done" ] || ! cmp -s "$field" "$night/done"; then
    rm -rf "$night"
    "$build/tools/skygen/skygen" "$field" "$night" >/dev/null
    cp "$field" "$night/done"
  fi
}

# --- one night against the peer ----------------------------------------------
# compare_night NAME FIELD_FILE
compare_night() {
  local name=$1 field=$2
  local night="$work/$name"
  make_night "$name" "$field"
  local frames=("$night"/*.fit)
  local count=${#frames[@]}
  local width height
  read -r width height <<<"$(awk '$1 == "size" {print $2, $3}' "$field")"
  local listed
  listed=$(grep -cv '^ *\(Exposure\|Center\|Axis\|camera\|chip\)' "${frames[0]%.fit}.gaia" || true)
  echo "$name night: $count frames of $width x $height, $listed catalogue lines, in $night"

  # Velmora: a fresh copy of the night before every run.
  local drive_night="$VELMORA_DRIVE_C/$name"
  eval "prepare_${name}_1() { rm -rf '$drive_night'; mkdir -p '$drive_night';
    cp '$night'/*.fit '$night'/*.gaia '$night'/*.xy '$drive_night/'; }"
  eval "prepare_${name}_all() { prepare_${name}_1; }"
  local names=()
  for f in "${frames[@]}"; do names+=("C:\\$name\\$(basename "$f")"); done
  local chain
  chain="cd $(quoted "$VELMORA_DRIVE_C/CODE") && exec $(quoted "$build/app/headless/velmora-chain" "${names[@]}")"

  if [ "$peer" != yes ]; then
    for threads in ${THREAD_ROWS:-1 all}; do
      local env="export VELMORA_THREADS=1;"
      [ "$threads" = all ] && env="unset VELMORA_THREADS;"
      paired "${name}_$threads" "$env $chain" "true"
      row "$name chain, $threads thread(s)" "$count" "peer not installed"
    done
    return
  fi

  # The peer: its index of the night's own catalogue list at quad sizes of
  # a tenth to a quarter of the field (not timed: the chain is given its
  # list too).
  local peer_dir="$work/peer_$name"
  mkdir -p "$peer_dir"
  "$tools/catalogue_table" "${frames[0]%.fit}.gaia" "$peer_dir/catalogue.fits" >/dev/null
  printf 'cpulimit 60\nadd_path %s\n' "$peer_dir" >"$peer_dir/peer.cfg"
  local scales="4 5 6"
  [ "$width" -gt 4096 ] && scales="6 7 8"
  for scale in $scales; do
    [ -f "$peer_dir/index-$scale.fits" ] ||
      build-astrometry-index -i "$peer_dir/catalogue.fits" -o "$peer_dir/index-$scale.fits" \
        -E -P "$scale" -S MAG -I "10$scale" -A RA -D DEC >/dev/null 2>&1
    echo "index index-$scale.fits" >>"$peer_dir/peer.cfg"
  done
  # Per frame: the source list, the plate solution (no Python steps: no
  # line removal, no uniformisation), the peer's centroid of the source
  # at the object's mark (0-based in the object list, 1-based in FITS)
  # and its sky position through the solved WCS. On all cores the frames
  # run side by side, each source-extractor on its share of the cores.
  local side_by_side=$((count < cores ? count : cores))
  local share=$((cores / side_by_side))
  for threads in ${THREAD_ROWS:-1 all}; do
    local script="$peer_dir/run_$threads.sh" sextractor_threads=1
    [ "$threads" = all ] && sextractor_threads=$share
    {
      echo "set -e"
      [ "$threads" = all ] && echo "running=0"
      for f in "${frames[@]}"; do
        local base x y
        base=$(basename "${f%.fit}")
        read -r x y <<<"$(awk '{sub(/\r$/, ""); print $(NF - 4) + 1, $(NF - 3) + 1; exit}' "${f%.fit}.xy")"
        [ "$threads" = all ] && echo "("
        echo "source-extractor $(quoted "$f") -c none.sex -CATALOG_NAME $(quoted "$peer_dir/$base.xyls") \
-CATALOG_TYPE FITS_1.0 -PARAMETERS_NAME $(quoted "$work/peer.param") \
-FILTER_NAME $(quoted "$work/peer.conv") -NTHREADS $sextractor_threads -VERBOSE_TYPE QUIET \
-SATUR_LEVEL 65535 -GAIN 1.5"
        echo "solve-field --config $(quoted "$peer_dir/peer.cfg") --no-plots --overwrite --no-verify \
--no-remove-lines --uniformize 0 --new-fits none --index-xyls none --rdls none --corr none --match none \
--x-column X_IMAGE --y-column Y_IMAGE --sort-column FLUX_AUTO --width $width --height $height \
--scale-units arcsecperpix --scale-low 1.3 --scale-high 1.7 --dir $(quoted "$peer_dir/$base") \
$(quoted "$peer_dir/$base.xyls") >/dev/null"
        echo "read -r cx cy <<<\"\$($(quoted "$tools/nearest_source" "$peer_dir/$base.xyls") $x $y 5)\""
        echo "wcs-xy2rd -w $(quoted "$peer_dir/$base/$base.wcs") -x \"\$cx\" -y \"\$cy\""
        if [ "$threads" = all ]; then
          echo ") >$(quoted "$peer_dir/$base.out") 2>&1 &"
          echo "running=\$((running + 1)); if [ \$running -ge $side_by_side ]; then wait -n; running=\$((running - 1)); fi"
        fi
      done
      if [ "$threads" = all ]; then
        echo "wait"
        echo "cat $(for f in "${frames[@]}"; do quoted "$peer_dir/$(basename "${f%.fit}").out"; done)"
      fi
    } >"$script"
    local env="export VELMORA_THREADS=1;"
    [ "$threads" = all ] && env="unset VELMORA_THREADS;"
    paired "${name}_$threads" "$env $chain" "bash $(quoted "$script")"
    local target="targets: CPU 1.0, memory 1.5"
    [ "$threads" = all ] && target="targets: wall 0.8 against $side_by_side frames side by side, memory 1.5"
    row "$name chain, $threads thread(s)" "$count" "$target"
    grep -q "VLM0001" "$drive_night/mpc_local.mpc" ||
      echo "warning: the chain reported no position of the object on the $name night" >&2
    grep -q "RA,Dec" "$work/${name}_$threads.b.out" ||
      echo "warning: the peer gave no position of the object on the $name night" >&2
  done
}

for night in ${NIGHTS:-sparse dense five large}; do
  case $night in
    sparse) compare_night sparse "$root/benchmarks/chain/field_4096.txt" ;;
    dense) compare_night dense "$root/benchmarks/chain/field_dense_4096.txt" ;;
    five) compare_night five "$root/benchmarks/chain/field_5000_4096.txt" ;;
    large) compare_night large "$root/benchmarks/chain/field_8192.txt" ;;
    *) echo "unknown night $night (sparse, dense, five, large)" >&2 && exit 2 ;;
  esac
done

if [ "${NIGHTS_ONLY:-no}" = yes ]; then
  echo
  echo "per frame: median [min-max] of $runs runs; ratios Velmora / other, pair by pair"
  for line in "${rows[@]}"; do echo "$line"; done
  echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  exit 0
fi

# --- single steps on the sparse frame 1 --------------------------------------
make_night sparse "$root/benchmarks/chain/field_4096.txt"
first="$work/sparse/peer_01.fit"
if [ "$peer" = yes ]; then
  for threads in 1 all; do
    sextractor_threads=1 env="VELMORA_THREADS=1"
    [ "$threads" = all ] && sextractor_threads=0 env="VELMORA_THREADS=$cores"
    paired "find_$threads" "$env $(quoted "$tools/chain_steps" find "$first")" \
      "source-extractor $(quoted "$first") -c none.sex -CATALOG_NAME $(quoted "$work/first.xyls") \
-CATALOG_TYPE FITS_1.0 -PARAMETERS_NAME $(quoted "$work/peer.param") \
-FILTER_NAME $(quoted "$work/peer.conv") -NTHREADS $sextractor_threads -VERBOSE_TYPE QUIET \
-SATUR_LEVEL 65535 -GAIN 1.5"
    row "star finding, frame 1, $threads thread(s)" 1 "targets: CPU 1.0, memory 1.5"
  done
fi
paired read "$(quoted "$tools/chain_steps" read "$first")" "$(quoted "$tools/plain_read" "$first")"
row "desktop reading / plain read" 1 "target: wall 1.5"
paired open "$(quoted "$tools/chain_steps" open "$first")" "$(quoted "$tools/plain_read" "$first")"
row "chain reading and levels / plain read" 1 "no float frame"
paired cache "$(quoted "$tools/chain_steps" read "$first")" "dd if=$(quoted "$first") of=/dev/null bs=4M"
row "reading / page cache" 1 "the file's bytes only"

# --- Spotwell on 1 and on 8 threads --------------------------------------------
# The star match file of the dense frame 1 comes from a chain run on it.
make_night dense "$root/benchmarks/chain/field_dense_4096.txt"
dense_first="$work/dense/dense_01.fit"
base=$(basename "${dense_first%.fit}")
if [ ! -f "$VELMORA_DRIVE_C/dense/$base.shf" ]; then
  prepare_dense_1 2>/dev/null || {
    rm -rf "$VELMORA_DRIVE_C/dense" && mkdir -p "$VELMORA_DRIVE_C/dense" &&
      cp "$work/dense"/*.fit "$work/dense"/*.gaia "$work/dense"/*.xy "$VELMORA_DRIVE_C/dense/"
  }
  (cd "$VELMORA_DRIVE_C/CODE" && "$build/app/headless/velmora-chain" "C:\\dense\\$base.fit" >/dev/null)
fi
identical=yes
for threads in 1 8; do
  dir="$work/spotwell_$threads"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$dense_first" "${dense_first%.fit}.xy" "$VELMORA_DRIVE_C/dense/$base.shf" "$dir/"
  (cd "$dir" && VELMORA_THREADS=$threads "$build/centroid/Spotwell" "$base.shf" >out1.txt 2>err1.txt &&
    VELMORA_THREADS=$threads "$build/centroid/Spotwell" "$base.cnt" >out2.txt 2>err2.txt)
done
for file in "$work/spotwell_1"/*; do
  cmp -s "$file" "$work/spotwell_8/$(basename "$file")" || {
    identical=no
    echo "Spotwell on 1 and 8 threads: $(basename "$file") differs" >&2
  }
done

# --- the figures -------------------------------------------------------------
echo
echo "per frame: median [min-max] of $runs runs; ratios Velmora / other, pair by pair"
for line in "${rows[@]}"; do echo "$line"; done
echo "Spotwell outputs on 1 and 8 threads identical: $identical"
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
[ "$identical" = yes ]
