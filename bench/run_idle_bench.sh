#!/usr/bin/env bash
# Idle cost of the editor, per thread: wakeups a second and the share of one core, measured
# from /proc (bench/thread_load.py) over SECONDS each, for
#   - the Linux editor with its main window idle, then with a box (the quit question), the
#     Tags window, the help window and the file chooser open in turn;
#   - the Windows editor under Wine with the main window idle, with wineserver beside it (when
#     the Windows build and Wine are there);
#   - the baseline, in the same run: a plain Allegro program whose loop sleeps 10 ms between
#     two dialog steps (bench/idle_baseline.cpp);
# then the editor's own idle benchmark (bench/idle_bench.cpp): the pace of run_dialog's steps
# next to Allegro's do_dialog, and the share with the chooser open. Each part runs alone on a
# virtual display of its own.
# Usage: bench/run_idle_bench.sh [BUILD_DIR] [SECONDS]
# (WINDOWS_EDITOR names another Windows editor to measure; by default the one that
# scripts/build-windows.sh builds beside BUILD_DIR.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build/dev}")
seconds=${2:-10}
load="$root/bench/thread_load.py"

work=$(mktemp -d)
pids=()
cleanup()
{
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display_file=$work/display
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$display_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$display_file")"
# GTK's chooser keeps its settings in memory: the virtual display has no D-Bus session.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

# The first viewable window whose name matches the pattern, waited for up to 20 s.
window_named()
{
  local w
  for _ in $(seq 200); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  echo "no window named $1" >&2
  return 1
}

# Keys to a window, then a second for what they open to settle before it is measured.
keys_to()
{
  local w=$1
  shift
  xdotool key --window "$w" "$@" 2>/dev/null
  sleep 1
}

echo "== Idle cost per thread, $seconds s each =="

# The baseline first, alone.
"$build/bench/idle_baseline" &
baseline=$!
pids+=("$baseline")
window_named "^Allegro idle baseline" >/dev/null
sleep 2
python3 "$load" "$seconds" "baseline: plain Allegro, update_dialog and rest(10)" "$baseline"
kill "$baseline"
wait "$baseline" 2>/dev/null || true

# The Linux editor in a fresh working folder that holds the manual, with a fresh HOME whose
# ALSA set-up gives it a sound device, as a laptop has (ALSA's null device, which plays
# nowhere).
mkdir -p "$work/editor/home"
cp "$root/data/commentary_editor.txt" "$work/editor/"
printf 'pcm.!default {\n  type null\n}\n' >"$work/editor/home/.asoundrc"
(cd "$work/editor" && HOME="$work/editor/home" exec "$build/src/app/tarvo-commentary-editor") \
  >/dev/null 2>&1 &
editor=$!
pids+=("$editor")
main=$(window_named "Tarvo Commentary Editor")
xdotool mousemove --window "$main" 300 150 2>/dev/null
sleep 2
python3 "$load" "$seconds" "Linux editor: main window idle" "$editor"
keys_to "$main" Escape
python3 "$load" "$seconds" "Linux editor: box open (Want to quit?)" "$editor"
keys_to "$main" Escape
keys_to "$main" alt+f t
python3 "$load" "$seconds" "Linux editor: Tags window open" "$editor"
keys_to "$main" Escape
keys_to "$main" alt+h m
python3 "$load" "$seconds" "Linux editor: help window open" "$editor"
keys_to "$main" Escape
keys_to "$main" alt+f o
chooser=$(window_named "^Select Commentary File$")
sleep 1
python3 "$load" "$seconds" "Linux editor: file chooser open" "$editor"
keys_to "$chooser" Escape
kill "$editor"
wait "$editor" 2>/dev/null || true

# The Windows editor under Wine, in Wine's virtual desktop, with wineserver: the editor's
# process and wineserver are measured together, as what the editor costs under Wine.
exe=${WINDOWS_EDITOR:-$build/../windows/src/app/tarvo-commentary-editor.exe}
if [ -f "$exe" ] && command -v wine >/dev/null; then
  export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64 \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
  mkdir -p "$work/wine-run"
  cp "$root/data/commentary_editor.txt" "$work/wine-run/"
  (cd "$work/wine-run" && exec wine explorer /desktop=bench,800x600 "$(realpath "$exe")") \
    >/dev/null 2>&1 &
  pids+=($!)
  # The editor's process and this prefix's wineserver (other prefixes may have their own).
  wine_editor=
  for _ in $(seq 1200); do
    for p in $(pgrep -f 'tarvo-commentary-editor\.exe' || true); do
      [ "$(cat "/proc/$p/comm" 2>/dev/null)" = tarvo-commentar ] &&
        [ "$(readlink "/proc/$p/cwd")" = "$work/wine-run" ] && wine_editor=$p
    done
    [ -n "$wine_editor" ] && break
    sleep 0.1
  done
  wineserver_pid=
  for p in $(pgrep wineserver || true); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      wineserver_pid=$p
  done
  if [ -n "$wine_editor" ] && [ -n "$wineserver_pid" ]; then
    # Wine's start-up (its sound and graphics back ends) goes on for some 20 s after the
    # editor's process appears; what comes after is the idle editor.
    sleep 20
    python3 "$load" "$seconds" "Windows editor under Wine: main window idle (editor, wineserver)" \
      "$wine_editor" "$wineserver_pid"
  else
    echo "Windows editor under Wine: not measured (it did not start)"
  fi
  wineserver -k 2>/dev/null || true
else
  echo "Windows editor under Wine: not measured (no $exe, or no wine)"
fi

echo
echo "== The editor's own loop next to Allegro's do_dialog =="
cd "$work"
HOME="$work" "$build/bench/idle_bench" "$seconds"
