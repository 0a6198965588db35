/*
 * Tests the simple curves at two levels, taking them from the shared list. On its own, a curve is
 * fitted to one line of a layer with refit and then read with value or render, which use the
 * points of the last fit. As methods, the same entries are looked up in the method table and run
 * on a whole picture through process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "methods/registry.h"
#include "run/pipeline.h"
#include "tests/curve/curve_list.h"

namespace {

// The values index kCurveNames, so both must keep the same order. The names are matched against
// the first word of each display name.
enum ECurve { kLinear, kSin, kCub, kXcub };
const char* const kCurveNames[] = {"Linear", "Sin", "Cub", "Xcub"};

// ADD_FAILURE marks the test as failed but lets it go on, so a linear curve is returned to give
// the caller something it can dereference.
std::unique_ptr<ccurve_points_2d> makeCurve(ECurve kind) {
    for (const SCurveMethodCase& m : simpleCurveMethods())
        if (m.shortName() == kCurveNames[kind])
            return m.curve();
    ADD_FAILURE() << kCurveNames[kind] << " is not in the list of curve methods";
    return std::make_unique<ccurve_linear_2d>();
}

// The points as row 1 of a layer three rows high, the other rows as decoys.
SLayer lineLayer(const std::vector<double>& points) {
    // Layers are indexed by column first, then row, so the points run along x. A curve that read
    // the wrong row would meet 0.9 or 0.1.
    SLayer layer(int(points.size()), 3);
    for (int k = 0; k < layer.width; ++k) {
        layer[k][0] = 0.9;
        layer[k][1] = points[std::size_t(k)];
        layer[k][2] = 0.1;
    }
    return layer;
}

}  // namespace

struct SValueCase {
    ECurve curve;
    std::vector<double> points;
    double x;
    double want;
};

// The decimals are what the formulas give up to the last bits, so 4 ulp.
TEST(SimpleCurves, ValuesAtTheEdgeCases) {
    const std::vector<double> ramp = {0, 0.2, 0.6, 1.0}, bump = {0, 1, 1, 0}, two = {0.3, 0.8}, one = {0.7},
                              flat = {0.4, 0.4, 0.4, 0.4, 0.4};
    // The largest double under 1. It shows that Linear treats x = 1 as a case of its own: on the
    // ramp it gives 0.6 just below 1 and jumps to 1.0 there.
    const double belowOne = std::nextafter(1.0, 0.0);
    // The expected values fit a position of x * (points - 2): with four points, x = 0.75 gives
    // 1.5, halfway between the second and the third. There Cub's values fit weights of -1/8, 5/8,
    // 5/8, -1/8, so the ramp gives 0.5 - 0.125 = 0.375 and the bump 1.25 before clamping. Xcub's
    // fit 1/8, 3/8, 3/8, 1/8, which give 0.425 and 0.75.
    const SValueCase cases[] = {
        {kLinear, ramp, 0.25, 0.1},  // a = 0.5: halfway between 0 and 0.2
        {kLinear, ramp, 0.75, 0.4},
        {kLinear, ramp, 1.0, 1.0},  // x = 1 exactly: the last point
        {kLinear, ramp, belowOne, 0.6},
        {kSin, ramp, 0.25, 0.09999999982051035},  // w just under 0.5 from 3.14159265
        {kSin, ramp, 1.0, 0.6},                   // the last point is never reached
        {kCub, ramp, 0.25, 0.05},
        {kCub, ramp, 0.75, 0.375},
        {kCub, ramp, 0.0, 0.0},
        {kXcub, ramp, 0.25, 0.15},
        {kXcub, ramp, 0.75, 0.425},
        {kCub, bump, 0.75, 1.0},  // 1.25 clamped
        {kXcub, bump, 0.75, 0.75},
        {kLinear, bump, 0.75, 1.0},
        {kSin, bump, 0.75, 1.0},
        // Two samples: a is always 0, so the first sample, but Linear's x = 1.
        {kLinear, two, 0.5, 0.3},
        {kLinear, two, belowOne, 0.3},
        {kLinear, two, 1.0, 0.8},
        {kSin, two, 1.0, 0.3},
        {kCub, two, 1.0, 0.3},
        {kXcub, two, 0.7, 0.3},
        // One sample: that sample everywhere, nothing read beyond it.
        {kLinear, one, 0.0, 0.7},
        {kLinear, one, 1.0, 0.7},
        {kSin, one, 0.5, 0.7},
        {kCub, one, 1.0, 0.7},
        {kXcub, one, 0.3, 0.7},
        // A constant line stays constant.
        {kLinear, flat, 0.37, 0.4},
        {kSin, flat, 0.37, 0.4},
        {kCub, flat, 0.37, 0.4},
        {kXcub, flat, 0.9, 0.4},
    };
    for (const SValueCase& c : cases) {
        auto curve = makeCurve(c.curve);
        const SLayer layer = lineLayer(c.points);
        curve->refit(layer, 1, true);
        ASSERT_EQ(curve->count(), int(c.points.size()));
        EXPECT_DOUBLE_EQ(curve->value(c.x), c.want)
            << kCurveNames[c.curve] << " on " << c.points.size() << " points at x = " << c.x;
    }
}

TEST(SimpleCurves, FitReadsColumnsAsWellAsRowsAndClearEmpties) {
    // Column 1 holds the ramp of the table above and column 0 is a decoy. With false as the last
    // argument refit reads down a column, so Cub must again give 0.375 at 0.75.
    SLayer layer(2, 4);
    const double column[] = {0, 0.2, 0.6, 1.0};
    for (int k = 0; k < 4; ++k) {
        layer[0][k] = 0.5;
        layer[1][k] = column[k];
    }
    ccurve_cub_2d curve;
    curve.refit(layer, 1, false);
    EXPECT_EQ(curve.count(), 4);
    EXPECT_DOUBLE_EQ(curve.value(0.75), 0.375);
    curve.clear();
    EXPECT_EQ(curve.count(), 0);
    // An empty curve gives 0 rather than reading a point, and clearing it a second time must do no
    // harm.
    EXPECT_EQ(curve.value(0.5), 0.0);
    curve.clear();
}

// Pixel p of a two-sample line rendered to 4: every sub-sample gives the first
// sample, except Linear's very last one (x = 1), which gives the second.
TEST(SimpleCurves, ATwoSampleLineRendersAsItsFirstSample) {
    for (ECurve kind : {kLinear, kSin, kCub, kXcub}) {
        auto curve = makeCurve(kind);
        // The layer is a temporary that is gone before render runs, so the test relies on refit
        // keeping what the curve needs.
        curve->refit(lineLayer({0.3, 0.8}), 1, true);
        SLayer out(4, 1);
        curve->render(out, 0, true);
        for (int p = 0; p < 4; ++p) {
            // The last sub-sample carries a tenth of its pixel, so Linear's last pixel is 0.27 +
            // 0.08 = 0.35.
            const double want = kind == kLinear && p == 3 ? 0.9 * 0.3 + 0.1 * 0.8 : 0.3;
            EXPECT_DOUBLE_EQ(out[p][0], want) << kCurveNames[kind] << " pixel " << p;
        }
    }
}

// Only the relative order is fixed: DDA is at index 0 and each curve comes somewhere after the one
// before it. The maker's name is built from the short name, as in CLinearMaker.
TEST(CurveMethods, SitInTheTableInOrderAfterDda) {
    int previous = findMethod("DDA");
    ASSERT_EQ(previous, 0);
    ASSERT_EQ(simpleCurveMethods().size(), 4u);
    for (const SCurveMethodCase& m : simpleCurveMethods()) {
        const int index = findMethod(m.name);
        ASSERT_GT(index, previous) << m.name;
        EXPECT_EQ(methodTable()[std::size_t(index)].maker, "C" + m.shortName() + "Maker");
        auto made = m.method();
        EXPECT_STREQ(made->getName(), m.name);
        EXPECT_TRUE(made->worksWithRGB());
        previous = index;
    }
}

TEST(CurveMethods, ZoomAUniformPictureUniformlyAndLeavePlanesThreeToFiveAlone) {
    // The colour includes 0 and 1, so both ends of the range must come through unchanged.
    const double colour[3] = {0.2, 0.0, 1.0};
    SImage source(5, 4);
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 4; ++y)
                source.planes[k][x][y] = colour[k];
    for (const SCurveMethodCase& m : simpleCurveMethods()) {
        for (double factor : {1.0, 2.5}) {
            const SSize size = destinationSize(factor, source.width, source.height);
            SImage destination(size.width, size.height);
            // One marked pixel in each of these planes shows both kinds of damage: clearing the
            // plane would lose the 0.5, and writing to it would disturb the zeros around it. The
            // pixel exists at both sizes, 5 x 4 and 12 x 10.
            for (int k = kHue; k <= kValue; ++k)
                destination.planes[k][1][2] = 0.5;
            EXPECT_TRUE(m.method()->process(destination, source));
            for (int k = 0; k < kPlaneCount; ++k)
                for (int x = 0; x < size.width; ++x)
                    for (int y = 0; y < size.height; ++y) {
                        // The 0.0 relies on the planes of a new SImage starting at zero.
                        const double want = k < 3 ? colour[k] : (x == 1 && y == 2 ? 0.5 : 0.0);
                        EXPECT_DOUBLE_EQ(destination.planes[k][x][y], want)
                            << m.name << " x" << factor << " plane " << k << " at " << x << "," << y;
                    }
        }
    }
}
