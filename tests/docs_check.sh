#!/bin/sh
# The README and the guides in docs/ hold together: every relative link names a file that
# exists (and, with #anchor, a heading of it), and the embedding guide's complete program is
# tests/consumer/main.cc, which CI builds and runs.
#   docs_check.sh SOURCE_DIR
set -u
cd "$1" || exit 2
failed=0

# The anchor a heading gets: lower case, punctuation dropped, spaces as hyphens.
anchors() {
  sed -n 's/^#\{1,6\} \(.*\)$/\1/p' "$1" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for page in README.md docs/*.md; do
  dir=$(dirname "$page")
  # Links outside code: drop fenced blocks and inline code first.
  links=$(sed '/^```/,/^```/d' "$page" | sed 's/`[^`]*`//g' | grep -o '\](\([^)]*\))' | sed 's/^](//; s/)$//')
  for link in $links; do
    case $link in
      http://* | https://* | mailto:*) continue ;;
    esac
    file=${link%%#*}
    anchor=
    case $link in *'#'*) anchor=${link#*#} ;; esac
    target=$page
    [ -n "$file" ] && target=$dir/$file
    if [ ! -e "$target" ]; then
      echo "$page: the link $link names no file"
      failed=1
    elif [ -n "$anchor" ] && ! anchors "$target" | grep -qx -- "$anchor"; then
      echo "$page: the link $link names no heading of $target"
      failed=1
    fi
  done
done

example=$(mktemp)
trap 'rm -f "$example"' EXIT
sed -n '/^<!-- embedding example -->$/,/^```$/p' docs/embedding.md | sed '1,2d;$d' >"$example"
if ! cmp -s "$example" tests/consumer/main.cc; then
  echo "docs/embedding.md: the embedding example differs from tests/consumer/main.cc"
  failed=1
fi
exit $failed
