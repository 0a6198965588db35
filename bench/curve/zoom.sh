#!/usr/bin/env bash
# `pelzo zoom` end to end, BMP in and BMP out, Linear and Cub at 2 and 1.5
# on a 2048 × 2048 synthetic photo (make_photo), on one thread and on every
# core, against libvips' `vips resize` (linear and cubic kernels) and
# ImageMagick's `convert -resize` (Triangle and Catrom filters) in the same
# run. vips reads and writes BMP through ImageMagick's coders; its own
# format (.v in and out) is timed beside that, so that the zoom itself can
# be told from the file handling. Each figure is the minimum of RUNS
# interleaved runs in milliseconds, the peak memory the largest of them in
# MiB (/usr/bin/time's %M); ratios are pelzo's time over the peer's, below 1
# when pelzo is faster. --before PELZO adds another build of pelzo (another
# commit's, say) to the same rounds.
# Usage: bench/curve/zoom.sh [--runs N] [--size S] [--before PELZO]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

runs=5
size=2048
before=
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--size S] [--before PELZO]"; exit 2 ;;
    esac
done

pelzo_install "${PELZO_PACKAGES[@]}" imagemagick libvips-tools time || exit 1
pelzo_build "$PELZO_BUILD" -- pelzo make_photo || exit 1
pelzo=$PELZO_BUILD/bin/pelzo
pelzo_convert || exit 1
cores=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

"$PELZO_BUILD/bin/make_photo" "$size" "$size" >"$work/photo.ppm" || exit 1
"$convert" "$work/photo.ppm" "BMP3:$work/in.bmp" || exit 1
vips copy "$work/in.bmp" "$work/in.v" || exit 1

# time_one NAME COMMAND...: appends "microseconds kilobytes" of one run to
# $work/NAME.
time_one() {
    local into=$work/$1; shift
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>"$work/err" || { echo "failed: $*"; cat "$work/err"; exit 1; }
    t1=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000 )) $(tail -n 1 "$work/mem")" >>"$into"
}

# stats NAME: "min-ms peak-MiB".
stats() {
    sort -n "$work/$1" | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%.0f %.0f\n", t[1] / 1000, m / 1024 }'
}

echo "BMP -> BMP, ${size}x${size} photo, minimum of $runs interleaved runs; ms, peak MiB, pelzo/peer"
printf '%-6s %-5s %-4s %13s' method scale thr "pelzo"
[ -n "$before" ] && printf ' %13s %6s' "before" "/bef"
printf ' %13s %13s %13s %6s %6s %6s\n' "vips bmp" "vips .v" "convert" "/vips" "/.v" "/IM"
for scale in 2 1.5; do
    percent=$(awk -v s="$scale" 'BEGIN { print s * 100 "%" }')
    for method in Linear Cub; do
        case $method in
        Linear) name="Linear (KTR)" kernel=linear filter=Triangle ;;
        Cub) name="Cub (JW)" kernel=cubic filter=Catrom ;;
        esac
        for threads in 1 "$cores"; do
            rm -f "$work"/{p,b,v,n,m}
            for _ in $(seq "$runs"); do
                time_one p "$pelzo" zoom -q --threads "$threads" -m "$name" -s "$scale" "$work/in.bmp" "$work/p.bmp"
                [ -n "$before" ] && time_one b "$before" zoom -q --threads "$threads" -m "$name" -s "$scale" \
                    "$work/in.bmp" "$work/b.bmp"
                time_one v env VIPS_CONCURRENCY="$threads" vips resize "$work/in.bmp" "$work/v.bmp" "$scale" \
                    --kernel "$kernel"
                time_one n env VIPS_CONCURRENCY="$threads" vips resize "$work/in.v" "$work/n.v" "$scale" \
                    --kernel "$kernel"
                time_one m "$convert" -limit thread "$threads" "$work/in.bmp" -filter "$filter" -resize "$percent" \
                    "$work/m.bmp"
            done
            read -r p pm <<<"$(stats p)"
            read -r v vm <<<"$(stats v)"
            read -r n nm <<<"$(stats n)"
            read -r m mm <<<"$(stats m)"
            printf '%-6s %-5s %-4s %7s %5s' "$method" "$scale" "$threads" "$p" "$pm"
            if [ -n "$before" ]; then
                read -r b bm <<<"$(stats b)"
                printf ' %7s %5s %6.2f' "$b" "$bm" "$(awk -v a="$p" -v b="$b" 'BEGIN { print a / b }')"
            fi
            printf ' %7s %5s %7s %5s %7s %5s %6.2f %6.2f %6.2f\n' "$v" "$vm" "$n" "$nm" "$m" "$mm" \
                "$(awk -v a="$p" -v b="$v" 'BEGIN { print a / b }')" \
                "$(awk -v a="$p" -v b="$n" 'BEGIN { print a / b }')" \
                "$(awk -v a="$p" -v b="$m" 'BEGIN { print a / b }')"
        done
    done
done
