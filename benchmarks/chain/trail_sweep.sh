#!/usr/bin/env bash
# Nights tracked on a fast mover, every star drawn out into a trail, through
# velmora-chain; each frame's MPC line against the sky generator's truth:
#
#   benchmarks/chain/trail_sweep.sh [BUILD_DIR] [WORK_DIR]
#
# The nights: three fields (a 1024 x 1024 frame of 300 stars of 11-16 mag,
# the sample night's field; 4096 x 4096 frames of 300 stars of 11.5-15.5
# mag; 4096 x 4096 frames of about 1700 stars of 11.5-17.5 mag, the sparse
# night of peer_compare.sh), trails of LENGTHS pixels (default "100 150 300
# 500") at ANGLES degrees (default "30 -30 0 75"), SEEDS (default "1 2"),
# two frames each. FIELDS chooses fields among "1024 4096 1700".
#
# Each frame is measured right (its MPC line within 0.3" of the truth),
# refused naming the trails (no line, and the chain's reason for the frame
# speaks of star trails), refused for another reason, or wrong (a line
# farther off). Printed: the frames of each field and length in these four
# classes, then every frame that was not measured right, with the chain's
# verdict.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/velmora_trails.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
for program in "$build/app/headless/velmora-chain" "$build/tools/skygen/skygen"; do
  if [ ! -x "$program" ]; then
    echo "missing $program" >&2
    exit 2
  fi
done
lengths=${LENGTHS:-100 150 300 500}
angles=${ANGLES:-30 -30 0 75}
seeds=${SEEDS:-1 2}
fields=${FIELDS:-1024 4096 1700}

# field NAME: the base description of a field, with two frames.
field() {
  case $1 in
    1024) sed -e 's/^magnitudes .*/magnitudes 11.0 16.0/' "$root/samples/night1/field.txt" ;;
    4096) sed -e 's/^stars .*/stars 300/' -e 's/^magnitudes .*/magnitudes 11.5 15.5/' \
      -e 's/^min_separation .*/min_separation 30/' "$root/benchmarks/chain/field_4096.txt" ;;
    1700) cat "$root/benchmarks/chain/field_4096.txt" ;;
  esac | sed -e 's/^frames .*/frames 2/' -e '/^star_trail/d'
}

export VELMORA_DRIVE_C="$work/drive"
rm -rf "$VELMORA_DRIVE_C"
mkdir -p "$VELMORA_DRIVE_C"
"$root/scripts/install-programs.sh" "$build" >/dev/null
results="$work/results.txt"
: >"$results"

# The verdict of each frame of a night: "FIELD LENGTH ANGLE SEED FRAME
# CLASS ERROR VERDICT...".
for f in $fields; do
  for length in $lengths; do
    for angle in $angles; do
      for seed in $seeds; do
        name="f${f}_l${length}_a${angle}_s${seed}"
        description="$work/$name.txt"
        { field "$f" | sed -e "s/^seed .*/seed $((20260400 + seed))/"
          echo "star_trail $length $angle"; } >"$description"
        night="$VELMORA_DRIVE_C/$name"
        rm -rf "$night"
        "$build/tools/skygen/skygen" "$description" "$night" >/dev/null
        frames=()
        for frame in "$night"/*.fit; do frames+=("C:\\$name\\$(basename "$frame")"); done
        (cd "$VELMORA_DRIVE_C/CODE" && "$build/app/headless/velmora-chain" "${frames[@]}") \
          >"$work/$name.chain.txt" 2>&1 || true
        for frame in "$night"/*.fit; do
          base=$(basename "$frame" .fit)
          # The frame's line, and the line of the failures' summary at the end.
          verdict=$(grep -F "$base.fit: " "$work/$name.chain.txt" | head -n 1 | sed 's/^.*\.fit: //')
          failed=$(grep -F "$base.fit: " "$work/$name.chain.txt" | sed -n 2p | sed 's/^.*\.fit: //')
          VERDICT=$verdict FAILED=$failed MPC="$night/$base.mpc" \
            awk -F, -v field="$f" -v trail="$length" -v angle="$angle" -v seed="$seed" \
            -v frame="$base" '
            function ra(text) { split(text, p, " "); return (p[1] + p[2] / 60 + p[3] / 3600) * 15 }
            function dec(text,   s, p) {
              s = substr(text, 1, 1) == "-" ? -1 : 1; split(substr(text, 2), p, " ")
              return s * (p[1] + p[2] / 60 + p[3] / 3600)
            }
            $1 == "object" { tra = $6; tdec = $7 }
            END {
              error = -1
              mpc = ENVIRON["MPC"]
              while ((getline line < mpc) > 0) {
                if (length(line) < 80 || index(line, "VLM0001") == 0) continue
                dra = (ra(substr(line, 33, 12)) - tra) * cos(tdec * 3.14159265358979 / 180) * 3600
                ddec = (dec(substr(line, 45, 12)) - tdec) * 3600
                error = sqrt(dra * dra + ddec * ddec)
              }
              why = ENVIRON["FAILED"] != "" ? ENVIRON["FAILED"] : ENVIRON["VERDICT"]
              if (error >= 0 && error <= 0.3) class = "right"
              else if (error > 0.3) class = "wrong"
              else if (why ~ /trail/) class = "refused-trails"
              else class = "refused-other"
              printf "%s %s %s %s %s %s %.2f %s\n", field, trail, angle, seed, frame, class,
                error, why
            }' "$night/$base.truth.csv" >>"$results"
        done
        rm -rf "$night"
      done
    done
  done
done

echo "frames: right (within 0.3\") / refused naming the trails / refused otherwise / wrong"
printf '%-24s' "field \\ trail length"
for length in $lengths; do printf '%-18s' "$length px"; done
echo
for f in $fields; do
  case $f in
    1024) label="1024^2, 300 stars" ;;
    4096) label="4096^2, 300 stars" ;;
    1700) label="4096^2, 1700 stars" ;;
  esac
  printf '%-24s' "$label"
  for length in $lengths; do
    awk -v f="$f" -v l="$length" '$1 == f && $2 == l {n[$6]++}
      END {printf "%-18s", n["right"] + 0 " / " n["refused-trails"] + 0 " / " \
        n["refused-other"] + 0 " / " n["wrong"] + 0}' "$results"
  done
  echo
done
echo
echo "frames not measured right (field length angle seed frame class error verdict):"
grep -v ' right ' "$results" || true
