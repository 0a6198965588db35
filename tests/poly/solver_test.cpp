/*
 * Checks the solving of square linear systems by elimination, and a recorded form of that
 * elimination. A table of small systems goes through CMatrix::solve() and is held against known
 * solutions, and a swap of two rows is read back. The last test fills a matrix and a plain array
 * with the same right-hand sides, solves the one, replays the plan on the other and compares the
 * results unknown by unknown.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "methods/poly/line_plan.h"
#include "methods/poly/matrix.h"

namespace {

struct SSystem {
    const char* name;
    std::vector<std::vector<real>> rows;  // coefficients, then the rhs last
    std::vector<real> solution;
    bool exact;  // else to rounding
};

// The singular case by hand: x + 2y = 1 and 3x + y = 2 give x = 0.6 and y = 0.2. The third row
// then keeps 3 - 0.6 - 0.2 = 2.2, which is what solution() reports for the unknown without a
// pivot.
const SSystem kSystems[] = {
    {"empty", {}, {}, true},
    {"divided", {{4, 2}}, {0.5L}, true},
    {"pivot one", {{1, 2}}, {2}, true},
    {"exchanged", {{1, 0, 3}, {1, 1, 5}}, {3, 2}, true},
    {"power system", {{1, 0, 7}, {1, 0.5L, 9}}, {7, 4}, true},
    // Column 2 is zero throughout: no pivot step for it, no error, and the
    // all-zero row keeps what is left on its right.
    {"singular", {{1, 2, 0, 1}, {3, 1, 0, 2}, {1, 1, 0, 3}}, {0.6L, 0.2L, 2.2L}, false},
};

}  // namespace

TEST(Matrix, SolvesTheTable) {
    for (const SSystem& s : kSystems) {
        const int n = int(s.rows.size());
        CMatrix m(n);
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < n; ++c)
                m.row(j).at(c) = s.rows[j][c];
            m.row(j).setRhs(s.rows[j][n]);
        }
        m.solve();
        const std::vector<real> x = m.solution();
        ASSERT_EQ(x.size(), s.solution.size()) << s.name;
        for (std::size_t c = 0; c < x.size(); ++c) {
            if (s.exact)
                EXPECT_EQ(x[c], s.solution[c]) << s.name << " unknown " << c;
            else
                EXPECT_NEAR(double(x[c]), double(s.solution[c]), 1e-15) << s.name << " unknown " << c;
        }
    }
}

TEST(Matrix, SwapExchangesCoefficientsAndRightHandSides) {
    CMatrix m(2);
    m.row(0).at(0) = 1;
    m.row(0).at(1) = 2;
    m.row(0).setRhs(3);
    m.row(1).at(0) = 4;
    m.row(1).setRhs(5);
    m.swapRows(0, 1);
    EXPECT_EQ(m.row(0).at(0), 4);
    EXPECT_EQ(m.row(0).at(1), 0);
    EXPECT_EQ(m.row(0).rhs(), 5);
    EXPECT_EQ(m.row(1).at(1), 2);
    EXPECT_EQ(m.row(1).rhs(), 3);
}

// The recorded elimination replays solve() on any right-hand side of the
// power systems, bit for bit, infinities and NaN included.
TEST(SolvePlan, ReplaysSolveOnPowerSystems) {
    const real inf = std::numeric_limits<real>::infinity();
    for (bool slopes : {false, true})
        for (int n : {0, 1, 2, 3, 4, 5, 8, 13, 30}) {
            const CSolvePlan plan(n, slopes);
            const int N = plan.unknowns();
            ASSERT_EQ(N, n + (slopes ? 2 : 0));
            for (int variant = 0; variant < 3; ++variant) {
                CMatrix m(N);
                std::vector<real> rhs(N, 0);
                for (int u = 0; u < n; ++u) {
                    const real x = real(u) / real(n);
                    m.row(u).setPowers(x);
                    // Variant 0 cycles through 0, 1/3 and 2/3, variant 1 multiplies in double
                    // before converting, and variant 2 puts one infinity in the middle.
                    rhs[u] = variant == 0 ? real(u % 3) / 3 : variant == 1 ? real(0.1 * u) : (u == n / 2 ? inf : 0.5L);
                    m.row(u).setRhs(rhs[u]);
                    if (slopes) {
                        CPolynomial s(N, 0);
                        s.setSlopes(x);
                        // The slope rows lie below the n power rows: slopes of even u are summed
                        // in row n, those of odd u in row n + 1. Their right-hand sides stay 0.
                        m.row(u % 2 == 0 ? n : n + 1) += s;
                    }
                }
                m.solve();
                plan.replayLanes(rhs.data(), 1, 1);
                const std::vector<real> x = m.solution();
                for (int c = 0; c < N; ++c) {
                    // The replay works in place and leaves unknown c at N - 1 - c: with N = 4,
                    // unknown 0 is in rhs[3].
                    const real a = x[c], b = rhs[N - 1 - c];
                    EXPECT_TRUE(a == b || (a != a && b != b))
                        << "n " << n << (slopes ? " slopes" : "") << " variant " << variant << " unknown " << c << ": "
                        << double(a) << " vs " << double(b);
                }
            }
        }
}
