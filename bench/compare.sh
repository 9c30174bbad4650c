#!/bin/sh
# Runs the kinds of program of kinds_bench.cc with two builds of zuv_bench, taking turns on the
# same machine, and prints a table of the best time per executed line of each over the rounds
# (the least disturbed by whatever else the machine runs), their ratio, and the geometric mean
# of the ratios.
# With "controlled" as the fourth argument, the same programs run under run control; with
# "translated", the before side runs their translations to C (translate_c.h) instead, so that
# "bench/compare.sh B/zuv_bench B/zuv_bench 5 translated" sets one build against the yardstick.
# With "watched" or "counted", the before side runs under run control and the after side the
# same with a watch, or observed by a line counter: what a watch or an observer costs.
# KINDS (names separated by blanks) picks the kinds; by default all of them, in the order below.
# A kind that one of the builds does not have is left out.
# Usage: [KINDS="GateCounter Multiplier"] bench/compare.sh BEFORE/zuv_bench AFTER/zuv_bench [ROUNDS] [controlled|translated|watched|counted]
set -eu
before=$1
after=$2
rounds=${3:-5}
beforeSuffix=
afterSuffix=
case "${4:-}" in
  controlled) beforeSuffix=Controlled afterSuffix=Controlled ;;
  translated) beforeSuffix=Translated ;;
  watched) beforeSuffix=Controlled afterSuffix=Watched ;;
  counted) beforeSuffix=Controlled afterSuffix=Counted ;;
esac
kinds=${KINDS:-"GateCounter Multiplier PointerRing PointerSieve FarGates70k FarGates2e32 FarGates2e63
  ListWalk2500 ListWalk5000 FarRing HighSieve BeyondChain LateKinds Gates2000 Gates20000 ColdBulk StreamFilter"}
kinds=$(echo $kinds)
pattern=$(echo "$kinds" | tr ' ' '|')

out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=0
while [ "$i" -lt "$rounds" ]; do
  for side in before after; do
    if [ "$side" = before ]; then bin=$before suffix=$beforeSuffix; else bin=$after suffix=$afterSuffix; fi
    "$bin" --benchmark_filter="BM_($pattern)$suffix\$" 2>/dev/null |
      sed -n "s/^BM_\([A-Za-z0-9]*\)$suffix .*time\/line=\([0-9.]*\)\([pnu]\)s.*/$side \1 \2 \3/p" >>"$out"
  done
  i=$((i + 1))
done

awk -v kinds="$kinds" '
  # Google Benchmark picks the unit: picoseconds below a nanosecond.
  { t[$1, $2, ++n[$1, $2]] = $3 * ($4 == "p" ? 0.001 : $4 == "u" ? 1000 : 1) }
  function best(side, kind,   m, i, v) {
    m = n[side, kind]
    v = t[side, kind, 1]
    for (i = 2; i <= m; i++) if (t[side, kind, i] < v) v = t[side, kind, i]
    return v
  }
  END {
    print "| kind | before ns/line | after ns/line | speed-up |"
    print "|---|---:|---:|---:|"
    count = split(kinds, order, " ")
    logsum = 0; used = 0
    for (i = 1; i <= count; i++) {
      k = order[i]
      if (!n["before", k] || !n["after", k]) continue
      b = best("before", k); a = best("after", k)
      printf "| %s | %.2f | %.2f | %.2fx |\n", k, b, a, b / a
      logsum += log(b / a); used++
    }
    if (used) printf "| geometric mean | | | %.2fx |\n", exp(logsum / used)
  }' "$out"
