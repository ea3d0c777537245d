#!/usr/bin/env bash
# Where a night's wall time goes: velmora-chain on every frame of a night,
# its processes traced (strace -f, process starts and ends only), printed as
# a timeline a frame:
#
#   benchmarks/chain/night_timeline.sh WORK_DIR [NIGHT] [BUILD_DIR]
#
# WORK_DIR is a work folder of peer_compare.sh that has already made the
# night (NIGHT, default dense; e.g. NIGHTS=dense FRAMES=8 RUNS=1
# NIGHTS_ONLY=yes benchmarks/chain/peer_compare.sh build /tmp/peer). The
# chain runs as for a user (VELMORA_THREADS as set, else every core it may
# run on: run the script under taskset to choose them) on a fresh copy of
# the night in a C: drive of its own.
#
# Printed, a frame a line, seconds from the chain's start: when its batch
# runner started (its preparation, reading, star search and matching, was
# over), when Spotwell's two runs, the plate reduction and the extractor
# started and ended, how long the extractor's turn was waited for (from the
# end of the step before it), and when the batch runner ended; then the
# night's wall time. Needs strace and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(cd "${1:?usage: night_timeline.sh WORK_DIR [NIGHT] [BUILD_DIR]}" && pwd)
name=${2:-dense}
build=$(cd "${3:-$root/build}" && pwd)
for program in strace python3; do
  command -v "$program" >/dev/null || { echo "needs $program" >&2; exit 2; }
done
night="$work/$name"
[ -d "$night" ] || { echo "no night $night: run peer_compare.sh first" >&2; exit 2; }
out="$work/timeline_$name"
rm -rf "$out"
mkdir -p "$out"
export VELMORA_DRIVE_C="$out/drive"
mkdir -p "$VELMORA_DRIVE_C/$name"
"$root/scripts/install-programs.sh" "$build" >/dev/null
cp "$night"/*.fit "$night"/*.gaia "$night"/*.xy "$VELMORA_DRIVE_C/$name/"
names=()
for f in "$night"/*.fit; do names+=("C:\\$name\\$(basename "$f")"); done
echo "load before: $(cut -d ' ' -f 1-3 /proc/loadavg); VELMORA_THREADS=${VELMORA_THREADS:-(all)}; $(nproc) cores"
(cd "$VELMORA_DRIVE_C/CODE" &&
  strace -f --seccomp-bpf -ttt -q -e trace=execve -e signal=none -o "$out/trace" \
    "$build/app/headless/velmora-chain" "${names[@]}" >"$out/stdout" 2>&1) ||
  echo "warning: the chain failed (see $out/stdout)" >&2
python3 - "$out/trace" <<'EOF'
import re, sys

started, ended, pending = {}, {}, {}
first = None
for line in open(sys.argv[1]):
    match = re.match(r'(\d+)\s+(\d+\.\d+) (.*)', line)
    if not match:
        continue
    pid, time, rest = int(match.group(1)), float(match.group(2)), match.group(3)
    first = time if first is None else first
    if rest.startswith('execve(') and rest.endswith('<unfinished ...>'):
        pending[pid] = rest
        continue
    if rest.startswith('<... execve resumed>'):
        call = pending.pop(pid, '')
        if rest.endswith('= 0'):
            started[pid] = (time, call)
        continue
    if rest.startswith('execve(') and rest.endswith('= 0'):
        started[pid] = (time, rest)
    elif rest.startswith('+++ exited') or rest.startswith('+++ killed'):
        ended[pid] = time

# program, argument -> (frame, step)
frames, steps = [], {}
for pid, (time, call) in started.items():
    arguments = re.findall(r'"((?:[^"\\]|\\.)*)"', call)
    program = arguments[0].split('/')[-1] if arguments else ''
    if program == 'batchrun' and '--image' in arguments:
        frame = arguments[arguments.index('--image') + 1].split('\\')[-1]
        frames.append(frame)
        step = 'batch'
    elif len(arguments) > 2:
        base = re.split(r'[\\/]', arguments[2])[-1]
        frame, _, extension = base.rpartition('.')
        step = {'Spotwell.exe': 'spotwell_' + extension, 'pellucor2.dll': 'filter',
                'pellucor1.dll': 'extractor'}.get(program, 'gridfix' if program.startswith('Gridfix') else None)
        if step is None:
            continue
    else:
        continue
    steps[(frame, step)] = (time - first, ended.get(pid, time) - first)

def span(frame, step):
    if (frame, step) not in steps:
        return '      -       '
    a, b = steps[(frame, step)]
    return f'{a:6.2f}-{b:6.2f} '

print(f"{'frame':<14} {'prepared':>8}  {'Spotwell .shf':<14}{'Spotwell .cnt':<14}"
      f"{'plate':<14}{'turn wait':>9}  {'extractor':<14}{'batch end':>9}")
for frame in sorted(frames, key=lambda f: steps[(f, 'batch')][0]):
    batch = steps[(frame, 'batch')]
    before = [steps[(frame, s)][1] for s in ('gridfix', 'filter', 'spotwell_cnt') if (frame, s) in steps]
    wait = '-'
    if (frame, 'extractor') in steps and before:
        wait = f"{steps[(frame, 'extractor')][0] - max(before):.2f}"
    print(f"{frame:<14} {batch[0]:8.2f}  {span(frame, 'spotwell_shf')}{span(frame, 'spotwell_cnt')}"
          f"{span(frame, 'gridfix')}{wait:>9}  {span(frame, 'extractor')}{batch[1]:9.2f}")
print(f"night: {max(ended.values()) - first:.2f} s wall, {len(frames)} frames")
EOF
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
