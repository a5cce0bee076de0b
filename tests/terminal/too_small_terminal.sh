# A 60x20 terminal at the start: one clear line, exit code 2, nothing drawn, modes untouched.
# A terminal shrunk while a field waits: the notice in whole words, keys typed blind dropped,
# the dialogue back as it was once the terminal is large enough, and Escape or Ctrl-C while
# it is too small ending the run by the abort path, its message under the notice. On a tiny
# terminal the notice's start stays in view.
. "$(dirname "$0")/lib.sh"

PANE_COLUMNS=60 PANE_ROWS=20 start_program
rc=$(wait_for_exit) || fail "the program did not end"
[ "$rc" = 2 ] || fail "exit code $rc, expected 2"
check_modes_restored
text=$(screen_text)
printf '%s\n' "$text" | grep -qF "quendal-cfg: the terminal has 60 columns and 20 rows; the" ||
  fail "no message about the size"
printf '%s\n' "$text" | grep -qF "QUENDAL-CFG" && fail "the screen was drawn"

image_before=$(cksum < "$SCRATCH/QUEN-DAL.HEX")
for key in Escape C-c; do
  start_program
  wait_for_text "Motor Phases number" || fail "the first field was not shown"
  tmux -L "$SOCKET" resize-window -t "$SESSION" -x 70 -y 20
  wait_for_text "or press Esc to quit" 3 || fail "no notice when shrunk"
  screen_text | grep -qE "(^| )70x20\)," || fail "the size is broken across lines: $(screen_text)"
  send_keys 5 Enter 7 Enter  # typed blind: dropped
  sleep 0.3
  tmux -L "$SOCKET" resize-window -t "$SESSION" -x 80 -y 25
  wait_for_text "Motor Phases number........( 4):" 3 || fail "the dialogue did not come back"
  screen_text | grep -q "Decimal Value Phase" && fail "keys typed while too small were applied"
  [ "$(screen_row 5 | cut -c34-35)" = "$(screen_row 5 | cut -c34-35 | tr -d '0-9')" ] ||
    fail "a digit typed while too small shows in the field: $(screen_row 5)"
  tmux -L "$SOCKET" resize-window -t "$SESSION" -x 60 -y 20
  wait_for_text "60x20)" 3 || fail "no notice when shrunk again"
  send_keys "$key"
  rc=$(wait_for_exit 3) || fail "$key while too small did not end the run"
  [ "$rc" = 1 ] || fail "exit code $rc after $key, expected 1"
  check_modes_restored
  [ "$(pane cursor_flag)" = 1 ] || fail "the cursor is not shown after $key"
  screen_text | grep -qx "Program aborted by user!" || fail "no abort message under the notice"
  [ "$(cksum < "$SCRATCH/QUEN-DAL.HEX")" = "$image_before" ] || fail "the image changed"
done
# On a tiny terminal the notice is cut to its height, its start kept on the top row.
start_program
wait_for_text "Motor Phases number" || fail "the first field was not shown"
tmux -L "$SOCKET" resize-window -t "$SESSION" -x 12 -y 4
for _ in $(seq 30); do [ "$(screen_row 1)" = "quendal-cfg:" ] && break; sleep 0.1; done
[ "$(screen_text | tr '\n' '|')" = "quendal-cfg:|enlarge the|terminal to|at least|" ] ||
  fail "the notice at 12x4: $(screen_text | tr '\n' '|')"
send_keys Escape
rc=$(wait_for_exit 3) || fail "Escape at 12x4 did not end the run"
[ "$rc" = 1 ] || fail "exit code $rc at 12x4, expected 1"
echo "PASS"
