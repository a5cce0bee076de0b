# The verbs of the Windows build end to end under wine, on a copy of the sample image: the
# same outputs, exit codes and files as the Linux build, lines ended by LF alone.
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
# batch from the same boards/ on each build: the same lines, errors and exit code, and the
# same files left in boards/ (a killed run's staging folder removed, no hidden file left).
batch_as_linux() {  # batch_as_linux ARGS...: after it boards/ holds Linux's result
  rm -rf "$SCRATCH/start" "$SCRATCH/windows-boards"
  [ -e "$SCRATCH/boards" ] && cp -a "$SCRATCH/boards" "$SCRATCH/start"
  run_exe batch "$@"
  local windows_rc=$rc
  [ -e "$SCRATCH/boards" ] && mv "$SCRATCH/boards" "$SCRATCH/windows-boards"
  [ -e "$SCRATCH/start" ] && mv "$SCRATCH/start" "$SCRATCH/boards"
  (cd "$SCRATCH" && "$LINUX" batch "$@" > linux.out 2> linux.err)
  local linux_rc=$?
  [ "$windows_rc" = "$linux_rc" ] || fail "batch $*: exit code $windows_rc, Linux $linux_rc"
  cmp -s "$SCRATCH/out.txt" "$SCRATCH/linux.out" ||
    fail "batch $*: output differs: $(diff "$SCRATCH/linux.out" "$SCRATCH/out.txt")"
  cmp -s "$SCRATCH/err.txt" "$SCRATCH/linux.err" ||
    fail "batch $*: errors differ: $(diff "$SCRATCH/linux.err" "$SCRATCH/err.txt")"
  if [ -e "$SCRATCH/boards" ] || [ -e "$SCRATCH/windows-boards" ]; then
    diff -r "$SCRATCH/boards" "$SCRATCH/windows-boards" > /dev/null ||
      fail "batch $*: boards/ differs: $(diff -r "$SCRATCH/boards" "$SCRATCH/windows-boards")"
  fi
}
printf 'board,gear,baud\nleft,5,\nright,7,2400\n' > "$SCRATCH/boards.csv"
batch_as_linux boards.csv --output-dir boards --dry-run
[ -e "$SCRATCH/boards" ] && fail "batch --dry-run made boards/"
batch_as_linux boards.csv --output-dir boards
[ "$(ls -A "$SCRATCH/boards" | tr '\n' ' ')" = "left.hex right.hex " ] ||
  fail "batch: boards/ holds $(ls -A "$SCRATCH/boards")"
# Over its own files: one replaced, one unchanged; a killed run's folder goes.
printf 'board,gear,baud\nleft,6,\nright,7,2400\n' > "$SCRATCH/boards.csv"
mkdir "$SCRATCH/boards/.quendal-staging.Killed" && echo left > "$SCRATCH/boards/.quendal-staging.Killed/a.hex"
batch_as_linux boards.csv --output-dir boards
grep -q "right.hex unchanged" "$SCRATCH/out.txt" || fail "batch: $(cat "$SCRATCH/out.txt")"
# Refusals, exit code 2 and nothing written: a read-only board file, a value out of range.
chmod a-w "$SCRATCH/boards/left.hex"
printf 'board,gear\nleft,8\nright,8\n' > "$SCRATCH/boards.csv"
batch_as_linux boards.csv --output-dir boards
[ "$rc" = 2 ] || fail "batch over a read-only file: exit code $rc"
chmod u+w "$SCRATCH/boards/left.hex"
printf 'board,gear,baud\nleft,8,1200\n' > "$SCRATCH/boards.csv"
batch_as_linux boards.csv --output-dir boards
[ "$rc" = 2 ] || fail "batch baud=1200: exit code $rc"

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
