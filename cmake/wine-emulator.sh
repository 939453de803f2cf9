#!/bin/bash
# Runs a Windows program under Wine in the build's own prefix (never the user's ~/.wine).
: "${WINEPREFIX:=$PWD/wineprefix}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=}"
"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" create "$WINEPREFIX" unmanaged || exit 1
exec wine "$@"
