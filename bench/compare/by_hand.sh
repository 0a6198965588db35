#!/usr/bin/env bash
# compare_bench's peer: the table `pelzo compare` makes, made by hand with
# Debian's scikit-image (not a python3 earlier in PATH): the shrink, `pelzo
# zoom` per method and the PSNR and SSIM on luma and RGB.
# Usage: by_hand.sh PELZO IN.png WORKDIR METHOD...
set -eu
pelzo=$1 in=$2 work=$3
shift 3
helper=$(dirname "$0")/../../tests/quality/skimage_figures.py
/usr/bin/python3 "$helper" shrink "$in" 2 "$work/small.png"
/usr/bin/python3 -c "import skimage.io as io, sys; io.imsave(sys.argv[2], io.imread(sys.argv[1])[:512, :512])" \
    "$in" "$work/ref.png"
for m in "$@"; do
    "$pelzo" zoom -q -m "$m" -s 2 "$work/small.png" "$work/z$m.png"
    /usr/bin/python3 "$helper" figures "$work/z$m.png" "$work/ref.png" 2 >/dev/null
done
