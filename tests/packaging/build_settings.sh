#!/usr/bin/env bash
# The usage notice and the credits line are build settings of exactly 80 characters: the
# configuration refuses any other length and takes an 80-character text into the program.
set -u
binary=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
eighty=" A usage notice of our own$(printf '%53s' '')x"  # ends in a letter: -D trims blanks
for setting in QUENDAL_USAGE_NOTICE QUENDAL_CREDITS_LINE; do
  for text in "too short" "${eighty}x"; do
    if out=$(cmake -S "$source" -B "$scratch/b" -DQUENDAL_TESTS=OFF "-D$setting=$text" 2>&1); then
      echo "$setting of ${#text} characters was accepted"; fail=1
    elif ! grep -q "$setting must be exactly 80 characters, it has ${#text}" <<<"$out"; then
      echo "no clear message for $setting: $out"; fail=1
    fi
    rm -rf "$scratch/b"
  done
done
cmake -S "$source" -B "$scratch/b" -DQUENDAL_TESTS=OFF "-DQUENDAL_USAGE_NOTICE=$eighty" >/dev/null ||
  { echo "an 80-character notice was refused"; fail=1; }
grep -qF "\"$eighty\"" "$scratch/b/generated/build_settings.h" ||
  { echo "the notice did not reach the program's settings"; fail=1; }
[ $fail = 0 ] && echo "build settings: ok"
exit $fail
