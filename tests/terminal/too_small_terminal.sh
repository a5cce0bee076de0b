# A 60x20 terminal: one clear line, exit code 2, nothing drawn, modes untouched.
. "$(dirname "$0")/lib.sh"

PANE_COLUMNS=60 PANE_ROWS=20 start_program
rc=$(wait_for_exit) || fail "the program did not end"
[ "$rc" = 2 ] || fail "exit code $rc, expected 2"
check_modes_restored
text=$(screen_text)
printf '%s\n' "$text" | grep -qF "quendal-cfg: the terminal has 60 columns and 20 rows; the" ||
  fail "no message about the size"
printf '%s\n' "$text" | grep -qF "QUENDAL-CFG" && fail "the screen was drawn"
echo "PASS"
