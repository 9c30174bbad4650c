#!/bin/sh
# Runs neovim.lua in a headless Neovim on a small program: ZUVLS is the built server.
set -eu
: "${ZUVLS:?set ZUVLS to the built zuvls}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Line 1 is reached by nothing; line 2 names line 7, which does not exist.
cat >"$dir/test.zuv" <<'ZUV'
LINE NUMBER ZERO CODE PRINT ONE GOTO ONE ZERO
LINE NUMBER ONE CODE PRINT ONE
LINE NUMBER ONE ZERO CODE PRINT ZERO GOTO ONE ONE ONE
ZUV
here=$(cd "$(dirname "$0")" && pwd)
ZUVLS=$ZUVLS ZUV_FILE="$dir/test.zuv" HOME="$dir" XDG_CONFIG_HOME="$dir" XDG_DATA_HOME="$dir" timeout 300 \
  nvim --headless -i NONE -u "$here/neovim_init.lua" -c "luafile $here/neovim.lua"
