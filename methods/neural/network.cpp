#include "methods/neural/network.h"

#include <emmintrin.h>

#include <cmath>

#include "numeric/portable_math.h"

// The loops below run two sums side by side in the two lanes of an SSE2
// register wherever the sums are independent; each sum still adds its terms
// one at a time in the order the rule gives, so every lane rounds exactly as
// the scalar loop would. Nothing here allocates after construction.

double sigmoid(double s) {
    return 1.0 / (1.0 + pelzo::exp(-s));
}

double startingWeight(std::mt19937_64& random, int inputCount) {
    const double u = double(random() >> 11) / 9007199254740991.0;  // 2^53 - 1
    return (4.0 - (u + 1.0) * 8.0) / double(inputCount);
}

CNeuronLayer::CNeuronLayer(int neuronCount)
    : neurons(neuronCount), out(std::size_t(neuronCount) + 1, 0.0), delta(std::size_t(neuronCount) + 1, 0.0) {
    out[std::size_t(neuronCount)] = 1.0;
}

void CNeuronLayer::connect(CNeuronLayer& previous, std::mt19937_64& random) {
    inputsPerNeuron = previous.neurons + 1;
    in = previous.out.data();
    inDelta = previous.delta.data();
    const std::size_t count = std::size_t(neurons) * std::size_t(inputsPerNeuron);
    weight.resize(count);
    for (double& w : weight)
        w = startingWeight(random, inputsPerNeuron);
    step.assign(count, kStartStep);
    gradient.assign(count, 0.0);
    lastGradient.assign(count, 0.0);
    inSlope.assign(std::size_t(inputsPerNeuron), 0.0);
}

void CNeuronLayer::setInputs(const double* values) {
    for (int i = 0; i < neurons; ++i)
        out[std::size_t(i)] = values[i];
}

namespace {

inline __m128d sigmoid2(__m128d s) {
    const __m128d one = _mm_set1_pd(1.0);
    return _mm_div_pd(one, _mm_add_pd(one, pelzo::expPair(_mm_xor_pd(s, _mm_set1_pd(-0.0)))));
}

// Weights j of neurons i and i + 1, side by side.
inline __m128d pairAt(const double* w0, const double* w1, int j) {
    return _mm_loadh_pd(_mm_load_sd(w0 + j), w1 + j);
}

}  // namespace

// Four sums at a time, so that independent sums are in flight, into the
// output cells; then the activations, pair by pair.
void CNeuronLayer::forward() {
    const int n = inputsPerNeuron;
    const std::size_t stride = std::size_t(n);
    const double* w = weight.data();
    double* o = out.data();
    int i = 0;
    for (; i + 3 < neurons; i += 4) {
        const double* w0 = w + std::size_t(i) * stride;
        const double *w1 = w0 + stride, *w2 = w1 + stride, *w3 = w2 + stride;
        __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
        for (int j = 0; j < n; ++j) {
            const __m128d x = _mm_set1_pd(in[j]);
            s01 = _mm_add_pd(s01, _mm_mul_pd(pairAt(w0, w1, j), x));
            s23 = _mm_add_pd(s23, _mm_mul_pd(pairAt(w2, w3, j), x));
        }
        _mm_storeu_pd(o + i, s01);
        _mm_storeu_pd(o + i + 2, s23);
    }
    for (; i < neurons; ++i) {
        const double* wi = w + std::size_t(i) * stride;
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += wi[j] * in[j];
        o[i] = sum;
    }
    i = 0;
    for (; i + 1 < neurons; i += 2)
        _mm_storeu_pd(o + i, sigmoid2(_mm_loadu_pd(o + i)));
    for (; i < neurons; ++i)
        o[i] = sigmoid(o[i]);
}

double CNeuronLayer::outputError(const double* targets) {
    double sum = 0.0;
    for (int i = 0; i < neurons; ++i) {
        const double d = targets[i] - out[std::size_t(i)];
        delta[std::size_t(i)] = slope(out[std::size_t(i)]) * d;
        sum += std::fabs(d);
    }
    return sum;
}

void CNeuronLayer::backPropagate() {
    backward(false);
}

void CNeuronLayer::backward(bool accumulate) {
    const int n = inputsPerNeuron;
    const std::size_t stride = std::size_t(n);
    const double* w = weight.data();
    for (int j = 0; j < n; ++j)
        inSlope[std::size_t(j)] = slope(in[j]);
    if (n <= kWideInputs) {
        // Neuron by neuron, one running sum per pair of inputs; with
        // accumulate, each neuron's gradients are added on the same visit.
        __m128d sums[kWideInputs / 2];
        const int pairs = n / 2;
        double tail = 0.0;
        for (int p = 0; p < pairs; ++p)
            sums[p] = _mm_setzero_pd();
        for (int i = 0; i < neurons; ++i) {
            const double* wi = w + std::size_t(i) * stride;
            const double di = delta[std::size_t(i)];
            const __m128d d = _mm_set1_pd(di);
            for (int p = 0; p < pairs; ++p)
                sums[p] = _mm_add_pd(sums[p], _mm_mul_pd(_mm_loadu_pd(wi + 2 * p), d));
            if (n % 2)
                tail += wi[n - 1] * di;
            if (accumulate) {
                double* g = gradient.data() + std::size_t(i) * stride;
                const double* sl = inSlope.data();
                for (int p = 0; p < pairs; ++p)
                    _mm_storeu_pd(g + 2 * p,
                                  _mm_sub_pd(_mm_loadu_pd(g + 2 * p), _mm_mul_pd(_mm_loadu_pd(sl + 2 * p), d)));
                if (n % 2)
                    g[n - 1] = g[n - 1] - sl[n - 1] * di;
            }
        }
        for (int p = 0; p < pairs; ++p)
            _mm_storeu_pd(inDelta + 2 * p, _mm_mul_pd(_mm_loadu_pd(inSlope.data() + 2 * p), sums[p]));
        if (n % 2)
            inDelta[n - 1] = inSlope[std::size_t(n) - 1] * tail;
        return;
    }
    int j = 0;
    for (; j + 1 < n; j += 2) {
        __m128d sum = _mm_setzero_pd();
        for (int i = 0; i < neurons; ++i)
            sum = _mm_add_pd(sum, _mm_mul_pd(_mm_loadu_pd(w + std::size_t(i) * stride + std::size_t(j)),
                                             _mm_set1_pd(delta[std::size_t(i)])));
        _mm_storeu_pd(inDelta + j, _mm_mul_pd(_mm_loadu_pd(inSlope.data() + j), sum));
    }
    for (; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < neurons; ++i)
            sum += w[std::size_t(i) * stride + std::size_t(j)] * delta[std::size_t(i)];
        inDelta[j] = inSlope[std::size_t(j)] * sum;
    }
    if (accumulate)
        accumulateGradients();
}

// Uses the input slopes that backPropagate left: the inputs have not
// changed since, so they are the same values.
void CNeuronLayer::accumulateGradients() {
    const int n = inputsPerNeuron;
    const double* sl = inSlope.data();
    for (int i = 0; i < neurons; ++i) {
        double* g = gradient.data() + std::size_t(i) * std::size_t(n);
        const double d = delta[std::size_t(i)];
        const __m128d dd = _mm_set1_pd(d);
        int j = 0;
        for (; j + 1 < n; j += 2)
            _mm_storeu_pd(g + j, _mm_sub_pd(_mm_loadu_pd(g + j), _mm_mul_pd(_mm_loadu_pd(sl + j), dd)));
        for (; j < n; ++j)
            g[j] = g[j] - sl[j] * d;
    }
}

void CNeuronLayer::updateWeights() {
    const std::size_t count = weight.size();
    for (std::size_t k = 0; k < count; ++k) {
        double g = gradient[k];
        const double gp = g * lastGradient[k];
        const double d = step[k];
        double next;
        double w = weight[k];
        if (gp < 0.0) {
            next = d * kStepShrink > kMinStep ? d * kStepShrink : kMinStep;
            w = w - d;
            g = 0.0;
        } else {
            // A product of 0 (or one that is not a number) keeps the step.
            next = gp > 0.0 ? (d * kStepGrowth < kMaxStep ? d * kStepGrowth : kMaxStep) : d;
            w = g >= 0.0 ? w - next : w + next;
        }
        if (w > kWeightLimit)
            w = kWeightLimit;
        else if (w < -kWeightLimit)
            w = -kWeightLimit;
        weight[k] = w;
        step[k] = next;
        lastGradient[k] = g;
    }
}

void CNeuronLayer::clearGradients() {
    for (double& g : gradient)
        g = 0.0;
}

CNeuralNet::CNeuralNet(int inputs, int hiddenNeurons, int hiddenLayers, int outputs, std::mt19937_64& random) {
    layers.reserve(std::size_t(hiddenLayers) + 2);
    layers.push_back(std::make_unique<CNeuronLayer>(inputs));
    for (int h = 0; h < hiddenLayers; ++h)
        layers.push_back(std::make_unique<CNeuronLayer>(hiddenNeurons));
    layers.push_back(std::make_unique<CNeuronLayer>(outputs));
    for (std::size_t k = 1; k < layers.size(); ++k)
        layers[k]->connect(*layers[k - 1], random);
}

double CNeuralNet::evaluate(const double* values) {
    layers.front()->setInputs(values);
    for (std::size_t k = 1; k < layers.size(); ++k)
        layers[k]->forward();
    return layers.back()->outputs()[0];
}

double CNeuralNet::train(const double* values, const double* targets) {
    layers.front()->setInputs(values);
    for (std::size_t k = 1; k < layers.size(); ++k)
        layers[k]->forward();
    const double error = layers.back()->outputError(targets);
    // Each layer's gradients only need its own error terms and inputs, which
    // are final once the layer after it has propagated back: they are added
    // on the way down, with the same terms as a sweep of their own.
    for (std::size_t k = layers.size() - 1; k >= 1; --k)
        layers[k]->backward(true);
    return error;
}

void CNeuralNet::update() {
    for (std::size_t k = 1; k < layers.size(); ++k)
        layers[k]->updateWeights();
}

void CNeuralNet::clearGradients() {
    for (std::size_t k = layers.size() - 1; k >= 1; --k)
        layers[k]->clearGradients();
}
