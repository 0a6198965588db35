// furje_bench: "Furje (KTR)" at x2, end to end (open, zoom, save): the fast
// driver through the pelzo tool against the straight reading run by this
// program in the same way, in the same run; then larger pictures, fast only.
//
//   furje_bench [--runs N] PELZO WORKDIR        the benchmark
//   furje_bench --straight IN OUT               one straight zoom (used by the above)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"
#include "image/bitmap.h"
#include "methods/curve/method_furje.h"
#include "picture/picture.h"
#include "run/run.h"

namespace {

using pelzo::bench::Clock;
using pelzo::bench::SRunResult;
using pelzo::bench::STimes;

std::string join(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts)
        s += p;
    return s;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The figures of this benchmark were first taken with this picture.
BitmapPtr makePicture(int side) {
    pelzo::bench::SPictureRecipe recipe;
    recipe.xFrequency = 0.05;
    recipe.yFrequency = 0.03;
    return pelzo::bench::makePicture(side, recipe);
}

bool startPictures() {
    return pelzo::bench::startPictures("furje_bench");
}

// What pelzo zoom does, with the straight driver.
int straightZoom(const std::string& in, const std::string& out) {
    if (!startPictures())
        return 1;
    pelzo::setLogStreams(nullptr, nullptr);
    CMethodFurje2d method(std::make_unique<ccurve_3dfurje>(std::make_unique<ccurve_furje_2d>()));
    return pelzo::bench::zoomFile(method, "2", in, out, "furje_bench");
}

bool measure(const std::vector<std::string>& argv, int runs, STimes& t) {
    for (int r = 0; r < runs; ++r) {
        const SRunResult one = pelzo::bench::timeCommand(argv, "/dev/null");
        if (one.seconds < 0)
            return false;
        t.add(one);
    }
    return true;
}

// The commands take turns, run after run, so that a machine whose load
// changes meanwhile weighs on each of them alike.
bool measureInTurn(const std::vector<std::vector<std::string>>& commands, int runs, std::vector<STimes*> times) {
    for (int r = 0; r < runs; ++r)
        for (std::size_t c = 0; c < commands.size(); ++c)
            if (!measure(commands[c], 1, *times[c]))
                return false;
    return true;
}

void print(const char* label, const STimes& t) {
    std::printf("  %-34s %9.3f %9.3f %9.1f\n", label, t.min(), t.median(), double(t.peakKb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--straight")
        return straightZoom(argv[2], argv[3]);
    int runs = 5;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            positional.push_back(a);
    }
    if (positional.size() != 2 || runs < 1) {
        std::cerr << "Usage: furje_bench [--runs N] PELZO WORKDIR\n       furje_bench --straight IN OUT\n";
        return 2;
    }
    const std::string tool = positional[0], dir = positional[1], self = argv[0];
    if (!startPictures())
        return 1;
    pelzo::setLogStreams(nullptr, nullptr);
    std::cout << "Furje (KTR) x2, end to end (open, zoom, save), " << runs << " runs each, one thread\n";
    std::printf("  %-34s %9s %9s %9s\n", "", "min s", "median s", "peak MB");
    bool same = true;
    for (const char* format : {"png", "bmp"}) {
        const std::string f = format;
        const std::string small = join({dir, "/in64.", f});
        savePicture(small, makePicture(64).get());
        STimes fast, straight, floor;
        const std::string fastOut = join({dir, "/fast64.", f}), straightOut = join({dir, "/straight64.", f});
        // The floor: what any method costs here, starting the tool, reading and writing the files.
        if (!measureInTurn({{tool, "zoom", "-q", "--threads", "1", "-m", "Furje (KTR)", "-s", "2", small, fastOut},
                            {self, "--straight", small, straightOut},
                            {tool, "zoom", "-q", "--threads", "1", "-m", "Linear (KTR)", "-s", "2", small,
                             join({dir, "/linear64.", f})}},
                           runs, {&fast, &straight, &floor})) {
            std::cerr << "furje_bench: a run failed\n";
            return 1;
        }
        print(join({"64x64 ", f, ", pelzo Linear (the floor)"}).c_str(), floor);
        print(join({"64x64 ", f, ", pelzo (fast)"}).c_str(), fast);
        print(join({"64x64 ", f, ", straight reading"}).c_str(), straight);
        std::printf("  straight / fast: min %.1f, median %.1f (goal: at least 50)\n", straight.min() / fast.min(),
                    straight.median() / fast.median());
        const bool equal = readFile(fastOut) == readFile(straightOut);
        std::printf("  the two results are %s\n", equal ? "the same bytes" : "DIFFERENT");
        same = same && equal;
    }

    // The zoom alone, in this process: what the two readings cost without
    // starting a program and coding files.
    {
        const BitmapPtr picture = makePicture(64);
        STimes fast, straight;
        for (int r = 0; r < runs; ++r)
            for (int which = 0; which < 2; ++which) {
                std::unique_ptr<CMethodFurje2d> method =
                    which ? std::make_unique<CMethodFurje2d>(
                                std::make_unique<ccurve_3dfurje>(std::make_unique<ccurve_furje_2d>()))
                          : std::make_unique<CMethodFurje2d>();
                pelzo::SRunRequest request;
                request.picture = picture.get();
                request.method = method.get();
                request.scale = "2";
                (which ? straight : fast).runs.push_back(pelzo::run(request).timings.method);
            }
        std::printf("  %-34s %9.4f %9.4f\n", "64x64 zoom alone, fast", fast.min(), fast.median());
        std::printf("  %-34s %9.4f %9.4f\n", "64x64 zoom alone, straight", straight.min(), straight.median());
        std::printf("  straight / fast: min %.1f, median %.1f\n", straight.min() / fast.min(),
                    straight.median() / fast.median());
    }

    for (const char* format : {"png", "bmp"}) {
        const std::string in = join({dir, "/in512.", format}), out = join({dir, "/out512.", format});
        savePicture(in, makePicture(512).get());
        STimes t;
        if (!measure({tool, "zoom", "-q", "--threads", "1", "-m", "Furje (KTR)", "-s", "2", in, out}, runs, t)) {
            std::cerr << "furje_bench: a run failed\n";
            return 1;
        }
        print(join({"512x512 ", format, ", pelzo (fast)"}).c_str(), t);
    }
    std::printf("  goal: 512x512 png under 15 s\n");
    return same ? 0 : 1;
}
END_OF_MAIN()
