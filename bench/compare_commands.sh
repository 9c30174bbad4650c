#!/bin/sh
# Runs the kinds of program of the benchmarks (bench/kinds.h) as a user does, through two builds
# of the zuv command, taking turns: each kind written to a file by tests/kind_programs, run with
# its input on standard input, its output checked. Prints the best wall time of each over the
# rounds (parse, compile and run, as a user waits for them), the speed-up and its geometric mean.
# KINDS (names separated by blanks) picks the kinds; by default all of them.
# Usage: [KINDS=...] bench/compare_commands.sh BEFORE/zuv AFTER/zuv [ROUNDS] [KIND_PROGRAMS]
set -eu
before=$(realpath "$1")
after=$(realpath "$2")
rounds=${3:-5}
makeKinds=$(realpath "${4:-build/tests/kind_programs}")
kinds=${KINDS:-$("$makeKinds" kinds)}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for k in $kinds; do "$makeKinds" kind "$k" "$dir"; done
cd "$dir"  # where the commands leave their profiles

# Nanoseconds since some fixed moment.
now() { date +%s%N; }
i=0
while [ "$i" -lt "$rounds" ]; do
  for k in $kinds; do
    for side in before after; do
      if [ "$side" = before ]; then bin=$before; else bin=$after; fi
      start=$(now)
      "$bin" "$k.zuv" <"$k.in" >"$k.got"
      end=$(now)
      cmp -s "$k.got" "$k.out" || { echo "$bin gave the wrong output for $k" >&2; exit 1; }
      echo "$side $k $((end - start))" >>times
    done
  done
  i=$((i + 1))
done

awk -v kinds="$(echo $kinds)" '
  { if (!(($1, $2) in t) || $3 < t[$1, $2]) t[$1, $2] = $3 }
  END {
    print "| kind | before ms | after ms | speed-up |"
    print "|---|---:|---:|---:|"
    count = split(kinds, order, " ")
    logsum = 0
    for (i = 1; i <= count; i++) {
      k = order[i]
      b = t["before", k] / 1e6; a = t["after", k] / 1e6
      printf "| %s | %.1f | %.1f | %.2fx |\n", k, b, a, b / a
      logsum += log(b / a)
    }
    if (count) printf "| geometric mean | | | %.2fx |\n", exp(logsum / count)
  }' times
