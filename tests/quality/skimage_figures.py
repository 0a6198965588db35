#!/usr/bin/python3
"""A second implementation of the quality figures, from scikit-image, for tests.

  skimage_figures.py figures RESULT REFERENCE BORDER
      prints JSON {"psnr": {"y", "r", "g", "b"}, "ssim": {...}} for two
      pictures of one size, BORDER pixels left out on every side.
  skimage_figures.py shrink INPUT FACTOR OUTPUT
      writes INPUT shrunk by a whole FACTOR with an area average, each block's
      mean rounded half up.
"""
import json
import sys
import warnings

import numpy as np
from skimage import io
from skimage.color import rgb2ycbcr
from skimage.metrics import peak_signal_noise_ratio, structural_similarity


def rgb(path):
    picture = io.imread(path)
    if picture.ndim == 2:
        picture = np.stack([picture] * 3, axis=-1)
    return picture[..., :3]


def planes(picture, border):
    y = rgb2ycbcr(picture)[..., 0]
    out = {"y": y}
    for i, name in enumerate("rgb"):
        out[name] = picture[..., i].astype(np.float64)
    if border:
        out = {k: v[border:-border, border:-border] for k, v in out.items()}
    return out


def psnr(a, b):
    if np.array_equal(a, b):
        return None  # infinite
    return float(peak_signal_noise_ratio(a, b, data_range=255))


def ssim(a, b):
    return float(structural_similarity(a, b, gaussian_weights=True, sigma=1.5, use_sample_covariance=False,
                                       data_range=255))


def figures(result, reference, border):
    a, b = planes(rgb(result), border), planes(rgb(reference), border)
    print(json.dumps({"psnr": {k: psnr(a[k], b[k]) for k in "yrgb"},
                      "ssim": {k: ssim(a[k], b[k]) for k in "yrgb"}}))


def shrink(path, factor, out):
    picture = rgb(path).astype(np.int64)
    h, w = picture.shape[0] // factor, picture.shape[1] // factor
    blocks = picture[:h * factor, :w * factor].reshape(h, factor, w, factor, 3).sum(axis=(1, 3))
    area = factor * factor
    io.imsave(out, ((blocks + area // 2) // area).astype(np.uint8), check_contrast=False)


if __name__ == "__main__":
    warnings.simplefilter("ignore")
    if sys.argv[1] == "figures":
        figures(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif sys.argv[1] == "shrink":
        shrink(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("unknown mode " + sys.argv[1])
