// The lanes' kernel, included once for each target by network_lanes.cpp
// under that target's options, with PELZO_LANES_KERNEL naming the struct
// and PELZO_LANES_SIGMOID the target's sigmoid: the target's own
// intrinsics then inline into the loops. No include guard on purpose.

struct PELZO_LANES_KERNEL {
    // Outputs of `neurons` neurons of `inputs` inputs each, for G samples at
    // once: in[b][0..inputs) to out[b], each weight read once for all G.
    template <int kInputs, int G>
    PELZO_LANES_INLINE static void forward(const V* w, const V* const* in, V* const* out, int neurons, int inputs) {
        // A positive kInputs fixes the loop bounds at compile time. With 0 the count comes from
        // the inputs argument.
        const int m = kInputs > 0 ? kInputs : inputs;
        // Ten neurons make two blocks of five; a single output neuron goes through the loop for
        // the rest below.
        constexpr int kBlock = 5;  // independent sums in flight, for each sample
        int i = 0;
        for (; i + kBlock <= neurons; i += kBlock) {
            V s[G][kBlock];
            for (int c = 0; c < G; ++c)
                for (int b = 0; b < kBlock; ++b)
                    splat(0.0, s[c][b]);
            const V* wi = w + std::size_t(i) * std::size_t(m);
            // Inputs run in the outer loop so that five neurons advance together. Each sum still
            // takes its terms in the order j = 0, 1, 2 and so on, as the one-neuron loop below
            // does, so both loops round alike.
            for (int j = 0; j < m; ++j) {
#pragma GCC unroll 8
                for (int b = 0; b < kBlock; ++b) {
                    // Row b of the block starts b * m weights after wi: with m = 11, input 3 of
                    // the block's third neuron (b = 2) is at wi[25].
                    const V wb = wi[std::size_t(b) * std::size_t(m) + std::size_t(j)];
                    for (int c = 0; c < G; ++c)
                        s[c][b] = s[c][b] + wb * in[c][j];
                }
            }
            // Only neuron cells are written. The bias slot after them, out[c][neurons], keeps the
            // 1.0 set when the cells were made.
            for (int c = 0; c < G; ++c)
                for (int b = 0; b < kBlock; ++b)
                    PELZO_LANES_SIGMOID(s[c][b], out[c][i + b]);
        }
        // The neurons left over when the count is no multiple of kBlock, one sum at a time.
        for (; i < neurons; ++i) {
            const V* wi = w + std::size_t(i) * std::size_t(m);
            for (int c = 0; c < G; ++c) {
                V s;
                splat(0.0, s);
                for (int j = 0; j < m; ++j)
                    s = s + wi[j] * in[c][j];
                PELZO_LANES_SIGMOID(s, out[c][i]);
            }
        }
    }

    // The previous layer's error terms (when inDelta is given) and this
    // layer's gradient terms, for G samples in one visit of the weights:
    // each gradient takes sample 0's term, then sample 1's, as one sample
    // after the other would give it.
    template <int kInputs, int G>
    PELZO_LANES_INLINE static void backward(const V* w, V* g, const V* const* in, const V* const* delta,
                                            V* const* inDelta, V* slopes, int neurons, int inputs) {
        const int m = kInputs > 0 ? kInputs : inputs;
        // This is a plain if, so the branch is also compiled for kInputs = 0. That is why kM falls
        // back to 1: the array sum needs a positive size even where it is not used.
        if (kInputs > 0 && kInputs <= kRegisterInputs) {
            constexpr int kM = kInputs > 0 ? kInputs : 1;
            V* sl[G];
            V sum[G][kM];
            for (int c = 0; c < G; ++c) {
#pragma GCC unroll 16
                for (int j = 0; j < kM; ++j)  // kM is m here
                    sum[c][j] = V{};
                // Each sample has its own stretch of m slopes, since both are needed in the same
                // visit of a weight. The array holds the widest layer's inputs times kGroup, which
                // bounds G.
                sl[c] = slopes + std::size_t(c) * std::size_t(m);
                for (int j = 0; j < m; ++j)
                    sl[c][j] = in[c][j] * (1.1 - in[c][j]);
            }
            // Neurons in rising order add to every input's sum, the same order as the column loop
            // of the wide path, so the two paths round alike.
            for (int i = 0; i < neurons; ++i) {
                V d[G];
                for (int c = 0; c < G; ++c)
                    d[c] = delta[c][i];
                const V* wi = w + std::size_t(i) * std::size_t(m);
                V* gi = g + std::size_t(i) * std::size_t(m);
#pragma GCC unroll 16
                // One read of wj serves both the error sums and the gradient. The gradient is held
                // in gj across the samples and stored once.
                for (int j = 0; j < m; ++j) {
                    const V wj = wi[j];
                    V gj = gi[j];
                    for (int c = 0; c < G; ++c) {
                        sum[c][j] = sum[c][j] + wj * d[c];
                        gj = gj - sl[c][j] * d[c];
                    }
                    gi[j] = gj;
                }
            }
            // The sums are complete only after the last neuron, so the error terms are formed
            // here. The bias slot gets one too, but no layer reads it as a neuron's error term.
            if (inDelta)
                for (int c = 0; c < G; ++c)
                    for (int j = 0; j < m; ++j)
                        inDelta[c][j] = sl[c][j] * sum[c][j];
            return;
        }
        // Wide layers one sample after the other, which keeps each
        // gradient's order as well.
        for (int c = 0; c < G; ++c) {
            // Samples do not overlap here, so the first m slopes are reused for each c.
            for (int j = 0; j < m; ++j)
                slopes[j] = in[c][j] * (1.1 - in[c][j]);
            for (int i = 0; i < neurons; ++i) {
                const V d = delta[c][i];
                V* gi = g + std::size_t(i) * std::size_t(m);
                for (int j = 0; j < m; ++j)
                    gi[j] = gi[j] - slopes[j] * d;
            }
            if (!inDelta)
                continue;
            // One column of the weights for each input: the stride is m, and the sum gathers what
            // input j passed to every neuron.
            for (int j = 0; j < m; ++j) {
                V sum;
                splat(0.0, sum);
                for (int i = 0; i < neurons; ++i)
                    sum = sum + w[std::size_t(i) * std::size_t(m) + std::size_t(j)] * delta[c][i];
                inDelta[c][j] = slopes[j] * sum;
            }
        }
    }

    // One resilient-propagation step of every weight, its gradient cleared.
    PELZO_LANES_INLINE static void update(V* w, V* step, V* g, V* last, std::size_t count) {
        // Adding a scalar to this vector spreads it over all lanes, which is how the limits below
        // are built.
        const V zero = V{} + 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const V gk = g[k], d = step[k], wk = w[k];
            // The product's sign compares this gradient with the last one: above 0 the sign held,
            // below 0 it flipped. It is 0 in a lane's first epoch, where last is 0, so the step
            // stays 0.01.
            const V gp = gk * last[k];
            const V half = d * kStepShrink, grown = d * kStepGrowth;
            const V shrunk = half > kMinStep ? half : zero + kMinStep;
            const V larger = grown < kMaxStep ? grown : zero + kMaxStep;
            // The comparisons give a mask for each lane, so every network chooses for itself. From
            // a step of 0.01, a kept sign gives 0.012, a flip 0.005 and a zero product 0.01.
            const V next = gp < 0.0 ? shrunk : (gp > 0.0 ? larger : d);
            // With w = 1, g = 0.2, last = 0.1 and step 0.01, the product is 0.02, next is 0.012
            // and the weight becomes 0.988.
            V v = gp < 0.0 ? wk - d : (gk >= 0.0 ? wk - next : wk + next);
            v = v > kWeightLimit ? zero + kWeightLimit : v;
            v = v < -kWeightLimit ? zero - kWeightLimit : v;
            w[k] = v;
            step[k] = next;
            // A zero after a flip makes the next product 0, so the following epoch neither grows
            // nor halves the step.
            last[k] = gp < 0.0 ? zero : gk;
            g[k] = zero;
        }
    }

    // G samples from `sample` on through the network, their errors added
    // to total one after the other.
    template <int G>
    PELZO_LANES_INLINE static void samplesOf(CNetLanes& net, const double* inputs, const double* targets, int sample,
                                             V& total) {
        CNetLanes::SStore& s = *net.store;
        const int inputCount = net.shape.inputs, outputCount = net.shape.outputs;
        const CNetLanes::SLayer& last = net.layers.back();
        V* cells[G];
        V* deltas[G];
        // Each sample of the group has a full set of cells, cellTotal apart. One input value is
        // copied to all lanes, because the networks share their inputs.
        for (int c = 0; c < G; ++c) {
            cells[c] = s.outputs.data() + std::size_t(c) * net.cellTotal;
            deltas[c] = s.deltas.data() + std::size_t(c) * net.cellTotal;
            for (int i = 0; i < inputCount; ++i)
                splat(inputs[std::size_t(sample + c) * std::size_t(inputCount) + std::size_t(i)], cells[c][i]);
        }
        // First to last, as each layer's inputs are the cells the layer before has just written.
        for (const CNetLanes::SLayer& l : net.layers) {
            const V* w = s.weights.data() + l.weightAt;
            V* out[G];
            const V* in[G];
            for (int c = 0; c < G; ++c) {
                out[c] = cells[c] + l.cellAt;
                in[c] = cells[c] + l.inputAt;
            }
            // For the default shape the first layer has 2 inputs, the value and the bias, and all
            // later ones 11. Other sizes take the general path with the same results.
            if (l.inputs == kHiddenInputs)
                forward<kHiddenInputs, G>(w, in, out, l.neurons, l.inputs);
            else if (l.inputs == kFirstInputs)
                forward<kFirstInputs, G>(w, in, out, l.neurons, l.inputs);
            else
                forward<0, G>(w, in, out, l.neurons, l.inputs);
        }
        for (int c = 0; c < G; ++c) {
            V error;
            splat(0.0, error);
            for (int o = 0; o < outputCount; ++o) {
                V t;
                // Eight targets, one for each lane, are copied because a plain double array need
                // not have V's alignment. With one output, sample 3 reads targets 24 to 31.
                __builtin_memcpy(
                    &t, targets + (std::size_t(sample + c) * std::size_t(outputCount) + std::size_t(o)) * 8, sizeof t);
                const V y = cells[c][last.cellAt + std::size_t(o)];
                const V d = t - y;
                // For y = 0.5 and t = 0.9 the error term is 0.5 * 0.6 * 0.4 = 0.12.
                deltas[c][last.cellAt + std::size_t(o)] = (y * (1.1 - y)) * d;
                // Clearing the sign bit gives |d| in every lane without a branch.
                error = error + (V)((I)d & 0x7fffffffffffffffLL);
            }
            // A sample's error is summed on its own first, then added, which matches adding up the
            // results of CNeuralNet::train.
            total = total + error;
        }
        // Last to first: a layer's error terms must be written by the layer after it before they
        // are used. The weights stay unchanged throughout.
        for (std::size_t k = net.layers.size(); k-- > 0;) {
            const CNetLanes::SLayer& l = net.layers[k];
            const V* w = s.weights.data() + l.weightAt;
            V* g = s.gradients.data() + l.weightAt;
            const V* in[G];
            const V* delta[G];
            V* inDelta[G];
            for (int c = 0; c < G; ++c) {
                in[c] = cells[c] + l.inputAt;
                delta[c] = deltas[c] + l.cellAt;
                inDelta[c] = deltas[c] + l.inputAt;
            }
            // The input layer's error terms are read by nothing.
            V* const* to = k > 0 ? inDelta : nullptr;
            if (l.inputs == kHiddenInputs)
                backward<kHiddenInputs, G>(w, g, in, delta, to, s.slopes.data(), l.neurons, l.inputs);
            else if (l.inputs == kFirstInputs)
                backward<kFirstInputs, G>(w, g, in, delta, to, s.slopes.data(), l.neurons, l.inputs);
            else
                backward<0, G>(w, g, in, delta, to, s.slopes.data(), l.neurons, l.inputs);
        }
    }

    PELZO_LANES_INLINE static void epoch(CNetLanes& net, const double* inputs, const double* targets, int samples,
                                         double* errors) {
        constexpr int G = PELZO_LANES_GROUP;
        static_assert(G <= CNetLanes::kGroup, "cells for every sample of a group");
        CNetLanes::SStore& s = *net.store;
        V total;
        splat(0.0, total);
        int sample = 0;
        // Five samples go as two pairs and a single one, which uses only the first set of cells.
        for (; sample + G <= samples; sample += G)
            samplesOf<G>(net, inputs, targets, sample, total);
        for (; sample < samples; ++sample)
            samplesOf<1>(net, inputs, targets, sample, total);
        // The layers' weights lie one after the other, so one call steps them all, after every
        // sample has added its gradients.
        update(s.weights.data(), s.steps.data(), s.gradients.data(), s.lastGradients.data(), net.weightTotal);
        __builtin_memcpy(errors, &total, sizeof total);
    }

    // One network's weights, the same in every lane, at eight inputs.
    PELZO_LANES_INLINE static void evaluate(const SNetShape& shape, const double* weights, const double* x, double* y) {
        // Room for 64 neurons and the bias slot; a wider layer would run past these arrays.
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
                PELZO_LANES_SIGMOID(s, out[i]);
            }
            splat(1.0, out[neurons]);
            // Moves to the next layer's weights: 10 neurons of 2 inputs take 20, then each further
            // hidden layer of 10 takes 110.
            wk += std::size_t(neurons) * std::size_t(inputs);
            inputs = neurons + 1;
            // The outputs become the next layer's inputs. After the last layer they are therefore
            // in in, where the result is read.
            std::swap(in, out);
        }
        __builtin_memcpy(y, &in[0], sizeof in[0]);
    }
};
