/*
 * Trains a network on one line's samples and answers positions from it. fit scales the samples
 * into inputs and targets, then makes attempts, each a new network trained by whole epochs until
 * the summed error meets the bound or the epoch cap is reached. A line long enough that the
 * starting error already meets the bound goes to longLine instead. value maps its position with
 * the same netInput as the training did.
 */
#include "methods/neural/neural_curve.h"

#include <ostream>
#include <random>

#include "base/log.h"
#include "methods/neural/seed.h"
#include "schedule/lines.h"

ccurve_neural_2d::ccurve_neural_2d() : progress(&pelzo::out()) {}

ccurve_neural_2d::ccurve_neural_2d(const SLayer& layer, int index, bool alongRow) : ccurve_neural_2d() {
    fit(layer, index, alongRow);
}

ccurve_neural_2d::~ccurve_neural_2d() = default;

void ccurve_neural_2d::fit(const SLayer& layer, int index, bool alongRow) {
    const int n = lineLength(layer, alongRow);
    samples = n;
    const double bound = errorBound(n);
    double error = kStartError;
    lastAttempts = lastEpochs = 0;
    lastError = error;
    // At 12799 samples the bound is just under 500 and the line is trained; at 12800 it is exactly
    // 500, so the line is not.
    if (!(error > bound)) {
        longLine.refit(layer, index, alongRow);
        return;
    }
    inputs.resize(std::size_t(n));
    targets.resize(std::size_t(n));
    for (int j = 0; j < n; ++j) {
        inputs[std::size_t(j)] = netInput(double(j) / double(n));
        targets[std::size_t(j)] = netTarget(lineSample(layer, index, alongRow, j));
    }
    const int epochs = alongRow ? kRowEpochs : kColumnEpochs;
    // One generator serves all attempts, so each new network draws on from where the last one
    // stopped.
    std::mt19937_64 random(lineSeed(seed, plane, alongRow, index));
    std::unique_ptr<CNeuralNet> best;
    double bestError = 0.0;
    while (true) {
        network = std::make_unique<CNeuralNet>(kNetInputs, kNetHiddenNeurons, kNetHiddenLayers, kNetOutputs, random);
        ++lastAttempts;
        // A failed attempt leaves error above bound, so the next one enters this loop without a
        // reset.
        for (int epoch = 0; error > bound;) {
            // An epoch is the finest step a cancel can stop: lines train for seconds.
            pelzo::throwIfCancelled();
            error = 0.0;
            const bool report = progress && epoch % kProgressEvery == 0;
            if (report)
                *progress << epoch << ' ';
            for (int j = 0; j < n; ++j)
                error = error + network->train(&inputs[std::size_t(j)], &targets[std::size_t(j)]);
            network->update();
            network->clearGradients();
            if (report)
                *progress << error << std::endl;
            ++lastEpochs;
            if (++epoch == epochs)
                break;
        }
        if (progress)
            *progress << error << std::endl;
        if (!(error > bound))
            break;
        // The strict comparison keeps the earlier of two equal attempts.
        if (!best || error < bestError) {
            best = std::move(network);
            bestError = error;
        }
        if (lastAttempts == kMaxAttempts) {
            network = std::move(best);
            error = bestError;
            break;
        }
    }
    lastError = error;
}

void ccurve_neural_2d::clear() {
    network.reset();
    longLine.clear();
    samples = 0;
}

double ccurve_neural_2d::value(double x) {
    if (!network)
        return longLine.value(x);
    const double input = netInput(x);
    return readBack(network->evaluate(&input));
}
