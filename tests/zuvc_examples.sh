#!/bin/sh
# The Nib examples: each compiles to exactly the .zuv and .zuv.map checked in beside it (so the
# generated programs are never stale), and the program, run under zuv on NAME.in, prints
# NAME.out and ends with status 0. With --update it rewrites the generated files instead.
# Usage: zuvc_examples.sh ZUVC ZUV EXAMPLES_DIR [--update]
set -eu
zuvc=$1
zuv=$2
examples=$(cd "$3" && pwd)
update=${4:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
# zuvc runs in the examples' folder, so that the maps name the sources as found from there;
# zuv runs in the scratch folder, where it leaves its profile.
cd "$dir"
for path in "$examples"/*.nib; do
  source=${path##*/}
  name=${source%.nib}
  e=$examples/$name
  if [ "$update" = --update ]; then
    (cd "$examples" && "$zuvc" "$source" -o "$name.zuv")
    if [ -f "$e.in" ]; then "$zuv" "$e.zuv" <"$e.in" >"$e.out"; fi
    continue
  fi
  (cd "$examples" && "$zuvc" "$source" -o "$dir/$name.zuv") 2>"$dir/$name.err" || { echo "$source does not compile:"; cat "$dir/$name.err"; failed=1; continue; }
  # The map names the program and sources as the checked-in one does.
  sed "s|^program	.*|program	$name.zuv|" "$dir/$name.zuv.map" >"$dir/$name.map"
  cmp -s "$dir/$name.zuv" "$e.zuv" || { echo "$name.zuv is stale: run 'cmake --build BUILD --target update-examples'"; failed=1; }
  cmp -s "$dir/$name.map" "$e.zuv.map" || { echo "$name.zuv.map is stale"; failed=1; }
  if [ -f "$e.in" ]; then
    status=0
    "$zuv" "$e.zuv" <"$e.in" >"$dir/$name.out" 2>"$dir/$name.stderr" || status=$?
    [ "$status" -eq 0 ] || { echo "$name.zuv ends with status $status:"; cat "$dir/$name.stderr"; failed=1; }
    cmp -s "$dir/$name.out" "$e.out" || { echo "$name.zuv prints other than $name.out:"; diff "$dir/$name.out" "$e.out" | head; failed=1; }
  fi
done
[ "$failed" -eq 0 ] && echo "examples ok"
exit "$failed"
