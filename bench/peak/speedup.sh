#!/usr/bin/env bash
# The speed-up of "Edge scale" against one thread: process() at 2 on a
# 512 × 512 picture, timed inside threads_bench's child, the thread counts
# interleaved run by run so that all see the same load. Reports the minimum
# and median of each count, the speed-up of both against one thread, the
# share of the goal (0.7 × N), the peak memory and the load average.
# Usage: bench/peak/speedup.sh [--runs N] [--method NAME] [THREADS...]
#   (default threads: 1 2 4 8 and every core)
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

runs=15
method="Edge scale"
counts=()
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --method) method=$2; shift 2 ;;
    [0-9]*) counts+=("$1"); shift ;;
    *) echo "usage: $0 [--runs N] [--method NAME] [THREADS...]"; exit 2 ;;
    esac
done
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8 "$(nproc)")
[ "${counts[0]}" = 1 ] || counts=(1 "${counts[@]}")

pelzo_install "${PELZO_PACKAGES[@]}" time || exit 1
pelzo_build "$PELZO_BUILD" -- threads_bench pelzo || exit 1
bench=$PELZO_BUILD/bin/threads_bench
index=$("$PELZO_BUILD/bin/pelzo" list | awk -v m="$method" -F'\t' '$2 == m { print $1 + 0; exit }')
[ -n "$index" ] || { echo "no method \"$method\" in pelzo list"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

load0=$(cut -d' ' -f1-3 /proc/loadavg)
for _ in $(seq "$runs"); do
    for t in "${counts[@]}"; do
        /usr/bin/time -f %M -o "$work/mem" "$bench" child "$index" "$t" 512 >>"$work/t$t" || { echo "failed: $t threads"; exit 1; }
        cat "$work/mem" >>"$work/m$t"
    done
done
load1=$(cut -d' ' -f1-3 /proc/loadavg)

# stats FILE: "min median" in seconds.
stats() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.6f %.6f\n", v[1], v[int((NR + 1) / 2)] }'
}

echo "\"$method\" (method $index), process() at 2 on 512x512, $runs runs each, interleaved; $(nproc) cores"
printf '  %7s %9s %9s %9s %9s %7s %8s\n' threads "min ms" "median ms" "x (min)" "x (med)" "x / N" "peak MB"
read -r min1 med1 <<<"$(stats "$work/t1")"
for t in "${counts[@]}"; do
    read -r mn md <<<"$(stats "$work/t$t")"
    peak=$(sort -n "$work/m$t" | tail -1)
    awk -v t="$t" -v mn="$mn" -v md="$md" -v a="$min1" -v b="$med1" -v p="$peak" 'BEGIN {
        printf "  %7d %9.2f %9.2f %9.2f %9.2f %7.2f %8.1f%s\n", t, mn * 1000, md * 1000, a / mn, b / md,
            (b / md) / t, p / 1024, (t > 1 ? ((b / md) >= 0.7 * t ? "  goal met" : "  goal: 0.7 x N") : "") }'
done
echo "  load average: $load0 before, $load1 after"
