#!/usr/bin/env bash
# Where the calling thread and the helpers spend a run, stage by stage: wall
# and processor time.
#
#   bench/profile.sh [REPS]     (REPS runs of each, the median run is shown; default 7, at least 5)
#
# Builds tvxcost with its stage probes (-DTVX_STAGE_TIMES=ON, Release) into
# build/bench-stages; that build alone writes one line of stage times to
# standard error at its end. Runs the single log (-N1) and -SALL over 8 logs
# of bench/out (made by bench/run.sh) at 1, 2 and the program's own thread
# count, and prints for each the stages of its median run (by wall time) in ms: the
# calling thread's own time in each stage (their sum is the time from the
# program's start to its end), "outside" the process's start and end that
# no probe sees (the wall time less that sum: loading, the kernel's
# teardown), and what the helpers spent together in each stage; then the
# processor time (user + system) of the same stages, and of the whole
# process as wait4 tells it ("cpu").
#
# SOURCE=dir bench/profile.sh profiles the sources in dir instead (built
# into dir/build-stages), against the same data.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source_dir=${SOURCE:-$root}
reps=${1:-7}
[ "$reps" -ge 5 ] 2>/dev/null || reps=5
build=$root/build/bench-stages
[ -z "${SOURCE:-}" ] || build=$source_dir/build-stages
out=$root/bench/out
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF -DTVX_STAGE_TIMES=ON >/dev/null
cmake --build "$build" --target tvxcost -j "$jobs" >/dev/null
c++ -O2 -std=c++20 -o "$build/measure" "$root/bench/measure.cpp"
for d in single-1m sall-1m; do
  [ -f "$out/$d/STAMP" ] || { echo "profile: $out/$d is missing: run bench/run.sh first" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# case data args threads: the stage line of the median of REPS runs by wall
# time, with its wall and processor time in front.
profile() {
  local name=$1 data=$out/$2 args=$3 threads=$4 m w c
  : >"$tmp/runs"
  for ((i = 0; i < reps; i++)); do
    rm -f "$tmp/report"
    m=$(cd "$data" && env -u TZ -u TASK TVXCOST_THREADS="$threads" TVXCOST_DRIVES="C=$data" \
          "TVX=C:\\" "$build/measure" /dev/null "$build/tvxcost" $args "-L$tmp/report" \
          2>"$tmp/stages")
    read -r w _ c <<<"$m"
    echo "$w $c $(grep '^tvxcost stages:' "$tmp/stages")" >>"$tmp/runs"
  done
  echo "$name $(sort -n "$tmp/runs" | sed -n "$(((reps + 1) / 2))p")" >>"$tmp/rows"
}

default=$(nproc)
for t in 1 2 "$default"; do
  profile "single-1m/$t" single-1m -N1 "$t"
  profile "sall-1m/$t" sall-1m -SALL "$t"
done

echo "tvxcost ${SOURCE:-$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "?")}, stages of the median of $reps runs (ms; calling thread, then helpers together; wall, then CPU), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
# The rows become columns: one line per stage.
awk '
{
  name[NR] = $1; wall[NR] = $2 * 1000; cpu[NR] = $3 * 1000
  line = $0
  sub(/^[^;]*total /, "", line); total[NR] = line + 0
  split($0, parts, "; ")
  n = split(parts[2], own, " ")  # calling thread NAME ms/entries ...
  for (i = 3; i < n; i += 2) {
    split(own[i + 1], v, "/"); mine[NR, own[i]] = v[1]
    if (NR == 1) order[++stages] = own[i]
  }
  n = split(parts[3], helpers, " ")  # helpers NAME ms/entries ...
  for (i = 2; i < n; i += 2) { split(helpers[i + 1], v, "/"); theirs[NR, helpers[i]] = v[1] }
  n = split(parts[4], own, " ")  # calling thread cpu NAME ms ...
  for (i = 4; i < n; i += 2) minecpu[NR, own[i]] = own[i + 1]
  n = split(parts[5], helpers, " ")  # helpers cpu NAME ms ...
  for (i = 3; i < n; i += 2) theircpu[NR, helpers[i]] = helpers[i + 1]
}
function row(label, key, r) {
  printf "%-16s", label
  for (r = 1; r <= NR; r++) printf " %12.1f", value[r, key]
  printf "\n"
}
END {
  printf "%-16s", "stage"
  for (r = 1; r <= NR; r++) printf " %12s", name[r]
  printf "\n%-16s", "wall"
  for (r = 1; r <= NR; r++) printf " %12.1f", wall[r]
  printf "\n%-16s", "outside"
  for (r = 1; r <= NR; r++) printf " %12.1f", wall[r] - total[r]
  printf "\n"
  for (s = 1; s <= stages; s++) {
    printf "%-16s", order[s]
    for (r = 1; r <= NR; r++) printf " %12.1f", mine[r, order[s]]
    printf "\n"
  }
  for (s = 1; s <= stages; s++) {
    printf "%-16s", "helpers " order[s]
    for (r = 1; r <= NR; r++) printf " %12.1f", theirs[r, order[s]]
    printf "\n"
  }
  printf "\nprocessor time (user + system)\n%-16s", "cpu"
  for (r = 1; r <= NR; r++) printf " %12.1f", cpu[r]
  printf "\n"
  for (s = 1; s <= stages; s++) {
    printf "%-16s", order[s]
    for (r = 1; r <= NR; r++) printf " %12.1f", minecpu[r, order[s]]
    printf "\n"
  }
  for (s = 1; s <= stages; s++) {
    printf "%-16s", "helpers " order[s]
    for (r = 1; r <= NR; r++) printf " %12.1f", theircpu[r, order[s]]
    printf "\n"
  }
}' "$tmp/rows"
