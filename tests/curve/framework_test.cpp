/*
 * Pins down where the base curve and the drivers sample and in which order they work, using probes
 * simple enough that each expected value can be recomputed. One probe curve returns its own
 * position and logs its calls; a test renders it directly or hands it to ccurve_3drgb, then
 * compares positions, pixels or the event list. A second probe supplies a plane to the default
 * render of ccurve_3d. The comparisons are exact, so even a changed order of floating-point steps
 * fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "methods/curve/curve.h"
#include "tests/support/layers.h"

using testing_support::filled;
using testing_support::sameBytes;

namespace {

// A curve whose value is x itself; it records every call it gets.
struct CProbeCurve : ccurve_2d {
    // Not owned, and null when a test needs only the positions; the list must outlive the curve.
    std::vector<std::string>* events;
    std::vector<double> xs;
    explicit CProbeCurve(std::vector<std::string>* e = nullptr) : events(e) {}
    void fit(const SLayer& layer, int index, bool alongRow) override {
        if (events)
            events->push_back("fit " + std::to_string(layer.width) + "x" + std::to_string(layer.height) +
                              (alongRow ? " row " : " column ") + std::to_string(index));
    }
    void clear() override {
        if (events)
            events->push_back("clear");
    }
    double value(double x) override {
        xs.push_back(x);
        return x;
    }
};

}  // namespace

TEST(CurveRender, TakesTenSubSamplesPerPixelEndToEnd) {
    for (int n : {1, 2, 3}) {
        CProbeCurve curve;
        SLayer layer = filled(n, 1, 7.0);
        curve.render(layer, 0, true);
        // Positions run over the whole line, not per pixel: with n = 2 there are 20, and pixel 1
        // averages 10/19 to 19/19.
        const int m = 10 * n;
        ASSERT_EQ(curve.xs.size(), std::size_t(m)) << n;
        EXPECT_EQ(curve.xs.front(), 0.0);
        EXPECT_EQ(curve.xs.back(), 1.0);
        for (int p = 0; p < n; ++p) {
            double want = 0.0;  // the entry is reset, then each 0.1 * v added in order
            for (int s = 0; s < 10; ++s) {
                const double x = double(10 * p + s) / double(m - 1);
                EXPECT_EQ(curve.xs[std::size_t(10 * p + s)], x);
                want = want + 0.1 * x;
            }
            // For n = 1 the ten terms add up to about 0.5. The 7.0 put there beforehand would show
            // if the entry were added to without a reset.
            EXPECT_EQ(layer[p][0], want) << "n " << n << " pixel " << p;
        }
    }
}

TEST(CurveRender, ChangesOnlyItsOwnLine) {
    CProbeCurve curve;
    SLayer rows = filled(4, 3, 9.0);
    curve.render(rows, 1, true);
    SLayer columns = filled(4, 3, 9.0);
    curve.render(columns, 2, false);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) {
            // The probe's averages stay within 0 and 1, so a rendered cell cannot hold 9.0 by
            // chance.
            EXPECT_EQ(rows[x][y] == 9.0, y != 1) << x << "," << y;
            EXPECT_EQ(columns[x][y] == 9.0, x != 2) << x << "," << y;
        }
}

TEST(CurveDriver, RefitsAllRowsThenAllColumnsOfTheWorkLayer) {
    std::vector<std::string> events;
    ccurve_3drgb driver(std::make_unique<CProbeCurve>(&events));
    driver.load(filled(3, 2, 0.5));
    SLayer destination(5, 4);
    driver.render(destination);
    // The row pass turns 3x2 into a 5x2 work layer, destination width by source height, and the
    // columns are fitted on that. The destination height of 4 therefore appears in no event.
    const std::vector<std::string> want = {
        "clear", "fit 3x2 row 0",    "clear", "fit 3x2 row 1",    "clear", "fit 5x2 column 0",
        "clear", "fit 5x2 column 1", "clear", "fit 5x2 column 2", "clear", "fit 5x2 column 3",
        "clear", "fit 5x2 column 4",
    };
    EXPECT_EQ(events, want);
}

TEST(CurveDriver, WithoutCurveOrSourceLeavesTheDestinationAlone) {
    ccurve_3drgb noCurve(nullptr);
    noCurve.load(filled(2, 2, 0.5));
    SLayer destination = filled(3, 3, 0.25);
    noCurve.render(destination);
    EXPECT_TRUE(sameBytes(destination, filled(3, 3, 0.25)));

    ccurve_3drgb noSource(std::make_unique<CProbeCurve>());
    noSource.render(destination);
    EXPECT_TRUE(sameBytes(destination, filled(3, 3, 0.25)));
}

TEST(CurveDriver, ALaterLoadReplacesTheEarlierCopy) {
    SLayer ramp(3, 2);
    for (int x = 0; x < 3; ++x)
        ramp[x][1] = x;
    ccurve_3drgb twice(std::make_unique<CProbeCurve>());
    // The first source differs in both shape and values, so anything kept from it would change the
    // zoom.
    twice.load(filled(2, 5, 0.5));
    twice.load(ramp);
    ccurve_3drgb once(std::make_unique<CProbeCurve>());
    once.load(ramp);
    SLayer a(4, 6), b(4, 6);
    twice.render(a);
    once.render(b);
    EXPECT_TRUE(sameBytes(a, b));
}

namespace {

// A layer driver whose zoomed layer is x + 10 y.
struct CPlaneDriver : ccurve_3d {
    void set_source(const SLayer&) override {}
    void clear_source() override {}
    // The factor 10 tells the axes apart: position (1, 0) gives 1 and (0, 1) gives 10.
    double value(double x, double y) override { return x + 10 * y; }
};

}  // namespace

TEST(LayerDriver, DefaultRenderSamplesNormalisedPositionsAndZeroForOnePixel) {
    struct Case {
        int w, h;
    } cases[] = {{3, 2}, {1, 3}, {4, 1}, {1, 1}};
    for (const Case& c : cases) {
        CPlaneDriver driver;
        SLayer destination = filled(c.w, c.h, -1.0);
        driver.render(destination);
        for (int j = 0; j < c.w; ++j)
            for (int i = 0; i < c.h; ++i) {
                // Three pixels sit at 0, 0.5 and 1; a single one would divide by zero, so it takes
                // position 0.
                const double x = c.w > 1 ? double(j) / double(c.w - 1) : 0.0;
                const double y = c.h > 1 ? double(i) / double(c.h - 1) : 0.0;
                EXPECT_EQ(destination[j][i], x + 10 * y) << c.w << "x" << c.h << " at " << j << "," << i;
            }
    }
    struct CBase : ccurve_3d {
        void set_source(const SLayer&) override {}
        void clear_source() override {}
    } base;
    // Without a value of its own the base driver yields 0, and render still overwrites every 3.0.
    SLayer destination = filled(2, 2, 3.0);
    base.render(destination);
    EXPECT_TRUE(sameBytes(destination, filled(2, 2, 0.0)));
}
