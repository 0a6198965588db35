/*
 * Measures how closely two pictures agree, on planes of doubles taken from 8-bit RGB. `figures`
 * ties the parts together: it extracts luma and each colour, trims the border, and hands the pairs
 * to `psnr` and `ssim`. `ssim` gets its local means, variances and covariance by sending the
 * planes and their products through one separable filter. Planes of different sizes throw, while
 * planes too small to measure give NaN. The functions work on their arguments alone and keep no
 * state between calls.
 */
#include "quality/metrics.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "numeric/portable_math.h"

namespace quality {

namespace {

constexpr int kRadius = 5;  // 11 taps: σ 1.5 cut at 3.5 σ, rounded
constexpr int kTaps = 2 * kRadius + 1;
constexpr double kSigma = 1.5;
constexpr double kPeak = 255.0;
// These come to 6.5025 and 58.5225. They keep both factors of the SSIM denominator above zero
// where the planes are black or flat.
constexpr double kC1 = (0.01 * kPeak) * (0.01 * kPeak);
constexpr double kC2 = (0.03 * kPeak) * (0.03 * kPeak);

void checkSameSize(const SPlane& a, const SPlane& b) {
    if (a.width != b.width || a.height != b.height)
        throw std::invalid_argument("the planes differ in size");
}

struct SWindow {
    double w[kTaps];
    SWindow() {
        double sum = 0;
        for (int i = 0; i < kTaps; ++i) {
            const double x = i - kRadius;
            // The unnormalised weight is 1 at the centre and exp(-25 / 4.5), about 0.0039, at
            // either end.
            w[i] = pelzo::exp(-0.5 / (kSigma * kSigma) * x * x);
            sum += w[i];
        }
        // With weights that sum to 1, a flat plane keeps its value through the filter.
        for (double& v : w)
            v /= sum;
    }
};

// The window's weighted mean at every position where it fits: a pass along
// rows, then one down columns.
SPlane filterValid(const SPlane& p, const SWindow& window) {
    // Each side loses 10 positions, and output (x, y) belongs to source pixel (x + 5, y + 5). The
    // first pass keeps the full height because the second reads 11 rows for each output row: 30 x
    // 20 becomes 20 x 20, then 20 x 10. Both sides must be at least 11, which `ssim` checks
    // beforehand.
    const int w = p.width - 2 * kRadius, h = p.height - 2 * kRadius;
    SPlane across(w, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = 0; k < kTaps; ++k)
                s += window.w[k] * p.at(x + k, y);
            across.at(x, y) = s;
        }
    SPlane out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = 0; k < kTaps; ++k)
                s += window.w[k] * across.at(x, y + k);
            out.at(x, y) = s;
        }
    return out;
}

// Multiplies value by value and relies on equal sizes, which `ssim` has checked.
SPlane product(const SPlane& a, const SPlane& b) {
    SPlane p(a.width, a.height);
    for (std::size_t i = 0; i < p.values.size(); ++i)
        p.values[i] = a.values[i] * b.values[i];
    return p;
}

}  // namespace

// The sides are widened before they are multiplied, so that a large picture does not overflow int.
// They must not be negative, as the conversion would make them huge. Samples start at 0.
SRgbPicture::SRgbPicture(int w, int h) : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3) {}

SPlane::SPlane(int w, int h) : width(w), height(h), values(std::size_t(w) * std::size_t(h)) {}

SPlane channel(const SRgbPicture& picture, EChannel c) {
    SPlane p(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            p.at(x, y) = picture.at(x, y)[c];
    return p;
}

SPlane luma(const SRgbPicture& picture) {
    SPlane p(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* c = picture.at(x, y);
            // The three weights sum to 219, so black gives 16 and white gives 16 + 219 = 235.
            p.at(x, y) = 16.0 + (65.481 * c[0] + 128.553 * c[1] + 24.966 * c[2]) / 255.0;
        }
    return p;
}

SPlane inner(const SPlane& plane, int border) {
    const int w = plane.width - 2 * border, h = plane.height - 2 * border;
    // The empty plane returned here makes `psnr` and `ssim` answer NaN, so too wide a border shows
    // up as "nan" and not as an exception.
    if (w <= 0 || h <= 0)
        return SPlane();
    SPlane p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = plane.at(x + border, y + border);
    return p;
}

SRgbPicture topLeft(const SRgbPicture& picture, int width, int height) {
    SRgbPicture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                p.at(x, y)[c] = picture.at(x, y)[c];
    return p;
}

SRgbPicture areaShrink(const SRgbPicture& picture, int factor) {
    if (factor < 1)
        throw std::invalid_argument("the shrink factor must be at least 1");
    SRgbPicture small(picture.width / factor, picture.height / factor);
    const long area = long(factor) * factor;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c) {
                long sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += picture.at(x * factor + dx, y * factor + dy)[c];
                // Adding half the area before the division rounds halves up: 10, 10, 11 and 11 sum
                // to 42, and (42 + 2) / 4 gives 11 for a mean of 10.5.
                small.at(x, y)[c] = std::uint8_t((sum + area / 2) / area);
            }
    return small;
}

double psnr(const SPlane& a, const SPlane& b) {
    checkSameSize(a, b);
    if (a.values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const double d = a.values[i] - b.values[i];
        sum += d * d;
    }
    const double mse = sum / double(a.values.size());
    // Identical planes leave before the division by zero below. A mean squared difference of 1
    // gives about 48.13 dB.
    if (mse == 0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * pelzo::log10(kPeak * kPeak / mse);
}

double ssim(const SPlane& a, const SPlane& b) {
    checkSameSize(a, b);
    if (a.width < kTaps || a.height < kTaps)
        return std::numeric_limits<double>::quiet_NaN();
    const SWindow window;
    const SPlane ux = filterValid(a, window), uy = filterValid(b, window);
    const SPlane uxx = filterValid(product(a, a), window), uyy = filterValid(product(b, b), window);
    const SPlane uxy = filterValid(product(a, b), window);
    double sum = 0;
    for (std::size_t i = 0; i < ux.values.size(); ++i) {
        const double mx = ux.values[i], my = uy.values[i];
        // Variance and covariance come as the mean of the products minus the product of the means,
        // so one filter serves for all five planes. For flat planes of 100 and 110 all three are
        // 0, kC2 cancels, and the term is 22006.5 / 22106.5, about 0.9955.
        const double vx = uxx.values[i] - mx * mx, vy = uyy.values[i] - my * my, vxy = uxy.values[i] - mx * my;
        sum += (2 * mx * my + kC1) * (2 * vxy + kC2) / ((mx * mx + my * my + kC1) * (vx + vy + kC2));
    }
    return sum / double(ux.values.size());
}

SFigures figures(const SRgbPicture& result, const SRgbPicture& reference, int border) {
    // Compared before trimming, because a wide border would reduce pictures of different sizes to
    // equal, empty planes and the mismatch would pass unnoticed.
    if (result.width != reference.width || result.height != reference.height)
        throw std::invalid_argument("the result and the reference differ in size");
    SFigures f;
    const SPlane y1 = inner(luma(result), border), y2 = inner(luma(reference), border);
    f.psnrY = psnr(y1, y2);
    f.ssimY = ssim(y1, y2);
    for (int c = 0; c < 3; ++c) {
        const SPlane p1 = inner(channel(result, EChannel(c)), border);
        const SPlane p2 = inner(channel(reference, EChannel(c)), border);
        f.psnrRgb[c] = psnr(p1, p2);
        f.ssimRgb[c] = ssim(p1, p2);
    }
    return f;
}

std::string figureText(double value, int decimals) {
    // Spelled out by hand because printf's text for NaN varies between C libraries and may carry a
    // sign.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace quality
