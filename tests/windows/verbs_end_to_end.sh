# The verbs of the Windows build end to end under wine, on a copy of the sample image: the
# same outputs, exit codes and files as the Linux build, lines ended by LF alone, the image
# also from standard input.
. "$(dirname "$0")/lib.sh"

# as_linux LABEL WINDOWS_RC LINUX_RC: the exit codes, and the output and errors the
# Windows build left in out.txt and err.txt, equal to the Linux build's linux.out and
# linux.err.
as_linux() {
  [ "$2" = "$3" ] || fail "$1: exit code $2, Linux $3"
  cmp -s "$SCRATCH/out.txt" "$SCRATCH/linux.out" ||
    fail "$1: output differs: $(diff "$SCRATCH/linux.out" "$SCRATCH/out.txt")"
  cmp -s "$SCRATCH/err.txt" "$SCRATCH/linux.err" ||
    fail "$1: errors differ: $(diff "$SCRATCH/linux.err" "$SCRATCH/err.txt")"
}

# same_as_linux ARGS...: output, errors and exit code as on Linux. With FEED=FUNCTION, each
# build gets what the function writes through a pipe of its own on standard input.
same_as_linux() {
  if [ -n "${FEED:-}" ]; then run_exe "$@" < <("$FEED"); else run_exe "$@"; fi
  local windows_rc=$rc
  if [ -n "${FEED:-}" ]; then
    (cd "$SCRATCH" && "$LINUX" "$@" > linux.out 2> linux.err) < <("$FEED")
  else
    (cd "$SCRATCH" && "$LINUX" "$@" > linux.out 2> linux.err)
  fi
  as_linux "$*" "$windows_rc" $?
}

[ -x "$LINUX" ] || { echo "SKIP: no Linux build to compare with"; exit 77; }

same_as_linux show
grep -q "$(printf '\r')" "$SCRATCH/out.txt" && fail "show: a CR in the output"
same_as_linux show --json
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$SCRATCH/out.txt" ||
  fail "show --json: not JSON"
same_as_linux get resolution
same_as_linux set delay=20 gear=3 --dry-run
cmp -s "$SCRATCH/QUEN-DAL.HEX" "$SOURCE/data/QUEN-DAL.HEX" || fail "a dry run wrote the image"

# set_as_linux IMAGE ARGS...: set on IMAGE by the Windows build and on a copy of it by the
# Linux build: the same lines, errors, exit code and image bytes.
set_as_linux() {
  local image=$1
  shift
  cp "$SCRATCH/$image" "$SCRATCH/linux.hex"
  run_exe --image "$image" set "$@"
  local windows_rc=$rc
  (cd "$SCRATCH" && "$LINUX" --image linux.hex set "$@" > linux.out 2> linux.err)
  local linux_rc=$?
  sed -i "s|linux\.hex|$image|" "$SCRATCH/linux.out" "$SCRATCH/linux.err"
  as_linux "set $* on $image" "$windows_rc" "$linux_rc"
  cmp -s "$SCRATCH/$image" "$SCRATCH/linux.hex" || fail "set $* on $image: the image differs from Linux's"
}

set_as_linux QUEN-DAL.HEX delay=20 gear=3
[ "$rc" = 0 ] || fail "set: exit code $rc: $(cat "$SCRATCH/err.txt")"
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
  as_linux "batch $*" "$windows_rc" $?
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

# --image -: the image piped in (copied to a temporary file that goes when the program
# ends) or a file redirected (read by its own name), also under -C; refused when empty, too
# large or for a verb that writes.
image() { cat "$SOURCE/data/QUEN-DAL.HEX"; }
nothing() { :; }
too_large() { head -c $(((256 << 20) + 1)) /dev/zero; }
FEED=image same_as_linux --image - show
FEED=image same_as_linux --image - get resolution delay
FEED=image same_as_linux --image - diff QUEN-DAL.HEX
mkdir "$SCRATCH/elsewhere"
FEED=image same_as_linux -C elsewhere --image - get gear
same_as_linux --image - show --json < "$SOURCE/data/QUEN-DAL.HEX"
FEED=nothing same_as_linux --image - show
[ "$rc" = 2 ] || fail "--image - with nothing piped in: exit code $rc"
FEED=too_large same_as_linux --image - show
grep -q "standard input: more than 256 MiB" "$SCRATCH/err.txt" || fail "too large: $(cat "$SCRATCH/err.txt")"
FEED=image same_as_linux --image - set gear=3
[ "$rc" = 2 ] || fail "--image - set: exit code $rc"
wine_temp=$("$WINE" winepath.exe -u "$("$WINE" cmd /c echo %TEMP% 2> /dev/null | tr -d '\r')" 2> /dev/null)
[ -d "$wine_temp" ] || fail "no temporary folder in the wine prefix: '$wine_temp'"
ls -A "$wine_temp" | grep -q '^\.quendal-cfg-input\.' && fail "a copy of standard input was left"

# The images that other tools write, in every layout the layout tests know: read and
# changed as the Linux build does (show --json, and set's lines and image bytes); made by
# Debian's Python, which has python3-intelhex.
/usr/bin/python3 "$SOURCE/tests/image/layouts.py" make "$SOURCE/data/QUEN-DAL.HEX" "$SCRATCH/layouts" > /dev/null ||
  fail "layouts.py could not make the layouts (python3-intelhex and srecord)"
layouts=0
for layout in "$SCRATCH"/layouts/*.hex; do
  name=layouts/$(basename "$layout")
  same_as_linux --image "$name" show --json
  cp "$layout" "$SCRATCH/windows.hex"
  set_as_linux windows.hex delay=20 gear=3
  layouts=$((layouts + 1))
done
[ "$layouts" -gt 0 ] || fail "no layout made"

# A folder named with -C, a name with a slash and a file name outside ASCII.
mkdir "$SCRATCH/sub" && cp "$SOURCE/data/QUEN-DAL.HEX" "$SCRATCH/sub/Ωμέγα.hex"
run_exe -C sub --image Ωμέγα.hex get delay
[ "$rc" = 0 ] && [ "$(cat "$SCRATCH/out.txt")" = 10 ] || fail "-C sub --image Ωμέγα.hex: $rc $(cat "$SCRATCH/err.txt")"
echo "PASS"
