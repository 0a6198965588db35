/*
 * Elimination runs downward, scaling each pivot row to 1, then upward to clear what is left. The
 * right-hand sides travel with the row operations, so solution() only reads them back in reverse
 * row order.
 */
#include "methods/poly/matrix.h"

CMatrix::CMatrix(int n) : count(n > 0 ? n : 0) {
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.emplace_back(count, real(0));
}

void CMatrix::swapRows(int a, int b) {
    const CPolynomial copy = rows[a];
    for (int c = 0; c < count; ++c) {
        rows[a].at(c) = rows[b].at(c);
        rows[b].at(c) = copy.at(c);
    }
    rows[a].setRhs(rows[b].rhs());
    rows[b].setRhs(copy.rhs());
}

void CMatrix::solve() {
    const int n = count;
    for (int j = 0; j < n; ++j) {
        const int c = n - 1 - j;
        int i = j;
        // The search stops at n - 1 to stay in range, so the row it ends on may still hold zero;
        // the check after the swap then skips the column.
        while (countsAsZero(rows[i].at(c)) && i < n - 1)
            ++i;
        if (i != j)
            swapRows(j, i);
        if (countsAsZero(rows[j].at(c)))
            continue;
        if (rows[j].at(c) != 1) {
            const real d = rows[j].at(c);
            rows[j] /= d;
        }
        for (int k = j + 1; k < n; ++k) {
            const real v = rows[k].at(c);
            if (countsAsZero(v))
                continue;
            rows[k] /= v;
            rows[k] -= rows[j];
        }
    }
    // For n = 3, row 1 is cleared with row 2 first, then row 0 with rows 2 and 1, so row 1 is
    // already reduced when it is used.
    for (int t = n - 2; t >= 0; --t)
        for (int r = n - 1; r > t; --r) {
            const real f = rows[t].at(n - 1 - r);
            CPolynomial scaled = rows[r];
            scaled *= f;
            rows[t] -= scaled;
        }
}

std::vector<real> CMatrix::solution() const {
    std::vector<real> s(count);
    for (int c = 0; c < count; ++c)
        s[c] = rows[count - 1 - c].rhs();
    return s;
}

void CMatrix::print() const {
    for (const CPolynomial& r : rows)
        r.print();
}
