#!/bin/sh
# zuvdb on a real terminal (a tmux pane): the prompt, line editing, history, an empty line that
# repeats the last step, and the interrupt key stopping a continue of a program that never ends.
# Usage: zuvdb_terminal.sh ZUVDB
set -eu
zuvdb=$1
dir=$(mktemp -d)
sock="zuvdb-test-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
cat > "$dir/loop.zuv" <<'EOF'
LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS VARIABLE ZERO NAND ONE GOTO ONE
LINE NUMBER ONE CODE VARIABLE ONE EQUALS VARIABLE ZERO GOTO ONE ZERO
LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS VARIABLE ONE GOTO ZERO
EOF

# The pane's text without its trailing empty lines.
screen() { tmux -L "$sock" capture-pane -p -t zuvdb | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# Waits (up to 60 s, for slow sanitized builds) until the screen's last line is $1 and, when
# $2 is given, the screen has shown $2 prompts.
await_last() {
  for _ in $(seq 600); do
    if [ "$(screen | tail -n 1)" = "$1" ] &&
      { [ $# -lt 2 ] || [ "$(screen | grep -c '^(zuvdb)')" -eq "$2" ]; }; then
      return 0
    fi
    sleep 0.1
  done
  echo "timed out waiting for \"$1\"; the screen:" >&2
  screen >&2
  exit 1
}

tmux -L "$sock" -f /dev/null new-session -d -s zuvdb -x 120 -y 30 \
  "cd '$dir' && '$zuvdb' loop.zuv; echo \"exit status \$?\"; sleep 600"
await_last "(zuvdb)" 1
# "sx 2", then the cursor goes home, one right, the x is deleted, and the line ends: "s 2".
tmux -L "$sock" send-keys -t zuvdb "sx 2" Home Right Delete End Enter
await_last "(zuvdb)" 2
tmux -L "$sock" send-keys -t zuvdb Up Enter  # the same command again, from the history
await_last "(zuvdb)" 3
tmux -L "$sock" send-keys -t zuvdb Enter  # an empty line repeats it
await_last "(zuvdb)" 4
expected="Start at line 0 (loop.zuv:1:1): v0 = v0 NAND 1
(zuvdb) s 2
Stepped to line 2 (loop.zuv:3:1): jump = v1
(zuvdb) s 2
Stepped to line 1 (loop.zuv:2:1): v1 = v0
(zuvdb)
Stepped to line 0 (loop.zuv:1:1): v0 = v0 NAND 1
(zuvdb)"
if [ "$(screen)" != "$expected" ]; then
  echo "the screen differs; expected:" >&2
  echo "$expected" >&2
  echo "got:" >&2
  screen >&2
  exit 1
fi

# The program never ends; the interrupt key stops the continue before a line.
tmux -L "$sock" send-keys -t zuvdb "c" Enter
sleep 0.2
tmux -L "$sock" send-keys -t zuvdb C-c
await_last "(zuvdb)" 5
if ! screen | tail -n 2 | head -n 1 | grep -Eq '^\^CInterrupted at line [0-9]+ \(loop\.zuv:[0-9]:1\): '; then
  echo "no interrupt; the screen:" >&2
  screen >&2
  exit 1
fi

tmux -L "$sock" send-keys -t zuvdb "quit" Enter
await_last "exit status 0"
echo "ok"
