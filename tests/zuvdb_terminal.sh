#!/bin/sh
# zuvdb on a real terminal (a tmux pane): the prompt, line editing, history (kept in the home
# folder across sessions), completion of command names, an empty line that repeats the last
# step, and the interrupt key stopping a continue of a program that never ends and one that
# waits in a READ for input that does not come.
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
cat > "$dir/loop.zuv" <<'PROGRAM'
LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS VARIABLE ZERO NAND ONE GOTO ONE
LINE NUMBER ONE CODE VARIABLE ONE EQUALS VARIABLE ZERO GOTO ONE ZERO
LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS VARIABLE ONE GOTO ZERO
PROGRAM
printf 'LINE NUMBER ZERO CODE READ GOTO ZERO\n' > "$dir/read.zuv"
mkdir "$dir/home"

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

# Waits (up to 60 s) until the screen's last line matches the basic regular expression $1.
await_match() {
  for _ in $(seq 600); do
    screen | tail -n 1 | grep -q "$1" && return 0
    sleep 0.1
  done
  echo "timed out waiting for a line that matches \"$1\"; the screen:" >&2
  screen >&2
  exit 1
}

# The process id of the zuvdb in the pane (the pane's shell runs it as its only child).
zuvdb_pid() {
  shell=$(tmux -L "$sock" display -p -t zuvdb '#{pane_pid}')
  tr -d ' \n' <"/proc/$shell/task/$shell/children"
}

# The processor time that process $1 has used, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Continues, waits until zuvdb is in the continue ($1: "running" the program, or "waiting" for
# input in poll), presses the interrupt key, and expects the stop that shows above prompt
# number $2 to match the extended regular expression $3. The key must come after zuvdb has
# taken the line "c": a key pressed before that flushes the terminal's unread input.
interrupt_continue() {
  pid=$(zuvdb_pid)
  before=$(ticks "$pid")
  tmux -L "$sock" send-keys -t zuvdb "c" Enter
  for _ in $(seq 600); do
    case $1 in
      # A fifth of a second of processor time: far more than taking the line needs.
      running) [ "$(ticks "$pid")" -ge $((before + 20)) ] && break ;;
      # Where the kernel does not name the function a process sleeps in, a pause instead.
      waiting) wchan=$(cat "/proc/$pid/wchan" 2>/dev/null || true)
        case $wchan in do_sys_poll) break ;; ''|0) sleep 1; break ;; esac ;;
    esac
    sleep 0.1
  done
  tmux -L "$sock" send-keys -t zuvdb C-c
  await_last "(zuvdb)" "$2"
  if ! screen | tail -n 2 | head -n 1 | grep -Eqx "$3"; then
    echo "no interrupt; the screen:" >&2
    screen >&2
    exit 1
  fi
}

expect_last_but_one() {
  if [ "$(screen | tail -n 2 | head -n 1)" != "$1" ]; then
    echo "expected \"$1\"; the screen:" >&2
    screen >&2
    exit 1
  fi
}

expect_screen() {
  if [ "$(screen)" != "$1" ]; then
    echo "the screen differs; expected:" >&2
    echo "$1" >&2
    echo "got:" >&2
    screen >&2
    exit 1
  fi
}

# Runs zuvdb in a new pane, on a tmux server of its own, with the arguments given.
servers=0
start() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  servers=$((servers + 1))
  sock="zuvdb-test-$$-$servers"
  tmux -L "$sock" -f /dev/null new-session -d -s zuvdb -x 120 -y 30 \
    "cd '$dir' && HOME='$dir/home' '$zuvdb' $*; echo \"exit status \$?\"; sleep 600"
}

start loop.zuv
await_last "(zuvdb)" 1
# "sx 2", then the cursor goes home, one right, the x is deleted, and the line ends: "s 2".
tmux -L "$sock" send-keys -t zuvdb "sx 2" Home Right Delete End Enter
await_last "(zuvdb)" 2
tmux -L "$sock" send-keys -t zuvdb Up Enter  # the same command again, from the history
await_last "(zuvdb)" 3
tmux -L "$sock" send-keys -t zuvdb Enter  # an empty line repeats it
await_last "(zuvdb)" 4
expect_screen "Start at line 0 (loop.zuv:1:1): v0 = v0 NAND 1
(zuvdb) s 2
Stepped to line 2 (loop.zuv:3:1): jump = v1
(zuvdb) s 2
Stepped to line 1 (loop.zuv:2:1): v1 = v0
(zuvdb)
Stepped to line 0 (loop.zuv:1:1): v0 = v0 NAND 1
(zuvdb)"
# A step too long to be kept inside its string (its blanks stay): the repeat reads its argument
# from a copy, not from the string that the repeat sets again.
tmux -L "$sock" send-keys -t zuvdb "s                    1" Enter
await_last "(zuvdb)" 5
tmux -L "$sock" send-keys -t zuvdb Enter
await_last "(zuvdb)" 6
expect_last_but_one "Stepped to line 2 (loop.zuv:3:1): jump = v1"

# The program never ends; the interrupt key stops the continue before a line, and the stop is
# shown on a line of its own, below the echoed ^C.
interrupt_continue running 7 'Interrupted at line [0-9]+ \(loop\.zuv:[0-9]:1\): .*'

# Tab completes the names of commands (and never file names), with a blank after the name.
tmux -L "$sock" send-keys -t zuvdb "wat" Tab
await_match '^(zuvdb) watch'
tmux -L "$sock" send-keys -t zuvdb "1" Enter
await_last "(zuvdb)" 8
if [ "$(screen | tail -n 3 | head -n 1)" != "(zuvdb) watch 1" ] ||
  ! screen | tail -n 2 | head -n 1 | grep -Eqx 'Watch 1 set on v1 \(now [01]\)'; then
  echo "no completion; the screen:" >&2
  screen >&2
  exit 1
fi
tmux -L "$sock" send-keys -t zuvdb "quit" Enter
await_last "exit status 0"

# The history was kept in the home folder: a new session finds the last command there.
grep -q 'watch' "$dir/home/.zuvdb_history" || { echo "no history file" >&2; exit 1; }
start loop.zuv
await_last "(zuvdb)" 1
tmux -L "$sock" send-keys -t zuvdb Up Up
await_match '^(zuvdb) watch 1$'
tmux -L "$sock" send-keys -t zuvdb C-u "quit" Enter
await_last "exit status 0"

# A READ that waits for input (a pipe whose writer sends nothing) is stopped by the key too.
# Once a byte comes, the READ runs: the key pressed before is spent.
mkfifo "$dir/in.fifo"
exec 3<>"$dir/in.fifo"
start --input in.fifo read.zuv
await_last "(zuvdb)" 1
interrupt_continue waiting 2 'Interrupted at line 0 \(read\.zuv:1:1\): READ'
printf 'A' >&3
tmux -L "$sock" send-keys -t zuvdb "s" Enter
await_last "(zuvdb)" 3
expect_last_but_one "Stepped to line 0 (read.zuv:1:1): READ"
interrupt_continue waiting 4 'Interrupted at line 0 \(read\.zuv:1:1\): READ'
tmux -L "$sock" send-keys -t zuvdb "quit" Enter
await_last "exit status 0"
echo "ok"
