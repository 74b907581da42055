#!/usr/bin/env bash
# Checks that each Windows program named needs no DLL beyond the ones every Windows has:
# system-dlls.sh PROGRAM.exe... prints each program's DLLs and fails on any other.
set -euo pipefail

# Windows' own DLLs that the programs may import (in lower case).
system_dlls=" advapi32.dll comdlg32.dll ddraw.dll dsound.dll gdi32.dll kernel32.dll msvcrt.dll
  ole32.dll shell32.dll shlwapi.dll user32.dll winmm.dll "

status=0
for program in "$@"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' |
    tr '[:upper:]' '[:lower:]' | sort -u)
  [ -n "$dlls" ] || { echo "${program##*/}: no imports found" >&2; status=1; continue; }
  echo "${program##*/}:" $dlls
  for dll in $dlls; do
    [[ $system_dlls == *" $dll"[[:space:]]* ]] ||
      { echo "${program##*/} needs $dll, which is not one of Windows' own DLLs" >&2; status=1; }
  done
done
exit $status
