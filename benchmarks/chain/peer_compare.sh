#!/usr/bin/env bash
# The measuring chain on 4096 x 4096 nights against a peer pipeline made of
# Debian's source-extractor and astrometry.net solver, whole processes timed
# with /usr/bin/time in pairs:
#
#   benchmarks/chain/peer_compare.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR (default build) must be configured with
# -DVELMORA_BUILD_BENCHMARKS=ON. WORK_DIR (default a new temporary folder)
# receives the nights, a C: drive for the chain and the peer's files.
#
# Every comparison runs its two sides in turn, RUNS times (default 5):
# Velmora, the other side, Velmora, ... Each figure is the median over the
# runs, and each ratio the median of the ratios of the runs taken pair by
# pair, so that a machine whose speed drifts moves both sides of a pair.
#
# Printed:
# - the chain per frame on a sparse night (benchmarks/chain/field_4096.txt,
#   three frames, about 1700 catalogue stars) and on a dense one
#   (field_dense_4096.txt, two frames, about 3400 catalogue stars), each on
#   one thread and on all threads: velmora-chain on every frame of the night
#   (star finding, matching, star match file, Spotwell twice, line filter,
#   plate reduction, extractor) against the peer on every frame
#   (source-extractor with the same number of threads, the solver on its
#   source list with an index built from the night's own catalogue list, the
#   object's position from the peer's own centroid of the source at the mark,
#   through the solved WCS). The solver runs without its Python steps (line
#   removal and uniformisation of the source list). Wall and CPU seconds per
#   frame, peak memory of the largest process. Targets: time <= 1.0 on one
#   thread and <= 0.5 on all threads, memory <= 1.5.
# - star finding: reading, display levels and the automatic star search of
#   the sparse night's frame 1 against source-extractor on it.
# - reading: the FITS reader against a plain read into float32 and against
#   reading the file's bytes from the page cache. Target: time <= 1.5.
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
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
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
# a_wall a_cpu a_memory, b_wall b_cpu b_memory (medians) and r_wall r_cpu
# r_memory (medians of the pairs' ratios A / B).
paired() {
  local name=$1 a=$2 b=$3
  local fa="$work/$name.a" fb="$work/$name.b"
  rm -f "$fa" "$fb" "$fa.out" "$fb.out"
  for _ in $(seq "$runs"); do
    if declare -F "prepare_$name" >/dev/null; then "prepare_$name"; fi
    timed "$fa" bash -c "$a"
    timed "$fb" bash -c "$b"
  done
  middle() { awk -v k="$2" '{print $k}' "$1" | median; }
  ratios() { paste -d ' ' "$fa" "$fb" | awk -v k="$1" '{if ($(k + 3) > 0) print $k / $(k + 3)}' | median; }
  a_wall=$(middle "$fa" 1) a_cpu=$(middle "$fa" 2) a_memory=$(middle "$fa" 3)
  b_wall=$(middle "$fb" 1) b_cpu=$(middle "$fb" 2) b_memory=$(middle "$fb" 3)
  r_wall=$(ratios 1) r_cpu=$(ratios 2) r_memory=$(ratios 3)
}
per() { awk -v t="$1" -v n="$2" 'BEGIN {print t / n}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
rows=()
# row LABEL FRAMES TARGETS: a line of the last paired comparison, times per frame.
row() {
  rows+=("$(printf '%-30s %7.2f s %7.2f s %5s MB | %7.2f s %7.2f s %5s MB | %5.2f %5.2f %5.2f  (%s)' \
    "$1" "$(per "$a_wall" "$2")" "$(per "$a_cpu" "$2")" "$(mb "$a_memory")" \
    "$(per "$b_wall" "$2")" "$(per "$b_cpu" "$2")" "$(mb "$b_memory")" \
    "$r_wall" "$r_cpu" "$r_memory" "$3")")
}
quoted() { printf '%q ' "$@"; }

export VELMORA_DRIVE_C="$work/drive"
mkdir -p "$VELMORA_DRIVE_C"
"$root/scripts/install-programs.sh" "$build" >/dev/null
cores=$(nproc)
echo "medians of $runs paired runs; $cores cores"

# --- one night against the peer ----------------------------------------------
# compare_night NAME FIELD_FILE
compare_night() {
  local name=$1 field=$2
  local night="$work/$name"
  if [ ! -f "$night/done" ]; then
    rm -rf "$night"
    "$build/tools/skygen/skygen" "$field" "$night" >/dev/null
    touch "$night/done"
  fi
  local frames=("$night"/*.fit)
  local count=${#frames[@]}
  local listed
  listed=$(grep -cv '^ *\(Exposure\|Center\|Axis\|camera\|chip\)' "${frames[0]%.fit}.gaia" || true)
  echo "$name night: $count frames of 4096 x 4096, $listed catalogue lines, in $night"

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
    for threads in 1 all; do
      local env="export VELMORA_THREADS=1;"
      [ "$threads" = all ] && env="unset VELMORA_THREADS;"
      paired "${name}_$threads" "$env $chain" "true"
      row "$name chain, $threads thread(s)" "$count" "peer not installed"
    done
    return
  fi

  # The peer: its index of the night's own catalogue list at the quad sizes
  # of a 1.7 degree field (not timed: the chain is given its list too).
  local peer_dir="$work/peer_$name"
  mkdir -p "$peer_dir"
  printf 'X_IMAGE\nY_IMAGE\nFLUX_AUTO\nXWIN_IMAGE\nYWIN_IMAGE\n' >"$peer_dir/peer.param"
  printf 'CONV NORM\n1 2 1\n2 4 2\n1 2 1\n' >"$peer_dir/peer.conv"
  "$tools/catalogue_table" "${frames[0]%.fit}.gaia" "$peer_dir/catalogue.fits" >/dev/null
  printf 'cpulimit 60\nadd_path %s\n' "$peer_dir" >"$peer_dir/peer.cfg"
  for scale in 4 5 6; do
    build-astrometry-index -i "$peer_dir/catalogue.fits" -o "$peer_dir/index-$scale.fits" \
      -E -P "$scale" -S MAG -I "10$scale" -A RA -D DEC >/dev/null 2>&1
    echo "index index-$scale.fits" >>"$peer_dir/peer.cfg"
  done
  # Per frame: the source list, the plate solution (no Python steps: no
  # line removal, no uniformisation), the peer's centroid of the source
  # at the object's mark (0-based in the object list, 1-based in FITS)
  # and its sky position through the solved WCS.
  for threads in 1 all; do
    local script="$peer_dir/run_$threads.sh" sextractor_threads=1
    [ "$threads" = all ] && sextractor_threads=0
    {
      echo "set -e"
      for f in "${frames[@]}"; do
        local base x y
        base=$(basename "${f%.fit}")
        read -r x y <<<"$(awk '{sub(/\r$/, ""); print $(NF - 4) + 1, $(NF - 3) + 1; exit}' "${f%.fit}.xy")"
        echo "source-extractor $(quoted "$f") -c none.sex -CATALOG_NAME $(quoted "$peer_dir/$base.xyls") \
-CATALOG_TYPE FITS_1.0 -PARAMETERS_NAME $(quoted "$peer_dir/peer.param") \
-FILTER_NAME $(quoted "$peer_dir/peer.conv") -NTHREADS $sextractor_threads -VERBOSE_TYPE QUIET \
-SATUR_LEVEL 65535 -GAIN 1.5"
        echo "solve-field --config $(quoted "$peer_dir/peer.cfg") --no-plots --overwrite --no-verify \
--no-remove-lines --uniformize 0 --new-fits none --index-xyls none --rdls none --corr none --match none \
--x-column X_IMAGE --y-column Y_IMAGE --sort-column FLUX_AUTO --width 4096 --height 4096 \
--scale-units arcsecperpix --scale-low 1.3 --scale-high 1.7 --dir $(quoted "$peer_dir/$base") \
$(quoted "$peer_dir/$base.xyls") >/dev/null"
        echo "read -r cx cy <<<\"\$($(quoted "$tools/nearest_source" "$peer_dir/$base.xyls") $x $y 5)\""
        echo "wcs-xy2rd -w $(quoted "$peer_dir/$base/$base.wcs") -x \"\$cx\" -y \"\$cy\""
      done
    } >"$script"
    local env="export VELMORA_THREADS=1;"
    [ "$threads" = all ] && env="unset VELMORA_THREADS;"
    paired "${name}_$threads" "$env $chain" "bash $(quoted "$script")"
    local target="targets 1.0 time, 1.5 memory"
    [ "$threads" = all ] && target="targets 0.5 time, 1.5 memory"
    row "$name chain, $threads thread(s)" "$count" "$target"
    grep -q "VLM0001" "$drive_night/mpc_local.mpc" ||
      echo "warning: the chain reported no position of the object on the $name night" >&2
    grep -q "RA,Dec" "$work/${name}_$threads.b.out" ||
      echo "warning: the peer gave no position of the object on the $name night" >&2
  done
}

compare_night sparse "$root/benchmarks/chain/field_4096.txt"
compare_night dense "$root/benchmarks/chain/field_dense_4096.txt"

# --- single steps on the sparse frame 1 --------------------------------------
first="$work/sparse/peer_01.fit"
if [ "$peer" = yes ]; then
  paired find "$(quoted "$tools/chain_steps" find "$first")" \
    "source-extractor $(quoted "$first") -c none.sex -CATALOG_NAME $(quoted "$work/first.xyls") \
-CATALOG_TYPE FITS_1.0 -PARAMETERS_NAME $(quoted "$work/peer_sparse/peer.param") \
-FILTER_NAME $(quoted "$work/peer_sparse/peer.conv") -NTHREADS 1 -VERBOSE_TYPE QUIET \
-SATUR_LEVEL 65535 -GAIN 1.5"
  row "star finding, frame 1" 1 "targets 1.0, 1.0"
fi
paired read "$(quoted "$tools/chain_steps" read "$first")" "$(quoted "$tools/plain_read" "$first")"
row "reading / plain read" 1 "target 1.5 time"
paired cache "$(quoted "$tools/chain_steps" read "$first")" "dd if=$(quoted "$first") of=/dev/null bs=4M"
row "reading / page cache" 1 "the file's bytes only"

# --- Spotwell on 1 and on 8 threads --------------------------------------------
dense_first="$work/dense/dense_01.fit"
base=$(basename "${dense_first%.fit}")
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
printf '%-30s %27s | %27s | %17s\n' "per frame" "Velmora (wall, CPU, peak)" \
  "other (wall, CPU, peak)" "ratios wall CPU mem"
for line in "${rows[@]}"; do echo "$line"; done
echo "Spotwell outputs on 1 and 8 threads identical: $identical"
[ "$identical" = yes ]
