/*
 * Fits a polynomial to one line of samples in three ways, leaving the coefficients in the object
 * itself. The constructors first copy the line through lineSamples. Two then fill a CMatrix, solve
 * it and take over its solution; the third sums weighted basis polynomials.
 */
#include "methods/poly/interpolators.h"

#include <vector>

#include "methods/poly/matrix.h"

namespace {

std::vector<real> lineSamples(const SLayer& layer, int index, bool alongColumn, int start, int count) {
    // A count of -1 takes the full line length whatever start is, so it needs start 0.
    const int n = count == -1 ? (alongColumn ? layer.height : layer.width) : count;
    std::vector<real> s(n > 0 ? n : 0);
    for (int k = 0; k < int(s.size()); ++k)
        s[k] = alongColumn ? layer[index][start + k] : layer[start + k][index];
    return s;
}

}  // namespace

CPolyInt::CPolyInt(const SLayer& layer, int index, bool alongColumn, int start, int count) {
    const std::vector<real> s = lineSamples(layer, index, alongColumn, start, count);
    const int n = int(s.size());
    samples = n;
    CMatrix m(n);
    for (int k = 0; k < n; ++k) {
        m.row(k).setPowers(real(k) / real(n));
        m.row(k).setRhs(s[k]);
    }
    m.solve();
    coefficients = m.solution();
    setRhs(0);
}

CAdvPolyInt::CAdvPolyInt(const SLayer& layer, int index, bool alongColumn, int start, int count) {
    const std::vector<real> s = lineSamples(layer, index, alongColumn, start, count);
    const int n = int(s.size());
    samples = n;
    CMatrix m(n + 2);
    m.row(n).fill(0);
    m.row(n + 1).fill(0);
    for (int u = 0; u < n; ++u) {
        const real x = real(u) / real(n);
        m.row(u).setPowers(x);
        m.row(u).setRhs(s[u]);
        CPolynomial slopes(n + 2, 0);
        slopes.setSlopes(x);
        // Adds onto the zeros filled in before the loop; with n = 4, row 4 sums the slopes at 0
        // and 0.5, row 5 those at 0.25 and 0.75.
        m.row(u % 2 == 0 ? n : n + 1) += slopes;
    }
    m.solve();
    coefficients = m.solution();
    setRhs(0);
}

CLagrangeInt::CLagrangeInt(const SLayer& layer, int index, bool alongColumn, int start, int count) {
    const std::vector<real> s = lineSamples(layer, index, alongColumn, start, count);
    const int n = int(s.size());
    samples = n;
    for (int r = 0; r < n; ++r) {
        CPolynomial basis(1, 0);
        basis.at(0) = 1;
        real d = 1;
        for (int i = 0; i < n; ++i) {
            if (i == r)
                continue;
            CPolynomial factor(2, 0);
            factor.at(0) = real(-i) / real(n);
            factor.at(1) = 1;
            basis *= factor;
            // Skipping i == r keeps a zero factor out of d. For n = 2, r = 1 the basis is x, d is
            // 0.5 and w is 2 * s[1], so the term equals s[1] at x = 0.5.
            d = d * (real(r - i) * (1 / real(n)));
        }
        const real w = (1 / d) * s[r];
        basis *= w;
        *this += basis;
    }
    setRhs(0);
}
