// SimplePeak: the peak tests, the two filters and the joined map.

#include <gtest/gtest.h>

#include "methods/peak/simple_peak.h"
#include "tests/peak/peak_support.h"
#include "tests/support/support.h"

using peak_test::imageOf;
using peak_test::Rows;
using peak_test::rowsOf;
using testing_support::CLogCapture;

namespace {

// These tests run the peak detectors and the two filters on short hand-computed lines, then the
// whole finder on small pictures. A line travels as differences through a detector into a row of
// ones and zeros; the filters then clear marks in that row in place, judging them by the original
// values. The filter tests set the thresholds on a finished finder and call one filter directly,
// while the map tests rely on the constructor alone to do the work. Failures are judged by the
// logged text as well as the flags, so a log capture has to exist before the finder it watches.
typedef std::vector<double> Line;

// Peak rows of one line as FindRowPeaks marks it.
Line peaksOf(SimplePeak::detector_fn detector, const Line& values) {
    // The line must hold at least one value, because the last element of both d and out is written
    // unconditionally.
    const int n = int(values.size());
    Line d(n), out(n, 0.0);
    for (int j = 0; j + 1 < n; ++j)
        d[j] = values[j + 1] - values[j];
    // There is no step after the last value, so the previous difference is repeated; this gives a
    // detector looking one ahead from n - 2 something to read. A single value gets 0.
    d[n - 1] = n >= 2 ? d[n - 2] : 0.0;
    for (int j = 1; j <= n - 2; ++j)
        out[j] = detector(d.data(), j);
    // Both ends count as peaks whatever the detector says, so a line of one or two values comes
    // out as all ones without a detector call.
    out[0] = out[n - 1] = 1.0;
    return out;
}

const Line kRow = {0.2, 0.6, 0.3, 0.3, 0.9};  // differences 0.4, -0.3, 0, 0.6, 0.6

// A finder built on a one-row picture, filters and all off, to run one filter by hand.
struct SFinder {
    // Members are built in this order: the capture is in place before anything can log, and the
    // picture exists before finder receives its address.
    CLogCapture log;
    mData picture{imageOf(Rows{{0.5}})};
    SimplePeak finder{&picture, 1, 0, 0, 0};
};

}  // namespace

TEST(SimplePeak, PeakTests) {
    // Only j = 1 lies between differences of opposite sign, 0.4 and -0.3; at j = 2 and j = 3 one
    // of the pair is 0, which zero_cross does not count. The extra parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(peaksOf(&zero_cross, kRow), (Line{1, 1, 0, 0, 1}));
    EXPECT_EQ(peaksOf(&zero_detect, kRow), (Line{1, 1, 1, 1, 1}));
    // zero_detect row by row of its table; d is indexed j - 2 .. j + 1.
    struct Case {
        Line d;
        int j;
        double want;
    } cases[] = {
        {{0, -1, 1, 0}, 2, 1},  {{0, 1, 1, 0}, 2, 0},   {{-1, 0, 1, 0}, 2, 1},  {{1, 0, 1, 0}, 2, 0},
        {{0, 0, 1, 0}, 1, 0},   {{0, -1, -1, 0}, 2, 0}, {{0, 1, -1, 0}, 2, 1},  {{1, 0, -1, 0}, 2, 1},
        {{-1, 0, -1, 0}, 2, 0}, {{0, -1, 0, 0}, 2, 1},  {{0, -1, 0, -1}, 2, 0}, {{0, 1, 0, 0}, 2, 1},
        {{0, 1, 0, 1}, 2, 0},   {{0, 0, 0, 1}, 2, 1},   {{0, 0, 0, 0}, 2, 0},
    };
    for (const Case& c : cases) {
        // For j = 1 the pointer moves one on, so d[j - 2] is d[-1] and still lands on the first
        // stored value. The four numbers thus keep the same meaning for both values of j.
        const double* d = c.d.data() + (c.j == 2 ? 0 : 1);
        EXPECT_EQ(zero_detect(d, c.j), c.want) << "d " << c.d[0] << " " << c.d[1] << " " << c.d[2] << " " << c.d[3];
    }
    EXPECT_EQ(zero_cross(Line{-1, 0}.data(), 1), 0.0);  // zeros never make a peak
    EXPECT_EQ(peaksOf(&zero_cross, Line{0.3}), Line{1});
    EXPECT_EQ(peaksOf(&zero_detect, (Line{0.3, 0.1})), (Line{1, 1}));
}

TEST(SimplePeak, RemoveWeakPeaksThresholds) {
    // The peak of 0.6 stands 0.4 above the one at index 0 and 0.3 below the one at index 4. Both
    // steps exceed 0.25, so it stays; both fall short of 0.5, so it goes.
    for (const auto& c : {std::make_pair(0.25, Line{1, 1, 0, 0, 1}), std::make_pair(0.5, Line{1, 0, 0, 0, 1})}) {
        SFinder f;
        f.finder.removeThreshold = c.first;
        Line P = {1, 1, 0, 0, 1};
        f.finder.RemoveWeakPeaks(P.data(), kRow.data(), 5);
        EXPECT_EQ(P, c.second) << c.first;
    }
    // The peak at n - 2 is never looked at.
    SFinder f;
    f.finder.removeThreshold = 1.0;
    Line P = {1, 1, 1, 1};
    f.finder.RemoveWeakPeaks(P.data(), Line{0, 0, 0, 0}.data(), 4);
    EXPECT_EQ(P, (Line{1, 0, 1, 1}));
}

TEST(SimplePeak, MergeClosePeaksKeepsTheStrongestOfAGroup) {
    SFinder f;
    // Peaks 1 and 3 are two apart and only the stronger, 0.3, stays. Peak 4 is three away from
    // peak 1 and survives, although it is weaker than its neighbour at 3.
    f.finder.mergeDistance = 3;
    f.finder.mergeThreshold = 0.5;
    Line P = {1, 1, 0, 1, 1, 0, 0, 1};
    f.finder.MergeClosePeaks(P.data(), Line{0.0, 0.1, 0.0, 0.3, 0.2, 0.0, 0.0, 0.5}.data(), 8);
    EXPECT_EQ(P, (Line{1, 0, 0, 1, 1, 0, 0, 1}));
    // A peak beyond the threshold ends the group and is chosen.
    P = {1, 1, 1, 0, 0, 0, 0, 1};
    // The step from 0.1 to 0.9 is 0.8, over the threshold of 0.5, yet peak 1 is still dropped in
    // favour of peak 2.
    f.finder.MergeClosePeaks(P.data(), Line{0.0, 0.1, 0.9, 0, 0, 0, 0, 0}.data(), 8);
    EXPECT_EQ(P, (Line{1, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(SimplePeak, JoinedMaps) {
    CLogCapture log;
    // A pixel is expected to be 1 when its row or its column marks it, so the outer frame is
    // always 1 and pictures one pixel wide or high are all ones. Level 64 is a threshold of about
    // 0.251; level 0 in the zero_detect cases leaves the detector's marks as they are.
    struct Case {
        const char* what;
        Rows picture;
        int mode;
        uint16_t removeLevel;
        Rows want;
    } cases[] = {
        {"constant",
         Rows(4, Line(5, 0.4)),
         1,
         64,
         {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}}},
        {"three equal rows, zero_cross, 64",
         {kRow, kRow, kRow},
         1,
         64,
         {{1, 1, 1, 1, 1}, {1, 1, 0, 0, 1}, {1, 1, 1, 1, 1}}},
        {"zero_detect for mode 0", {kRow, kRow, kRow}, 0, 0, {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}},
        {"zero_detect for mode 2", {kRow, kRow, kRow}, 2, 0, {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}},
        {"zero_detect for mode -1", {kRow, kRow, kRow}, -1, 0, {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}},
        // Columns are filtered over their whole height: the column maximum
        // at row 1 differs by 0.1 from row 0 and goes, the one at row 4 stays.
        {"taller than wide",
         {{0, 0, 0}, {0.1, 0.1, 0.1}, {0, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0.5}, {0.2, 0.2, 0.2}, {0, 0, 0}},
         1,
         64,
         {{1, 1, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 0, 1}, {1, 1, 1}}},
        {"one pixel", {{0.3}}, 1, 64, {{1}}},
        {"one row", {{0.1, 0.9, 0.1}}, 1, 64, {{1, 1, 1}}},
        {"one column", {{0.1}, {0.9}, {0.1}}, 1, 64, {{1}, {1}, {1}}},
    };
    for (const Case& c : cases) {
        SimplePeak finder(imageOf(c.picture), c.mode, 0, 0, c.removeLevel);
        // The assertion ends the test here when there is no map, since the next lines dereference
        // it.
        ASSERT_TRUE(finder.peaks) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rowsOf(*finder.peaks, k), c.want) << c.what;
        EXPECT_FALSE(finder.failed) << c.what;
    }
    EXPECT_EQ(log.err.str(), "");
}

TEST(SimplePeak, ThresholdsAndFailures) {
    CLogCapture log;
    SimplePeak finder(imageOf(Rows{{0.5}}), 1, 3, 128, 64);
    // The comparison is exact, so the finder has to multiply the level by this very factor; 64
    // gives about 0.251.
    EXPECT_EQ(finder.removeThreshold, 64 * 0.00392156862745098);
    EXPECT_EQ(finder.mergeThreshold, 128 * 0.00392156862745098);
    EXPECT_EQ(finder.mergeDistance, 3);
    EXPECT_EQ(log.err.str(), "");

    // The cast makes the null a pointer to mData, which selects the constructor under test.
    SimplePeak none(static_cast<const mData*>(nullptr), 1, 0, 0, 64);
    EXPECT_TRUE(none.failed);
    EXPECT_EQ(none.peaks, nullptr);
    SImage wide;
    wide.width = 70000;
    wide.height = 2;
    SimplePeak tooWide(wide, 1, 0, 0, 64);
    EXPECT_TRUE(tooWide.failed);
    EXPECT_EQ(tooWide.peaks, nullptr);
    const std::string p = "Error in DoraZeduza/SimplePeak class: ";
    // Both failed finders write to the same log. The null pointer yields one line; the wide
    // picture yields the rest, because its construction carries on through the later stages and
    // each reports its missing input. The order of the lines is part of the check.
    EXPECT_EQ(log.err.str(),
              p + "Constructor: NULL argument received.\n" +
                  "Error in DoraZeduza/mData: Constructor 2: picture larger than 65535 pixels a side.\n" + p +
                  "Constructor 2: Construction of img failed.\n" +
                  "Error in DoraZeduza/diffr_lib: constructor (1) got NULL arguments.\n" + p +
                  "SPInit: Construction of diff failed.\n" + p + "FindPeaks: got NULL argument.\n" + p +
                  "CombinePeaks(): NULL arguments\n");
}
