#include "methods/poly/line_plan.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "methods/poly/matrix.h"
#include "schedule/lines.h"

namespace {

// Beyond this the tables of one line length, and the time cubic in it, are
// more than a desktop can give.
constexpr double kMaxTableBytes = 2.0 * 1024 * 1024 * 1024;

void checkTable(double entries) {
    if (entries * sizeof(real) > kMaxTableBytes)
        throw std::length_error("lines too long for the polynomial methods");
}

// Rows of an elimination step, or positions of the powers, handed out
// together: a row is a few microseconds, so smaller groups cost more in
// handing out than they gain at the end of a step.
constexpr int kSetupGroup = 32;

int groupsOf(int lines) {
    return lines > 0 ? (lines + kSetupGroup - 1) / kSetupGroup : 0;
}

int solveUnknowns(EPolyKind kind, int samples) {
    return std::max(samples, 0) + (kind == EPolyKind::kAdvancedPolynomial ? 2 : 0);
}

// Runs body(begin, end) over 0..count-1 in groups, one runner line a group.
template <class Body>
void inGroups(int count, const Body& body) {
    pelzo::forEachLine(groupsOf(count), [&](int g, std::ostream&) {
        const int begin = g * kSetupGroup;
        body(begin, std::min(count, begin + kSetupGroup));
    });
}

// The coefficients of a power system, row-major; rows n and n + 1 of the
// slope system built by the same additions as CAdvPolyInt's.
std::vector<real> powerSystem(int n, bool slopes, int count) {
    std::vector<real> a(std::size_t(count) * count, real(0));
    for (int u = 0; u < n; ++u) {
        const real x = real(u) / real(n);
        real* row = a.data() + std::size_t(u) * count;
        for (int i = 0; i < count; ++i)
            row[i] = power(x, i);
        if (slopes) {
            real* sum = a.data() + std::size_t(u % 2 == 0 ? n : n + 1) * count;
            sum[0] = sum[0] + real(0);
            for (int i = 1; i < count; ++i)
                sum[i] = sum[i] + real(i) * power(x, i - 1);
        }
    }
    return a;
}

}  // namespace

CSolvePlan::CSolvePlan(int n, bool slopes) : count(std::max(n, 0) + (slopes ? 2 : 0)) {
    const int N = count;
    checkTable(double(N) * N * 2.5);
    std::vector<real> a = powerSystem(std::max(n, 0), slopes, N);
    auto at = [&](int row, int col) -> real& { return a[std::size_t(row) * N + col]; };
    auto scale = [&](int row, real r) {
        for (int col = 0; col < N; ++col)
            at(row, col) = at(row, col) * r;
    };

    pivots.reserve(N);
    for (int j = 0; j < N; ++j) {
        SPivot p{-1, false, 1, int(eliminated.size()), 0};
        const int c = N - 1 - j;
        int i = j;
        while (countsAsZero(at(i, c)) && i < N - 1)
            ++i;
        if (i != j) {
            p.swapWith = i;
            for (int col = 0; col < N; ++col)
                std::swap(at(j, col), at(i, col));
        }
        if (!countsAsZero(at(j, c))) {
            if (at(j, c) != 1) {
                p.scaled = true;
                p.reciprocal = 1 / at(j, c);
                scale(j, p.reciprocal);
            }
            for (int k = j + 1; k < N; ++k) {
                const real v = at(k, c);
                if (countsAsZero(v))
                    continue;
                eliminated.push_back(k);
                reciprocals.push_back(1 / v);
            }
        }
        p.end = int(eliminated.size());
        // Every row below gets a runner line, eliminated or not, so that the
        // lines of the whole setup are known before it starts.
        inGroups(N - 1 - j, [&](int begin, int end) {
            const int* rows = eliminated.data() + p.begin;
            const int* rowsEnd = eliminated.data() + p.end;
            const real* r = reciprocals.data() + p.begin;
            const int* first = std::lower_bound(rows, rowsEnd, j + 1 + begin);
            for (const int* e = first; e != rowsEnd && *e < j + 1 + end; ++e) {
                const int k = *e;
                const real rk = r[e - rows];
                for (int col = 0; col < N; ++col)
                    at(k, col) = at(k, col) * rk - at(j, col);
            }
        });
        pivots.push_back(p);
    }

    factors.reserve(N > 1 ? std::size_t(N) * (N - 1) / 2 : 0);
    // Of row t only the columns right of a factor's are read again: those
    // left of its pivot by its factors still to come, those right of it by
    // the rows above. The latter take the same subtractions in the same
    // order once the factors are known, each column apart from the others.
    for (int t = N - 2; t >= 0; --t) {
        const std::size_t first = factors.size();
        for (int r = N - 1; r > t; --r) {
            const real f = at(t, N - 1 - r);
            factors.push_back(f);
            for (int col = N - r; col < N - 1 - t; ++col)
                at(t, col) = at(t, col) - at(r, col) * f;
        }
        inGroups(t, [&](int begin, int end) {
            const real* f = factors.data() + first;
            for (int r = N - 1; r > t; --r) {
                const real fr = f[N - 1 - r];
                for (int col = N - t + begin; col < N - t + end; ++col)
                    at(t, col) = at(t, col) - at(r, col) * fr;
            }
        });
    }
}

void CSolvePlan::replay(real* rhs) const {
    const int N = count;
    for (int j = 0; j < N; ++j) {
        const SPivot& p = pivots[j];
        if (p.swapWith >= 0)
            std::swap(rhs[j], rhs[p.swapWith]);
        if (p.scaled)
            rhs[j] = rhs[j] * p.reciprocal;
        const real pivot = rhs[j];
        for (int e = p.begin; e < p.end; ++e) {
            real& v = rhs[eliminated[e]];
            v = v * reciprocals[e] - pivot;
        }
    }
    // Rows t and t - 1 side by side, each with its own operations in
    // their own order; row t - 1 takes row t's result last.
    const real* f = factors.data();
    int t = N - 2;
    for (; t >= 1; t -= 2) {
        const real* g = f + (N - 1 - t);
        real a = rhs[t], b = rhs[t - 1];
        for (int r = N - 1; r > t; --r) {
            const real x = rhs[r];
            a = a - x * *f++;
            b = b - x * *g++;
        }
        rhs[t] = a;
        rhs[t - 1] = b - a * *g++;
        f = g;
    }
    if (t == 0) {
        real v = rhs[0];
        for (int r = N - 1; r > 0; --r)
            v = v - rhs[r] * *f++;
        rhs[0] = v;
    }
}

CLagrangePlan::CLagrangePlan(int n) : count(n > 0 ? n : 0) {
    checkTable(double(count) * count * 2);
    std::vector<real> basis(std::size_t(count) * count, real(0));  // basis r at r * n
    reciprocals.resize(count);
    const real step = 1 / real(count);
    // Each basis polynomial is its own runner line.
    pelzo::forEachLine(count, [&](int r, std::ostream&) {
        std::vector<real> product(static_cast<std::size_t>(count));
        // The product of (x - i / n) over i != r, ascending, as
        // CPolynomial::operator*= forms it: entry k starts at 0 and gains
        // the term of j = k - 1, then that of j = k.
        real* b = basis.data() + std::size_t(r) * count;
        int length = 1;
        b[0] = 1;
        real d = 1;
        for (int i = 0; i < count; ++i) {
            if (i == r)
                continue;
            const real low = real(-i) / real(count);
            for (int k = 0; k <= length; ++k) {
                real e = 0;
                if (k >= 1)
                    e = b[k - 1] * real(1) + e;
                if (k < length)
                    e = b[k] * low + e;
                product[k] = e;
            }
            ++length;
            for (int k = 0; k < length; ++k)
                b[k] = product[k];
            d = d * (real(r - i) * step);
        }
        reciprocals[r] = 1 / d;
    });
    terms.resize(basis.size());
    for (int r = 0; r < count; ++r)
        for (int k = 0; k < count; ++k)
            terms[std::size_t(k) * count + r] = basis[std::size_t(r) * count + k];
}

void CLagrangePlan::fit(const double* samples, std::ptrdiff_t stride, real* coefficients, real* weights) const {
    const int n = count;
    for (int r = 0; r < n; ++r)
        weights[r] = reciprocals[r] * real(samples[r * stride]);
    // Coefficient k sums its terms r ascending, from 0, as the additions of
    // the scaled basis polynomials give it; four coefficients side by side.
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const real* b0 = terms.data() + std::size_t(k) * n;
        const real *b1 = b0 + n, *b2 = b1 + n, *b3 = b2 + n;
        real c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        for (int r = 0; r < n; ++r) {
            const real w = weights[r];
            c0 = c0 + b0[r] * w;
            c1 = c1 + b1[r] * w;
            c2 = c2 + b2[r] * w;
            c3 = c3 + b3[r] * w;
        }
        coefficients[k] = c0;
        coefficients[k + 1] = c1;
        coefficients[k + 2] = c2;
        coefficients[k + 3] = c3;
    }
    for (; k < n; ++k) {
        const real* b = terms.data() + std::size_t(k) * n;
        real c = 0;
        for (int r = 0; r < n; ++r)
            c = c + b[r] * weights[r];
        coefficients[k] = c;
    }
}

CLineZoom::CLineZoom(EPolyKind k, int samples, int points)
    : kind(k), n(samples > 0 ? samples : 0), m(points > 0 ? points : 0) {
    size = kind == EPolyKind::kAdvancedPolynomial ? n + 2 : n;
    checkTable(double(m) * size);
    if (kind == EPolyKind::kLagrange)
        lagrange.emplace(n);
    else
        solver.emplace(n, kind == EPolyKind::kAdvancedPolynomial);
    powers.resize(std::size_t(m) * size);
    inGroups(m, [&](int begin, int end) {
        for (int j = begin; j < end; ++j) {
            const real x = double(real(j) / real(m));
            for (int i = 0; i < size; ++i)
                powers[std::size_t(j) * size + i] = power(x, i);
        }
    });
}

void CLineZoom::check(EPolyKind kind, int samples, int points) {
    const double n = std::max(samples, 0), m = std::max(points, 0);
    const double size = kind == EPolyKind::kAdvancedPolynomial ? n + 2 : n;
    checkTable(m * size);
    if (kind == EPolyKind::kLagrange)
        checkTable(n * n * 2);
    else
        checkTable(size * size * 2.5);
}

long long CLineZoom::setupLines(EPolyKind kind, int samples, int points) {
    long long lines = groupsOf(std::max(points, 0));
    if (kind == EPolyKind::kLagrange)
        return lines + std::max(samples, 0);
    const int N = solveUnknowns(kind, samples);
    for (int j = 0; j < N; ++j)
        lines += groupsOf(N - 1 - j) + (j < N - 1 ? groupsOf(j) : 0);
    return lines;
}

void CLineZoom::zoomLine(const double* in, std::ptrdiff_t inStride, double* out, std::ptrdiff_t outStride,
                         real* scratch) const {
    real* c = scratch;
    if (lagrange) {
        lagrange->fit(in, inStride, c, scratch + size);
    } else {
        real* rhs = scratch + size;
        for (int k = 0; k < size; ++k)
            rhs[k] = k < n ? real(in[k * inStride]) : real(0);
        solver->replay(rhs);
        for (int i = 0; i < size; ++i)
            c[i] = rhs[size - 1 - i];
    }
    // Four positions at a time, each its own sum in ascending powers.
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const real* p0 = powers.data() + std::size_t(j) * size;
        const real *p1 = p0 + size, *p2 = p1 + size, *p3 = p2 + size;
        real s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int i = 0; i < size; ++i) {
            const real ci = c[i];
            s0 = s0 + p0[i] * ci;
            s1 = s1 + p1[i] * ci;
            s2 = s2 + p2[i] * ci;
            s3 = s3 + p3[i] * ci;
        }
        out[j * outStride] = clampValue(s0);
        out[(j + 1) * outStride] = clampValue(s1);
        out[(j + 2) * outStride] = clampValue(s2);
        out[(j + 3) * outStride] = clampValue(s3);
    }
    for (; j < m; ++j) {
        const real* p = powers.data() + std::size_t(j) * size;
        real s = 0;
        for (int i = 0; i < size; ++i)
            s = s + p[i] * c[i];
        out[j * outStride] = clampValue(s);
    }
}
