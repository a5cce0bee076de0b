#!/usr/bin/env bash
# Hostile or unlucky surroundings of an update, keys piped in, one table: what others plant
# at the working file's name, images that are no regular file or cannot be read or
# written, an image changed while the dialogue waits, an owner to keep, content that would
# be written back damaged, and two runs at once on one image. Each case names its rule.
# HOSTILE_PAIRS sets the number of concurrent pairs; HOSTILE_LONG_LINE=1 adds an image with
# a line longer than 4 GiB (make stress).
. "$(dirname "$0")/lib.sh"
name= limit=20
run() {  # DIR [KEYS]: the tool in DIR with the keys piped in, $limit s at most: sets out, status
  out=$(cd "$1" && printf "${2:-$keys}" | timeout "$limit" "$binary" 2>&1)
  status=$?
}
bad() { echo "[$name] $*"; fail=1; }
start() { name=$1; cases=$((cases + 1)); }
expect_status() { [ "$status" = "$1" ] || bad "exit $status, not $1"; }
expect_line() { grep -qxF -- "$1" <<<"$out" || { bad "no line '$1' in:"; echo "$out"; }; }
expect_no_fields() { ! grep -q 'Motor Phases' <<<"$out" || bad "entry fields were shown"; }
expect_files() {  # DIR NAMES...: the directory holds exactly these names
  local dir=$1
  shift
  [ "$(ls -A "$dir" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] ||
    bad "files left: $(ls -A "$dir" | tr '\n' ' ')"
}
expect_image() {  # DIR FILE: the image is byte for byte FILE
  cmp -s "$1/QUEN-DAL.HEX" "$2" || bad "the image is not $(basename "$2")"
}
as_other_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi
}
# The dialogue waits before its last key while CHANGE runs in DIR.
run_changing() {  # DIR CHANGE
  out=$(cd "$1" && { printf '\r\r\r\r\r\r20\r\r2'; sleep 0.3; eval "$2"; printf '\r'; } |
        timeout 20 "$binary" 2>&1)
  status=$?
}

# The images the sample becomes with the standard keys, and with a delay of 30 instead.
ref=$(fresh)
run "$ref" && cp "$ref/QUEN-DAL.HEX" "$scratch/new.hex"
run "$ref" '\r\r\r\r\r\r30\r\r2\r' && cp "$ref/QUEN-DAL.HEX" "$scratch/new30.hex"
for f in new new30; do [ -s "$scratch/$f.hex" ] || { echo "the reference run failed"; exit 1; }; done
echo "a file of root's" >"$scratch/victim"

start "a link planted at the working file's name is replaced, not written through"
dir=$(fresh); ln -s "$scratch/victim" "$dir/actual.hex"
run "$dir"; expect_status 0; expect_image "$dir" "$scratch/new.hex"; expect_files "$dir" QUEN-DAL.HEX
[ "$(cat "$scratch/victim")" = "a file of root's" ] || bad "the link's target was written"

start "a link planted while the dialogue waits is replaced too"
dir=$(fresh)
run_changing "$dir" "ln -s '$scratch/victim' actual.hex"
expect_status 0; expect_image "$dir" "$scratch/new.hex"; expect_files "$dir" QUEN-DAL.HEX
[ "$(cat "$scratch/victim")" = "a file of root's" ] || bad "the link's target was written"

start "a FIFO at the working file's name is replaced, and the run ends"
dir=$(fresh); mkfifo "$dir/actual.hex"
run "$dir"; expect_status 0; expect_image "$dir" "$scratch/new.hex"; expect_files "$dir" QUEN-DAL.HEX

# Images that are refused at once: one line, exit 2, no entry field, nothing written.
refused() {  # PREPARE LINE [other user]
  dir=$(mktemp -d "$scratch/case-XXXXXX"); chmod 755 "$dir"
  (cd "$dir" && eval "$1")
  if [ -n "${3:-}" ]; then
    out=$(cd "$dir" && printf "$keys" | as_other_user timeout 20 "$binary" 2>&1); status=$?
  else
    run "$dir"
  fi
  expect_status 2; expect_line "$2"; expect_no_fields
  [ -e "$dir/actual.hex" ] && bad "a working file was written"
}
start "an image that is a FIFO"
refused "mkfifo QUEN-DAL.HEX" "QUEN-DAL.HEX: not a regular file, program aborted!"
start "an image that is a link to a device"
refused "ln -s /dev/zero QUEN-DAL.HEX" "QUEN-DAL.HEX: not a regular file, program aborted!"
start "an image that is a link loop"
refused "ln -s a.hex QUEN-DAL.HEX; ln -s QUEN-DAL.HEX a.hex" \
  "QUEN-DAL.HEX: symbolic link loop, program aborted!"
start "an image the user may not read"
refused "cp '$sample' QUEN-DAL.HEX; chmod 200 QUEN-DAL.HEX" \
  "QUEN-DAL.HEX: Permission denied, program aborted!" other
start "a Ctrl-Z before the end of the image"
refused "{ head -n 5 '$sample'; printf '\\032'; tail -n +6 '$sample'; } >QUEN-DAL.HEX" \
  "QUEN-DAL.HEX: Ctrl-Z before the end, in line 6, program aborted!"
record_line=$(grep -n '^:10420000' "$sample" | head -n 1 | cut -d: -f1)
start "a letter in the data of a data-EEPROM record"
refused "sed '${record_line}s/^\\(.\\{12\\}\\)./\\1G/' '$sample' >QUEN-DAL.HEX" \
  "QUEN-DAL.HEX: line $record_line: data-EEPROM record with a non-hex digit, program aborted!"

start "a read-only image is not replaced, by root neither"
dir=$(fresh); chmod 444 "$dir/QUEN-DAL.HEX"
run "$dir"; expect_status 2; expect_no_fields
grep -q '^Permission denied in module ' <<<"$out" || bad "not reported: $out"
expect_image "$dir" "$sample"; expect_files "$dir" QUEN-DAL.HEX

if [ "$(id -u)" = 0 ]; then
  start "a root run keeps the owner and group of the image"
  dir=$(fresh); chown 65534:65534 "$dir/QUEN-DAL.HEX"
  run "$dir"; expect_status 0; expect_image "$dir" "$scratch/new.hex"
  [ "$(stat -c %u:%g "$dir/QUEN-DAL.HEX")" = 65534:65534 ] ||
    bad "owner now $(stat -c %u:%g "$dir/QUEN-DAL.HEX")"
fi

start "an image replaced by one with more records while the dialogue waits is not written"
grep -v '^:10424\|^:10425\|^:10426\|^:10427' "$sample" >"$scratch/four.hex"
dir=$(fresh "$scratch/four.hex")
run_changing "$dir" "cp '$sample' next.hex; mv next.hex QUEN-DAL.HEX"
expect_status 2; expect_image "$dir" "$sample"; expect_files "$dir" QUEN-DAL.HEX
grep -q '^QUEN-DAL.HEX changed since it was loaded in module ' <<<"$out" || bad "not reported: $out"

start "an image rewritten in place while the dialogue waits is not written"
dir=$(fresh)
run_changing "$dir" "printf ':00000001FF\\r\\n' >>QUEN-DAL.HEX"
expect_status 2; expect_files "$dir" QUEN-DAL.HEX
grep -q '^QUEN-DAL.HEX changed since it was loaded in module ' <<<"$out" || bad "not reported: $out"

# Two runs on one 5 MB image, the second started a random moment after the first: the
# image is always one whole version, a run that says " done!" had its values written, and
# a run that finds the image busy stops at once.
start "two runs at once on one image"
python3 "$source/tools/make_image.py" --size 5000000 "$scratch/big.hex"
big=$(fresh "$scratch/big.hex")
run "$big" && cp "$big/QUEN-DAL.HEX" "$scratch/big20.hex"
run "$big" '\r\r\r\r\r\r30\r\r2\r' && cp "$big/QUEN-DAL.HEX" "$scratch/big30.hex"
t0=$(date +%s%N); run "$big"; length=$((($(date +%s%N) - t0) / 1000))
busy="QUEN-DAL.HEX is being updated by another run, program aborted!"
pairs=${HOSTILE_PAIRS:-200} refusedRuns=0
for ((i = 0; i < pairs; i++)); do
  rm -f "$big/QUEN-DAL.HEX" && cp "$scratch/big.hex" "$big/QUEN-DAL.HEX"
  (cd "$big" && printf "$keys" | "$binary" >"$scratch/a.out" 2>&1; echo $? >"$scratch/a.status") &
  sleep "$(awk -v l="$length" -v r="$RANDOM" 'BEGIN { printf "%.6f", 1.2 * l * (r / 32767) / 1e6 }')"
  (cd "$big" && printf '\r\r\r\r\r\r30\r\r2\r' | "$binary" >"$scratch/b.out" 2>&1; echo $? >"$scratch/b.status")
  wait
  done_a=0 done_b=0
  for r in a b; do
    s=$(cat "$scratch/$r.status")
    if [ "$s" = 0 ] && grep -q ' done!' "$scratch/$r.out"; then
      eval "done_$r=1"
    elif [ "$s" = 2 ] && grep -qxF "$busy" "$scratch/$r.out"; then
      refusedRuns=$((refusedRuns + 1))
      grep -q 'Motor Phases' "$scratch/$r.out" && bad "pair $i: run $r was refused after its fields"
    else
      bad "pair $i: run $r neither done nor refused (exit $s): $(tail -n 3 "$scratch/$r.out")"
    fi
  done
  if cmp -s "$big/QUEN-DAL.HEX" "$scratch/big20.hex"; then
    [ $done_a = 1 ] && [ $done_b = 0 ] || bad "pair $i: run a's image, but a=$done_a b=$done_b"
  elif cmp -s "$big/QUEN-DAL.HEX" "$scratch/big30.hex"; then
    [ $done_b = 1 ] || bad "pair $i: run b's image, but b did not succeed"
  else
    bad "pair $i: the image is no whole version"
  fi
  expect_files "$big" QUEN-DAL.HEX
done
echo "two runs at once: $pairs pairs, $refusedRuns runs refused as busy"

if [ "${HOSTILE_LONG_LINE:-0}" = 1 ]; then
  # A line of 2^32 + 43 characters that begins like a data-EEPROM record: an ordinary line,
  # copied whole; the records after it are the ones rewritten.
  start "a line longer than 4 GiB"
  dir=$(mktemp -d "$scratch/case-XXXXXX")
  python3 - "$sample" "$dir/QUEN-DAL.HEX" <<'EOF'
import sys
sample = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as out:
    out.write(b":104200")
    left = (1 << 32) + 43 - 7
    chunk = b"F" * (1 << 24)
    while left > 0:
        out.write(chunk[: min(left, len(chunk))])
        left -= min(left, len(chunk))
    out.write(b"\r\n" + sample)
EOF
  size=$(stat -c %s "$dir/QUEN-DAL.HEX")
  limit=600 && run "$dir"; expect_status 0
  [ "$(stat -c %s "$dir/QUEN-DAL.HEX")" = "$size" ] || bad "the size changed"
  tail -c "$(stat -c %s "$scratch/new.hex")" "$dir/QUEN-DAL.HEX" | cmp -s - "$scratch/new.hex" ||
    bad "the records after the long line were not rewritten"
  expect_files "$dir" QUEN-DAL.HEX
  rm -rf "$dir"
fi

echo "hostile files: $cases cases"
exit $fail
