#!/bin/sh
# Run control as a share of a plain run's speed (bench/run_control_bench.cc), for each kind of
# program and each way a debugger runs it: the best time per line of each over the rounds (the
# least disturbed by whatever else the machine runs), then plain / way, so that 1.00 is as fast
# as zuv itself, and the geometric mean of each way over the kinds.
# KINDS (a regular expression of names) picks the kinds; by default the four compute-bound ones.
# Usage: [KINDS=...] bench/run_control.sh BUILD/zuv_bench [ROUNDS]
set -eu
bench=$1
rounds=${2:-3}
kinds=${KINDS:-GateCounter|Multiplier|PointerRing|PointerSieve}

out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=0
while [ "$i" -lt "$rounds" ]; do
  "$bench" --benchmark_filter="BM_RunControl_($kinds)_" 2>/dev/null |
    sed -n 's/^BM_RunControl_\([A-Za-z0-9]*\)_\([A-Za-z]*\) .*time\/line=\([0-9.]*\)\([pnu]\)s.*/\1 \2 \3 \4/p' >>"$out"
  i=$((i + 1))
done

awk '
  { v = $3 * ($4 == "p" ? 0.001 : $4 == "u" ? 1000 : 1)
    if (!(($1, $2) in t) || v < t[$1, $2]) t[$1, $2] = v
    if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  END {
    split("Continue FarBreakpoint Counted TimeTravel Replay", ways, " ")
    printf "| kind | plain ns/line |"
    for (w = 1; w <= 5; w++) printf " %s |", ways[w]
    printf "\n|---|---:|"
    for (w = 1; w <= 5; w++) printf "---:|"
    printf "\n"
    for (i = 1; i <= n; i++) {
      k = order[i]
      printf "| %s | %.2f |", k, t[k, "Plain"]
      for (w = 1; w <= 5; w++) {
        r = t[k, "Plain"] / t[k, ways[w]]
        printf " %.2f |", r
        logsum[w] += log(r)
      }
      printf "\n"
    }
    printf "| geometric mean | |"
    for (w = 1; w <= 5; w++) printf " %.2f |", exp(logsum[w] / n)
    printf "\n"
  }' "$out"
