#!/usr/bin/python3
"""Prints the README's quality table: every method of `pelzo list` and
ImageMagick's Triangle, Catrom and Lanczos at x 2 on photographs that
scikit-image ships, by the area-average protocol of `pelzo compare`, and
how far our figures are from scikit-image's on the same files.

  quality/photo_table.py [build/bin/pelzo] [--keep DIR]

Needs python3-skimage and imagemagick (scripts/test installs both).
With --keep, the network's results are kept in DIR and reused by the next
run (they take an hour or more each).
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import skimage.data
from skimage import io as skio

HERE = os.path.dirname(os.path.abspath(__file__))
HELPER = os.path.join(HERE, "..", "tests", "quality", "skimage_figures.py")
PHOTOS = ["astronaut", "coffee", "chelsea"]
# Trains a network on every line: zoomed once, with a fixed seed, and handed
# to compare as a result instead of being trained a second time there.
ONCE = {"Neural Networks"}
SEED = 1
FILTERS = ["Triangle", "Catrom", "Lanczos"]
SCALE = 2


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main():
    args = sys.argv[1:]
    keep = None
    if "--keep" in args:
        k = args.index("--keep")
        keep = os.path.abspath(args[k + 1])
        del args[k:k + 2]
        os.makedirs(keep, exist_ok=True)
    pelzo = args[0] if args else os.path.join(HERE, "..", "build", "bin", "pelzo")
    listed = [line.split("\t", 1)[1] for line in run(pelzo, "list").splitlines()]
    indices = [i for i, m in enumerate(listed) if m not in ONCE]
    methods = [listed[i] for i in indices]
    once = [(i, m) for i, m in enumerate(listed) if m in ONCE]
    names = listed + ["ImageMagick " + f for f in FILTERS]
    ours = {}  # (photo, name) -> (psnr_y, ssim_y) or None for a failed method
    worst_psnr = worst_ssim = 0.0
    with tempfile.TemporaryDirectory() as tmp:
        for photo in PHOTOS:
            original = os.path.join(tmp, photo + ".png")
            skio.imsave(original, getattr(skimage.data, photo)(), check_contrast=False)
            small = os.path.join(tmp, photo + "-small.png")
            run("/usr/bin/python3", HELPER, "shrink", original, str(SCALE), small)
            picture = skio.imread(original)
            h, w = picture.shape[0] // SCALE * SCALE, picture.shape[1] // SCALE * SCALE
            reference = os.path.join(tmp, photo + "-reference.png")
            skio.imsave(reference, picture[:h, :w], check_contrast=False)

            results = {}
            for i, m in zip(indices, methods):
                out = os.path.join(tmp, "%s-%d.png" % (photo, i))
                if subprocess.run([pelzo, "zoom", "-q", "-m", str(i), "-s", str(SCALE), small, out]).returncode == 0:
                    results[m] = out
            extra = []
            for i, m in once:
                out = os.path.join(keep or tmp, "%s-%d-seed%d.png" % (photo, i, SEED))
                if not os.path.exists(out):
                    part = out + ".part.png"
                    subprocess.run([pelzo, "zoom", "-q", "--seed", str(SEED), "-m", str(i), "-s", str(SCALE), small,
                                    part], check=True)
                    os.rename(part, out)
                results[m] = out
                extra += ["--result", "%s=%s" % (m, out)]
            for f in FILTERS:
                out = os.path.join(tmp, "%s-%s.png" % (photo, f))
                run("convert", small, "-filter", f, "-resize", "%d%%" % (SCALE * 100), "-type", "TrueColor", out)
                results["ImageMagick " + f] = out
                extra += ["--result", "ImageMagick %s=%s" % (f, out)]

            chosen = ",".join(str(i) for i in indices)
            table = run(pelzo, "compare", "-q", "-f", "csv", "-s", str(SCALE), original, "-m", chosen, *extra)
            for row in csv.DictReader(io.StringIO(table)):
                ok = row["status"] == "ok"
                ours[(photo, row["method"])] = (float(row["psnr_y"]), float(row["ssim_y"])) if ok else None
                if not ok:
                    continue
                theirs = json.loads(run("/usr/bin/python3", HELPER, "figures", results[row["method"]], reference,
                                        str(SCALE)))
                for k in "yrgb":
                    worst_psnr = max(worst_psnr, abs(float(row["psnr_" + k]) - theirs["psnr"][k]))
                    worst_ssim = max(worst_ssim, abs(float(row["ssim_" + k]) - theirs["ssim"][k]))

    print("| Method | " + " | ".join("%s PSNR-Y | SSIM-Y" % p for p in PHOTOS) + " |")
    print("| --- |" + " ---: | ---: |" * len(PHOTOS))
    for n in names:
        cells = []
        for p in PHOTOS:
            f = ours.get((p, n))
            cells += ["%.2f" % f[0], "%.4f" % f[1]] if f else ["failed", "failed"]
        print("| %s | %s |" % (n, " | ".join(cells)))
    print()
    if once:
        print(", ".join(m for _, m in once) + ": zoomed by `pelzo zoom --seed %d` (its weights start from random "
              "numbers)." % SEED)
        print()
    print("Largest difference from scikit-image over every figure: PSNR %.2g dB, SSIM %.2g" % (worst_psnr, worst_ssim))


if __name__ == "__main__":
    main()
