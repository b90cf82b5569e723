#!/usr/bin/env bash
# The benchmark: tvxcost against the machine's I/O floor and against the awk
# script a user would write.
#
#   bench/run.sh [REPS]        (REPS runs of each, the median is taken; at least 5)
#   bench/run.sh nodelist [REPS]   only the reading of a nodelist of 40,000 entries
#
# TVXCOST=/path/to/tvxcost bench/run.sh measures that build instead.
# BEFORE=REF names the commit the sample installation is compared with
# (default: the build this round of speed work began from); BEFORE= leaves
# that comparison out.
#
# Builds tvxcost in Release into build/bench, generates the installations
# into bench/out/ (once; kept for later runs), and runs every case REPS
# times, each time tvxcost, mawk -f bench/reference.awk and the I/O floor
# (bench/floor.c: read every log in 4 MiB blocks, write a fresh file of the
# report's size) one after another, so that all three meet the same minute
# of a shared machine. Each figure is the median of its runs (peak memory:
# the highest); the processor time is user + system of the process from
# wait4. Each case runs with the program's own thread count,
# with TVXCOST_THREADS=1 ("-t1"), and pinned to two cores with taskset -c 0,1
# ("-2c"; mawk and the floor are pinned too; "-2c1" also with one thread,
# "-2c16" with sixteen). Prints the figures and checks the targets. The
# reports and console output of the last tvxcost run of each case stay in
# bench/out/results/ for comparison between builds; each run writes its
# report afresh (the previous one is removed first). Exit code 1 when a
# target or a cross-check fails.
#
# The nodelist case generates a nodelist of 40,000 entries (bench/gen.cpp
# --nodelist, into bench/out/nodelist-40k/NODELIST.287) and runs
# tvxcost-nodelist-bench on its directory REPS times, each a fresh process
# that reads it once as a run does: the best time is what reading it adds to
# a run (target: at most 20 ms), beside the time of one lookup.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
only=
if [ "${1:-}" = nodelist ]; then only=nodelist; shift; fi
reps=${1:-5}
# A median of fewer runs is one run's luck.
[ "$reps" -ge 5 ] 2>/dev/null || reps=5
build=$root/build/bench
out=$root/bench/out
results=$out/results
# Builds take at most eight jobs: the machine is shared.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
# The commit this round's work began from.
before_ref=${BEFORE-ac9cde7f20ac355100bd81dabc23aa6f4be25137}

[ -n "$only" ] || command -v mawk >/dev/null || { echo "bench: mawk is needed" >&2; exit 2; }
targets=(tvxcost-nodelist-bench)
[ -n "${TVXCOST:-}" ] || targets+=(tvxcost)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$jobs" >/dev/null
mkdir -p "$build"
c++ -O2 -std=c++20 -o "$build/gen" "$root/bench/gen.cpp"
c++ -O2 -std=c++20 -o "$build/measure" "$root/bench/measure.cpp"
cc -O2 -o "$build/floor" "$root/bench/floor.c"
tvxcost=${TVXCOST:-$build/tvxcost}
mkdir -p "$out" "$results"

# The best of the runs: on a shared machine the others only add what
# neighbours take.
best() { sort -n | head -1; }
maximum() { sort -n | tail -1; }

# The nodelist case: prints one line and sets nodelist_ms, the best time of
# a read.
nodelist_ms=
run_nodelist() {
  local dir=$out/nodelist-40k stamp line times=() first=
  stamp="31 40000 $(cksum <"$root/bench/gen.cpp")"
  if [ ! -f "$dir/STAMP" ] || [ "$(cat "$dir/STAMP")" != "$stamp" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    "$build/gen" --nodelist "$dir/NODELIST.287" 31 40000
    echo "$stamp" >"$dir/STAMP"
  fi
  for ((i = 0; i < reps; i++)); do
    line=$(env -u TVXCOST_DRIVES "$build/tvxcost-nodelist-bench" "$dir") ||
      { echo "bench: tvxcost-nodelist-bench failed" >&2; exit 1; }
    [ -n "$first" ] || first=$line
    times+=("$(awk '{ for (i = 1; i < NF; i++) if ($i == "read_ms") print $(i + 1) }' <<<"$line")")
  done
  nodelist_ms=$(printf '%s\n' "${times[@]}" | best)
  printf 'nodelist-40k: %s MB, %s; read %.2f ms (best of %d, each in a fresh process)\n' \
    "$(awk -v b="$(stat -c %s "$dir/NODELIST.287")" 'BEGIN { printf "%.1f", b / 1e6 }')" \
    "$(cut -d' ' -f1-6 <<<"$first") lookup $(awk '{ print $NF }' <<<"$first") ns" \
    "$nodelist_ms" "$reps"
}

if [ -n "$only" ]; then
  failed=0
  run_nodelist
  ok=$(awk -v a="$nodelist_ms" 'BEGIN { print (a <= 20) ? 1 : 0 }')
  if [ "$ok" = 1 ]; then echo "pass  nodelist-40k: read in $nodelist_ms ms (<= 20 ms)"
  else echo "FAIL  nodelist-40k: read in $nodelist_ms ms (<= 20 ms)"; failed=1; fi
  exit $failed
fi

# The build to compare the sample installation with, made once per commit
# from git's copy of it into build/bench-before.
before=
if [ -n "$before_ref" ]; then
  commit=$(git -C "$root" rev-parse --verify -q "$before_ref^{commit}" || true)
  if [ -n "$commit" ]; then
    bdir=$root/build/bench-before
    if [ "$(cat "$bdir/COMMIT" 2>/dev/null)" != "$commit" ]; then
      rm -rf "$bdir"
      mkdir -p "$bdir/src"
      git -C "$root" archive "$commit" | tar -x -C "$bdir/src"
      cmake -S "$bdir/src" -B "$bdir/build" -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
      cmake --build "$bdir/build" --target tvxcost -j "$jobs" >/dev/null
      echo "$commit" >"$bdir/COMMIT"
    fi
    before=$bdir/build/tvxcost
  else
    echo "bench: $before_ref is no commit here; the sample is not compared" >&2
  fi
fi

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

# The median of the runs (the mean of the middle two for an even count): on
# a shared machine one fast run is luck as much as one slow run.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# case data kind [how]: runs tvxcost, mawk and the floor REPS times each and
# prints one row. kind is single, filtered, sall, csv or json (the single
# log with that output beside the report) or all (the single log with the
# summary, the CSV, the JSON document and the page beside it); how is empty (the
# program's own thread count), t1 (TVXCOST_THREADS=1), 2c (all three pinned
# to cores 0 and 1), 2c1 (pinned, one thread) or 2c16 (pinned, sixteen).
declare -A wall_t cpu_t rss_t wall_a wall_f lines_of
run_case() {
  local name=$1 data=$out/$2 kind=$3 how=${4:-}
  local threads=() pin=()
  case $how in
    t1) threads=("TVXCOST_THREADS=1") ;;
    2c) pin=(taskset -c 0,1) ;;
    2c1) pin=(taskset -c 0,1); threads=("TVXCOST_THREADS=1") ;;
    2c16) pin=(taskset -c 0,1); threads=("TVXCOST_THREADS=16") ;;
  esac
  local akas logs tvx_args=() awk_args=() bytes calls
  akas=$(cat "$data/AKAS")
  case $kind in
    single) tvx_args=(-N1); logs=("$data/LOGS/COST1.LOG") ;;
    filtered) tvx_args=(-N1 "-A$akas" -DF01.01.95 -DT01.01.98)
              awk_args=(-v from=950101 -v to=980101 -v "akas=$akas")
              logs=("$data/LOGS/COST1.LOG") ;;
    sall) tvx_args=(-SALL); logs=("$data"/LOGS/COST*.LOG) ;;
    csv|json) tvx_args=(-N1 "--$kind=$results/$name.$kind"); logs=("$data/LOGS/COST1.LOG") ;;
    all) tvx_args=(-N1 "--summary=$results/$name.summary" "--csv=$results/$name.csv"
                   "--json=$results/$name.json" "--html=$results/$name.html")
         logs=("$data/LOGS/COST1.LOG") ;;
  esac
  bytes=$(cat "${logs[@]}" | wc -c)
  calls=$(( $(cat "${logs[@]}" | wc -l) - ${#logs[@]} ))
  local tw=() tc=() tr=() aw=() ar=() fw=() m
  for ((i = 0; i < reps; i++)); do
    # A new report each time: replacing the last one would also time the
    # kernel's truncation of a file that may still be under writeback.
    rm -f "$results/$name".{report,csv,json,summary,html}
    m=$(cd "$data" && env -u TZ -u TASK -u TVXCOST_THREADS TVXCOST_DRIVES="C=$data" "TVX=C:\\" \
          "${threads[@]}" "$build/measure" "$results/$name.console" "${pin[@]}" "$tvxcost" \
          "${tvx_args[@]}" "-L$results/$name.report") ||
      { echo "bench: tvxcost failed on $name" >&2; exit 1; }
    read -r w r c <<<"$m"; tw+=("$w"); tr+=("$r"); tc+=("$c")
    m=$("$build/measure" "$results/$name.awk" "${pin[@]}" mawk -f "$root/bench/reference.awk" \
          "${awk_args[@]}" "${logs[@]}") || { echo "bench: mawk failed on $name" >&2; exit 1; }
    read -r w r _ <<<"$m"; aw+=("$w"); ar+=("$r")
    rm -f "$results/$name.floor"
    m=$("$build/measure" /dev/null "${pin[@]}" "$build/floor" "$results/$name.floor" \
          "$(stat -c %s "$results/$name.report")" "${logs[@]}") ||
      { echo "bench: the floor failed on $name" >&2; exit 1; }
    read -r w _ <<<"$m"; fw+=("$w")
  done
  rm -f "$results/$name.floor"
  local twm tcm trm awm arm fwm lines check
  twm=$(printf '%s\n' "${tw[@]}" | median); trm=$(printf '%s\n' "${tr[@]}" | maximum)
  tcm=$(printf '%s\n' "${tc[@]}" | median)
  awm=$(printf '%s\n' "${aw[@]}" | median); arm=$(printf '%s\n' "${ar[@]}" | maximum)
  fwm=$(printf '%s\n' "${fw[@]}" | median)
  # The report's total line against the script's sums.
  lines=$(tr -d '\r' <"$results/$name.report" | awk '/^ Total:/ { print $2 }')
  check=$(tr -d '\r' <"$results/$name.report" | awk '/^ Total:/ { print $2, $3, $4, $5, $6 }')
  if [ "$check" = "$(cat "$results/$name.awk")" ]; then check=agree; else check=DIFFER; fi
  wall_t[$name]=$twm; cpu_t[$name]=$tcm; rss_t[$name]=$trm; wall_a[$name]=$awm; wall_f[$name]=$fwm
  lines_of[$name]=$lines
  awk -v n="$name" -v c="$calls" -v b="$bytes" -v l="$lines" -v tw="$twm" -v tr="$trm" \
      -v tc="$tcm" -v aw="$awm" -v ar="$arm" -v fw="$fwm" -v k="$check" 'BEGIN {
    printf "%-14s %8d %6.1f %8d | %6.3f %6.3f %6.2f %6.1f %6.1f | %6.3f %5.1f | %6.3f | %6.2fx %8.2fx %s\n",
      n, c, b / 1e6, l, tw, tc, c / tw / 1e6, b / tw / 1e6, tr / 1048576,
      aw, ar / 1048576, fw, tw / fw, aw / tw, k }'
  [ "$check" = agree ] || failed=1
}

# The sample installation (examples/, -SALL over its three small logs):
# this build against the one before, in turns, and whether it starts a
# thread (strace counts the clones).
sample_runs=$((reps * 20))
sample_wall= sample_before= sample_clones=
run_sample() {
  local data=$root/examples/c a=() b=() m
  for ((i = 0; i < sample_runs; i++)); do
    for which in now before; do
      local prog=$tvxcost
      if [ "$which" = before ]; then
        [ -n "$before" ] || continue
        prog=$before
      fi
      rm -f "$results/sample.report"
      m=$(env -u TZ -u TASK -u TVXCOST_THREADS TVXCOST_DRIVES="C=$data" 'TVX=C:\TARVEX' \
            "$build/measure" "$results/sample.console" "$prog" -SALL "-L$results/sample.report") ||
        { echo "bench: tvxcost failed on the sample" >&2; exit 1; }
      read -r w _ <<<"$m"
      if [ "$which" = now ]; then a+=("$w"); else b+=("$w"); fi
    done
  done
  sample_wall=$(printf '%s\n' "${a[@]}" | median)
  [ -z "$before" ] || sample_before=$(printf '%s\n' "${b[@]}" | median)
  if command -v strace >/dev/null; then
    rm -f "$results/sample.report"
    env -u TZ -u TASK -u TVXCOST_THREADS TVXCOST_DRIVES="C=$data" 'TVX=C:\TARVEX' \
      strace -f -qq -e trace=clone,clone3 -o "$results/sample.strace" \
      "$tvxcost" -SALL "-L$results/sample.report" >/dev/null
    sample_clones=$(grep -c 'clone' "$results/sample.strace" || true)
  fi
  if cmp -s <(tr -d '\r' <"$results/sample.report") <(tr -d '\r' <"$root/examples/expected-report.txt"); then
    check=agree
  else
    check=DIFFER; failed=1
  fi
  printf 'sample: %.4f s (median of %d)%s, %s thread(s) started, report %s the expected one\n' \
    "$sample_wall" "$sample_runs" \
    "$([ -z "$before" ] || printf ', before (%s) %.4f s' "$(git -C "$root" rev-parse --short "$before_ref")" "$sample_before")" \
    "${sample_clones:-?}" "$([ "$check" = agree ] && echo is || echo differs from)"
}

failed=0
echo "tvxcost ${TVXCOST:-$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')}, medians of $reps runs each in this invocation (wall and CPU = user + system seconds; RSS the highest peak), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
printf '%-14s %8s %6s %8s | %-34s | %-12s | %-6s | %s\n' case calls MB lines \
  "tvxcost: s    cpu Mcall/s MB/s RSS" "mawk: s RSS" "floor" "tvx/floor mawk/tvx totals"
run_case single-1m single-1m single
run_case single-2m single-2m single
run_case filter-1m single-1m filtered
run_case filter-2m single-2m filtered
run_case sall-1m sall-1m sall
run_case sall-2m sall-2m sall
run_case sall16-2m sall16-2m sall
run_case single-1m-csv single-1m csv
run_case single-1m-json single-1m json
run_case single-1m-all single-1m all
run_case single-1m-t1 single-1m single t1
run_case single-2m-t1 single-2m single t1
run_case sall-1m-t1 sall-1m sall t1
run_case sall-2m-t1 sall-2m sall t1
run_case sall16-2m-t1 sall16-2m sall t1
run_case single-1m-2c single-1m single 2c
run_case single-2m-2c single-2m single 2c
run_case single-1m-2c1 single-1m single 2c1
run_case single-2m-2c1 single-2m single 2c1
run_case single-1m-2c16 single-1m single 2c16
run_case sall-1m-2c sall-1m sall 2c
run_case sall-1m-2c1 sall-1m sall 2c1
echo
run_sample
run_nodelist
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
near_floor() {  # case factor
  local r
  r=$(ratio "${wall_t[$1]}" "${wall_f[$1]}")
  target "$1: ${r}x the I/O floor (<= $2x)" "$(le "$r" "$2")"
}
near_floor single-1m 1.5
near_floor single-2m 1.5
near_floor single-1m-t1 3.3
near_floor single-2m-t1 3.3
near_floor sall-1m-t1 3.3
near_floor sall-1m 1.7
near_floor sall-2m 1.7
near_floor sall16-2m 1.8
near_floor filter-1m 2
near_floor filter-2m 2
for pair in single-1m-2c1:single-1m-2c single-2m-2c1:single-2m-2c sall-1m-2c1:sall-1m-2c; do
  a=${pair%:*} b=${pair#*:}
  g=$(ratio "${wall_t[$a]}" "${wall_t[$b]}")
  target "$b: ${g}x faster than $a (>= 1.5x)" "$(ge "$g" 1.5)"
done
# The processor time that the threads cost beyond the work: at most half as
# much again as on one thread.
for pair in single-1m-t1:single-1m sall-1m-t1:sall-1m; do
  a=${pair%:*} b=${pair#*:}
  g=$(ratio "${cpu_t[$b]}" "${cpu_t[$a]}")
  target "$b: ${cpu_t[$b]} s of CPU, ${g}x the ${cpu_t[$a]} s of $a (<= 1.5x)" "$(le "$g" 1.5)"
done
# Every output beside the report against the report alone.
g=$(ratio "${wall_t[single-1m-all]}" "${wall_t[single-1m]}")
target "single-1m-all takes ${g}x the time of single-1m (<= 1.6x)" "$(le "$g" 1.6)"
# The calls as CSV or JSON beside the report: at most half as long again.
for c in single-1m-csv single-1m-json; do
  g=$(ratio "${wall_t[$c]}" "${wall_t[single-1m]}")
  target "$c takes ${g}x the time of single-1m (<= 1.5x)" "$(le "$g" 1.5)"
done
# Never slower than one thread, however many cores: more threads than cores
# included.
for pair in single-1m-t1:single-1m single-1m-2c1:single-1m-2c16; do
  a=${pair%:*} b=${pair#*:}
  g=$(ratio "${wall_t[$a]}" "${wall_t[$b]}")
  target "$b: ${g}x faster than $a (>= 1x)" "$(ge "$g" 1)"
done
for pair in single-1m:single-2m filter-1m:filter-2m sall-1m:sall-2m sall-1m:sall16-2m \
            single-1m-t1:single-2m-t1 sall-1m-t1:sall-2m-t1 sall-1m-t1:sall16-2m-t1 \
            single-1m-2c:single-2m-2c single-1m-2c1:single-2m-2c1; do
  a=${pair%:*} b=${pair#*:}
  g=$(ratio "${wall_t[$b]}" "${wall_t[$a]}")
  target "$b takes ${g}x the time of $a (<= 2.2x)" "$(le "$g" 2.2)"
done
for c in single-1m single-2m filter-1m filter-2m sall-1m sall-2m sall16-2m single-1m-t1 \
         single-2m-t1 sall-1m-t1 sall-2m-t1 sall16-2m-t1 single-1m-2c single-2m-2c \
         single-1m-2c1 single-2m-2c1 single-1m-2c16 sall-1m-2c sall-1m-2c1; do
  per=100; case $c in sall*) per=160 ;; esac
  limit=$((per * lines_of[$c] + mb8))
  target "$c: peak RSS $((rss_t[$c] / 1048576)) MiB <= $per B x ${lines_of[$c]} lines + 8 MiB = $((limit / 1048576)) MiB" \
    "$(le "${rss_t[$c]}" "$limit")"
done
# The sample: no slower than the build before (5 % for the noise of a run
# of about a millisecond), and on the calling thread alone.
if [ -n "$before" ]; then
  g=$(ratio "$sample_wall" "$sample_before")
  target "sample: ${g}x the time of the build before (<= 1.05x)" "$(le "$g" 1.05)"
else
  target "sample: not compared with a build before" 0
fi
target "sample: ${sample_clones:-?} thread(s) started (none; counted by strace)" \
  "$([ "${sample_clones:-x}" = 0 ] && echo 1 || echo 0)"
target "nodelist-40k: read in $nodelist_ms ms (<= 20 ms)" "$(le "$nodelist_ms" 20)"
exit $failed
