#!/usr/bin/env bash
# Times `pelzo compare` on a 512 x 512 photograph (scikit-image's astronaut) at
# x 2 with the simple methods, table only and with a contact sheet, against
# the same table made by hand: the shrink, `pelzo zoom` per method and
# scikit-image's PSNR and SSIM on luma and RGB.
# Usage: bench/compare/run.sh [RUNS]
set -u
. "$(dirname "$0")/../../scripts/setup.sh"

pelzo_install "${PELZO_PACKAGES[@]}" python3-skimage || exit 1
pelzo_build "$PELZO_BUILD" || exit 1

runs=${1:-5}
pelzo=$PELZO_BUILD/bin/pelzo
python=/usr/bin/python3
helper=$PELZO_ROOT/tests/quality/skimage_figures.py
work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-bench-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

"$python" -c "import sys, skimage.data, skimage.io as io; io.imsave(sys.argv[1], skimage.data.astronaut())" \
    "$work/in.png" || exit 1

# The simple methods that the table holds now, by index.
methods=()
while IFS=$'\t' read -r index name; do
    case $name in
    "DDA" | "Polynomial" | "Advanced Polynomial" | "Lagrange" | "Linear (KTR)" | "Sin (JW)" | "Cub (JW)" | "Xcub (JW)")
        methods+=("$index") ;;
    esac
done < <("$pelzo" list)
list=$(IFS=,; echo "${methods[*]}")
echo "methods: $list (of $("$pelzo" list | wc -l))"

by_hand() {
    "$python" "$helper" shrink "$work/in.png" 2 "$work/small.png" || return 1
    "$python" -c "import skimage.io as io, sys; io.imsave(sys.argv[2], io.imread(sys.argv[1])[:512, :512])" \
        "$work/in.png" "$work/ref.png" || return 1
    for m in "${methods[@]}"; do
        "$pelzo" zoom -q -m "$m" -s 2 "$work/small.png" "$work/z$m.png" || return 1
        "$python" "$helper" figures "$work/z$m.png" "$work/ref.png" 2 >/dev/null || return 1
    done
}

now() { date +%s.%N; }

# time_case NAME COMMAND...: minimum and median seconds of $runs runs, peak memory of the last.
declare -A minimum median
time_case() {
    local name=$1; shift
    local times=()
    for ((i = 0; i < runs; ++i)); do
        local t0 t1
        t0=$(now)
        "$@" >/dev/null 2>&1 || { echo "$name failed"; exit 1; }
        t1=$(now)
        times+=("$(echo "$t1 - $t0" | bc)")
    done
    local sorted
    sorted=($(printf '%s\n' "${times[@]}" | sort -g))
    minimum[$name]=${sorted[0]}
    median[$name]=${sorted[$((runs / 2))]}
}

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

time_case table "$pelzo" compare -q -m "$list" -s 2 "$work/in.png"
time_case sheet "$pelzo" compare -q -m "$list" -s 2 "$work/in.png" --sheet "$work/sheet.png"
time_case by_hand by_hand

printf '%-34s %8s %8s %10s %12s\n' case "min s" "median s" "vs peer" "peak KiB"
for c in table sheet; do
    extra=()
    [ "$c" = sheet ] && extra=(--sheet "$work/s.png")
    mem=$(peak "$pelzo" compare -q -m "$list" -s 2 "$work/in.png" "${extra[@]}")
    printf '%-34s %8.3f %8.3f %9.2fx %12s\n' "pelzo compare ($c)" "${minimum[$c]}" "${median[$c]}" \
        "$(echo "${median[$c]} / ${median[by_hand]}" | bc -l)" "$mem"
done
printf '%-34s %8.3f %8.3f %10s %12s\n' "peer: by hand with scikit-image" "${minimum[by_hand]}" "${median[by_hand]}" \
    "1.00x" "-"
