#!/bin/bash
# Sets up Wine prefixes for the tests and for scripts/run.sh, in one place.
#   wine-prefix.sh create PREFIX [unmanaged]
#       Creates the prefix once, under a lock so that parallel runs wait for the first: wineboot,
#       then the user folders (Documents, Desktop, ...) made plain folders instead of links
#       into the real home folder. With "unmanaged" (test prefixes) its windows are not left to a
#       window manager: there is none under Xvfb, and Wine waits about 2 s for one each time a
#       shown window is destroyed.
#   wine-prefix.sh install-engine PREFIX RUNTIME_FOLDER
#       Registers RUNTIME_FOLDER (<version>\EBWebView\x64\EmbeddedBrowserWebView.dll inside)
#       as the per-user WebView2 runtime that the program's loader looks up.
#   wine-prefix.sh remove-engine PREFIX
#       Removes that registration again.
# Every failing step says what failed and exits non-zero.
set -u
ENGINE_KEY='HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

fail() { echo "wine-prefix.sh: $*" >&2; exit 1; }

wine_env() {
  export WINEPREFIX="$1" WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=}"
}

create() {
  local prefix=$1 windows=${2:-managed}
  [ -e "$prefix/.prefix-ready" ] && return 0
  mkdir -p "$(dirname "$prefix")" || fail "cannot make the folder for $prefix"
  (
    flock 9 || fail "cannot lock $prefix.lock"
    [ -e "$prefix/.prefix-ready" ] && exit 0
    local output
    output=$(wineboot -i 2>&1) || fail "wineboot -i failed for $prefix:"$'\n'"$output"
    # The user folders of a new prefix link into the real $HOME: make them plain folders.
    local folder
    for folder in "$prefix"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
      if [ -L "$folder" ]; then
        rm "$folder" && mkdir "$folder" || fail "cannot replace the link $folder by a folder"
      fi
    done
    if [ "$windows" = unmanaged ]; then
      output=$(wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f 2>&1) ||
        fail "turning off managed windows in $prefix failed:"$'\n'"$output"
    fi
    touch "$prefix/.prefix-ready" || fail "cannot mark $prefix as ready"
  ) 9>"$prefix.lock"
}

windows_path() { local path; path=$(cd "$1" && pwd) || return 1; printf 'Z:%s' "${path//\//\\}"; }

install_engine() {
  local prefix=$1 runtime=$2
  [ -f "$runtime/EBWebView/x64/EmbeddedBrowserWebView.dll" ] ||
    fail "no engine at $runtime/EBWebView/x64/EmbeddedBrowserWebView.dll (build the devengine target)"
  local output
  output=$(wine reg add "$ENGINE_KEY" /v EBWebView /t REG_SZ /d "$(windows_path "$runtime")" /f 2>&1) ||
    fail "registering the engine in $prefix failed:"$'\n'"$output"
}

remove_engine() {
  wine reg delete "$ENGINE_KEY" /f >/dev/null 2>&1
  return 0
}

[ $# -ge 2 ] || fail "usage: wine-prefix.sh create PREFIX [unmanaged] | install-engine PREFIX RUNTIME_FOLDER | remove-engine PREFIX"
command=$1 prefix=$2
wine_env "$prefix"
case "$command" in
  create) create "$prefix" "${3:-managed}" ;;
  install-engine) [ $# -eq 3 ] || fail "install-engine needs PREFIX and RUNTIME_FOLDER"; create "$prefix" && install_engine "$prefix" "$3" ;;
  remove-engine) create "$prefix" && remove_engine ;;
  *) fail "unknown command $command" ;;
esac
