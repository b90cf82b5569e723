#!/usr/bin/env bash
# Builds and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, once under
# ThreadSanitizer (clang), then a short fuzz check.
# Where MinGW-w64 and Wine can be had, the Windows build first, its tests
# run under Wine, and the end-to-end tests against its tvxcost.exe too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_build_deps tests
ensure_browser
ensure_recipe_tools

jobs=$(nproc 2>/dev/null || echo 2)
passed=0

run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DTVX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  run_tests "$dir" "${ctest_extra:-}"
}

# Runs the tests of a build (those that a regex names, or all) and counts
# them.
run_tests() {
  local dir=$1 extra=$2 log=$1/ctest${3:+-$3}.log
  # shellcheck disable=SC2086
  (cd "$dir" && ctest --output-on-failure -j "$jobs" $extra) | tee "$log"
  local total
  total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  [ -n "$total" ] || { echo "test.sh: tests failed in $dir" >&2; exit 1; }
  passed=$((passed + total))
}

# The Windows build, cross-compiled, its tests run under Wine; the normal
# build then runs the end-to-end tests against its tvxcost.exe too.
windows=
echo "== Windows build (MinGW-w64, tests under Wine)"
if ensure_windows_deps; then
  # Wine's own start of a program now and then fails by itself: a test of
  # the Windows build gets a second try, which a real failure fails too.
  ctest_extra="--repeat until-pass:2" \
    run_build build/test-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  windows=$PWD/build/test-windows
else
  echo "Windows build left out: the MinGW-w64 cross compiler and Wine cannot be installed here"
fi

echo "== normal build"
# Its tests of the Windows build under Wine get the second try too.
ctest_extra="-E ^Wine\\." \
  run_build build/test-normal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_WINDOWS_BUILD="$windows"
if [ -n "$windows" ]; then
  run_tests build/test-normal "-R ^Wine\\. --repeat until-pass:2" wine
fi
# The recipes' tests run the tools of the recipes (sqlite3, pandas, jq,
# LibreOffice) on a run of 1.1 million calls: the normal build's run of
# them is the test of the recipes, and the sanitizers learn nothing more
# from them about the program.
echo "== sanitizer build"
ctest_extra="-E ^Outputs\\.Recipes\\." ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_build build/test-asan -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=ON

echo "== thread sanitizer build"
# A report fails the run that made it: the program's exit code and its
# standard error are part of every test.
ctest_extra="-E ^Outputs\\.Recipes\\." TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_build build/test-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTVX_SANITIZE_THREAD=ON

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz regression"
  scripts/fuzz.sh
fi

echo "tests: $passed passed, 0 failed"
