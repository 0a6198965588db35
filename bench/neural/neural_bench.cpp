// neural_bench: training passes per second of the 27-layer network on a
// 64-sample line, one core (seconds of the thread's processor time, which a
// busy shared machine inflates less than the clock's); then a whole x2 zoom of a 32x32 picture end to
// end through `pelzo zoom --seed`, with the attempts its lines needed,
// against "Linear (KTR)" on the same file in the same run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "image/bitmap.h"
#include "methods/neural/network.h"
#include "methods/neural/network_lanes.h"
#include "methods/neural/neural_curve.h"
#include "numeric/simd.h"
#include "picture/picture.h"
#include "tests/neural/straight_net.h"

namespace {

using pelzo::bench::Clock;
using pelzo::bench::secondsSince;
using pelzo::bench::STimes;

std::vector<double> lineInputs(int n) {
    std::vector<double> inputs(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        inputs[std::size_t(j)] = netInput(double(j) / n);
    return inputs;
}

double lineTarget(int j, int line) {
    return netTarget(0.5 + 0.4 * std::sin(j * 0.2 + line));
}

constexpr int kSamples = 64;

// Seconds of processor time this thread has had.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Training passes per second of one network at a time: `epochs` epochs of a
// fresh network over a 64-sample line, through net's train().
template <class Net>
double onePerSecond(int epochs, std::uint64_t seed) {
    const std::vector<double> inputs = lineInputs(kSamples);
    std::vector<double> targets(kSamples);
    for (int j = 0; j < kSamples; ++j)
        targets[std::size_t(j)] = lineTarget(j, 0);
    std::mt19937_64 random(seed);
    Net net(kNetInputs, kNetHiddenNeurons, kNetHiddenLayers, kNetOutputs, random);
    volatile double sink = 0;
    const double start = threadSeconds();
    for (int e = 0; e < epochs; ++e) {
        double error = 0;
        for (int j = 0; j < kSamples; ++j)
            error = error + net.train(&inputs[std::size_t(j)], &targets[std::size_t(j)]);
        net.update();
        net.clearGradients();
        sink = error;
    }
    (void)sink;
    return double(epochs) * kSamples / (threadSeconds() - start);
}

// The same through the lanes: eight lines of 64 samples side by side.
double lanesPerSecond(int epochs, std::uint64_t seed) {
    const std::vector<double> inputs = lineInputs(kSamples);
    std::vector<double> targets(std::size_t(kSamples) * CNetLanes::kLanes);
    for (int j = 0; j < kSamples; ++j)
        for (int l = 0; l < CNetLanes::kLanes; ++l)
            targets[std::size_t(j) * CNetLanes::kLanes + std::size_t(l)] = lineTarget(j, l);
    CNetLanes net{SNetShape{}};
    for (int l = 0; l < CNetLanes::kLanes; ++l) {
        std::mt19937_64 random(seed + std::uint64_t(l));
        net.start(l, random);
    }
    double errors[CNetLanes::kLanes];
    const double start = threadSeconds();
    for (int e = 0; e < epochs; ++e)
        net.epoch(inputs.data(), targets.data(), kSamples, errors);
    return double(epochs) * kSamples * CNetLanes::kLanes / (threadSeconds() - start);
}

STimes bestOf(int runs, const std::function<double(std::uint64_t)>& perSecond) {
    STimes t;
    for (int r = 0; r < runs; ++r)
        t.runs.push_back(perSecond(std::uint64_t(r)));
    return t;
}

// lanesOnly: the lanes' rows alone, for comparing two builds of a kernel.
void printPasses(int runs, int epochs, bool lanesOnly) {
    std::printf(
        "Training passes of the 27-layer network, 64-sample lines, %d epochs, best and median of %d runs, one core\n",
        epochs, runs);
    std::printf("  %-34s %12s %12s %8s\n", "", "best /s", "median /s", "x straight");
    STimes straightOne;
    if (!lanesOnly)
        straightOne = bestOf(runs, [&](std::uint64_t s) { return onePerSecond<straight::SNet>(epochs / 4, s); });
    auto row = [&](const char* what, const STimes& t) {
        std::printf("  %-34s %12.0f %12.0f %8.2f\n", what, t.max(), t.median(),
                    lanesOnly ? 0.0 : t.median() / straightOne.median());
    };
    if (!lanesOnly) {
        row("straight reading (the tests' oracle)", straightOne);
        row("one network, SSE2 pairs",
            bestOf(runs, [&](std::uint64_t s) { return onePerSecond<CNeuralNet>(epochs, s); }));
    }
    for (const pelzo::simd::EPath path : pelzo::simd::supportedPaths()) {
        const pelzo::simd::CForcedPath forced(path);
        const std::string what = std::string("eight lines in lanes, ") + pelzo::simd::name(path);
        row(what.c_str(), bestOf(runs, [&](std::uint64_t s) { return lanesPerSecond(epochs, s); }));
    }
}

struct SRun {
    pelzo::bench::SRunResult result;
    std::string err;
};

// Runs argv with standard error into errFile, and reads it back.
SRun runCommand(const std::vector<std::string>& argv, const std::string& errFile) {
    SRun run;
    run.result = pelzo::bench::timeCommand(argv, errFile);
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
    std::cerr << "Usage: neural_bench [--runs N] [--epochs E] [--zoom-runs Z] [--lanes-only] PELZO WORKDIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7, epochs = 200, zoomRuns = 3;
    bool lanesOnly = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--runs" || a == "--epochs" || a == "--zoom-runs") && i + 1 < argc) {
            const int v = std::atoi(argv[++i]);
            (a == "--runs" ? runs : a == "--epochs" ? epochs : zoomRuns) = v;
        } else if (a == "--lanes-only") {
            lanesOnly = true;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || runs < 1 || epochs < 1 || zoomRuns < 0)
        return usage();
    const std::string tool = positional[0], dir = positional[1];

    printPasses(runs, epochs, lanesOnly);
    if (zoomRuns == 0)
        return 0;

    if (!pelzo::bench::startPictures("neural_bench"))
        return 1;
    const std::string input = dir + "/in.png", output = dir + "/out.png", log = dir + "/err.txt";
    savePicture(input, makePicture(32).get());

    STimes neural, linear;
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
    std::printf("pelzo zoom --seed 1 -s 2, 32x32 PNG in and out, %d runs, one thread\n", zoomRuns);
    std::printf("  %-16s %9s %9s %10s\n", "", "min s", "median s", "peak KiB");
    std::printf("  %-16s %9.3f %9.3f %10ld\n", "Neural Networks", neural.min(), neural.median(), neural.peakKb);
    std::printf("  %-16s %9.3f %9.3f %10ld\n", "Linear (KTR)", linear.min(), linear.median(), linear.peakKb);
    std::printf("  ratio neural / linear: min %.0f  median %.0f\n", neural.min() / linear.min(),
                neural.median() / linear.median());
    std::printf("  attempts: %d for %d lines (%d more than one per line)\n", attempts, lines, attempts - lines);
    return 0;
}
END_OF_MAIN()
