# The whole dialogue in a real terminal: Enter everywhere except "20" for the delay and "2"
# for the speed. The final screen, its colours, the rewritten image and the exit code; once
# with the output on the terminal, once with it redirected to a file from the terminal,
# where the dialogue is drawn on the terminal all the same and the file receives the final
# screen as plain text.
. "$(dirname "$0")/lib.sh"

cp "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/original.hex"
for way in terminal redirected; do
  cp "$SCRATCH/original.hex" "$SCRATCH/QUEN-DAL.HEX"
  rm -f "$SCRATCH/out.txt" "$SCRATCH/err.txt"
  REDIRECT=
  [ $way = redirected ] && REDIRECT="> out.txt 2> err.txt"
  start_program
  wait_for_text "Motor Phases number" || fail "the first field was not shown"
  # One key at a time, each after its field is up, as a person would type.
  for step in "Enter:Phase # 1" "Enter:Phase # 2" "Enter:Phase # 3" "Enter:Phase # 4" \
              "Enter:Motor Resolution" "Enter:Motor Delay" "2 0 Enter:Gear Reduction" \
              "Enter:RS232 baud-rate" "2 Enter:Now program your PIC"; do
    keys=${step%%:*} next=${step#*:}
    send_keys $keys
    wait_for_text "$next" 5 || fail "[$way] no \"$next\" after $keys"
  done
  rc=$(wait_for_exit) || fail "the program did not end"
  [ "$rc" = 0 ] || fail "exit code $rc, expected 0"
  check_modes_restored

  expected=(
    " <QUENDAL-CFG 1.0>                                                  by Xq7MEV"
    " This program work with QUENDAL HARDWARE SYSTEM published in the Xq7MEV WebSite"
    ""
    ""
    "Motor Phases number........( 4):  4"
    "Decimal Value Phase # 1 ...( 9):  9"
    "Decimal Value Phase # 2 ...( 5):  5"
    "Decimal Value Phase # 3 ...( 6):  6"
    "Decimal Value Phase # 4 ...(10): 10"
    ""
    "Motor Resolution in degree(1.8): 1.8  (200 steps motor type)"
    "Motor Delay Speed(mS/step)( 10): 20"
    "Gear Reduction Ratio......(  1):   1"
    "RS232 baud-rate [2]400/[9]600..: 2400"
    ""
    "                   Updating QUEN-DAL.HEX file... done!"
    "                Now program your PIC with new parameters..."
    ""
  )
  for i in "${!expected[@]}"; do
    row=$((i + 1))
    [ $row = 3 ] && continue  # the usage notice is a build setting
    actual=$(screen_row $row | sed 's/ *$//')
    [ "$actual" = "$(sed 's/ *$//' <<<"${expected[$i]}")" ] || fail "row $row is \"$actual\""
  done
  [ "$(screen_row 3 | wc -L)" -ge 79 ] || fail "the usage notice is missing"
  [ -n "$(screen_row 19 | tr -d ' ')" ] || fail "the credits line is missing"

  # Colours: title and credits bright white on blue, notices blue on light grey, labels light
  # red, values black on light grey, update texts bright white.
  escapes=$(screen_escapes)
  row_escapes() { sed -n "${1}p" <<<"$escapes"; }
  row_escapes 1 | grep -q $'\e\\[97m\e\\[44m <QUENDAL' || fail "title bar colours"
  row_escapes 2 | grep -q $'\e\\[34m\e\\[47m This program' || fail "notice colours"
  row_escapes 5 | grep -q $'\e\\[91mMotor Phases' || fail "label colour"
  row_escapes 12 | grep -q $'\e\\[30m\e\\[47m20' || fail "echo colours"
  row_escapes 16 | grep -q $'\e\\[97m' || fail "update text colour"
  row_escapes 19 | grep -q $'\e\\[97m\e\\[44m' || fail "credits colours"

  # The image: records 2 now carries delay 20 (0x14) and speed code 2, with a fresh checksum;
  # every other line is as it was.
  diff <(tr -d '\r' < "$SCRATCH/original.hex") <(tr -d '\r' < "$SCRATCH/QUEN-DAL.HEX") |
    grep '^[<>]' > "$SCRATCH/changes"
  [ "$(grep -c '^<' "$SCRATCH/changes")" = 1 ] || fail "more than one line changed: $(cat "$SCRATCH/changes")"
  grep -qx '> :104210000200000014000000000000000000000088' "$SCRATCH/changes" ||
    fail "record 0x4210 is $(cat "$SCRATCH/changes")"
  [ -e "$SCRATCH/actual.hex" ] && fail "the working file was left"

  if [ $way = redirected ]; then
    [ -s "$SCRATCH/err.txt" ] && fail "error output of a good run: $(cat "$SCRATCH/err.txt")"
    [ "$(sed -n 19p "$SCRATCH/out.txt")" = "$(screen_row 19 | sed 's/ *$//')" ] ||
      fail "the printed screen ends otherwise than the terminal's: $(cat "$SCRATCH/out.txt")"
    for i in "${!expected[@]}"; do
      row=$((i + 1))
      [ $row = 3 ] && continue
      actual=$(sed -n "${row}p" "$SCRATCH/out.txt")
      [ "$actual" = "$(sed 's/ *$//' <<<"${expected[$i]}")" ] || fail "printed row $row is \"$actual\""
    done
    [ "$(wc -l < "$SCRATCH/out.txt")" = 19 ] || fail "the printed screen is not 19 lines"
    grep -q $'\e' "$SCRATCH/out.txt" && fail "escape sequences in the printed screen"
  fi
done

# Keys from a pipe or a file, the output redirected: the exit code, the one line on the
# error output, and whether the image was rewritten. A refused entry cannot be typed again,
# so it ends the run at once; an end of the keys (or a NUL byte) quits as Escape does.
# name | keys (printf format, or a file) | exit code | error output | image rewritten
while IFS='|' read -r name keys code errors rewritten; do
  cp "$SCRATCH/original.hex" "$SCRATCH/QUEN-DAL.HEX"
  if [ -f "$keys" ]; then
    (cd "$SCRATCH" && timeout 10 "$PROGRAM" < "$keys" > out.txt 2> err.txt)
  else
    # shellcheck disable=SC2059
    (cd "$SCRATCH" && printf "$keys" | timeout 10 "$PROGRAM" > out.txt 2> err.txt)
  fi
  rc=$?
  [ "$rc" = "$code" ] || fail "[$name] exit code $rc, expected $code"
  [ "$(cat "$SCRATCH/err.txt")" = "$errors" ] || fail "[$name] error output: $(cat "$SCRATCH/err.txt")"
  if [ "$code" = 2 ]; then  # a refusal also ends the printed screen
    tail -n 1 "$SCRATCH/out.txt" | grep -qF "${errors#quendal-cfg: }" ||
      fail "[$name] the printed screen does not end with the message: $(tail -n 3 "$SCRATCH/out.txt")"
  fi
  if cmp -s "$SCRATCH/original.hex" "$SCRATCH/QUEN-DAL.HEX"; then now=no; else now=yes; fi
  [ "$now" = "$rewritten" ] || fail "[$name] image rewritten: $now, expected $rewritten"
  [ -e "$SCRATCH/actual.hex" ] && fail "[$name] the working file was left"
done << 'TABLE'
every field|\r\r\r\r\r\r20\r\r2\r|0||yes
delay 300 refused|\r\r\r\r\r\r300\r\r2\r\r|2|quendal-cfg: Motor Delay Speed(mS/step): 300 refused (accepted: 0 to 255); nothing written|no
resolution .04 refused|\r\r\r\r\r.04\r\r\r\r|2|quendal-cfg: Motor Resolution in degree: .04 refused (accepted: 0.1 to 25.5); nothing written|no
phase count 9 refused|9\r\r\r\r\r\r\r\r\r|2|quendal-cfg: Motor Phases number: 9 refused (accepted: 0 to 8); nothing written|no
keys end early|\r\r\r|1|quendal-cfg: the keys ended before the last field; nothing written|no
zero bytes|/dev/zero|1|quendal-cfg: the keys ended before the last field; nothing written|no
TABLE
echo "PASS"
