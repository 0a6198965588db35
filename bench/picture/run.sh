#!/usr/bin/env bash
# Pictures in and out against ImageMagick, both on one thread, on a
# synthetic photo (make_photo: gradients, soft-edged objects, texture and
# noise from a fixed seed). Each figure is the minimum and median of RUNS
# runs, the ratio of medians (ours / ImageMagick's) and the peak memory of
# each, measured in the same run.
# Usage: bench/picture/run.sh [--runs N]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

runs=5
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N]"; exit 2 ;;
    esac
done

pelzo_install "${PELZO_PACKAGES[@]}" imagemagick time || exit 1
pelzo_build "$PELZO_BUILD" || exit 1

pelzo_convert || exit 1
bin=$PELZO_BUILD/bin
pelzo=$bin/pelzo
magick=("$convert" -limit thread 1)

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

"$bin/make_photo" 2048 2048 >"$work/photo2048.ppm" || exit 1
"$bin/make_photo" 1024 1024 >"$work/photo1024.ppm" || exit 1
for s in 2048 1024; do
    "$convert" "$work/photo$s.ppm" "$work/photo$s.png" || exit 1
    "$convert" "$work/photo$s.ppm" "$work/photo$s.bmp" || exit 1
done
"$convert" "$work/photo2048.ppm" -quality 90 "$work/photo2048.jpg" || exit 1

# timeRuns OUT_PREFIX command...: sets min, med (seconds) and mem (MB, the
# largest peak of the runs).
timeRuns() {
    local t=() m=0 i
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
            echo "failed: $*"; cat "$work/err"; exit 1; }
        read -r s k <"$work/time"
        t+=("$s")
        [ "$k" -gt "$m" ] && m=$k
    done
    read -r min med < <(printf '%s\n' "${t[@]}" | sort -g | awk '{a[NR]=$1} END {print a[1], a[int((NR+1)/2)]}')
    mem=$((m / 1024))
}

printf '%-34s %15s %15s %7s %6s %13s\n' "task" "pelzo min/med" "IM min/med" "ratio" "goal" "peak MB p/IM"
row() {  # name goal pmin pmed pmem imin imed imem
    printf '%-34s %7.2f/%-7.2f %7.2f/%-7.2f %7.2f %6s %6d/%-6d\n' "$1" "$3" "$4" "$6" "$7" \
        "$(awk -v a="$4" -v b="$7" 'BEGIN {print (b > 0 ? a / b : 0)}')" "$2" "$5" "$8"
}

# Saving alone: the savePicture call timed inside one process, against
# ImageMagick's whole run from a BMP (whose reading is part of its time).
# Our peak is that of the whole process, which loads the BMP first.
/usr/bin/time -f "%M" -o "$work/time" "$bin/png_bench" --save "$work/photo2048.bmp" "$work/ours.png" "$runs" \
    >"$work/save" || exit 1
read -r smin smed <"$work/save"
smem=$(($(cat "$work/time") / 1024))
timeRuns "${magick[@]}" "$work/photo2048.bmp" "$work/im.png"
row "PNG save 2048^2 (s, goal <= 0.5 s)" "0.5s" "$smin" "$smed" "$smem" "$min" "$med" "$mem"
echo "  file: ours $(stat -c %s "$work/ours.png") bytes, ImageMagick's $(stat -c %s "$work/im.png") bytes"

zoom() {  # name goal method scale in out filter resize
    timeRuns "$pelzo" zoom -q --threads 1 -m "$3" -s "$4" "$work/$5" "$work/ours.$6"
    local pmin=$min pmed=$med pmem=$mem
    timeRuns "${magick[@]}" "$work/$5" -filter "$7" -resize "$8" "$work/im.$6"
    row "$1" "$2" "$pmin" "$pmed" "$pmem" "$min" "$med" "$mem"
}

zoom "Linear (KTR) x2, 1024^2 PNG>PNG" "1.0" "Linear (KTR)" 2 photo1024.png png Triangle 200%
zoom "Cub (JW) x2, 1024^2 PNG>PNG" "1.0" "Cub (JW)" 2 photo1024.png png Catrom 200%
zoom "DDA x0.5, 2048^2 PNG>BMP" "1.2" DDA 0.5 photo2048.png bmp Point 50%
zoom "DDA x0.5, 2048^2 JPG>BMP" "1.2" DDA 0.5 photo2048.jpg bmp Point 50%
zoom "DDA x1, 2048^2 BMP>BMP (floor)" "-" DDA 1 photo2048.bmp bmp Point 100%
