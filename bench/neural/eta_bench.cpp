// eta_bench: how honest the bar's estimate is. One zoom through the run API,
// the run's fraction sampled every 20 ms as the workbench and `pelzo zoom`
// read it; the total each sample predicts (elapsed / fraction, what "~m:ss
// left" adds up to) against the true total, from the method's start to the
// end of the run. Rows at each tenth of the bar and at each tenth of the
// true time; the worst error once 10 % is done.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "run/run.h"
#include "schedule/lines.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SSample {
    double seconds, fraction;  // since the method started
};

class CSampler : public pelzo::IRunWatcher {
public:
    void step(const std::string& /*name*/, const pelzo::CRunControl* control) override {
        if (control && !started) {
            started = true;
            start = Clock::now();
        }
    }
    bool polls() const override { return true; }
    void poll(pelzo::CRunControl& control) override {
        if (started)
            samples.push_back({secondsSince(), control.fraction()});
    }
    void finished() override { total = secondsSince(); }

    double secondsSince() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    bool started = false;
    Clock::time_point start;
    std::vector<SSample> samples;
    double total = 0;
};

int usage() {
    std::fprintf(stderr, "Usage: eta_bench [--threads N] [--seed S] [--scale X] [--method M] INPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0;
    std::uint64_t seed = 1;
    std::string scale = "2", method = "Neural Networks", input;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 < argc && (a == "--threads" || a == "--seed" || a == "--scale" || a == "--method")) {
            const std::string v = argv[++i];
            if (a == "--threads")
                threads = std::atoi(v.c_str());
            else if (a == "--seed")
                seed = std::strtoull(v.c_str(), nullptr, 10);
            else if (a == "--scale")
                scale = v;
            else
                method = v;
        } else if (input.empty() && a[0] != '-') {
            input = a;
        } else {
            return usage();
        }
    }
    const int row = findMethod(method);
    if (input.empty() || row < 0)
        return usage();
    if (!pelzo::bench::startPictures("eta_bench"))
        return 1;
    pelzo::setLogStreams(nullptr, nullptr);
    setFixedSeed(seed);
    CSampler sampler;
    pelzo::SRunRequest request;
    request.input = input;
    request.row = &methodTable()[std::size_t(row)];
    request.scale = scale;
    request.threads = threads;
    request.watcher = &sampler;
    const pelzo::SRunResult result = pelzo::run(request);
    if (!result.ok || sampler.samples.empty() || !(sampler.total > 0)) {
        std::fprintf(stderr, "eta_bench: the zoom failed or ended before a sample\n");
        return 1;
    }
    const double total = sampler.total;
    std::printf("%s x%s of %s, %d threads, seed %llu: %.1f s, %zu samples\n", method.c_str(), scale.c_str(),
                input.c_str(), threads, (unsigned long long)seed, total, sampler.samples.size());
    auto predicted = [](const SSample& s) { return s.fraction > 0 ? s.seconds / s.fraction : INFINITY; };
    std::printf("  %-10s %9s %7s %11s %7s\n", "at", "elapsed s", "bar %", "predicted s", "ratio");
    auto printRow = [&](const char* what, int tenth, const SSample& s) {
        std::printf("  %-6s %2d0%% %9.1f %7.1f %11.1f %7.2f\n", what, tenth, s.seconds, 100 * s.fraction, predicted(s),
                    predicted(s) / total);
    };
    for (int tenth = 1; tenth <= 9; ++tenth) {
        for (const SSample& s : sampler.samples)
            if (s.fraction >= tenth / 10.0) {
                printRow("bar", tenth, s);
                break;
            }
    }
    for (int tenth = 1; tenth <= 9; ++tenth) {
        for (const SSample& s : sampler.samples)
            if (s.seconds >= total * tenth / 10.0) {
                printRow("time", tenth, s);
                break;
            }
    }
    // The worst from 10 % on, by the bar and by the clock.
    double lowBar = INFINITY, highBar = 0, lowTime = INFINITY, highTime = 0;
    for (const SSample& s : sampler.samples) {
        const double r = predicted(s) / total;
        if (s.fraction >= 0.1) {
            lowBar = std::min(lowBar, r);
            highBar = std::max(highBar, r);
        }
        if (s.seconds >= 0.1 * total && s.fraction > 0) {
            lowTime = std::min(lowTime, r);
            highTime = std::max(highTime, r);
        }
    }
    std::printf("  predicted / true from 10 %% of the bar on: %.2f to %.2f; from 10 %% of the time on: %.2f to %.2f\n",
                lowBar, highBar, lowTime, highTime);
    return 0;
}
END_OF_MAIN()
