#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one: first on every
# input of its committed corpus (fuzz/corpus/<target>), then on a fixed
# number of new inputs from a fixed seed, one job, in a fresh working
# directory, so that the same tree gets the same verdict on every machine.
# Fails on any finding; the input that caused it is kept as
# build/fuzz/artifacts/<target>-*.
#
#   scripts/fuzz.sh [--runs=N] [--seed=N] [TARGET...]   the check (the test command's)
#   scripts/fuzz.sh --time=SECONDS [TARGET...]          a random run of that long
#
# --runs defaults to 20000 and --seed to 1. With --time each target runs
# for that many seconds from a random seed on a working corpus kept in
# build/fuzz/corpus/<target>, which grows from run to run; TVX_FUZZ_JOBS
# sets the number of parallel fuzzing processes per target (default 1).
# TVX_FUZZ_BUILD names the build directory (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=20000
seed=1
seconds=
targets=()
for arg in "$@"; do
  case "$arg" in
    --runs=*) runs=${arg#--runs=} ;;
    --seed=*) seed=${arg#--seed=} ;;
    --time=*) seconds=${arg#--time=} ;;
    -*) echo "fuzz.sh: unknown option $arg" >&2; exit 2 ;;
    *) targets+=("$arg") ;;
  esac
done
[ "${#targets[@]}" -gt 0 ] || targets=(costlog config aka numbers options nodelist)
build=${TVX_FUZZ_BUILD:-build/fuzz}
jobs=${TVX_FUZZ_JOBS:-1}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTVX_FUZZ=ON -DTVX_TESTS=OFF \
  -DTVX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
artifacts="$root/$build/artifacts"
mkdir -p "$artifacts"
# The checks' inputs follow from the seed alone: with the addresses fixed
# (the tables of compared values are kept by address) and one thread of
# the program's, whose coverage would else follow the threads' timing;
# each target's files at one path, in a fresh working directory.
fixed=()
if [ -z "$seconds" ]; then
  # One check at a time on a machine: they share the scratch paths.
  exec 9>/tmp/tvxfuzz-check.lock
  flock 9 2>/dev/null || true
  export TVXCOST_THREADS=1
  if setarch -R true 2>/dev/null; then
    fixed=(setarch -R)
  else
    echo "setarch -R cannot turn address randomisation off here: the inputs may differ from run to run"
  fi
fi
failed=()
for t in "${targets[@]}"; do
  # A slow machine takes longer over an input, not another path: the time
  # limits only catch a hang.
  common=(-timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$t-")
  program="$root/$build/fuzz/fuzz_$t"
  seeds="$root/fuzz/corpus/$t"
  log="$root/$build/fuzz-$t.log"
  ok=yes
  if [ -n "$seconds" ]; then
    work="$root/$build/corpus/$t"
    mkdir -p "$work"
    extra=()
    if [ "$jobs" -gt 1 ]; then extra=(-jobs="$jobs" -workers="$jobs"); fi
    echo "== fuzz $t for ${seconds}s"
    (cd "$root/$build" && "$program" -max_total_time="$seconds" "${common[@]}" \
      "${extra[@]}" "$work" "$seeds") >"$log" 2>&1 || ok=no
  else
    echo "== fuzz $t: its corpus, then $runs inputs from seed $seed"
    # The target's working directory and the files it makes lie at the
    # same paths on every machine.
    work=/tmp/tvxfuzz-check-$t
    scratch=$work/files
    rm -rf "$work"
    mkdir "$work"
    export TVX_FUZZ_SCRATCH=$scratch
    # Each committed input once, as it stands.
    mapfile -t inputs < <(find "$seeds" -type f | LC_ALL=C sort)
    if ! (cd "$work" && "${fixed[@]}" "$program" "${common[@]}" "${inputs[@]}") >"$log" 2>&1; then
      ok=no
    else
      # The fresh working directory starts from the committed corpus alone.
      mkdir "$work/corpus"
      cp "${inputs[@]}" "$work/corpus/"
      # Without the reload of the corpus every second, which would make
      # the inputs follow the machine's speed, and without the values that
      # the target compares, which hold inode numbers (of the lock table)
      # that no two runs share.
      (cd "$work" && "${fixed[@]}" "$program" -runs="$runs" -seed="$seed" -reload=0 \
        -use_cmp=0 -use_memmem=0 \
        "${common[@]}" corpus) >>"$log" 2>&1 || ok=no
    fi
    rm -rf "$work"
    unset TVX_FUZZ_SCRATCH
  fi
  if [ "$ok" = yes ]; then
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|DONE' "$log" | tail -3 || true
  else
    echo "!! fuzz $t found a fault; see $log and $artifacts/$t-*"
    grep -E 'ERROR|check failed|SUMMARY' "$log" | head -5 || true
    failed+=("$t")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
