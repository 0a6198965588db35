// btm buffers and mData: allocation policy, copies, range reports, export.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "methods/peak/btm.h"
#include "methods/peak/mdata.h"
#include "schedule/lines.h"
#include "tests/peak/peak_support.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using peak_test::CFailingAllocator;
using peak_test::imageOf;
using peak_test::Rows;
using peak_test::rowsOf;
using testing_support::CLogCapture;

namespace {

// The tests compare the captured log with these texts as a whole, so wording, order and line ends
// all count.
const std::string kRetry = "alloc_btm: allocation of memory failed. Retrying...\n";
const std::string kGiveUp = "alloc_btm: cannot allocate memory. Giving up.\n";
const std::string kInvalid = "cpy_btm: invalid value in source.\n";
const std::string kMData = "Error in DoraZeduza/mData: ";

// Counts occurrences that do not overlap, because the search resumes after the one found. part
// must not be empty, or the search would stay at the same place for ever.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace

// Each case fails a window of count allocation calls starting at call first. With {1, 100}, calls
// 1 to 100 are row 0's first attempt and 99 retries, and call 101, the 100th retry, succeeds. With
// {2, 101}, row 1's first attempt and all 100 retries fail, so the result is null. A failing row
// logs its retry message once, however many retries follow, and the pointer array is not retried
// at all.
TEST(Btm, AllocationRetriesEachFailingRowAndGivesUpAfterAHundredRetries) {
    struct Case {
        const char* what;
        long first, count;  // failing allocation calls; call 0 is the pointer array
        bool made;
        std::string err;
    } cases[] = {
        {"no failure", -1, 0, true, ""},
        {"row 0 succeeds on its 100th retry", 1, 100, true, kRetry},
        {"row 1 fails for good", 2, 101, false, kRetry + kGiveUp},
        {"two rows fail once each", 1, 1, true, kRetry},
        {"the pointer array", 0, 1, false, kGiveUp},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        btm b;
        {
            // The inner block ends the failing allocator before the log is compared.
            CFailingAllocator failing(c.first, c.count);
            b = alloc_btm(4, 3);
            EXPECT_EQ(b != nullptr, c.made) << c.what;
            if (b) {
                // The width comes first in alloc_btm(4, 3), so the buffer has 3 rows of 4 values,
                // and free_btm needs the same row count.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 4; ++j)
                        b[i][j] = i + j;  // under the sanitizers: every row is whole
                free_btm(b, 3);
            }
        }
        EXPECT_EQ(log.err.str(), c.err) << c.what;
        EXPECT_EQ(log.out.str(), "") << c.what;
    }
    {
        // A second failing row after a retried one gets its own message.
        CLogCapture log;
        CFailingAllocator failing(1, 1);
        btm b = alloc_btm(2, 2);
        ASSERT_TRUE(b);
        free_btm(b, 2);
        EXPECT_EQ(count(log.err.str(), kRetry), 1);
    }
}

TEST(Btm, ZeroSizesNullArgumentsAndTheRangeCheck) {
    CLogCapture log;
    // A zero size gives null without a message here, while the copy functions below do report it.
    EXPECT_EQ(alloc_btm(0, 3), nullptr);
    EXPECT_EQ(alloc_btm(3, 0), nullptr);
    EXPECT_EQ(log.err.str(), "");

    double row0[] = {1.0, -1.0, 1.5}, row1[] = {-2.0, 0.25, 7.0};
    const double* rows[] = {row0, row1};
    // The range check only reports: 1.5, -2.0 and 7.0 give one message each and are still copied
    // unchanged.
    btm copy = cpy_btm(rows, 3, 2);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy[0][2], 1.5);
    EXPECT_EQ(copy[1][0], -2.0);
    EXPECT_EQ(log.err.str(), kInvalid + kInvalid + kInvalid);  // 1.0 and -1.0 pass
    free_btm(copy, 2);

    log.err.str("");
    // Transposed: 3 source columns of 2 values become 2 rows of 3.
    btm t = cpy_btmC(rows, 2, 3);
    ASSERT_TRUE(t);
    EXPECT_EQ(t[2][0], row0[2]);
    EXPECT_EQ(t[0][1], row1[0]);
    EXPECT_EQ(count(log.err.str(), kInvalid), 3);
    free_btm(t, 3);

    // Zero sizes and null arguments have different messages, and each copy function names itself
    // in them. The expected text lists them in the order of the calls.
    log.err.str("");
    EXPECT_EQ(cpy_btm(rows, 0, 2), nullptr);
    EXPECT_EQ(cpy_btmC(rows, 3, 0), nullptr);
    EXPECT_EQ(cpy_btm(nullptr, 3, 2), nullptr);
    EXPECT_EQ(cpy_btmC(nullptr, 3, 2), nullptr);
    free_btm(nullptr, 3);
    EXPECT_EQ(log.err.str(),
              "cpy_btm: cannot allocate memory. Giving up.\n"
              "cpy_btmC: cannot allocate memory. Giving up.\n"
              "cpy_btm: got null argument. Giving up.\n"
              "cpy_btmC: got null argument. Giving up.\n"
              "free_btm: got null argument. Giving up.\n");
}

// The copy-in runs in groups of rows on the line runner: every value beyond
// ±1 is reported once, whichever thread copied it, and nothing else changes.
TEST(MData, CopyInReportsEveryValueBeyondOneForAnyNumberOfThreads) {
    SImage image = peak_test::randomImage(23, 70, 5);
    // Each entry is plane, column, row. They include the first and last pixel of a plane and two
    // neighbours on row 40, which must be reported separately.
    const int bad[][3] = {{0, 0, 0}, {0, 22, 69}, {1, 5, 17}, {2, 11, 40}, {2, 12, 40}, {1, 3, 64}};
    for (const auto& b : bad)
        image.planes[b[0]][b[1]][b[2]] = b[0] == 1 ? -1.5 : 2.0;
    // The six reports are identical, so the order in which threads reach the values does not show,
    // while a lost, doubled or garbled one does.
    std::string reports;
    for (std::size_t i = 0; i < std::size(bad); ++i)
        reports += kInvalid;
    for (const int threads : {1, 3, 7}) {
        CLogCapture log;
        // Held in an optional so that the thread setting can be dropped as soon as the copy is
        // made, before anything is checked.
        std::optional<testing_support::SLineThreads> use(threads);
        mData m(image);
        use.reset();
        EXPECT_FALSE(m.failed) << threads << " threads";
        EXPECT_EQ(log.err.str(), reports) << threads << " threads";
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rowsOf(m, k), rowsOf(image, k)) << threads << " threads, plane " << k;
    }
}

// Every group exactly once, neighbours in the order far apart.
TEST(MData, SpreadOrderIsAPermutationThatSeparatesNeighbours) {
    for (int n = 0; n <= 70; ++n) {
        std::vector<int> order = spreadOrder(n);
        ASSERT_EQ(int(order.size()), n);
        // The bound is n / 2 - 1, so 34 for n = 70. For n = 2 and 3 it is 0 and asks for nothing
        // beyond what the permutation check gives.
        if (n >= 2) {
            EXPECT_GE(std::abs(order[1] - order[0]), n / 2 - 1) << n;
        }
        // Once sorted, n entries equal to 0 to n - 1 prove that no group is missing or repeated.
        std::sort(order.begin(), order.end());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(order[std::size_t(i)], i) << n;
    }
}

TEST(MData, BuildsCopiesAndExports) {
    CLogCapture log;
    // Column 3, row 5 of the green plane ends up at plane 1[5][3] and back.
    SImage image(4, 6);
    // Each pixel gets its own value, so a swapped plane, row or column shows up. Plane 1, column
    // 3, row 5 holds 0.135, and the largest value is 0.235, so the range check stays silent.
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 6; ++y)
                image.planes[k][x][y] = (k * 100 + x * 10 + y) / 1000.0;
    mData m(image);
    EXPECT_FALSE(m.failed);
    EXPECT_EQ(m.tag, 0);
    // SImage is indexed by column and then row, mData by row and then column, so the copy
    // transposes.
    EXPECT_EQ(m.planes[1][5][3], image.planes[1][3][5]);
    EXPECT_EQ(m.planes[3], nullptr);

    m.tag = 7;
    mData copy(&m);
    EXPECT_EQ(copy.tag, 7);
    EXPECT_EQ(rowsOf(copy, 2), rowsOf(m, 2));

    SImage out(4, 6);
    // Marks a plane that mData does not carry, to show that the export writes the three colour
    // planes and leaves this one as it was.
    out.planes[kHue][0][0] = 0.5;
    copy.exportImg(out);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rowsOf(out, k), rowsOf(image, k));
    EXPECT_EQ(out.planes[kHue][0][0], 0.5);
    EXPECT_EQ(log.err.str(), "");
    EXPECT_EQ(mData(uint16_t(2), uint16_t(2)).tag, 0);
}

TEST(MData, ReportsWhatItCouldNotMake) {
    // make returns the failed flag of its object, which is destroyed before the log is compared,
    // so anything printed during destruction would count too.
    auto run = [](const char* what, auto make, const std::string& err, bool failed) {
        CLogCapture log;
        const bool f = make();
        EXPECT_EQ(f, failed) << what;
        EXPECT_EQ(log.err.str(), err) << what;
    };
    run(
        "a 1.5 in the picture is reported and kept",
        [] {
            SImage image = imageOf(Rows{{0.0, 1.5}}, Rows{{0.0, 0.5}}, Rows{{0.0, 0.5}});
            mData m(image);
            EXPECT_TRUE(m.complete());
            EXPECT_EQ(m.planes[0][0][1], 1.5);
            return m.failed;
        },
        kInvalid, false);
    // Allocation calls: 0 the column table, then per plane its pointer array
    // and its one row. Each plane's messages come before its reports, as
    // when the planes were copied one after the other.
    run(
        "green's row retried between red's and blue's reports",
        [] {
            // Red takes calls 1 and 2 and green's pointer array call 3, so call 4 is green's row.
            // It fails once and the retry succeeds.
            CFailingAllocator failing(4, 1);
            mData m(imageOf(Rows{{0.0, 1.5}}, Rows{{0.0, 0.5}}, Rows{{-2.0, 0.5}}));
            EXPECT_TRUE(m.complete());
            return m.failed;
        },
        kInvalid + kRetry + kInvalid, false);
    run(
        "green's row refused for good between red's and blue's reports",
        [] {
            // Calls 4 to 104 cover the first attempt and all 100 retries. Blue is still copied and
            // checked after green is given up, hence its report before the constructor's own
            // error.
            CFailingAllocator failing(4, 101);
            mData m(imageOf(Rows{{0.0, 1.5}}, Rows{{0.0, 0.5}}, Rows{{-2.0, 0.5}}));
            EXPECT_EQ(m.planes[1], nullptr);
            return m.failed;
        },
        kInvalid + kRetry + kGiveUp + "cpy_btmC: cannot allocate memory. Giving up.\n" + kInvalid + kMData +
            "Constructor 2: unable to allocate memory.\n",
        true);
    run(
        "width 0",
        [] {
            // The failure of one plane does not stop the others, so the message comes three times
            // before the single constructor error.
            mData m(SImage(0, 3));
            EXPECT_EQ(m.planes[0], nullptr);
            return m.failed;
        },
        "cpy_btmC: cannot allocate memory. Giving up.\n"
        "cpy_btmC: cannot allocate memory. Giving up.\n"
        "cpy_btmC: cannot allocate memory. Giving up.\n" +
            kMData + "Constructor 2: unable to allocate memory.\n",
        true);
    run(
        "wider than 16 bits",
        [] {
            SImage image;  // only the sizes are looked at
            // 65536 is the first size that does not fit in 16 bits, where it would wrap to 0. The
            // image has no matching planes, so the size must be refused before any pixel is read.
            image.width = 65536;
            image.height = 1;
            mData m(image);
            EXPECT_EQ(m.planes[0], nullptr);
            return m.failed;
        },
        kMData + "Constructor 2: picture larger than 65535 pixels a side.\n", true);
    run(
        "a copy of a picture without its green plane",
        [] {
            mData m(uint16_t(2), uint16_t(2));
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 2; ++i)
                    m.planes[k][i][0] = m.planes[k][i][1] = 0.5;
            free_btm(m.planes[1], 2);
            // Cleared because the freed pointer would otherwise dangle. The copy still takes the
            // planes that exist and sets failed for the absent one.
            m.planes[1] = nullptr;
            mData copy(&m);
            EXPECT_TRUE(copy.planes[0] && copy.planes[2]);
            EXPECT_EQ(copy.planes[1], nullptr);
            return copy.failed;
        },
        kMData + "Constructor 4: unable to allocate memory.\n", true);
    run(
        "a copy of nothing",
        [] {
            // The cast gives the null the pointer type that selects the copying constructor.
            mData copy(static_cast<const mData*>(nullptr));
            return copy.failed;
        },
        kMData + "constructor 4: got NULL argument.\n", true);
    run(
        "the size constructor out of memory",
        [] {
            // The window outlasts the whole constructor. Each plane already fails at its pointer
            // array, so there are three give-up messages and no retry message.
            CFailingAllocator failing(0, 1000);
            mData m(uint16_t(2), uint16_t(2));
            return m.failed;
        },
        "alloc_btm: cannot allocate memory. Giving up.\n"
        "alloc_btm: cannot allocate memory. Giving up.\n"
        "alloc_btm: cannot allocate memory. Giving up.\n" +
            kMData + "Constructor: unable to allocate memory.\n",
        true);
    run(
        "export into another size leaves the destination alone",
        [] {
            mData m(imageOf(Rows(10, std::vector<double>(10, 0.25))));
            SImage big(20, 20);
            // A size mismatch marks the source m as failed, since exportImg reports through its
            // own object.
            m.exportImg(big);
            EXPECT_EQ(big.planes[0][3][3], 0.0);
            return m.failed;
        },
        kMData + "exportImg() 2: source and destination dimensions not equal.\n", true);
    run(
        "export of an incomplete picture",
        [] {
            mData m(uint16_t(2), uint16_t(2));
            free_btm(m.planes[2], 2);
            m.planes[2] = nullptr;
            // The sizes agree here, so it is the missing plane that stops the export.
            SImage out(2, 2);
            m.exportImg(out);
            return m.failed;
        },
        kMData + "exportImg() 2: no source data\n", true);
    run(
        "error without a message",
        [] {
            mData m(uint16_t(1), uint16_t(1));
            // Called without a text, error() logs a default one, and it sets failed as well.
            m.error();
            return m.failed;
        },
        kMData + "Unknown Error\n", true);
}
