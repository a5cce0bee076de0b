# Shared setup of the fault tables, sourced with the built program and the source
# directory as $1 and $2: a scratch directory removed at the end, the sample image, the
# keys of a whole run (delay 20, speed code 2) and fresh work directories.
set -u
binary=$(realpath "$1") source=$(realpath "$2")
# A sanitizer build's leak check cannot run under strace (both trace the process).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
sample="$source/data/QUEN-DAL.HEX"
keys='\r\r\r\r\r\r20\r\r2\r'
fail=0 cases=0

fresh() {  # [IMAGE]: a new work directory holding a copy of IMAGE (the sample); prints it
  local dir
  dir=$(mktemp -d "$scratch/case-XXXXXX")
  cp "${1:-$sample}" "$dir/QUEN-DAL.HEX"
  echo "$dir"
}
