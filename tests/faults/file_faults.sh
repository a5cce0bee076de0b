#!/usr/bin/env bash
# File faults on the update path, keys piped in: a full disk, a read-only directory, an
# image that vanishes or empties between loading and saving (refused before anything is
# written), a working file that cannot be created, a failing rename. Each ends with the
# fatal error report naming the system's message and exit code 2, and never claims
# " done!"; an image still there is unchanged.
# Also: the image keeps its permission bits, and a symbolic link is updated through.
. "$(dirname "$0")/lib.sh"
# expect DIR MESSAGE STATUS OUTPUT
expect() {
  cases=$((cases + 1))
  local dir=$1 message=$2 status=$3 output=$4
  [ "$status" = 2 ] || { echo "[$message] exit $status, not 2"; fail=1; }
  grep -q "^$message in module " <<<"$output" || { echo "[$message] not reported:"; echo "$output"; fail=1; }
  if grep -q "done!" <<<"$output"; then echo "[$message] claimed done"; fail=1; fi
  if [ -e "$dir/QUEN-DAL.HEX" ] && [ -s "$dir/QUEN-DAL.HEX" ]; then
    cmp -s "$dir/QUEN-DAL.HEX" "$sample" || { echo "[$message] image changed"; fail=1; }
  fi
}
as_other_user() {  # permission bits do not stop root: drop to nobody where we are root
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi
}

# A full disk: the file size limit, with SIGXFSZ ignored by the program.
dir=$(fresh)
out=$(cd "$dir" && ulimit -f 0 && printf "$keys" | "$binary" 2>&1); status=$?
expect "$dir" "Disk full" $status "$out"

# A directory where nothing may be written.
if command -v setpriv >/dev/null; then
  dir=$(fresh); chmod 755 "$dir"; chmod 644 "$dir/QUEN-DAL.HEX"; chmod 555 "$dir"
  out=$(cd "$dir" && printf "$keys" | as_other_user "$binary" 2>&1); status=$?
  expect "$dir" "Permission denied" $status "$out"
  chmod 755 "$dir"
fi

# A working file that cannot be created: a directory of that name.
dir=$(fresh); mkdir "$dir/actual.hex"
out=$(cd "$dir" && printf "$keys" | "$binary" 2>&1); status=$?
expect "$dir" "Path/File access error" $status "$out"

# The image vanishes, or becomes empty, while the dialogue waits for the last key.
for change in vanish empty; do
  dir=$(fresh)
  out=$(cd "$dir" && { printf '\r\r\r\r\r\r20\r\r2'; sleep 0.5
        if [ $change = vanish ]; then rm QUEN-DAL.HEX; else : >QUEN-DAL.HEX; fi
        printf '\r'; } | "$binary" 2>&1); status=$?
  expect "$dir" "QUEN-DAL.HEX changed since it was loaded" $status "$out"
  if [ $change = vanish ]; then
    [ -e "$dir/QUEN-DAL.HEX" ] && { echo "[vanish] an image appeared"; fail=1; }
  else
    [ -s "$dir/QUEN-DAL.HEX" ] && { echo "[empty] the image was refilled"; fail=1; }
  fi
  [ -e "$dir/actual.hex" ] && { echo "[$change] a working file was written"; fail=1; }
done

# The rename over the image (the only rename: the working file is named by a link) fails:
# the working file keeps the new values.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  dir=$(fresh)
  out=$(cd "$dir" && printf "$keys" | strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 \
        -e inject=rename,renameat,renameat2:error=EIO:when=1 "$binary" 2>&1); status=$?
  expect "$dir" "Device I/O error" $status "$out"
  [ -s "$dir/actual.hex" ] || { echo "[rename] the working file was not kept"; fail=1; }
fi

# Permission bits are kept; a symbolic link stays and its target is replaced.
dir=$(fresh); chmod 640 "$dir/QUEN-DAL.HEX"
(cd "$dir" && printf "$keys" | "$binary" >/dev/null 2>&1) || { echo "[mode] update failed"; fail=1; }
[ "$(stat -c %a "$dir/QUEN-DAL.HEX")" = 640 ] || { echo "[mode] bits now $(stat -c %a "$dir/QUEN-DAL.HEX")"; fail=1; }
cases=$((cases + 1))
dir=$(fresh); mkdir "$dir/firmware"; mv "$dir/QUEN-DAL.HEX" "$dir/firmware/v1.hex"
ln -s firmware/v1.hex "$dir/QUEN-DAL.HEX"
(cd "$dir" && printf "$keys" | "$binary" >/dev/null 2>&1) || { echo "[link] update failed"; fail=1; }
[ -L "$dir/QUEN-DAL.HEX" ] && [ "$(readlink "$dir/QUEN-DAL.HEX")" = firmware/v1.hex ] ||
  { echo "[link] the link was replaced"; fail=1; }
cmp -s "$dir/firmware/v1.hex" "$sample" && { echo "[link] the target was not updated"; fail=1; }
grep -q '^:104210000200000014000000' "$dir/firmware/v1.hex" ||
  { echo "[link] the target lacks the new record"; fail=1; }
[ -z "$(ls -A "$dir/firmware" | grep -v '^v1.hex$')" ] || { echo "[link] left: $(ls -A "$dir/firmware")"; fail=1; }
cases=$((cases + 1))

echo "file faults: $cases cases"
exit $fail
