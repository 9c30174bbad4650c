#!/bin/sh
# Checks that a zuv run records a real CPU profile: zuv runs the compute-bound example in an
# empty directory, must end normally with nothing on standard error, and google-pprof must
# read the "cpu.pprof" it leaves behind and, in a build without the native tier ("loop"), find
# the interpreter's run loop in it. With the tier ("native"), the run's time goes to machine
# code that no symbol names, which the profile shows as bare addresses.
# Usage: profile_check.sh ZUV_BINARY EXAMPLE.zuv native|loop
set -eu
zuv=$1
example=$2
engine=$3

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

status=0
"$zuv" "$example" >out 2>err </dev/null || status=$?
fail() {
  echo "profile_check: $*" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "zuv ended with status $status: $(cat err)"
[ ! -s err ] || fail "zuv wrote on standard error: $(cat err)"
[ -s cpu.pprof ] || fail "cpu.pprof is missing or empty"

google-pprof --text "$zuv" cpu.pprof >report 2>pprof.err || fail "google-pprof failed: $(cat pprof.err)"
grep -q '^Total: [0-9]* samples' report || fail "google-pprof found no samples line: $(cat pprof.err)"
if [ "$engine" = native ]; then
  echo "profile_check: $(grep -c . report) lines of profile of the native tier's run"
  exit 0
fi
grep -q 'zuv::runLoop' report || {
  cat report >&2
  fail "the profile does not name the run loop, zuv::runLoop"
}
echo "profile_check: $(grep -c . report) lines of profile, the run loop among them"
