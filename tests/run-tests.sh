#!/bin/bash
# Runs the CTest suite of a build folder under Wine, in the build's own prefix.
# Usage: xvfb-run -a -s '-screen 0 1920x1080x24' tests/run-tests.sh BUILD_DIR [ctest args...]
set -u
B=$(cd "$1" && pwd); shift
cd "$B"
export WINEPREFIX="${WINEPREFIX:-$B/wineprefix}" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=}"
export TMPDIR="${TMPDIR:-/tmp}"
# The prefixes of the tests are copies of templates made once for the build (cmake/wine-prefix.sh).
export LUM_WINE_TEMPLATES="${LUM_WINE_TEMPLATES:-$B/wine-templates}"
wineserver -k 2>/dev/null; wineserver -w      # no display-less server left over from the build
"$B/wine-emulator.sh" cmd /c exit 0 || exit 1  # creates the prefix when needed
wineserver -p                                 # keep the server up between tests
rm -f keepalive.out
wine "$B/tests/wine_keepalive.exe" </dev/null >keepalive.out 2>&1 &
KEEPALIVE=$!
cleanup() { kill "$KEEPALIVE" 2>/dev/null; wait "$KEEPALIVE" 2>/dev/null; wineserver -k; wineserver -w; }
trap cleanup EXIT
for _ in $(seq 200); do grep -q ready keepalive.out 2>/dev/null && break; sleep 0.1; done
grep -q ready keepalive.out || { echo "run-tests.sh: keepalive did not start" >&2; exit 1; }
ctest "$@"
