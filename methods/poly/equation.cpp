/*
 * Does the arithmetic on coefficient rows: adding, subtracting and scaling equations together with
 * their right-hand sides, filling a row with the powers or slopes at a point, and evaluating or
 * multiplying rows as polynomials, lowest power first. Sums and differences share combine,
 * division goes through multiplication, and setPowers, setSlopes and value take their powers from
 * power.
 */
#include "methods/poly/equation.h"

#include <cmath>
#include <ostream>

#include "base/log.h"

real power(real x, int i) {
    return powl(x, real(i));
}

double clampValue(real s) {
    if (s > 1)
        s = 1;
    // Negated because NaN fails every ordered comparison: it slips past the test above and is
    // caught here.
    if (!(s >= 0))
        s = 0;
    return double(s);
}

CRow::CRow(int n) : coefficients(n > 0 ? n : 0, real(0)) {}

void CRow::print() const {
    for (real c : coefficients)
        pelzo::out() << c << " ";
}

CEquation::CEquation(int n, real rhs) : CRow(n), right(rhs) {}

void CEquation::fill(real v) {
    for (real& c : coefficients)
        c = v;
}

// A fresh array of the longer length, as the row operations are defined.
template <class Op>
void CEquation::combine(const CEquation& other, Op op) {
    const int n = size(), m = other.size();
    const int longer = n > m ? n : m;
    std::vector<real> entries(longer);
    for (int i = 0; i < longer; ++i) {
        // Reads only the old coefficients, so a row can be combined with itself. {1, 2} minus {3,
        // 4, 5} gives {-2, -2, -5}.
        entries[i] = i < n ? coefficients[i] : real(0);
        if (i < m)
            entries[i] = op(entries[i], other.coefficients[i]);
    }
    right = op(right, other.right);
    coefficients = std::move(entries);
}

CEquation& CEquation::operator+=(const CEquation& other) {
    combine(other, [](real a, real b) { return a + b; });
    return *this;
}

CEquation& CEquation::operator-=(const CEquation& other) {
    combine(other, [](real a, real b) { return a - b; });
    return *this;
}

CEquation& CEquation::operator*=(real f) {
    for (real& c : coefficients)
        c = c * f;
    right = right * f;
    return *this;
}

CEquation& CEquation::operator/=(real d) {
    const real r = 1 / d;
    return *this *= r;
}

void CEquation::print() const {
    for (int i = 0; i < size(); ++i)
        pelzo::out() << " + " << coefficients[i] << " * a" << i;
    pelzo::out() << " = " << right;
}

CPolynomial::CPolynomial(int n, real rhs) : CEquation(n, rhs) {}

void CPolynomial::setPowers(real x) {
    for (int i = 0; i < size(); ++i)
        coefficients[i] = power(x, i);
}

void CPolynomial::setSlopes(real x) {
    // Set apart from the loop, whose formula would need x^-1 here and give 0 times infinity, a
    // NaN, at x = 0.
    coefficients[0] = 0;
    for (int i = 1; i < size(); ++i)
        coefficients[i] = real(i) * power(x, i - 1);
}

double CPolynomial::value(double x) const {
    const real wide = x;
    real s = 0;
    for (int i = 0; i < size(); ++i)
        s = s + power(wide, i) * coefficients[i];
    // Only the finished sum is clamped; partial sums may leave [0, 1].
    return clampValue(s);
}

CPolynomial& CPolynomial::operator*=(const CPolynomial& q) {
    const int n = size(), m = q.size();
    // Entry i sums the products whose indices add up to i: (1 + 2x)(3 + x) has 2 + 2 - 1 = 3
    // entries, 3, 1 + 6 = 7 and 2.
    const int length = n + m - 1;
    std::vector<real> entries(length > 0 ? length : 0);
    for (int i = 0; i < length; ++i) {
        entries[i] = 0;
        for (int j = 0; j <= i; ++j)
            if (j < n && i - j < m)
                entries[i] = coefficients[j] * q.coefficients[i - j] + entries[i];
    }
    coefficients = std::move(entries);
    setRhs(q.rhs() * rhs());
    return *this;
}

void CPolynomial::print() const {
    for (int k = size() - 1; k >= 0; --k)
        pelzo::out() << " + " << coefficients[k] << "*x^" << k;
    pelzo::out() << " = " << rhs() << std::endl;
}
