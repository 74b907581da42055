#!/usr/bin/env bash
# Installs what is missing, builds the editor, and starts it in the folder run/, which holds
# the manual commentary_editor.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/dev -j"$(nproc)" --target tarvo-commentary-editor

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "No X display is reachable: start an X session (or set DISPLAY to one) and run this command again."
  exit 1
fi

mkdir -p run
cp data/commentary_editor.txt run/
cd run
exec ../build/dev/src/app/tarvo-commentary-editor
