// mem_bench: what the planes of doubles cost a user of `pelzo zoom` on a
// 2048 x 2048 photo-like picture, against ImageMagick's convert and libvips'
// vips in the same run: the peak resident memory per output pixel (PNG in,
// PNG and BMP out); the system's share of the CPU time and the speed-up on
// every core (Linear x2, BMP in and out); and the wall time of the zoom
// itself, BMP in and out, on one thread and on every core.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"
#include "schedule/lines.h"

namespace {

using pelzo::bench::SCommand;
using pelzo::bench::SOptions;

constexpr int kSide = 2048;

struct SMethod {
    const char* name;
    const char* filter;  // convert's
    const char* kernel;  // vips's
};
const SMethod kLinear{"Linear (KTR)", "Triangle", "linear"}, kCub{"Cub (JW)", "Catrom", "cubic"},
    kEdge{"Edge scale", "Triangle", "linear"};

std::string percent(const char* scale) {
    char b[32];
    std::snprintf(b, sizeof b, "%g%%", 100 * std::atof(scale));
    return b;
}

// vips has no BMP saver: it reads and writes PPM where a case says BMP.
std::string vipsExt(const std::string& ext) {
    return ext == "bmp" ? "ppm" : ext;
}

struct SCase {
    const SMethod& method;
    const char* scale;
    std::string in, out;
    bool oneThread;
};

std::vector<SCommand> contenders(const SOptions& o, const SCase& c, bool withConvert) {
    const std::string in = o.work + "/photo." + c.in, out = o.work + "/out." + c.out;
    std::vector<std::string> ours = {o.pelzo, "zoom", "-q", "-m", c.method.name, "-s", c.scale, in, out};
    std::vector<std::string> convert = {o.convert, in, "-filter", c.method.filter, "-resize", percent(c.scale), out};
    std::vector<std::string> vips = {
        o.vips,     "resize",       o.work + "/photo." + vipsExt(c.in), o.work + "/vips." + vipsExt(c.out), c.scale,
        "--kernel", c.method.kernel};
    if (c.oneThread) {
        ours.insert(ours.begin() + 2, {"-t", "1"});
        convert.insert(convert.begin() + 1, {"-limit", "thread", "1"});
        vips.push_back("--vips-concurrency=1");
    }
    std::vector<SCommand> commands = {{"pelzo", ours}};
    if (withConvert)
        commands.push_back({"convert", convert});
    commands.push_back({"vips", vips});
    return commands;
}

std::string caseName(const SCase& c, int side) {
    char name[160];
    std::snprintf(name, sizeof name, "%s x%s %d^2 %s>%s, %s", c.method.name, c.scale, side, c.in.c_str(), c.out.c_str(),
                  c.oneThread ? "1 thread" : "all cores");
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const SOptions o = pelzo::bench::parseOptions(argc, argv, "");
    if (!o.rest.empty() || !pelzo::bench::startPictures("mem_bench"))
        return 2;
    pelzo::setLogStreams(nullptr, nullptr);
    const int side = o.quick ? kSide / 8 : kSide;
    for (const char* ext : {"png", "bmp", "ppm"})
        pelzo::bench::savePhoto(o.work + "/photo." + ext, side, side);
    pelzo::bench::CReport report("mem", o);

    // Peak memory per output pixel, every core.
    const double outputPixels = 4.0 * side * side;
    for (const SMethod* m : {&kLinear, &kCub, &kEdge})
        for (const char* out : {"png", "bmp"}) {
            const SCase c{*m, "2", "png", out, false};
            const std::vector<SCommand> commands = contenders(o, c, true);
            std::vector<pelzo::bench::SSample> samples;
            if (!pelzo::bench::measureInTurn(commands, o, samples))
                return 1;
            std::vector<pelzo::bench::SContender> row;
            std::string line = caseName(c, side) + ": peak B per output pixel";
            for (std::size_t i = 0; i < commands.size(); ++i) {
                row.push_back({commands[i].who, samples[i]});
                char figure[64];
                std::snprintf(figure, sizeof figure, " %s %.1f", commands[i].who.c_str(),
                              double(samples[i].peakKb) * 1024.0 / outputPixels);
                line += figure;
            }
            report.row(caseName(c, side), row);
            report.note(line);
        }

    // The system's share and the speed-up: pelzo alone, one thread and every core in turn.
    {
        const int cores = pelzo::lineWorkers();
        const std::string in = o.work + "/photo.bmp", out = o.work + "/out.bmp";
        const std::vector<SCommand> commands = {
            {"1 thr", {o.pelzo, "zoom", "-q", "-t", "1", "-m", kLinear.name, "-s", "2", in, out}},
            {std::to_string(cores) + " thr",
             {o.pelzo, "zoom", "-q", "-t", std::to_string(cores), "-m", kLinear.name, "-s", "2", in, out}},
        };
        std::vector<double> wall[2], user[2], system[2];
        for (int r = 0; r < o.warmups + o.repeats; ++r)
            for (int i = 0; i < 2; ++i) {
                const pelzo::bench::SRun run = pelzo::bench::runChild(commands[std::size_t(i)].argv);
                if (run.seconds < 0) {
                    std::fprintf(stderr, "mem_bench: pelzo zoom failed (exit %d)\n", run.exitCode);
                    return 1;
                }
                if (r < o.warmups)
                    continue;
                wall[i].push_back(run.seconds);
                user[i].push_back(run.userSeconds);
                system[i].push_back(run.systemSeconds);
            }
        for (int i = 0; i < 2; ++i) {
            char line[200];
            const double u = pelzo::bench::median(user[i]), s = pelzo::bench::median(system[i]);
            std::snprintf(line, sizeof line,
                          "Linear x2 %d^2 bmp>bmp, %s: wall %.3f s, user %.3f s, system %.3f s = %.1f %% of CPU time",
                          side, commands[std::size_t(i)].who.c_str(), pelzo::bench::median(wall[i]), u, s,
                          100 * s / std::max(1e-9, u + s));
            report.note(line);
        }
        char line[160];
        const double x = pelzo::bench::median(wall[0]) / pelzo::bench::median(wall[1]);
        std::snprintf(line, sizeof line, "Linear x2 %d^2 bmp>bmp end to end: speed-up %.2f on %d threads = %.2f x N",
                      side, x, cores, x / cores);
        report.note(line);
    }

    // The zoom itself against vips.
    for (const SMethod* m : {&kLinear, &kCub})
        for (const char* scale : {"2", "1.5"})
            for (const bool one : {true, false}) {
                const SCase c{*m, scale, "bmp", "bmp", one};
                if (!report.compare(caseName(c, side), contenders(o, c, false)))
                    return 1;
            }
    report.note("vips reads and writes PPM where a case says BMP: it has no BMP saver");
    return 0;
}
