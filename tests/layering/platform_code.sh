#!/usr/bin/env bash
# The system's own code stays in the platform folders: outside src/files and src/terminal no
# source includes a system header or chooses code by the platform with #if. The check
# first proves on a small tree that it finds each kind of breach.
set -u
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

headers='unistd|fcntl|termios|dirent|signal|malloc|poll|pthread|dlfcn|pwd|grp|langinfo|spawn|'
headers+='io|conio|direct|process|windows|winbase|winnt|winsock2?|ws2tcpip|shellapi|shlobj|'
headers+='(sys|linux|asm|netinet|arpa|mach)/[A-Za-z0-9_/]+'
include_pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)\\.h>"
platforms='_WIN32|_WIN64|WIN32|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__linux__|__linux|'
platforms+='__unix__|__unix|__APPLE__|__MACH__|__FreeBSD__|_POSIX_VERSION'
if_pattern="^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\\b.*\\b($platforms)\\b"

# The breaches under the folder given ($1, with src/ in it): one line each, file:line:text.
breaches() {
  find "$1/src" \( -path "$1/src/files" -o -path "$1/src/terminal" \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print |
    sort | xargs -r grep -n -i -E -e "$include_pattern" -e "$if_pattern" /dev/null
}

fail=0
# Each line of the table is a file under the small tree and whether it is a breach.
while IFS='|' read -r file expected text; do
  mkdir -p "$scratch/tree/$(dirname "$file")"
  printf '%b\n' "$text" >"$scratch/tree/$file"
  if breaches "$scratch/tree" | grep -q "^$scratch/tree/$file:"; then found=yes; else found=no; fi
  [ "$found" = "$expected" ] || { echo "self-check: $file: found $found, expected $expected"; fail=1; }
  rm -rf "$scratch/tree"
done <<'TABLE'
src/verbs/a.cpp|yes|#include <unistd.h>
src/app/b.cpp|yes|  # include <sys/stat.h>
src/editor/c.h|yes|#include <Windows.h>
src/console/d.cpp|yes|#include <termios.h>
src/image/e.cpp|yes|int x;\n#if defined(_WIN32) && 1\n#endif
src/text/f.cpp|yes|#ifdef __linux__\n#endif
src/params/g.h|yes|#  elif __APPLE__
src/verbs/h.cpp|yes|#ifndef __unix__\n#endif
src/verbs/i.cpp|no|#include <string>\n#include <cstdio>\n#include "files/staging.h"
src/verbs/j.cpp|no|// unistd.h and _WIN32 named in a comment\n#if QUENDAL_TRACE\n#endif
src/files/k.cpp|no|#include <unistd.h>
src/terminal/posix/l.cpp|no|#ifdef __linux__\n#endif
TABLE

found=$(breaches "$source")
if [ -n "$found" ]; then
  echo "system headers or platform #if outside src/files and src/terminal:"
  echo "$found"
  fail=1
fi
[ $fail = 0 ] && echo "platform code only in the platform folders: ok"
exit $fail
