#!/usr/bin/env bash
# Times pelzo view's redraws on 4096 x 4096 pictures in a real window and
# takes its peak memory with 13 of them, under a private Xvfb of 1280 x 1024
# (a 960 x 768 window).
# Usage: bench/compareview/run.sh [RUNS]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" xvfb || exit 1
pelzo_build "$PELZO_BUILD" || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.err")"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
"$PELZO_BUILD/bin/view_bench" "$PELZO_BUILD/bin/pelzo" "$PELZO_BUILD/bin/PelzoView" "$work" "${1:-30}"
