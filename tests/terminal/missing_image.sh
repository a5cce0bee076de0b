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

# Keys piped in and the output redirected: the message on the printed screen and, as one
# line, on the error output.
(cd "$SCRATCH" && printf '\r' | "$PROGRAM" > out.txt 2> err.txt)
rc=$?
[ "$rc" = 2 ] || fail "redirected: exit code $rc, expected 2"
[ "$(cat "$SCRATCH/err.txt")" = "quendal-cfg: File QUEN-DAL.HEX not found, program aborted!" ] ||
  fail "redirected: error output $(cat "$SCRATCH/err.txt")"
[ "$(tail -n 1 "$SCRATCH/out.txt")" = "File QUEN-DAL.HEX not found, program aborted!" ] ||
  fail "redirected: printed screen $(cat "$SCRATCH/out.txt")"
echo "PASS"
