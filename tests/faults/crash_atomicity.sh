#!/usr/bin/env bash
# The program killed with SIGKILL at every write, flush, link, rename, unlink and open of the
# update path, and at random times, and ended by SIGTERM, SIGHUP, SIGINT or SIGQUIT at random
# times: afterwards the image is always byte for byte either the old or the new content; no
# file is left but the image and, once complete, the working file. Only a SIGKILL in the
# instant between naming the new image and renaming it over the old one may leave a hidden
# copy, which the next run removes.
set -u
ulimit -c 0  # SIGQUIT would leave a core file
binary=$(realpath "$1") source=$(realpath "$2")
# A sanitizer build's leak check cannot run under strace (both trace the process).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for tool in strace python3 cmp; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
strace -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
keys="$scratch/keys"
printf '\r\r\r\r\r\r20\r\r2\r' >"$keys"

# make stress sets a larger image and more random kills than the quick run of make test.
python3 "$source/tools/make_image.py" --size "${CRASH_IMAGE_BYTES:-2000000}" "$scratch/old.hex"
mkdir "$scratch/ref"
cp "$scratch/old.hex" "$scratch/ref/QUEN-DAL.HEX"
(cd "$scratch/ref" && strace -f -o "$scratch/trace" -qq "$binary" <"$keys" >/dev/null) ||
  { echo "the reference run failed"; exit 1; }
cp "$scratch/ref/QUEN-DAL.HEX" "$scratch/new.hex"
cmp -s "$scratch/old.hex" "$scratch/new.hex" && { echo "the run changed nothing"; exit 1; }

runs=0 old=0 new=0 hidden=0 fail=0
work="$scratch/work"
check() {  # $1: what killed the run; $2: 1 where a hidden copy of the new image may be left
  runs=$((runs + 1))
  local left
  left=$(ls -A "$work" | grep -vxF -e QUEN-DAL.HEX -e actual.hex)
  if [ -n "$left" ]; then
    if [ "${2:-0}" = 1 ] && [[ $left =~ ^\.QUEN-DAL\.HEX\.[A-Za-z0-9]{6}$ ]] &&
      cmp -s "$work/$left" "$scratch/new.hex"; then
      hidden=$((hidden + 1))
    else
      echo "left after $1: $left"
      fail=1
    fi
  fi
  if [ -e "$work/actual.hex" ] && ! cmp -s "$work/actual.hex" "$scratch/new.hex"; then
    echo "an incomplete working file after $1"
    fail=1
  fi
  if cmp -s "$work/QUEN-DAL.HEX" "$scratch/old.hex"; then
    old=$((old + 1))
  elif cmp -s "$work/QUEN-DAL.HEX" "$scratch/new.hex"; then
    new=$((new + 1))
  else
    echo "image neither old nor new after $1"
    fail=1
  fi
}
fresh() {
  rm -rf "$work" && mkdir "$work" && cp "$scratch/old.hex" "$work/QUEN-DAL.HEX"
}

# Every call of each file-changing system call the clean run made.
for call in openat write copy_file_range sync_file_range fsync fdatasync linkat rename renameat \
            renameat2 unlink unlinkat close fchmod fchown; do
  count=$(grep -cE "^[0-9]+ +$call\(" "$scratch/trace")
  for ((n = 1; n <= count; n++)); do
    fresh
    (cd "$work" && strace -f -qq -o /dev/null -e trace=$call -e inject=$call:signal=KILL:when=$n \
      "$binary" <"$keys" >/dev/null 2>&1) 2>/dev/null
    case $call in rename*) check "$call #$n" 1 ;; *) check "$call #$n" ;; esac
  done
done

# Random moments over the length of a clean run.
start=$(date +%s%N)
fresh
(cd "$work" && "$binary" <"$keys" >/dev/null)
length=$((($(date +%s%N) - start) / 1000))
for ((i = 0; i < ${CRASH_RANDOM_RUNS:-40}; i++)); do
  fresh
  (cd "$work" && exec "$binary" <"$keys" >/dev/null 2>&1) &
  pid=$!
  sleep "$(awk -v l="$length" -v r="$RANDOM" 'BEGIN { printf "%.6f", l * (r / 32767) / 1e6 }')"
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  check "a kill at random" 1
done
# The signals that end the program, at random moments: they never leave a hidden copy.
signals=(TERM HUP INT QUIT)
for ((i = 0; i < ${CRASH_RANDOM_RUNS:-40}; i++)); do
  fresh
  (cd "$work" && exec "$binary" <"$keys" >/dev/null 2>&1) &
  pid=$!
  sleep "$(awk -v l="$length" -v r="$RANDOM" 'BEGIN { printf "%.6f", l * (r / 32767) / 1e6 }')"
  kill -${signals[i % 4]} $pid 2>/dev/null
  wait $pid 2>/dev/null
  check "SIG${signals[i % 4]} at random"
done

# A hidden copy left by a kill at the rename does not disturb the next run, which removes
# it and ends with the new image.
fresh
(cd "$work" && strace -f -qq -o /dev/null -e trace=renameat,renameat2,rename \
  -e inject=renameat,renameat2,rename:signal=KILL:when=1 "$binary" <"$keys" >/dev/null 2>&1) 2>/dev/null
ls -A "$work" | grep -q '^\.QUEN-DAL\.HEX\.' || { echo "no hidden copy after a kill at the rename"; fail=1; }
(cd "$work" && "$binary" <"$keys" >/dev/null) || { echo "the run after a kill failed"; fail=1; }
cmp -s "$work/QUEN-DAL.HEX" "$scratch/new.hex" || { echo "the run after a kill did not update"; fail=1; }
[ "$(ls -A "$work")" = QUEN-DAL.HEX ] || { echo "left after the next run: $(ls -A "$work")"; fail=1; }

# batch: a 20-board table, half of whose files exist with old content, killed with SIGKILL
# at every system call of a clean run. Each board file is then absent (if it was), old or
# complete and new, and the output folder holds nothing else but a staging folder; the
# next run puts every board in place and leaves nothing else.
bwork="$scratch/batch"
printf 'board,delay,gear\n' >"$scratch/boards.csv"
for ((b = 1; b <= 20; b++)); do printf 'b%d,%d,%d\n' $b $((b + 20)) $((b % 5 + 1)); done \
  >>"$scratch/boards.csv"
cp "$source/data/QUEN-DAL.HEX" "$scratch/template.hex"
(cd "$scratch" && "$binary" --image template.hex set phase1=9 --output old-board.hex >/dev/null)
mkdir -p "$scratch/bseed/out"
cp "$scratch/template.hex" "$scratch/bseed/QUEN-DAL.HEX"
cp "$scratch/boards.csv" "$scratch/bseed/"
for ((b = 1; b <= 10; b++)); do cp "$scratch/old-board.hex" "$scratch/bseed/out/b$b.hex"; done
bfresh() { rm -rf "$bwork" && cp -a "$scratch/bseed" "$bwork"; }
bfresh
(cd "$bwork" && strace -f -o "$scratch/btrace" -qq "$binary" batch boards.csv --output-dir out >/dev/null) ||
  { echo "the reference batch failed"; exit 1; }
declare -A newsum
while read -r sum name; do newsum[$name]=$sum; done < <(cd "$bwork/out" && md5sum b*.hex)
[ ${#newsum[@]} = 20 ] || { echo "the reference batch made ${#newsum[@]} boards"; exit 1; }
oldsum=$(md5sum <"$scratch/old-board.hex" | cut -d' ' -f1)
bcheck() {  # $1: what killed the run; $2: 1 when every board must be new and nothing else left
  local b sum name entry
  declare -A seen=()
  while read -r sum name; do seen[$name]=$sum; done < <(cd "$bwork/out" && md5sum b*.hex 2>/dev/null)
  for ((b = 1; b <= 20; b++)); do
    sum=${seen[b$b.hex]:-absent}
    [ "$sum" = "${newsum[b$b.hex]}" ] && continue
    # After a kill, as before the run: old for the first ten, absent for the others.
    if [ "${2:-0}" = 0 ]; then
      [ $b -le 10 ] && [ "$sum" = "$oldsum" ] && continue
      [ $b -gt 10 ] && [ "$sum" = absent ] && continue
    fi
    echo "b$b.hex neither as it was nor complete and new after $1"
    fail=1
  done
  for entry in "$bwork"/out/* "$bwork"/out/.[!.]*; do
    [ -e "$entry" ] || continue
    entry=${entry##*/}
    [[ $entry =~ ^b([1-9]|1[0-9]|20)\.hex$ ]] && continue
    [ "${2:-0}" = 0 ] && [[ $entry =~ ^\.quendal-staging\.[A-Za-z0-9]{6}$ ]] && continue
    echo "left in out/ after $1: $entry"
    fail=1
  done
}
# Every call from the opening of the table on (what comes before is the start of any run),
# as "name ordinal": the ordinal counts that call from the start, as strace's when= does.
# A sanitizer build is several times slower: there every seventh call is taken, and every
# call that names, flushes or removes a file.
stride=1
ldd "$binary" 2>/dev/null | grep -q libasan && stride=${CRASH_BATCH_STRIDE:-7}
calls=$(awk -v stride="$stride" '{ name = $2; sub(/\(.*/, "", name); if (name !~ /^[a-z_0-9]+$/) next
               n[name]++; if ($0 ~ /^[0-9]+ +openat\(.*"boards\.csv"/) on = 1
               if (!on || name == "exit_group") next
               if (++k % stride == 0 || name ~ /^(rename|syncfs|fsync|mkdir|unlink)/) print name, n[name] }' \
          "$scratch/btrace")
bruns=0
while read -r call n; do
  bfresh
  (cd "$bwork" && strace -f -qq -o /dev/null -e trace=$call -e inject=$call:signal=KILL:when=$n \
    "$binary" batch boards.csv --output-dir out >/dev/null 2>&1) 2>/dev/null
  bcheck "batch killed at $call #$n"
  bruns=$((bruns + 1))
  # The next run puts every board in place and leaves nothing else.
  (cd "$bwork" && "$binary" batch boards.csv --output-dir out >/dev/null) ||
    { echo "the batch after a kill at $call #$n failed"; fail=1; }
  bcheck "the batch after a kill at $call #$n" 1
done <<<"$calls"
echo "crash atomicity of batch: $bruns killed runs"

echo "crash atomicity: $runs killed runs, $old left the old image, $new the new one," \
  "$hidden a hidden copy"
exit $fail
