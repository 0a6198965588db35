#include "methods/curve/fast.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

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

// Renders `lanes` lines side by side: sample k of line l is
// samples[k * stride + l], pixel p of line l goes to out[p * outStride + l].
// Each pixel starts at 0 and takes its ten weighted values in order.
template <class K>
void sweep(const std::vector<SCurveTap>& taps, const double* samples, std::size_t stride, int lanes, double* out,
           std::size_t outStride) {
    const std::size_t pixels = taps.size() / kSubSamples;
    for (std::size_t p = 0; p < pixels; ++p) {
        double* __restrict o = out + p * outStride;
        for (int l = 0; l < lanes; ++l)
            o[l] = 0.0;
        for (int s = 0; s < kSubSamples; ++s) {
            const SCurveTap tap = taps[p * kSubSamples + std::size_t(s)];
            const double* __restrict D = samples + std::size_t(tap.d) * stride;
            if (tap.copy) {
                for (int l = 0; l < lanes; ++l)
                    o[l] = o[l] + kSubSampleWeight * D[l];
                continue;
            }
            const double* __restrict E = samples + std::size_t(tap.e) * stride;
            const double* __restrict F = samples + std::size_t(tap.f) * stride;
            const double* __restrict G = samples + std::size_t(tap.g) * stride;
            for (int l = 0; l < lanes; ++l)
                o[l] = o[l] + kSubSampleWeight * K::blend(tap, E[l], D[l], F[l], G[l]);
        }
    }
}

// Horizontal pass: a source column holds sample k of every row, so all rows
// go through one sweep, straight from the layers.
template <class K>
void rowsPass(const SLayer& source, SLayer& work) {
    const std::vector<SCurveTap> taps = passTaps<K>(source.width, work.width);
    const std::size_t h = std::size_t(source.height);
    sweep<K>(taps, source[0], h, source.height, work[0], h);
}

// Vertical pass: columns are interleaved a block at a time so that one
// sub-sample again reads neighbouring memory for all lines of the block.
constexpr int kBlock = 16;

template <class K>
void columnsPass(const SLayer& work, SLayer& destination) {
    const std::vector<SCurveTap> taps = passTaps<K>(work.height, destination.height);
    std::vector<double> in(std::size_t(work.height) * kBlock), out(std::size_t(destination.height) * kBlock);
    for (int c0 = 0; c0 < destination.width; c0 += kBlock) {
        const int lanes = std::min(kBlock, destination.width - c0);
        for (int j = 0; j < lanes; ++j) {
            const double* column = work[c0 + j];
            for (int k = 0; k < work.height; ++k)
                in[std::size_t(k) * lanes + j] = column[k];
        }
        sweep<K>(taps, in.data(), std::size_t(lanes), lanes, out.data(), std::size_t(lanes));
        for (int j = 0; j < lanes; ++j) {
            double* column = destination[c0 + j];
            for (int q = 0; q < destination.height; ++q)
                column[q] = out[std::size_t(q) * lanes + j];
        }
    }
}

}  // namespace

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
    using K = typename Curve::Kernel;
    SLayer work(destination.width, source->height);
    rowsPass<K>(*source, work);
    columnsPass<K>(work, destination);
    // Leave the curve as the straight reading does: fitted to the last column.
    if (destination.width > 0)
        curve->refit(work, destination.width - 1, false);
}

template class ccurve_3dfast<ccurve_linear_2d>;
template class ccurve_3dfast<ccurve_sin_2d>;
template class ccurve_3dfast<ccurve_cub_2d>;
template class ccurve_3dfast<ccurve_xcub_2d>;
