#!/bin/sh
# Installs the build into a temporary prefix and runs the installed program
# on the installed sample installation; its report must be the one the
# build tree's program writes from the repository's sample, and the report
# of all tasks the one committed beside the sample (expected-report.txt).
#
#   install_test.sh CMAKE BUILD_DIR BUILT_PROGRAM SAMPLE_DIR
set -eu
cmake=$1
build=$2
built=$3
sample=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/tvxinstall.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "cmake --install failed"; exit 1; }

fail=0
for f in bin/tvxcost share/man/man1/tvxcost.1 share/doc/tvxcost/README.md \
         share/doc/tvxcost/json-schema.md share/doc/tvxcost/json-schema.json \
         share/doc/tvxcost/using-the-answers.md \
         share/doc/tvxcost/LICENSE share/doc/tvxcost/examples/private.log \
         share/doc/tvxcost/examples/c/tarvex/tarvex.cfg; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
[ -x "$prefix/bin/tvxcost" ] || { echo "bin/tvxcost is not executable"; fail=1; }
# The manual names the papers where this install put them, whatever the
# prefix the build was configured with.
grep -q "$prefix/share/doc/tvxcost/using" "$prefix/share/man/man1/tvxcost.1" ||
  { echo "the installed manual does not name $prefix/share/doc/tvxcost"; fail=1; }
[ "$fail" -eq 0 ] || exit 1

# run DIR N PROGRAM SAMPLE ARGS...: one run in $work/DIR, report N.
run() {
  dir=$work/$1 n=$2 program=$3 from=$4
  shift 4
  mkdir -p "$dir"
  # Names reach the program in DOS lengths; the sample is near at hand.
  [ -e "$dir/sample" ] || ln -s "$from" "$dir/sample"
  (cd "$dir" && env -i PATH=/usr/bin:/bin TVXCOST_DRIVES="C=$from/c" TVX='C:\TARVEX' \
     "$program" "$@" "-Lreport$n.txt" >"console$n.txt" 2>"errors$n.txt") ||
    { echo "$program $*: exit $?"; cat "$dir/console$n.txt"; fail=1; }
}
for side in built installed; do
  if [ "$side" = built ]; then program=$built from=$sample
  else program=$prefix/bin/tvxcost from=$prefix/share/doc/tvxcost/examples; fi
  run "$side" 1 "$program" "$from" -SALL
  run "$side" 2 "$program" "$from" -Psample/private.log -A2:2454
done
[ "$fail" -eq 0 ] || exit 1

for side in built installed; do
  cmp "$sample/expected-report.txt" "$work/$side/report1.txt" || fail=1
done
for n in 1 2; do
  cmp "$work/built/report$n.txt" "$work/installed/report$n.txt" || fail=1
  [ -s "$work/installed/report$n.txt" ] || { echo "report $n is empty"; fail=1; }
  [ ! -s "$work/installed/errors$n.txt" ] || { cat "$work/installed/errors$n.txt"; fail=1; }
done
[ "$fail" -eq 0 ] || exit 1
echo "the installed program writes the build tree's reports and the expected one"
