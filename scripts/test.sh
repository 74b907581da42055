#!/usr/bin/env bash
# Installs what is missing, builds the editor, and runs every test: the unit and desktop tests
# (each desktop test starts its own virtual display), then the unit tests and the fuzz
# targets once more in a clang build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/dev -j"$jobs"
status=0
ctest --test-dir build/dev --output-on-failure -j"$jobs" || status=1

CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DTARVO_SANITIZE=ON -DTARVO_FUZZ=ON -DTARVO_DESKTOP_TESTS=OFF >/dev/null
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs" || status=1

exit $status
