#pragma once
// The separable driver for the simple curves, fast: the same bytes as
// ccurve_3drgb's line-by-line reading, with where every sub-sample falls
// worked out once per pass, many lines evaluated per sub-sample and no
// allocation per line. Defined here in full, so that a curve method is its
// one row in curve_methods.h and nothing else.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "methods/curve/curve.h"
#include "methods/curve/simple_curves.h"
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

template <class V>
V load(const double* p);
template <>
inline double load<double>(const double* p) {
    return *p;
}
template <>
inline SPair load<SPair>(const double* p) {
    return {_mm_loadu_pd(p)};
}
inline void store(double* p, double v) {
    *p = v;
}
inline void store(double* p, SPair v) {
    _mm_storeu_pd(p, v.v);
}

// Scratch of one sweep: kTerms coefficients for each lane, term j of lane l
// at [j * lanes + l], for the gap the sweep is in.
struct SSegments {
    std::vector<double> terms;
    int gap = -1;  // the d of the gap they hold; -1: none yet
};

// Coefficients of gap tap.d for lanes l (and l + 1 for SPair).
template <class K, class V>
inline void segmentAt(const SCurveTap& tap, const double* samples, std::size_t stride, int lanes, double* terms,
                      int l) {
    V c[K::kTerms];
    K::segment(load<V>(samples + std::size_t(tap.e) * stride + l), load<V>(samples + std::size_t(tap.d) * stride + l),
               load<V>(samples + std::size_t(tap.f) * stride + l), load<V>(samples + std::size_t(tap.g) * stride + l),
               c);
#pragma GCC unroll 4
    for (int j = 0; j < K::kTerms; ++j)
        store(terms + std::size_t(j) * std::size_t(lanes) + std::size_t(l), c[j]);
}

// Adds one weighted sub-sample to pixel lanes l (and l + 1 for SPair):
// sample d itself for a copying tap, else the blend of the gap's terms.
template <class K, bool kCopy, class V>
inline void addAt(const SCurveTap& tap, const double* D, const double* terms, int lanes, double* o, int l) {
    V v;
    if (kCopy) {
        v = load<V>(D + l);
    } else {
        V c[K::kTerms];
#pragma GCC unroll 4
        for (int j = 0; j < K::kTerms; ++j)
            c[j] = load<V>(terms + std::size_t(j) * std::size_t(lanes) + std::size_t(l));
        v = K::blend(tap, c);
    }
    store(o + l, load<V>(o + l) + kSubSampleWeight * v);
}

template <class K, bool kCopy>
void addSubSample(const SCurveTap& tap, const double* samples, std::size_t stride, int lanes, SSegments& seg,
                  double* o) {
    double* terms = seg.terms.data();
    if (!kCopy && seg.gap != tap.d) {
        int l = 0;
        for (; l + 2 <= lanes; l += 2)
            segmentAt<K, SPair>(tap, samples, stride, lanes, terms, l);
        for (; l < lanes; ++l)
            segmentAt<K, double>(tap, samples, stride, lanes, terms, l);
        seg.gap = tap.d;
    }
    const double* D = samples + std::size_t(tap.d) * stride;
    int l = 0;
    for (; l + 2 <= lanes; l += 2)
        addAt<K, kCopy, SPair>(tap, D, terms, lanes, o, l);
    for (; l < lanes; ++l)
        addAt<K, kCopy, double>(tap, D, terms, lanes, o, l);
}

// Renders `lanes` lines side by side: sample k of line l is
// samples[k * stride + l], pixel p of line l goes to out[p * outStride + l].
// Each pixel starts at 0 and takes its ten weighted values in order.
template <class K>
void sweep(const std::vector<SCurveTap>& taps, const double* samples, std::size_t stride, int lanes, double* out,
           std::size_t outStride, SSegments& seg) {
    seg.terms.resize(std::size_t(K::kTerms) * std::size_t(lanes));
    seg.gap = -1;
    const std::size_t pixels = taps.size() / kSubSamples;
    for (std::size_t p = 0; p < pixels; ++p) {
        double* o = out + p * outStride;
        std::fill(o, o + lanes, 0.0);
        for (int s = 0; s < kSubSamples; ++s) {
            const SCurveTap tap = taps[p * kSubSamples + std::size_t(s)];  // a copy: o cannot alias it
            if (tap.copy)
                addSubSample<K, true>(tap, samples, stride, lanes, seg, o);
            else
                addSubSample<K, false>(tap, samples, stride, lanes, seg, o);
        }
    }
}

// Horizontal pass: a source column holds sample k of every row, so a group
// of neighbouring rows goes through one sweep, straight from the layers.
constexpr int kRowGroup = 16;

template <class K>
void rowsPass(const SLayer& source, SLayer& work) {
    const std::vector<SCurveTap> taps = passTaps<K>(source.width, work.width);
    const std::size_t h = std::size_t(source.height);
    std::vector<SSegments> seg(static_cast<std::size_t>(pelzo::lineWorkers()));
    pelzo::SLineLoop loop;
    loop.count = source.height;
    loop.grain = kRowGroup;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& rows) {
        sweep<K>(taps, source[0] + rows.begin, h, rows.end - rows.begin, work[0] + rows.begin, h,
                 seg[std::size_t(rows.worker)]);
    });
}

// Vertical pass: columns are interleaved a block at a time so that one
// sub-sample again reads neighbouring memory for all lines of the block.
constexpr int kBlock = 32;

// Scratch of one worker of the vertical pass.
struct SColumnScratch {
    std::vector<double> in, out;
    SSegments seg;
};

template <class K>
void columnsPass(const SLayer& work, SLayer& destination) {
    const std::vector<SCurveTap> taps = passTaps<K>(work.height, destination.height);
    std::vector<SColumnScratch> scratch(static_cast<std::size_t>(pelzo::lineWorkers()));
    pelzo::SLineLoop loop;
    loop.count = destination.width;
    loop.grain = kBlock;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& columns) {
        SColumnScratch& s = scratch[std::size_t(columns.worker)];
        s.in.resize(std::size_t(work.height) * kBlock);
        s.out.resize(std::size_t(destination.height) * kBlock);
        const int c0 = columns.begin;
        const int lanes = columns.end - c0;
        for (int j = 0; j < lanes; ++j) {
            const double* column = work[c0 + j];
            for (int k = 0; k < work.height; ++k)
                s.in[std::size_t(k) * lanes + j] = column[k];
        }
        sweep<K>(taps, s.in.data(), std::size_t(lanes), lanes, s.out.data(), std::size_t(lanes), s.seg);
        for (int j = 0; j < lanes; ++j) {
            double* column = destination[c0 + j];
            for (int q = 0; q < destination.height; ++q)
                column[q] = s.out[std::size_t(q) * lanes + j];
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
    pelzo::expectLines((long long)source->height + destination.width);
    SLayer work(destination.width, source->height);
    curve_fast::rowsPass<K>(*source, work);
    curve_fast::columnsPass<K>(work, destination);
    // Leave the curve as the straight reading does: fitted to the last column.
    if (destination.width > 0)
        curve->refit(work, destination.width - 1, false);
}
