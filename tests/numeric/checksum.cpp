/*
 * Boils the results of our math functions and of the C library's down to one 64-bit sum each, over
 * a list of arguments that a fixed seed makes repeatable. For comparing single values, glibcBits
 * keeps the raw bits of the library results instead.
 */
#include "tests/numeric/checksum.h"

#include <cmath>
#include <random>

#include "numeric/portable_math.h"
#include "tests/support/layers.h"

using testing_support::bitsOf;

namespace {

void fold(std::uint64_t& sum, double x) {
    // The multiplication wraps modulo 2^64 and makes the sum depend on the order of the values.
    sum = (sum ^ bitsOf(x)) * 0x100000001b3ull;
}

}  // namespace

std::vector<double> checkerArguments() {
    std::mt19937_64 random(20261224);
    const double ranges[][2] = {{-20.0, 20.0}, {-745.5, 710.0}, {-7.0, 7.0}, {-3.2e5, 3.2e5}, {1e6, 1e12}};
    std::vector<double> x;
    for (const auto& r : ranges)
        for (int i = 0; i < 100000; ++i)
            x.push_back(r[0] + (r[1] - r[0]) * (double(random() >> 11) * 0x1p-53));
    return x;
}

SChecksums checksums(const std::vector<double>& arguments) {
    SChecksums c;
    // Steps by two because expPair takes two arguments; an odd last one would be skipped.
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const double x = arguments[i], y = arguments[i + 1];
        double s, co;
        pelzo::sinCos(x, s, co);
        double pair[2];
        // _mm_set_pd takes the high half first, so pair[0] belongs to x and pair[1] to y.
        _mm_storeu_pd(pair, pelzo::expPair(_mm_set_pd(y, x)));
        const double ax = std::fabs(x);
        for (double v :
             {pelzo::exp(x), pelzo::sin(x), pelzo::cos(x), s, co, pair[0], pair[1], pelzo::log(ax), pelzo::log10(ax)})
            fold(c.ours, v);
        for (double v : {std::exp(x), std::sin(x), std::cos(x), std::log(ax), std::log10(ax)})
            fold(c.glibc, v);
    }
    return c;
}

std::vector<std::uint64_t> glibcBits(const std::vector<double>& arguments) {
    std::vector<std::uint64_t> bits;
    bits.reserve(arguments.size() * kGlibcFunctions);
    for (double x : arguments)
        for (double v : {std::exp(x), std::sin(x), std::cos(x), std::log(std::fabs(x)), std::log10(std::fabs(x))})
            bits.push_back(bitsOf(v));
    return bits;
}
