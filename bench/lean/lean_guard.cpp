// lean_guard: peak resident memory per output pixel of `pelzo zoom -s 2`
// from a 2048 x 2048 photo-like picture, for each row of the table, against
// the row's bound. Prints a FAIL line per bound exceeded and exits with 1
// then, so that scripts/bench shows a regression; it times nothing.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"

namespace {

struct SBound {
    const char* method;
    const char* format;
    double bound;  // bytes of peak RSS per output pixel; today's figure plus a little
    double goal;   // what the memory work aims at
};

// Tighten a bound as the memory work lands: one number per row.
const SBound kBounds[] = {
    {"DDA", "png", 21.5, 6.0},           // 20.0 measured (planes one at a time)
    {"DDA", "bmp", 17.0, 6.0},           // 15.5
    {"Linear (KTR)", "png", 12.5, 8.0},  // 10.9; the PNG writer's own memory is most of the rest
    {"Linear (KTR)", "bmp", 9.0, 8.0},   // 8.0
    {"Cub (JW)", "png", 12.5, 8.0},      // 11.1
    {"Cub (JW)", "bmp", 9.0, 8.0},       // 8.0
    {"Edge scale", "png", 16.5, 8.0},    // 14.9: the whole source, three planes of doubles
    {"Edge scale", "bmp", 11.5, 8.0},    // 10.5
};

constexpr int kSide = 2048;
// Fixed, so that the figure is the same on a machine of any core count;
// each thread's scratch still counts.
constexpr const char* kThreads = "4";

}  // namespace

int main(int argc, char** argv) {
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "", 1);
    if (!o.rest.empty() || !pelzo::bench::startPictures("lean_guard"))
        return 2;
    pelzo::setLogStreams(nullptr, nullptr);
    const double outputPixels = 4.0 * kSide * kSide;
    pelzo::bench::CReport report("lean", o);
    std::vector<std::string> failures;
    for (const char* format : {"png", "bmp"})
        pelzo::bench::savePhoto(o.work + "/photo." + format, kSide, kSide);
    for (const SBound& b : kBounds) {
        const std::string in = o.work + "/photo." + b.format, out = o.work + "/out." + b.format;
        long peakKb = 0;
        for (int r = 0; r < o.repeats; ++r) {
            const pelzo::bench::SRun run =
                pelzo::bench::runChild({o.pelzo, "zoom", "-q", "-t", kThreads, "-m", b.method, "-s", "2", in, out});
            if (run.seconds < 0) {
                std::fprintf(stderr, "lean_guard: pelzo zoom -m \"%s\" failed (exit %d)\n", b.method, run.exitCode);
                return 1;
            }
            peakKb = r == 0 ? run.peakKb : std::min(peakKb, run.peakKb);
        }
        const double perPixel = double(peakKb) * 1024.0 / outputPixels;
        char line[256];
        std::snprintf(line, sizeof line, "%s x2 2048^2 %s: %.1f B per output pixel (bound %.1f, goal %.1f)%s", b.method,
                      b.format, perPixel, b.bound, b.goal, perPixel > b.bound ? " FAIL" : "");
        report.note(line);
        if (perPixel > b.bound) {
            std::snprintf(line, sizeof line, "%s x2 2048^2 %s: %.1f B per output pixel, above the bound of %.1f",
                          b.method, b.format, perPixel, b.bound);
            failures.push_back(line);
        }
    }
    for (const std::string& f : failures)
        std::printf("FAIL lean: %s\n", f.c_str());
    return failures.empty() ? 0 : 1;
}
