#!/bin/sh
# The logs of tasks 1 to 4, calls in time order from 1998 to 2026: 0 to 3
# calls a month, a refund (a negative cost) every 29th call, calls of 0
# minutes among them; the same bytes on every run (Park-Miller numbers).
# A clone holds no empty directory: the logs' own is made here.
mkdir -p c/net
awk 'function next_number() { seed = (seed * 16807) % 2147483647; return seed }
BEGIN {
  seed = 2126
  net[0] = "2:2454"; net[1] = "2:240"; net[2] = "1:3614"; net[3] = "44:101"; net[4] = "3:633"
  for (t = 1; t <= 4; t++) {
    log_of[t] = sprintf("c/net/cost%d.log", t)
    printf "Tarvex CostLog of Task %d\r\n", t > log_of[t]
  }
  n = 0
  for (y = 1998; y <= 2026; y++) for (m = 1; m <= 12; m++) {
    calls = next_number() % 4
    day = 0
    for (i = 0; i < calls; i++) {
      day += 1 + next_number() % 9
      if (day > 28) break
      minutes = next_number() % 12
      cost = minutes * (8 + next_number() % 30)
      if (n % 29 == 0) cost = -cost - 25
      printf "%02d.%02d.%02d %02d:%02d:%02d %s/%d %d %d %d %d 1\r\n", day, m, y % 100,
        next_number() % 24, next_number() % 60, next_number() % 60, net[next_number() % 5],
        next_number() % 11 * 10 + 1, minutes, cost, next_number() % 500, next_number() % 200 \
        >> log_of[1 + next_number() % 4]
      n++
    }
  }
}'
