#include "methods/peak/edge_rows.h"

#include <cmath>
#include <cstring>

#include "numeric/portable_math.h"

double edgeShare(double l, double df, double k) {
    return 1 / (1 + pelzo::exp((l - 1) * std::sqrt(std::fabs(df)) * k));
}

bool SEdgeTables::allocate(std::uint16_t dstWidth, std::uint16_t dstHeight) {
    columns = peakTable<SEdgeLine>(dstWidth);
    rows = peakTable<SEdgeLine>(dstHeight);
    return columns && rows;
}

bool SEdgeScratch::allocate(std::uint16_t dstWidth) {
    for (auto& w : wx) {
        w = peakArray<double>(dstWidth);
        if (!w)
            return false;
    }
    memo = peakArray<SMemo>(std::size_t(1) << kMemoBits);
    filled = false;
    return bool(memo);
}

bool CEdgeColumnScratch::allocate(int workers, std::uint16_t dstHeight) {
    constexpr std::size_t kMemo = std::size_t(1) << SEdgeScratch::kMemoBits;
    // A worker's blends start on a cache line of their own.
    const std::size_t stride = (3 * std::size_t(dstHeight) + 7) / 8 * 8;
    blends = peakTable<double>(std::size_t(workers) * stride + 8);
    memos = peakTable<SEdgeScratch::SMemo>(std::size_t(workers) * kMemo);
    views.reset(new (std::nothrow) SEdgeColumnScratch[std::size_t(workers)]);
    if (!blends || !memos || !views)
        return false;
    double* first = blends.get() + (8 - reinterpret_cast<std::uintptr_t>(blends.get()) / sizeof(double) % 8) % 8;
    for (int w = 0; w < workers; ++w) {
        SEdgeColumnScratch& v = views[std::size_t(w)];
        for (int k = 0; k < 3; ++k)
            v.wy[k] = first + std::size_t(w) * stride + std::size_t(k) * dstHeight;
        v.memo = memos.get() + std::size_t(w) * kMemo;
        v.column = -1;
    }
    return true;
}

namespace {

// An exponent of +0 gives the share 0.5 exactly, so the empty memo holds
// that pair and every slot is valid from the start.
void clearMemo(SEdgeScratch::SMemo* memo) {
    for (std::size_t i = 0; i < (std::size_t(1) << SEdgeScratch::kMemoBits); ++i)
        memo[i] = SEdgeScratch::SMemo{0, 0.5};
}

// The share for one exponent; the memo holds the exponent's bits and the
// share they give, so a hit returns the very same value.
inline double share(SEdgeScratch::SMemo* memo, double exponent) {
    std::uint64_t bits;
    std::memcpy(&bits, &exponent, sizeof bits);
    SEdgeScratch::SMemo& m = memo[(bits * 0x9E3779B97F4A7C15ull) >> (64 - SEdgeScratch::kMemoBits)];
    if (m.key != bits) {
        m.key = bits;
        m.share = 1 / (1 + pelzo::exp(exponent));
    }
    return m.share;
}

// The kernel: ScaleEdge::weight without its checks, which cannot fire here.
inline double blend(SEdgeScratch::SMemo* memo, double s1, double s2, double df, double l, double k) {
    const double f = share(memo, (l - 1) * std::sqrt(std::fabs(df)) * k);
    return s1 * f + s2 * (1 - f);
}

// The horizontal pass over one source row: the blend of every destination
// column with its horizontal neighbour.
void horizontalBlends(const double* S, const double* X, const SEdgeLine* columns, int dstWidth, double k,
                      SEdgeScratch::SMemo* memo, double* wx) {
    for (int x = 0; x < dstWidth; ++x) {
        const SEdgeLine& cx = columns[x];
        wx[x] = blend(memo, S[cx.c], S[cx.d], X[cx.r], cx.l, k);
    }
}

// The vertical pass fused with the average: a destination row's vertical
// blends, once per source column, averaged with the horizontal ones.
void combineRow(const double* const* S, const double* const* Y, const SEdgeLine& ry, const SEdgeLine* columns,
                int dstWidth, double k, SEdgeScratch::SMemo* memo, const double* wx, double* out) {
    const double* near = S[ry.c];
    const double* far = S[ry.d];
    int c = -1;
    double wy = 0;
    for (int x = 0; x < dstWidth; ++x) {
        if (columns[x].c != c) {
            c = columns[x].c;
            wy = blend(memo, near[c], far[c], Y[c][ry.r], ry.l, k);
        }
        out[x] = (wx[x] + wy) * 0.5;
    }
}

// The vertical blends of one source column for every destination row.
void verticalBlends(const double* column, const SEdgeLine* rows, int dstHeight, bool differences, double k,
                    SEdgeScratch::SMemo* memo, double* wy) {
    for (int y = 0; y < dstHeight; ++y) {
        const SEdgeLine& ry = rows[y];
        const double df = differences ? column[ry.e] - column[ry.e - 1] : 0.0;
        wy[y] = blend(memo, column[ry.c], column[ry.d], df, ry.l, k);
    }
}

// A destination column: the horizontal blend once per source row, averaged
// with the vertical ones.
void combineColumn(const SLayer& S, const SEdgeLine& cx, const SEdgeLine* rows, int dstHeight, bool differences,
                   double k, SEdgeScratch::SMemo* memo, const double* wy, double* out) {
    const double* near = S[cx.c];
    const double* far = S[cx.d];
    const double* later = S[cx.e];
    const double* earlier = differences ? S[cx.e - 1] : later;
    int r = -1;
    double wx = 0;
    for (int y = 0; y < dstHeight; ++y) {
        if (rows[y].c != r) {
            r = rows[y].c;
            const double df = differences ? later[r] - earlier[r] : 0.0;
            wx = blend(memo, near[r], far[r], df, cx.l, k);
        }
        out[y] = (wx + wy[y]) * 0.5;
    }
}

}  // namespace

void edgeColumn(const SEdgeImages& p, const SEdgeTables& tables, int x, SEdgeColumnScratch& scratch,
                double* const out[3]) {
    SEdgeScratch::SMemo* memo = scratch.memo;
    if (scratch.column < 0)
        clearMemo(memo);
    const SEdgeLine& cx = tables.columns[x];
    const SEdgeLine* rows = tables.rows.get();
    // A line of one pixel has no neighbour: its differences are 0.
    const bool across = p.srcWidth >= 2, down = p.srcHeight >= 2;
    if (cx.c != scratch.column) {
        scratch.column = cx.c;
        for (int k = 0; k < 3; ++k)
            verticalBlends((*p.S[k])[cx.c], rows, p.dstHeight, down, p.k, memo, scratch.wy[k]);
    }
    for (int k = 0; k < 3; ++k)
        combineColumn(*p.S[k], cx, rows, p.dstHeight, across, p.k, memo, scratch.wy[k], out[k]);
}

void edgeColumnStraight(const SEdgeImages& p, const SEdgeTables& tables, int x, double* const columns[3]) {
    const SEdgeLine& cx = tables.columns[x];
    const bool across = p.srcWidth >= 2, down = p.srcHeight >= 2;
    const auto weigh = [&](double s1, double s2, double df, double l) {
        const double f = edgeShare(l, df, p.k);
        return s1 * f + s2 * (1 - f);
    };
    for (int k = 0; k < 3; ++k) {
        const SLayer& S = *p.S[k];
        double* out = columns[k];
        for (int y = 0; y < p.dstHeight; ++y) {
            const SEdgeLine& ry = tables.rows[y];
            const double dx = across ? S[cx.e][ry.c] - S[cx.e - 1][ry.c] : 0.0;
            const double dy = down ? S[cx.c][ry.e] - S[cx.c][ry.e - 1] : 0.0;
            const double wx = weigh(S[cx.c][ry.c], S[cx.d][ry.c], dx, cx.l);
            const double wy = weigh(S[cx.c][ry.c], S[cx.c][ry.d], dy, ry.l);
            out[y] = (wx + wy) * 0.5;
        }
    }
}

void edgeRows(const SEdgePlanes& p, const SEdgeTables& tables, int begin, int end, SEdgeScratch& scratch) {
    int cachedRow = -1;
    SEdgeScratch::SMemo* memo = scratch.memo.get();
    // Filled by its worker's first rows, on that worker's thread.
    if (!scratch.filled) {
        clearMemo(memo);
        scratch.filled = true;
    }
    for (int y = begin; y < end; ++y) {
        const SEdgeLine& ry = tables.rows[y];
        if (ry.c != cachedRow) {
            cachedRow = ry.c;
            for (int k = 0; k < 3; ++k)
                horizontalBlends(p.S[k][ry.c], p.X[k][ry.c], tables.columns.get(), p.dstWidth, p.k, memo,
                                 scratch.wx[k].get());
        }
        for (int k = 0; k < 3; ++k)
            combineRow(p.S[k], p.Y[k], ry, tables.columns.get(), p.dstWidth, p.k, memo, scratch.wx[k].get(),
                       p.out[k][y]);
    }
}
