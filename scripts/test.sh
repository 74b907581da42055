#!/usr/bin/env bash
# Installs what is missing, builds the editor, and runs every test: the unit and desktop tests
# (each desktop test starts its own virtual display), then the unit tests and the fuzz
# targets once more in a clang build with AddressSanitizer and UndefinedBehaviorSanitizer,
# then the Debian package (scripts/test-package.sh: built, checked, installed, driven on the
# desktop and removed), and last the Windows build (scripts/build-windows.sh) with its tests
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

# The Windows build (on a fresh machine first the cross compilers, Wine and NSIS, and the
# libraries' sources from the network; then the libraries and the programs) goes on while the
# Linux part builds and runs, in the idle scheduling class: the desktop tests spend most of their
# time waiting. The Windows part below waits for it, then writes the zip and the installer.
windows_prepare_log=$(mktemp)
chrt --idle 0 scripts/build-windows.sh --programs >"$windows_prepare_log" 2>&1 &
windows_prepare=$!

# The Linux build also drives the Windows editor, tool and installer under Wine (label "wine"),
# once the Windows part below has built them.
cmake -S . -B build/dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVO_WINE_EDITOR="$PWD/build/windows/src/app/tarvo-commentary-editor.exe" \
  -DTARVO_WINE_TOOL="$PWD/build/windows/src/cli/tarvo-commentary.exe" \
  -DTARVO_WINE_INSTALLER="$PWD/dist/tarvo-commentary-editor-setup.exe" >/dev/null
cmake --build build/dev -j"$jobs"
status=0
log=$(mktemp)
sanitize_log=$(mktemp)
sanitize_build=
trap 'rm -f "$log" "$sanitize_log" "$windows_prepare_log"
  for job in $sanitize_build $windows_prepare; do kill "$job" 2>/dev/null || true; done' EXIT

# The sanitizer build compiles while the desktop tests run. Those spend most of their time
# waiting for the X server and the editor, and the compiler runs in the idle scheduling class,
# so that it takes only the processor time the tests leave and the tests run as they would alone.
CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DTARVO_SANITIZE=ON -DTARVO_FUZZ=ON -DTARVO_DESKTOP_TESTS=OFF >/dev/null
chrt --idle 0 cmake --build build/sanitize -j"$jobs" >"$sanitize_log" 2>&1 &
sanitize_build=$!

ctest --test-dir build/dev --output-on-failure -j"$jobs" -LE wine | tee -a "$log" || status=1

sanitize_status=0
wait "$sanitize_build" || sanitize_status=$?
sanitize_build=
cat "$sanitize_log"
if [ "$sanitize_status" -eq 0 ]; then
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs" | tee -a "$log" || status=1
else
  echo "The sanitizer build failed." >&2
  status=1
fi

# The Debian package, installed and driven on the desktop, then removed again.
package_start=$SECONDS
scripts/test-package.sh | tee -a "$log" || status=1
echo "Debian package and the installed editor: $((SECONDS - package_start)) s"

# The Windows programs: cross-built with mingw-w64 with their installer, their unit tests run
# under Wine, then the editor in a virtual desktop, the installer and the tool under Wine, two
# at a time.
windows_start=$SECONDS
wait "$windows_prepare" || true
windows_prepare=
cat "$windows_prepare_log"
if scripts/build-windows.sh; then
  ctest --test-dir build/windows --output-on-failure -j"$jobs" | tee -a "$log" || status=1
  wine_tests=$(ctest --test-dir build/dev -N -L wine)
  if grep -q 'Test *#' <<<"$wine_tests"; then
    ctest --test-dir build/dev --output-on-failure -j"$jobs" -L wine | tee -a "$log" || status=1
  fi
else
  status=1
fi
echo "Windows build and tests: $((SECONDS - windows_start)) s"

# One closing line for all runs: ctest's "N tests failed out of M" lines, added up.
read -r failed total < <(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" |
  awk '{f += $1; t += $2} END {print f + 0, t + 0}')
[ "$total" -gt 0 ] || status=1
echo "tests: $((total - failed)) passed, $failed failed"
exit $status
