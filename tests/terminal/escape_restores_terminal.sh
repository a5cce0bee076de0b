# Escape in the first field: the abort path, exit code 1, the terminal's modes exactly as
# before, the final screen left standing with the cursor shown below the last line written.
. "$(dirname "$0")/lib.sh"

start_program
wait_for_text "Motor Phases number" || fail "the first field was not shown"
[ "$(pane cursor_flag)" = 0 ] || fail "the terminal's cursor is shown while the dialogue runs"
send_keys Escape
rc=$(wait_for_exit) || fail "the program did not end"
[ "$rc" = 1 ] || fail "exit code $rc, expected 1"
check_modes_restored
[ "$(screen_row 1)" = " <QUENDAL-CFG 1.0>                                                  by Xq7MEV" ] ||
  fail "the title bar did not stay"
[ "$(screen_row 7)" = "Program aborted by user!" ] || fail "no abort message on row 7"
[ "$(pane cursor_flag)" = 1 ] || fail "the cursor is not shown again"
# The output position after the message is row 8; the wrapper's next line goes there.
[ "$(pane cursor_y)" = 7 ] || fail "cursor on row $(($(pane cursor_y) + 1)), expected 8"
echo "PASS"
