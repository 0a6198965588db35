#pragma once
// The separable driver for the simple curves, fast: the same bytes as
// ccurve_3drgb's line-by-line reading, with where every sub-sample falls
// worked out once per pass, many lines evaluated per sub-sample, no
// allocation per line and no work plane of the whole width. Defined here
// in full, so that a curve method is its one row in curve_methods.h and
// nothing else.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "methods/curve/curve.h"
#include "methods/curve/simple_curves.h"
#include "numeric/simd.h"
#include "schedule/lines.h"

// Curve: one of the simple curves; its Kernel is evaluated directly.
template <class Curve>
class ccurve_3dfast : public ccurve_3drgb {
public:
    ccurve_3dfast() : ccurve_3drgb(std::make_unique<Curve>()) {}
    void render(SLayer& destination) override;
};

namespace curve_fast {

// Where each sub-sample of a line of `pixels` falls on a fitted line of
// `count` samples, in rendering order; the same x as ccurve_2d::render.
template <class K>
std::vector<SCurveTap> passTaps(int count, int pixels) {
    const long long m = (long long)kSubSamples * pixels;
    std::vector<SCurveTap> taps(std::size_t(m > 0 ? m : 0));
    for (long long i = 0; i < m; ++i)
        taps[std::size_t(i)] = K::tap(double(i) / double(m - 1), count);
    return taps;
}

// Lanes from and to unaligned memory: one double, or a vector of them.
template <class V>
PELZO_LANES V load(const double* p) {
    if constexpr (std::is_same_v<V, double>) {
        return *p;
    } else {
        V r;
        __builtin_memcpy(&r.v, p, sizeof r.v);
        return r;
    }
}
PELZO_LANES void store(double* p, double v) {
    *p = v;
}
template <int N>
PELZO_LANES void store(double* p, const SLanes<N>& v) {
    __builtin_memcpy(p, &v.v, sizeof v.v);
}

template <class V>
constexpr int kWidth = 1;
template <int N>
constexpr int kWidth<SLanes<N>> = N;

// One sweep: `lanes` lines side by side, sample k of line l at
// samples[(k - first) * stride + l], pixel p of line l to out[p * outStride + l],
// with a pass's taps, kSubSamples per pixel.
struct SSweep {
    const SCurveTap* taps;
    std::size_t pixels;
    const double* samples;
    int first;  // the index of the sample `samples` points at
    std::size_t stride;
    int lanes;
    double* out;
    std::size_t outStride;
};

// Pixel `taps` of R vectors of lanes from l on: each lane starts at 0 and
// takes its ten weighted values in order, sample d itself for a copying
// tap, else the blend of its gap's terms. Terms that are the samples
// themselves are read again at every sub-sample; others are made from the
// samples whenever the gap differs from the sub-sample before's.
template <class K, class V, int R>
PELZO_LANES void pixelAt(const SSweep& s, const SCurveTap* taps, double* o, int l) {
    constexpr int kW = kWidth<V>;
    V sum[R] = {};
    V c[R][K::kTerms] = {};
    int gap = -1;
#pragma GCC unroll 10
    for (int i = 0; i < kSubSamples; ++i) {
        const SCurveTap& tap = taps[i];
        const double* const at = s.samples + std::size_t(l);
        const auto line = [&](int index) { return at + std::size_t(index - s.first) * s.stride; };
        if (tap.copy) {
            const double* d = line(tap.d);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r)
                sum[r] = sum[r] + kSubSampleWeight * load<V>(d + r * kW);
            continue;
        }
        if (K::kTermsAreSamples || tap.d != gap) {
            const double *e = line(tap.e), *d = line(tap.d), *f = line(tap.f), *g = line(tap.g);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r)
                K::segment(load<V>(e + r * kW), load<V>(d + r * kW), load<V>(f + r * kW), load<V>(g + r * kW), c[r]);
            gap = tap.d;
        }
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r)
            sum[r] = sum[r] + kSubSampleWeight * K::blend(tap, c[r]);
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
        store(o + l + r * kW, sum[r]);
}

// Vectors of a pixel made side by side, so that their sums do not wait
// for one another and a tap is read once for all of them.
constexpr int kVectorsAtOnce = 4;

// The whole sweep W lanes at a time, the last few lanes narrower. Every
// lane goes through the same operations whatever the width.
template <class K, class W>
PELZO_LANES void sweepLanes(const SSweep& s) {
    constexpr int kW = kWidth<W>;
    for (std::size_t p = 0; p < s.pixels; ++p) {
        const SCurveTap* taps = s.taps + p * kSubSamples;
        double* o = s.out + p * s.outStride;
        int l = 0;
        for (; l + kVectorsAtOnce * kW <= s.lanes; l += kVectorsAtOnce * kW)
            pixelAt<K, W, kVectorsAtOnce>(s, taps, o, l);
        for (; l + kW <= s.lanes; l += kW)
            pixelAt<K, W, 1>(s, taps, o, l);
        if constexpr (kW > 4) {
            if (l + 4 <= s.lanes) {
                pixelAt<K, SLanes<4>, 1>(s, taps, o, l);
                l += 4;
            }
        }
        if constexpr (kW > 2) {
            if (l + 2 <= s.lanes) {
                pixelAt<K, SPair, 1>(s, taps, o, l);
                l += 2;
            }
        }
        if (l < s.lanes)
            pixelAt<K, double, 1>(s, taps, o, l);
    }
}

// Swaps the off-diagonal B × B blocks of each 2B × 2B block of r's N × N
// lanes; for every B from N / 2 down to 1 that transposes them.
template <int N, int B, std::size_t... P>
PELZO_LANES void swapBlocks(SLanes<N>* r, std::index_sequence<P...>) {
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i)
        if (!(i & B)) {
            const typename SLanes<N>::T a = r[i].v, b = r[i + B].v;
            r[i].v = __builtin_shufflevector(a, b, ((P & B) ? N + P - B : P)...);
            r[i + B].v = __builtin_shufflevector(a, b, ((P & B) ? N + P : P + B)...);
        }
}
template <int N, int B = N / 2>
PELZO_LANES void transposeSquare(SLanes<N>* r) {
    swapBlocks<N, B>(r, std::make_index_sequence<N>());
    if constexpr (B > 1)
        transposeSquare<N, B / 2>(r);
}

// One W × W square of transposeLanes through registers.
template <class W>
PELZO_LANES void transposeSquareAt(const double* src, std::size_t srcStride, double* dst, std::size_t dstStride, int i,
                                   int j) {
    constexpr int kW = kWidth<W>;
    W r[kW];
#pragma GCC unroll 8
    for (int t = 0; t < kW; ++t)
        r[t] = load<W>(src + std::size_t(j + t) * srcStride + std::size_t(i));
    transposeSquare(r);
#pragma GCC unroll 8
    for (int t = 0; t < kW; ++t)
        store(dst + std::size_t(i + t) * dstStride + std::size_t(j), r[t]);
}

// dst[i * dstStride + j] = src[j * srcStride + i] for i < n, j < m: the
// lines of a block side by side and back. W × W squares go through
// registers, the edges one value at a time. The far-apart lines (a
// plane's columns) are taken W at a time from end to end, so that the
// cache holds few of them at once: they are a power of two apart and
// share the cache's sets.
template <class W>
PELZO_LANES void transposeLanes(const double* src, std::size_t srcStride, double* dst, std::size_t dstStride, int n,
                                int m) {
    constexpr int kW = kWidth<W>;
    const int n0 = n - n % kW, m0 = m - m % kW;
    if (srcStride > dstStride) {
        for (int j = 0; j < m0; j += kW)
            for (int i = 0; i < n0; i += kW)
                transposeSquareAt<W>(src, srcStride, dst, dstStride, i, j);
    } else {
        for (int i = 0; i < n0; i += kW)
            for (int j = 0; j < m0; j += kW)
                transposeSquareAt<W>(src, srcStride, dst, dstStride, i, j);
    }
    for (int i = 0; i < n; ++i)
        for (int j = i < n0 ? m0 : 0; j < m; ++j)
            dst[std::size_t(i) * dstStride + std::size_t(j)] = src[std::size_t(j) * srcStride + std::size_t(i)];
}

using FSweep = void (*)(const SSweep&);
using FTranspose = void (*)(const double* src, std::size_t srcStride, double* dst, std::size_t dstStride, int n, int m);

// The kernels of one path.
struct SPathKernels {
    FSweep sweep;
    FTranspose transpose;
};

template <class K>
void sweepSse2(const SSweep& s) {
    sweepLanes<K, SPair>(s);
}
template <class K>
__attribute__((target("avx2"))) void sweepAvx2(const SSweep& s) {
    sweepLanes<K, SLanes<4>>(s);
}
template <class K>
__attribute__((target("avx512f"))) void sweepAvx512(const SSweep& s) {
    sweepLanes<K, SLanes<8>>(s);
}
inline void transposeSse2(const double* src, std::size_t srcStride, double* dst, std::size_t dstStride, int n, int m) {
    transposeLanes<SPair>(src, srcStride, dst, dstStride, n, m);
}
__attribute__((target("avx2"))) inline void transposeAvx2(const double* src, std::size_t srcStride, double* dst,
                                                          std::size_t dstStride, int n, int m) {
    transposeLanes<SLanes<4>>(src, srcStride, dst, dstStride, n, m);
}
__attribute__((target("avx512f"))) inline void transposeAvx512(const double* src, std::size_t srcStride, double* dst,
                                                               std::size_t dstStride, int n, int m) {
    transposeLanes<SLanes<8>>(src, srcStride, dst, dstStride, n, m);
}

// The kernels for a path this processor runs.
template <class K>
SPathKernels kernelsFor(pelzo::simd::EPath path) {
    switch (path) {
    case pelzo::simd::EPath::kAvx512:
        return {&sweepAvx512<K>, &transposeAvx512};
    case pelzo::simd::EPath::kAvx2:
        return {&sweepAvx2<K>, &transposeAvx2};
    case pelzo::simd::EPath::kSse2:
        break;
    }
    return {&sweepSse2<K>, &transposeSse2};
}

// Horizontal pass: a source column holds sample k of every row, so a group
// of neighbouring rows goes through one sweep, straight from the source.
// The more rows a group has, the more of each column's memory one access
// uses.
constexpr int kRowGroup = 64;

// Vertical pass: columns are interleaved a block at a time so that one
// sub-sample again reads neighbouring memory for all lines of the block,
// and a block is rendered a tile of pixels at a time, so that the samples
// it reads and the pixels it makes stay in the cache until they are moved.
constexpr int kBlock = 32;
constexpr int kTile = 256;

// The samples the pixels of one tile read, first .. last.
struct SSpan {
    int first, last;
};

inline std::vector<SSpan> tileSpans(const std::vector<SCurveTap>& taps) {
    const std::size_t pixels = taps.size() / kSubSamples;
    std::vector<SSpan> spans((pixels + kTile - 1) / kTile);
    for (std::size_t t = 0; t < spans.size(); ++t) {
        SSpan span{taps[t * kTile * kSubSamples].d, taps[t * kTile * kSubSamples].d};
        const std::size_t end = std::min(pixels, (t + 1) * kTile) * kSubSamples;
        for (std::size_t i = t * kTile * kSubSamples; i < end; ++i) {
            const SCurveTap& tap = taps[i];
            span.first = std::min(span.first, tap.copy ? tap.d : tap.e);
            span.last = std::max(span.last, tap.copy ? tap.d : tap.g);
        }
        spans[t] = span;
    }
    return spans;
}

// Scratch of one worker: its block of the work plane, and one tile's
// samples and pixels.
struct SColumnScratch {
    std::vector<double> work, in, out;
};

// Both passes a block of destination columns at a time: the horizontal pass
// makes only the block's columns of the work plane, into the worker's
// scratch, and the vertical pass reads them from there, so that no work
// plane of the whole width is made. A work value goes through the same
// operations whichever columns and rows share its sweep. The work plane's
// last column is left in `last`.
template <class K>
void blocksPass(const SLayer& source, SLayer& destination, const SPathKernels& kernels, std::vector<double>& last) {
    const int h = source.height;
    const std::vector<SCurveTap> across = passTaps<K>(source.width, destination.width);
    const std::vector<SCurveTap> down = passTaps<K>(h, destination.height);
    const std::vector<SSpan> spans = tileSpans(down);
    int widest = 0;
    for (const SSpan& span : spans)
        widest = std::max(widest, span.last - span.first + 1);
    std::vector<SColumnScratch> scratch(static_cast<std::size_t>(pelzo::lineWorkers()));
    pelzo::SLineLoop loop;
    loop.count = destination.width;
    loop.grain = kBlock;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& columns) {
        SColumnScratch& s = scratch[std::size_t(columns.worker)];
        s.work.resize(std::size_t(kBlock) * std::size_t(h));
        s.in.resize(std::size_t(widest) * kBlock);
        s.out.resize(std::size_t(kTile) * kBlock);
        const int c0 = columns.begin;
        const int lanes = columns.end - c0;
        // Horizontal: source column k holds sample k of every row; work
        // column c0 + p of row r goes to work[p * h + r].
        for (int r0 = 0; r0 < h; r0 += kRowGroup)
            kernels.sweep({across.data() + std::size_t(c0) * kSubSamples, std::size_t(lanes), source[0] + r0, 0,
                           std::size_t(h), std::min(kRowGroup, h - r0), s.work.data() + r0, std::size_t(h)});
        if (columns.end == destination.width)
            last.assign(s.work.begin() + std::ptrdiff_t(lanes - 1) * h, s.work.begin() + std::ptrdiff_t(lanes) * h);
        for (std::size_t t = 0; t < spans.size(); ++t) {
            const SSpan span = spans[t];
            const int q0 = int(t) * kTile, q1 = std::min(destination.height, q0 + kTile);
            kernels.transpose(s.work.data() + span.first, std::size_t(h), s.in.data(), std::size_t(lanes),
                              span.last - span.first + 1, lanes);
            kernels.sweep({down.data() + std::size_t(q0) * kSubSamples, std::size_t(q1 - q0), s.in.data(), span.first,
                           std::size_t(lanes), lanes, s.out.data(), std::size_t(lanes)});
            if (destination.sink())
                putValues(destination, c0, q0, lanes, q1 - q0, s.out.data(), 1, std::size_t(lanes));
            else
                kernels.transpose(s.out.data(), std::size_t(lanes), destination[c0] + q0,
                                  std::size_t(destination.height), lanes, q1 - q0);
        }
    });
}

}  // namespace curve_fast

template <class Curve>
void ccurve_3dfast<Curve>::render(SLayer& destination) {
    if (!curve || !source)
        return;
    // An empty source leaves nothing to interpolate between; the straight
    // reading defines that case.
    if (source->width < 1 || source->height < 1) {
        ccurve_3drgb::render(destination);
        return;
    }
    // The taps of a pass cost 640 bytes per pixel of a destination line; past
    // this length they would outweigh the picture itself, so the line-by-line
    // reading, which gives the same bytes, takes over.
    constexpr int kLongestFastLine = 1 << 17;
    if (destination.width > kLongestFastLine || destination.height > kLongestFastLine) {
        ccurve_3drgb::render(destination);
        return;
    }
    using K = typename Curve::Kernel;
    pelzo::expectLines(destination.width);
    const curve_fast::SPathKernels kernels = curve_fast::kernelsFor<K>(pelzo::simd::chosen());
    std::vector<double> last;
    curve_fast::blocksPass<K>(*source, destination, kernels, last);
    // Leave the curve as the straight reading does: fitted to the work
    // plane's last column.
    if (destination.width > 0) {
        SLayer column = SLayer::unfilled(1, source->height);
        std::copy(last.begin(), last.end(), column[0]);
        curve->refit(column, 0, false);
    }
}
