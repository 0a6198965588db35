#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "numeric/simd.h"
#include "run/pipeline.h"
#include "tests/curve/curve_list.h"
#include "tests/support/layers.h"
#include "tests/support/line_threads.h"

using testing_support::caseName;
using testing_support::fillNoise;
using testing_support::sameBytes;
using testing_support::sameValues;

// The methods run the fast driver; the oracle is the straight reading, the
// plain ccurve_3drgb going through refit, render and value line by line.
// Every vector width the processor has and several thread counts must give
// its bytes.

namespace {

struct SPicture {
    int width, height;
    bool wild = false;  // also values no import gives: NaN, infinities, -0, beyond [0, 1]
};

// Beside the smallest lines: 23 and 45 rows leave a group of every width
// narrower than the widest vector, 130 rows make several groups and
// columns of more than one tile.
const SPicture kPictures[] = {{1, 7},   {9, 1},   {1, 1},     {2, 2},        {3, 5},        {37, 23},
                              {70, 45}, {9, 130}, {257, 190}, {11, 6, true}, {29, 23, true}};
const int kThreads[] = {1, 3};
const double kFactors[] = {0.5, 1.0, 1.5, 2.0, 3.0, 4.7};

// Random-ish planes: mostly 8-bit imports, some arbitrary doubles, and 0
// and 1 exactly, so that the cubic curves overshoot and clamp.
SImage picture(const SPicture& p) {
    SImage image(p.width, p.height);
    fillNoise(image, {0x9E3779B97F4A7C15ull * std::uint64_t(p.width * 1000 + p.height), true, p.wild ? 3 : 0});
    return image;
}

// What a last pass puts into a destination without memory, and how often
// each pixel came.
struct CCollected : ILayerSink {
    SLayer values, times;
    CCollected(int w, int h) : values(w, h), times(w, h) {}
    void put(int x0, int y0, int columns, int rows, const double* v, std::size_t xStep, std::size_t yStep) override {
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j) {
                values[x0 + i][y0 + j] = v[std::size_t(i) * xStep + std::size_t(j) * yStep];
                times[x0 + i][y0 + j] += 1;
            }
    }
    bool eachOnce() const {
        for (int x = 0; x < times.width; ++x)
            for (int y = 0; y < times.height; ++y)
                if (times[x][y] != 1)
                    return false;
        return true;
    }
};

}  // namespace

class FastEqualsStraight : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(FastEqualsStraight, ByteForByte) {
    const SCurveMethodCase& m = simpleCurveMethods()[std::size_t(std::get<0>(GetParam()))];
    const SPicture& p = kPictures[std::get<1>(GetParam())];
    const double factor = kFactors[std::get<2>(GetParam())];
    const SImage source = picture(p);
    const SSize size = destinationSize(factor, p.width, p.height);

    SImage oracle(size.width, size.height);
    ccurve_3drgb straight(m.curve());
    for (int k = kRed; k <= kBlue; ++k) {
        straight.load(source.planes[k]);
        straight.render(oracle.planes[k]);
    }

    for (const pelzo::simd::EPath path : pelzo::simd::supportedPaths())
        for (const int threads : kThreads) {
            const pelzo::simd::CForcedPath forced(path);
            const testing_support::SLineThreads lineThreads(threads);
            SImage fast(size.width, size.height);
            ASSERT_TRUE(m.method()->process(fast, source));
            for (int k = kRed; k <= kBlue; ++k)
                EXPECT_TRUE(p.wild ? sameValues(fast.planes[k], oracle.planes[k])
                                   : sameBytes(fast.planes[k], oracle.planes[k]))
                    << m.shortName() << " " << p.width << "x" << p.height << " x" << factor << " plane " << k << ", "
                    << pelzo::simd::name(path) << ", " << threads << " threads";
            // The same lines sent out as the last pass makes them.
            std::vector<std::unique_ptr<CCollected>> sinks;
            SImage out;
            out.width = size.width;
            out.height = size.height;
            for (int k = kRed; k <= kBlue; ++k) {
                sinks.push_back(std::make_unique<CCollected>(size.width, size.height));
                out.planes[k] = SLayer::into(*sinks.back(), size.width, size.height);
            }
            ASSERT_TRUE(m.method()->process(out, source));
            for (int k = kRed; k <= kBlue; ++k) {
                const CCollected& c = *sinks[std::size_t(k)];
                EXPECT_TRUE(c.eachOnce() &&
                            (p.wild ? sameValues(c.values, oracle.planes[k]) : sameBytes(c.values, oracle.planes[k])))
                    << m.shortName() << " " << p.width << "x" << p.height << " x" << factor << " plane " << k
                    << " put out, " << pelzo::simd::name(path) << ", " << threads << " threads";
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Table, FastEqualsStraight,
                         ::testing::Combine(::testing::Range(0, int(simpleCurveMethods().size())),
                                            ::testing::Range(0, int(std::size(kPictures))),
                                            ::testing::Range(0, int(std::size(kFactors)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int, int>>& test) {
                             const SPicture& p = kPictures[std::get<1>(test.param)];
                             return simpleCurveMethods()[std::size_t(std::get<0>(test.param))].shortName() + "_" +
                                    caseName(p.width, p.height, p.wild, kFactors[std::get<2>(test.param)]);
                         });
