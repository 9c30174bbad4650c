#!/bin/sh
# The debugger's ways of running a program against plain `zuv`, as a user runs them: the four
# compute-bound kinds (printed by tests/kind_programs, each near a second long) through
#   zuv       zuv PROGRAM
#   run       a zuvdb session of one command, run (snapshots kept for going back)
#   far       break on a line the run never reaches, then run: every line is tested for it
#   count     zuvdb --count
#   reverse   after the far run, reverse-continue: no crossing, so the whole run is replayed
#             from its snapshots; the time of that (the session's less the far run's)
# taken in turns, each way's best wall time over the rounds, its output checked against zuv's.
# Prints each way as a share of zuv's speed (1.00: as fast as zuv), and the geometric means.
# Usage: bench/run_control_commands.sh BUILD [ROUNDS]   (BUILD holds zuv, zuvdb, tests/kind_programs)
set -eu
build=$(realpath "$1")
rounds=${2:-3}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"  # where the commands leave their profiles
"$build/tests/kind_programs" gate-counter 26 >GateCounter.zuv
"$build/tests/kind_programs" multiplier 65536 >Multiplier.zuv
"$build/tests/kind_programs" pointer-ring 1024 16 >PointerRing.zuv
"$build/tests/kind_programs" pointer-sieve 30000 >PointerSieve.zuv
kinds="GateCounter Multiplier PointerRing PointerSieve"
# The line nobody goes to: number 2^62, past every line of the kinds.
far=0x4000000000000000
farLine="LINE NUMBER ONE$(printf ' ZERO%.0s' $(seq 62)) CODE PRINT ONE"
for k in $kinds; do
  { cat "$k.zuv"; echo "$farLine"; } >"$k.far.zuv"
  "$build/zuv" "$k.zuv" </dev/null >"$k.want"
done

now() { date +%s%N; }
# way kind: runs it once, prints its wall time in nanoseconds.
run() {
  start=$(now)
  case $1 in
    zuv) "$build/zuv" "$2.zuv" </dev/null >"$2.got" ;;
    run) printf 'run\n' | "$build/zuvdb" --output "$2.got" "$2.zuv" >/dev/null ;;
    far) printf 'break %s\nrun\n' $far | "$build/zuvdb" --output "$2.got" "$2.far.zuv" >/dev/null ;;
    count) "$build/zuvdb" --count "$2.zuv" </dev/null >"$2.got" 2>/dev/null ;;
    reverse)
      printf 'break %s\nrun\nreverse-continue\n' $far | "$build/zuvdb" --output "$2.got" "$2.far.zuv" >"$2.said"
      grep -q '^No more history: back at the start' "$2.said" || { echo "reverse-continue on $2 did not go back" >&2; exit 1; } ;;
  esac
  end=$(now)
  cmp -s "$2.got" "$2.want" || { echo "$1 gave the wrong output for $2" >&2; exit 1; }
  echo $((end - start))
}

i=0
while [ "$i" -lt "$rounds" ]; do
  for k in $kinds; do
    for w in zuv run far count reverse; do echo "$w $k $(run $w $k)" >>times; done
  done
  i=$((i + 1))
done

awk -v kinds="$kinds" '
  { if (!(($1, $2) in t) || $3 < t[$1, $2]) t[$1, $2] = $3 }
  END {
    print "| kind | zuv ms | zuvdb run | far breakpoint | --count | reverse-continue (replay) |"
    print "|---|---:|---:|---:|---:|---:|"
    count = split(kinds, order, " ")
    for (i = 1; i <= count; i++) {
      k = order[i]
      z = t["zuv", k]
      replay = t["reverse", k] - t["far", k]
      share["run"] = z / t["run", k]; share["far"] = z / t["far", k]
      share["count"] = z / t["count", k]; share["replay"] = replay > 0 ? z / replay : 0
      printf "| %s | %.0f | %.2f | %.2f | %.2f | %.2f |\n", k, z / 1e6, share["run"], share["far"],
        share["count"], share["replay"]
      for (w in share) logsum[w] += log(share[w] > 0 ? share[w] : 1e-9)
    }
    printf "| geometric mean | | %.2f | %.2f | %.2f | %.2f |\n", exp(logsum["run"] / count),
      exp(logsum["far"] / count), exp(logsum["count"] / count), exp(logsum["replay"] / count)
  }' times
