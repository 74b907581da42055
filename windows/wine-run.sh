#!/usr/bin/env bash
# Runs a Windows program under Wine, for CTest: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# with a Wine prefix of the tests' own (made once, at PREFIX in the build folder), no debug
# output, and no download prompts for .NET or Gecko.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# The first program to run makes the prefix; the others wait for it.
if [ ! -f "$WINEPREFIX/.tarvo-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.tarvo-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    touch "$WINEPREFIX/.tarvo-ready"
  fi
  flock -u 9
  exec 9>&-
fi
exec wine "$@"
