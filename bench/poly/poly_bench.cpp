// poly_bench: the three polynomial methods at x2, end to end through the
// pelzo tool (open, zoom, save). At 64x64 against the straight reading,
// which this program runs itself the way pelzo zoom runs a method; at
// 256x256 and 1024x1024 the fast reading alone, with PNG and BMP beside.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"
#include "image/bitmap.h"
#include "methods/poly/poly_method.h"
#include "picture/picture.h"

namespace {

using pelzo::bench::makePicture;
using pelzo::bench::SRunResult;
using pelzo::bench::STimes;

const char* const kMethods[] = {"Polynomial", "Advanced Polynomial", "Lagrange"};

bool startPictures() {
    if (!pelzo::bench::startPictures("poly_bench"))
        return false;
    pelzo::setLogStreams(nullptr, nullptr);
    return true;
}

// What pelzo zoom -q does, with the straight reading of the method.
int straightZoom(const std::string& method, const std::string& scale, const std::string& in, const std::string& out) {
    if (!startPictures())
        return 1;
    std::unique_ptr<IMethod> m;
    if (method == kMethods[0])
        m = std::make_unique<CPolyMethod>(true);
    else if (method == kMethods[1])
        m = std::make_unique<CAdvPolyMethod>(true);
    else if (method == kMethods[2])
        m = std::make_unique<CLagrangeMethod>(true);
    else
        return 2;
    return pelzo::bench::zoomFile(*m, scale.c_str(), in, out, "poly_bench");
}

STimes timeRuns(const std::vector<std::string>& argv, int runs) {
    STimes t;
    for (int r = 0; r < runs; ++r) {
        const SRunResult one = pelzo::bench::timeCommand(argv);
        if (one.seconds < 0) {
            std::cerr << "poly_bench: '" << argv[0] << " " << argv[1] << "' failed\n";
            std::exit(1);
        }
        t.add(one);
    }
    return t;
}

int usage() {
    std::cerr << "Usage: poly_bench [--runs N] [--large-runs N] [--skip-large] PELZO WORKDIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--straight-zoom")
        return straightZoom(argv[2], argv[3], argv[4], argv[5]);

    int runs = 5, largeRuns = 1;
    bool skipLarge = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--runs" || a == "--large-runs") && i + 1 < argc)
            (a == "--runs" ? runs : largeRuns) = std::atoi(argv[++i]);
        else if (a == "--skip-large")
            skipLarge = true;
        else
            positional.push_back(a);
    }
    if (positional.size() != 2 || runs < 1 || largeRuns < 1)
        return usage();
    const std::string tool = positional[0], dir = positional[1];
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return 1;
    self[len] = '\0';
    if (!startPictures())
        return 1;
    for (int side : {64, 256, 1024})
        for (const char* format : {"png", "bmp"})
            savePicture(dir + "/in" + std::to_string(side) + "." + format, makePicture(side).get());

    auto zoomArgs = [&](const std::string& program, const char* method, int side, const char* format) {
        const std::string in = dir + "/in" + std::to_string(side) + "." + format;
        const std::string out = dir + "/out." + format;
        if (program == self)
            return std::vector<std::string>{program, "--straight-zoom", method, "2", in, out};
        return std::vector<std::string>{program, "zoom", "-q", "--threads", "1", "-m", method, "-s", "2", in, out};
    };

    std::printf("End to end (open, zoom x2, save), one thread, min and median seconds, peak memory\n");
    for (const char* format : {"png", "bmp"}) {
        std::printf("64x64 %s, %d runs each, fast (pelzo zoom) against straight (goal: at least 100x)\n", format, runs);
        std::printf("  %-20s %9s %9s %8s %9s %9s %8s %9s\n", "", "fast min", "median", "MB", "straight", "median", "MB",
                    "speed-up");
        for (const char* m : kMethods) {
            STimes fast, straight;
            for (int r = 0; r < runs; ++r) {  // interleaved, so that load changes hit both alike
                const STimes f = timeRuns(zoomArgs(tool, m, 64, format), 1);
                const STimes s = timeRuns(zoomArgs(self, m, 64, format), 1);
                fast.runs.push_back(f.runs[0]);
                straight.runs.push_back(s.runs[0]);
                fast.peakKb = std::max(fast.peakKb, f.peakKb);
                straight.peakKb = std::max(straight.peakKb, s.peakKb);
            }
            std::printf("  %-20s %9.3f %9.3f %8.1f %9.3f %9.3f %8.1f %8.0fx\n", m, fast.min(), fast.median(),
                        fast.peakKb / 1024.0, straight.min(), straight.median(), straight.peakKb / 1024.0,
                        straight.median() / fast.median());
            std::fflush(stdout);
        }
    }
    std::vector<int> sides = {256};
    if (!skipLarge)
        sides.push_back(1024);
    for (int side : sides) {
        const int n = side == 256 ? runs : largeRuns;
        std::printf("%dx%d, fast only, %d runs each%s\n", side, side, n,
                    side == 256 ? " (goal: under 2 s per method)" : "");
        std::printf("  %-20s %9s %9s %8s %9s %9s %8s\n", "", "png min", "median", "MB", "bmp min", "median", "MB");
        for (const char* m : kMethods) {
            const STimes png = timeRuns(zoomArgs(tool, m, side, "png"), n);
            const STimes bmp = timeRuns(zoomArgs(tool, m, side, "bmp"), n);
            std::printf("  %-20s %9.3f %9.3f %8.1f %9.3f %9.3f %8.1f\n", m, png.min(), png.median(),
                        png.peakKb / 1024.0, bmp.min(), bmp.median(), bmp.peakKb / 1024.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
END_OF_MAIN()
