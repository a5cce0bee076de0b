#!/usr/bin/env bash
# The README, the manual page and --help agree with the program: see documents.py.
command -v python3 >/dev/null || { echo "SKIP: python3 missing"; exit 77; }
exec python3 "$(dirname "$0")/documents.py" "$@"
