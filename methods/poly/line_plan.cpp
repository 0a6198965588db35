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

// Rows of the power tables handed out together: a row is one powl a
// coefficient, a quarter of a millisecond at 512, so small groups even out
// the end of the loop.
constexpr int kRowGroup = 4;
// Columns of the slope sums handed out together: a column is a few
// microseconds.
constexpr int kSlopeGroup = 32;
// Columns of the eliminations handed out together: one cache line of a
// row, so that no two threads write the same line.
constexpr int kColumnGroup = 4;

// Elimination steps whose choices are made together before the rest of
// the matrix takes them.
constexpr int kPanelSteps = 16;

int groupsOf(int lines, int group) {
    return lines > 0 ? (lines + group - 1) / group : 0;
}

int solveUnknowns(EPolyKind kind, int samples) {
    return std::max(samples, 0) + (kind == EPolyKind::kAdvancedPolynomial ? 2 : 0);
}

// Runs body(begin, end) over 0..count-1 in groups, one runner line a group.
template <class Body>
void inGroups(int count, int group, const Body& body) {
    pelzo::forEachLine(groupsOf(count, group), [&](int g, std::ostream&) {
        const int begin = g * group;
        body(begin, std::min(count, begin + group));
    });
}

// The coefficients of a power system, row-major; rows n and n + 1 of the
// slope system built by the same additions as CAdvPolyInt's. A slope term
// i * x^(i - 1) takes the power the row already holds: powl gives the same
// bits for the same arguments.
std::vector<real> powerSystem(int n, bool slopes, int count) {
    std::vector<real> a(std::size_t(count) * count, real(0));
    auto rowOf = [&](int u) { return a.data() + std::size_t(u) * count; };
    inGroups(n, kRowGroup, [&](int begin, int end) {
        for (int u = begin; u < end; ++u) {
            const real x = real(u) / real(n);
            real* row = rowOf(u);
            for (int i = 0; i < count; ++i)
                row[i] = power(x, i);
        }
    });
    if (slopes) {
        // Each column of the two sums adds its terms u ascending.
        real *even = rowOf(n), *odd = rowOf(n + 1);
        even[0] = even[0] + real(0);
        if (n > 1)
            odd[0] = odd[0] + real(0);
        inGroups(count - 1, kSlopeGroup, [&](int begin, int end) {
            for (int u = 0; u < n; ++u) {
                real* sum = u % 2 == 0 ? even : odd;
                const real* row = rowOf(u);
                for (int i = begin + 1; i <= end; ++i)
                    sum[i] = sum[i] + real(i) * row[i - 1];
            }
        });
    }
    return a;
}

// body(j0, j1) for each panel of elimination steps [j0, j1) of N.
template <class Body>
void forEachPanel(int N, const Body& body) {
    for (int j0 = 0; j0 < N; j0 += kPanelSteps)
        body(j0, std::min(N, j0 + kPanelSteps));
}

// body(top, low) for each block of rows [low, top] of the backward
// elimination of N unknowns, top descending. The block's rows first run
// their factors against the rows already done, one runner line each, so a
// block as large as the thread count keeps every thread busy.
template <class Body>
void forEachBackwardBlock(int N, const Body& body) {
    const int block = std::max(1, std::min(pelzo::lineWorkers(), 64));
    for (int top = N - 2; top >= 0; top -= block)
        body(top, std::max(0, top - block + 1));
}

// Where row t's factors start: the rows below hold N - 1 - r each.
std::size_t factorsBefore(int N, int t) {
    return std::size_t(N - 2 - t) * std::size_t(N - 1 - t) / 2;
}

// Lanes the batch kernels keep side by side: four accumulators and their
// operands fit the x87 register stack.
constexpr int kLanes = 4;

// Runs kernel<L>(first lane) over `lanes` lanes, kLanes at a time.
template <template <int> class Kernel, class... Args>
void overLanes(int lanes, Args&&... args) {
    for (int b = 0; b < lanes; b += kLanes) {
        switch (std::min(kLanes, lanes - b)) {
        case 4:
            Kernel<4>::run(b, args...);
            break;
        case 3:
            Kernel<3>::run(b, args...);
            break;
        case 2:
            Kernel<2>::run(b, args...);
            break;
        default:
            Kernel<1>::run(b, args...);
            break;
        }
    }
}

// Lanes b..b+L-1 of row k of the elimination: v = v * r - pivot.
template <int L>
struct SEliminateLanes {
    static void run(int b, real* rhs, int stride, int j, const int* rows, const real* reciprocals, int count) {
        real pivot[L];
#pragma GCC unroll 4
        for (int l = 0; l < L; ++l)
            pivot[l] = rhs[std::size_t(j) * stride + b + l];
        for (int e = 0; e < count; ++e) {
            real* v = rhs + std::size_t(rows[e]) * stride + b;
            const real r = reciprocals[e];
#pragma GCC unroll 4
            for (int l = 0; l < L; ++l)
                v[l] = v[l] * r - pivot[l];
        }
    }
};

// Row t of the backward phase on lanes b..b+L-1, r descending.
template <int L>
struct SSubstituteLanes {
    static void run(int b, real* rhs, int stride, int t, int N, const real* f) {
        real a[L];
#pragma GCC unroll 4
        for (int l = 0; l < L; ++l)
            a[l] = rhs[std::size_t(t) * stride + b + l];
        for (int r = N - 1; r > t; --r) {
            const real fr = *f++;
            const real* x = rhs + std::size_t(r) * stride + b;
#pragma GCC unroll 4
            for (int l = 0; l < L; ++l)
                a[l] = a[l] - x[l] * fr;
        }
#pragma GCC unroll 4
        for (int l = 0; l < L; ++l)
            rhs[std::size_t(t) * stride + b + l] = a[l];
    }
};

// Sum over i ascending of row[i] * lanes' value i, from 0.
template <int L>
struct SDotLanes {
    static void run(int b, const real* row, int n, const real* values, int stride, real* sums) {
        real s[L];
#pragma GCC unroll 4
        for (int l = 0; l < L; ++l)
            s[l] = 0;
        for (int i = 0; i < n; ++i) {
            const real p = row[i];
            const real* v = values + std::size_t(i) * stride + b;
#pragma GCC unroll 4
            for (int l = 0; l < L; ++l)
                s[l] = s[l] + p * v[l];
        }
#pragma GCC unroll 4
        for (int l = 0; l < L; ++l)
            sums[b + l] = s[l];
    }
};

}  // namespace

CSolvePlan::CSolvePlan(int n, bool slopes) : count(std::max(n, 0) + (slopes ? 2 : 0)) {
    const int N = count;
    checkTable(double(N) * N * 2.5);
    std::vector<real> a = powerSystem(std::max(n, 0), slopes, N);
    auto at = [&](int row, int col) -> real& { return a[std::size_t(row) * N + col]; };
    // Step j of the elimination on columns [colBegin, colEnd): each column
    // takes the steps on its own, so the steps' choices, made on the pivot
    // columns alone, can be carried to the others later.
    auto apply = [&](const SPivot& p, int j, int colBegin, int colEnd) {
        if (p.swapWith >= 0)
            for (int col = colBegin; col < colEnd; ++col)
                std::swap(at(j, col), at(p.swapWith, col));
        if (p.scaled)
            for (int col = colBegin; col < colEnd; ++col)
                at(j, col) = at(j, col) * p.reciprocal;
        for (int e = p.begin; e < p.end; ++e) {
            const int k = eliminated[e];
            const real rk = reciprocals[e];
            for (int col = colBegin; col < colEnd; ++col)
                at(k, col) = at(k, col) * rk - at(j, col);
        }
    };

    // A panel of steps runs on its own pivot columns first, on one thread;
    // then every other column takes the panel's steps, columns spread
    // over the threads: one loop a panel instead of one a step.
    pivots.reserve(N);
    forEachPanel(N, [&](int j0, int j1) {
        const int panelBegin = N - j1, panelEnd = N - j0;
        for (int j = j0; j < j1; ++j) {
            const int first = int(eliminated.size());
            SPivot p{-1, false, 1, first, first};
            const int c = N - 1 - j;
            int i = j;
            while (countsAsZero(at(i, c)) && i < N - 1)
                ++i;
            if (i != j)
                p.swapWith = i;
            apply(p, j, panelBegin, panelEnd);
            if (!countsAsZero(at(j, c))) {
                if (at(j, c) != 1) {
                    p.scaled = true;
                    p.reciprocal = 1 / at(j, c);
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
            SPivot rest = p;
            rest.swapWith = -1;
            apply(rest, j, panelBegin, panelEnd);
            pivots.push_back(p);
        }
        const int panel = panelEnd - panelBegin;
        inGroups(N - panel, kColumnGroup, [&](int begin, int end) {
            for (int j = j0; j < j1; ++j) {
                // Columns left of the panel, then right of it.
                const int leftEnd = std::min(end, panelBegin);
                if (begin < leftEnd)
                    apply(pivots[j], j, begin, leftEnd);
                const int rightBegin = std::max(begin, panelBegin);
                if (rightBegin < end)
                    apply(pivots[j], j, rightBegin + panel, end + panel);
            }
        });
    });

    // Row t's factors f_r, r = N - 1 down to t + 1, are its entries left of
    // its pivot, each taken once the rows below have been subtracted from
    // it, r descending; its entries right of the pivot then take the same
    // subtractions in the same order and are what rows above read. Every
    // entry keeps its subtractions and their order; what changes is which
    // thread does them when.
    factors.assign(N > 1 ? std::size_t(N) * (N - 1) / 2 : 0, real(0));
    auto takeFactors = [&](int t, int rFirst, int rLast) {
        real* f = factors.data() + factorsBefore(N, t);
        for (int r = rFirst; r >= rLast; --r) {
            const real fr = at(t, N - 1 - r);
            f[N - 1 - r] = fr;
            for (int col = N - r; col < N - 1 - t; ++col)
                at(t, col) = at(t, col) - at(r, col) * fr;
        }
    };
    // Entry col of row t, right of its pivot, takes the subtractions of
    // rows rFirst down to rLast.
    auto finishEntry = [&](int t, int col, int rFirst, int rLast) {
        const real* f = factors.data() + factorsBefore(N, t);
        real v = at(t, col);
        for (int r = rFirst; r >= rLast; --r)
            v = v - at(r, col) * f[N - 1 - r];
        at(t, col) = v;
    };
    forEachBackwardBlock(N, [&](int top, int low) {
        // A row's right entries up to the block's last pivot are what the
        // block's rows below it read for their factors: they take the rows
        // already done here too.
        pelzo::forEachLine(top - low + 1, [&](int i, std::ostream&) {
            const int t = top - i;
            takeFactors(t, N - 1, top + 1);
            for (int col = N - t; col < N - 1 - low; ++col)
                finishEntry(t, col, N - 1, top + 1);
        });
        // Within the block, row by row: the factors against the block's
        // rows above, and the block's subtractions from those entries.
        for (int t = top; t >= low; --t) {
            takeFactors(t, top, t + 1);
            for (int col = N - t; col < N - 1 - low; ++col)
                finishEntry(t, col, top, t + 1);
        }
        inGroups(low + 1, kColumnGroup, [&](int begin, int end) {
            for (int col = N - 1 - low + begin; col < N - 1 - low + end; ++col)
                for (int t = top; t >= low; --t)
                    if (col >= N - t)
                        finishEntry(t, col, N - 1, t + 1);
        });
    });
}

void CSolvePlan::replayLanes(real* rhs, int lanes, int stride) const {
    const int N = count;
    for (int j = 0; j < N; ++j) {
        const SPivot& p = pivots[j];
        real* row = rhs + std::size_t(j) * stride;
        if (p.swapWith >= 0) {
            real* other = rhs + std::size_t(p.swapWith) * stride;
            for (int b = 0; b < lanes; ++b)
                std::swap(row[b], other[b]);
        }
        if (p.scaled)
            for (int b = 0; b < lanes; ++b)
                row[b] = row[b] * p.reciprocal;
        overLanes<SEliminateLanes>(lanes, rhs, stride, j, eliminated.data() + p.begin, reciprocals.data() + p.begin,
                                   p.end - p.begin);
    }
    for (int t = N - 2; t >= 0; --t) {
        overLanes<SSubstituteLanes>(lanes, rhs, stride, t, N, factors.data() + factorsBefore(N, t));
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

void CLagrangePlan::fitLanes(const double* samples, std::ptrdiff_t stride, std::ptrdiff_t next, int lanes,
                             int laneStride, real* coefficients, real* weights) const {
    const int n = count;
    for (int r = 0; r < n; ++r)
        for (int b = 0; b < lanes; ++b)
            weights[std::size_t(r) * laneStride + b] = reciprocals[r] * real(samples[b * next + r * stride]);
    for (int k = 0; k < n; ++k)
        overLanes<SDotLanes>(lanes, terms.data() + std::size_t(k) * n, n, weights, laneStride,
                             coefficients + std::size_t(k) * laneStride);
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
    inGroups(m, kRowGroup, [&](int begin, int end) {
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

std::size_t CLineZoom::tableBytes(EPolyKind kind, int samples, int points) {
    const double n = std::max(samples, 0), m = std::max(points, 0);
    const double size = kind == EPolyKind::kAdvancedPolynomial ? n + 2 : n;
    // The powers, and the solver's or the basis' square.
    return std::size_t((m * size + size * size) * sizeof(real));
}

long long CLineZoom::setupLines(EPolyKind kind, int samples, int points) {
    long long lines = groupsOf(std::max(points, 0), kRowGroup);
    if (kind == EPolyKind::kLagrange)
        return lines + std::max(samples, 0);
    const int n = std::max(samples, 0), N = solveUnknowns(kind, samples);
    lines += groupsOf(n, kRowGroup) + (kind == EPolyKind::kAdvancedPolynomial ? groupsOf(N - 1, kSlopeGroup) : 0);
    forEachPanel(N, [&](int j0, int j1) { lines += groupsOf(N - (j1 - j0), kColumnGroup); });
    forEachBackwardBlock(N, [&](int top, int low) { lines += top - low + 1 + groupsOf(low + 1, kColumnGroup); });
    return lines;
}

void CLineZoom::zoomLines(int count, const double* in, std::ptrdiff_t inStride, std::ptrdiff_t inNext, double* out,
                          std::ptrdiff_t outStride, std::ptrdiff_t outNext, real* scratch) const {
    constexpr int B = kBatch;
    real* c = scratch;  // coefficient i of line b at i * B + b
    real* work = scratch + std::size_t(size) * B;
    if (lagrange) {
        lagrange->fitLanes(in, inStride, inNext, count, B, c, work);
    } else {
        for (int k = 0; k < size; ++k)
            for (int b = 0; b < count; ++b)
                work[std::size_t(k) * B + b] = k < n ? real(in[b * inNext + k * inStride]) : real(0);
        solver->replayLanes(work, count, B);
        for (int i = 0; i < size; ++i)
            for (int b = 0; b < count; ++b)
                c[std::size_t(i) * B + b] = work[std::size_t(size - 1 - i) * B + b];
    }
    real sums[B];
    for (int j = 0; j < m; ++j) {
        overLanes<SDotLanes>(count, powers.data() + std::size_t(j) * size, size, c, B, sums);
        for (int b = 0; b < count; ++b)
            out[b * outNext + j * outStride] = clampValue(sums[b]);
    }
}
