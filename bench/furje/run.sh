#!/usr/bin/env bash
# Builds pelzo and times "Furje (KTR)" at x2 against its straight reading.
# Usage: bench/furje/run.sh [--runs N]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" || exit 1
pelzo_build "$PELZO_BUILD" || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-furje-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# One core, as the goals are stated.
taskset -c 0 "$PELZO_BUILD/bin/furje_bench" "$@" "$PELZO_BUILD/bin/pelzo" "$work"
