#pragma once
// A square system of CPolynomial rows, solved in place by Gauss-Jordan
// elimination that pivots from the last column to the first: row j ends
// holding the unknown of column size - 1 - j. Pivots are the first entry
// that is neither 0 nor NaN, with no tolerance; the exact order of the row
// operations decides the pictures, so solve() keeps it step by step.

#include <vector>

#include "methods/poly/equation.h"

class CMatrix {
public:
    // n rows of n zero coefficients, rhs 0; none for n <= 0.
    explicit CMatrix(int n);
    virtual ~CMatrix() = default;

    int size() const { return count; }
    // Not range-checked: 0 <= i < size().
    CPolynomial& row(int i) { return rows[i]; }
    void swapRows(int a, int b);
    void solve();
    // Entry c is the rhs of row size - 1 - c: after solve(), unknown c.
    std::vector<real> solution() const;
    virtual void print() const;

private:
    std::vector<CPolynomial> rows;
    int count;
};

// An entry that counts as zero for the elimination: equal to 0, or NaN.
inline bool countsAsZero(real v) {
    return v == 0 || v != v;
}
