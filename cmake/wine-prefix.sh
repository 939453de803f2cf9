#!/bin/bash
# Sets up Wine prefixes for the tests and for scripts/run.sh, in one place.
#   wine-prefix.sh create PREFIX [unmanaged]
#       Creates the prefix once, under a lock so that parallel runs wait for the first: wineboot,
#       then the user folders (Documents, Desktop, ...) made plain folders instead of links
#       into the real home folder. With "unmanaged" (test prefixes) its windows are not left to a
#       window manager: there is none under Xvfb, and Wine waits about 2 s for one each time a
#       shown window is destroyed.
#       With LUM_WINE_TEMPLATES naming a folder (tests/run-tests.sh sets it), the prefix is a copy
#       of a template made there once, instead of a wineboot of its own (about 8 s each).
#   wine-prefix.sh install-engine PREFIX RUNTIME_FOLDER
#       Registers RUNTIME_FOLDER (<version>\EBWebView\x64\EmbeddedBrowserWebView.dll inside)
#       as the per-user WebView2 runtime that the program's loader looks up.
#   wine-prefix.sh remove-engine PREFIX
#       Removes that registration again.
# Every failing step says what failed and exits non-zero.
#
# A prefix is made beside its place and moved there only once it is complete. wineboot writes
# the prefix's update stamp (.update-timestamp) before it installs the system files: a wineboot
# cut short (a killed test, a server ended under it) leaves a prefix that every later wineboot
# takes as current, and whose programs then fail with "could not load kernel32.dll, status
# c0000135". Such remains are removed, never booted again.
set -u
ENGINE_KEY='HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
READY=.prefix-ready

fail() { echo "wine-prefix.sh: $*" >&2; exit 1; }

wine_env() {
  export WINEPREFIX="$1" WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml=}"
}

# Ends every process of a prefix and removes it.
discard() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  if [ -d "$1" ]; then
    WINEPREFIX="$1" wineserver -k 2>/dev/null
    WINEPREFIX="$1" wineserver -w 2>/dev/null
  fi
  rm -rf "$1" || fail "cannot remove $1"
}

# A new prefix at PLACE by wineboot, checked, with its server ended.
boot() {
  local place=$1 windows=$2 output
  output=$(WINEPREFIX="$place" wineboot -i 2>&1) || fail "wineboot -i failed for $place:"$'\n'"$output"
  [ -s "$place/drive_c/windows/system32/kernel32.dll" ] ||
    fail "wineboot -i left $place without its system files:"$'\n'"$output"
  # The user folders of a new prefix link into the real $HOME: make them plain folders.
  local folder
  for folder in "$place"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
    if [ -L "$folder" ]; then
      rm "$folder" && mkdir "$folder" || fail "cannot replace the link $folder by a folder"
    fi
  done
  set_windows "$place" "$windows"
}

set_windows() {
  local place=$1 windows=$2 output
  if [ "$windows" = unmanaged ]; then
    output=$(WINEPREFIX="$place" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f 2>&1) ||
      fail "turning off managed windows in $place failed:"$'\n'"$output"
  fi
  # The server writes the registry out as it ends; a prefix is moved only with its server gone.
  WINEPREFIX="$place" wineserver -k 2>/dev/null
  WINEPREFIX="$place" wineserver -w
  touch "$place/$READY" || fail "cannot mark $place as ready"
}

# A copy of TEMPLATE at PLACE. The program files, which nothing writes after the set-up, are
# links to the template's (most of its 700 MB); every other file is a copy of its own, since Wine
# rewrites some in place (a registry file with more than one link, for one). The copy gets a
# server of its own: the template's record of its server folder is left out.
copy_template() {
  local template=$1 place=$2 file
  cp -al "$template" "$place" || fail "cannot copy $template to $place"
  while IFS= read -r -d '' file; do
    cp -p "$file" "$file.copy" && mv -f "$file.copy" "$file" || fail "cannot copy $file"
  done < <(find "$place" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.nls' -o -iname '*.sys' \
    -o -iname '*.drv' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.tlb' -o -iname '*.ds' \
    -o -iname '*.com' -o -iname '*.ax' -o -iname '*.msstyles' \) -print0)
  rm -f "$place/wineserver"
}

# The template for the given windows, made once for this Wine (its version and its wine.inf,
# whose time stamp wineboot compares with the prefix's).
template_for() {
  local windows=$1 inf stamp template
  inf=$(ls /usr/share/wine/wine.inf /usr/share/wine/wine/wine.inf /usr/local/share/wine/wine.inf 2>/dev/null | head -n1)
  stamp="$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' _)-$(stat -c %Y "$inf" 2>/dev/null)"
  template="$LUM_WINE_TEMPLATES/$stamp-$windows"
  mkdir -p "$LUM_WINE_TEMPLATES" || fail "cannot make the folder $LUM_WINE_TEMPLATES"
  (
    flock 8 || fail "cannot lock $template.lock"
    [ -e "$template/$READY" ] && exit 0
    discard "$template"
    discard "$template.partial"
    if [ "$windows" = unmanaged ]; then
      local managed
      managed=$(template_for managed) || exit 1
      copy_template "$managed" "$template.partial"
      rm -f "$template.partial/$READY"
      set_windows "$template.partial" unmanaged
    else
      boot "$template.partial" "$windows"
    fi
    mv "$template.partial" "$template" || fail "cannot move $template.partial to $template"
  ) 8>"$template.lock" || exit 1
  printf '%s\n' "$template"
}

create() {
  local prefix=$1 windows=${2:-managed}
  [ -e "$prefix/$READY" ] && return 0
  mkdir -p "$(dirname "$prefix")" || fail "cannot make the folder for $prefix"
  (
    flock 9 || fail "cannot lock $prefix.lock"
    [ -e "$prefix/$READY" ] && exit 0
    discard "$prefix.partial"
    if [ -e "$prefix/drive_c/windows/system32/kernel32.dll" ]; then
      boot "$prefix" "$windows"  # a whole prefix made otherwise: set up where it is
      exit
    elif [ -e "$prefix/.update-timestamp" ] || [ -e "$prefix/dosdevices" ]; then
      discard "$prefix"  # the remains of a set-up cut short
    elif [ -e "$prefix" ]; then
      rmdir "$prefix" 2>/dev/null || fail "$prefix is in the way: a folder that holds no Wine prefix"
    fi
    if [ -n "${LUM_WINE_TEMPLATES:-}" ]; then
      local template
      template=$(template_for "$windows") || exit 1
      copy_template "$template" "$prefix.partial"
    else
      boot "$prefix.partial" "$windows"
    fi
    mv "$prefix.partial" "$prefix" || fail "cannot move $prefix.partial to $prefix"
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
