# Shared helpers of the end-to-end tests of the Windows build, sourced by each script, which
# ctest runs as
#   bash script <path-to-quendal-cfg.exe> <source-dir> <path-to-the-Linux-quendal-cfg>
# The program runs under wine with the wine prefix and server that make test-windows set up
# (WINEPREFIX and WINEDLLOVERRIDES in the environment). Exit code 77 (skipped) when wine is
# missing. A scratch directory holds a copy of the sample image.
set -u
export LC_ALL=C.UTF-8

EXE=$(realpath "$1")
SOURCE=$(realpath "$2")
LINUX=${3:-}
command -v wine > /dev/null || { echo "SKIP: wine missing"; exit 77; }
: "${WINEPREFIX:?run through make test-windows, which makes the wine prefix}"
export WINEDEBUG=-all
WINE="$SOURCE/tests/windows/wine.sh"

TEST_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quendal-windows-XXXXXX")
SCRATCH="$TEST_ROOT/work"
mkdir "$SCRATCH"
cleanup() {
  [ -n "${SOCKET:-}" ] && tmux -L "$SOCKET" kill-server 2> /dev/null
  rm -rf "$TEST_ROOT"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

cp "$SOURCE/data/QUEN-DAL.HEX" "$SCRATCH/" || exit 1

# run_exe ARGS...: the program in the scratch directory; its standard output in out.txt,
# its error output in err.txt (wine's own lines about a missing 32-bit wine and a missing
# display left out), its exit code in $rc.
run_exe() {
  (cd "$SCRATCH" && "$WINE" "$EXE" "$@" > out.txt 2> err.raw)
  rc=$?
  grep -v -e 'wine32' -e 'multiarch' -e 'dpkg --add-architecture' -e 'apt-get install' \
    -e ':err:' "$SCRATCH/err.raw" > "$SCRATCH/err.txt"
  rm -f "$SCRATCH/err.raw"
}
