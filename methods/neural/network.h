#pragma once
// A multilayer perceptron of logistic neurons, each layer with a constant
// bias input, trained in batches by resilient propagation: every weight has
// its own step, which grows while its gradient keeps its sign and halves
// when the sign flips. It knows nothing of images.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

// 1 / (1 + e^-s), with pelzo::exp: the same bits on every machine.
double sigmoid(double s);
// The activation's derivative as the training rule takes it: 1.1, not 1.
inline double slope(double y) {
    return y * (1.1 - y);
}

// Resilient propagation's constants.
constexpr double kStartStep = 0.01;
constexpr double kStepGrowth = 1.2;
constexpr double kStepShrink = 0.5;
constexpr double kMaxStep = 50.0;
constexpr double kMinStep = 1e-7;
constexpr double kWeightLimit = 5000.0;

// A starting weight for a neuron of inputCount inputs, in
// [-12 / inputCount, -4 / inputCount]: u = r / R from the top 53 bits of one
// draw, so the mapping is the same with every standard library.
double startingWeight(std::mt19937_64& random, int inputCount);

// One layer. Cells stay at one address for the layer's lifetime, so the
// next layer reads them through plain pointers.
class CNeuronLayer {
public:
    // neuronCount + 1 output cells (0.0, the last, the bias slot, 1.0) and as
    // many error cells (0.0); not connected, no weights.
    explicit CNeuronLayer(int neuronCount);
    CNeuronLayer(const CNeuronLayer&) = delete;
    CNeuronLayer& operator=(const CNeuronLayer&) = delete;

    // Takes previous's outputs as inputs (its bias slot last) and draws the
    // weights, appended input by input, neuron by neuron within an input.
    void connect(CNeuronLayer& previous, std::mt19937_64& random);
    // Input layer only: the first neuronCount values; the bias slot stays.
    void setInputs(const double* values);
    void forward();
    // Last layer only: error terms from the targets; the sum of |target - output|.
    double outputError(const double* targets);
    // Writes the previous layer's error terms, its bias slot's included.
    void backPropagate();
    void accumulateGradients();
    // backPropagate, then accumulateGradients when asked, in one visit.
    void backward(bool accumulate);
    void updateWeights();
    void clearGradients();

    int neuronCount() const { return neurons; }
    int inputCount() const { return inputsPerNeuron; }
    const std::vector<double>& outputs() const { return out; }
    const std::vector<double>& deltas() const { return delta; }
    // The weight from input j to neuron i is at i * inputCount + j; steps and
    // both gradients alike.
    std::vector<double>& weights() { return weight; }
    std::vector<double>& steps() { return step; }
    std::vector<double>& gradients() { return gradient; }
    std::vector<double>& lastGradients() { return lastGradient; }

private:
    // Up to this many inputs, backPropagate keeps its sums in registers.
    static constexpr int kWideInputs = 16;
    int neurons;
    int inputsPerNeuron = 0;
    std::vector<double> out, delta;
    const double* in = nullptr;  // the previous layer's outputs
    double* inDelta = nullptr;   // the previous layer's error terms
    std::vector<double> weight, step, gradient, lastGradient;
    std::vector<double> inSlope;  // slope of each input, one sample's
};

class CNeuralNet {
public:
    // inputs, then hiddenLayers layers of hiddenNeurons, then outputs, each
    // connected to the one before; weights drawn from random.
    CNeuralNet(int inputs, int hiddenNeurons, int hiddenLayers, int outputs, std::mt19937_64& random);
    CNeuralNet(const CNeuralNet&) = delete;
    CNeuralNet& operator=(const CNeuralNet&) = delete;

    // values: at least as many as the network has inputs; the first output.
    double evaluate(const double* values);
    // One sample's pass: forward, error, back-propagation, gradients added.
    // Returns the sum of |target - output|.
    double train(const double* values, const double* targets);
    // One resilient-propagation step on every connected layer.
    void update();
    void clearGradients();

    int layerCount() const { return int(layers.size()); }
    CNeuronLayer& layer(int k) { return *layers[std::size_t(k)]; }

private:
    std::vector<std::unique_ptr<CNeuronLayer>> layers;
};
