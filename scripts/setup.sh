#!/bin/bash
# Installs what building and testing need on a Debian machine; does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGES=(
  cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools googletest
  wine wine64 xvfb xauth xdotool x11-utils imagemagick
  python3 python3-pefile curl nodejs chromium sox zip unzip nsis osslsigncode openssl clang-format strace
  libz-mingw-w64-dev
)
missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# Node.js may come from elsewhere with its own npm; Debian's nodejs package has none.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node packages of the browser tests, from the lock file.
if [ ! -d tests/browser/node_modules ] || [ tests/browser/package-lock.json -nt tests/browser/node_modules ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
  touch tests/browser/node_modules
fi
