// The lanes' kernel, included once for each target by network_lanes.cpp
// under that target's options, with PELZO_LANES_KERNEL naming the struct
// and PELZO_LANES_SIGMOID the target's sigmoid: the target's own
// intrinsics then inline into the loops. No include guard on purpose.

struct PELZO_LANES_KERNEL {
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
                PELZO_LANES_SIGMOID(s[b], out[i + b]);
        }
        for (; i < neurons; ++i) {
            V s;
            splat(0.0, s);
            const V* wi = w + std::size_t(i) * std::size_t(m);
            for (int j = 0; j < m; ++j)
                s = s + wi[j] * in[j];
            PELZO_LANES_SIGMOID(s, out[i]);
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
                PELZO_LANES_SIGMOID(s, out[i]);
            }
            splat(1.0, out[neurons]);
            wk += std::size_t(neurons) * std::size_t(inputs);
            inputs = neurons + 1;
            std::swap(in, out);
        }
        __builtin_memcpy(y, &in[0], sizeof in[0]);
    }
};
