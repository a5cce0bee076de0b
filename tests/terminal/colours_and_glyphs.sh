# Colours and code page 437 glyphs as a real terminal shows them: the title bar bright white
# on blue, the notice lines blue on light grey, the label light red, the entry field black
# on light grey with its blinking cursor block (U+25A0, then U+2591) in column 34.
. "$(dirname "$0")/lib.sh"

start_program
wait_for_text "Motor Phases number" || fail "the first field was not shown"
escapes=$(screen_escapes)
row() { printf '%s\n' "$escapes" | sed -n "${1}p"; }
esc=$(printf '\033')
row 1 | grep -qF "${esc}[97m${esc}[44m <QUENDAL-CFG 1.0>" || fail "title bar not 97 on 44: $(row 1 | cat -v)"
row 2 | grep -qF "${esc}[34m${esc}[47m This program work" || fail "notice not 34 on 47: $(row 2 | cat -v)"
row 5 | grep -qF "${esc}[91mMotor Phases number" || fail "label not 91: $(row 5 | cat -v)"
row 5 | grep -qF "${esc}[30m${esc}[47m" || fail "field not 30 on 47: $(row 5 | cat -v)"

# Both cursor glyphs show in column 34 within two blink cycles.
seen_solid=no seen_shade=no
for _ in $(seq 1 40); do
  line=$(screen_row 5)
  glyph=${line:33:1}
  [ "$glyph" = "■" ] && seen_solid=yes
  [ "$glyph" = "░" ] && seen_shade=yes
  sleep 0.05
done
[ "$seen_solid" = yes ] || fail "the solid cursor block never showed in column 34"
[ "$seen_shade" = yes ] || fail "the shade cursor block never showed in column 34"

# A typed digit shows in the field; Escape then ends the dialogue. (The terminal types of
# the table below follow.)
send_keys 3
wait_for_text "Motor Phases number........( 4): 3" 3 || fail "the typed 3 does not show at column 34"
send_keys Escape
rc=$(wait_for_exit) || fail "the program did not end"
[ "$rc" = 1 ] || fail "exit code $rc, expected 1"
check_modes_restored

# The colours each terminal type's entry allows: 16 as above; 8, where a bright foreground
# is bold with the normal colour; none, where reverse video and bold stand in. A type with
# no entry keeps the 16 colours. tmux shows each as the sequences it received.
# TERM | title bar start | label start | colour sequences allowed
while IFS='|' read -r term title label colours; do
  start_program "TERM=$term"
  wait_for_text "Motor Phases number" || fail "[$term] the first field was not shown"
  escapes=$(screen_escapes)
  row 1 | grep -qF "$title <QUENDAL-CFG 1.0>" || fail "[$term] title bar: $(row 1 | cat -v)"
  row 5 | grep -qF "${label}Motor Phases number" || fail "[$term] label: $(row 5 | cat -v)"
  if [ "$colours" = no ] && printf '%s\n' "$escapes" | grep -q "${esc}\[\(3[0-7]\|4[0-7]\|9[0-7]\)m"; then
    fail "[$term] colour sequences: $(row 1 | cat -v)"
  fi
  send_keys Escape
  rc=$(wait_for_exit) || fail "[$term] the program did not end"
  [ "$rc" = 1 ] || fail "[$term] exit code $rc, expected 1"
  check_modes_restored
done << TABLE
vt100|${esc}[1m${esc}[7m|${esc}[1m|no
vt220|${esc}[1m${esc}[7m|${esc}[1m|no
xterm-mono|${esc}[1m${esc}[7m|${esc}[1m|no
xterm|${esc}[1m${esc}[37m${esc}[44m|${esc}[1m${esc}[31m|yes
quendal-no-such-terminal|${esc}[97m${esc}[44m|${esc}[91m|yes
TABLE
echo "PASS"
