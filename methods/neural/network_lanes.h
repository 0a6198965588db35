#pragma once
// Eight networks of one shape trained side by side, each in a lane of its
// own: the lines of a pass are independent networks that go through the
// same operations, so every operation of the rules runs on eight of them at
// once, each lane through exactly the operations of CNeuralNet in its order
// (no sum runs across lanes). The lanes train on the same inputs, as the
// lines of one pass have one length, each towards targets of its own.
// Vectors of 8, 4 or 2 doubles as simd::chosen() says; every width gives
// the same bits.

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

class CNeuralNet;

// The layers' sizes: inputs, hiddenLayers layers of hiddenNeurons, outputs.
struct SNetShape {
    int inputs = 1, hiddenNeurons = 10, hiddenLayers = 25, outputs = 1;
};

class CNetLanes {
public:
    static constexpr int kLanes = 8;
    // Samples of an epoch that go through the network together, sharing
    // each visit of the weights (they all see the same weights).
    static constexpr std::size_t kGroup = 2;

    explicit CNetLanes(const SNetShape& shape);
    ~CNetLanes();
    CNetLanes(const CNetLanes&) = delete;
    CNetLanes& operator=(const CNetLanes&) = delete;

    // The lane starts afresh: weights drawn from random in the order and
    // with the mapping of CNeuralNet's constructor, steps 0.01, both
    // gradients 0.
    void start(int lane, std::mt19937_64& random);
    // One epoch of every lane: each sample s in order trained on the shared
    // inputs[s * inputs + i] and the lane's targets[(s * outputs + o) *
    // kLanes + lane], then one resilient-propagation step and the gradients
    // cleared. errors[lane] is the sum of the samples' errors, in order.
    void epoch(const double* inputs, const double* targets, int samples, double* errors);

    // Weights of all layers one after the other, each layer's at
    // neuron * inputCount + input: what evaluateLanes takes.
    int weightCount() const { return int(weightTotal); }
    void weightsOf(int lane, double* weights) const;
    // The lane's weights, steps and last gradients into net, of the same shape.
    void copyTo(int lane, CNeuralNet& net) const;

private:
    struct SLayer {
        int neurons, inputs;
        std::size_t weightAt, cellAt, inputAt;  // into the weight arrays, the cells, the cells of the inputs
    };
    SNetShape shape;
    std::vector<SLayer> layers;  // the connected ones, first to last
    std::size_t weightTotal = 0, cellTotal = 0;
    // weight k of lane l at k * kLanes + l; likewise the cells (outputs and
    // error terms of every layer, the input layer's first, bias slots last
    // in each).
    struct SStore;
    std::unique_ptr<SStore> store;

    friend struct SLanesKernelSse2;
    friend struct SLanesKernelAvx2;
    friend struct SLanesKernelAvx512;
};

// The first output of one network (weights as weightsOf gives them) at
// eight inputs at once: y[l] for x[l], each as CNeuralNet::evaluate gives
// it. For networks of one input and at most 64 neurons a layer.
void evaluateLanes(const SNetShape& shape, const double* weights, const double* x, double* y);
