#!/usr/bin/env bash
# Runs the scale benchmark (whole-window redraws at 1x to 4x, the idle window at 1x and 2x) on
# a virtual display of its own, large enough for the window at 4x.
# Usage: bench/run_scale_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=$(realpath "${1:-build/dev}")
seconds=${2:-5}

display_file=$(mktemp)
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$display_file")"

work=$(mktemp -d)
cd "$work"
HOME="$work" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$build/bench/scale_bench" "$seconds"
