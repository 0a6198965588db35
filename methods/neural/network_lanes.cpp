#include "methods/neural/network_lanes.h"

#include <algorithm>

#include "methods/neural/network.h"
#include "numeric/exp_lanes.h"
#include "numeric/simd.h"

// The kernels are written once on eight-lane vectors and compiled three
// times, for SSE2, AVX2 and AVX-512; the compiler splits the vectors to the
// target's width, and each target has a sigmoid of its own. Every lane goes through the scalar rule's operations in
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

// One kernel per target, each compiled under its target's options so that
// the target's sigmoid (gathers and masks where it has them) inlines.
#define PELZO_LANES_KERNEL SLanesKernelSse2
#define PELZO_LANES_SIGMOID pelzo::lanes::sigmoid
#define PELZO_LANES_GROUP 2
#include "methods/neural/network_lanes_kernel.h"
#undef PELZO_LANES_KERNEL
#undef PELZO_LANES_SIGMOID
#undef PELZO_LANES_GROUP

#pragma GCC push_options
#pragma GCC target("avx2")
#define PELZO_LANES_KERNEL SLanesKernelAvx2
#define PELZO_LANES_SIGMOID pelzo::lanes::sigmoidAvx2
#define PELZO_LANES_GROUP 2
#include "methods/neural/network_lanes_kernel.h"
#undef PELZO_LANES_KERNEL
#undef PELZO_LANES_SIGMOID
#undef PELZO_LANES_GROUP
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
#define PELZO_LANES_KERNEL SLanesKernelAvx512
#define PELZO_LANES_SIGMOID pelzo::lanes::sigmoidAvx512
#define PELZO_LANES_GROUP 2
#include "methods/neural/network_lanes_kernel.h"
#undef PELZO_LANES_KERNEL
#undef PELZO_LANES_SIGMOID
#undef PELZO_LANES_GROUP
#pragma GCC pop_options

namespace {

using FEpoch = void (*)(CNetLanes&, const double*, const double*, int, double*);
using FEvaluate = void (*)(const SNetShape&, const double*, const double*, double*);

void epochSse2(CNetLanes& n, const double* in, const double* t, int s, double* e) {
    SLanesKernelSse2::epoch(n, in, t, s, e);
}
__attribute__((target("avx2"))) void epochAvx2(CNetLanes& n, const double* in, const double* t, int s, double* e) {
    SLanesKernelAvx2::epoch(n, in, t, s, e);
}
__attribute__((target("avx512f"))) void epochAvx512(CNetLanes& n, const double* in, const double* t, int s, double* e) {
    SLanesKernelAvx512::epoch(n, in, t, s, e);
}

void evaluateSse2(const SNetShape& shape, const double* w, const double* x, double* y) {
    SLanesKernelSse2::evaluate(shape, w, x, y);
}
__attribute__((target("avx2"))) void evaluateAvx2(const SNetShape& shape, const double* w, const double* x, double* y) {
    SLanesKernelAvx2::evaluate(shape, w, x, y);
}
__attribute__((target("avx512f"))) void evaluateAvx512(const SNetShape& shape, const double* w, const double* x,
                                                       double* y) {
    SLanesKernelAvx512::evaluate(shape, w, x, y);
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
    // A set of cells for each sample of a group.
    store->outputs.assign(cellTotal * kGroup, zero);
    store->deltas.assign(cellTotal * kGroup, zero);
    int widest = shape.inputs;
    for (const SLayer& l : layers)
        widest = std::max(widest, l.inputs);
    store->slopes.assign(std::size_t(widest) * kGroup, zero);
    // The bias slots.
    for (std::size_t c = 0; c < kGroup; ++c) {
        store->outputs[c * cellTotal + std::size_t(shape.inputs)] = one;
        for (const SLayer& l : layers)
            store->outputs[c * cellTotal + l.cellAt + std::size_t(l.neurons)] = one;
    }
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
