#pragma once
// Polynomials fitted through all samples of one line of a plane: a column
// (alongColumn) or a row. Sample k of n lies at k / n, so a line covers
// [0, 1) and values beyond its last sample are extrapolated. All work is
// done on construction; value() then evaluates and clamps.
//
// Every constructor takes: the plane (read, not kept); index, the column or
// row; alongColumn; start, the position on the line of sample 0; count,
// the number of samples, -1 for the whole line. index must lie inside the
// plane and start + count within the line.

#include "image/layer.h"
#include "methods/poly/equation.h"

// The n x n power system, solved by CMatrix.
class CPolyInt : public CPolynomial {
public:
    CPolyInt(const SLayer& layer, int index, bool alongColumn, int start, int count);
};

// The power system plus two rows that sum the slopes at the even and at the
// odd sample positions to zero: n + 2 coefficients.
class CAdvPolyInt : public CPolynomial {
public:
    CAdvPolyInt(const SLayer& layer, int index, bool alongColumn, int start, int count);
};

// Lagrange's basis polynomials, multiplied out and summed; no matrix.
class CLagrangeInt : public CPolynomial {
public:
    CLagrangeInt(const SLayer& layer, int index, bool alongColumn, int start, int count);
};
