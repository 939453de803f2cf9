#!/bin/bash
# Runs a test program with the Wine prefix set to another DPI, then puts the prefix back.
# Usage: run_at_dpi.sh DPI EMULATOR PROGRAM [ARGS...]
set -u
dpi=$1; emulator=$2; shift 2
key='HKCU\Control Panel\Desktop'
restore() { "$emulator" reg delete "$key" /v LogPixels /f >/dev/null 2>&1; }
trap restore EXIT
"$emulator" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || exit 1
LUM_EXPECTED_DPI=$dpi "$emulator" "$@"
