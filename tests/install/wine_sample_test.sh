#!/bin/sh
# The Windows build under Wine and the Linux build, run the same way on the
# repository's sample installation, write byte-identical reports and the
# same console lines but the host line; the report of all tasks is the one
# committed beside the sample (expected-report.txt).
#
#   wine_sample_test.sh LINUX_PROGRAM WINDOWS_BUILD_DIR SAMPLE_DIR
set -eu
linux=$1
windows=$2
sample=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/tvxwine.XXXXXX")
trap 'rm -rf "$work"' EXIT
ln -s "$sample" "$work/sample"

fail=0
# run SIDE N ARGS...: one run of SIDE's program in $work, report N.
run() {
  side=$1 n=$2
  shift 2
  if [ "$side" = linux ]; then set -- "$linux" "$@"
  else set -- "$windows/wine-run" "$windows/tvxcost.exe" "$@"; fi
  (cd "$work" && env -i PATH=/usr/bin:/bin TVXCOST_DRIVES="C=$sample/c" TVX='C:\TARVEX' \
     "$@" "-L$side$n.txt" >"$side-console$n.txt" 2>"$side-errors$n.txt") ||
    { echo "$side run $n: exit $?"; cat "$work/$side-console$n.txt"; fail=1; }
}
for side in linux windows; do
  run "$side" 1 -SALL
  run "$side" 2 -Psample/private.log -A2:2454
done
[ "$fail" -eq 0 ] || exit 1

for side in linux windows; do
  cmp "$sample/expected-report.txt" "$work/${side}1.txt" || fail=1
done
for n in 1 2; do
  [ -s "$work/linux$n.txt" ] || { echo "report $n is empty"; fail=1; }
  cmp "$work/linux$n.txt" "$work/windows$n.txt" || fail=1
  for side in linux windows; do
    [ ! -s "$work/$side-errors$n.txt" ] || { cat "$work/$side-errors$n.txt"; fail=1; }
    # The host line differs, and the report's name as the console shows it.
    grep -av 'Running under' "$work/$side-console$n.txt" | sed "s/$side$n/REPORT/I" \
      >"$work/$side-shown$n.txt"
  done
  cmp "$work/linux-shown$n.txt" "$work/windows-shown$n.txt" ||
    { diff "$work/linux-shown$n.txt" "$work/windows-shown$n.txt" || :; fail=1; }
done
grep -a 'Running under Windows ' "$work/windows-console1.txt" >/dev/null ||
  { echo "no Windows host line"; fail=1; }
[ "$fail" -eq 0 ] || exit 1
echo "tvxcost.exe under Wine writes the Linux build's reports and the expected one"
