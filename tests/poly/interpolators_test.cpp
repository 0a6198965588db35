#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "methods/poly/interpolators.h"
#include "methods/poly/line_plan.h"
#include "tests/support/layers.h"

using testing_support::columnLayer;

namespace {

std::unique_ptr<CPolynomial> interpolator(EPolyKind kind, const SLayer& l, int index, bool alongColumn, int start,
                                          int count) {
    switch (kind) {
    case EPolyKind::kPolynomial:
        return std::make_unique<CPolyInt>(l, index, alongColumn, start, count);
    case EPolyKind::kAdvancedPolynomial:
        return std::make_unique<CAdvPolyInt>(l, index, alongColumn, start, count);
    case EPolyKind::kLagrange:
        break;
    }
    return std::make_unique<CLagrangeInt>(l, index, alongColumn, start, count);
}

const char* nameOf(EPolyKind k) {
    return k == EPolyKind::kPolynomial ? "poly" : k == EPolyKind::kAdvancedPolynomial ? "adv" : "lagrange";
}

constexpr EPolyKind kPoly = EPolyKind::kPolynomial, kAdv = EPolyKind::kAdvancedPolynomial,
                    kLagrange = EPolyKind::kLagrange;

struct SLineCase {
    std::vector<EPolyKind> kinds;
    std::vector<double> samples;
    std::vector<real> coefficients;  // empty: not checked
    int points;                      // values at j / points
    std::vector<double> values;
};

const SLineCase kLines[] = {
    {{kPoly, kAdv, kLagrange}, {0.3}, {}, 4, {0.3, 0.3, 0.3, 0.3}},
    {{kAdv}, {0.3}, {0.3L, 0, 0}, 4, {0.3, 0.3, 0.3, 0.3}},
    {{kPoly, kLagrange}, {0.2, 0.6}, {0.2L, 0.8L}, 4, {0.2, 0.4, 0.6, 0.8}},
    // Flat at both samples.
    {{kAdv}, {0.2, 0.6}, {0.2L, 0, 4.8L, -6.4L}, 4, {0.2, 0.4, 0.6, 0.2}},
    {{kPoly, kLagrange}, {0.2, 0.6, 0.4}, {0.2L, 2.1L, -2.7L}, 6, {0.2, 0.475, 0.6, 0.575, 0.4, 0.075}},
    // An even count: through every sample.
    {{kPoly, kAdv, kLagrange}, {0.2, 0.6, 0.4, 0.9}, {}, 4, {0.2, 0.6, 0.4, 0.9}},
    {{kPoly, kLagrange}, {0.2, 0.9}, {}, 4, {0.2, 0.55, 0.9, 1}},  // 1.25 clamped
};

}  // namespace

TEST(Interpolators, ExamplesOnBothReadings) {
    for (const SLineCase& c : kLines)
        for (EPolyKind kind : c.kinds) {
            const int n = int(c.samples.size());
            const SLayer l = columnLayer(c.samples);
            const std::unique_ptr<CPolynomial> p = interpolator(kind, l, 0, true, 0, -1);
            const std::string what = std::string(nameOf(kind)) + " through " + std::to_string(n) + " samples";
            EXPECT_EQ(p->samples, n) << what;
            EXPECT_EQ(p->rhs(), 0) << what;
            if (!c.coefficients.empty()) {
                ASSERT_EQ(p->size(), int(c.coefficients.size())) << what;
                for (int i = 0; i < p->size(); ++i)
                    EXPECT_NEAR(double(p->at(i)), double(c.coefficients[i]), 1e-15) << what << " coefficient " << i;
            }
            const CLineZoom fast(kind, n, c.points);
            std::vector<real> scratch(fast.scratchSize());
            std::vector<double> out(c.points);
            fast.zoomLines(1, l[0], 1, 0, out.data(), 1, 0, scratch.data());
            for (int j = 0; j < c.points; ++j) {
                const double straight = p->value(double(real(j) / real(c.points)));
                EXPECT_NEAR(straight, c.values[j], 1e-15) << what << " at " << j << "/" << c.points;
                EXPECT_EQ(out[j], straight) << what << " fast at " << j << "/" << c.points;
            }
        }
}

// With three samples the slope system is singular in exact arithmetic, but
// the pivot of its fourth step is a rounding residue, not zero, and the zero
// test has no tolerance: the coefficients come out huge, not 0.2, 2.7, -8.1,
// 14.85, -12.15.
TEST(Interpolators, AdvancedWithThreeSamplesKeepsTheResiduePivot) {
    const CAdvPolyInt p(columnLayer({0.2, 0.6, 0.4}), 0, true, 0, -1);
    ASSERT_EQ(p.size(), 5);
    real largest = 0;
    for (int i = 0; i < 5; ++i)
        largest = std::max(largest, fabsl(p.at(i)));
    EXPECT_GT(largest, 1e6L);
}

TEST(Interpolators, TakeTheLineTheyAreGiven) {
    SLayer plane(7, 5);
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 5; ++y)
            plane[x][y] = (x * 5 + y * 3) % 11 / 10.0;
    for (EPolyKind kind : {kPoly, kAdv, kLagrange}) {
        const auto down = interpolator(kind, plane, 3, true, 0, -1);
        EXPECT_EQ(down->samples, 5) << nameOf(kind);
        const auto across = interpolator(kind, plane, 2, false, 0, -1);
        EXPECT_EQ(across->samples, 7) << nameOf(kind);
        for (int k = 0; k < 5 && kind != kAdv; ++k)  // an odd count: the slope fit is huge
            EXPECT_NEAR(down->value(double(real(k) / 5)), plane[3][k], 1e-9) << nameOf(kind) << " row " << k;

        // Columns 2 to 4 of row 1, placed at 0, 1/3 and 2/3.
        const auto part = interpolator(kind, plane, 1, false, 2, 3);
        const auto same = interpolator(kind, columnLayer({plane[2][1], plane[3][1], plane[4][1]}), 0, true, 0, -1);
        EXPECT_EQ(part->samples, 3);
        ASSERT_EQ(part->size(), same->size());
        for (int i = 0; i < part->size(); ++i)
            EXPECT_EQ(part->at(i), same->at(i)) << nameOf(kind) << " coefficient " << i;
    }
}

// Lines this long overflow and meet 0 * infinity: the fast reading is
// checked on them too.
TEST(Interpolators, LongLinesGiveInfinitiesAndNaN) {
    std::vector<double> samples(128);
    for (int r = 0; r < 128; ++r)
        samples[r] = r * 37 % 256 / 255.0;
    const SLayer l = columnLayer(samples);
    for (EPolyKind kind : {kPoly, kAdv}) {
        const auto p = interpolator(kind, l, 0, true, 0, -1);
        int infinite = 0, nan = 0;
        for (int i = 0; i < p->size(); ++i) {
            infinite += std::isinf(p->at(i));
            nan += std::isnan(p->at(i));
        }
        EXPECT_GT(infinite, 0) << nameOf(kind);
        EXPECT_GT(nan, 0) << nameOf(kind);
    }
}

// Tables beyond what memory holds are refused before anything is allocated;
// the run pipeline reports the exception.
TEST(Interpolators, FastTablesRefuseLinesBeyondMemory) {
    for (EPolyKind kind : {kPoly, kAdv, kLagrange}) {
        EXPECT_THROW(CLineZoom(kind, 100000, 2), std::length_error) << nameOf(kind);
        EXPECT_THROW(CLineZoom(kind, 2, 1 << 30), std::length_error) << nameOf(kind);
    }
}

// Lines zoomed together give each line exactly what the straight reading
// gives it, for every batch size and lane remainder, also where the
// coefficients are infinite or NaN; the lines lie both ways a plane holds
// them.
TEST(Interpolators, BatchedLinesEqualTheStraightReading) {
    struct SCase {
        int samples, points;
    };
    const SCase cases[] = {{1, 3}, {2, 5}, {3, 3}, {7, 11}, {40, 60}, {128, 130}};
    for (EPolyKind kind : {kPoly, kAdv, kLagrange})
        for (const SCase& c : cases) {
            const CLineZoom zoom(kind, c.samples, c.points);
            const int lines = CLineZoom::kBatch;
            // Line b is column b of `down`; read across, the same values are
            // rows: line b's sample k at k * lines + b.
            SLayer down(lines, c.samples);
            std::vector<double> across(std::size_t(lines) * c.samples);
            for (int b = 0; b < lines; ++b)
                for (int k = 0; k < c.samples; ++k) {
                    const double v = double((b * 131 + k * 71 + k * k) % 256) / 255.0;
                    down[b][k] = v;
                    across[std::size_t(k) * lines + b] = v;
                }
            std::vector<double> straight(std::size_t(lines) * c.points);
            for (int b = 0; b < lines; ++b) {
                const std::unique_ptr<CPolynomial> p = interpolator(kind, down, b, true, 0, -1);
                for (int j = 0; j < c.points; ++j)
                    straight[std::size_t(b) * c.points + j] = p->value(double(real(j) / real(c.points)));
            }
            std::vector<real> scratch(zoom.scratchSize());
            for (int count = 1; count <= lines; ++count) {
                const std::string what = std::string(nameOf(kind)) + ", " + std::to_string(c.samples) + " to " +
                                         std::to_string(c.points) + ", " + std::to_string(count) + " lines";
                std::vector<double> columns(std::size_t(lines) * c.points, -1), rows(columns.size(), -1);
                zoom.zoomLines(count, down[0], 1, c.samples, columns.data(), 1, c.points, scratch.data());
                zoom.zoomLines(count, across.data(), lines, 1, rows.data(), lines, 1, scratch.data());
                for (int b = 0; b < count; ++b)
                    for (int j = 0; j < c.points; ++j) {
                        const double want = straight[std::size_t(b) * c.points + j];
                        EXPECT_EQ(columns[std::size_t(b) * c.points + j], want)
                            << what << ", line " << b << " at " << j;
                        EXPECT_EQ(rows[std::size_t(j) * lines + b], want) << what << ", line " << b << " at " << j;
                    }
                if (count < lines) {
                    EXPECT_EQ(columns[std::size_t(count) * c.points], -1) << what << ": wrote past its lines";
                }
            }
        }
}
