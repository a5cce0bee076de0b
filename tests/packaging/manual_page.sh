#!/usr/bin/env bash
# The manual page renders without warnings and agrees with --help.
set -u
binary=$1 source=$2
page="$source/man/quendal-cfg.1"
command -v groff >/dev/null || { echo "SKIP: groff missing"; exit 77; }
fail=0

warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warnings:"; echo "$warnings"; fail=1; }

rendered=$(MANWIDTH=80 groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
help=$("$binary" --help)
for section in NAME SYNOPSIS DESCRIPTION KEYS PARAMETERS FILES "EXIT STATUS" ENVIRONMENT EXAMPLES; do
  grep -q "^$section" <<<"$rendered" || { echo "manual page lacks section $section"; fail=1; }
done
# What --help promises is in the manual page too.
for word in --help --version QUEN-DAL.HEX actual.hex Enter Tab Backspace Esc Ctrl-C; do
  grep -qF -- "$word" <<<"$help" || { echo "--help lacks $word"; fail=1; }
  grep -qF -- "$word" <<<"$rendered" || { echo "manual page lacks $word"; fail=1; }
done
for word in NO_COLOR TERM; do
  grep -qF -- "$word" <<<"$rendered" || { echo "manual page lacks $word"; fail=1; }
done
# The same exit codes with the same meaning.
for code in 0 1 2; do
  grep -qE "(^|[ :,])$code [a-z]" <<<"$help" || { echo "--help lacks exit code $code"; fail=1; }
  grep -qE "^ +$code +[A-Z]" <<<"$rendered" || { echo "manual page lacks exit code $code"; fail=1; }
done
# The scripted example of both is the same key string.
example_help=$(grep -o "printf '[^']*'" <<<"$help")
example_page=$(grep -o "printf '[^']*'" <<<"$rendered")
[ -n "$example_help" ] && [ "$example_help" = "$example_page" ] ||
  { echo "examples differ: [$example_help] [$example_page]"; fail=1; }

[ $fail = 0 ] && echo "manual page: ok"
exit $fail
