/*
 * Trains eight small networks at once in CNetLanes and holds each lane, bit for bit, to a plain
 * one-network implementation that gets the same seed, inputs and targets. Both sides advance one
 * epoch at a time, and the errors, weights, steps and last gradients are compared after each, so a
 * divergence shows up in the epoch where it starts. Single-input shapes are then evaluated at
 * several positions at once from the trained weights. A separate test holds the vector
 * exponential, lane by lane, to the scalar one. Everything is repeated on each vector path the
 * processor supports, with fixed seeds so that a failure can be reproduced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "methods/neural/network.h"
#include "methods/neural/network_lanes.h"
#include "numeric/portable_math.h"
#include "numeric/simd.h"
#include "tests/neural/straight_net.h"
#include "tests/support/layers.h"

namespace {

using pelzo::simd::CForcedPath;
using pelzo::simd::EPath;
using testing_support::bitsOf;
using testing_support::sameBits;

constexpr int kLanes = CNetLanes::kLanes;

}  // namespace

// Every lane of every path against the scalar function: the special values,
// both sides of each range edge, and a spread over the whole range.
TEST(NeuralLanes, ExpOfEveryLaneHasTheScalarBits) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              1e-300,
                              -1e-300,
                              707.0,
                              -707.0,
                              708.5,
                              -708.5,
                              709.78,
                              709.79,
                              -744.4,
                              -745.13,
                              -745.2,
                              -1e5,
                              1e5,
                              inf,
                              -inf,
                              nan,
                              -nan,
                              0x1.62e42fefa39efp+9,
                              std::nextafter(0x1.62e42fefa39efp+9, inf),
                              -0x1.74910d52d3052p+9,
                              std::nextafter(-0x1.74910d52d3052p+9, -inf)};
    std::mt19937_64 random(8);
    // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53 - 1, so the
    // quotient runs from 0 to 1 and x from -750 to 750, past both overflow and underflow of exp.
    for (int i = 0; i < 40000; ++i)
        xs.push_back(double(random() >> 11) / 9007199254740991.0 * 1500.0 - 750.0);
    // The wide spread puts only about 53 of its 40000 values between -1 and 1, so that interval
    // gets its own draw.
    for (int i = 0; i < 4000; ++i)
        xs.push_back(double(random() >> 11) / 9007199254740991.0 * 2.0 - 1.0);
    // expLanes takes a full block starting at &xs[i]; without padding the last block would run
    // past the vector. Here 25 + 40000 + 4000 values leave a remainder of 1, so seven are added.
    while (xs.size() % kLanes)
        xs.push_back(0.5);
    for (const EPath path : pelzo::simd::supportedPaths()) {
        const CForcedPath forced(path);
        for (std::size_t i = 0; i < xs.size(); i += kLanes) {
            double out[kLanes];
            pelzo::expLanes(&xs[i], out);
            for (int l = 0; l < kLanes; ++l) {
                const double want = pelzo::exp(xs[i + std::size_t(l)]);
                // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which
                // == on doubles would do.
                ASSERT_EQ(bitsOf(out[l]), bitsOf(want))
                    << pelzo::simd::name(path) << " lane " << l << " x " << std::hexfloat << xs[i + std::size_t(l)];
            }
        }
    }
}

namespace {

struct SCase {
    SNetShape shape;
    int samples, epochs;
};

// The lanes' weights, steps and last gradients equal the straight network's.
bool sameNetwork(const CNetLanes& lanes, int lane, CNeuralNet& scratch, const straight::SNet& net) {
    // The copy replaces what the previous lane left in scratch, so one network serves all lanes.
    // It must have the shape of net, because k indexes the layers of both.
    lanes.copyTo(lane, scratch);
    for (int k = 1; k < scratch.layerCount(); ++k) {
        CNeuronLayer& f = scratch.layer(k);
        const straight::SLayer& s = *net.layers[std::size_t(k)];
        if (!sameBits(f.weights(), s.weights) || !sameBits(f.steps(), s.steps) ||
            !sameBits(f.lastGradients(), s.lastGradients))
            return false;
        // The running gradients are held to zero, not to the straight network's: an epoch must end
        // with them cleared. A NaN also fails here.
        for (double g : f.gradients())
            if (g != 0.0)
                return false;
    }
    return true;
}

}  // namespace

// Eight networks of their own seeds and targets, trained side by side, each
// the bits of the straight reading after every epoch, on every path; one
// lane starts afresh half-way, as a line's next attempt does.
TEST(NeuralLanes, EachLaneIsTheStraightReadingOnEveryPath) {
    const SCase cases[] = {
        {{1, 10, 25, 1}, 16, 30}, {{1, 10, 25, 1}, 3, 120}, {{3, 7, 4, 2}, 5, 40},
        {{2, 1, 1, 3}, 4, 40},    {{1, 20, 3, 1}, 6, 40},  // more inputs than the sums kept in registers
    };
    for (const EPath path : pelzo::simd::supportedPaths()) {
        const CForcedPath forced(path);
        for (const SCase& c : cases) {
            const SNetShape& sh = c.shape;
            std::mt19937_64 data(5);
            // Inputs are one row per sample, shared by all lanes; targets hold kLanes values for
            // each output of each sample.
            std::vector<double> inputs, targets(std::size_t(c.samples * sh.outputs * kLanes));
            for (int j = 0; j < c.samples * sh.inputs; ++j)
                inputs.push_back(double(data() % 1000) / 125.0 - 4.0);
            for (double& t : targets)
                t = double(data() % 1000) / 1250.0 + 0.1;
            CNetLanes lanes(sh);
            std::vector<std::unique_ptr<straight::SNet>> nets;
            for (int l = 0; l < kLanes; ++l) {
                // Two generators with one seed, because each side consumes its own: drawing both
                // from one would give the networks different starting weights.
                std::mt19937_64 r1(std::uint64_t(100 + l)), r2(std::uint64_t(100 + l));
                lanes.start(l, r1);
                nets.push_back(
                    std::make_unique<straight::SNet>(sh.inputs, sh.hiddenNeurons, sh.hiddenLayers, sh.outputs, r2));
            }
            std::mt19937_64 unused(1);
            CNeuralNet scratch(sh.inputs, sh.hiddenNeurons, sh.hiddenLayers, sh.outputs, unused);
            for (int e = 0; e < c.epochs; ++e) {
                // With 30 epochs the restart comes before epoch 15. The other lanes must carry on
                // undisturbed, and lane 3 must also lose its old steps and last gradients, since
                // those are compared too.
                if (e == c.epochs / 2) {
                    std::mt19937_64 r1(999), r2(999);
                    lanes.start(3, r1);
                    nets[3] =
                        std::make_unique<straight::SNet>(sh.inputs, sh.hiddenNeurons, sh.hiddenLayers, sh.outputs, r2);
                }
                double errors[kLanes];
                lanes.epoch(inputs.data(), targets.data(), c.samples, errors);
                for (int l = 0; l < kLanes; ++l) {
                    straight::SNet& net = *nets[std::size_t(l)];
                    double error = 0;
                    std::vector<double> t(std::size_t(sh.outputs));
                    for (int s = 0; s < c.samples; ++s) {
                        // Picks lane l out of the interleaved targets: with 2 outputs, sample 1,
                        // output 1, lane 3 is at (1 * 2 + 1) * 8 + 3 = 27.
                        for (int o = 0; o < sh.outputs; ++o)
                            t[std::size_t(o)] = targets[std::size_t((s * sh.outputs + o) * kLanes + l)];
                        error = error + net.train(&inputs[std::size_t(s * sh.inputs)], t.data());
                    }
                    // One update per epoch, after all samples; the lanes do the same inside the
                    // single epoch call, so the two sides are comparable only at this point.
                    net.update();
                    net.clearGradients();
                    ASSERT_EQ(bitsOf(errors[l]), bitsOf(error))
                        << pelzo::simd::name(path) << " epoch " << e << " lane " << l;
                    ASSERT_TRUE(sameNetwork(lanes, l, scratch, net))
                        << pelzo::simd::name(path) << " epoch " << e << " lane " << l;
                }
            }
            // Each position below is a single number, so only networks with one input can be read
            // back this way.
            if (sh.inputs != 1)
                continue;
            // The trained networks read back at eight positions at once.
            std::vector<double> weights(std::size_t(lanes.weightCount()));
            for (int l = 0; l < kLanes; ++l) {
                lanes.weightsOf(l, weights.data());
                double x[kLanes], y[kLanes];
                // Positions run from -4 to 4, shifted by 0.01 per network: network 3 gets -3.97 to
                // 4.03. Here the lanes are positions of one network, not different networks.
                for (int i = 0; i < kLanes; ++i)
                    x[i] = -4.0 + 8.0 * i / 7.0 + l * 0.01;
                evaluateLanes(sh, weights.data(), x, y);
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_EQ(bitsOf(y[i]), bitsOf(nets[std::size_t(l)]->evaluate(&x[i])))
                        << pelzo::simd::name(path) << " lane " << l << " input " << i;
            }
        }
    }
}
