# Bash completion for zuvdb and zuvls, installed under each command's name where
# bash-completion looks (share/bash-completion/completions). The options are the ones that the
# command's own --help lists, so they never drift apart; an option that takes a FILE completes
# file names, one that takes another value completes nothing, and every other argument
# completes zuv programs (*.zuv) and folders.

# _zuv_options COMMAND: prints one line per option, "NAME TYPE", TYPE empty for a flag.
_zuv_options() {
  local line names type name
  while IFS= read -r line; do
    [[ $line =~ ^\ +(-[^ ]*)(\ ([A-Z][A-Z_]*)(\ |$))? ]] || continue
    names=${BASH_REMATCH[1]} type=${BASH_REMATCH[3]}
    for name in ${names//,/ }; do
      printf '%s %s\n' "$name" "$type"
    done
  done < <("$1" --help 2>/dev/null)
}

_zuv_command() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--input=FI": bash splits the word at "=" (COMP_WORDBREAKS).
  if [[ $cur == "=" ]]; then
    cur=""
  elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()

  local options name type wanted=""
  options=$(_zuv_options "$1")
  while read -r name type; do
    [[ $name == "$prev" && -n $type ]] && wanted=$type
  done <<<"$options"

  if [[ -n $wanted ]]; then
    if [[ $wanted == *FILE* || $wanted == *PATH* ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(cut -d' ' -f1 <<<"$options")" -- "$cur")
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -X '!*.zuv' -- "$cur"; compgen -d -- "$cur")
}

complete -F _zuv_command zuvdb zuvls
