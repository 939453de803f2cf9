#!/bin/bash
# Sets up the machine, builds Lumirek.exe and starts it under Wine with the sample www beside it.
#
# Wine has no WebView2. The program's window shows its pages through the development engine
# instead: a WebView2 runtime library of this project that drives Debian's Chromium, installed
# in the run's Wine prefix where the program's loader looks for the runtime. A folder of the
# build stands for the radio's SD card, as a removable drive with a SOUNDS folder.
#
# LUMIREK_BROWSER_FALLBACK=1 leaves the engine out, so the program takes its fallback and opens
# the application in a browser's app mode instead (a Linux browser here).
set -uo pipefail
cd "$(dirname "$0")/.."

# Runs one set-up step; on failure says which step failed, shows its output and stops.
step() {
  local what=$1
  shift
  local output
  if ! output=$("$@" 2>&1); then
    echo "run: $what failed:" >&2
    [ -n "$output" ] && printf '%s\n' "$output" >&2
    exit 1
  fi
}

step "setting up the machine (scripts/setup.sh)" scripts/setup.sh
step "building Lumirek.exe and the development engine" scripts/build.sh --target Lumirek devengine
BUILD_DIR="$(cd "${BUILD_DIR:-build}" && pwd)"
RUNTIME=$(ls -d "$BUILD_DIR"/devengine-runtime/*/ 2>/dev/null | head -1)
[ -n "$RUNTIME" ] || { echo "run: the build made no development engine in $BUILD_DIR/devengine-runtime" >&2; exit 1; }

# An installation folder as the portable copy has it: Lumirek.exe with www beside it.
INSTALL="$BUILD_DIR/run/Lumirek"
step "preparing $INSTALL" rm -rf "$INSTALL"
step "preparing $INSTALL" mkdir -p "$INSTALL"
step "copying Lumirek.exe to $INSTALL" cp "$BUILD_DIR/app/Lumirek.exe" "$INSTALL/"
step "copying www to $INSTALL" cp -r www "$INSTALL/www"

# A Wine prefix of the program's own, never the user's ~/.wine, set up as the tests' prefixes are.
export WINEPREFIX="$BUILD_DIR/run/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml="
if [ ! -e "$WINEPREFIX/.prefix-ready" ]; then echo "run: creating the Wine prefix (once)"; fi
step "creating the Wine prefix $WINEPREFIX" cmake/wine-prefix.sh create "$WINEPREFIX"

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
step "setting the browser for web addresses" \
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$OPENER" /f

# The radio's card: a folder of the build as the removable drive E: with a SOUNDS folder.
CARD="$BUILD_DIR/run/card"
step "making the card folder $CARD" mkdir -p "$CARD/SOUNDS"
[ -e "$CARD/.windows-label" ] || printf 'RADIO CARD' >"$CARD/.windows-label"
if [ "$(readlink "$WINEPREFIX/dosdevices/e:" 2>/dev/null)" != "$CARD" ]; then
  step "mapping $CARD as drive E:" ln -sfn "$CARD" "$WINEPREFIX/dosdevices/e:"
  step "marking drive E: as removable" wine reg add 'HKLM\Software\Wine\Drives' /v e: /t REG_SZ /d floppy /f
  wineserver -k 2>/dev/null; wineserver -w  # drives are read when the server starts
fi

if [ "${LUMIREK_BROWSER_FALLBACK:-0}" = 1 ]; then
  step "removing the development engine from the prefix" cmake/wine-prefix.sh remove-engine "$WINEPREFIX"
else
  step "installing the development engine in the prefix" cmake/wine-prefix.sh install-engine "$WINEPREFIX" "$RUNTIME"
fi

RUNNER=()
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; starting under Xvfb, so no window can be seen"
  RUNNER=(xvfb-run -a -s '-screen 0 1920x1080x24')
fi
echo "run: starting $INSTALL/Lumirek.exe under Wine."
echo "run: the radio's card is drive E:, the folder $CARD; written sounds land in $CARD/SOUNDS."
if [ "${LUMIREK_BROWSER_FALLBACK:-0}" = 1 ]; then
  echo "run: without the development engine Lumirek opens its application in your browser; it then"
  echo "run: keeps its local server for that page running for up to four hours (Ctrl+C ends it)."
else
  echo "run: the window shows its pages through the development engine, in Chromium; closing the"
  echo "run: Lumirek window (or Chromium's) ends the program."
fi
cd "$INSTALL"
exec "${RUNNER[@]}" wine "$INSTALL/Lumirek.exe"
