/*
 * Applies one operation at a time to small rows and polynomials and compares the coefficients and
 * right-hand sides with results worked out by hand, or recomputed with the formula the code must
 * follow. poly builds the operands, with the coefficient of x^i at index i, and coefficientsOf
 * reads results back as a vector. Comparisons are exact, without a tolerance, so a change in the
 * order or kind of rounding can fail a test even where it would be just as accurate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "methods/poly/equation.h"
#include "tests/support/support.h"

namespace {

std::vector<real> coefficientsOf(const CRow& r) {
    std::vector<real> c(std::size_t(r.size()));
    for (int i = 0; i < r.size(); ++i)
        c[std::size_t(i)] = r.at(i);
    return c;
}

CPolynomial poly(const std::vector<real>& c, real rhs = 0) {
    CPolynomial p(int(c.size()), rhs);
    for (int i = 0; i < int(c.size()); ++i)
        p.at(i) = c[i];
    return p;
}

}  // namespace

TEST(Row, StartsWithZeros) {
    EXPECT_EQ(coefficientsOf(CRow(3)), (std::vector<real>{0, 0, 0}));
    EXPECT_EQ(CRow(0).size(), 0);
}

TEST(Equation, SumAndDifferenceOverTheLongerRow) {
    CPolynomial empty(0, 0);
    empty += poly({1.5L, -2, 3}, 7);
    EXPECT_EQ(coefficientsOf(empty), (std::vector<real>{1.5L, -2, 3}));
    EXPECT_EQ(empty.rhs(), 7);

    // Missing coefficients count as 0, so the row grows to four: 1 - 10, 2 - 20, 0 - 30, 0 - 40,
    // and 5 - 1 on the right.
    CPolynomial shorter = poly({1, 2}, 5);
    shorter -= poly({10, 20, 30, 40}, 1);
    EXPECT_EQ(coefficientsOf(shorter), (std::vector<real>{-9, -18, -30, -40}));
    EXPECT_EQ(shorter.rhs(), 4);
}

TEST(Equation, DividesByMultiplyingWithTheReciprocal) {
    CPolynomial q = poly({1, 2, 3}, 4);
    q /= 4;
    EXPECT_EQ(coefficientsOf(q), (std::vector<real>{0.25L, 0.5L, 0.75L}));
    EXPECT_EQ(q.rhs(), 1);

    // A divisor that is not a power of two: c * (1 / d), not c / d, whose
    // last bit differs for some c.
    const real d = 3;
    int differing = 0;
    for (int c = 1; c <= 100; ++c) {
        CPolynomial p = poly({real(c)}, real(c) + 1);
        p /= d;
        const real r = 1 / d;
        EXPECT_EQ(p.at(0), real(c) * r);
        EXPECT_EQ(p.rhs(), (real(c) + 1) * r);
        differing += p.at(0) != real(c) / d;
    }
    // Guards the loop above: if both formulas agreed for all 100 values, it could not tell them
    // apart.
    EXPECT_GT(differing, 0);
}

TEST(Polynomial, PowersAndSlopes) {
    struct Case {
        real x;
        bool slopes;
        std::vector<real> expected;
    };
    const Case cases[] = {
        {0, false, {1, 0, 0}},
        {0.5L, false, {1, 0.5L, 0.25L}},
        {0, true, {0, 1, 0}},
        {0.5L, true, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        CPolynomial p(3, 0);
        if (c.slopes)
            p.setSlopes(c.x);
        else
            p.setPowers(c.x);
        EXPECT_EQ(coefficientsOf(p), c.expected) << double(c.x) << (c.slopes ? " slopes" : " powers");
    }
    // Each power from powl, not from repeated products.
    CPolynomial p(25, 0);
    p.setPowers(0.7L);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(p.at(i), powl(0.7L, real(i))) << i;
}

TEST(Polynomial, ProductMultipliesTheRightHandSidesToo) {
    CPolynomial a = poly({2, 3}, 5);
    a *= poly({7, 11}, 0.5L);
    EXPECT_EQ(coefficientsOf(a), (std::vector<real>{14, 2 * 11 + 3 * 7, 33}));
    EXPECT_EQ(a.rhs(), 2.5L);
    CPolynomial one = poly({1});
    one *= poly({-0.25L, 1});
    EXPECT_EQ(coefficientsOf(one), (std::vector<real>{-0.25L, 1}));
}

TEST(Polynomial, ValueIsClampedIntoTheUnitRange) {
    const real inf = std::numeric_limits<real>::infinity();
    const real nan = std::numeric_limits<real>::quiet_NaN();
    struct Case {
        std::vector<real> c;
        double x, expected;
    };
    // 1.25 lies past the unit range: 0.2 + 1.25 * 0.8 = 1.2, clamped to 1. NaN and a polynomial
    // without coefficients both come out as 0.
    const Case cases[] = {
        {{1.7L}, 0.3, 1},  {{-0.2L}, 0.3, 0}, {{nan}, 0.3, 0},         {{}, 0.3, 0},
        {{inf}, 0.3, 1},   {{-inf}, 0.3, 0},  {{0.2L, 0.8L}, 1.25, 1}, {{0.2L, 0.8L}, 0.5, double(0.2L + 0.5L * 0.8L)},
        {{0, 0, 1}, 0, 0},  // 0^0 is 1, 0^i is 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(poly(c.c).value(c.x), c.expected) << c.c.size() << " coefficients at " << c.x;
}

TEST(Rows, PrintAsTheyRead) {
    testing_support::CLogCapture log;
    const CPolynomial p = poly({1, 2}, 3);
    p.print();
    // The qualified calls bypass virtual dispatch, so each base's own print runs on the same
    // object. Only the first print ends its line: "= 31 2 " is the 3 of the equation followed by
    // the row's "1 2 ".
    static_cast<const CEquation&>(p).CEquation::print();
    static_cast<const CRow&>(p).CRow::print();
    EXPECT_EQ(log.out.str(), " + 2*x^1 + 1*x^0 = 3\n + 1 * a0 + 2 * a1 = 31 2 ");
}
