#!/usr/bin/env bash
# The measuring chain on a 4096 x 4096 night against a peer pipeline made of
# Debian's source-extractor and astrometry.net solver, whole processes timed
# with /usr/bin/time, each figure the median of RUNS runs (default 3):
#
#   benchmarks/chain/peer_compare.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR (default build) must be configured with
# -DVELMORA_BUILD_BENCHMARKS=ON. WORK_DIR (default a new temporary folder)
# receives the night, a C: drive for the chain and the peer's files.
#
# Printed:
# - the chain per frame: velmora-chain on every frame of the night (star
#   finding, matching, star match file, Spotwell twice, line filter, plate
#   reduction, extractor) against the peer per frame (source-extractor, the
#   solver on its list with an index built from the night's own catalogue
#   list, the object's pixel position through the solved WCS), each peer
#   step a plain single-threaded command; wall and CPU seconds, peak memory
#   of the largest process, ratios. Targets: time <= 1.0, memory <= 1.5.
# - star finding: reading, display conversion and the automatic star search
#   of frame 1 against source-extractor on it. Targets: 1.0 and 1.0.
# - reading: the FITS reader against a plain read into float32 and against
#   reading the file's bytes from the page cache. Target: time <= 1.5.
# - Spotwell's outputs on frame 1 with 1 and with 8 threads, compared byte
#   for byte (the script fails when they differ).
# The peer's rows are left out when its programs are not installed (Debian
# packages source-extractor and astrometry.net).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/velmora_peer.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
runs=${RUNS:-3}
tools="$build/benchmarks/chain"
for program in "$build/app/headless/velmora-chain" "$build/tools/skygen/skygen" \
  "$tools/chain_steps" "$tools/plain_read" "$tools/catalogue_table"; do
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

# --- measuring -----------------------------------------------------------
# measure NAME COMMAND...: runs the command RUNS times (output to
# $work/NAME.out), each after the shell function prepare_NAME when there is
# one, and sets wall, cpu (user + system) and memory (peak resident kB) to
# the medians.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
measure() {
  local name=$1
  shift
  local times="$work/$name.times"
  : >"$times"
  for _ in $(seq "$runs"); do
    if declare -F "prepare_$name" >/dev/null; then "prepare_$name"; fi
    /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>&1
    tail -n 1 "$work/$name.time" >>"$times"
  done
  wall=$(awk '{print $1}' "$times" | median)
  cpu=$(awk '{print $2 + $3}' "$times" | median)
  memory=$(awk '{print $4}' "$times" | median)
}
# A step made of several commands: their times add up, the memory is the
# largest one's.
total_wall=0 total_cpu=0 total_memory=0
add_step() {
  total_wall=$(awk -v a="$total_wall" -v b="$wall" 'BEGIN {print a + b}')
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN {print a + b}')
  total_memory=$((memory > total_memory ? memory : total_memory))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
row() {  # label, our wall, cpu, memory kB, peer wall, cpu, memory kB, targets
  printf '%-26s %8.2f s %7.2f s %6s MB | %8.2f s %7.2f s %6s MB | %6s %6s %6s  (%s)\n' \
    "$1" "$2" "$3" "$(mb "$4")" "$5" "$6" "$(mb "$7")" "$(ratio "$2" "$5")" "$(ratio "$3" "$6")" \
    "$(ratio "$4" "$7")" "$8"
}

# --- the night -----------------------------------------------------------
night="$work/night"
if [ ! -f "$night/peer_01.fit" ]; then
  "$build/tools/skygen/skygen" "$root/benchmarks/chain/field_4096.txt" "$night" >/dev/null
fi
frames=("$night"/peer_*.fit)
count=${#frames[@]}
echo "night: $count frames of 4096 x 4096 in $night; medians of $runs runs; $(nproc) cores"

# --- Velmora's chain -----------------------------------------------------
export VELMORA_DRIVE_C="$work/drive"
mkdir -p "$VELMORA_DRIVE_C"
"$root/scripts/install-programs.sh" "$build" >/dev/null
prepare_chain() {  # a fresh copy of the night for every run
  rm -rf "$VELMORA_DRIVE_C/night"
  mkdir -p "$VELMORA_DRIVE_C/night"
  cp "$night"/*.fit "$night"/*.gaia "$night"/*.xy "$VELMORA_DRIVE_C/night/"
}
names=()
for f in "${frames[@]}"; do names+=("C:\\night\\$(basename "$f")"); done
measure chain env -C "$VELMORA_DRIVE_C/CODE" "$build/app/headless/velmora-chain" "${names[@]}"
chain_wall=$(awk -v t="$wall" -v n="$count" 'BEGIN {print t / n}')
chain_cpu=$(awk -v t="$cpu" -v n="$count" 'BEGIN {print t / n}')
chain_memory=$memory
grep -q "VLM0001" "$VELMORA_DRIVE_C/night/mpc_local.mpc" ||
  echo "warning: the chain reported no position of the object" >&2

# --- the peer pipeline ---------------------------------------------------
peer_dir="$work/peer"
if [ "$peer" = yes ]; then
  mkdir -p "$peer_dir"
  printf 'X_IMAGE\nY_IMAGE\nFLUX_AUTO\n' >"$peer_dir/peer.param"
  printf 'CONV NORM\n1 2 1\n2 4 2\n1 2 1\n' >"$peer_dir/peer.conv"
  # The index of the night's own stars, at the quad sizes of a 1.7 degree
  # field (not timed: the chain is given its catalogue list too).
  "$tools/catalogue_table" "${frames[0]%.fit}.gaia" "$peer_dir/catalogue.fits" >/dev/null
  printf 'cpulimit 60\nadd_path %s\n' "$peer_dir" >"$peer_dir/peer.cfg"
  for scale in 4 5 6; do
    build-astrometry-index -i "$peer_dir/catalogue.fits" -o "$peer_dir/index-$scale.fits" \
      -E -P "$scale" -S MAG -I "10$scale" -A RA -D DEC >/dev/null 2>&1
    echo "index index-$scale.fits" >>"$peer_dir/peer.cfg"
  done
  # source-extractor's settings besides the image and the list it writes.
  extract=(-c none.sex -CATALOG_TYPE FITS_1.0 -PARAMETERS_NAME "$peer_dir/peer.param"
    -FILTER_NAME "$peer_dir/peer.conv" -NTHREADS 1 -VERBOSE_TYPE QUIET -SATUR_LEVEL 65535
    -GAIN 1.5)
  peer_wall=0 peer_cpu=0 peer_memory=0
  for f in "${frames[@]}"; do
    base=$(basename "${f%.fit}")
    total_wall=0 total_cpu=0 total_memory=0
    measure "peer_extract_$base" source-extractor "$f" -CATALOG_NAME "$peer_dir/$base.xyls" \
      "${extract[@]}"
    add_step
    measure "peer_solve_$base" solve-field --config "$peer_dir/peer.cfg" --no-plots --overwrite \
      --no-verify --x-column X_IMAGE --y-column Y_IMAGE --sort-column FLUX_AUTO \
      --width 4096 --height 4096 --scale-units arcsecperpix --scale-low 1.3 --scale-high 1.7 \
      --dir "$peer_dir/$base" "$peer_dir/$base.xyls"
    add_step
    # The object's position (0-based in the object list, 1-based for FITS).
    read -r x y <<<"$(awk '{sub(/\r$/, ""); print $(NF - 4) + 1, $(NF - 3) + 1; exit}' "${f%.fit}.xy")"
    measure "peer_object_$base" wcs-xy2rd -w "$peer_dir/$base/$base.wcs" -x "$x" -y "$y"
    add_step
    peer_wall=$(awk -v a="$peer_wall" -v b="$total_wall" 'BEGIN {print a + b}')
    peer_cpu=$(awk -v a="$peer_cpu" -v b="$total_cpu" 'BEGIN {print a + b}')
    peer_memory=$((total_memory > peer_memory ? total_memory : peer_memory))
  done
  peer_wall=$(awk -v t="$peer_wall" -v n="$count" 'BEGIN {print t / n}')
  peer_cpu=$(awk -v t="$peer_cpu" -v n="$count" 'BEGIN {print t / n}')
fi

# --- single steps on frame 1 -----------------------------------------------
first=${frames[0]}
measure find "$tools/chain_steps" find "$first"
find_wall=$wall find_cpu=$cpu find_memory=$memory
measure read "$tools/chain_steps" read "$first"
read_wall=$wall read_cpu=$cpu read_memory=$memory
measure plain "$tools/plain_read" "$first"
plain_wall=$wall plain_cpu=$cpu plain_memory=$memory
measure cache dd if="$first" of=/dev/null bs=4M
cache_wall=$wall cache_cpu=$cpu cache_memory=$memory
if [ "$peer" = yes ]; then
  measure extract source-extractor "$first" -CATALOG_NAME "$peer_dir/first.xyls" "${extract[@]}"
  extract_wall=$wall extract_cpu=$cpu extract_memory=$memory
fi

# --- Spotwell on 1 and on 8 threads ----------------------------------------
base=$(basename "${first%.fit}")
identical=yes
for threads in 1 8; do
  dir="$work/spotwell_$threads"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$first" "${first%.fit}.xy" "$VELMORA_DRIVE_C/night/$base.shf" "$dir/"
  (cd "$dir" && VELMORA_THREADS=$threads "$build/centroid/Spotwell" "$base.shf" >out1.txt 2>err1.txt &&
    VELMORA_THREADS=$threads "$build/centroid/Spotwell" "$base.cnt" >out2.txt 2>err2.txt)
done
for file in "$work/spotwell_1"/*; do
  cmp -s "$file" "$work/spotwell_8/$(basename "$file")" || {
    identical=no
    echo "Spotwell on 1 and 8 threads: $(basename "$file") differs" >&2
  }
done

# --- the figures -----------------------------------------------------------
echo
printf '%-26s %30s | %30s | %20s\n' "" "Velmora (wall, CPU, peak)" "peer (wall, CPU, peak)" \
  "ratios (wall CPU mem)"
if [ "$peer" = yes ]; then
  row "chain per frame" "$chain_wall" "$chain_cpu" "$chain_memory" "$peer_wall" "$peer_cpu" \
    "$peer_memory" "targets 1.0 time, 1.5 memory"
  row "star finding, frame 1" "$find_wall" "$find_cpu" "$find_memory" "$extract_wall" \
    "$extract_cpu" "$extract_memory" "targets 1.0, 1.0"
else
  printf '%-26s %8.2f s %7.2f s %6s MB | peer not installed\n' "chain per frame" "$chain_wall" \
    "$chain_cpu" "$(mb "$chain_memory")"
  printf '%-26s %8.2f s %7.2f s %6s MB | peer not installed\n' "star finding, frame 1" \
    "$find_wall" "$find_cpu" "$(mb "$find_memory")"
fi
row "reading / plain read" "$read_wall" "$read_cpu" "$read_memory" "$plain_wall" "$plain_cpu" \
  "$plain_memory" "target 1.5 time"
row "reading / page cache" "$read_wall" "$read_cpu" "$read_memory" "$cache_wall" "$cache_cpu" \
  "$cache_memory" "the file's bytes only"
echo "Spotwell outputs on 1 and 8 threads identical: $identical"
[ "$identical" = yes ]
