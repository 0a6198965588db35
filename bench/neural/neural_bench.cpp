// neural_bench: training passes per second of the 27-layer network on a
// 64-sample line, one core; then a whole x2 zoom of a 32x32 picture end to
// end through `pelzo zoom --seed`, with the attempts its lines needed,
// against "Linear (KTR)" on the same file in the same run.

#include <allegro.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "methods/neural/network.h"
#include "methods/neural/neural_curve.h"
#include "picture/picture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct STimes {
    std::vector<double> runs;
    double min() const { return *std::min_element(runs.begin(), runs.end()); }
    double max() const { return *std::max_element(runs.begin(), runs.end()); }
    double median() const {
        std::vector<double> s = runs;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
};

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
    double seconds = -1;
    long peakKb = 0;
    std::string err;
};

// Runs argv with standard error into errFile; seconds and the child's peak
// resident memory.
SRun runCommand(const std::vector<std::string>& argv, const std::string& errFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    SRun run;
    const Clock::time_point start = Clock::now();
    pid_t pid;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return run;
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double s = secondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.seconds = s;
    run.peakKb = usage.ru_maxrss;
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

BitmapPtr makePicture(int side) {
    BitmapPtr b(create_bitmap_ex(32, side, side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int r = int(127 + 120 * std::sin(x * 0.2) * std::cos(y * 0.13));
            const int g = (x * 255) / (side - 1);
            const int bl = (y * 255) / (side - 1);
            putpixel(b.get(), x, y, makecol32(r, g, bl));
        }
    return b;
}

int usage() {
    std::cerr << "Usage: neural_bench [--runs N] [--epochs E] [--zoom-runs Z] PELZO WORKDIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7, epochs = 200, zoomRuns = 3;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--runs" || a == "--epochs" || a == "--zoom-runs") && i + 1 < argc) {
            const int v = std::atoi(argv[++i]);
            (a == "--runs" ? runs : a == "--epochs" ? epochs : zoomRuns) = v;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || runs < 1 || epochs < 1 || zoomRuns < 0)
        return usage();
    const std::string tool = positional[0], dir = positional[1];

    STimes passes;
    for (int r = 0; r < runs; ++r)
        passes.runs.push_back(double(epochs) * 64 / trainLine(epochs, std::uint64_t(r)));
    std::printf("Training passes of the 27-layer network on a 64-sample line, %d epochs, %d runs, one core\n", epochs,
                runs);
    std::printf("  passes/s  best %.0f  median %.0f  worst %.0f  (goal: at least 250000; best / goal %.2f)\n",
                passes.max(), passes.median(), passes.min(), passes.max() / 250000.0);
    if (zoomRuns == 0)
        return 0;

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::cerr << "neural_bench: cannot start the picture library\n";
        return 1;
    }
    registerPictureFormats();
    const std::string input = dir + "/in.png", output = dir + "/out.png", log = dir + "/err.txt";
    savePicture(input, makePicture(32).get());

    STimes neural, linear;
    long neuralKb = 0, linearKb = 0;
    int attempts = 0;
    for (int r = 0; r < zoomRuns; ++r) {
        SRun n = runCommand({tool, "zoom", "--seed", "1", "-m", "Neural Networks", "-s", "2", input, output}, log);
        SRun l = runCommand({tool, "zoom", "-q", "-m", "Linear (KTR)", "-s", "2", input, output}, log);
        if (n.seconds < 0 || l.seconds < 0) {
            std::cerr << "neural_bench: a pelzo zoom failed\n";
            return 1;
        }
        neural.runs.push_back(n.seconds);
        linear.runs.push_back(l.seconds);
        neuralKb = std::max(neuralKb, n.peakKb);
        linearKb = std::max(linearKb, l.peakKb);
        attempts = countAttempts(n.err);
    }
    // Per plane: 32 row fits and 64 column fits.
    const int lines = 3 * (32 + 64);
    std::printf("pelzo zoom --seed 1 -s 2, 32x32 PNG in and out, %d runs, one thread\n", zoomRuns);
    std::printf("  %-16s %9s %9s %10s\n", "", "min s", "median s", "peak KiB");
    std::printf("  %-16s %9.3f %9.3f %10ld\n", "Neural Networks", neural.min(), neural.median(), neuralKb);
    std::printf("  %-16s %9.3f %9.3f %10ld\n", "Linear (KTR)", linear.min(), linear.median(), linearKb);
    std::printf("  ratio neural / linear: min %.0f  median %.0f\n", neural.min() / linear.min(),
                neural.median() / linear.median());
    std::printf("  attempts: %d for %d lines (%d more than one per line)\n", attempts, lines, attempts - lines);
    return 0;
}
END_OF_MAIN()
