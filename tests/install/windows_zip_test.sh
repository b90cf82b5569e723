#!/bin/sh
# The Windows zip holds the program, its own README, the manual as text, the
# licence, the sample and run-example.cmd; the README's examples run as
# written under Wine's cmd; and run-example.cmd, run by Wine's cmd, writes and shows the
# sample's report as the program run directly does: the report committed
# beside the sample (EXPECTED, examples/expected-report.txt).
#
#   windows_zip_test.sh CPACK BUILD_DIR CMAKE EXPECTED
set -eu
cpack=$1
build=$2
cmake=$3
expected=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/tvxzip.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && "$cpack" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
zip=$(ls "$work/out"/tvxcost-*-windows-x64.zip)
(cd "$work" && "$cmake" -E tar xf "$zip")
top=$work/$(basename "$zip" .zip)

fail=0
for f in tvxcost.exe README.md LICENSE json-schema.md json-schema.json using-the-answers.md \
         tvxcost-manual.txt run-example.cmd examples/private.log examples/c/tarvex/tarvex.cfg; do
  [ -f "$top/$f" ] || { echo "not in the zip: $f"; fail=1; }
done
[ "$fail" -eq 0 ] || exit 1
grep -q '^# tvxcost for Windows' "$top/README.md" || { echo "the zip's README is not Windows'"; exit 1; }
grep -q 'tvxcost-manual.txt` beside `tvxcost.exe' "$top/README.md" ||
  { echo "the zip's README does not name the manual"; fail=1; }
grep -aq 'SYNOPSIS' "$top/tvxcost-manual.txt" || { echo "the manual holds no synopsis"; fail=1; }

# Every example of the README, as written: each bat block a script of its
# own, run by Wine's cmd in the unpacked folder, each line as if typed at
# the prompt (a script called returns) and ending with status 0.
# In a copy of the folder of its own, so that what they write stays apart.
readme=$work/readme
cp -R "$top" "$readme"
n=0
awk -v dir="$work" '
  /^```bat$/ { n++; file = dir "/block" n ".cmd"; inside = 1; next }
  /^```/ { inside = 0; next }
  inside {
    line = $0
    if (line ~ /^[^ ]*\.cmd( |$)/) line = "call " line
    printf "%s\r\nif errorlevel 1 exit /b %%errorlevel%%\r\n", line > file
  }
' "$top/README.md"
for block in "$work"/block*.cmd; do
  [ -f "$block" ] || { echo "the README has no example"; exit 1; }
  n=$((n + 1))
  cp "$block" "$readme/example.cmd"
  (cd "$readme" && env -i PATH=/usr/bin:/bin "$build/wine-run" cmd.exe /c example.cmd \
     >"$work/example-console.txt" 2>&1) ||
    { echo "the README's example $n ($(basename "$block")) failed:"; cat "$block"
      cat "$work/example-console.txt"; fail=1; }
  rm -f "$readme/example.cmd"
done
[ "$fail" -eq 0 ] || exit 1

# The program run directly as the script runs it.
(cd "$work" && env -i PATH=/usr/bin:/bin TVXCOST_DRIVES="C=$top/examples/c" TVX='C:\TARVEX' \
   "$build/wine-run" "$top/tvxcost.exe" -SALL -Ldirect.txt >direct-console.txt) ||
  { echo "tvxcost.exe: exit $?"; exit 1; }
(cd "$top" && env -i PATH=/usr/bin:/bin "$build/wine-run" cmd.exe /c run-example.cmd \
   >"$work/script-console.txt" 2>"$work/script-errors.txt") ||
  { echo "run-example.cmd: exit $?"; cat "$work/script-console.txt" "$work/script-errors.txt"; exit 1; }
cmp "$expected" "$work/direct.txt" || fail=1
cmp "$expected" "$top/example-report.txt" || fail=1
grep -a '^== example-report.txt' "$work/script-console.txt" >/dev/null ||
  { echo "run-example.cmd did not show the report"; cat "$work/script-console.txt"; fail=1; }
[ "$fail" -eq 0 ] || exit 1
echo "the zip's run-example.cmd writes and shows the sample's expected report"
