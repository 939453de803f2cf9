#!/bin/sh
# Stands in for osslsigncode in a build: runs the real one with the same arguments and input,
# then keeps the file as it was before and after signing, with the arguments, in a numbered
# folder under $SIGNING_RECORD.
set -eu
in='' out='' previous=''
for argument in "$@"; do
  case $previous in
    -in) in=$argument ;;
    -out) out=$argument ;;
  esac
  previous=$argument
done
osslsigncode "$@"
record="$SIGNING_RECORD/$(ls "$SIGNING_RECORD" | wc -l)"
mkdir "$record"
cp "$in" "$record/unsigned"
cp "$out" "$record/signed"
basename "$in" >"$record/name"
printf '%s\n' "$@" >"$record/arguments"
