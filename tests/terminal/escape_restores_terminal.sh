# Escape in the first field: the abort path, exit code 1, the terminal's modes exactly as
# before, the final screen left standing with the cursor shown below the last line written
# and the rows below it in the terminal's own colours. Before the Escape, each row of the
# table sends input that must not reach the field as typed digits: an arrow key whose bytes
# arrive 60 ms apart, a mouse report, terminal reply strings, Ctrl-L after the screen was
# scribbled on. What the terminal showed before the program is kept in its history.
. "$(dirname "$0")/lib.sh"

# Sends ESC and the rest of a Left arrow 60 ms later: with the delay of the row, one key
# (the typed 3 deleted) or Escape and then "[D" typed.
split_left_arrow() {
  send_keys 3
  sleep 0.2
  send_keys -H 1b
  sleep 0.06
  send_keys -H 5b 44
  sleep 0.3
}
replies_and_mouse() {
  send_keys -H 1b 5b 4d 20 35 35                             # X10 mouse report: ESC [ M " 55"
  send_keys -H 1b 5d 31 31 3b 72 67 62 3a 31 2f 32 2f 33 07  # OSC 11;rgb:1/2/3 BEL
  send_keys -H 1b 50 31 32 33 1b 5c                          # DCS 123 ST
  send_keys -H 1b 5f 34 34 1b 5c                             # APC 44 ST
  sleep 0.3
}
scribble_then_redraw() {
  printf '\033[1;1HSCRIBBLE\033[5;1HSCRIBBLE' > "$(pane pane_tty)"
  sleep 0.2
  screen_text | grep -q SCRIBBLE || fail "the scribble did not show"
  send_keys C-l
  for _ in $(seq 30); do screen_text | grep -q SCRIBBLE || break; sleep 0.1; done
  screen_text | grep -q SCRIBBLE && fail "Ctrl-L did not redraw the screen"
}

title=" <QUENDAL-CFG 1.0>                                                  by Xq7MEV"
esc=$(printf '\033')
# name | environment | input before Escape | row 5 after it (trailing blanks trimmed), or
# "aborted" when the input itself ends the run
while IFS='|' read -r name environment input field; do
  BEFORE="seq 1 30" start_program $environment
  wait_for_text "Motor Phases number" || fail "[$name] the first field was not shown"
  [ "$(pane cursor_flag)" = 0 ] || fail "[$name] the terminal's cursor is shown while the dialogue runs"
  tmux -L "$SOCKET" capture-pane -p -S - -E -1 -t "$SESSION" | grep -qx 30 ||
    fail "[$name] what the terminal showed before is not in its history"
  screen_text | grep -qx 30 && fail "[$name] the earlier lines were not scrolled away"
  [ -n "$input" ] && $input
  if [ "$field" != aborted ]; then
    [ -f "$SCRATCH/rc" ] && fail "[$name] the input ended the run"
    actual=$(screen_row 5 | sed 's/[■░ ]*$//')
    [ "$actual" = "$field" ] || fail "[$name] row 5 is \"$actual\", expected \"$field\""
    send_keys Escape
  fi
  rc=$(wait_for_exit) || fail "[$name] the program did not end"
  [ "$rc" = 1 ] || fail "[$name] exit code $rc, expected 1"
  check_modes_restored
  [ "$(screen_row 1)" = "$title" ] || fail "[$name] the title bar did not stay"
  [ "$(screen_row 7)" = "Program aborted by user!" ] || fail "[$name] no abort message on row 7"
  [ "$(pane cursor_flag)" = 1 ] || fail "[$name] the cursor is not shown again"
  # The output position after the message is row 8; the wrapper's next line goes there.
  [ "$(pane cursor_y)" = 7 ] || fail "[$name] cursor on row $(($(pane cursor_y) + 1)), expected 8"
  screen_escapes | sed -n '8,$p' | grep -q "${esc}\[4[0-7]m" &&
    fail "[$name] rows below the final screen keep a background colour"
done << 'TABLE'
plain|||Motor Phases number........( 4):
split arrow within the delay||split_left_arrow|Motor Phases number........( 4):
split arrow, ESCDELAY=20|ESCDELAY=20|split_left_arrow|aborted
mouse report and replies||replies_and_mouse|Motor Phases number........( 4):
Ctrl-L||scribble_then_redraw|Motor Phases number........( 4):
TABLE
echo "PASS"
