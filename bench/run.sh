#!/usr/bin/env bash
# The benchmark: tvxcost against the awk script a user would write.
#
#   bench/run.sh [REPS]        (REPS runs of each, the best is taken; default 5)
#
# TVXCOST=/path/to/tvxcost bench/run.sh measures that build instead.
#
# Builds tvxcost in Release into build/bench, generates the installations
# into bench/out/ (once; kept for later runs), runs every case with tvxcost
# and with mawk -f bench/reference.awk, prints the figures and checks the
# targets. Each case runs with the program's own thread count, and again
# with TVXCOST_THREADS=1 ("-t1") and pinned to two cores with taskset -c 0,1
# ("-2c"; mawk is pinned too). The reports and console output of the last
# tvxcost run of each
# case stay in bench/out/results/ for comparison between builds; each run
# writes its report afresh (the previous one is removed first). Exit code 1
# when a target or a cross-check fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
reps=${1:-5}
build=$root/build/bench
out=$root/bench/out
results=$out/results
jobs=$(nproc 2>/dev/null || echo 2)

command -v mawk >/dev/null || { echo "bench: mawk is needed" >&2; exit 2; }
if [ -z "${TVXCOST:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
  cmake --build "$build" --target tvxcost -j "$jobs" >/dev/null
fi
mkdir -p "$build"
c++ -O2 -std=c++20 -o "$build/gen" "$root/bench/gen.cpp"
c++ -O2 -std=c++20 -o "$build/measure" "$root/bench/measure.cpp"
tvxcost=${TVXCOST:-$build/tvxcost}
mkdir -p "$out" "$results"

# name seed calls logs; regenerated only when the generator or the size changed.
generate() {
  local dir=$out/$1 stamp
  stamp="$2 $3 $4 $(cksum <"$root/bench/gen.cpp")"
  if [ -f "$dir/STAMP" ] && [ "$(cat "$dir/STAMP")" = "$stamp" ]; then return; fi
  rm -rf "$dir"
  "$build/gen" "$dir" "$2" "$3" "$4"
  echo "$stamp" >"$dir/STAMP"
}
generate single-1m 11 1000000 1
generate single-2m 12 2000000 1
generate sall-1m 21 1000000 8
generate sall-2m 22 2000000 8
generate sall16-2m 23 2000000 16

# The best of the runs: on a shared machine the others only add what
# neighbours take.
best() { sort -n | head -1; }
maximum() { sort -n | tail -1; }

# case data kind [how]: runs tvxcost and mawk REPS times each and prints one
# row. kind is single, filtered or sall; how is empty (the program's own
# thread count), t1 (TVXCOST_THREADS=1) or 2c (both pinned to cores 0 and 1).
declare -A wall_t rss_t wall_a lines_of
run_case() {
  local name=$1 data=$out/$2 kind=$3 how=${4:-}
  local threads=() pin=()
  case $how in
    t1) threads=("TVXCOST_THREADS=1") ;;
    2c) pin=(taskset -c 0,1) ;;
  esac
  local akas logs tvx_args=() awk_args=() bytes calls
  akas=$(cat "$data/AKAS")
  case $kind in
    single) tvx_args=(-N1); logs=("$data/LOGS/COST1.LOG") ;;
    filtered) tvx_args=(-N1 "-A$akas" -DF01.01.95 -DT01.01.98)
              awk_args=(-v from=950101 -v to=980101 -v "akas=$akas")
              logs=("$data/LOGS/COST1.LOG") ;;
    sall) tvx_args=(-SALL); logs=("$data"/LOGS/COST*.LOG) ;;
  esac
  bytes=$(cat "${logs[@]}" | wc -c)
  calls=$(( $(cat "${logs[@]}" | wc -l) - ${#logs[@]} ))
  local tw=() tr=() aw=() ar=() m
  for ((i = 0; i < reps; i++)); do
    # A new report each time: replacing the last one would also time the
    # kernel's truncation of a file that may still be under writeback.
    rm -f "$results/$name.report"
    m=$(cd "$data" && env -u TZ -u TASK -u TVXCOST_THREADS TVXCOST_DRIVES="C=$data" "TVX=C:\\" \
          "${threads[@]}" "$build/measure" "$results/$name.console" "${pin[@]}" "$tvxcost" \
          "${tvx_args[@]}" "-L$results/$name.report") ||
      { echo "bench: tvxcost failed on $name" >&2; exit 1; }
    read -r w r _ <<<"$m"; tw+=("$w"); tr+=("$r")
    m=$("$build/measure" "$results/$name.awk" "${pin[@]}" mawk -f "$root/bench/reference.awk" \
          "${awk_args[@]}" "${logs[@]}") || { echo "bench: mawk failed on $name" >&2; exit 1; }
    read -r w r _ <<<"$m"; aw+=("$w"); ar+=("$r")
  done
  local twm trm awm arm lines check
  twm=$(printf '%s\n' "${tw[@]}" | best); trm=$(printf '%s\n' "${tr[@]}" | maximum)
  awm=$(printf '%s\n' "${aw[@]}" | best); arm=$(printf '%s\n' "${ar[@]}" | maximum)
  # The report's total line against the script's sums.
  lines=$(tr -d '\r' <"$results/$name.report" | awk '/^ Total:/ { print $2 }')
  check=$(tr -d '\r' <"$results/$name.report" | awk '/^ Total:/ { print $2, $3, $4, $5, $6 }')
  if [ "$check" = "$(cat "$results/$name.awk")" ]; then check=agree; else check=DIFFER; fi
  wall_t[$name]=$twm; rss_t[$name]=$trm; wall_a[$name]=$awm; lines_of[$name]=$lines
  awk -v n="$name" -v c="$calls" -v b="$bytes" -v l="$lines" -v tw="$twm" -v tr="$trm" \
      -v aw="$awm" -v ar="$arm" -v k="$check" 'BEGIN {
    printf "%-12s %9d %7.1f %9d | %7.3f %6.2f %7.1f %6.1f | %7.3f %6.2f %7.1f %6.1f | %5.1fx %s\n",
      n, c, b / 1e6, l, tw, c / tw / 1e6, b / tw / 1e6, tr / 1048576,
      aw, c / aw / 1e6, b / aw / 1e6, ar / 1048576, aw / tw, k }'
  [ "$check" = agree ] || failed=1
}

failed=0
echo "tvxcost $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), $reps runs each (best wall time, highest peak RSS), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
printf '%-12s %9s %7s %9s | %-30s | %-30s | %s\n' case calls MB lines \
  "tvxcost: s  Mcall/s  MB/s  RSS MiB" "mawk: s  Mcall/s  MB/s  RSS MiB" "ratio totals"
run_case single-1m single-1m single
run_case single-2m single-2m single
run_case filter-1m single-1m filtered
run_case filter-2m single-2m filtered
run_case sall-1m sall-1m sall
run_case sall-2m sall-2m sall
run_case sall16-2m sall16-2m sall
run_case single-1m-t1 single-1m single t1
run_case single-2m-t1 single-2m single t1
run_case sall-1m-t1 sall-1m sall t1
run_case sall-2m-t1 sall-2m sall t1
run_case sall16-2m-t1 sall16-2m sall t1
run_case single-1m-2c single-1m single 2c
run_case single-2m-2c single-2m single 2c
echo
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# target WHAT OK: one line, pass or FAIL, for a target and whether it was met.
target() {
  local what=$1 ok=$2
  if [ "$ok" = 1 ]; then echo "pass  $what"; else echo "FAIL  $what"; failed=1; fi
}
ge() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b) ? 1 : 0 }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb8=$((8 * 1048576))
faster() {  # case factor
  local r
  r=$(ratio "${wall_a[$1]}" "${wall_t[$1]}")
  target "$1: ${r}x faster than mawk (>= $2x)" "$(ge "$r" "$2")"
}
faster single-1m 8
faster single-1m-t1 4
faster sall-1m 7
faster sall16-2m 6
faster sall-1m-t1 3.5
faster filter-1m 12
faster single-1m-2c 4
for pair in single-1m:single-2m filter-1m:filter-2m sall-1m:sall-2m sall-1m:sall16-2m \
            single-1m-t1:single-2m-t1 sall-1m-t1:sall-2m-t1 sall-1m-t1:sall16-2m-t1 \
            single-1m-2c:single-2m-2c; do
  a=${pair%:*} b=${pair#*:}
  g=$(ratio "${wall_t[$b]}" "${wall_t[$a]}")
  target "$b takes ${g}x the time of $a (<= 2.2x)" "$(le "$g" 2.2)"
done
for c in single-1m single-2m filter-1m filter-2m sall-1m sall-2m sall16-2m single-1m-t1 \
         single-2m-t1 sall-1m-t1 sall-2m-t1 sall16-2m-t1 single-1m-2c single-2m-2c; do
  per=100; case $c in sall*) per=160 ;; esac
  limit=$((per * lines_of[$c] + mb8))
  target "$c: peak RSS $((rss_t[$c] / 1048576)) MiB <= $per B x ${lines_of[$c]} lines + 8 MiB = $((limit / 1048576)) MiB" \
    "$(le "${rss_t[$c]}" "$limit")"
done
exit $failed
