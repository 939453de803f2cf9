#!/bin/bash
# Runs a bridge test program in a Wine prefix of its own, for tests that map drives, mount media
# or change the registry: the build's shared prefix and its running server are never touched,
# and two such tests never share a prefix.
# Usage: own_prefix_test.sh EMULATOR PREFIX FIXTURE TEST_PROGRAM [test arguments...]
#   FIXTURE card-drives: the drives that card_drives_wine_test.cpp describes (needs root: it
#                        mounts a small tmpfs and a read-only bind mount; skipped otherwise)
#   FIXTURE unc-share:   the share \\lum-host\share, which Wine answers from a folder of the
#                        prefix, so that whatever reaches the share can be seen
#   FIXTURE pack-cards:  the cards that voice_pack_wine_test.cpp describes (needs root, like
#                        card-drives: a small tmpfs and a read-only bind mount)
#   FIXTURE none:        the prefix alone
# Exits 77 (CTest's skip code for these tests) when the fixture cannot be made by this user.
set -u
EMULATOR=$1 PREFIX=$2 FIXTURE=$3 PROGRAM=$4
shift 4
if { [ "$FIXTURE" = card-drives ] || [ "$FIXTURE" = pack-cards ]; } && [ "$(id -u)" -ne 0 ]; then
  echo "own_prefix_test.sh: skipped: the $FIXTURE fixture needs root to mount its media (the test command runs as root)"
  exit 77
fi
export WINEPREFIX=$PREFIX WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree,mshtml="
MEDIA=$PREFIX-media
LETTERS="e f g h i j k l m"
MOUNTS=()

cleanup() {
  wineserver -k 2>/dev/null
  wineserver -w
  local mount
  for mount in "${MOUNTS[@]}"; do umount "$mount" 2>/dev/null; done
  if [ "$FIXTURE" = card-drives ] || [ "$FIXTURE" = pack-cards ]; then
    for letter in $LETTERS; do rm -f "$PREFIX/dosdevices/$letter:"; done
    rm -rf "$MEDIA"
  fi
}
trap cleanup EXIT

"$EMULATOR" cmd /c exit 0 || { echo "own_prefix_test.sh: no prefix" >&2; exit 1; }

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

map_drive() {  # letter type folder [label]
  ln -sfn "$3" "$PREFIX/dosdevices/$1:"
  printf '"%s:"="%s"\r\n' "$1" "$2" >>"$MEDIA/drives.reg"
  if [ $# -gt 3 ]; then printf '%s' "$4" >"$3/.windows-label"; fi
}

if [ "$FIXTURE" = card-drives ]; then
  for mount in "$MEDIA"/*/; do umount "$mount" 2>/dev/null; done
  rm -rf "$MEDIA"
  mkdir -p "$MEDIA"/{e/SOUNDS,f/MODELS,g,h,i/SOUNDS,j/SOUNDS,k,l,m,m-source/SOUNDS/ru}
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\r\n' >"$MEDIA/drives.reg"
  printf 'x' >"$MEDIA/g/SOUNDS"
  map_drive e floppy "$MEDIA/e" 'Пульт "TX16S"'
  map_drive f floppy "$MEDIA/f"
  map_drive g floppy "$MEDIA/g"
  map_drive h hd "$MEDIA/h" 'Data'
  map_drive i cdrom "$MEDIA/i"
  map_drive j network "$MEDIA/j"
  map_drive k floppy "$MEDIA/k"
  # A card that fills up: 64 KiB of tmpfs with an old sound on it.
  mount -t tmpfs -o size=64k lum-card "$MEDIA/l" || exit 1
  MOUNTS+=("$MEDIA/l")
  mkdir -p "$MEDIA/l/SOUNDS/ru" && printf 'old sound' >"$MEDIA/l/SOUNDS/ru/hello.wav"
  map_drive l floppy "$MEDIA/l"
  # A write-protected card: Wine itself does not enforce read-only drives.
  printf 'old sound' >"$MEDIA/m-source/SOUNDS/ru/old.wav"
  mount --bind "$MEDIA/m-source" "$MEDIA/m" || exit 1
  MOUNTS+=("$MEDIA/m")
  mount -o remount,bind,ro "$MEDIA/m" || exit 1
  map_drive m floppy "$MEDIA/m"
  wine regedit /S "$(windows_path "$MEDIA/drives.reg")" || exit 1
  # Drive links, types and labels are read when the server starts.
  wineserver -k 2>/dev/null
  wineserver -w
fi

if [ "$FIXTURE" = pack-cards ]; then
  for mount in "$MEDIA"/*/; do umount "$mount" 2>/dev/null; done
  rm -rf "$MEDIA"
  mkdir -p "$MEDIA"/{e,f,g,g-source/SOUNDS/ru,h}
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\r\n' >"$MEDIA/drives.reg"
  map_drive e floppy "$MEDIA/e" 'RADIO1'
  # A card of 512 KiB, to be filled up while a pack is written onto it.
  mount -t tmpfs -o size=512k lum-pack-card "$MEDIA/f" || exit 1
  MOUNTS+=("$MEDIA/f")
  map_drive f floppy "$MEDIA/f"
  printf 'old sound' >"$MEDIA/g-source/SOUNDS/ru/old.wav"
  mount --bind "$MEDIA/g-source" "$MEDIA/g" || exit 1
  MOUNTS+=("$MEDIA/g")
  mount -o remount,bind,ro "$MEDIA/g" || exit 1
  map_drive g floppy "$MEDIA/g"
  map_drive h floppy "$MEDIA/h" 'PULLED'
  wine regedit /S "$(windows_path "$MEDIA/drives.reg")" || exit 1
  wineserver -k 2>/dev/null
  wineserver -w
fi

if [ "$FIXTURE" = unc-share ]; then
  rm -rf "$PREFIX/dosdevices/unc/lum-host"
  mkdir -p "$PREFIX/dosdevices/unc/lum-host/share"
fi

wine "$PROGRAM" "$@"
