/*
 * Checks the network engine at three levels: the state a new network starts in, single rules on
 * hand-set values, and whole training runs compared bit for bit with a plain reference network.
 * Training follows one cycle: train adds each sample to the gradients, update turns them into
 * weight moves, and clearGradients resets them before the next epoch. Most comparisons are exact,
 * so the order of the floating-point operations is part of what is tested. The generators have
 * fixed seeds, which makes a failure repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "methods/neural/network.h"
#include "numeric/portable_math.h"
#include "tests/neural/straight_net.h"
#include "tests/support/layers.h"

namespace {

using testing_support::bitsOf;
using testing_support::sameBits;

// Gathers the separately allocated cells into one contiguous vector in index order, bias cell
// included, so that sameBits can set them against the engine's arrays.
std::vector<double> cellsOf(const std::vector<std::unique_ptr<double>>& cells) {
    std::vector<double> v;
    v.reserve(cells.size());
    for (const auto& c : cells)
        v.push_back(*c);
    return v;
}

// train through the layers' own operations, in the order of the rule.
double trainStepByStep(CNeuralNet& net, const double* values, const double* targets) {
    net.layer(0).setInputs(values);
    for (int k = 1; k < net.layerCount(); ++k)
        net.layer(k).forward();
    // Besides returning the error, this fills the output deltas that the backward pass starts
    // from, so it has to stand between the last forward and the first backPropagate.
    const double error = net.layer(net.layerCount() - 1).outputError(targets);
    // Runs from the output layer back, since a layer's deltas must be final before it passes them
    // on to the layer in front of it.
    for (int k = net.layerCount() - 1; k >= 1; --k)
        net.layer(k).backPropagate();
    // Gradients need the final deltas of their own layer, so this pass waits for the backward one.
    // The weights stay as they are until update.
    for (int k = 1; k < net.layerCount(); ++k)
        net.layer(k).accumulateGradients();
    return error;
}

// The 27-layer network of the neural curve.
CNeuralNet curveNet(std::mt19937_64& random) {
    // One input layer, 25 hidden layers of 10 neurons and one output layer make the 27. The
    // generator is advanced by the weights drawn.
    return CNeuralNet(1, 10, 25, 1, random);
}

}  // namespace

TEST(NeuralNet, ShapeStartingWeightsAndCells) {
    struct Case {
        int inputs, hidden, layers, outputs;
        // A neuron has one weight for each neuron of the previous layer and one for the bias. The
        // second case is thus 4 x (3 + 1) + 4 x (4 + 1) + 2 x (4 + 1) = 46.
        int weights;
    } cases[] = {
        {1, 10, 25, 1, 2671},  // 2 x 10 + 24 x 11 x 10 + 11
        {3, 4, 2, 2, 4 * 4 + 5 * 4 + 5 * 2},
        {2, 1, 1, 3, 3 * 1 + 2 * 3},
    };
    for (const Case& c : cases) {
        std::mt19937_64 random(5);
        CNeuralNet net(c.inputs, c.hidden, c.layers, c.outputs, random);
        ASSERT_EQ(net.layerCount(), c.layers + 2);
        EXPECT_EQ(net.layer(0).inputCount(), 0);
        EXPECT_TRUE(net.layer(0).weights().empty());
        int total = 0;
        for (int k = 0; k < net.layerCount(); ++k) {
            CNeuronLayer& l = net.layer(k);
            const int expectedNeurons = k == 0 ? c.inputs : (k == net.layerCount() - 1 ? c.outputs : c.hidden);
            ASSERT_EQ(l.neuronCount(), expectedNeurons);
            ASSERT_EQ(l.outputs().size(), std::size_t(expectedNeurons) + 1);
            // The slot after the neurons is the bias, a constant 1 that the next layer reads as
            // its last input. That is why inputCount is one more than the previous neuronCount.
            EXPECT_EQ(l.outputs().back(), 1.0);
            for (std::size_t i = 0; i + 1 < l.outputs().size(); ++i)
                EXPECT_EQ(l.outputs()[i], 0.0);
            for (double d : l.deltas())
                EXPECT_EQ(d, 0.0);
            // The input layer has no weights, and layer(k - 1) below would ask for layer -1.
            if (k == 0)
                continue;
            ASSERT_EQ(l.inputCount(), net.layer(k - 1).neuronCount() + 1);
            const double n = l.inputCount();
            for (double w : l.weights()) {
                // With a draw u from 0 to 1 the starting weight is (4 - (u + 1) * 8) / n: u = 0
                // gives -4 / n and u = 1 gives -12 / n, so every weight starts negative.
                EXPECT_GE(w, -12 / n);
                EXPECT_LE(w, -4 / n);
            }
            for (double s : l.steps())
                EXPECT_EQ(s, 0.01);
            for (double g : l.gradients())
                EXPECT_EQ(g, 0.0);
            for (double g : l.lastGradients())
                EXPECT_EQ(g, 0.0);
            total += int(l.weights().size());
        }
        EXPECT_EQ(total, c.weights);
    }
}

TEST(NeuralNet, StartingWeightsSpreadOverTheirRange) {
    // inputCount 2: [-6, -2]; inputCount 11: [-12/11, -4/11].
    std::mt19937_64 random(11);
    CNeuralNet net = curveNet(random);
    // Layer 1 has 2 inputs per neuron and the later layers 11, so their ranges differ and are
    // checked apart: 20 weights in first, 2651 in rest.
    std::vector<double> first = net.layer(1).weights(), rest;
    for (int k = 2; k < net.layerCount(); ++k)
        rest.insert(rest.end(), net.layer(k).weights().begin(), net.layer(k).weights().end());
    auto spread = [](const std::vector<double>& w, double low, double high) {
        const auto [mn, mx] = std::minmax_element(w.begin(), w.end());
        EXPECT_GE(*mn, low);
        EXPECT_LE(*mx, high);
        // The smallest weight must fall in the lowest fifth of the range and the largest in the
        // highest fifth. For [-6, -2] that means below -5.2 and above -2.8.
        EXPECT_LT(*mn, low + (high - low) * 0.2);
        EXPECT_GT(*mx, high - (high - low) * 0.2);
        double mean = 0;
        for (double v : w)
            mean += v / double(w.size());
        // The mean may miss the middle by a tenth of the width, for [-6, -2] by 0.4 around -4.
        EXPECT_NEAR(mean, (low + high) / 2, (high - low) * 0.1);
    };
    spread(first, -6.0, -2.0);
    spread(rest, -12.0 / 11, -4.0 / 11);
}

TEST(NeuralNet, ActivationAndItsSlope) {
    struct Case {
        // A tolerance of 0 makes EXPECT_NEAR demand equality. At -800 the exponential overflows to
        // infinity and 1 / (1 + infinity) is exactly 0; at 800 it vanishes beside the 1 and the
        // result is exactly 1.
        double in, expected, tolerance;
    } sigmoids[] = {{0.0, 0.5, 0.0}, {2.0, 1 / (1 + std::exp(-2.0)), 1e-15}, {-800.0, 0.0, 0.0}, {800.0, 1.0, 0.0}};
    for (const Case& c : sigmoids)
        EXPECT_NEAR(sigmoid(c.in), c.expected, c.tolerance) << c.in;
    // 1.1, not 1: slope(1) is 0.1, not 0.
    const Case slopes[] = {{0.5, 0.3, 1e-15}, {1.0, 0.1, 1e-15}, {0.0, 0.0, 0.0}, {0.1, 0.1, 1e-15}};
    for (const Case& c : slopes)
        EXPECT_NEAR(slope(c.in), c.expected, c.tolerance) << c.in;
    // In doubles 1.1 - 1.0 is not the same as the literal 0.1, so the exact check repeats the
    // subtraction.
    EXPECT_EQ(slope(1.0), 1.1 - 1.0);
}

// Pinned bits, so that the function never changes under the pictures, and
// within 1 ulp of glibc's exp everywhere.
TEST(NeuralNet, PortableExpIsPinnedAndWithinOneUlp) {
    struct Case {
        // The arguments sit at the edges of the double range: 709.78 is still finite and 709.79 is
        // not, -708.5 gives a subnormal result, -745.13 the smallest subnormal, and -745.2 gives
        // 0.
        double x, bits;
    } pinned[] = {
        {0.0, 1.0},
        {-0.0, 1.0},
        {1e-300, 1.0},
        {1.0, 0x1.5bf0a8b145769p+1},  // e to nearest; the old exp gave 1 ulp above
        {-1.0, 0x1.78b56362cef38p-2},
        {0.25, std::exp(0.25)},
        {709.78, 0x1.fe9ce5c4c52b4p+1023},
        {709.79, INFINITY},
        {-708.5, 0x0.e6cf6d08897acp-1022},
        {-745.13, 0x0.0000000000001p-1022},
        {-745.2, 0.0},
        {-INFINITY, 0.0},
        {INFINITY, INFINITY},
    };
    for (const Case& c : pinned)
        EXPECT_EQ(pelzo::exp(c.x), c.bits) << std::hexfloat << c.x;
    // NaN compares unequal to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(pelzo::exp(NAN)));
    std::mt19937_64 random(8);
    for (int i = 0; i < 200000; ++i) {
        // The shift leaves 53 random bits, and dividing by 2^53 - 1 gives 0 to 1 with both ends
        // included. So x covers -700 to 700, where the result is neither infinite nor subnormal.
        const double x = double(random() >> 11) / 9007199254740991.0 * 1400.0 - 700.0;
        const double a = pelzo::exp(x), b = std::exp(x);
        // The gap from b to the next double above it grows with b, so the bound stays one ulp over
        // the whole range.
        ASSERT_LE(std::fabs(a - b), std::nextafter(b, INFINITY) - b) << std::hexfloat << x;
    }
}

TEST(NeuralNet, FirstEpochMovesEveryWeightByExactlyOneHundredth) {
    std::mt19937_64 random(3);
    CNeuralNet net = curveNet(random);
    std::vector<std::vector<double>> before;
    for (int k = 1; k < net.layerCount(); ++k)
        before.push_back(net.layer(k).weights());
    const double inputs[] = {-4.0, -1.0, 2.5}, targets[] = {0.1, 0.9, 0.5};
    for (int j = 0; j < 3; ++j)
        net.train(&inputs[j], &targets[j]);
    std::vector<std::vector<double>> gradients;
    // Copied before update, as the expected direction of each move is read from them. Both copies
    // leave out layer 0, so layer k is found at index k - 1.
    for (int k = 1; k < net.layerCount(); ++k)
        gradients.push_back(net.layer(k).gradients());
    net.update();
    int up = 0, down = 0;
    for (int k = 1; k < net.layerCount(); ++k) {
        CNeuronLayer& l = net.layer(k);
        for (std::size_t w = 0; w < l.weights().size(); ++w) {
            const double g = gradients[std::size_t(k - 1)][w], old = before[std::size_t(k - 1)][w];
            // The last gradients start at 0, so the product with the new gradient is 0 and the
            // step stays 0.01. Only the sign of the gradient counts, and a gradient of 0 moves the
            // weight down.
            if (g >= 0) {
                ASSERT_EQ(l.weights()[w], old - 0.01);
                ++down;
            } else {
                ASSERT_EQ(l.weights()[w], old + 0.01);
                ++up;
            }
            EXPECT_EQ(l.steps()[w], 0.01);
            EXPECT_EQ(l.lastGradients()[w], g);
        }
    }
    // Both directions have to occur, or one of the branches above would go unchecked.
    EXPECT_GT(up, 0);
    EXPECT_GT(down, 0);
    net.clearGradients();
    for (int k = 1; k < net.layerCount(); ++k)
        for (double g : net.layer(k).gradients())
            ASSERT_EQ(g, 0.0);
}

TEST(NeuralNet, ResilientStepRule) {
    // A row holds the state of one weight before updateWeights and the state expected after it. In
    // the first row 2 x 1 is positive, so the step grows from 0.01 to 0.012 and the weight falls
    // by the new step to 0.988.
    struct Case {
        const char* what;
        double gradient, last, step, weight;
        // After a sign change the stored last gradient is 0, so the next product is 0 and the
        // halved step is kept for one more update. In the clamp rows the step is stored as usual:
        // 4999.995 + 0.012 is cut to 5000 and the step is still 0.012.
        double weightAfter, stepAfter, lastAfter;
    } cases[] = {
        {"same sign grows", 2.0, 1.0, 0.01, 1.0, 1.0 - 0.01 * 1.2, 0.01 * 1.2, 2.0},
        {"same sign, negative", -2.0, -1.0, 0.01, 1.0, 1.0 + 0.01 * 1.2, 0.01 * 1.2, -2.0},
        {"growth capped at 50", 1.0, 1.0, 45.0, 0.0, -50.0, 50.0, 1.0},
        {"zero product keeps the step", 0.0, 3.0, 0.5, 1.0, 0.5, 0.5, 0.0},
        {"zero product, negative gradient", -3.0, 0.0, 0.5, 1.0, 1.5, 0.5, -3.0},
        {"sign change halves, falls by the old step", 1.0, -1.0, 0.01, 1.0, 0.99, 0.005, 0.0},
        {"sign change falls whatever the direction", -1.0, 1.0, 0.01, 1.0, 0.99, 0.005, 0.0},
        {"halving floored at 1e-7", -1.0, 1.0, 1.5e-7, 0.0, -1.5e-7, 1e-7, 0.0},
        {"clamped at 5000", -1.0, -1.0, 0.01, 4999.995, 5000.0, 0.01 * 1.2, -1.0},
        {"clamped at -5000", 1.0, 0.0, 40.0, -4990.0, -5000.0, 40.0, 1.0},
    };
    for (const Case& c : cases) {
        std::mt19937_64 random(1);
        CNeuralNet net(1, 1, 0, 1, random);  // one weight layer: 2 weights
        CNeuronLayer& l = net.layer(1);
        // Without hidden layers the one output neuron sees the input and the bias, hence two
        // weights. The test drives the one at index 1.
        ASSERT_EQ(l.weights().size(), 2u);
        // Written straight into the layer, without train, so that the rule works on exactly the
        // values of the row.
        l.gradients()[1] = c.gradient;
        l.lastGradients()[1] = c.last;
        l.steps()[1] = c.step;
        l.weights()[1] = c.weight;
        l.updateWeights();
        EXPECT_EQ(l.weights()[1], c.weightAfter) << c.what;
        EXPECT_EQ(l.steps()[1], c.stepAfter) << c.what;
        EXPECT_EQ(l.lastGradients()[1], c.lastAfter) << c.what;
    }
}

TEST(NeuralNet, StepsGrowByAFifthUpToFifty) {
    std::mt19937_64 random(1);
    CNeuralNet net(1, 1, 0, 1, random);
    CNeuronLayer& l = net.layer(1);
    std::vector<double> moves;
    // From 0.01 it takes 47 growths by 1.2 to pass 50, so 60 updates reach the cap and stay there.
    // The weight falls by less than 1000 in all, so the clamp at -5000 does not interfere.
    for (int e = 0; e < 60; ++e) {
        const double w = l.weights()[0];
        l.gradients()[0] = 1.0;
        l.updateWeights();
        // The steps are read after the update: a growing step is applied at its new size.
        ASSERT_EQ(l.weights()[0], w - l.steps()[0]);
        moves.push_back(l.steps()[0]);
        l.clearGradients();
    }
    // The first epoch has no last gradient: the step stays, then grows.
    EXPECT_EQ(moves[0], 0.01);
    EXPECT_EQ(moves[1], 0.01 * 1.2);
    EXPECT_EQ(moves[2], 0.01 * 1.2 * 1.2);
    EXPECT_NEAR(moves[2], 0.0144, 1e-15);
    for (std::size_t e = 1; e < moves.size(); ++e)
        EXPECT_EQ(moves[e], std::min(moves[e - 1] * 1.2, 50.0));
    EXPECT_EQ(moves.back(), 50.0);
}

// A forward pass rewrites the outputs of a layer and must stop before the last slot, or the next
// layer would get a wrong bias. Evaluation is checked both before and after a training step.
TEST(NeuralNet, BiasSlotsStayOne) {
    std::mt19937_64 random(9);
    CNeuralNet net = curveNet(random);
    const double x = 1.5, t = 0.2;
    net.evaluate(&x);
    for (int k = 0; k < net.layerCount(); ++k)
        EXPECT_EQ(net.layer(k).outputs().back(), 1.0) << k;
    net.train(&x, &t);
    net.update();
    net.evaluate(&x);
    for (int k = 0; k < net.layerCount(); ++k)
        EXPECT_EQ(net.layer(k).outputs().back(), 1.0) << k;
}

// The engine against the straight reading, every cell and array bit for bit
// after every epoch, on shapes with odd and even layer widths; odd epochs go
// through the layers' own operations one by one.
TEST(NeuralNet, EqualsTheStraightReadingBitForBit) {
    struct Case {
        int inputs, hidden, layers, outputs, samples, epochs;
    } cases[] = {
        {1, 10, 25, 1, 16, 60}, {1, 10, 25, 1, 3, 200}, {3, 7, 4, 2, 5, 40},
        {2, 1, 1, 3, 4, 40},    {1, 20, 3, 1, 6, 40},  // more inputs than the sums kept in registers
    };
    for (const Case& c : cases) {
        // Two generators with one seed give both networks the same starting weights. A shared
        // generator would hand the second network later draws.
        std::mt19937_64 r1(77), r2(77);
        CNeuralNet fast(c.inputs, c.hidden, c.layers, c.outputs, r1);
        straight::SNet slow(c.inputs, c.hidden, c.layers, c.outputs, r2);
        std::mt19937_64 data(5);
        std::vector<double> inputs, targets;
        // Inputs run from -4 to 3.992 in steps of 0.008; the targets below run from 0.1 to 0.8992,
        // within reach of a sigmoid output.
        for (int j = 0; j < c.samples * c.inputs; ++j)
            inputs.push_back(double(data() % 1000) / 125.0 - 4.0);
        for (int j = 0; j < c.samples * c.outputs; ++j)
            targets.push_back(double(data() % 1000) / 1250.0 + 0.1);
        for (int e = 0; e < c.epochs; ++e) {
            double ef = 0, es = 0;
            for (int j = 0; j < c.samples; ++j) {
                const double* in = &inputs[std::size_t(j) * std::size_t(c.inputs)];
                const double* target = &targets[std::size_t(j) * std::size_t(c.outputs)];
                // Both errors are summed sample by sample in the same order, since another order
                // could round differently and fail the exact comparison.
                ef = ef + (e % 2 ? trainStepByStep(fast, in, target) : fast.train(in, target));
                es = es + slow.train(in, target);
            }
            ASSERT_EQ(ef, es) << "epoch " << e;
            // These arrays are compared before the update, so a mismatch here points at the passes
            // and one further down at the step rule. Layer 0 is left out.
            for (int k = 1; k < fast.layerCount(); ++k) {
                CNeuronLayer& f = fast.layer(k);
                const straight::SLayer& s = *slow.layers[std::size_t(k)];
                ASSERT_TRUE(sameBits(f.gradients(), s.gradients)) << "epoch " << e << " layer " << k;
                ASSERT_TRUE(sameBits(f.outputs(), cellsOf(s.outputs))) << "epoch " << e << " layer " << k;
                ASSERT_TRUE(sameBits(f.deltas(), cellsOf(s.deltas))) << "epoch " << e << " layer " << k;
            }
            // Update comes before clearing, as the step rule would otherwise see only zero
            // gradients.
            fast.update();
            slow.update();
            fast.clearGradients();
            slow.clearGradients();
            for (int k = 1; k < fast.layerCount(); ++k) {
                CNeuronLayer& f = fast.layer(k);
                const straight::SLayer& s = *slow.layers[std::size_t(k)];
                ASSERT_TRUE(sameBits(f.weights(), s.weights)) << "epoch " << e << " layer " << k;
                ASSERT_TRUE(sameBits(f.steps(), s.steps)) << "epoch " << e << " layer " << k;
                ASSERT_TRUE(sameBits(f.lastGradients(), s.lastGradients)) << "epoch " << e << " layer " << k;
            }
        }
        // One more pass with the final weights covers evaluate, which the epochs above do not
        // call.
        for (int j = 0; j < c.samples; ++j) {
            const double* in = &inputs[std::size_t(j) * std::size_t(c.inputs)];
            ASSERT_EQ(bitsOf(fast.evaluate(in)), bitsOf(slow.evaluate(in)));
        }
    }
}
