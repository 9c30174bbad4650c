#!/usr/bin/env bash
# Checks the bash completion of zuvdb (and zuvls, when built): a bash that has sourced the
# completion script asks, as it does when Tab is pressed, for the completions of command lines.
# With --loader it sources bash-completion instead and lets its loader find the script where
# it is installed for the commands found on PATH.
# Usage: completion_check.sh (SCRIPT | --loader) COMMAND...   (each COMMAND a path)
set -euo pipefail
script=$1
shift

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/work/sub"
commands=() path=$PATH
for command in "$@"; do
  commands+=("$(cd "$(dirname "$command")" && pwd)/$(basename "$command")")
  path=$(dirname "${commands[-1]}"):$path
done
[[ $script == --loader ]] || script=$(cd "$(dirname "$script")" && pwd)/$(basename "$script")
touch "$dir/work/one.zuv" "$dir/work/two.zuv" "$dir/work/notes.txt" "$dir/work/sub/three.zuv"
cd "$dir/work"

failures=0
# expect "COMMAND LINE" "COMPLETIONS, sorted, one space between": the command line as typed
# before Tab (a trailing space starts a new, empty word).
expect() {
  local got
  got=$(PATH=$path bash --norc --noprofile -c '
    if [[ $1 == --loader ]]; then
      source /usr/share/bash-completion/bash_completion
      # bash-completion loads a command'"'"'s completion on first use.
      __load_completion "${2%% *}" || exit 1
    else
      source "$1"
    fi
    COMP_LINE=$2 COMP_POINT=${#2}
    # Words as bash splits them: at blanks, and "=" a word of its own (COMP_WORDBREAKS).
    read -ra COMP_WORDS <<<"${2//=/ = }"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    registered=$(complete -p "${COMP_WORDS[0]}") || exit 1
    [[ $registered =~ -F\ ([^ ]+) ]] || exit 1
    "${BASH_REMATCH[1]}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | xargs' bash "$script" "$1") || got="(no completion: status $?)"
  if [[ $got != "$2" ]]; then
    echo "completing \"$1\": got \"$got\", want \"$2\"" >&2
    failures=$((failures + 1))
  fi
}

for command in "${commands[@]}"; do
  name=$(basename "$command")
  # Every option that --help lists, and nothing else.
  options=$("$command" --help | grep -E '^ +-' | sed -E 's/^ +([^ ]+).*/\1/' | tr , '\n' | grep -- '^--' | sort | xargs)
  expect "$name --" "$options"
  # Programs and folders as arguments.
  expect "$name " "one.zuv sub two.zuv"
  expect "$name o" "one.zuv"
  expect "$name sub/" "sub/three.zuv"
done

if [[ " $* " == */zuvdb\ * ]]; then
  expect "zuvdb --tr" "--trace --trace-file"
  # An option that takes a FILE completes every file; a flag is followed by a program.
  expect "zuvdb --input " "notes.txt one.zuv sub two.zuv"
  expect "zuvdb --input=n" "notes.txt"
  expect "zuvdb --trace-file n" "notes.txt"
  expect "zuvdb --count " "one.zuv sub two.zuv"
  expect "zuvdb --trace --output o" "one.zuv"
fi
exit $((failures > 0))
