# NO_COLOR: no colour sequence on the screen (tmux's own 39 and 49 are its resets), but
# reverse video where the background is not black and bold where the foreground is bright.
# TERM=dumb or empty: one line, exit code 2.
. "$(dirname "$0")/lib.sh"

start_program NO_COLOR=1
wait_for_text "Motor Phases number" || fail "the first field was not shown"
escapes=$(screen_escapes)
esc=$(printf '\033')
printf '%s\n' "$escapes" | grep -q "${esc}\[[0-9;]*\(3[0-8]\|4[0-8]\|9[0-7]\|10[0-7]\)m" &&
  fail "a colour sequence with NO_COLOR: $(printf '%s\n' "$escapes" | head -5 | cat -v)"
row1=$(printf '%s\n' "$escapes" | sed -n 1p)
printf '%s' "$row1" | grep -q "^${esc}\[1m${esc}\[7m <QUENDAL-CFG" ||
  fail "title bar not bold and reverse: $(printf '%s' "$row1" | cat -v)"
printf '%s\n' "$escapes" | sed -n 5p | grep -q "${esc}\[7m[■░ ] " ||
  fail "entry field not in reverse video: $(printf '%s\n' "$escapes" | sed -n 5p | cat -v)"
send_keys Escape
rc=$(wait_for_exit) || fail "the program did not end"
[ "$rc" = 1 ] || fail "exit code $rc, expected 1"
check_modes_restored

for term in dumb ""; do
  start_program "TERM=$term"
  rc=$(wait_for_exit) || fail "the program did not end with TERM='$term'"
  [ "$rc" = 2 ] || fail "exit code $rc with TERM='$term', expected 2"
  check_modes_restored
  wait_for_text "cannot place the cursor" 1 || fail "no message with TERM='$term'"
  screen_text | grep -qF "QUENDAL-CFG" && fail "the screen was drawn with TERM='$term'"
done
echo "PASS"
