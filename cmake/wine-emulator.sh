#!/bin/bash
# Runs a Windows program under Wine in the build's own prefix (never the user's ~/.wine).
: "${WINEPREFIX:=$PWD/wineprefix}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=}"
if [ ! -e "$WINEPREFIX/.prefix-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9   # parallel runs: only one creates the prefix
    if [ ! -e "$WINEPREFIX/.prefix-ready" ]; then
      wineboot -i >/dev/null 2>&1 || exit 1
      # The user folders of a new prefix link into the real $HOME: make them plain folders.
      for d in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
        if [ -L "$d" ]; then rm "$d" && mkdir "$d"; fi
      done
      touch "$WINEPREFIX/.prefix-ready"
    fi
  ) 9>"$WINEPREFIX.lock" || { echo "wine-emulator.sh: prefix setup failed" >&2; exit 1; }
fi
exec wine "$@"
