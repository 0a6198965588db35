#!/usr/bin/env bash
# Builds pelzo and times the curve methods against ImageMagick.
# Usage: bench/curve/run.sh [--runs N] [--size S] [--format bmp|png]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" imagemagick || exit 1
pelzo_build "$PELZO_BUILD" || exit 1

pelzo_convert || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
"$PELZO_BUILD/bin/curve_bench" "$@" "$PELZO_BUILD/bin/pelzo" "$convert" "$work"
