#!/bin/sh
# The manual page renders without a warning: groff with every warning on,
# and mandoc's lint where mandoc is installed.
#
#   manpage_test.sh PAGE
set -u
page=$1
command -v groff >/dev/null 2>&1 || { echo "groff is missing (Debian: groff-base)"; exit 1; }
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf 'groff warns about %s:\n%s\n' "$page" "$warnings"
  exit 1
fi
if command -v mandoc >/dev/null 2>&1; then
  if ! lint=$(mandoc -Tlint -W warning "$page" 2>&1) || [ -n "$lint" ]; then
    printf 'mandoc warns about %s:\n%s\n' "$page" "$lint"
    exit 1
  fi
fi
# Every section a reader looks for is there.
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES NOTES; do
  grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" || { echo "no section $section"; exit 1; }
done
echo "$page renders without a warning"
