# Signals whose default action ends the process, sent to the program while it waits in the
# first field (the faults among them as kill sends them): the terminal's modes restored
# exactly, the cursor shown, the screen not cleared, the image unchanged, and the end by the
# signal itself (128 + N).
. "$(dirname "$0")/lib.sh"
# A sanitizer build reports a fault signal and exits instead of ending by it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0"

image_before=$(cksum < "$SCRATCH/QUEN-DAL.HEX")
for signal in TERM INT HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU PIPE XFSZ SEGV BUS FPE ILL ABRT; do
  start_program
  wait_for_text "Motor Phases number" || fail "the first field was not shown"
  pid=$(program_pid)
  kill -s "$signal" "$pid"
  rc=$(wait_for_exit) || fail "the program did not end on SIG$signal"
  expected=$((128 + $(kill -l "$signal")))
  [ "$rc" = "$expected" ] || fail "exit status $rc after SIG$signal, expected $expected"
  check_modes_restored
  [ "$(pane cursor_flag)" = 1 ] || fail "the cursor is not shown after SIG$signal"
  wait_for_text "<QUENDAL-CFG 1.0>" 1 || fail "the screen was cleared after SIG$signal"
  [ "$(cksum < "$SCRATCH/QUEN-DAL.HEX")" = "$image_before" ] || fail "the image changed"
  [ -e "$SCRATCH/actual.hex" ] && fail "a working file was left"
done
echo "PASS"
