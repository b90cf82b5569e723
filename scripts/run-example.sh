#!/usr/bin/env bash
# Runs tvxcost on the sample installation in examples/ and prints the report.
#
#   scripts/run-example.sh                                   all tasks
#   scripts/run-example.sh -Pexamples/private.log -A2:2454   private log, one net
#
# Options after the script's name go to the program as they are. The program
# runs in the repository's top directory, so relative names in options (such
# as -P) are taken from there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source scripts/deps.sh
ensure_build_deps
mkdir -p build
# Quiet unless it fails; an up-to-date build takes a moment only.
if ! { { [ -f build/CMakeCache.txt ] || cmake -S . -B build; } &&
       cmake --build build --target tvxcost -j "$(nproc 2>/dev/null || echo 2)"; } \
     >build/example-build.log 2>&1; then
  cat build/example-build.log >&2
  echo "run-example: the build failed" >&2
  exit 1
fi

# Drive C: of the sample system is examples/c; the mailer lives in C:\TARVEX.
report=build/example-report.txt
status=0
TVXCOST_DRIVES="C=$root/examples/c" TVX='C:\TARVEX' \
  build/tvxcost -SALL "-L$report" "$@" || status=$?

if [ "$status" -eq 0 ] && [ -f "$report" ]; then
  echo "== $report"
  cat "$report"
fi
exit "$status"
