# A file error on the update path in a real terminal: the report under the update message,
# "Hit any key to return to system", one key, then exit code 2 with the terminal's modes
# restored and the image unchanged.
. "$(dirname "$0")/lib.sh"

mkdir "$SCRATCH/actual.hex"  # the working file cannot be created
image_before=$(cksum < "$SCRATCH/QUEN-DAL.HEX")
start_program
wait_for_text "Motor Phases number" || fail "the first field was not shown"
send_keys Enter Enter Enter Enter Enter Enter Enter Enter Enter
wait_for_text "Hit any key to return to system" 5 || fail "no key prompt after the report"
[ -f "$SCRATCH/rc" ] && fail "the program ended before a key was pressed"
screen_row 16 | grep -q "Updating QUEN-DAL.HEX file\.\.\.$" || fail "row 16: $(screen_row 16)"
screen_text | grep -q "done!" && fail "the update was claimed"
[ "$(screen_row 17)" = "Path/File access error in module QUENDCFG at address 0001:0100" ] ||
  fail "row 17: $(screen_row 17)"
# A key after the short pause that follows the report (keys typed during it are dropped).
sleep 1
[ -f "$SCRATCH/rc" ] && fail "the program ended without a key"
send_keys x
rc=$(wait_for_exit) || fail "the program did not end after the key"
[ "$rc" = 2 ] || fail "exit code $rc, expected 2"
check_modes_restored
[ "$(pane cursor_flag)" = 1 ] || fail "the cursor is not shown again"
[ "$(cksum < "$SCRATCH/QUEN-DAL.HEX")" = "$image_before" ] || fail "the image changed"
rmdir "$SCRATCH/actual.hex"

# An image that cannot be replaced is reported before the first field, so that no typing
# is lost: a read-only folder, a read-only image.
if set_other_user; then
  for row in "folder:555:644" "image:755:444"; do
    IFS=: read -r name folder image <<<"$row"
    rm -rf "$SCRATCH/work"
    mkdir "$SCRATCH/work"
    cp "$SOURCE/data/QUEN-DAL.HEX" "$SCRATCH/work/" 2> /dev/null || cp "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/work/"
    chmod "$image" "$SCRATCH/work/QUEN-DAL.HEX"
    chmod "$folder" "$SCRATCH/work"
    BEFORE="cd work" start_program
    wait_for_text "Hit any key to return to system" 5 || fail "[$name] no report before the first field"
    screen_text | grep -q "Motor Phases" && fail "[$name] a field was shown"
    [ "$(screen_row 5)" = "Permission denied in module QUENDCFG at address 0001:0100" ] ||
      fail "[$name] row 5: $(screen_row 5)"
    sleep 1
    send_keys x
    rc=$(wait_for_exit) || fail "[$name] the program did not end after the key"
    [ "$rc" = 2 ] || fail "[$name] exit code $rc, expected 2"
    check_modes_restored
    [ -z "$(ls -A "$SCRATCH/work" | grep -vx QUEN-DAL.HEX)" ] || fail "[$name] files were written"
    chmod 755 "$SCRATCH/work"
  done
  AS_USER=
fi
echo "PASS"
