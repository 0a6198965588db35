/*
 * Builds and trains a fully connected sigmoid network whose layers are joined by raw pointers to
 * single cells. SNet owns the layers; connect points each one at the output and delta cells of the
 * layer before, so forward reads its inputs and backPropagate writes the earlier deltas through
 * them. An epoch is one train per sample, then update, then clearGradients. Weights change only in
 * update, so all samples of an epoch see the same ones.
 */
#pragma once
// The network read straight from its rules, one cell per value and one loop
// per rule, nothing shared between rules: the oracle the engine is held to,
// bit for bit, for the same generator.

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "methods/neural/network.h"
#include "numeric/portable_math.h"

namespace straight {

// Uses pelzo::exp because another exp may differ in the last bit, which would break the exact
// comparison.
inline double sigmoidOf(double s) {
    return 1.0 / (1.0 + pelzo::exp(-s));
}
// Takes the output of the sigmoid, not its argument. With 1.1 in place of 1 a saturated output of
// 1 still has a slope of about 0.1, while an output of 0 has none.
inline double slopeOf(double y) {
    return y * (1.1 - y);
}

struct SLayer {
    // Each cell has its own allocation, so its address survives the growth of the vector; the next
    // layer keeps pointers to it.
    std::vector<std::unique_ptr<double>> deltas, outputs;
    // Borrowed from the previous layer, which has to live as long as they are used. Both stay
    // empty in the input layer.
    std::vector<double*> inputDeltas, inputs;
    std::vector<double> weights, steps, gradients, lastGradients;
    int neuronCount = 0, inputCount = 0;

    // The weight from input j to neuron i.
    std::size_t at(int i, int j) const { return std::size_t(i) * std::size_t(inputCount) + std::size_t(j); }

    explicit SLayer(int n) : neuronCount(n) {
        // Runs to n inclusive: the extra cell is the bias, set to 1 here and left alone by forward
        // and setInputs.
        for (int i = 0; i <= n; ++i) {
            outputs.push_back(std::make_unique<double>(i == n ? 1.0 : 0.0));
            deltas.push_back(std::make_unique<double>(0.0));
        }
    }

    // To be called once, since it appends to the arrays. The number and order of the draws decide
    // which weights a seed gives.
    void connect(SLayer& previous, std::mt19937_64& random) {
        inputCount = previous.neuronCount + 1;
        for (int j = 0; j < inputCount; ++j) {
            inputs.push_back(previous.outputs[std::size_t(j)].get());
            inputDeltas.push_back(previous.deltas[std::size_t(j)].get());
            for (int i = 0; i < neuronCount; ++i) {
                const double r = double(random() >> 11), R = 9007199254740991.0;
                const double u = r / R;
                // Values are appended, so draw number k becomes weights[k], and at() decides which
                // input and neuron it belongs to. With inputCount 2, u = 0.5 gives (4 - 12) / 2 =
                // -4.
                weights.push_back((4 - (u + 1) * 8) / inputCount);
                steps.push_back(0.01);
                gradients.push_back(0);
                lastGradients.push_back(0);
            }
        }
    }

    void forward() {
        for (int i = 0; i < neuronCount; ++i) {
            // The terms are added from input 0 up, the bias last; another order could change the
            // last bits.
            double s = 0;
            for (int j = 0; j < inputCount; ++j)
                s = s + weights[at(i, j)] * *inputs[std::size_t(j)];
            *outputs[std::size_t(i)] = sigmoidOf(s);
        }
    }

    double outputError(const double* targets) {
        double sum = 0;
        for (int i = 0; i < neuronCount; ++i) {
            // For a target of 0.9 and an output of 0.5, d is 0.4 and the delta 0.5 x 0.6 x 0.4 =
            // 0.12. The sum takes absolute values, so errors of opposite sign do not cancel.
            const double d = targets[i] - *outputs[std::size_t(i)];
            *deltas[std::size_t(i)] = slopeOf(*outputs[std::size_t(i)]) * d;
            sum = sum + std::fabs(d);
        }
        return sum;
    }

    void backPropagate() {
        // Includes the bias, so the extra delta cell is written too, though no training step reads
        // it.
        for (int j = 0; j < inputCount; ++j) {
            double s = 0;
            for (int i = 0; i < neuronCount; ++i)
                s = s + weights[at(i, j)] * *deltas[std::size_t(i)];
            *inputDeltas[std::size_t(j)] = slopeOf(*inputs[std::size_t(j)]) * s;
        }
    }

    void accumulateGradients() {
        for (int i = 0; i < neuronCount; ++i)
            for (int j = 0; j < inputCount; ++j) {
                const std::size_t k = at(i, j);
                // Adds up over samples until clearGradients. The minus fits updateWeights, which
                // raises a weight whose gradient is negative.
                gradients[k] = gradients[k] - slopeOf(*inputs[std::size_t(j)]) * *deltas[std::size_t(i)];
            }
    }

    void updateWeights() {
        for (std::size_t k = 0; k < weights.size(); ++k) {
            // A copy, so setting it to 0 below changes only what is stored as the last gradient.
            double g = gradients[k];
            const double p = lastGradients[k], step = steps[k];
            double next = step;
            if (g * p > 0) {
                next = std::min(step * 1.2, 50.0);
                weights[k] = g >= 0 ? weights[k] - next : weights[k] + next;
            } else if (g * p < 0) {
                next = std::max(step * 0.5, 1e-7);
                weights[k] = weights[k] - step;
                // Makes the next product 0, so the next update moves by the halved step without
                // changing it again.
                g = 0;
            } else {
                // The first epoch also ends up here, because lastGradients start at 0.
                weights[k] = g >= 0 ? weights[k] - step : weights[k] + step;
            }
            if (weights[k] > 5000)
                weights[k] = 5000;
            if (weights[k] < -5000)
                weights[k] = -5000;
            steps[k] = next;
            lastGradients[k] = g;
        }
    }

    void clearGradients() {
        for (double& g : gradients)
            g = 0;
    }
};

struct SNet {
    std::vector<std::unique_ptr<SLayer>> layers;

    SNet(int inputs, int hidden, int hiddenLayers, int outputs, std::mt19937_64& random) {
        layers.push_back(std::make_unique<SLayer>(inputs));
        for (int h = 0; h < hiddenLayers; ++h)
            layers.push_back(std::make_unique<SLayer>(hidden));
        layers.push_back(std::make_unique<SLayer>(outputs));
        // Goes front to back, so the weights of layer 1 are drawn first. With no hidden layers the
        // output layer connects directly to the input layer.
        for (std::size_t k = 1; k < layers.size(); ++k)
            layers[k]->connect(*layers[k - 1], random);
    }

    void setInputs(const double* values) {
        for (int i = 0; i < layers[0]->neuronCount; ++i)
            *layers[0]->outputs[std::size_t(i)] = values[i];
    }

    double evaluate(const double* values) {
        setInputs(values);
        for (std::size_t k = 1; k < layers.size(); ++k)
            layers[k]->forward();
        // Returns the first output only; the others stay in the cells of the last layer.
        return *layers.back()->outputs[0];
    }

    double train(const double* values, const double* targets) {
        setInputs(values);
        for (std::size_t k = 1; k < layers.size(); ++k)
            layers[k]->forward();
        const double e = layers.back()->outputError(targets);
        // k is unsigned, so the loop has to end at 1; a test for k >= 0 would never fail.
        for (std::size_t k = layers.size() - 1; k >= 1; --k)
            layers[k]->backPropagate();
        for (std::size_t k = 1; k < layers.size(); ++k)
            layers[k]->accumulateGradients();
        return e;
    }

    void update() {
        for (std::size_t k = 1; k < layers.size(); ++k)
            layers[k]->updateWeights();
    }

    void clearGradients() {
        for (std::size_t k = layers.size() - 1; k >= 1; --k)
            layers[k]->clearGradients();
    }
};

}  // namespace straight
