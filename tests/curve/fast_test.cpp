#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "image/pipeline.h"
#include "tests/curve/curve_list.h"

// The methods run the fast driver; the oracle is the straight reading, the
// plain ccurve_3drgb going through refit, render and value line by line.

namespace {

struct SPicture {
    int width, height;
    bool wild = false;  // also values no import gives: NaN, infinities, -0, beyond [0, 1]
};

const SPicture kPictures[] = {{1, 7}, {9, 1}, {1, 1}, {2, 2}, {3, 5}, {257, 190}, {11, 6, true}};
const double kFactors[] = {0.5, 1.0, 1.5, 2.0, 3.0, 4.7};

// Random-ish planes: mostly 8-bit imports (c times the double nearest
// 1/255), some arbitrary doubles, and 0 and 1 exactly, so that the cubic
// curves overshoot and clamp.
SImage picture(const SPicture& p) {
    SImage image(p.width, p.height);
    std::uint64_t state = 0x9E3779B97F4A7C15ull * std::uint64_t(p.width * 1000 + p.height);
    const double wild[] = {NAN, INFINITY, -INFINITY, -0.0, 1.5, -0.25, 1e300};
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state >> 33);
    };
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < p.width; ++x)
            for (int y = 0; y < p.height; ++y) {
                const std::uint32_t r = next();
                double v = double((r >> 8) % 256) * (1.0 / 255.0);
                if (r % 8 == 0)
                    v = 0.0;
                else if (r % 8 == 1)
                    v = 1.0;
                else if (r % 8 == 2)
                    v = double(r >> 8) / double(1u << 24);
                if (p.wild && r % 3 == 0)
                    v = wild[(r >> 8) % 7];
                image.planes[k][x][y] = v;
            }
    return image;
}

bool sameBytes(const SLayer& a, const SLayer& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    const std::size_t n = std::size_t(a.width) * std::size_t(a.height);
    return n == 0 || std::memcmp(a[0], b[0], n * sizeof(double)) == 0;
}

std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The same bytes, except that a NaN matches any NaN: the language leaves
// the sign of a NaN open, and the compiler may swap the operands of an add.
bool sameValues(const SLayer& a, const SLayer& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int x = 0; x < a.width; ++x)
        for (int y = 0; y < a.height; ++y)
            if (bits(a[x][y]) != bits(b[x][y]) && !(std::isnan(a[x][y]) && std::isnan(b[x][y])))
                return false;
    return true;
}

}  // namespace

class FastEqualsStraight : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(FastEqualsStraight, ByteForByte) {
    const SCurveMethodCase& m = simpleCurveMethods()[std::size_t(std::get<0>(GetParam()))];
    const SPicture& p = kPictures[std::get<1>(GetParam())];
    const double factor = kFactors[std::get<2>(GetParam())];
    const SImage source = picture(p);
    const SSize size = destinationSize(factor, p.width, p.height);

    SImage fast(size.width, size.height);
    ASSERT_TRUE(m.method()->process(fast, source));

    ccurve_3drgb straight(m.curve());
    for (int k = kRed; k <= kBlue; ++k) {
        SLayer oracle(size.width, size.height);
        straight.load(source.planes[k]);
        straight.render(oracle);
        EXPECT_TRUE(p.wild ? sameValues(fast.planes[k], oracle) : sameBytes(fast.planes[k], oracle))
            << m.shortName() << " " << p.width << "x" << p.height << " x" << factor << " plane " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FastEqualsStraight,
                         ::testing::Combine(::testing::Range(0, int(simpleCurveMethods().size())),
                                            ::testing::Range(0, int(std::size(kPictures))),
                                            ::testing::Range(0, int(std::size(kFactors)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int, int>>& test) {
                             const SPicture& p = kPictures[std::get<1>(test.param)];
                             std::string factor = std::to_string(kFactors[std::get<2>(test.param)]);
                             factor.erase(factor.find_last_not_of(".0") + 1);
                             for (char& c : factor)
                                 if (c == '.')
                                     c = '_';
                             return simpleCurveMethods()[std::size_t(std::get<0>(test.param))].shortName() + "_" +
                                    std::to_string(p.width) + "x" + std::to_string(p.height) + (p.wild ? "_wild" : "") +
                                    "_x" + factor;
                         });
