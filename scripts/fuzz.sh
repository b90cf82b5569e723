#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 10), starting from the seeds in fuzz/corpus/<target>. Fails on any finding;
# the input that caused it is kept as build/fuzz/artifacts/<target>-*.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# TVX_FUZZ_BUILD names the build directory (default build/fuzz), TVX_FUZZ_JOBS
# the number of parallel fuzzing processes per target (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-10}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(costlog config aka numbers options)
build=${TVX_FUZZ_BUILD:-build/fuzz}
jobs=${TVX_FUZZ_JOBS:-1}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTVX_FUZZ=ON -DTVX_TESTS=OFF \
  -DTVX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for t in "${targets[@]}"; do
  work="$root/$build/corpus/$t"
  artifacts="$root/$build/artifacts"
  mkdir -p "$work" "$artifacts"
  log="$root/$build/fuzz-$t.log"
  extra=()
  if [ "$jobs" -gt 1 ]; then extra=(-jobs="$jobs" -workers="$jobs"); fi
  echo "== fuzz $t for ${seconds}s"
  if (cd "$root/$build" && "./fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
      "${extra[@]}" "$work" "$root/fuzz/corpus/$t") >"$log" 2>&1; then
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
