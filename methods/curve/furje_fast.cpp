#include "methods/curve/furje_fast.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "methods/curve/kernels.h"
#include "numeric/portable_math.h"
#include "numeric/simd.h"
#include "schedule/lines.h"

namespace {

constexpr int kChunk = 8;  // interior harmonics fitted side by side
// Render positions summed side by side: the sub-samples of four pixels, so
// that a pixel's sum is made in one place.
constexpr int kGroupPixels = 4;
constexpr int kGroup = kGroupPixels * kSubSamples;
static_assert(kGroup % pelzo::kSineLanes == 0, "a group's sines go a vector at a time");
// Extended lines longer than this take the straight reading: one group of
// render sines would no longer fit the budget.
constexpr int kLongestFastLine = 1 << 18;
// Lines handed out together: a chunk of the fit table, and a group's sines,
// are read from the cache by all of them.
constexpr int kLineGrain = 4;
// Groups of render positions whose sines are computed together.
constexpr int kGroupGrain = 1;

// The two inner loops and the sines, as wide as the path.
struct SKernels {
    void (*fitChunk)(const double* table, const double* d, int m, double* re, double* im);
    void (*sumGroup)(const double* slab, const double* amplitude, const int* offset, int terms, double* v);
    pelzo::FSines sines;
};

// One pass: line l of `in`, extended by its mirrored, inverted copy to m
// samples, is rendered into line l of `out` (pixels entries), for l < lines.
// The extension is read in place rather than stored: what mirroredRows and
// mirroredColumns would hold, with no picture-sized copy on one thread.
struct SPass {
    const SLayer& in;
    SLayer& out;
    bool alongRow;
    int lines, m, pixels;
    const SFurjeTuning& tuning;
    SKernels kernels;
};

std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The four phases a fit gives for finite coefficients, from the fit's own
// function: IM < 0, IM > 0, IM = 0 with RE >= 0, IM = 0 with RE < 0.
struct SPhases {
    double value[4];
    SPhases() {
        value[0] = furje::phaseOf(0.0, -1.0);
        value[1] = furje::phaseOf(0.0, 1.0);
        value[2] = furje::phaseOf(1.0, 0.0);
        value[3] = furje::phaseOf(-1.0, 0.0);
    }
    // Which of them p is, bit for bit; -1 for none (a NaN from an infinite sample).
    int classify(double p) const {
        for (int q = 0; q < 4; ++q)
            if (bits(p) == bits(value[q]))
                return q;
        return -1;
    }
};

// Scratch of one block of lines: the driver's, sized for this pass.
struct SBlock {
    int n = 0, terms = 0;  // harmonics, and how many of them the series sums
    double *dEdge, *dMid;  // as in SFurjeLines
    double *amplitude, *phase;
    int* offset;
    char *tabulated, *repeats;
    std::vector<char> wanted;                 // per harmonic and phase: some line of the block sums it
    std::vector<std::vector<char>> wantedBy;  // the same, of the lines each worker fitted
    std::vector<int> rows;                    // the wanted rows of the sines still to compute
};

// A line's repeats entry until the line before it is known.
constexpr char kCompareLater = 2;

int interiorChunks(int n) {
    return n > 2 ? (n - 2 + kChunk - 1) / kChunk : 0;
}

// Chunks [qa, qb) of the interior table that starts at chunk q0: for each
// chunk and sample j, the cosines of its eight harmonics, then their
// negated sines.
// Lanes past harmonic n - 2 hold 0.
void buildInterior(int m, int n, int q0, int qa, int qb, double* t) {
    for (int q = qa; q < qb; ++q)
        for (int j = 0; j < m; ++j) {
            double* row = t + (std::size_t(q - q0) * std::size_t(m) + std::size_t(j)) * 2 * kChunk;
            for (int c = 0; c < kChunk; ++c) {
                const int k = 1 + q * kChunk + c;
                if (k > n - 2) {
                    row[c] = 0.0;
                    row[kChunk + c] = 0.0;
                    continue;
                }
                double s, co;
                furje::sinCos(furje::angle(j, k, m), s, co);
                row[c] = co;
                row[kChunk + c] = -s;
            }
        }
}

// Harmonic 0 and, when there is one, n - 1: cosine and negated sine per j.
void buildEdges(int m, int n, std::vector<double>& t) {
    t.assign(std::size_t(2) * std::size_t(m) * 2, 0.0);
    for (int e = 0; e < (n > 1 ? 2 : 1); ++e) {
        const int k = e == 0 ? 0 : n - 1;
        for (int j = 0; j < m; ++j) {
            double s, co;
            furje::sinCos(furje::angle(j, k, m), s, co);
            t[(std::size_t(e) * std::size_t(m) + std::size_t(j)) * 2] = co;
            t[(std::size_t(e) * std::size_t(m) + std::size_t(j)) * 2 + 1] = -s;
        }
    }
}

// RE and IM of eight harmonics over all samples, each summed in j order.
void fitChunkSse2(const double* table, const double* d, int m, double* re, double* im) {
    __m128d r0 = _mm_setzero_pd(), r1 = r0, r2 = r0, r3 = r0, i0 = r0, i1 = r0, i2 = r0, i3 = r0;
    for (int j = 0; j < m; ++j) {
        const __m128d dj = _mm_set1_pd(d[j]);
        const double* t = table + std::size_t(j) * 2 * kChunk;
        r0 = _mm_add_pd(r0, _mm_mul_pd(_mm_loadu_pd(t + 0), dj));
        r1 = _mm_add_pd(r1, _mm_mul_pd(_mm_loadu_pd(t + 2), dj));
        r2 = _mm_add_pd(r2, _mm_mul_pd(_mm_loadu_pd(t + 4), dj));
        r3 = _mm_add_pd(r3, _mm_mul_pd(_mm_loadu_pd(t + 6), dj));
        i0 = _mm_add_pd(i0, _mm_mul_pd(_mm_loadu_pd(t + 8), dj));
        i1 = _mm_add_pd(i1, _mm_mul_pd(_mm_loadu_pd(t + 10), dj));
        i2 = _mm_add_pd(i2, _mm_mul_pd(_mm_loadu_pd(t + 12), dj));
        i3 = _mm_add_pd(i3, _mm_mul_pd(_mm_loadu_pd(t + 14), dj));
    }
    _mm_storeu_pd(re + 0, r0);
    _mm_storeu_pd(re + 2, r1);
    _mm_storeu_pd(re + 4, r2);
    _mm_storeu_pd(re + 6, r3);
    _mm_storeu_pd(im + 0, i0);
    _mm_storeu_pd(im + 2, i1);
    _mm_storeu_pd(im + 4, i2);
    _mm_storeu_pd(im + 6, i3);
}

// The same sums four lanes wide. A lane's multiply and add are the same
// IEEE operations whatever the vector's width, so the bits do not change.
__attribute__((target("avx"))) void fitChunkAvx(const double* table, const double* d, int m, double* re, double* im) {
    __m256d r0 = _mm256_setzero_pd(), r1 = r0, i0 = r0, i1 = r0;
    for (int j = 0; j < m; ++j) {
        const __m256d dj = _mm256_broadcast_sd(d + j);
        const double* t = table + std::size_t(j) * 2 * kChunk;
        r0 = _mm256_add_pd(r0, _mm256_mul_pd(_mm256_loadu_pd(t + 0), dj));
        r1 = _mm256_add_pd(r1, _mm256_mul_pd(_mm256_loadu_pd(t + 4), dj));
        i0 = _mm256_add_pd(i0, _mm256_mul_pd(_mm256_loadu_pd(t + 8), dj));
        i1 = _mm256_add_pd(i1, _mm256_mul_pd(_mm256_loadu_pd(t + 12), dj));
    }
    _mm256_storeu_pd(re + 0, r0);
    _mm256_storeu_pd(re + 4, r1);
    _mm256_storeu_pd(im + 0, i0);
    _mm256_storeu_pd(im + 4, i1);
}

void setCoefficient(SBlock& b, std::size_t line, int k, double re, double im) {
    const std::size_t at = line * std::size_t(b.n) + std::size_t(k);
    b.amplitude[at] = furje::amplitudeOf(re, im);
    b.phase[at] = furje::quickPhase(re, im);
}

// How a pass is cut into blocks of lines and tables; it depends only on the
// sizes and the tuning, never on the threads.
struct SPlan {
    int n = 0, terms = 0;  // harmonics, and how many of them the series sums
    int block = 1;         // lines per block
    int chunks = 0, chunksPerTable = 1;
    long long positions = 0, groups = 0, groupsPerTable = 1;

    bool wholeFit() const { return chunksPerTable >= chunks; }
    bool wholeRender() const { return groupsPerTable >= groups; }
    int fitLoops() const { return chunks > 0 ? (chunks + chunksPerTable - 1) / chunksPerTable : 1; }
    // What the runner goes through: per block, its lines in every fit loop,
    // and every chunk of the fit table and group of positions once.
    long long loopLines(int lines) const {
        if (lines <= 0)
            return 0;
        const long long blocks = (lines + block - 1) / block;
        return (long long)lines * fitLoops() + blocks * (chunks + groups);
    }
};

SPlan planFor(int lines, int m, int pixels, const SFurjeTuning& tuning) {
    SPlan plan;
    plan.n = furje::harmonicsOf(m);
    plan.terms = std::max(plan.n - 1, 0);
    const std::size_t perLine = std::size_t(m) * 2 * sizeof(double) + std::size_t(plan.n) * 2 * sizeof(double) +
                                std::size_t(plan.terms) * sizeof(int) + 1;
    plan.block = int(std::max<std::size_t>(1, std::min<std::size_t>(tuning.lines / perLine, std::max(lines, 0))));
    plan.chunks = interiorChunks(plan.n);
    const std::size_t chunkBytes = std::max<std::size_t>(1, std::size_t(m) * 2 * kChunk * sizeof(double));
    plan.chunksPerTable =
        int(std::max<std::size_t>(1, std::min<std::size_t>(tuning.fitTables / chunkBytes, plan.chunks)));
    plan.positions = (long long)kSubSamples * pixels;
    plan.groups = (plan.positions + kGroup - 1) / kGroup;
    const std::size_t groupBytes = std::size_t(std::max(plan.terms, 1)) * 4 * kGroup * sizeof(double);
    plan.groupsPerTable = std::max<long long>(
        1, std::min<long long>(static_cast<long long>(tuning.renderTables / groupBytes), plan.groups));
    return plan;
}

// The samples of line l, weighted, and its harmonics 0 and n - 1, into the
// block's row `line`.
void fitEdges(const SPass& p, int l, std::size_t line, SBlock& b, const SFurjeFitTables& cache) {
    const int m = p.m, n = b.n;
    const double wEdge = furje::weight(0, n, m), wMid = furje::weight(1, n, m);
    double* de = &b.dEdge[line * std::size_t(m)];
    double* dm = &b.dMid[line * std::size_t(m)];
    const int half = m / 2;
    for (int j = 0; j < half; ++j) {
        const double v = lineSample(p.in, l, p.alongRow, j);
        de[j] = (v - 0.5) * wEdge;
        dm[j] = (v - 0.5) * wMid;
    }
    for (int j = half; j < m; ++j) {
        const double v = 1.0 - lineSample(p.in, l, p.alongRow, m - 1 - j);
        de[j] = (v - 0.5) * wEdge;
        dm[j] = (v - 0.5) * wMid;
    }
    for (int e = 0; e < (n > 1 ? 2 : 1); ++e) {
        const double* t = &cache.edges[std::size_t(e) * std::size_t(m) * 2];
        double re = 0.0, im = 0.0;
        for (int j = 0; j < m; ++j) {
            re = re + t[2 * j] * de[j];
            im = im + t[2 * j + 1] * de[j];
        }
        setCoefficient(b, line, e == 0 ? 0 : n - 1, re, im);
    }
}

// Interior chunks [q0, q1) of the table for the block's rows [r0, r1); a
// chunk goes through all the rows while it is in the cache.
void fitInterior(const SPass& p, std::size_t r0, std::size_t r1, int q0, int q1, SBlock& b,
                 const SFurjeFitTables& cache) {
    const int m = p.m, n = b.n;
    for (int q = q0; q < q1; ++q) {
        const double* table = cache.interior.data() + std::size_t(q - q0) * std::size_t(m) * 2 * kChunk;
        for (std::size_t line = r0; line < r1; ++line) {
            double re[kChunk], im[kChunk];
            p.kernels.fitChunk(table, &b.dMid[line * std::size_t(m)], m, re, im);
            for (int c = 0; c < kChunk && 1 + q * kChunk + c <= n - 2; ++c)
                setCoefficient(b, line, 1 + q * kChunk + c, re[c], im[c]);
        }
    }
}

// Rows a and b of the block hold the same bits: their series are the same.
bool sameCoefficients(const SBlock& b, std::size_t a, std::size_t c) {
    const std::size_t n = std::size_t(b.n);
    for (std::size_t k = 0; k < n; ++k)
        if (bits(b.amplitude[a * n + k]) != bits(b.amplitude[c * n + k]) ||
            bits(b.phase[a * n + k]) != bits(b.phase[c * n + k]))
            return false;
    return true;
}

// Where each term of the block's row `line` finds its sines in a group, and
// whether all of them are tabulated.
void classifyLine(SBlock& b, std::size_t line, const SPhases& phases) {
    const int terms = b.terms;
    bool all = true;
    for (int k = 0; k < terms; ++k) {
        const int q = phases.classify(b.phase[line * std::size_t(b.n) + std::size_t(k)]);
        all = all && q >= 0;
        b.offset[line * std::size_t(terms) + std::size_t(k)] = (std::max(q, 0) * terms + k) * kGroup;
    }
    b.tabulated[line] = all;
}

// Where sub-sample i of `positions` falls: the x of ccurve_2d::render.
double x(long long i, long long positions) {
    return double(i) / double(positions - 1);
}

// Readies the table for groups [g0, g1): for each group, phase and harmonic
// k < terms, a row of the sines of the term at the group's positions; a
// phase's rows lie together, so the pages of a phase no line has are never
// touched. Lists in b.rows the rows some line wants that are not yet built;
// fillSines computes them, each once while the table lives.
void planSines(int terms, long long g0, long long g1, bool fresh, SBlock& b, SFurjeRenderTables& t) {
    if (fresh) {
        t.sines.reset(new double[std::size_t(g1 - g0) * std::size_t(terms) * 4 * kGroup]);
        t.built.assign(std::size_t(terms) * 4, 0);
    }
    b.rows.clear();
    for (int k = 0; k < terms; ++k)
        for (int q = 0; q < 4; ++q) {
            const std::size_t kq = std::size_t(q) * std::size_t(terms) + std::size_t(k);
            if (!b.wanted[kq] || t.built[kq])
                continue;
            t.built[kq] = 1;
            b.rows.push_back(int(kq));
        }
}

// The listed rows of groups [ga, gb) of the table that starts at group g0.
void fillSines(int terms, long long positions, long long g0, long long ga, long long gb, const SPhases& phases,
               const std::vector<int>& rows, pelzo::FSines sine, double* sines) {
    for (long long g = ga; g < gb; ++g)
        for (const int kq : rows) {
            const int q = kq / std::max(terms, 1), k = kq % std::max(terms, 1);
            double* row = &sines[(std::size_t(g - g0) * std::size_t(terms) * 4 + std::size_t(kq)) * kGroup];
            double argument[kGroup];
            for (int c = 0; c < kGroup; ++c) {
                const long long i = g * kGroup + c;
                argument[c] = i < positions ? furje::argument(k, x(i, positions), phases.value[q]) : 0.0;
            }
            for (int c = 0; c < kGroup; c += pelzo::kSineLanes)
                sine(argument + c, row + c);
            for (int c = 0; c < kGroup; ++c)
                if (g * kGroup + c >= positions)
                    row[c] = 0.0;
        }
}

// The series at a group's positions, each added in k order from 0, then
// shifted by 0.5 and clamped: the curve's value there. Two lanes, one half
// of the group at a time so that the sums stay in registers.
void sumGroupSse2(const double* slab, const double* amplitude, const int* offset, int terms, double* v) {
    constexpr int kHalf = kGroup / 2;
    for (int h = 0; h < 2; ++h) {
        __m128d a[kHalf / 2];
        for (__m128d& x : a)
            x = _mm_setzero_pd();
        for (int k = 0; k < terms; ++k) {
            const __m128d amp = _mm_set1_pd(amplitude[k]);
            const double* s = slab + offset[k] + h * kHalf;
#pragma GCC unroll 16
            for (int c = 0; c < kHalf / 2; ++c)
                a[c] = _mm_add_pd(a[c], _mm_mul_pd(amp, _mm_loadu_pd(s + 2 * c)));
        }
        const __m128d half = _mm_set1_pd(0.5);
        for (int c = 0; c < kHalf / 2; ++c)
            _mm_storeu_pd(v + h * kHalf + 2 * c, clampUnit(SPair{_mm_add_pd(a[c], half)}).v);
    }
}

// The same four lanes wide; the clamp keeps r where r >= 0 (NaN: 0), then
// takes the smaller of that and 1, as the two-lane one does.
__attribute__((target("avx"))) void sumGroupAvx(const double* slab, const double* amplitude, const int* offset,
                                                int terms, double* v) {
    __m256d a[kGroup / 4];
    for (__m256d& x : a)
        x = _mm256_setzero_pd();
    for (int k = 0; k < terms; ++k) {
        const __m256d amp = _mm256_broadcast_sd(amplitude + k);
        const double* s = slab + offset[k];
#pragma GCC unroll 16
        for (int c = 0; c < kGroup / 4; ++c)
            a[c] = _mm256_add_pd(a[c], _mm256_mul_pd(amp, _mm256_loadu_pd(s + 4 * c)));
    }
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    for (int c = 0; c < kGroup / 4; ++c) {
        const __m256d r = _mm256_add_pd(a[c], half);
        _mm256_storeu_pd(v + 4 * c, _mm256_min_pd(_mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_GE_OQ), r), one));
    }
}

// The same eight lanes wide.
__attribute__((target("avx512f"))) void sumGroupAvx512(const double* slab, const double* amplitude, const int* offset,
                                                       int terms, double* v) {
    __m512d a[kGroup / 8];
    for (__m512d& x : a)
        x = _mm512_setzero_pd();
    for (int k = 0; k < terms; ++k) {
        const __m512d amp = _mm512_set1_pd(amplitude[k]);
        const double* s = slab + offset[k];
#pragma GCC unroll 16
        for (int c = 0; c < kGroup / 8; ++c)
            a[c] = _mm512_add_pd(a[c], _mm512_mul_pd(amp, _mm512_loadu_pd(s + 8 * c)));
    }
    const __m512d half = _mm512_set1_pd(0.5), zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    for (int c = 0; c < kGroup / 8; ++c) {
        const __m512d r = _mm512_add_pd(a[c], half);
        const __m512d kept = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(r, zero, _CMP_GE_OQ), r);
        // kept where kept < 1, else 1: what the smaller-of gives
        _mm512_storeu_pd(v + 8 * c, _mm512_mask_mov_pd(one, _mm512_cmp_pd_mask(kept, one, _CMP_LT_OQ), kept));
    }
}

// The kernels of a path the processor runs. The fit has no eight-lane
// form: its sums are eight wide already, four lanes twice.
SKernels kernelsFor(pelzo::simd::EPath path) {
    const pelzo::FSines sines = pelzo::sinesFor(path);
    switch (path) {
    case pelzo::simd::EPath::kAvx512:
        return {&fitChunkAvx, &sumGroupAvx512, sines};
    case pelzo::simd::EPath::kAvx2:
        return {&fitChunkAvx, &sumGroupAvx, sines};
    case pelzo::simd::EPath::kSse2:
        break;
    }
    return {&fitChunkSse2, &sumGroupSse2, sines};
}

// Renders lines [l0, l1) (rows from `base` on in the block) at groups
// [ga, gb) of the table that starts at group g0; each entry starts at 0 and
// takes its ten sub-samples in order, as ccurve_2d::render does. A group
// holds whole pixels, so every entry is written once. A line that repeats
// the one before it (flat areas, ramps) gets that line's entries, which
// its own sums would give again.
void renderGroups(const SPass& p, int l0, int l1, int base, long long g0, long long ga, long long gb, const SBlock& b,
                  const SFurjeRenderTables& cache) {
    const int terms = b.terms;
    for (long long g = ga; g < gb; ++g) {
        const double* slab = cache.sines.get() + std::size_t(g - g0) * std::size_t(terms) * 4 * kGroup;
        for (int l = l0; l < l1; ++l) {
            const std::size_t line = std::size_t(l - base);
            if (!b.tabulated[line])
                continue;
            if (l > l0 && b.repeats[line]) {
                for (int q = 0; q < kGroupPixels && g * kGroupPixels + q < p.pixels; ++q) {
                    const int at = int(g * kGroupPixels + q);
                    lineSample(p.out, l, p.alongRow, at) = lineSample(p.out, l - 1, p.alongRow, at);
                }
                continue;
            }
            alignas(64) double v[kGroup];
            p.kernels.sumGroup(slab, b.amplitude + line * std::size_t(b.n), b.offset + line * std::size_t(terms), terms,
                               v);
            for (int q = 0; q < kGroupPixels && g * kGroupPixels + q < p.pixels; ++q) {
                double entry = 0.0;
                for (int c = 0; c < kSubSamples; ++c)
                    entry = entry + kSubSampleWeight * v[q * kSubSamples + c];
                lineSample(p.out, l, p.alongRow, int(g * kGroupPixels + q)) = entry;
            }
        }
    }
}

// Rare (samples that are not finite): the line's own series.
void renderOwnSeries(const SPass& p, int l, std::size_t line, const SBlock& b) {
    ccurve_furje_2d curve;
    const double* amplitude = &b.amplitude[line * std::size_t(b.n)];
    const double* phase = &b.phase[line * std::size_t(b.n)];
    curve.assign(std::vector<double>(amplitude, amplitude + b.n), std::vector<double>(phase, phase + b.n));
    curve.render(p.out, l, p.alongRow);
}

// The whole pass, a block of lines at a time, through the line runner. The
// fit runs over the block's lines, its table built before the loop and only
// read by them; the render runs over groups of positions with the block's
// lines inside, as a group's sines serve every line and belong to that group
// alone, so each part computes its own rows of the table first. One dot per
// line after the block. The curve is left with the last line's fit, as the
// straight reading leaves it.
void runPass(const SPass& p, const SPlan& plan, SFurjeFitTables& fitCache, SFurjeRenderTables& renderCache,
             SFurjeLines& scratch, ccurve_furje_2d& curve) {
    if (p.lines <= 0)
        return;
    static const SPhases phases;
    const int m = p.m, n = plan.n, terms = plan.terms, block = plan.block;
    SBlock b;
    b.n = n;
    b.terms = terms;
    b.dEdge = scratch.dEdge.reserve(std::size_t(block) * std::size_t(m));
    b.dMid = scratch.dMid.reserve(std::size_t(block) * std::size_t(m));
    b.amplitude = scratch.amplitude.reserve(std::size_t(block) * std::size_t(n));
    b.phase = scratch.phase.reserve(std::size_t(block) * std::size_t(n));
    const auto atLeast = [](auto& v, std::size_t count) {
        if (v.size() < count)
            v.resize(count);
        return v.data();
    };
    b.offset = atLeast(scratch.offset, std::size_t(block) * std::size_t(terms));
    b.tabulated = atLeast(scratch.tabulated, std::size_t(block));
    b.repeats = atLeast(scratch.repeats, std::size_t(block));
    b.wanted.resize(std::size_t(terms) * 4);
    b.wantedBy.assign(std::size_t(pelzo::lineWorkers()), std::vector<char>(std::size_t(terms) * 4, 0));
    b.rows.reserve(std::size_t(terms) * 4);
    pelzo::SLineLoop lineLoop;
    lineLoop.grain = kLineGrain;
    pelzo::SLineLoop chunkLoop;
    pelzo::SLineLoop groupLoop;
    groupLoop.grain = kGroupGrain;
    const int fitLoops = plan.fitLoops();
    int last = 0;
    for (int l0 = 0; l0 < p.lines; l0 += block) {
        const int l1 = std::min(p.lines, l0 + block);
        lineLoop.count = l1 - l0;

        if (fitCache.m != m) {
            fitCache.m = -1;
            buildEdges(m, n, fitCache.edges);
        }
        const bool wholeFit = plan.wholeFit();
        for (int f = 0; f < fitLoops; ++f) {
            const int q0 = f * plan.chunksPerTable, q1 = std::min(plan.chunks, q0 + plan.chunksPerTable);
            if (q1 > q0) {
                const bool build = !wholeFit || fitCache.m != m;
                double* table = fitCache.interior.data();
                if (build)
                    table = fitCache.interior.reserve(std::size_t(q1 - q0) * std::size_t(m) * 2 * kChunk);
                chunkLoop.count = q1 - q0;
                pelzo::forEachLine(chunkLoop, [&](const pelzo::SLines& chunks) {
                    if (build)
                        buildInterior(m, n, q0, q0 + chunks.begin, q0 + chunks.end, table);
                });
            }
            pelzo::forEachLine(lineLoop, [&](const pelzo::SLines& lines) {
                const std::size_t r0 = std::size_t(lines.begin), r1 = std::size_t(lines.end);
                if (f == 0)
                    for (std::size_t r = r0; r < r1; ++r)
                        fitEdges(p, l0 + int(r), r, b, fitCache);
                fitInterior(p, r0, r1, q0, q1, b, fitCache);
                if (f == fitLoops - 1) {
                    std::vector<char>& wanted = b.wantedBy[std::size_t(lines.worker)];
                    for (std::size_t r = r0; r < r1; ++r) {
                        classifyLine(b, r, phases);
                        if (!b.tabulated[r])
                            renderOwnSeries(p, l0 + int(r), r, b);
                        else
                            for (int k = 0; k < terms; ++k)
                                wanted[std::size_t(b.offset[r * std::size_t(terms) + std::size_t(k)] / kGroup)] = 1;
                        b.repeats[r] = r > r0 ? char(sameCoefficients(b, r - 1, r)) : kCompareLater;
                    }
                }
            });
        }
        fitCache.m = wholeFit ? m : -1;
        if (!wholeFit)
            fitCache.interior = CFurjeDoubles();

        // The first line of each group of the loop meets the line before it here.
        for (std::size_t r = 1; r < std::size_t(l1 - l0); ++r)
            if (b.repeats[r] == kCompareLater)
                b.repeats[r] = char(sameCoefficients(b, r - 1, r));
        std::fill(b.wanted.begin(), b.wanted.end(), 0);
        for (std::vector<char>& wanted : b.wantedBy) {
            for (std::size_t kq = 0; kq < wanted.size(); ++kq)
                b.wanted[kq] = char(b.wanted[kq] | wanted[kq]);
            std::fill(wanted.begin(), wanted.end(), 0);
        }

        const bool wholeRender = plan.wholeRender();
        for (long long g0 = 0; g0 < plan.groups; g0 += plan.groupsPerTable) {
            const long long g1 = std::min(plan.groups, g0 + plan.groupsPerTable);
            const bool fresh = !wholeRender || renderCache.m != m || renderCache.positions != plan.positions;
            renderCache.m = -1;
            planSines(terms, g0, g1, fresh, b, renderCache);
            groupLoop.count = int(g1 - g0);
            pelzo::forEachLine(groupLoop, [&](const pelzo::SLines& groups) {
                fillSines(terms, plan.positions, g0, g0 + groups.begin, g0 + groups.end, phases, b.rows,
                          p.kernels.sines, renderCache.sines.get());
                renderGroups(p, l0, l1, l0, g0, g0 + groups.begin, g0 + groups.end, b, renderCache);
            });
        }
        pelzo::out() << std::string(std::size_t(l1 - l0), '.') << std::flush;
        if (wholeRender) {
            renderCache.m = m;
            renderCache.positions = plan.positions;
        } else {
            renderCache.m = -1;
            renderCache.sines.reset();
            std::vector<char>().swap(renderCache.built);
        }
        last = l1 - 1 - l0;
    }
    const double* amplitude = &b.amplitude[std::size_t(last) * std::size_t(n)];
    const double* phase = &b.phase[std::size_t(last) * std::size_t(n)];
    curve.assign(std::vector<double>(amplitude, amplitude + n), std::vector<double>(phase, phase + n));
}

}  // namespace

std::size_t furjeScratchBytes(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight,
                              const SFurjeTuning& tuning) {
    // A pass's block of lines, its fit table and the rows of its render
    // table that lines want: of the four phases of a harmonic's sines, the
    // lines of a picture want about one (a quarter of the table measured
    // on photographs and on noise). The tables of a pass go before the
    // next pass makes its own.
    auto passBytes = [&](int lines, int m, int pixels) {
        const SPlan plan = planFor(lines, m, pixels, tuning);
        const std::size_t perLine = std::size_t(m) * 2 * sizeof(double) + std::size_t(plan.n) * 2 * sizeof(double) +
                                    std::size_t(plan.terms) * sizeof(int) + 1;
        const std::size_t chunkBytes = std::size_t(m) * 2 * kChunk * sizeof(double);
        const std::size_t groupBytes = std::size_t(std::max(plan.terms, 1)) * 4 * kGroup * sizeof(double);
        return std::size_t(plan.block) * perLine +
               std::size_t(std::min(plan.chunksPerTable, plan.chunks)) * chunkBytes +
               std::size_t(std::min<long long>(plan.groupsPerTable, plan.groups)) * groupBytes / 4;
    };
    return std::max(passBytes(sourceHeight, 2 * sourceWidth, destinationWidth),
                    passBytes(destinationWidth, 2 * sourceHeight, destinationHeight));
}

ccurve_3dfurje_fast::ccurve_3dfurje_fast(SFurjeTuning b)
    : ccurve_3dfurje(std::make_unique<ccurve_furje_2d>()), tuning(b) {}

double* CFurjeDoubles::reserve(std::size_t count) {
    if (count > capacity) {
        constexpr std::size_t kColumn = std::size_t(1) << 20;
        const std::size_t height = std::min(count, kColumn), width = (count + height - 1) / height;
        if (width > std::size_t(INT_MAX))
            throw std::length_error("a Fourier table too large");
        storage = SLayer();
        storage = SLayer(int(width), int(height));
        capacity = width * height;
    }
    return data();
}

void ccurve_3dfurje_fast::forget_tables() {
    fitCache = SFurjeFitTables();
    renderCache = SFurjeRenderTables();
    lineScratch = SFurjeLines();
}

void ccurve_3dfurje_fast::render(SLayer& destination) {
    if (!curve || !source)
        return;
    if (source->width > kLongestFastLine / 2 || source->height > kLongestFastLine / 2) {
        ccurve_3dfurje::render(destination);
        return;
    }
    SLayer b(destination.width, source->height);
    const SKernels kernels = kernelsFor(pelzo::simd::chosen());
    const SPass rows{*source, b, true, source->height, 2 * source->width, destination.width, tuning, kernels};
    const SPlan rowsPlan = planFor(rows.lines, rows.m, rows.pixels, tuning);
    // The columns' line length is known before the rows are rendered.
    const SPlan columnsPlan = planFor(destination.width, 2 * source->height, destination.height, tuning);
    pelzo::expectLines(rowsPlan.loopLines(rows.lines) + columnsPlan.loopLines(destination.width));
    pelzo::out() << "Processing layer..." << std::endl;
    runPass(rows, rowsPlan, fitCache, renderCache, lineScratch, *curve);
    const SPass columns{b, destination, false, destination.width, 2 * b.height, destination.height, tuning, kernels};
    runPass(columns, columnsPlan, fitCache, renderCache, lineScratch, *curve);
    pelzo::out() << "...done" << std::endl;
}
