#!/bin/bash
# Sets up the machine, builds Lumirek.exe and starts it under Wine with the sample www beside it.
# Wine has no WebView2, so the program takes its fallback and opens the application in a
# browser's app mode; here that is the Linux browser that Wine hands web addresses to.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --target Lumirek
BUILD_DIR="$(cd "${BUILD_DIR:-build}" && pwd)"

# An installation folder as the portable copy has it: Lumirek.exe with www beside it.
INSTALL="$BUILD_DIR/run/Lumirek"
rm -rf "$INSTALL" && mkdir -p "$INSTALL"
cp "$BUILD_DIR/app/Lumirek.exe" "$INSTALL/"
cp -r www "$INSTALL/www"

# A Wine prefix of the program's own, never the user's ~/.wine.
export WINEPREFIX="$BUILD_DIR/run/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml="
# Web addresses that the program hands to Windows go to a Linux browser: the desktop's default,
# else Chromium; as root, Chromium without its sandbox, which refuses to run as root.
OPENER="$BUILD_DIR/run/open-in-browser"
cat >"$OPENER" <<'OPEN'
#!/bin/sh
if [ "$(id -u)" = 0 ]; then exec chromium --no-sandbox "$@"; fi
if command -v xdg-open >/dev/null 2>&1; then exec xdg-open "$@"; fi
exec chromium "$@"
OPEN
chmod +x "$OPENER"
if [ ! -e "$WINEPREFIX/.prefix-ready" ]; then
  echo "run: creating the Wine prefix (once)"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$OPENER" /f >/dev/null 2>&1
  touch "$WINEPREFIX/.prefix-ready"
fi

RUNNER=()
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; starting under Xvfb, so no window can be seen"
  RUNNER=(xvfb-run -a)
fi
echo "run: starting $INSTALL/Lumirek.exe under Wine."
echo "run: Wine has no WebView2, so Lumirek opens its application in your browser; it then keeps"
echo "run: its local server for that page running for up to four hours (Ctrl+C ends it)."
cd "$INSTALL"
exec "${RUNNER[@]}" wine "$INSTALL/Lumirek.exe"
