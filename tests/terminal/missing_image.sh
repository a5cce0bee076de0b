# No image in the directory: the message on a fresh line below the notices, exit code 2,
# no parameter screen, no file written, the terminal restored.
. "$(dirname "$0")/lib.sh"

rm "$SCRATCH/QUEN-DAL.HEX"
start_program
rc=$(wait_for_exit) || fail "the program did not end"
[ "$rc" = 2 ] || fail "exit code $rc, expected 2"
check_modes_restored
[ "$(screen_row 5)" = "File QUEN-DAL.HEX not found, program aborted!" ] || fail "no message on row 5"
screen_text | grep -q "Motor Phases" && fail "a parameter screen was shown"
[ "$(pane cursor_flag)" = 1 ] || fail "the cursor is not shown again"
[ -z "$(ls "$SCRATCH" | grep -vE '^(run.sh|pid|rc|stty\.(before|after))$')" ] ||
  fail "files were written: $(ls "$SCRATCH")"
echo "PASS"
