#!/bin/sh
# Runs the four kinds of program of kinds_bench.cc with two builds of zuv_bench, taking turns on
# the same machine, and prints a table of the median time per executed line of each, their
# ratio, and the geometric mean of the ratios.
# Usage: bench/compare.sh BEFORE/zuv_bench AFTER/zuv_bench [ROUNDS]
set -eu
before=$1
after=$2
rounds=${3:-5}
filter='BM_(GateCounter|Multiplier|PointerRing|PointerSieve)$'

out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=0
while [ "$i" -lt "$rounds" ]; do
  for side in before after; do
    if [ "$side" = before ]; then bin=$before; else bin=$after; fi
    "$bin" --benchmark_filter="$filter" 2>/dev/null |
      sed -n "s/^BM_\([A-Za-z]*\) .*time\/line=\([0-9.]*\)ns.*/$side \1 \2/p" >>"$out"
  done
  i=$((i + 1))
done

awk '
  { t[$1, $2, ++n[$1, $2]] = $3; kinds[$2] = 1 }
  function median(side, kind,   k, m, i, j, v, a) {
    m = n[side, kind]
    for (i = 1; i <= m; i++) a[i] = t[side, kind, i]
    for (i = 2; i <= m; i++) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; j--) a[j + 1] = a[j]; a[j + 1] = v }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    print "| kind | before ns/line | after ns/line | speed-up |"
    print "|---|---:|---:|---:|"
    split("GateCounter Multiplier PointerRing PointerSieve", order, " ")
    logsum = 0; count = 0
    for (i = 1; i <= 4; i++) {
      k = order[i]
      if (!(k in kinds)) continue
      b = median("before", k); a = median("after", k)
      printf "| %s | %.2f | %.2f | %.2fx |\n", k, b, a, b / a
      logsum += log(b / a); count++
    }
    if (count) printf "| geometric mean | | | %.2fx |\n", exp(logsum / count)
  }' "$out"
