#!/usr/bin/env bash
# Builds pelzo and the neural benchmark, then times training passes and a
# whole x2 zoom of a 32x32 picture with a fixed seed.
# Usage: bench/neural/run.sh [--runs N] [--epochs E] [--zoom-runs Z]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" || exit 1
if [ ! -f "$PELZO_BUILD/CMakeCache.txt" ]; then
    cmake -S "$PELZO_ROOT" -B "$PELZO_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
fi
cmake --build "$PELZO_BUILD" -j2 --target pelzo neural_bench >"$PELZO_BUILD/bench-neural.log" 2>&1 ||
    { cat "$PELZO_BUILD/bench-neural.log"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
"$PELZO_BUILD/bin/neural_bench" "$@" "$PELZO_BUILD/bin/pelzo" "$work"
