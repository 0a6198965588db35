#pragma once
// Rows of extended-precision (x87 long double) coefficients: a counted row,
// a linear equation and a polynomial in one variable. The systems these
// rows build are badly conditioned, so the pictures depend on the exact
// order and precision of every operation here; powers always come from
// powl, never from repeated products.

#include <vector>

using real = long double;

// x^i as every part of the family takes it: powl with the exponent widened.
real power(real x, int i);

// The [0, 1] clamp an interpolated value leaves through; NaN becomes 0.
double clampValue(real s);

class CRow {
public:
    explicit CRow(int n = 0);
    virtual ~CRow() = default;
    CRow(const CRow&) = default;
    CRow& operator=(const CRow&) = default;

    int size() const { return int(coefficients.size()); }
    // Not range-checked: 0 <= i < size().
    real& at(int i) { return coefficients[i]; }
    real at(int i) const { return coefficients[i]; }
    // Each coefficient followed by a blank, no line end, on the log's out().
    virtual void print() const;

protected:
    std::vector<real> coefficients;
};

class CEquation : public CRow {
public:
    explicit CEquation(int n = 0, real rhs = 0);

    real rhs() const { return right; }
    void setRhs(real v) { right = v; }
    void fill(real v);
    // Coefficient-wise over the longer of the two rows, the missing
    // coefficients counting as zero; right-hand sides added or subtracted.
    CEquation& operator+=(const CEquation& other);
    CEquation& operator-=(const CEquation& other);
    CEquation& operator*=(real f);
    // Multiplies by the reciprocal 1 / d formed once, never divides
    // element by element: the last bits of the results depend on it.
    CEquation& operator/=(real d);
    void print() const override;

private:
    template <class Op>
    void combine(const CEquation& other, Op op);

    real right = 0;
};

class CPolynomial : public CEquation {
public:
    explicit CPolynomial(int n = 0, real rhs = 0);

    int samples = 0;  // set by the interpolators only

    // Coefficient i becomes x^i.
    void setPowers(real x);
    // Coefficient i becomes i * x^(i - 1), coefficient 0 becomes 0; size() >= 1.
    void setSlopes(real x);
    // Sum of x^i * coefficient i, ascending, clamped into [0, 1].
    double value(double x) const;
    using CEquation::operator*=;
    // Polynomial product; the right-hand sides multiply too. Both sizes >= 1.
    CPolynomial& operator*=(const CPolynomial& q);
    // Highest power first, then " = ", rhs and a flushed line end.
    void print() const override;
};
