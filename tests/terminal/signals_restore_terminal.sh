# Signals whose default action ends the process, sent to the program while it waits in the
# first field (the faults among them as kill sends them): the terminal's modes restored
# exactly, the cursor shown, the screen not cleared, the image unchanged, and the end by the
# signal itself (128 + N). Also measures, without a bound, the CPU time and the bytes
# written while the field waits.
. "$(dirname "$0")/lib.sh"
# A sanitizer build reports a fault signal and exits instead of ending by it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0"

image_before=$(cksum < "$SCRATCH/QUEN-DAL.HEX")
ticks_per_second=$(getconf CLK_TCK)
for signal in TERM INT HUP QUIT USR1 USR2 ALRM VTALRM PROF XCPU PIPE XFSZ SEGV BUS FPE ILL ABRT; do
  start_program
  wait_for_text "Motor Phases number" || fail "the first field was not shown"
  pid=$(program_pid)
  if [ "$signal" = TERM ] && [ -r "/proc/$pid/stat" ] && [ -r "/proc/$pid/io" ]; then
    cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
    written() { awk '/^wchar:/ { print $2 }' "/proc/$pid/io"; }
    cpu0=$(cpu) bytes0=$(written) start=$(date +%s.%N)
    sleep 5
    cpu1=$(cpu) bytes1=$(written) end=$(date +%s.%N)
    awk -v c=$((cpu1 - cpu0)) -v hz="$ticks_per_second" -v b=$((bytes1 - bytes0)) \
      -v t0="$start" -v t1="$end" 'BEGIN {
        wall = t1 - t0
        printf "idle while the field waits: %.2f %% of a core, %.1f bytes/s to the terminal (%.1f s)\n",
          100 * c / hz / wall, b / wall, wall }'
  fi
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
