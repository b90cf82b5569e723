# The script a user would write instead of tvxcost: sums the calls of the
# cost logs named on the command line. Run with mawk:
#
#   mawk -f bench/reference.awk [-v from=YYMMDD -v to=YYMMDD -v akas='2:240/;2:2454/'] LOG...
#
# The first line of each file is its header; lines without 8 fields are no
# calls. With "from"/"to" only calls from the start of day "from" up to the
# start of day "to" count (as tvxcost's -DF/-DT); with "akas" only addresses
# that begin with one of the ";"-separated patterns (as -A). Prints one line:
# calls minutes cost kbin kbout, the cost in units with two decimals.
BEGIN {
  np = akas == "" ? 0 : split(akas, pat, ";")
  for (i = 1; i <= np; i++) plen[i] = length(pat[i])
  lo = from == "" ? "" : from "000000"
  hi = to == "" ? "" : to "000000"
}
FNR == 1 || NF != 8 { next }
{
  if (lo != "") {
    d = $1; t = $2
    key = substr(d, 7, 2) substr(d, 4, 2) substr(d, 1, 2) substr(t, 1, 2) substr(t, 4, 2) substr(t, 7, 2)
    if (key < lo || key > hi) next
  }
  if (np > 0) {
    hit = 0
    for (i = 1; i <= np; i++) if (substr($3, 1, plen[i]) == pat[i]) { hit = 1; break }
    if (!hit) next
  }
  calls++; minutes += $4; cost += $5; kbin += $6; kbout += $7
}
END { printf "%d %d %d.%02d %d %d\n", calls, minutes, int(cost / 100), cost % 100, kbin, kbout }
