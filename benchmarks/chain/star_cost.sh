#!/usr/bin/env bash
# What each catalogue star costs, in instructions counted by callgrind (so
# the figures hold on a loaded machine), the chain against the peer:
#
#   benchmarks/chain/star_cost.sh WORK_DIR [BUILD_DIR]
#
# WORK_DIR is a work folder of peer_compare.sh that has already run on the
# nights chosen here (NIGHTS, default "sparse dense five"; e.g.
# NIGHTS="sparse dense five" RUNS=1 benchmarks/chain/peer_compare.sh build
# /tmp/peer): its nights and the peer's one-thread scripts are used as they
# are. For each night velmora-chain runs on one thread over the night's
# frames, and the peer's one-thread script runs, both under callgrind with
# every child process traced (velmora-chain's batch: Spotwell twice, the
# line filter, Gridfix, the extractor; the peer: source-extractor, the
# solver, the centroid at the mark and its sky position).
#
# Printed, per frame: each program's instructions fitted as a + b x
# catalogue stars over the nights (a least-squares line), and, for each
# program, the functions that make up most of b (the slope of their own
# instructions). Needs valgrind and python3. Each night takes a few minutes
# a side under callgrind; the runs go side by side on the cores there are.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(cd "${1:?usage: star_cost.sh WORK_DIR [BUILD_DIR]}" && pwd)
build=$(cd "${2:-$root/build}" && pwd)
nights=${NIGHTS:-sparse dense five}
for program in valgrind callgrind_annotate python3; do
  command -v "$program" >/dev/null || { echo "needs $program" >&2; exit 2; }
done
out="$work/star_cost"
rm -rf "$out"
mkdir -p "$out"
# A C: drive of its own, so that peer_compare.sh's stays as it was.
export VELMORA_DRIVE_C="$out/drive"
mkdir -p "$VELMORA_DRIVE_C"
"$root/scripts/install-programs.sh" "$build" >/dev/null

cores=$(nproc)
running=0
for name in $nights; do
  night="$work/$name"
  if [ ! -f "$night/done" ]; then
    echo "no $name night in $work: run peer_compare.sh with NIGHTS=\"$nights\" first" >&2
    exit 2
  fi
  frames=("$night"/*.fit)
  listed=$(grep -cv '^ *\(Exposure\|Center\|Axis\|camera\|chip\)' "${frames[0]%.fit}.gaia" || true)
  echo "$name ${#frames[@]} $listed" >>"$out/nights"
  mkdir -p "$VELMORA_DRIVE_C/$name" "$out/velmora_$name" "$out/peer_$name"
  cp "$night"/*.fit "$night"/*.gaia "$night"/*.xy "$VELMORA_DRIVE_C/$name/"
  names=()
  for f in "${frames[@]}"; do names+=("C:\\$name\\$(basename "$f")"); done
  (cd "$VELMORA_DRIVE_C/CODE" && VELMORA_THREADS=1 valgrind --tool=callgrind --trace-children=yes \
    --callgrind-out-file="$out/velmora_$name/cg.%p" "$build/app/headless/velmora-chain" "${names[@]}" \
    >"$out/velmora_$name/stdout" 2>"$out/velmora_$name/stderr" ||
    echo "warning: velmora-chain failed on the $name night (see $out/velmora_$name)" >&2) &
  peer_script="$work/peer_$name/run_1.sh"
  if [ -f "$peer_script" ]; then
    (valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out/peer_$name/cg.%p" \
      bash "$peer_script" >"$out/peer_$name/stdout" 2>"$out/peer_$name/stderr" ||
      echo "warning: the peer failed on the $name night (see $out/peer_$name)" >&2) &
  fi
  for _ in 1 2; do
    running=$((running + 1))
    if [ "$running" -ge "$cores" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
done
wait

python3 - "$out" <<'EOF'
import collections, glob, os, re, subprocess, sys

out = sys.argv[1]
nights = []  # (name, frames, catalogue lines)
for line in open(os.path.join(out, "nights")):
    name, frames, listed = line.split()
    nights.append((name, int(frames), int(listed)))

def program_of(command):
    words = command.split()
    program = os.path.basename(words[0])
    if program.startswith("Spotwell"):
        return "Spotwell step 1" if words[-1].lower().endswith(".shf") else "Spotwell step 2"
    return re.sub(r"\.(exe|dll)$", "", program)

def simple_name(text):
    # "file:function(arguments) [object]" -> the function without arguments
    # or template arguments, so that the copies of one function add up.
    text = re.sub(r" \[[^\]]*\]$", "", text.split(":", 1)[1] if ":" in text else text)
    text = text.replace("(anonymous namespace)::", "")
    depth, name = 0, ""
    for c in text:
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif depth == 0:
            name += c
    return re.sub(r"\s+", " ", name).strip()

def profile(path):
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--auto=no", path],
                          capture_output=True, text=True).stdout
    total, functions = 0, collections.Counter()
    for line in text.splitlines():
        m = re.match(r"^\s*([\d,]+) \([ \d.]+%\)\s+(.*)$", line)
        if not m:
            continue
        count = int(m.group(1).replace(",", ""))
        if m.group(2).startswith("PROGRAM TOTALS"):
            total = count
        else:
            functions[simple_name(m.group(2))] += count
    return total, functions

def line_fit(xs, ys):
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    b = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    return my - b * mx, b

shells = {"bash", "sh", "dash"}
for side in ("velmora", "peer"):
    # per program and night: instructions a frame, in total and per function
    per = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, collections.Counter()]))
    for name, frames, _ in nights:
        for path in glob.glob(os.path.join(out, f"{side}_{name}", "cg.*")):
            with open(path, errors="replace") as f:
                head = f.read(4096)
            command = re.search(r"^cmd: (.*)$", head, re.M).group(1)
            program = program_of(command)
            if program in shells:
                continue
            total, functions = profile(path)
            entry = per[program][name]
            entry[0] += total / frames
            for function, count in functions.items():
                entry[1][function] += count / frames
    if not per:
        continue
    xs = [listed for _, _, listed in nights]
    print(f"\n{side}: instructions a frame = a + b x catalogue stars "
          f"({', '.join(f'{n} {l}' for n, _, l in nights)})")
    sums = [0.0, 0.0]
    slopes = {}
    for program in sorted(per):
        ys = [per[program][name][0] for name, _, _ in nights]
        a, b = line_fit(xs, ys)
        sums[0] += a
        sums[1] += b
        slopes[program] = b
        shown = ", ".join(f"{y / 1e9:.3f}" for y in ys)
        print(f"  {program:18s} a {a / 1e9:7.3f} G   b {b / 1e3:8.1f} k a star   ({shown} G)")
    print(f"  {'all':18s} a {sums[0] / 1e9:7.3f} G   b {sums[1] / 1e3:8.1f} k a star")
    for program in sorted(per, key=lambda p: -slopes[p]):
        if slopes[program] < 0.05 * sums[1]:
            continue
        print(f"  {program}: {slopes[program] / 1e3:.1f} k a star, most of it in")
        names = set().union(*(per[program][n][1].keys() for n, _, _ in nights))
        parts = sorted(((line_fit(xs, [per[program][n][1].get(f, 0) for n, _, _ in nights])[1], f)
                        for f in names), reverse=True)
        for b, function in parts[:8]:
            if b <= 0:
                break
            print(f"    {b / 1e3:8.1f} k ({100 * b / slopes[program]:4.1f} %)  {function[:100]}")
EOF
echo
for name in $nights; do
  found=$(awk '/ stars, / {n += $2; f++} END {if (f) printf "%.0f", n / f}' "$out/velmora_$name/stdout")
  echo "$name: velmora-chain found ${found:-?} stars a frame"
done
echo "callgrind files in $out"
