# The dialogue of the Windows build under wine in tmux (wine makes the pane its console):
# the whole run with 20 and 2 typed leaves the image the Linux build leaves, Escape writes
# nothing, the title bar and a label have the Linux build's colours, keys piped in work as
# on Linux.
. "$(dirname "$0")/lib.sh"
command -v tmux > /dev/null || { echo "SKIP: tmux missing"; exit 77; }
[ -x "$LINUX" ] || { echo "SKIP: no Linux build to compare with"; exit 77; }

export TMUX_TMPDIR="$TEST_ROOT"
SOCKET="quendal-windows-$$"

start() {  # the program in a fresh 80x25 pane; the exit code goes to rc when it ends
  tmux -L "$SOCKET" kill-server 2> /dev/null
  rm -f "$SCRATCH/rc"
  tmux -L "$SOCKET" -f /dev/null new-session -d -s main -x 80 -y 25 \
    "cd '$SCRATCH' && env WINEPREFIX='$WINEPREFIX' WINEDLLOVERRIDES='${WINEDLLOVERRIDES:-}' WINEDEBUG=-all QUENDAL_WINE_TMPDIR='${QUENDAL_WINE_TMPDIR:-}' '$WINE' '$EXE' 2> /dev/null; echo \$? > rc; exec sleep 600"
  tmux -L "$SOCKET" set -g status off > /dev/null
}
screen() { tmux -L "$SOCKET" capture-pane -p -t main "$@"; }
wait_for() {  # wait_for TEXT [SECONDS]
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
wait_for_exit() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$SCRATCH/rc" ] && { cat "$SCRATCH/rc"; return 0; }
    sleep 0.1
  done
  return 1
}
send() { tmux -L "$SOCKET" send-keys -t main "$@"; }

# The image the Linux build leaves after the same keys.
cp "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/original.hex"
mkdir "$SCRATCH/linux" && cp "$SCRATCH/original.hex" "$SCRATCH/linux/QUEN-DAL.HEX"
(cd "$SCRATCH/linux" && printf '\r\r\r\r\r\r20\r\r2\r' | "$LINUX" > /dev/null 2>&1) || fail "Linux run"

start
wait_for "Motor Phases number" 30 || fail "the first field was not shown: $(screen)"
# Colours of the title bar (bright white on blue) and of a label (bright red), as the
# Linux build draws them. Wine draws a black background as the terminal's default.
title=$(screen -e | sed -n 1p)
label=$(screen -e | grep -F "Motor Phases")
[[ $title == *$'\e[97m\e[44m <QUENDAL-CFG 1.0>'* ]] || fail "title bar colours: $(printf %q "$title")"
[[ $label == *$'\e[91m'*"Motor Phases number"* ]] || fail "label colour: $(printf %q "$label")"
for step in "Enter:Phase # 1" "Enter:Phase # 2" "Enter:Phase # 3" "Enter:Phase # 4" \
            "Enter:Motor Resolution" "Enter:Motor Delay" "2 0 Enter:Gear Reduction" \
            "Enter:RS232 baud-rate" "2 Enter:Now program your PIC"; do
  keys=${step%%:*} next=${step#*:}
  send $keys
  wait_for "$next" 10 || fail "no \"$next\" after $keys: $(screen)"
done
rc=$(wait_for_exit) || fail "the program did not end"
[ "$rc" = 0 ] || fail "exit code $rc"
cmp "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/linux/QUEN-DAL.HEX" || fail "the image differs from Linux's"
[ "$(ls -A "$SCRATCH" | grep -v -e '^QUEN-DAL.HEX$' -e '^original.hex$' -e '^linux$' -e '^rc$')" = "" ] ||
  fail "files left: $(ls -A "$SCRATCH")"

# Escape in a later field: exit 1, nothing written.
cp "$SCRATCH/original.hex" "$SCRATCH/QUEN-DAL.HEX"
start
wait_for "Motor Phases number" 30 || fail "the first field was not shown"
send Enter Enter
wait_for "Phase # 2" 10 || fail "no second phase field"
send Escape
rc=$(wait_for_exit) || fail "the program did not end after Escape"
[ "$rc" = 1 ] || fail "Escape: exit code $rc"
cmp -s "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/original.hex" || fail "Escape wrote the image"
[ -e "$SCRATCH/actual.hex" ] && fail "Escape left actual.hex"

# Keys piped in, the screen redirected: the same image and the final screen as text.
cp "$SCRATCH/original.hex" "$SCRATCH/QUEN-DAL.HEX"
(cd "$SCRATCH" && printf '\r\r\r\r\r\r20\r\r2\r' | "$WINE" "$EXE" > screen.txt 2> /dev/null)
rc=$?
[ "$rc" = 0 ] || fail "piped keys: exit code $rc"
cmp "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/linux/QUEN-DAL.HEX" || fail "piped keys: the image differs"
(cd "$SCRATCH/linux" && cp ../original.hex QUEN-DAL.HEX &&
  printf '\r\r\r\r\r\r20\r\r2\r' | "$LINUX" > screen.txt 2> /dev/null)
cmp "$SCRATCH/screen.txt" "$SCRATCH/linux/screen.txt" || fail "piped keys: the screen text differs"
echo "PASS"
