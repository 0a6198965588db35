/*
 * Builds planes from given or pseudo-random samples and compares them by representation, so that
 * tests can tell 0 from -0. The comparisons of single samples rest on bitsOf(): sameBits() takes
 * the bits as they are, while sameValues() also lets two differing NaNs match. Planes are indexed
 * column first, layer[x][y].
 */
#include "tests/support/layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testing_support {

std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool sameBits(double a, double b) {
    return bitsOf(a) == bitsOf(b);
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    // The sizes come first: std::equal with one end iterator would read past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return sameBits(x, y); });
}

bool sameBytes(const SLayer& a, const SLayer& b) {
    // One memcmp over the plane needs its columns to lie one after another from a[0]. An empty
    // plane is settled before that, without touching a[0].
    const std::size_t n = std::size_t(a.width) * std::size_t(a.height);
    return a.width == b.width && a.height == b.height && (n == 0 || std::memcmp(a[0], b[0], n * sizeof(double)) == 0);
}

namespace {

bool sameValue(double a, double b) {
    return sameBits(a, b) || (std::isnan(a) && std::isnan(b));
}

}  // namespace

bool sameValues(const SLayer& a, const SLayer& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int x = 0; x < a.width; ++x)
        for (int y = 0; y < a.height; ++y)
            if (!sameValue(a[x][y], b[x][y]))
                return false;
    return true;
}

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameValue);
}

SLayer filled(int w, int h, double v) {
    SLayer layer(w, h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            layer[x][y] = v;
    return layer;
}

SLayer rowLayer(const std::vector<double>& samples) {
    SLayer layer(int(samples.size()), 1);
    for (std::size_t x = 0; x < samples.size(); ++x)
        layer[int(x)][0] = samples[x];
    return layer;
}

SLayer columnLayer(const std::vector<double>& samples) {
    SLayer layer(1, int(samples.size()));
    for (std::size_t y = 0; y < samples.size(); ++y)
        layer[0][int(y)] = samples[y];
    return layer;
}

void fillNoise(SImage& image, const SNoise& noise) {
    std::uint64_t state = noise.seed;
    const double wild[] = {NAN, INFINITY, -INFINITY, -0.0, 1.5, -0.25, 1e300};
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < image.width; ++x)
            for (int y = 0; y < image.height; ++y) {
                // One step for each sample whatever the options, so the same seed and size keep
                // the unaltered samples equal between settings.
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const std::uint32_t r = std::uint32_t(state >> 33);
                double v = double((r >> 8) % 256) * (1.0 / 255.0);
                // The low three bits of r choose the case. r has 31 bits, so r >> 8 is below 2^23
                // and the fraction in the third case lies in [0, 0.5).
                if (noise.ends && r % 8 == 0)
                    v = 0.0;
                else if (noise.ends && r % 8 == 1)
                    v = 1.0;
                else if (noise.ends && r % 8 == 2)
                    v = double(r >> 8) / double(1u << 24);
                // Comes last, so a wild value replaces an end chosen above.
                if (noise.wildEvery > 0 && r % std::uint32_t(noise.wildEvery) == 0)
                    v = wild[(r >> 8) % 7];
                image.planes[k][x][y] = v;
            }
}

std::string caseName(int width, int height, bool wild, double factor) {
    std::string name = std::to_string(factor);
    name.erase(name.find_last_not_of(".0") + 1);
    // A test name takes letters, digits and underscores, so 1.5 becomes 1_5.
    for (char& c : name)
        if (c == '.')
            c = '_';
    return std::to_string(width) + "x" + std::to_string(height) + (wild ? "_wild" : "") + "_x" + name;
}

}  // namespace testing_support
