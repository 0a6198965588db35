#pragma once
// The fast reading of the interpolators: everything that depends only on a
// line's length is worked out once, and each line replays it on its own
// samples with the same operands in the same order, so the same bits come
// out as from building CPolyInt, CAdvPolyInt or CLagrangeInt on the line.

#include <cstddef>
#include <optional>
#include <vector>

#include "methods/poly/equation.h"

enum class EPolyKind {
    kPolynomial,          // CPolyInt
    kAdvancedPolynomial,  // CAdvPolyInt
    kLagrange,            // CLagrangeInt
};

// CMatrix::solve on a power system of n samples (with the two slope rows of
// CAdvPolyInt when `slopes`), recorded as the operations it applies to the
// right-hand sides. Pivots, swaps, reciprocals and factors depend only on
// the coefficients, which depend only on n.
class CSolvePlan {
public:
    CSolvePlan(int n, bool slopes);
    int unknowns() const { return count; }
    // `lanes` right-hand sides, value k of lane b at rhs[k * stride + b],
    // each reduced in place as solve() reduces the rows' right-hand sides;
    // unknown c of lane b is then rhs[(unknowns() - 1 - c) * stride + b].
    // The tables are read once for all lanes.
    void replayLanes(real* rhs, int lanes, int stride) const;

private:
    struct SPivot {
        int swapWith;  // row exchanged with this one first, or -1
        bool scaled;   // the row is multiplied by `reciprocal`
        real reciprocal;
        int begin, end;  // its eliminations in eliminated / reciprocals
    };
    int count;
    std::vector<SPivot> pivots;
    std::vector<int> eliminated;  // row k: rhs_k = rhs_k * r, then rhs_k - rhs_j
    std::vector<real> reciprocals;
    std::vector<real> factors;  // backward phase, t and r descending
};

// CLagrangeInt for n samples: the basis polynomials and the reciprocals of
// their denominators. A line's coefficient k is then the sum, r ascending,
// of basis r's coefficient k times reciprocal r times sample r.
class CLagrangePlan {
public:
    explicit CLagrangePlan(int n);
    // The coefficients of `lanes` lines, line b's samples from
    // samples + b * next, coefficient k of line b at
    // coefficients[k * laneStride + b]; weights: n * laneStride long doubles.
    void fitLanes(const double* samples, std::ptrdiff_t stride, std::ptrdiff_t next, int lanes, int laneStride,
                  real* coefficients, real* weights) const;

private:
    int count;
    std::vector<real> terms;  // n x n: coefficient k of basis r at k * n + r
    std::vector<real> reciprocals;
};

// One line of `samples` values fitted by `kind` and evaluated at j / points
// (formed in extended precision and rounded to a double) for j from 0 to
// points - 1, each through the clamp of value(). Shared read-only by every
// line of a pass; a line needs only its own scratch.
class CLineZoom {
public:
    // Throws std::length_error when the tables would not fit in memory.
    CLineZoom(EPolyKind kind, int samples, int points);
    // Throws what the constructor would for these lengths, before any work.
    static void check(EPolyKind kind, int samples, int points);
    // The most the tables take for these lengths while they are built and
    // used, in bytes (a little above what they take).
    static std::size_t tableBytes(EPolyKind kind, int samples, int points);
    // Runner lines the constructor goes through, for the progress.
    static long long setupLines(EPolyKind kind, int samples, int points);
    int samples() const { return n; }
    int points() const { return m; }
    // Lines zoomLines takes at once: they share every pass over the tables,
    // which on many cores are read faster than memory gives them.
    static constexpr int kBatch = 8;
    // Long doubles of scratch zoomLines needs.
    std::size_t scratchSize() const { return std::size_t(size) * 2 * kBatch; }
    // `count` (1..kBatch) lines, line b reading in + b * inNext and writing
    // out + b * outNext.
    void zoomLines(int count, const double* in, std::ptrdiff_t inStride, std::ptrdiff_t inNext, double* out,
                   std::ptrdiff_t outStride, std::ptrdiff_t outNext, real* scratch) const;

private:
    EPolyKind kind;
    int n, m;
    int size;                          // coefficients of the polynomial
    std::optional<CSolvePlan> solver;  // unless Lagrange
    std::optional<CLagrangePlan> lagrange;
    std::vector<real> powers;  // m x size: (j / m)^i at j * size + i
};
