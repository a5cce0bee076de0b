# Ctrl-Z in an interactive shell (SIGTSTP) gives the terminal back in its own modes while
# the program is stopped; fg (SIGCONT) takes raw mode again and redraws the whole screen; a
# window resize redraws it too. The dialogue then goes on as before.
. "$(dirname "$0")/lib.sh"
command -v dash > /dev/null || { echo "SKIP: dash missing"; exit 77; }

# An interactive shell with job control, as a person would have, on its own tmux server;
# sets tty.
start_shell() {  # SHELL
  tmux -f /dev/null -L "$SOCKET" start-server \; set -g status off \; \
    new-session -d -s "$SESSION" -x 80 -y 25 -c "$SCRATCH" \
    "env -i PATH=\"$PATH\" HOME=\"$SCRATCH\" TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' $1 -i" ||
    fail "tmux did not start"
  tty=$(pane pane_tty)
  sleep 0.3
}
# Whether the process is stopped, after waiting up to 5 s for it to be.
stopped() {  # PID
  for _ in $(seq 50); do [ "$(ps -o stat= -p "$1" | cut -c1)" = T ] && return 0; sleep 0.1; done
  return 1
}

start_shell dash
send_keys "stty -g > stty.before; '$PROGRAM' & echo \$! > pid; fg; echo \$? > rc" Enter
wait_for_text "Motor Phases number" || fail "the first field was not shown"
pid=$(program_pid)
title=" <QUENDAL-CFG 1.0>                                                  by Xq7MEV"

send_keys C-z
stopped "$pid" || fail "the program did not stop"
sleep 0.2
[ "$(stty -g < "$tty")" = "$(cat "$SCRATCH/stty.before")" ] || fail "raw mode kept while stopped"
[ "$(pane cursor_flag)" = 1 ] || fail "the cursor is hidden while stopped"

# Scribble over the screen while stopped; the redraw after fg must take it away.
printf '\033[1;1HSCRIBBLE\033[5;1HSCRIBBLE' > "$tty"
send_keys "rm -f rc; fg; echo \$? > rc" Enter
for _ in $(seq 50); do [ "$(screen_row 1)" = "$title" ] && break; sleep 0.1; done
[ "$(screen_row 1)" = "$title" ] || fail "row 1 not redrawn after SIGCONT"
screen_text | grep -q SCRIBBLE && fail "the screen was not redrawn after SIGCONT"
[ "$(stty -g < "$tty")" != "$(cat "$SCRATCH/stty.before")" ] || fail "raw mode not taken again"
[ "$(pane cursor_flag)" = 0 ] || fail "the cursor is shown after SIGCONT"

# A resize redraws.
printf '\033[5;1HSCRIBBLE' > "$tty"
tmux -L "$SOCKET" resize-window -t "$SESSION" -x 100 -y 30
for _ in $(seq 50); do screen_text | grep -q SCRIBBLE || break; sleep 0.1; done
screen_text | grep -q SCRIBBLE && fail "the screen was not redrawn after a resize"
[ "$(screen_row 1 | sed 's/ *$//')" = "$title" ] || fail "row 1 after the resize"

# The dialogue goes on.
send_keys 3 Enter
wait_for_text "Decimal Value Phase # 1" 5 || fail "the dialogue did not go on"
send_keys Escape
for _ in $(seq 50); do [ -s "$SCRATCH/rc" ] && break; sleep 0.1; done
[ "$(cat "$SCRATCH/rc" 2> /dev/null)" = 1 ] || fail "exit code $(cat "$SCRATCH/rc" 2> /dev/null), expected 1"
[ "$(stty -g < "$tty")" = "$(cat "$SCRATCH/stty.before")" ] || fail "modes not restored at the end"

# A job killed while stopped: it ends by the signal as soon as it is continued (bash's
# kill %1 continues it, dash's waits for fg), and writes nothing into the shell's screen
# (the lines typed after the stop stay).
for row in "bash --norc --noprofile:kill %1" "dash:kill %1; fg"; do
  shell=${row%%:*} kill_command=${row#*:}
  command -v "${shell%% *}" > /dev/null || continue
  tmux -L "$SOCKET" kill-server 2> /dev/null
  SOCKET="quendal-test-$$-${shell%% *}"
  start_shell "$shell"
  rm -f "$SCRATCH/pid"
  send_keys "clear; stty -g > stty.before; '$PROGRAM' & echo \$! > pid; fg" Enter
  wait_for_text "Motor Phases number" || fail "[$shell] the first field was not shown"
  pid=$(program_pid)
  send_keys C-z
  stopped "$pid" || fail "[$shell] the program did not stop"
  rm -f "$SCRATCH/stty.after"
  send_keys "$kill_command; sleep 0.5; stty -g > stty.after; echo went-\$((1 + 1))-on" Enter
  wait_for_text "went-2-on" 5 || fail "[$shell] the shell did not go on"
  for _ in $(seq 30); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
  [ -d "/proc/$pid" ] && fail "[$shell] the killed job is still there ($(ps -o stat= -p "$pid"))"
  screen_text | grep -qF "\$ $kill_command; sleep 0.5; stty -g > stty.after; echo went-" ||
    fail "[$shell] the shell's line was overwritten"
  [ "$(screen_row 1)" = "$title" ] || fail "[$shell] the screen was written to after the stop"
  cmp -s "$SCRATCH/stty.before" "$SCRATCH/stty.after" || fail "[$shell] modes changed"
done
echo "PASS"
