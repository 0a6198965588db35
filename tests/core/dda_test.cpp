#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "base/log.h"
#include "methods/dda/dda.h"
#include "tests/support/support.h"

namespace {

// A plane whose value names its source pixel: 10 × column + row + 1.
SLayer numbered(int w, int h) {
    SLayer layer(w, h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            layer[x][y] = 10 * x + y + 1;
    return layer;
}

double id(int column, int row) {
    return 10 * column + row + 1;
}

using testing_support::CLogCapture;

}  // namespace

struct SDdaCase {
    const char* what;
    int srcW, srcH, dstW, dstH;
    std::vector<int> columns;  // source column behind each destination column
    std::vector<int> rows;     // source row behind each destination row (-1: never written)
};

void PrintTo(const SDdaCase& c, std::ostream* os) {
    *os << c.what;
}

class DdaMapping : public ::testing::TestWithParam<SDdaCase> {};

TEST_P(DdaMapping, EveryDestinationPixelComesFromTheRightSourcePixel) {
    const SDdaCase& c = GetParam();
    CLogCapture quiet;
    SLayer dst(c.dstW, c.dstH);
    ASSERT_TRUE(ddaConvertLayer(numbered(c.srcW, c.srcH), dst));
    for (int x = 0; x < c.dstW; ++x)
        for (int y = 0; y < c.dstH; ++y) {
            const double want = c.rows[y] < 0 ? 0.0 : id(c.columns[x], c.rows[y]);
            EXPECT_EQ(dst[x][y], want) << c.what << " at " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DdaMapping,
    ::testing::Values(
        SDdaCase{"factor 2: 2x2 blocks", 2, 2, 4, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},
        SDdaCase{"factor 1: a copy", 3, 2, 3, 2, {0, 1, 2}, {0, 1}},
        // 13 values a row: column 0 four times; the 13th (column 3) wraps onto
        // column 0. Seven rows: the seventh (row 1) wraps onto row 0.
        SDdaCase{"factor 3 wraps around", 4, 2, 12, 6, {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3}, {1, 0, 0, 0, 1, 1}},
        SDdaCase{"factor 1.5 on 3x3 (step 750)", 3, 3, 4, 4, {0, 0, 1, 2}, {0, 0, 1, 2}},
        // x = 5/3, step 600: 34 rows emitted, the last one never written.
        SDdaCase{"factor 1.75 leaves the last row", 3, 20, 5, 35, {0, 0, 1, 1, 2}, {0,  0,  1,  1,  2,  3,  3,  4,  4,
                                                                                    5,  6,  6,  7,  7,  8,  9,  9,  10,
                                                                                    10, 11, 12, 12, 13, 13, 14, 15, 15,
                                                                                    16, 16, 17, 18, 18, 19, 19, -1}},
        SDdaCase{"factor 0.5 keeps every other", 6, 4, 3, 2, {0, 2, 4}, {0, 2}},
        // Step 400 from 1/2.5 in extended precision: 399 would emit a sixth value.
        SDdaCase{"factor 2.5 (step 400)", 2, 1, 5, 2, {0, 0, 0, 1, 1}, {0, 0}},
        // Step 666: counts 2, 2 emit four values into three columns.
        SDdaCase{"factor 1.5 on 2x2 (step 666)", 2, 2, 3, 3, {1, 0, 1}, {1, 0, 1}}),
    [](const ::testing::TestParamInfo<SDdaCase>& test) { return "case" + std::to_string(test.index); });

TEST(Dda, WideRowsEmitMoreThanTheOldBufferHeld) {
    // Factor 3 on 1000 columns emits 3004 values a row; under the sanitizers
    // this also proves the row buffer is not overrun.
    CLogCapture quiet;
    SLayer src = numbered(1000, 1);
    SLayer dst(3000, 3);
    ASSERT_TRUE(ddaConvertLayer(src, dst));
    // Columns 0, 333, 666 and 999 repeat four times: the last four values
    // (column 999) wrap onto destination columns 0..3.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(dst[x][0], id(999, 0));
    EXPECT_EQ(dst[4][0], id(1, 0));
    EXPECT_EQ(dst[2999][0], id(998, 0));
}

TEST(Dda, RefusesWhatWouldLoopForeverOrDivideByZero) {
    CLogCapture quiet;
    struct Case {
        const char* what;
        int srcW, srcH, dstW, dstH;
    } cases[] = {
        {"empty destination", 4, 2, 0, 0},
        {"no rows", 4, 2, 8, 0},
        {"no columns", 4, 2, 0, 4},
        {"step 0 (x of 1000)", 1, 1, 1000, 1},
    };
    for (const Case& c : cases) {
        SLayer dst(c.dstW, c.dstH);
        EXPECT_FALSE(ddaConvertLayer(numbered(c.srcW, c.srcH), dst)) << c.what;
        for (int x = 0; x < dst.width; ++x)
            for (int y = 0; y < dst.height; ++y)
                ASSERT_EQ(dst[x][y], 0.0) << c.what;
    }
}

TEST(Dda, ProcessZoomsThreePlanesAndLogs) {
    CLogCapture log;
    SImage src(4, 2), dst(12, 6);
    for (int k = 0; k < kPlaneCount; ++k)
        src.planes[k] = numbered(4, 2);
    {
        CDdaMethod dda;
        EXPECT_STREQ(dda.getName(), "DDA");
        EXPECT_TRUE(dda.worksWithRGB());
        EXPECT_TRUE(dda.process(dst, src));
    }
    EXPECT_EQ(log.out.str(),
              "CDdaMethod\n"
              "Destination layer's dimensions: (12, 6).\n"
              "Destination layer's dimensions: (12, 6).\n"
              "Destination layer's dimensions: (12, 6).\n"
              "CDdaMethod::process ()\n"
              "~CDdaMethod\n");
    for (int k = kRed; k <= kBlue; ++k)
        EXPECT_EQ(dst.planes[k][1][1], id(0, 0));
    for (int k = kHue; k < kPlaneCount; ++k)
        EXPECT_EQ(dst.planes[k][1][1], 0.0) << "planes 3..5 are not touched";
}
