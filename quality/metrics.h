#pragma once
// Quality figures for comparing zoomed pictures with a reference, each with
// one fixed definition:
//  - PSNR in dB, 255 the peak: 10 log10(255² / mean squared difference);
//    +infinity for identical planes.
//  - SSIM of Wang et al. with an 11 × 11 Gaussian window (σ 1.5, the
//    kernel cut at radius 5 and normalised), K1 0.01, K2 0.03, L 255,
//    population (not sample) variances, averaged over every position where
//    the whole window lies inside the plane: border pixels feed their
//    neighbours' windows but get no window of their own, so no padding rule
//    enters the figure. Planes under 11 pixels a side give NaN.
//  - Luma as BT.601 on the 16..235 scale, kept unrounded:
//    Y = 16 + (65.481 R + 128.553 G + 24.966 B) / 255.
// The logarithm and the window's exponentials are pelzo::log10 and
// pelzo::exp, so that a figure has the same bits on every machine.
// No window, file or thread in here.

#include <cstdint>
#include <string>
#include <vector>

namespace quality {

// An 8-bit RGB picture, rows top to bottom, pixels R, G, B.
struct SRgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width × height × 3

    SRgbPicture() = default;
    SRgbPicture(int width, int height);
    std::uint8_t* at(int x, int y) { return rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3; }
    const std::uint8_t* at(int x, int y) const {
        return rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    }
};

// One plane of values on the 0..255 scale, row by row.
struct SPlane {
    int width = 0;
    int height = 0;
    std::vector<double> values;

    SPlane() = default;
    SPlane(int width, int height);
    double& at(int x, int y) { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    double at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

enum EChannel { kChannelRed = 0, kChannelGreen, kChannelBlue };

SPlane channel(const SRgbPicture& picture, EChannel c);
SPlane luma(const SRgbPicture& picture);

// The plane without `border` pixels on each side (empty when nothing is left).
SPlane inner(const SPlane& plane, int border);

// The top-left width × height of a picture; both within its size.
SRgbPicture topLeft(const SRgbPicture& picture, int width, int height);

// Shrinks by a whole factor F ≥ 1 with an area average: each output pixel is
// the mean of one F × F block, rounded half up, (sum + F²/2) div F². The
// output is floor(width / F) × floor(height / F); surplus columns and rows
// at the right and bottom are left out.
SRgbPicture areaShrink(const SRgbPicture& picture, int factor);

// Both planes must have the same size (std::invalid_argument otherwise).
double psnr(const SPlane& a, const SPlane& b);
double ssim(const SPlane& a, const SPlane& b);

// PSNR and SSIM on luma and on each channel, each after leaving out
// `border` pixels on every side.
struct SFigures {
    double psnrY = 0, ssimY = 0;
    double psnrRgb[3] = {0, 0, 0};
    double ssimRgb[3] = {0, 0, 0};
};
SFigures figures(const SRgbPicture& result, const SRgbPicture& reference, int border);

// A figure as every table, sheet and overlay shows it: "31.72" dB,
// "0.9374"; "inf", "-inf" and "nan" as such.
std::string figureText(double value, int decimals);

}  // namespace quality
