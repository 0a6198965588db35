// lean_guard: peak resident memory per output pixel of `pelzo zoom -s 2`
// from a 2048 x 2048 photo-like picture, for each row of the table, against
// the row's bound; and DDA's peak at scale 1 from 4096 x 4096 against
// ImageMagick's in the same run. Prints a FAIL line per bound exceeded and
// exits with 1 then, so that scripts/bench shows a regression; it times
// nothing.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"

namespace {

struct SBound {
    const char* method;
    const char* input;  // the formats read and written
    const char* output;
    double bound;  // bytes of peak RSS per output pixel; today's figure plus a little
    double goal;   // what the memory work aims at
};

// Tighten a bound as the memory work lands: one number per row.
const SBound kBounds[] = {
    {"DDA", "png", "png", 6.0, 6.0},           // 5.5 measured: the two bitmaps
    {"DDA", "png", "bmp", 6.0, 6.0},           // 5.5
    {"DDA", "bmp", "bmp", 6.0, 6.0},           // 5.5
    {"Linear (KTR)", "png", "png", 9.0, 8.0},  // 8.0: result bitmap 4, one source plane 2, the file 1
    {"Linear (KTR)", "png", "bmp", 9.0, 8.0},  // 8.0
    {"Linear (KTR)", "bmp", "bmp", 9.0, 8.0},  // 7.9
    {"Cub (JW)", "png", "png", 9.0, 8.0},      // 8.0
    {"Cub (JW)", "png", "bmp", 9.0, 8.0},      // 8.0
    {"Edge scale", "png", "png", 11.5, 8.0},   // 10.8: the whole source, three planes of doubles
    {"Edge scale", "png", "bmp", 11.5, 8.0},   // 10.6
};

// A plain decode and write: DDA at scale 1, against ImageMagick's peak.
constexpr int kCopySide = 4096;
constexpr double kCopyBound = 1.0;  // ours over ImageMagick's; 0.73 measured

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
        const std::string in = o.work + "/photo." + b.input, out = o.work + "/out." + b.output;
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
        std::snprintf(line, sizeof line, "%s x2 2048^2 %s -> %s: %.1f B per output pixel (bound %.1f, goal %.1f)%s",
                      b.method, b.input, b.output, perPixel, b.bound, b.goal, perPixel > b.bound ? " FAIL" : "");
        report.note(line);
        if (perPixel > b.bound) {
            std::snprintf(line, sizeof line, "%s x2 2048^2 %s -> %s: %.1f B per output pixel, above the bound of %.1f",
                          b.method, b.input, b.output, perPixel, b.bound);
            failures.push_back(line);
        }
    }
    if (o.convert.empty()) {
        report.note("DDA x1 4096^2 png -> bmp: no ImageMagick to compare with");
    } else {
        const std::string in = o.work + "/large.png", out = o.work + "/large.bmp";
        pelzo::bench::savePhoto(in, kCopySide, kCopySide);
        long ours = 0, theirs = 0;
        for (int r = 0; r < o.repeats; ++r) {
            const pelzo::bench::SRun pelzoRun =
                pelzo::bench::runChild({o.pelzo, "zoom", "-q", "-t", kThreads, "-m", "DDA", "-s", "1", in, out});
            const pelzo::bench::SRun convertRun = pelzo::bench::runChild({o.convert, in, out});
            if (pelzoRun.seconds < 0 || convertRun.seconds < 0) {
                std::fprintf(stderr, "lean_guard: the 4096^2 copy failed (pelzo exit %d, convert exit %d)\n",
                             pelzoRun.exitCode, convertRun.exitCode);
                return 1;
            }
            ours = r == 0 ? pelzoRun.peakKb : std::min(ours, pelzoRun.peakKb);
            theirs = r == 0 ? convertRun.peakKb : std::min(theirs, convertRun.peakKb);
        }
        const double ratio = double(ours) / double(theirs);
        char line[256];
        std::snprintf(line, sizeof line,
                      "DDA x1 4096^2 png -> bmp: peak %ld MB, ImageMagick's %ld MB: %.2f of it (bound %.2f)%s",
                      ours >> 10, theirs >> 10, ratio, kCopyBound, ratio > kCopyBound ? " FAIL" : "");
        report.note(line);
        if (ratio > kCopyBound) {
            std::snprintf(line, sizeof line, "DDA x1 4096^2 png -> bmp: peak %.2f of ImageMagick's, above %.2f", ratio,
                          kCopyBound);
            failures.push_back(line);
        }
    }
    for (const std::string& f : failures)
        std::printf("FAIL lean: %s\n", f.c_str());
    return failures.empty() ? 0 : 1;
}
