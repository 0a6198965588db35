#pragma once
// A curve that fits a line by training a fresh network on its samples until
// the mean error is small enough, and reads the zoomed line back from it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "methods/curve/curve.h"
#include "methods/curve/simple_curves.h"
#include "methods/neural/network.h"

// The network's shape: 1 input, 25 hidden layers of 10, 1 output.
constexpr int kNetInputs = 1;
constexpr int kNetHiddenNeurons = 10;
constexpr int kNetHiddenLayers = 25;
constexpr int kNetOutputs = 1;
// An attempt ends when the sum of the absolute errors of an epoch is at most
// this much per sample (5/128), or after the pass's epoch cap.
constexpr double kErrorPerSample = 0.0390625;
constexpr double kStartError = 500.0;
constexpr int kRowEpochs = 1000;
constexpr int kColumnEpochs = 200;
constexpr int kProgressEvery = 100;
// Attempts per line; when none meets the bound the one with the smallest
// final error is kept (the first of equals).
constexpr int kMaxAttempts = 10;

// The bound on an epoch's summed error for a line of n samples.
inline double errorBound(int n) {
    return double(n) * kErrorPerSample;
}

// Samples s are trained as 0.8 s + 0.1 at inputs (j / n) * 8 - 4.
inline double netInput(double position) {
    return position * 8.0 - 4.0;
}
inline double netTarget(double sample) {
    return sample * 0.8 + 0.1;
}
// The output read back as the inverse of 0.9 s + 0.05, not of the training
// scale: kept, it shapes the pictures.
inline double readBack(double y) {
    return (y - 0.05) * 1.1111111111111112;
}

class ccurve_neural_2d : public ccurve_2d {
public:
    ccurve_neural_2d();
    ccurve_neural_2d(const SLayer& layer, int index, bool alongRow);
    ~ccurve_neural_2d() override;

    void fit(const SLayer& layer, int index, bool alongRow) override;
    void clear() override;
    // Through the network; without one (a line of 12800 samples or more) the
    // samples read linearly, as "Linear (KTR)" does; 0 on an empty curve.
    double value(double x) override;

    // Where the line generators start, and the plane the next fits belong to.
    void setSeed(std::uint64_t s) { seed = s; }
    void setPlane(int p) { plane = p; }
    // Where the progress lines go; null: nowhere. By default the diagnostic stream.
    void setProgress(std::ostream* stream) { progress = stream; }

    bool hasNetwork() const { return bool(network); }
    CNeuralNet* net() { return network.get(); }
    int count() const { return samples; }
    // Of the last fit: attempts and epochs trained, and the final error of
    // the attempt kept.
    int attempts() const { return lastAttempts; }
    int epochs() const { return lastEpochs; }
    double error() const { return lastError; }

private:
    std::unique_ptr<CNeuralNet> network;
    int samples = 0;
    ccurve_linear_2d longLine;
    std::uint64_t seed = 0;
    int plane = 0;
    std::ostream* progress;
    std::vector<double> inputs, targets;  // one line's, reused from line to line
    int lastAttempts = 0, lastEpochs = 0;
    double lastError = 0.0;
};
