# The verbs of the Windows build end to end under wine, on a copy of the sample image: the
# same outputs and exit codes as the Linux build, lines ended by LF alone; batch refused.
. "$(dirname "$0")/lib.sh"

same_as_linux() {  # same_as_linux ARGS...: output, errors and exit code as on Linux
  run_exe "$@"
  cp "$SCRATCH/out.txt" "$SCRATCH/windows.out"
  cp "$SCRATCH/err.txt" "$SCRATCH/windows.err"
  local windows_rc=$rc
  (cd "$SCRATCH" && "$LINUX" "$@" > linux.out 2> linux.err)
  local linux_rc=$?
  [ "$windows_rc" = "$linux_rc" ] || fail "$*: exit code $windows_rc, Linux $linux_rc"
  cmp -s "$SCRATCH/windows.out" "$SCRATCH/linux.out" ||
    fail "$*: output differs: $(diff "$SCRATCH/linux.out" "$SCRATCH/windows.out")"
  cmp -s "$SCRATCH/windows.err" "$SCRATCH/linux.err" ||
    fail "$*: errors differ: $(diff "$SCRATCH/linux.err" "$SCRATCH/windows.err")"
}

[ -x "$LINUX" ] || { echo "SKIP: no Linux build to compare with"; exit 77; }

same_as_linux show
grep -q "$(printf '\r')" "$SCRATCH/windows.out" && fail "show: a CR in the output"
same_as_linux show --json
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$SCRATCH/windows.out" ||
  fail "show --json: not JSON"
same_as_linux get resolution
same_as_linux set delay=20 gear=3 --dry-run
cmp -s "$SCRATCH/QUEN-DAL.HEX" "$SOURCE/data/QUEN-DAL.HEX" || fail "a dry run wrote the image"

# set on each build's own copy: the same image bytes.
cp "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/linux.hex"
run_exe set delay=20 gear=3
[ "$rc" = 0 ] || fail "set: exit code $rc: $(cat "$SCRATCH/err.txt")"
(cd "$SCRATCH" && "$LINUX" --image linux.hex set delay=20 gear=3 > /dev/null) || fail "Linux set"
cmp "$SCRATCH/QUEN-DAL.HEX" "$SCRATCH/linux.hex" || fail "set: the image differs from Linux's"
ls -A "$SCRATCH" | grep -q '^\.QUEN-DAL' && fail "set left a temporary file"

same_as_linux set gear=3
same_as_linux diff QUEN-DAL.HEX "$SOURCE/data/QUEN-DAL.HEX"
# batch is not in the Windows build yet: it says so, writes nothing, exit code 2.
printf 'board,gear,baud\nleft,5,\nright,7,2400\n' > "$SCRATCH/boards.csv"
run_exe batch boards.csv --output-dir boards
[ "$rc" = 2 ] || fail "batch: exit code $rc"
grep -q "batch: not available in the Windows build" "$SCRATCH/err.txt" || fail "batch: $(cat "$SCRATCH/err.txt")"
[ -e "$SCRATCH/boards" ] && fail "batch wrote something"

# Refusals: a value out of range, a parameter the image lacks, a missing image, a
# read-only image; the same lines and exit code 2.
same_as_linux set baud=1200
same_as_linux set phase5=1
[ "$rc" = 2 ] || fail "set phase5=1: exit code $rc"
same_as_linux --image missing.hex show
chmod a-w "$SCRATCH/QUEN-DAL.HEX"
run_exe set gear=4
[ "$rc" = 2 ] || fail "read-only image: exit code $rc"
grep -q "Permission denied" "$SCRATCH/err.txt" || fail "read-only image: $(cat "$SCRATCH/err.txt")"
chmod u+w "$SCRATCH/QUEN-DAL.HEX"

# A folder named with -C, a name with a slash and a file name outside ASCII.
mkdir "$SCRATCH/sub" && cp "$SOURCE/data/QUEN-DAL.HEX" "$SCRATCH/sub/Ωμέγα.hex"
run_exe -C sub --image Ωμέγα.hex get delay
[ "$rc" = 0 ] && [ "$(cat "$SCRATCH/out.txt")" = 10 ] || fail "-C sub --image Ωμέγα.hex: $rc $(cat "$SCRATCH/err.txt")"
echo "PASS"
