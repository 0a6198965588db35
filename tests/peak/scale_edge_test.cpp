// ScaleEdge: the examples, constant pictures, odd sizes and factors, the
// shared reading against the pixel-by-pixel one, and the reading straight
// into the destination against the result map.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "methods/peak/scale_edge.h"
#include "run/pipeline.h"
#include "tests/peak/peak_support.h"
#include "tests/support/layers.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using peak_test::CFailingAllocator;
using peak_test::imageOf;
using peak_test::randomImage;
using peak_test::Rows;
using peak_test::rowsOf;
using testing_support::CLogCapture;
using testing_support::sameBits;
using testing_support::SLineThreads;

namespace {

// Every pixel of the scaler's result against countValue, the reading of one
// pixel at a time; the count of pixels whose bits differ.
long differingFromStraight(ScaleEdge& s) {
    long differing = 0;
    for (int p = 0; p < 3; ++p)
        for (uint16_t y = 0; y < s.dstHeight; ++y)
            for (uint16_t x = 0; x < s.dstWidth; ++x) {
                const double want =
                    s.countValue(s.src->planes[p], s.diff->xDiff->planes[p], s.diff->yDiff->planes[p], x, y);
                differing += !sameBits(s.result->planes[p][y][x], want);
            }
    return differing;
}

}  // namespace

TEST(ScaleEdge, TheExampleRows) {
    CLogCapture log;
    const double f = 1 / (1 + std::exp(-3.0));
    const double g = 1 / (1 + std::exp(-6 * std::sqrt(0.4)));
    struct Case {
        const char* what;
        Rows source;
        int w, h;
        std::vector<double> row;  // every destination row
    } cases[] = {
        // Column 2 keeps source pixel 1: index 1 takes itself as neighbour.
        {"0 1 1 to 6 x 4", {{0.0, 1.0, 1.0}, {0.0, 1.0, 1.0}}, 6, 4, {0.0, (1 - f) / 2, 1.0, 1.0, 1.0, 1.0}},
        {"0.2 0.4 0.8 at equal size",
         {{0.2, 0.4, 0.8}, {0.2, 0.4, 0.8}},
         3,
         2,
         {0.2, 0.4, ((0.8 * g + 0.4 * (1 - g)) + 0.8) / 2}},
    };
    for (const Case& c : cases) {
        ScaleEdge s(imageOf(c.source), SImage(c.w, c.h), kEdgeSteepness);
        ASSERT_TRUE(s.result) << c.what;
        for (int k = 0; k < 3; ++k)
            for (const auto& row : rowsOf(*s.result, k))
                for (int x = 0; x < c.w; ++x)
                    EXPECT_NEAR(row[x], c.row[x], 1e-15) << c.what << " column " << x;
        EXPECT_FALSE(s.failed);
    }
    EXPECT_NEAR((1 - f) / 2, 0.0237, 5e-5);
    EXPECT_NEAR(((0.8 * g + 0.4 * (1 - g)) + 0.8) / 2, 0.7956, 5e-5);
    EXPECT_EQ(log.err.str(), "");
}

TEST(ScaleEdge, WhatGetEFinds) {
    CLogCapture log;
    ScaleEdge s(imageOf(Rows(2, {0.0, 1.0, 1.0})), SImage(6, 4), kEdgeSteepness);
    struct Case {
        uint16_t x, y;
        uint16_t cx, cy, dx, dy, rx, ry;
        double lx, ly;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.5},  // t = 0: to the left, and index 0 keeps itself
        {1, 1, 0, 0, 1, 1, 0, 0, 0.5, 0.5}, {2, 2, 1, 1, 1, 1, 1, 1, 0.5, 0.5},  // index 1 keeps itself
        {4, 3, 2, 1, 1, 1, 1, 1, 0.5, 0.5}, {5, 3, 2, 1, 2, 1, 2, 1, 0.5, 0.5},  // the last index keeps itself
    };
    for (const Case& c : cases) {
        s.getE(c.x, c.y);
        EXPECT_EQ(s.dC.x, c.cx) << c.x;
        EXPECT_EQ(s.dC.y, c.cy) << c.y;
        EXPECT_EQ(s.dD.x, c.dx) << c.x;
        EXPECT_EQ(s.dD.y, c.dy) << c.y;
        EXPECT_EQ(s.dR.x, c.rx) << c.x;
        EXPECT_EQ(s.dR.y, c.ry) << c.y;
        EXPECT_EQ(s.l.x, c.lx) << c.x;
        EXPECT_EQ(s.l.y, c.ly) << c.y;
    }
    EXPECT_EQ(s.getNeighbour(3, 7, 10, 2.0), 4);  // t = 4 > 3
    EXPECT_EQ(s.getNeighbour(3, 6, 10, 2.0), 2);  // t = 3
    EXPECT_EQ(s.getNeighbour(9, 19, 10, 2.0), 9);
    EXPECT_EQ(s.weight(0.3, 0.3, 0.0, 0.0), 0.3 * 0.5 + 0.3 * 0.5);
    EXPECT_EQ(s.weight(1.0, 0.0, 0.25, 1.0), 0.5);  // at the pixel's edge, half and half
    EXPECT_EQ(log.err.str(), "");
}

TEST(ScaleEdge, ConstantPicturesStayConstant) {
    CLogCapture log;
    for (double v : {0.0, 0.4, 1.0})
        for (double factor : {0.5, 1.0, 2.0, 3.0}) {
            const SSize size = destinationSize(factor, 6, 4);
            ScaleEdge s(imageOf(Rows(4, std::vector<double>(6, v))), SImage(size.width, size.height), kEdgeSteepness);
            ASSERT_TRUE(s.result);
            for (int k = 0; k < 3; ++k)
                for (const auto& row : rowsOf(*s.result, k))
                    for (double got : row)
                        EXPECT_EQ(got, v) << v << " x" << factor;
        }
    // Equal rows: the vertical blend gives the source pixel back.
    ScaleEdge s(imageOf(Rows(3, {0.1, 0.7, 0.2, 0.9})), SImage(8, 6), kEdgeSteepness);
    s.getE(3, 2);
    EXPECT_EQ(s.weight(0.7, 0.7, 0.0, s.l.y), 0.7);
    EXPECT_EQ(log.err.str(), "");
}

// The shared reading gives the bits of the pixel-by-pixel reading over
// sizes (1 × 1, lines, primes) and factors from 0.3 to 7; under the
// sanitizers this also shows that no index leaves the planes.
TEST(ScaleEdge, SharedReadingEqualsThePixelByPixelOne) {
    CLogCapture log;
    const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {3, 2}, {5, 7}, {13, 11}, {31, 2}};
    const double factors[] = {0.3, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0, 3.7, 7.0};
    unsigned seed = 1;
    for (const auto& wh : sizes)
        for (double factor : factors) {
            const SSize size = destinationSize(factor, wh[0], wh[1]);
            if (size.width == 0 || size.height == 0)
                continue;
            ScaleEdge s(randomImage(wh[0], wh[1], seed++), SImage(size.width, size.height), kEdgeSteepness);
            ASSERT_TRUE(s.result && !s.failed) << wh[0] << "x" << wh[1] << " x" << factor;
            ASSERT_TRUE(s.ScaleShared()) << wh[0] << "x" << wh[1] << " x" << factor;
            EXPECT_EQ(differingFromStraight(s), 0) << wh[0] << "x" << wh[1] << " x" << factor;
        }
    EXPECT_EQ(log.err.str(), "");
}

TEST(ScaleEdge, ValuesBeyondOneAreReportedAndScaledPixelByPixel) {
    CLogCapture log;
    mData source(imageOf(Rows{{0.0, 1.5, 0.5}, {0.5, 0.5, 0.5}}));
    ScaleEdge s(&source, 6, 4, kEdgeSteepness);
    ASSERT_TRUE(s.result);
    EXPECT_TRUE(s.failed);
    EXPECT_FALSE(s.ScaleShared());
    const std::string err = log.err.str();
    EXPECT_NE(err.find("Error in ScaleEdge: weight(): s1 out of range, internal error.\n"), std::string::npos);
    EXPECT_NE(err.find("Error in ScaleEdge: weight(): df out of range, internal error.\n"), std::string::npos);
    EXPECT_NE(err.find("Error in ScaleEdge: countValue : xy out of range, internal error.\n"), std::string::npos);
    EXPECT_EQ(differingFromStraight(s), 0);
    EXPECT_EQ(source.planes[0][0][1], 1.5);  // borrowed: still there
}

// Values within ±1 whose differences are not: the difference checks can
// fire, so the pixel-by-pixel reading scales them, with its error lines.
TEST(ScaleEdge, DifferencesBeyondOneAreScaledPixelByPixel) {
    const Rows cases[] = {
        {{-0.8, 0.8, -0.8}, {-0.8, 0.8, -0.8}},  // horizontal
        {{-0.9, -0.9}, {0.9, 0.9}, {0.0, 0.0}},  // vertical
    };
    for (const Rows& rows : cases) {
        CLogCapture log;
        ScaleEdge s(imageOf(rows), SImage(7, 8), kEdgeSteepness);
        ASSERT_TRUE(s.result);
        EXPECT_TRUE(s.failed);
        EXPECT_FALSE(s.ScaleShared());
        EXPECT_NE(log.err.str().find("Error in ScaleEdge: weight(): df out of range, internal error.\n"),
                  std::string::npos);
        EXPECT_EQ(log.err.str().find("cpy_btm"), std::string::npos);
        EXPECT_EQ(differingFromStraight(s), 0);
    }
}

TEST(ScaleEdge, RefusesWhatItCannotScale) {
    CLogCapture log;
    struct Case {
        const char* what;
        SImage source;
        int w, h;
        const char* err;
    } cases[] = {
        {"empty destination", imageOf(Rows{{0.5}}), 0, 0,
         "Error in ScaleEdge: Constructor: empty destination. Giving up\n"},
        {"destination too wide", imageOf(Rows{{0.5}}), 65536, 1,
         "Error in ScaleEdge: Constructor: destination larger than 65535 pixels a side. Giving up\n"},
        {"empty source", SImage(0, 2), 2, 2,
         "cpy_btmC: cannot allocate memory. Giving up.\ncpy_btmC: cannot allocate memory. Giving up.\n"
         "cpy_btmC: cannot allocate memory. Giving up.\n"
         "Error in DoraZeduza/mData: Constructor 2: unable to allocate memory.\n"
         "Error in DoraZeduza/diffr_lib: DiffX: got NULL arguments.\n"
         "Error in DoraZeduza/diffr_lib: DiffY: got NULL arguments.\n"
         "Error in ScaleEdge: Constructor: Failed to create diff object. Giving up\n"},
    };
    for (Case& c : cases) {
        log.err.str("");
        SImage destination;  // only its size is read
        destination.width = c.w;
        destination.height = c.h;
        ScaleEdge s(c.source, destination, kEdgeSteepness);
        EXPECT_TRUE(s.failed) << c.what;
        EXPECT_EQ(s.getResult(), nullptr) << c.what;
        EXPECT_EQ(s.copyResult(), nullptr) << c.what;
        EXPECT_EQ(log.err.str(), c.err) << c.what;
    }
    log.err.str("");
    ScaleEdge none(nullptr, 2, 2, kEdgeSteepness);
    EXPECT_TRUE(none.failed);
    EXPECT_EQ(log.err.str(), "Error in ScaleEdge: Constructor 2: got NULL argument.\n");
}

TEST(ScaleEdge, ResultCopiesAndExport) {
    CLogCapture log;
    ScaleEdge s(randomImage(3, 2, 9), SImage(6, 4), kEdgeSteepness);
    std::unique_ptr<mData> copy(s.copyResult());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), s.getResult());
    SImage out(6, 4);
    s.exportScaled(out);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(rowsOf(out, k), rowsOf(*copy, k));
        EXPECT_EQ(rowsOf(*s.getResult(), k), rowsOf(*copy, k));
    }
    SImage wrong(5, 4);
    s.exportScaled(wrong);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(log.err.str(),
              "Error in DoraZeduza/mData: exportImg() 2: source and destination dimensions not equal.\n");
}

TEST(ScaleEdge, AnInternalErrorReportsAndStaysInsideThePlanes) {
    CLogCapture log;
    mData source(imageOf(Rows{{0.1, 0.5, 0.9}}));
    ScaleEdge s(&source, 6, 2, kEdgeSteepness);
    ASSERT_FALSE(s.failed);
    log.err.str("");
    s.srcWidth = 1;  // sizes that disagree with the planes
    const double v = s.countValue(source.planes[0], s.diff->xDiff->planes[0], s.diff->yDiff->planes[0], 5, 0);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.dC.x, 0);
    EXPECT_EQ(s.dD.x, 0);
    EXPECT_EQ(v, 0.1);
    EXPECT_EQ(log.err.str(),
              "Error in ScaleEdge: getE : dC out of range, internal error.\n2 0\n5 0\n2\n"
              "Error in ScaleEdge: getE : l out of range, internal error.\n");
}

namespace {

// Destination pixels of planes 0 to 2 whose bits differ from the scaler's
// result, and values of planes 3 to 5 that are not 0.
long differingFromResult(const SImage& into, const ScaleEdge& s) {
    long differing = 0;
    for (int k = 0; k < kPlaneCount; ++k)
        for (int x = 0; x < into.width; ++x)
            for (int y = 0; y < into.height; ++y)
                differing +=
                    k < 3 ? !sameBits(into.planes[k][x][y], s.result->planes[k][y][x]) : into.planes[k][x][y] != 0.0;
    return differing;
}

}  // namespace

// Straight into the destination, column by column, against the result map
// the constructor exports: sizes with lines of one pixel and primes, factors
// below and above 1, thread counts that split the columns unevenly, and with
// the scratch refused, one pixel at a time.
TEST(ScaleEdge, IntoTheDestinationGivesTheResultMapsBits) {
    CLogCapture log;
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {17, 13}, {40, 33}, {70, 3}};
    const double factors[] = {0.5, 1.0, 1.5, 2.0, 3.0, 7.0};
    unsigned seed = 5;
    for (const auto& wh : sizes)
        for (double factor : factors) {
            const SSize size = destinationSize(factor, wh[0], wh[1]);
            if (size.width == 0 || size.height == 0)
                continue;
            const SImage source = randomImage(wh[0], wh[1], seed++);
            const ScaleEdge reference(source, SImage(size.width, size.height), kEdgeSteepness);
            ASSERT_TRUE(reference.result && !reference.failed);
            for (int threads : {1, 2, 3, 7})
                for (bool scratch : {true, false}) {
                    const SLineThreads use(threads);
                    SImage into(size.width, size.height);
                    bool done;
                    {
                        // Its first two blocks are the tables, the next two the scratch.
                        const CFailingAllocator refusing(scratch ? -1 : 2, scratch ? 0 : 2);
                        done = ScaleEdge::scaleInto(source, into, kEdgeSteepness);
                        EXPECT_EQ(CFailingAllocator::failed(), scratch ? 0 : 2);
                    }
                    const std::string what = std::to_string(wh[0]) + "x" + std::to_string(wh[1]) + " x" +
                                             std::to_string(factor) + ", " + std::to_string(threads) + " threads" +
                                             (scratch ? "" : ", no scratch");
                    ASSERT_TRUE(done) << what;
                    EXPECT_EQ(differingFromResult(into, reference), 0) << what;
                }
        }
    EXPECT_EQ(log.err.str(), "");
}

// Whatever the pixel-by-pixel reading could report, and what the
// constructor refuses, is left to the constructor: nothing written or said.
TEST(ScaleEdge, IntoTheDestinationLeavesTheRestToTheConstructor) {
    CLogCapture log;
    struct Case {
        const char* what;
        SImage source;
        int w, h;
    } cases[] = {
        {"a value beyond 1", imageOf(Rows{{0.0, 1.5, 0.5}, {0.5, 0.5, 0.5}}), 6, 4},
        {"a NaN beside a value beyond 1", imageOf(Rows{{std::nan(""), -1.25}}), 4, 2},
        {"a horizontal difference beyond 1", imageOf(Rows{{-0.8, 0.8, -0.8}, {-0.8, 0.8, -0.8}}), 7, 8},
        {"a vertical difference beyond 1", imageOf(Rows{{-0.9, -0.9}, {0.9, 0.9}, {0.0, 0.0}}), 7, 8},
        {"the last column's difference", imageOf(Rows{{0.1, 0.2, -0.6, 0.6}}), 8, 2},
        {"empty destination", imageOf(Rows{{0.5}}), 0, 0},
        {"destination too wide", imageOf(Rows{{0.5}}), 65536, 1},
        {"empty source", SImage(0, 2), 2, 2},
    };
    for (Case& c : cases) {
        SImage destination(c.w, c.h);
        EXPECT_FALSE(ScaleEdge::scaleInto(c.source, destination, kEdgeSteepness)) << c.what;
        for (int k = 0; k < kPlaneCount; ++k)
            for (const auto& row : rowsOf(destination, k))
                for (double v : row)
                    ASSERT_EQ(v, 0.0) << c.what;
    }
    SImage destination(4, 4);
    EXPECT_FALSE(ScaleEdge::scaleInto(randomImage(2, 2, 1), destination, -1.0));
    EXPECT_EQ(log.err.str(), "");
    EXPECT_EQ(log.out.str(), "");
}

// Every allocation of the constructor's path refused in turn (for good,
// past the retries): it fails with nothing to export or, where the shared
// reading's scratch was refused, gives the very same result pixel by pixel.
TEST(ScaleEdge, TheResultMapFailsCleanlyWhereverMemoryRunsOut) {
    CLogCapture log;
    const SImage source = randomImage(5, 4, 11);
    long calls;
    SImage reference(10, 8);
    {
        const CFailingAllocator counting;
        ScaleEdge s(source, reference, kEdgeSteepness);
        ASSERT_TRUE(s.result && !s.failed);
        s.exportScaled(reference);
        calls = CFailingAllocator::calls();
    }
    ASSERT_GT(calls, 10);
    int recovered = 0;
    for (long n = 0; n < calls; ++n) {
        SImage destination(10, 8);
        const CFailingAllocator failing(n, 101);
        ScaleEdge s(source, destination, kEdgeSteepness);
        if (s.getResult())
            s.exportScaled(destination);
        if (s.failed) {
            EXPECT_EQ(s.getResult(), nullptr) << "failing call " << n;
            for (int k = 0; k < 3; ++k)
                for (const auto& row : rowsOf(destination, k))
                    for (double v : row)
                        ASSERT_EQ(v, 0.0) << "failing call " << n;
            continue;
        }
        ++recovered;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rowsOf(destination, k), rowsOf(reference, k)) << "failing call " << n;
    }
    EXPECT_GT(recovered, 0);
}
