#!/usr/bin/env bash
# Runs the idle benchmark (the main window idle, then the file chooser open over it) on a
# virtual display of its own.
# Usage: bench/run_idle_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=$(realpath "${1:-build/dev}")
seconds=${2:-10}

display_file=$(mktemp)
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$display_file")"

work=$(mktemp -d)
cd "$work"
# GTK's chooser keeps its settings in memory: the virtual display has no D-Bus session.
HOME="$work" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$build/bench/idle_bench" "$seconds"
