# Shared helpers of the real-terminal tests, sourced by each script, which ctest runs as
#   bash script <path-to-quendal-cfg> <source-dir>
# A private tmux server (its own socket, no configuration, no status line) runs the program
# in a detached 80x25 session, TERM=tmux-256color, LANG=C.UTF-8, in a scratch directory
# holding a copy of the sample image. Exit code 77 (skipped) when tmux is missing.
set -u
export LC_ALL=C.UTF-8  # the scripts count characters, not bytes

PROGRAM=$(realpath "$1")
SOURCE=$(realpath "$2")
command -v tmux > /dev/null || { echo "SKIP: tmux missing"; exit 77; }

# Each start gets a server of its own: a new server on a socket that an ending one still
# holds can fail to start.
STARTS=0
SOCKET="quendal-test-$$-$STARTS"
# The scratch directory, and beside it the servers' sockets, which tmux leaves behind when
# a server is killed; both go at the end.
TEST_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quendal-terminal-XXXXXX")
SCRATCH="$TEST_ROOT/work"
mkdir "$SCRATCH"
export TMUX_TMPDIR="$TEST_ROOT"
SESSION=main

cleanup() {
  tmux -L "$SOCKET" kill-server 2> /dev/null
  rm -rf "$TEST_ROOT"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmux -L "$SOCKET" capture-pane -p -t "$SESSION" 2> /dev/null
  exit 1
}

cp "$SOURCE/data/QUEN-DAL.HEX" "$SCRATCH/" || exit 1

# start_program [VAR=value ...]: runs the program in a new session of PANE_COLUMNS x
# PANE_ROWS (default 80x25) with the given environment, ending an earlier one. The wrapper
# keeps the terminal modes before and after (stty -g), the program's pid and its exit
# status ($?, 128 + N after signal N), then keeps the pane open so that the final screen
# can be read. BEFORE: a shell command run first in the pane; REDIRECT: redirections of
# the program's output (relative to the scratch directory); AS_USER: a command prefix the
# program runs under (set_other_user).
start_program() {
  tmux -L "$SOCKET" kill-server 2> /dev/null
  STARTS=$((STARTS + 1))
  SOCKET="quendal-test-$$-$STARTS"
  rm -f "$SCRATCH/rc" "$SCRATCH/stty.before" "$SCRATCH/stty.after" "$SCRATCH/pid"
  {
    echo "cd '$SCRATCH' || exit"
    echo "ulimit -c 0"  # a signal that dumps core leaves no core file
    echo "stty -g > '$SCRATCH/stty.before'"
    echo "${BEFORE:-}"
    echo "${AS_USER:-} env TERM=tmux-256color LANG=C.UTF-8 $* sh -c 'echo \$\$ > \"$SCRATCH/pid\"; exec \"\$0\"' '$PROGRAM' ${REDIRECT:-}"
    echo "echo \$? > '$SCRATCH/rc.tmp'; mv '$SCRATCH/rc.tmp' '$SCRATCH/rc'"
    echo "stty -g > '$SCRATCH/stty.after'"
    echo "exec sleep 600"
  } > "$SCRATCH/run.sh"
  # Like most terminal emulators, what an erase removes is gone, not kept in the history.
  tmux -f /dev/null -L "$SOCKET" start-server \; set -g status off \; \
    set -gq scroll-on-clear off \; \
    new-session -d -s "$SESSION" -x "${PANE_COLUMNS:-80}" -y "${PANE_ROWS:-25}" "sh '$SCRATCH/run.sh'" ||
    fail "tmux did not start"
}

# Where the tests run as root, AS_USER runs the program as nobody, for whom permission
# bits count; the scratch directory is then opened to that user.
set_other_user() {
  AS_USER=
  if [ "$(id -u)" = 0 ]; then
    command -v setpriv > /dev/null || return 1
    chmod 755 "$SCRATCH"
    chmod -R a+rwX "$SCRATCH"
    AS_USER="setpriv --reuid=65534 --regid=65534 --clear-groups"
  fi
}

send_keys() { tmux -L "$SOCKET" send-keys -t "$SESSION" "$@"; }

# The screen as text, or with its attributes as escape sequences (capture -e).
screen_text() { tmux -L "$SOCKET" capture-pane -p -t "$SESSION"; }
# Attributes come one per sequence ("1;7" as "1" then "7"), as tmux versions differ.
screen_escapes() {
  tmux -L "$SOCKET" capture-pane -p -e -t "$SESSION" |
    sed -E ':a; s/\x1b\[([0-9]+);([0-9;]+)m/\x1b[\1m\x1b[\2m/; ta'
}
# One row (1-based) of the screen as text.
screen_row() { screen_text | sed -n "${1}p"; }
# A pane value such as cursor_flag, cursor_x, cursor_y (0-based).
pane() { tmux -L "$SOCKET" display -p -t "$SESSION" "#{$1}"; }

# wait_for_text TEXT [SECONDS]: true once TEXT is on the screen.
wait_for_text() {
  local tries=$((${2:-10} * 10))
  while [ "$tries" -gt 0 ]; do
    screen_text | grep -qF -- "$1" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# wait_for_exit [SECONDS]: prints the program's exit status once it has ended.
wait_for_exit() {
  local tries=$((${1:-10} * 10))
  while [ "$tries" -gt 0 ]; do
    [ -f "$SCRATCH/rc" ] && [ -f "$SCRATCH/stty.after" ] && { cat "$SCRATCH/rc"; return 0; }
    sleep 0.1
    tries=$((tries - 1))
  done
  echo "none"
  return 1
}

program_pid() { cat "$SCRATCH/pid"; }

# The terminal modes are exactly as before the program started.
check_modes_restored() {
  cmp -s "$SCRATCH/stty.before" "$SCRATCH/stty.after" ||
    fail "terminal modes changed: $(cat "$SCRATCH/stty.before") -> $(cat "$SCRATCH/stty.after")"
}
