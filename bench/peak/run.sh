#!/usr/bin/env bash
# Times "Edge scale" at 2 on a 1024 × 1024 picture end to end through
# `pelzo zoom` against ImageMagick's triangle resize, both on one thread, in
# the same run: PNG in and out, then BMP in and out. Reports the minimum and
# median wall time of each, the ratio of the minima, and the peak memory.
# Usage: bench/peak/run.sh [--runs N] [--size S] [--formats "png bmp"]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

runs=7
size=1024
formats="png bmp"
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--size S] [--formats \"png bmp\"]"; exit 2 ;;
    esac
done

pelzo_install "${PELZO_PACKAGES[@]}" imagemagick time || exit 1
pelzo_build "$PELZO_BUILD" -- pelzo || exit 1
pelzo=$PELZO_BUILD/bin/pelzo

pelzo_convert || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# A photograph-like picture: a fixed plasma, softened.
"$convert" -size "${size}x${size}" -seed 7 plasma:fractal -blur 0x1 -depth 8 "PNG24:$work/in.png" || exit 1
"$convert" "$work/in.png" "BMP3:$work/in.bmp" || exit 1

# time_one OUTFILE COMMAND...: appends "seconds kilobytes" of one run.
time_one() {
    local into=$1; shift
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>&1 || { echo "failed: $*"; exit 1; }
    t1=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000 )) $(cat "$work/mem")" >>"$into"
}

# stats FILE: "min median peak" with times in milliseconds.
stats() {
    sort -n "$1" | awk '{ t[NR] = $1; if ($2 > m) m = $2 }
        END { printf "%.1f %.1f %d\n", t[1] / 1000, t[int((NR + 1) / 2)] / 1000, m / 1024 }'
}

printf '%-5s %-12s %9s %9s %9s\n' format program "min ms" "median ms" "peak MiB"
for fmt in $formats; do
    rm -f "$work/p" "$work/m"
    # Interleaved, so that both see the same load.
    for _ in $(seq "$runs"); do
        time_one "$work/p" "$pelzo" zoom -q --threads 1 -m "Edge scale" -s 2 "$work/in.$fmt" "$work/out-p.$fmt"
        time_one "$work/m" "$convert" -limit thread 1 "$work/in.$fmt" -filter Triangle -resize 200% "$work/out-m.$fmt"
    done
    read -r pmin pmed pmem <<<"$(stats "$work/p")"
    read -r mmin mmed mmem <<<"$(stats "$work/m")"
    printf '%-5s %-12s %9s %9s %9s\n' "$fmt" pelzo "$pmin" "$pmed" "$pmem"
    printf '%-5s %-12s %9s %9s %9s\n' "$fmt" ImageMagick "$mmin" "$mmed" "$mmem"
    awk -v a="$pmin" -v b="$mmin" -v c="$pmed" -v d="$mmed" -v f="$fmt" \
        'BEGIN { printf "%-5s ratio pelzo/ImageMagick: %.2f (min), %.2f (median)\n", f, a / b, c / d }'
done
