#include "methods/neural/network_lanes.h"

#include <algorithm>

#include "methods/neural/network.h"
#include "numeric/exp_lanes.h"
#include "numeric/simd.h"

// The kernels are written once on eight-lane vectors and compiled three
// times, for SSE2, AVX2 and AVX-512; the compiler splits the vectors to the
// target's width. Every lane goes through the scalar rule's operations in
// its order: each sum adds its terms one at a time, the rule's products are
// formed before they are added, nothing is fused.

using pelzo::lanes::I;
using pelzo::lanes::splat;
using pelzo::lanes::V;

static_assert(CNetLanes::kLanes == pelzo::lanes::kLanes, "one lane count");

namespace {

// An array of lane vectors on their alignment (a vector of V would drop it).
class CLaneArray {
public:
    void assign(std::size_t n, const V& v) { cells.assign(n, SCell{v}); }
    V* data() { return &cells.data()->v; }
    const V* data() const { return &cells.data()->v; }
    V& operator[](std::size_t k) { return cells[k].v; }
    const V& operator[](std::size_t k) const { return cells[k].v; }

private:
    struct alignas(sizeof(V)) SCell {
        V v;
    };
    static_assert(sizeof(SCell) == sizeof(V), "cells one after the other");
    std::vector<SCell> cells;
};

}  // namespace

struct CNetLanes::SStore {
    CLaneArray weights, steps, gradients, lastGradients;
    CLaneArray outputs, deltas;  // the cells
    CLaneArray slopes;           // slope of each input of the layer being gone through
};

namespace {

// Up to this many inputs a layer's backward sums stay in registers.
constexpr int kRegisterInputs = 16;
// The inputs of the curve's layers: the first hidden layer's, the others'.
constexpr int kFirstInputs = 2, kHiddenInputs = 11;

}  // namespace

struct SLanesKernel {
    // Outputs of `neurons` neurons of `inputs` inputs each from in[0..inputs).
    template <int kInputs>
    PELZO_LANES_INLINE static void forward(const V* w, const V* in, V* out, int neurons, int inputs) {
        const int m = kInputs > 0 ? kInputs : inputs;
        constexpr int kBlock = 5;  // independent sums in flight
        int i = 0;
        for (; i + kBlock <= neurons; i += kBlock) {
            V s[kBlock];
            for (int b = 0; b < kBlock; ++b)
                splat(0.0, s[b]);
            const V* wi = w + std::size_t(i) * std::size_t(m);
            for (int j = 0; j < m; ++j) {
                const V x = in[j];
#pragma GCC unroll 8
                for (int b = 0; b < kBlock; ++b)
                    s[b] = s[b] + wi[std::size_t(b) * std::size_t(m) + std::size_t(j)] * x;
            }
            for (int b = 0; b < kBlock; ++b)
                pelzo::lanes::sigmoid(s[b], out[i + b]);
        }
        for (; i < neurons; ++i) {
            V s;
            splat(0.0, s);
            const V* wi = w + std::size_t(i) * std::size_t(m);
            for (int j = 0; j < m; ++j)
                s = s + wi[j] * in[j];
            pelzo::lanes::sigmoid(s, out[i]);
        }
    }

    // The previous layer's error terms (when inDelta is given) and this
    // layer's gradient terms, in one visit of the weights.
    template <int kInputs>
    PELZO_LANES_INLINE static void backward(const V* w, V* g, const V* in, const V* delta, V* inDelta, V* slopes,
                                            int neurons, int inputs) {
        const int m = kInputs > 0 ? kInputs : inputs;
        for (int j = 0; j < m; ++j)
            slopes[j] = in[j] * (1.1 - in[j]);
        if (kInputs > 0 && kInputs <= kRegisterInputs) {
            V sl[kInputs > 0 ? kInputs : 1], sum[kInputs > 0 ? kInputs : 1] = {};
            for (int j = 0; j < m; ++j)
                sl[j] = slopes[j];
            for (int i = 0; i < neurons; ++i) {
                const V d = delta[i];
                const V* wi = w + std::size_t(i) * std::size_t(m);
                V* gi = g + std::size_t(i) * std::size_t(m);
#pragma GCC unroll 16
                for (int j = 0; j < m; ++j) {
                    sum[j] = sum[j] + wi[j] * d;
                    gi[j] = gi[j] - sl[j] * d;
                }
            }
            if (inDelta)
                for (int j = 0; j < m; ++j)
                    inDelta[j] = sl[j] * sum[j];
            return;
        }
        for (int i = 0; i < neurons; ++i) {
            const V d = delta[i];
            V* gi = g + std::size_t(i) * std::size_t(m);
            for (int j = 0; j < m; ++j)
                gi[j] = gi[j] - slopes[j] * d;
        }
        if (!inDelta)
            return;
        for (int j = 0; j < m; ++j) {
            V sum;
            splat(0.0, sum);
            for (int i = 0; i < neurons; ++i)
                sum = sum + w[std::size_t(i) * std::size_t(m) + std::size_t(j)] * delta[i];
            inDelta[j] = slopes[j] * sum;
        }
    }

    // One resilient-propagation step of every weight, its gradient cleared.
    PELZO_LANES_INLINE static void update(V* w, V* step, V* g, V* last, std::size_t count) {
        const V zero = V{} + 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const V gk = g[k], d = step[k], wk = w[k];
            const V gp = gk * last[k];
            const V half = d * kStepShrink, grown = d * kStepGrowth;
            const V shrunk = half > kMinStep ? half : zero + kMinStep;
            const V larger = grown < kMaxStep ? grown : zero + kMaxStep;
            const V next = gp < 0.0 ? shrunk : (gp > 0.0 ? larger : d);
            V v = gp < 0.0 ? wk - d : (gk >= 0.0 ? wk - next : wk + next);
            v = v > kWeightLimit ? zero + kWeightLimit : v;
            v = v < -kWeightLimit ? zero - kWeightLimit : v;
            w[k] = v;
            step[k] = next;
            last[k] = gp < 0.0 ? zero : gk;
            g[k] = zero;
        }
    }

    PELZO_LANES_INLINE static void epoch(CNetLanes& net, const double* inputs, const double* targets, int samples,
                                         double* errors) {
        CNetLanes::SStore& s = *net.store;
        V* const cells = s.outputs.data();
        V* const deltas = s.deltas.data();
        const int inputCount = net.shape.inputs, outputCount = net.shape.outputs;
        const CNetLanes::SLayer& last = net.layers.back();
        V total;
        splat(0.0, total);
        for (int sample = 0; sample < samples; ++sample) {
            for (int i = 0; i < inputCount; ++i)
                splat(inputs[std::size_t(sample) * std::size_t(inputCount) + std::size_t(i)], cells[i]);
            for (const CNetLanes::SLayer& l : net.layers) {
                const V* w = s.weights.data() + l.weightAt;
                V* out = cells + l.cellAt;
                const V* in = cells + l.inputAt;
                if (l.inputs == kHiddenInputs)
                    forward<kHiddenInputs>(w, in, out, l.neurons, l.inputs);
                else if (l.inputs == kFirstInputs)
                    forward<kFirstInputs>(w, in, out, l.neurons, l.inputs);
                else
                    forward<0>(w, in, out, l.neurons, l.inputs);
            }
            V error;
            splat(0.0, error);
            for (int o = 0; o < outputCount; ++o) {
                V t;
                __builtin_memcpy(&t, targets + (std::size_t(sample) * std::size_t(outputCount) + std::size_t(o)) * 8,
                                 sizeof t);
                const V y = cells[last.cellAt + std::size_t(o)];
                const V d = t - y;
                deltas[last.cellAt + std::size_t(o)] = (y * (1.1 - y)) * d;
                error = error + (V)((I)d & 0x7fffffffffffffffLL);
            }
            total = total + error;
            for (std::size_t k = net.layers.size(); k-- > 0;) {
                const CNetLanes::SLayer& l = net.layers[k];
                const V* w = s.weights.data() + l.weightAt;
                V* g = s.gradients.data() + l.weightAt;
                const V* in = cells + l.inputAt;
                const V* delta = deltas + l.cellAt;
                // The input layer's error terms are read by nothing.
                V* inDelta = k > 0 ? deltas + l.inputAt : nullptr;
                if (l.inputs == kHiddenInputs)
                    backward<kHiddenInputs>(w, g, in, delta, inDelta, s.slopes.data(), l.neurons, l.inputs);
                else if (l.inputs == kFirstInputs)
                    backward<kFirstInputs>(w, g, in, delta, inDelta, s.slopes.data(), l.neurons, l.inputs);
                else
                    backward<0>(w, g, in, delta, inDelta, s.slopes.data(), l.neurons, l.inputs);
            }
        }
        update(s.weights.data(), s.steps.data(), s.gradients.data(), s.lastGradients.data(), net.weightTotal);
        __builtin_memcpy(errors, &total, sizeof total);
    }

    // One network's weights, the same in every lane, at eight inputs.
    PELZO_LANES_INLINE static void evaluate(const SNetShape& shape, const double* weights, const double* x, double* y) {
        constexpr int kWidest = 64;
        V a[kWidest + 1], b[kWidest + 1];
        V* in = a;
        V* out = b;
        __builtin_memcpy(&in[0], x, sizeof in[0]);
        splat(1.0, in[1]);
        int inputs = 2;
        const double* wk = weights;
        const int layerCount = shape.hiddenLayers + 1;
        for (int k = 0; k < layerCount; ++k) {
            const int neurons = k + 1 == layerCount ? shape.outputs : shape.hiddenNeurons;
            for (int i = 0; i < neurons; ++i) {
                const double* wi = wk + std::size_t(i) * std::size_t(inputs);
                V s;
                splat(0.0, s);
                for (int j = 0; j < inputs; ++j)
                    s = s + wi[j] * in[j];
                pelzo::lanes::sigmoid(s, out[i]);
            }
            splat(1.0, out[neurons]);
            wk += std::size_t(neurons) * std::size_t(inputs);
            inputs = neurons + 1;
            std::swap(in, out);
        }
        __builtin_memcpy(y, &in[0], sizeof in[0]);
    }
};

namespace {

using FEpoch = void (*)(CNetLanes&, const double*, const double*, int, double*);
using FEvaluate = void (*)(const SNetShape&, const double*, const double*, double*);

void epochSse2(CNetLanes& n, const double* in, const double* t, int s, double* e) {
    SLanesKernel::epoch(n, in, t, s, e);
}
__attribute__((target("avx2"))) void epochAvx2(CNetLanes& n, const double* in, const double* t, int s, double* e) {
    SLanesKernel::epoch(n, in, t, s, e);
}
__attribute__((target("avx512f"))) void epochAvx512(CNetLanes& n, const double* in, const double* t, int s, double* e) {
    SLanesKernel::epoch(n, in, t, s, e);
}

void evaluateSse2(const SNetShape& shape, const double* w, const double* x, double* y) {
    SLanesKernel::evaluate(shape, w, x, y);
}
__attribute__((target("avx2"))) void evaluateAvx2(const SNetShape& shape, const double* w, const double* x, double* y) {
    SLanesKernel::evaluate(shape, w, x, y);
}
__attribute__((target("avx512f"))) void evaluateAvx512(const SNetShape& shape, const double* w, const double* x,
                                                       double* y) {
    SLanesKernel::evaluate(shape, w, x, y);
}

}  // namespace

CNetLanes::CNetLanes(const SNetShape& s) : shape(s), store(std::make_unique<SStore>()) {
    std::size_t cell = std::size_t(shape.inputs) + 1;
    std::size_t inputAt = 0;
    int previous = shape.inputs;
    for (int k = 0; k <= shape.hiddenLayers; ++k) {
        const int neurons = k == shape.hiddenLayers ? shape.outputs : shape.hiddenNeurons;
        layers.push_back(SLayer{neurons, previous + 1, weightTotal, cell, inputAt});
        weightTotal += std::size_t(neurons) * std::size_t(previous + 1);
        inputAt = cell;
        cell += std::size_t(neurons) + 1;
        previous = neurons;
    }
    cellTotal = cell;
    V zero, one;
    splat(0.0, zero);
    splat(1.0, one);
    store->weights.assign(weightTotal, zero);
    store->gradients.assign(weightTotal, zero);
    store->lastGradients.assign(weightTotal, zero);
    V startStep;
    splat(kStartStep, startStep);
    store->steps.assign(weightTotal, startStep);
    store->outputs.assign(cellTotal, zero);
    store->deltas.assign(cellTotal, zero);
    int widest = shape.inputs;
    for (const SLayer& l : layers)
        widest = std::max(widest, l.inputs);
    store->slopes.assign(std::size_t(widest), zero);
    // The bias slots.
    store->outputs[std::size_t(shape.inputs)] = one;
    for (const SLayer& l : layers)
        store->outputs[l.cellAt + std::size_t(l.neurons)] = one;
}

CNetLanes::~CNetLanes() = default;

void CNetLanes::start(int lane, std::mt19937_64& random) {
    SStore& s = *store;
    // Drawn into the array in its order, as CNeuralNet appends them.
    for (const SLayer& l : layers) {
        const std::size_t count = std::size_t(l.neurons) * std::size_t(l.inputs);
        for (std::size_t k = 0; k < count; ++k)
            s.weights[l.weightAt + k][lane] = startingWeight(random, l.inputs);
    }
    for (std::size_t k = 0; k < weightTotal; ++k) {
        s.steps[k][lane] = kStartStep;
        s.gradients[k][lane] = 0.0;
        s.lastGradients[k][lane] = 0.0;
    }
}

void CNetLanes::epoch(const double* inputs, const double* targets, int samples, double* errors) {
    static const FEpoch paths[] = {&epochSse2, &epochAvx2, &epochAvx512};
    paths[int(pelzo::simd::chosen())](*this, inputs, targets, samples, errors);
}

void CNetLanes::weightsOf(int lane, double* weights) const {
    for (std::size_t k = 0; k < weightTotal; ++k)
        weights[k] = store->weights[k][lane];
}

void CNetLanes::copyTo(int lane, CNeuralNet& net) const {
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const SLayer& l = layers[k];
        CNeuronLayer& to = net.layer(int(k) + 1);
        const std::size_t count = std::size_t(l.neurons) * std::size_t(l.inputs);
        for (std::size_t w = 0; w < count; ++w) {
            to.weights()[w] = store->weights[l.weightAt + w][lane];
            to.steps()[w] = store->steps[l.weightAt + w][lane];
            to.gradients()[w] = store->gradients[l.weightAt + w][lane];
            to.lastGradients()[w] = store->lastGradients[l.weightAt + w][lane];
        }
    }
}

void evaluateLanes(const SNetShape& shape, const double* weights, const double* x, double* y) {
    static const FEvaluate paths[] = {&evaluateSse2, &evaluateAvx2, &evaluateAvx512};
    paths[int(pelzo::simd::chosen())](shape, weights, x, y);
}
