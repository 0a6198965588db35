/*
 * Checks ddaConvertLayer against a plain row-by-row version of the same algorithm, at several
 * thread counts and for both enlargements and reductions. Equality is exact, because the reference
 * only copies samples.
 */
#include <gtest/gtest.h>

#include <vector>

#include "methods/dda/dda.h"
#include "schedule/lines.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using testing_support::CLogCapture;

namespace {

// The straight reading: source rows in order, each expanded into a row of
// copies and written over every destination row its accumulator emits, both
// indices wrapping around.
void ddaStraight(const SLayer& src, SLayer& dst) {
    const long double x = (long double)dst.width / (long double)src.width;
    // Source pixels per destination pixel in truncated thousandths, taken from the widths and used
    // for the rows too. It must not be 0, which a zoom above 1000 would give, or the loops would
    // never end.
    const long long step = (long long)((1.0L / x) * 1000.0L);
    std::vector<double> row;
    long long rowAcc = 0, dstRow = 0;
    for (int i = 0; i < src.height; ++i) {
        rowAcc -= 1000;
        row.clear();
        long long colAcc = 0;
        // At step 333 the accumulator runs -1000, -667, -334, -1, 332, which makes four copies of
        // a pixel. For 4 to 12 columns that gives 16 entries, so the last four wrap around and
        // overwrite columns 0 to 3.
        for (int k = 0; k < src.width; ++k)
            for (colAcc -= 1000; colAcc < 0; colAcc += step)
                row.push_back(src[k][i]);
        while (rowAcc < 0) {
            rowAcc += step;
            const int y = int(dstRow % dst.height);
            for (std::size_t m = 0; m < row.size(); ++m)
                dst[int(m % std::size_t(dst.width))][y] = row[m];
            ++dstRow;
        }
    }
}

}  // namespace

TEST(DdaByColumns, EqualsTheRowByRowReadingForAnyThreadCount) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {
        {4, 2, 12, 6},      {3, 20, 5, 35},    {100, 70, 200, 140}, {130, 90, 227, 157},
        {200, 150, 99, 75}, {7, 300, 21, 900}, {1, 1, 5, 5},        {90, 3, 270, 9},
    };
    for (const Case& c : cases) {
        // The heights are below 1000, so each sample is distinct and a wrong source index shows.
        SLayer src(c.sw, c.sh);
        for (int x = 0; x < c.sw; ++x)
            for (int y = 0; y < c.sh; ++y)
                src[x][y] = x * 1000 + y + 1;
        SLayer want(c.dw, c.dh);
        ddaStraight(src, want);
        for (const int threads : {1, 2, 5}) {
            testing_support::SLineThreads use(threads);
            CLogCapture quiet;
            SLayer got(c.dw, c.dh);
            ASSERT_TRUE(ddaConvertLayer(src, got));
            for (int x = 0; x < c.dw; ++x)
                for (int y = 0; y < c.dh; ++y)
                    ASSERT_EQ(got[x][y], want[x][y]) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " at "
                                                     << x << "," << y << ", " << threads << " threads";
        }
    }
}
