#!/usr/bin/env bash
# Builds pelzo and measures what the line runner gives: the speed-up of every
# method against one thread, the simple methods end to end against
# ImageMagick with all its threads, and the cancel latency.
# Usage: bench/threads/run.sh [--runs N] [--threads N] [speed-up|simple|cancel]...
# --threads: the speed-up against N threads instead of every core (on a
# machine others share).
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" imagemagick || exit 1
pelzo_build "$PELZO_BUILD" || exit 1

pelzo_convert || exit 1

runs=()
parts=()
while [ $# -gt 0 ]; do
    case "$1" in
    --runs | --threads) runs+=("$1" "$2"); shift 2 ;;
    *) parts+=("$1"); shift ;;
    esac
done
[ ${#parts[@]} -gt 0 ] || parts=(speed-up simple cancel)

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
echo "$(nproc) cores; ImageMagick: $("$convert" -version | head -1)"
for part in "${parts[@]}"; do
    "$PELZO_BUILD/bin/threads_bench" "${runs[@]}" "$part" "$PELZO_BUILD/bin/pelzo" "$convert" "$work" || exit 1
done
