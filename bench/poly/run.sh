#!/usr/bin/env bash
# Builds pelzo and times the polynomial methods, fast against straight.
# Usage: bench/poly/run.sh [--runs N] [--large-runs N] [--skip-large]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" || exit 1
pelzo_build "$PELZO_BUILD" || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# One core, as the goals are stated.
taskset -c "$(cut -d- -f1 /sys/devices/system/cpu/online)" "$PELZO_BUILD/bin/poly_bench" "$@" "$PELZO_BUILD/bin/pelzo" "$work"
