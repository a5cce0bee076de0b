# Ctrl-Z in an interactive shell (SIGTSTP) gives the terminal back in its own modes while
# the program is stopped; fg (SIGCONT) takes raw mode again and redraws the whole screen; a
# window resize redraws it too. The dialogue then goes on as before.
. "$(dirname "$0")/lib.sh"
command -v dash > /dev/null || { echo "SKIP: dash missing"; exit 77; }

# An interactive shell with job control, as a person would have, on its own tmux server;
# sets tty. The shell keeps no history file, which it would write while the scratch
# directory is removed.
start_shell() {  # SHELL
  tmux -f /dev/null -L "$SOCKET" start-server \; set -g status off \; \
    new-session -d -s "$SESSION" -x 80 -y 25 -c "$SCRATCH" \
    "env -i PATH=\"$PATH\" HOME=\"$SCRATCH\" HISTFILE=/dev/null TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' $1 -i" ||
    fail "tmux did not start"
  tty=$(pane pane_tty)
  sleep 0.3
}

# Whether the job $pid still runs: a zombie has ended (its shell reaps it when it next
# looks at its jobs).
alive() { [ -d "/proc/$pid" ] && ! ps -o stat= -p "$pid" | grep -q '^Z'; }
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
  for _ in $(seq 30); do alive || break; sleep 0.1; done
  alive && fail "[$shell] the killed job is still there ($(ps -o stat= -p "$pid"))"
  screen_text | grep -qF "\$ $kill_command; sleep 0.5; stty -g > stty.after; echo went-" ||
    fail "[$shell] the shell's line was overwritten"
  [ "$(screen_row 1)" = "$title" ] || fail "[$shell] the screen was written to after the stop"
  cmp -s "$SCRATCH/stty.before" "$SCRATCH/stty.after" || fail "[$shell] modes changed"
done
# A job in the background, started with & or sent there with bg, takes the terminal only in
# front: kill %1 ends it, and it writes nothing, neither on the screen nor into the folder.
image_before=$(cksum < "$SCRATCH/QUEN-DAL.HEX")
for row in "bash --norc --noprofile:&:kill %1" "bash --norc --noprofile:bg:kill %1" \
  "dash:&:kill %1; fg" "dash:bg:kill %1; fg"; do
  shell=${row%%:*} rest=${row#*:}
  how=${rest%%:*} kill_command=${rest#*:}
  command -v "${shell%% *}" > /dev/null || continue
  tmux -L "$SOCKET" kill-server 2> /dev/null
  SOCKET="quendal-test-$$-${shell%% *}-$how"
  start_shell "$shell"
  rm -f "$SCRATCH/pid"
  if [ "$how" = "&" ]; then
    send_keys "clear; '$PROGRAM' & echo \$! > pid" Enter
    for _ in $(seq 50); do [ -s "$SCRATCH/pid" ] && break; sleep 0.1; done
    pid=$(program_pid)
    stopped "$pid" || fail "[$shell $how] the background job did not stop for the terminal"
  else
    send_keys "clear; '$PROGRAM' & echo \$! > pid; fg" Enter
    wait_for_text "Motor Phases number" || fail "[$shell $how] the first field was not shown"
    pid=$(program_pid)
    send_keys C-z
    stopped "$pid" || fail "[$shell $how] the program did not stop"
    send_keys "clear; bg" Enter
    sleep 0.5
    stopped "$pid" || fail "[$shell $how] the job sent on in the background did not stop"
  fi
  send_keys "$kill_command; echo went-\$((1 + 1))-on" Enter
  wait_for_text "went-2-on" 5 || fail "[$shell $how] the shell did not go on"
  for _ in $(seq 30); do alive || break; sleep 0.1; done
  alive && fail "[$shell $how] the killed job is still there ($(ps -o stat= -p "$pid"))"
  screen_text | grep -qF "QUENDAL-CFG" && fail "[$shell $how] the dialogue was drawn in the background"
  [ "$(cksum < "$SCRATCH/QUEN-DAL.HEX")" = "$image_before" ] || fail "[$shell $how] the image changed"
  [ -e "$SCRATCH/actual.hex" ] && fail "[$shell $how] a working file was left"
done

# With tmux's default configuration, which copies an erased screen into its history: after
# Ctrl-L, a taller window (tmux pulls history lines back), a shorter one and Ctrl-Z/fg, the
# history holds every line the shell showed before, once, and no copy of the dialogue.
tmux -L "$SOCKET" kill-server 2> /dev/null
SOCKET="quendal-test-$$-history"
start_shell "bash --norc --noprofile"
send_keys "seq 1 40; '$PROGRAM'" Enter
wait_for_text "Motor Phases number" || fail "[history] the first field was not shown"
send_keys C-l
sleep 0.3
tmux -L "$SOCKET" resize-window -t "$SESSION" -x 100 -y 35
sleep 0.3
tmux -L "$SOCKET" resize-window -t "$SESSION" -x 80 -y 25
sleep 0.3
send_keys C-z
wait_for_text "Stopped" 5 || fail "[history] the program did not stop"
send_keys fg Enter
for _ in $(seq 50); do [ "$(screen_row 1)" = "$title" ] && break; sleep 0.1; done
[ "$(screen_row 1)" = "$title" ] || fail "[history] not redrawn after fg"
history=$(tmux -L "$SOCKET" capture-pane -p -t "$SESSION" -S - -E -1)
printf '%s\n' "$history" | grep -qF "QUENDAL-CFG" &&
  fail "[history] a copy of the dialogue in the history: $(printf '%s\n' "$history" | grep -c QUENDAL-CFG)"
[ "$(printf '%s\n' "$history" | grep -x '[0-9]*' | tr '\n' ' ')" = "$(seq 1 40 | tr '\n' ' ')" ] ||
  fail "[history] the shell's lines are not kept once each: $(printf '%s\n' "$history" | tr '\n' ' ')"
send_keys Escape
wait_for_text "Program aborted by user!" 5 || fail "[history] the dialogue did not end"
echo "PASS"
