#!/usr/bin/env bash
# tools/setup-packages names every Debian package the configured build uses, and installs
# only what is missing. Nothing is installed or removed: apt-get, sudo and id are stand-ins
# on PATH that record how they were called.
#  - each file that CMake found (the compiler, make, cmake, the CLI11, JSON and terminfo
#    files of the program) belongs to a package of the build group; every other file it
#    found (GoogleTest, python3, ...) to a package of some group;
#  - a missing package is announced, then installed with apt-get (through sudo when not
#    root, -y without a terminal or with CI=true); none missing: apt-get is not called;
#  - without dpkg the list is printed and the script stops with status 1.
set -u
binary=$1 source=$2
setup=$source/tools/setup-packages
cache=$(dirname "$binary")/CMakeCache.txt
command -v dpkg-query >/dev/null || { echo "SKIP: dpkg-query missing: not a Debian system"; exit 77; }
[ -f "$cache" ] || { echo "no $cache"; exit 1; }
fail=0
build=$("$setup" --list build) all=$("$setup" --list all)

# The package that owns a path, following symbolic links until one is owned.
owner() {
  local path=$1 hops
  for hops in 1 2 3 4 5 6 7 8; do
    dpkg-query -S "$path" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return
    [ -L "$path" ] || return
    local target
    target=$(readlink "$path")
    case $target in /*) path=$target ;; *) path=$(dirname "$path")/$target ;; esac
  done
}

# Entries of the cache naming files the build uses: NAME TYPE PATH.
found_files() {
  sed -n -E 's/^([A-Za-z0-9_]+):(FILEPATH|PATH|INTERNAL)=(\/.*)$/\1 \3/p' "$cache" |
    while read -r name path; do
      case $name in
        CMAKE_CXX_COMPILER | CMAKE_MAKE_PROGRAM | CMAKE_COMMAND | _Python3_EXECUTABLE) ;;
        CMAKE_* | _* | *_BINARY_DIR | *_SOURCE_DIR) continue ;;
      esac
      # A package's configuration folder: the configuration file in it.
      [ -d "$path" ] && path=$(find "$path" -maxdepth 1 -iname '*config.cmake' | head -1)
      [ -n "$path" ] && [ -e "$path" ] && echo "$name $path"
    done
}

checked=0
while read -r name path; do
  case $name in
    CMAKE_CXX_COMPILER | CMAKE_MAKE_PROGRAM | CMAKE_COMMAND | CLI11_DIR | nlohmann_json_DIR | \
      QUENDAL_TINFO_LIBRARY) where="the build group" list=$build ;;
    *) where="any group" list=$all ;;
  esac
  package=$(owner "$path")
  if [ -z "$package" ]; then
    echo "note: $name ($path) is from no Debian package: not checked"
  elif ! grep -qx "$package" <<<"$list"; then
    echo "$name ($path) is from $package, which is not in $where of tools/setup-packages"
    fail=1
  fi
  checked=$((checked + 1))
done < <(found_files)
[ $checked -ge 6 ] || { echo "only $checked files found in $cache"; fail=1; }

# The install path, with stand-ins for apt-get, sudo and id.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n[ %s = sudo ] && exec "$@"\nexit 0\n' \
    "$tool" "$scratch" "$tool" >"$scratch/bin/$tool"
done
printf '#!/bin/sh\necho "${FAKE_UID:-0}"\n' >"$scratch/bin/id"
chmod +x "$scratch/bin"/*
run() { # run ENV... -- ARGS...: output in $out, status in $status, calls in $calls
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  rm -f "$scratch/calls"
  out=$(env PATH="$scratch/bin:$PATH" "${envs[@]}" "$setup" "$@" </dev/null 2>&1)
  status=$?
  calls=$(cat "$scratch/calls" 2>/dev/null)
}
expect() { # expect WHAT CONDITION...
  local what=$1
  shift
  "$@" || { echo "$what: status $status, output: $out, calls: $calls"; fail=1; }
}
fake=quendal-no-such-package

run CI=true QUENDAL_SETUP_EXTRA=$fake -- build
expect "a missing package is announced first" grep -q "^Installing .*: $fake\$" <<<"$out"
expect "only the missing package is installed, -y" \
  grep -qx "apt-get install -y --no-install-recommends $fake" <<<"$calls"
expect "apt-get update first" test "$(head -1 <<<"$calls")" = "apt-get update -qq"

run FAKE_UID=1000 QUENDAL_SETUP_EXTRA=$fake -- build
expect "through sudo when not root" grep -qx "sudo apt-get install -y --no-install-recommends $fake" <<<"$calls"

# Not root and no sudo: a PATH of the few tools the script needs, without sudo.
mkdir "$scratch/nosudo"
for tool in bash dpkg-query grep; do ln -s "$(command -v $tool)" "$scratch/nosudo/$tool"; done
cp "$scratch/bin/apt-get" "$scratch/bin/id" "$scratch/nosudo/"
run FAKE_UID=1000 QUENDAL_SETUP_EXTRA=$fake PATH="$scratch/nosudo" -- build
expect "not root, no sudo: status 1, nothing called" test $status = 1 -a -z "$calls"
expect "not root, no sudo: the command for root" \
  grep -q "apt-get install --no-install-recommends $fake" <<<"$out"

run QUENDAL_SETUP_EXTRA=$fake -- --dry-run build
expect "a dry run says what it would do and runs nothing" test $status = 0 -a -z "$calls"
expect "a dry run names the package" grep -q "$fake" <<<"$out"

run QUENDAL_SETUP_EXTRA=$fake -- --check build
expect "--check fails on a missing package" test $status = 1 -a -z "$calls"

run QUENDAL_SETUP_EXTRA=$fake QUENDAL_SETUP_NO_DPKG=1 -- build test
expect "without dpkg: status 1" test $status = 1 -a -z "$calls"
expect "without dpkg: the list" grep -q "^  cmake\$" <<<"$out"
expect "without dpkg: the test group too" grep -q "^  libgtest-dev\$" <<<"$out"

run -- nonsense
expect "an unknown group is refused" test $status = 2

# The installed packages of this machine that the build uses: none missing, no call.
if "$setup" --check build >/dev/null; then
  run -- build
  expect "nothing missing: apt-get is not called" test $status = 0 -a -z "$calls" -a -z "$out"
fi

[ $fail = 0 ] && echo "setup packages: ok ($checked files of the build checked)"
exit $fail
