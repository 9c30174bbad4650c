#!/bin/sh
# Checks a tool's command line against the conventions and its manual page: --help and
# --version print on standard output and exit with status 0, an unknown option is a usage
# error (status 2, nothing on standard output), NO_COLOR leaves the help text uncoloured, and
# the page describes everything the tool offers: each option that `COMMAND --help` prints,
# and, given a program, each session command (and short form) that the tool's `help` lists,
# must be the tag of an item (.TP) of the page.
# Usage: command_line_check.sh PAGE.1 COMMAND [PROGRAM.zuv]
set -eu
page=$1
command=$2
program=${3:-}

# The words of the item tags, as the page shows them: "\-" is "-", font changes dropped,
# separated by spaces, commas and brackets.
tags=$(awk 'tag { print; tag = 0 } /^\.(TP|TQ)/ { tag = 1 }' "$page" |
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/^\.[A-Z]*//' | tr -s ' ,"[]' '\n' | grep -v '^$' | sort -u)

missing=""
check() {
  printf '%s\n' "$tags" | grep -qxF -- "$1" || missing="$missing $1"
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "$command: $*" >&2
  exit 1
}
for option in --help --version; do
  status=0
  "$command" $option >"$dir/out" 2>"$dir/err" </dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$option exits with status $status"
  [ -s "$dir/out" ] || fail "$option prints nothing on standard output"
  [ ! -s "$dir/err" ] || fail "$option prints on standard error: $(cat "$dir/err")"
done
# With NO_COLOR set (https://no-color.org), nothing is coloured.
NO_COLOR=1 "$command" --help </dev/null 2>&1 | grep -q "$(printf '\033')" && fail "colours its --help under NO_COLOR"
status=0
"$command" --no-such-option >"$dir/out" 2>"$dir/err" </dev/null || status=$?
[ "$status" -eq 2 ] || fail "an unknown option exits with status $status, not 2"
[ ! -s "$dir/out" ] || fail "an unknown option prints on standard output: $(cat "$dir/out")"
[ -s "$dir/err" ] || fail "an unknown option is not reported on standard error"

# Options: the words that begin with - on the help text's option lines.
help=$("$command" --help)
for option in $(printf '%s\n' "$help" | grep -E '^ +-' | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' |
  tr -d ' ,' | sort -u); do
  check "$option"
done
printf '%s\n' "$help" | grep -qE '^ +-' || fail "--help lists no options"

# Session commands: "  name [short] ..." lines of the help command's text.
if [ -n "$program" ]; then
  listed=$(echo help | "$command" "$program" | grep -E '^  [a-z]')
  [ -n "$listed" ] || { echo "$command lists no commands" >&2; exit 1; }
  for name in $(printf '%s\n' "$listed" | awk '{ print $1; if ($2 ~ /^\[[a-z]+\]$/) print substr($2, 2, length($2) - 2) }'); do
    check "$name"
  done
fi

if [ -n "$missing" ]; then
  echo "$page does not describe:$missing" >&2
  exit 1
fi
