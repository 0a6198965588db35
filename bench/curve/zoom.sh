#!/usr/bin/env bash
# `pelzo zoom` end to end, BMP in and BMP out, Linear and Cub at 2 and 1.5
# on a 2048 × 2048 synthetic photo (make_photo), on one thread and on every
# core, against libvips' `vips resize` (linear and cubic kernels) and
# ImageMagick's `convert -resize` (Triangle and Catrom filters) in the same
# run. vips reads and writes BMP through ImageMagick's coders; its own
# format (.v in and out) is timed beside that, so that the zoom itself can
# be told from the file handling. Each figure is the minimum of RUNS
# interleaved runs in milliseconds, wall, user and system (the user time is
# the steadiest on a busy machine, where clearing fresh pages for the
# system grows slow, but blind to how well the cores share the work), and
# the largest peak memory in MiB (/usr/bin/time's %M); ratios are pelzo's
# wall and user time over the program's, below 1 when pelzo is faster.
# --before PELZO adds another build of pelzo (another commit's, say) to the
# same rounds.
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

pelzo_install "${PELZO_PACKAGES[@]}" "${PELZO_BENCH_PACKAGES[@]}" || exit 1
pelzo_build "$PELZO_BUILD" -- pelzo make_photo || exit 1
pelzo=$PELZO_BUILD/bin/pelzo
pelzo_convert || exit 1
cores=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

"$PELZO_BUILD/bin/make_photo" "$size" "$size" >"$work/photo.ppm" || exit 1
"$convert" "$work/photo.ppm" "BMP3:$work/in.bmp" || exit 1
vips copy "$work/in.bmp" "$work/in.v" || exit 1

# time_one NAME COMMAND...: appends "wall-us user-us system-us kilobytes"
# of one run to $work/NAME.
time_one() {
    local into=$work/$1; shift
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$work/mem" "$@" >/dev/null 2>"$work/err" || {
        echo "failed: $*"; cat "$work/err"; exit 1; }
    t1=$(date +%s%N)
    tail -n 1 "$work/mem" | awk -v w=$(( (t1 - t0) / 1000 )) '{ printf "%d %d %d %d\n", w, $2 * 1e6, $3 * 1e6, $1 }' \
        >>"$into"
}

# stats NAME: "wall-ms user-ms system-ms peak-MiB", the minima of the times.
stats() {
    awk 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 < u { u = $2 } NR == 1 || $3 < s { s = $3 } $4 > m { m = $4 }
        END { printf "%.0f %.0f %.0f %.0f\n", w / 1000, u / 1000, s / 1000, m / 1024 }' "$work/$1"
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

# row LABEL NAME: one program's figures and pelzo's time over its own.
row() {
    read -r w u y m <<<"$(stats "$2")"
    read -r pw pu _ <<<"$(stats p)"
    printf '  %-22s %7s %7s %7s %6s %7s %7s\n' "$1" "$w" "$u" "$y" "$m" "$(ratio "$pw" "$w")" "$(ratio "$pu" "$u")"
}

slots=(p v n m)
[ -n "$before" ] && slots=(p b v n m)

echo "BMP -> BMP, ${size}x${size} photo, $runs interleaved runs: minimum wall, user and system ms,"
echo "largest peak MiB, and pelzo's time over each program's (below 1: pelzo faster)"
for scale in 2 1.5; do
    percent=$(awk -v s="$scale" 'BEGIN { print s * 100 "%" }')
    for method in Linear Cub; do
        case $method in
        Linear) name="Linear (KTR)" kernel=linear filter=Triangle ;;
        Cub) name="Cub (JW)" kernel=cubic filter=Catrom ;;
        esac
        for threads in 1 "$cores"; do
            rm -f "$work"/{p,b,v,n,m}
            # The order turns from round to round: on a virtual machine a
            # run that follows one which freed as much memory gets its pages
            # far sooner than one that follows a smaller run.
            for r in $(seq 0 $((runs - 1))); do
                for k in $(seq 0 $((${#slots[@]} - 1))); do
                    case ${slots[$(((k + r) % ${#slots[@]}))]} in
                    p) time_one p "$pelzo" zoom -q --threads "$threads" -m "$name" -s "$scale" "$work/in.bmp" \
                        "$work/p.bmp" ;;
                    b) time_one b "$before" zoom -q --threads "$threads" -m "$name" -s "$scale" "$work/in.bmp" \
                        "$work/b.bmp" ;;
                    v) time_one v env VIPS_CONCURRENCY="$threads" vips resize "$work/in.bmp" "$work/v.bmp" "$scale" \
                        --kernel "$kernel" ;;
                    n) time_one n env VIPS_CONCURRENCY="$threads" vips resize "$work/in.v" "$work/n.v" "$scale" \
                        --kernel "$kernel" ;;
                    m) time_one m "$convert" -limit thread "$threads" "$work/in.bmp" -filter "$filter" \
                        -resize "$percent" "$work/m.bmp" ;;
                    esac
                done
            done
            printf '%-24s %7s %7s %7s %6s %7s %7s\n' "$method x$scale, $threads thread(s)" wall user system MiB \
                "p/wall" "p/user"
            row pelzo p
            [ -n "$before" ] && row "pelzo before" b
            row "vips bmp" v
            row "vips .v" n
            row "convert" m
        done
    done
done
