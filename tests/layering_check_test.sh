#!/bin/sh
# layering_check on a small tree with every fault it knows: an include upwards, one across the
# folders of a layer, one that names no file, a stale allow line, and cycles (of one file, of
# two, and one through a public header). Each is reported once, and the check fails.
#   layering_check_test.sh LAYERING_CHECK
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/low" "$tree/mid" "$tree/side" "$tree/high" "$tree/unlisted"
cd "$tree" || exit 2
printf '#include "mid/a.h"\n' >low/up.h
printf '#include "mid/b.h"\n#include "side/s.h"\n' >mid/a.h
printf '#include "mid/a.h"\n#include <zuv/up.h>\n' >mid/b.h
printf '#include "gone.h"\n#include "built.hh"\n#include <cstdio>\n' >side/s.h
printf '#include "high/h.h"\n#include "s.h"\n#include "unlisted/u.h"\n' >high/h.h
printf '#include "low/up.h"\n' >unlisted/u.h
printf '# lowest first\nlow\nmid side\nhigh\n\ngenerated built.hh\nallow high/h.h high/old.h\n' >layers.txt

"$check" . layers.txt up.h low/up.h >out 2>&1
status=$?
cat >want <<'EOF'
high/h.h: includes "s.h", which names no file from the root or beside it
high/h.h: includes "unlisted/u.h", which names no file from the root or beside it
low/up.h: includes mid/a.h, but low (layer 1) is below mid (layer 2)
mid/a.h: includes side/s.h, but mid and side are of one layer, and neither may use the other
side/s.h: includes "gone.h", which names no file from the root or beside it
layers: high/h.h no longer includes high/old.h: take its allow line out
include cycle: high/h.h -> high/h.h
include cycle: mid/a.h -> mid/b.h -> mid/a.h
include cycle: low/up.h -> mid/a.h -> mid/b.h -> low/up.h
EOF
if [ $status -ne 1 ] || ! cmp -s want out; then
  echo "status $status (want 1); output:"
  cat out
  echo "wanted:"
  cat want
  exit 1
fi
# The same tree without its faults passes.
printf '' >low/up.h
printf '#include "mid/b.h"\n' >mid/a.h
printf '#include "low/up.h"\n' >mid/b.h
printf '#include "built.hh"\n' >side/s.h
printf '#include "mid/a.h"\n#include "side/s.h"\n#include "low/up.h"\n' >high/h.h
printf 'low\nmid side\nhigh\ngenerated built.hh\n' >layers.txt
"$check" . layers.txt up.h low/up.h || exit 1
