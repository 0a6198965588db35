#!/usr/bin/env bash
# Times `pelzo zoom --seed 1 -m "Neural Networks" -s 2` end to end against
# another build of pelzo (the version before a change), side by side in one
# run, with peak memory: a 24 x 16 picture on one thread, ImageMagick's rose
# at 210 x 138 and a 256 x 256 crop of scikit-image's astronaut on every core.
# The results must be the same bytes when the change keeps them.
# Usage: bench/neural/zoom_vs_before.sh PELZO BEFORE_PELZO [CASE...]
#   CASE: small, rose, photo (default: all three)
set -u
new=$1 old=$2
shift 2
cases=${*:-small rose photo}
work=$(mktemp -d "${TMPDIR:-/tmp}/pelzo-neural-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
convert rose: -resize 24x16! "$work/small.png"
convert rose: -resize 210x138! "$work/rose.png"
convert /usr/lib/python3/dist-packages/skimage/data/astronaut.png -crop 256x256+128+64 +repage "$work/photo.png"
printf '%-8s %-7s %10s %10s %8s %s\n' case threads "new s" "before s" ratio "same bytes"
for c in $cases; do
    threads=0
    [ "$c" = small ] && threads=1
    run() {
        /usr/bin/time -f '%e %M' -o "$work/time" "$1" zoom -q --threads "$threads" --seed 1 \
            -m "Neural Networks" -s 2 "$work/$c.png" "$work/$c.$2.png" || return 1
        cat "$work/time"
    }
    read -r ns nkb < <(run "$new" new)
    read -r os okb < <(run "$old" old)
    same=no
    cmp -s "$work/$c.new.png" "$work/$c.old.png" && same=yes
    printf '%-8s %-7s %10.1f %10.1f %8.2f %s (peak %s / %s KB)\n' "$c" "$threads" "$ns" "$os" \
        "$(echo "$ns / $os" | bc -l)" "$same" "$nkb" "$okb"
done
