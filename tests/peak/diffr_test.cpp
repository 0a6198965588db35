// diffr: the four difference maps.

#include <gtest/gtest.h>

#include <limits>

#include "methods/peak/diffr.h"
#include "tests/peak/peak_support.h"
#include "tests/support/support.h"

using peak_test::imageOf;
using peak_test::Rows;
using peak_test::rowsOf;
using testing_support::CLogCapture;

TEST(Diffr, MapsOfAThreeByTwoPicture) {
    CLogCapture log;
    const Rows red = {{0.0, 0.5, 0.75}, {1.0, 1.0, 0.0}};
    const Rows flat = {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}};
    // The source picture is destroyed at the end of this declaration, so the maps read below must
    // hold values of their own.
    diffr d(std::unique_ptr<mData>(new (std::nothrow) mData(imageOf(red, flat, flat))).get());
    ASSERT_TRUE(d.xDiff && d.yDiff);
    EXPECT_EQ(rowsOf(*d.xDiff, 0), (Rows{{0.5, 0.25, 0.25}, {0.0, -1.0, -1.0}}));
    EXPECT_EQ(rowsOf(*d.yDiff, 0), (Rows{{1.0, 1.0}, {0.5, 0.5}, {-0.75, -0.75}}));
    mData* abs = d.getAbs();
    ASSERT_TRUE(abs && d.bDiff);
    EXPECT_EQ(rowsOf(*d.bDiff, 0), (Rows{{1.0, 0.5, -0.75}, {1.0, -1.0, -1.0}}));
    EXPECT_EQ(rowsOf(*abs, 0), (Rows{{1.0, 0.5, 0.75}, {1.0, 1.0, 1.0}}));
    // The flat planes give all-zero maps.
    for (mData* m : {d.xDiff, d.yDiff, d.bDiff, abs})
        for (int k = 1; k < 3; ++k)
            for (const auto& row : rowsOf(*m, k))
                for (double v : row)
                    EXPECT_EQ(v, 0.0);
    // Made once: a second call returns the same maps.
    mData* b = d.bDiff;
    d.DiffB();
    EXPECT_EQ(d.bDiff, b);
    EXPECT_EQ(d.getAbs(), abs);
    EXPECT_FALSE(d.failed);
    EXPECT_EQ(log.err.str(), "");
}

// The first argument is the horizontal difference and the second the vertical. Equal magnitudes
// return the second, with its sign.
TEST(Diffr, LargerMagnitudeGoesToTheVerticalOnATie) {
    EXPECT_EQ(larger_magnitude(0.5, -0.5), -0.5);
    EXPECT_EQ(larger_magnitude(-0.5, 0.5), 0.5);
    EXPECT_EQ(larger_magnitude(-0.6, 0.5), -0.6);
    EXPECT_EQ(larger_magnitude(0.1, -0.2), -0.2);
}

TEST(Diffr, LinesOfOnePixelGetZeroDifferences) {
    CLogCapture log;
    // A single pixel has no neighbour, so its difference is 0. Longer lines repeat their last one,
    // as 0.25, 0.5, 1.0 gives 0.25, 0.5, 0.5.
    struct Case {
        Rows rows;
        Rows x, y;  // red xDiff, red yDiff ([column][row])
    } cases[] = {
        {{{0.5}}, {{0.0}}, {{0.0}}},
        {{{0.25, 0.5, 1.0}}, {{0.25, 0.5, 0.5}}, {{0.0}, {0.0}, {0.0}}},
        {{{0.25}, {0.5}, {1.0}}, {{0.0}, {0.0}, {0.0}}, {{0.25, 0.5, 0.5}}},
    };
    for (const Case& c : cases) {
        mData m(imageOf(c.rows));
        diffr d(&m);
        ASSERT_TRUE(d.xDiff && d.yDiff);
        EXPECT_EQ(rowsOf(*d.xDiff, 0), c.x);
        EXPECT_EQ(rowsOf(*d.yDiff, 0), c.y);
        ASSERT_TRUE(d.getAbs());
    }
    EXPECT_EQ(log.err.str(), "");
}

// What the maps note of their values: a value or a difference beyond ±1
// (exactly 1 is within, as is NaN) on either side.
TEST(Diffr, NotesWhetherEveryValueLiesWithinOne) {
    // Each flag covers its own direction: a step from -0.8 to 0.8 along a row clears xWithinOne
    // only. The 1.5 on a single row leaves yWithinOne true, because its columns are one pixel
    // long.
    CLogCapture log;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Rows rows;
        bool x, y;
    } cases[] = {
        {"steps of exactly 1", {{0.25, 0.5}, {1.0, 0.0}}, true, true},
        {"a horizontal step of 1.6", {{-0.8, 0.8}, {-0.8, 0.8}}, false, true},
        {"a vertical step of 1.6", {{-0.8, -0.8}, {0.8, 0.8}}, true, false},
        {"a value of 1.5 on one row", {{1.5, 1.5}}, false, true},
        {"NaN", {{nan, 0.0}, {0.0, 0.0}}, true, true},
    };
    for (const Case& c : cases) {
        mData m(imageOf(c.rows));
        // Without the second constructor argument both flags stay false, so false can also mean
        // that nothing was noted.
        EXPECT_FALSE(diffr(&m).xWithinOne || diffr(&m).yWithinOne) << c.what << ": not asked for";
        diffr d(&m, true);
        EXPECT_EQ(d.xWithinOne, c.x) << c.what;
        EXPECT_EQ(d.yWithinOne, c.y) << c.what;
        // Made again one map at a time, they note the same.
        d.DiffX(m.planes[0], m.planes[1], m.planes[2]);
        d.DiffY(m.planes[0], m.planes[1], m.planes[2]);
        EXPECT_EQ(d.xWithinOne, c.x) << c.what;
        EXPECT_EQ(d.yWithinOne, c.y) << c.what;
    }
}

TEST(Diffr, ReportsMissingInput) {
    CLogCapture log;
    // A null picture is reported by the constructor, and getAbs then reports again through DiffB
    // and returns null.
    diffr empty(nullptr);
    EXPECT_EQ(empty.getAbs(), nullptr);
    EXPECT_TRUE(empty.failed);
    mData incomplete(uint16_t(2), uint16_t(2));
    free_btm(incomplete.planes[0], 2);
    incomplete.planes[0] = nullptr;
    // The picture itself is not null, so the constructor goes on, and DiffX and DiffY each report
    // the missing plane and leave their map null.
    diffr partial(&incomplete);
    EXPECT_EQ(partial.xDiff, nullptr);
    EXPECT_EQ(partial.yDiff, nullptr);
    partial.error();
    const std::string p = "Error in DoraZeduza/diffr_lib: ";
    EXPECT_EQ(log.err.str(), p + "constructor (1) got NULL arguments.\n" + p + "DiffB: got NULL arguments\n" + p +
                                 "DiffX: got NULL arguments.\n" + p + "DiffY: got NULL arguments.\n" + p +
                                 "Error in diffr module.\n");
}
