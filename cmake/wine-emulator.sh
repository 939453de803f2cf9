#!/bin/bash
# Runs a Windows program under Wine in the build's own prefix (never the user's ~/.wine).
: "${WINEPREFIX:=$PWD/wineprefix}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=}"
if [ ! -e "$WINEPREFIX/.test-prefix-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9   # parallel runs: only one creates the prefix
    if [ ! -e "$WINEPREFIX/.test-prefix-ready" ]; then
      wineboot -i >/dev/null 2>&1 || exit 1
      # The user folders of a new prefix link into the real $HOME: make them plain folders.
      for d in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
        if [ -L "$d" ]; then rm "$d" && mkdir "$d"; fi
      done
      # Test windows are not left to a window manager: there is none under Xvfb, and Wine waits
      # about 2 s for one each time a shown window is destroyed.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || exit 1
      touch "$WINEPREFIX/.test-prefix-ready"
    fi
  ) 9>"$WINEPREFIX.lock" || { echo "wine-emulator.sh: prefix setup failed" >&2; exit 1; }
fi
exec wine "$@"
