#!/usr/bin/env bash
# batch under failing system calls (strace fault injection) and a template changed while
# it runs: a failure before the renames puts no board in place and leaves nothing behind;
# a failed rename names the boards in place and those not, and those in place are
# complete. And a template too large to be held in memory: each board still as set makes it.
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || { echo "SKIP: strace missing"; exit 77; }
strace -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }

table='board,delay
a,11
b,12
c,13
d,14
'
# A folder with the template, the table and out/ holding an old a.hex.
setup() {
  local dir
  dir=$(fresh)
  printf '%s' "$table" >"$dir/boards.csv"
  mkdir "$dir/out"
  (cd "$dir" && "$binary" set gear=9 --output out/a.hex >/dev/null)
  cp "$dir/out/a.hex" "$dir/old-a.hex"
  echo "$dir"
}
new_board() {  # $1 folder, $2 board, $3 delay: the file set writes for it
  (cd "$1" && "$binary" set delay="$3" --output "expect-$2.hex" >/dev/null)
}
expect() {  # $1 what; $2 the condition's exit status
  cases=$((cases + 1))
  [ "$2" = 0 ] || { echo "FAIL: $1"; fail=1; }
}
run() {  # $1 folder; the rest: strace options. Sets code, out, err.
  local dir=$1
  shift
  code=0
  (cd "$dir" && strace -f -qq -o /dev/null "$@" "$binary" batch boards.csv --output-dir out \
    >"$dir/stdout" 2>"$dir/stderr") || code=$?
  out=$(cat "$dir/stdout") err=$(cat "$dir/stderr")
}

# Failures before the renames: a full disk at the second board's file, a failing sync. The
# write to that file is found in a clean run's trace (a sanitizer build writes too).
dir=$(setup)
(cd "$dir" && strace -f -qq -o "$dir/trace" "$binary" batch boards.csv --output-dir out >/dev/null 2>&1)
nth=$(awk '/^[0-9]+ +write\(/ { n++; if (armed) { print n; exit } }
           /^[0-9]+ +openat\(.*"b\.hex", O_RDWR\|O_CREAT/ { armed = 1 }' "$dir/trace")
for inject in write:error=ENOSPC:when=$nth syncfs:error=EIO; do
  dir=$(setup)
  run "$dir" -e trace="${inject%%:*}" -e inject="$inject"
  expect "$inject: exit 2 (got $code)" $(($code != 2))
  expect "$inject: no line on standard output ($out)" $([ -z "$out" ]; echo $?)
  expect "$inject: says no board file was written ($err)" \
    $([[ $err == *"no board file was written"* ]]; echo $?)
  expect "$inject: out/ as it was ($(ls -A "$dir/out"))" $([ "$(ls -A "$dir/out")" = a.hex ]; echo $?)
  expect "$inject: a.hex kept" $(cmp -s "$dir/out/a.hex" "$dir/old-a.hex"; echo $?)
done

# A rename that fails at the third board: a and b in place and complete, c and d not.
dir=$(setup)
run "$dir" -e trace=renameat -e inject=renameat:error=EIO:when=3
expect "rename: exit 2 (got $code)" $(($code != 2))
expect "rename: the lines of the boards in place ($out)" \
  $([ "$out" = $'out/a.hex: delay: 10 -> 11\nout/b.hex: delay: 10 -> 12' ]; echo $?)
expect "rename: names those in place and those not ($err)" \
  $([[ $err == *"out/c.hex: "*"in place: out/a.hex, out/b.hex; not in place: out/c.hex, out/d.hex" ]]; echo $?)
expect "rename: only a and b in out/ ($(ls -A "$dir/out" | tr '\n' ' '))" \
  $([ "$(ls -A "$dir/out" | tr '\n' ' ')" = "a.hex b.hex " ]; echo $?)
new_board "$dir" a 11
new_board "$dir" b 12
expect "rename: a complete" $(cmp -s "$dir/out/a.hex" "$dir/expect-a.hex"; echo $?)
expect "rename: b complete" $(cmp -s "$dir/out/b.hex" "$dir/expect-b.hex"; echo $?)

# The template replaced while the files are flushed: nothing put in place.
dir=$(setup)
(cd "$dir" && exec strace -f -qq -o /dev/null -e trace=syncfs -e inject=syncfs:delay_enter=1500000 \
  "$binary" batch boards.csv --output-dir out >"$dir/stdout" 2>"$dir/stderr") &
pid=$!
sleep 0.7
(cd "$dir" && "$binary" set gear=4 >/dev/null)
code=0
wait $pid || code=$?
err=$(cat "$dir/stderr")
expect "changed template: exit 2 (got $code)" $(($code != 2))
expect "changed template: says so ($err)" \
  $([[ $err == *"QUEN-DAL.HEX changed since it was loaded; no board file was written"* ]]; echo $?)
expect "changed template: out/ as it was" $([ "$(ls -A "$dir/out")" = a.hex ]; echo $?)

# A 3 MB template goes through the image writer for every board.
dir=$(fresh)
python3 "$source/tools/make_image.py" --size 3000000 "$dir/QUEN-DAL.HEX"
printf '%s' "$table" >"$dir/boards.csv"
run "$dir"
expect "large template: exit 0 (got $code: $err)" $code
for board in a:11 b:12 c:13 d:14; do
  new_board "$dir" "${board%:*}" "${board#*:}"
  expect "large template: ${board%:*} as set makes it" \
    $(cmp -s "$dir/out/${board%:*}.hex" "$dir/expect-${board%:*}.hex"; echo $?)
done

echo "batch faults: $cases checks"
exit $fail
