// neural_bench: training passes per second of the 27-layer network on a
// 64-sample line, one core; then a whole x2 zoom of a 32x32 picture end to
// end through `pelzo zoom --seed`, with the attempts its lines needed,
// against "Linear (KTR)" on the same file in the same run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "image/bitmap.h"
#include "methods/neural/network.h"
#include "methods/neural/neural_curve.h"
#include "picture/picture.h"

namespace {

using pelzo::bench::Clock;
using pelzo::bench::secondsSince;
using pelzo::bench::SSample;

// One training run: a fresh network, `epochs` epochs over a 64-sample line.
// Returns the seconds it took.
double trainLine(int epochs, std::uint64_t seed) {
    const int n = 64;
    std::vector<double> inputs(n), targets(n);
    for (int j = 0; j < n; ++j) {
        inputs[std::size_t(j)] = netInput(double(j) / n);
        targets[std::size_t(j)] = netTarget(0.5 + 0.4 * std::sin(j * 0.2));
    }
    std::mt19937_64 random(seed);
    CNeuralNet net(kNetInputs, kNetHiddenNeurons, kNetHiddenLayers, kNetOutputs, random);
    volatile double sink = 0;
    const Clock::time_point start = Clock::now();
    for (int e = 0; e < epochs; ++e) {
        double error = 0;
        for (int j = 0; j < n; ++j)
            error = error + net.train(&inputs[std::size_t(j)], &targets[std::size_t(j)]);
        net.update();
        net.clearGradients();
        sink = error;
    }
    (void)sink;
    return secondsSince(start);
}

struct SRun {
    pelzo::bench::SRun result;
    std::string err;
};

// Runs argv with standard error into errFile, and reads it back.
SRun runCommand(const std::vector<std::string>& argv, const std::string& errFile) {
    SRun run;
    run.result = pelzo::bench::runChild(argv, {"/dev/null", errFile});
    if (run.result.seconds < 0)
        return run;
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// An attempt's last progress line is its final error alone, without the
// epoch number and blank of the lines every 100 epochs.
int countAttempts(const std::string& log) {
    int attempts = 0;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.find_first_not_of("0123456789.e+-") == std::string::npos)
            ++attempts;
    }
    return attempts;
}

// The figures of this benchmark were first taken with this picture.
BitmapPtr makePicture(int side) {
    pelzo::bench::SPictureRecipe recipe;
    recipe.xFrequency = 0.2;
    recipe.yFrequency = 0.13;
    recipe.textured = false;
    return pelzo::bench::makePicture(side, recipe);
}

int usage() {
    std::cerr << "Usage: neural_bench [harness options] [--epochs E] [--zoom-runs Z]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "[--epochs E] [--zoom-runs Z]", 7);
    int epochs = o.quick ? 20 : 200, zoomRuns = o.quick ? 0 : 3;  // a neural zoom takes minutes
    for (std::size_t i = 0; i < o.rest.size(); ++i) {
        const std::string& a = o.rest[i];
        if ((a == "--epochs" || a == "--zoom-runs") && i + 1 < o.rest.size())
            (a == "--epochs" ? epochs : zoomRuns) = std::atoi(o.rest[++i].c_str());
        else
            return usage();
    }
    if (epochs < 1 || zoomRuns < 0)
        return usage();
    const std::string tool = o.pelzo, dir = o.work;
    pelzo::bench::CReport report("neural", o);

    // Seconds per training pass, so that less is better as everywhere.
    std::uint64_t seed = 0;
    const std::vector<SSample> passes =
        pelzo::bench::measureInTurn({{"pelzo", [&] { return trainLine(epochs, seed++) / (double(epochs) * 64); }}}, o);
    report.row("training pass, 27 layers, 64 samples, 1 core", {{"pelzo", passes[0]}});
    char line[160];
    std::snprintf(line, sizeof line, "passes/s: best %.0f, median %.0f (goal: at least 250000; best / goal %.2f)",
                  1 / passes[0].min(), 1 / passes[0].median(), 1 / passes[0].min() / 250000.0);
    report.note(line);
    if (zoomRuns == 0)
        return 0;

    if (!pelzo::bench::startPictures("neural_bench"))
        return 1;
    const std::string input = dir + "/in.png", output = dir + "/out.png", log = dir + "/err.txt";
    savePicture(input, makePicture(32).get());

    SSample neural, linear;
    int attempts = 0;
    for (int r = 0; r < zoomRuns; ++r) {
        SRun n = runCommand(
            {tool, "zoom", "--threads", "1", "--seed", "1", "-m", "Neural Networks", "-s", "2", input, output}, log);
        SRun l =
            runCommand({tool, "zoom", "-q", "--threads", "1", "-m", "Linear (KTR)", "-s", "2", input, output}, log);
        if (n.result.seconds < 0 || l.result.seconds < 0) {
            std::cerr << "neural_bench: a pelzo zoom failed\n";
            return 1;
        }
        neural.add(n.result);
        linear.add(l.result);
        attempts = countAttempts(n.err);
    }
    // Per plane: 32 row fits and 64 column fits.
    const int lines = 3 * (32 + 64);
    report.row("Neural x2 --seed 1 32^2 png, 1 thread", {{"pelzo", neural}, {"Linear", linear}});
    std::snprintf(line, sizeof line, "attempts: %d for %d lines (%d more than one per line)", attempts, lines,
                  attempts - lines);
    report.note(line);
    return 0;
}
END_OF_MAIN()
