#!/bin/sh
# Runs a Windows program under wine with the temporary folder the wine server was started
# with (QUENDAL_WINE_TMPDIR), so that every start finds the persistent server of the run
# rather than starting one in the tests' scratch TMPDIR.
[ -n "${QUENDAL_WINE_TMPDIR:-}" ] && export TMPDIR="$QUENDAL_WINE_TMPDIR"
exec wine "$@"
