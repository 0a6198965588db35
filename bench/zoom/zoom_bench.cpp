// zoom_bench: `pelzo zoom` end to end (start, read, zoom, write) on the
// photo-like picture against ImageMagick's convert and libvips' vips with
// the nearest filter each has, in the same run, one row per case.

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "base/log.h"

namespace {

struct SCase {
    const char* method;
    const char* scale;
    int side;        // of the input, in the full run; --quick takes an eighth
    const char* in;  // extensions; vips reads and writes PPM for BMP: it has no BMP saver
    const char* out;
    bool oneThread;      // else every core, for all three
    const char* filter;  // convert's
    const char* kernel;  // vips's
};

const SCase kCases[] = {
    {"Linear (KTR)", "2", 2048, "png", "png", true, "Triangle", "linear"},
    {"Linear (KTR)", "2", 2048, "png", "png", false, "Triangle", "linear"},
    {"Linear (KTR)", "2", 2048, "bmp", "bmp", true, "Triangle", "linear"},
    {"Linear (KTR)", "2", 2048, "bmp", "bmp", false, "Triangle", "linear"},
    {"Linear (KTR)", "1.5", 2048, "bmp", "bmp", true, "Triangle", "linear"},
    {"Cub (JW)", "2", 2048, "bmp", "bmp", true, "Catrom", "cubic"},
    {"Sin (JW)", "2", 2048, "png", "png", false, "Hermite", "linear"},
    {"Xcub (JW)", "2", 2048, "png", "png", false, "Catrom", "cubic"},
    {"Edge scale", "2", 1024, "png", "png", true, "Triangle", "linear"},
    {"Edge scale", "2", 1024, "bmp", "bmp", true, "Triangle", "linear"},
    {"DDA", "0.5", 2048, "png", "bmp", true, "Point", "nearest"},
    {"DDA", "0.5", 2048, "jpg", "bmp", true, "Point", "nearest"},
    {"DDA", "1", 2048, "bmp", "bmp", true, "Point", "nearest"},   // the floor: start, read and write
    {"DDA", "1", 4096, "png", "bmp", false, "Point", "nearest"},  // decoding, mostly
};

std::string vipsFormat(const char* ext) {
    return std::string(ext) == "bmp" ? "ppm" : ext;
}

std::string percent(const char* scale) {
    char b[32];
    std::snprintf(b, sizeof b, "%g%%", 100 * std::atof(scale));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "");
    if (!o.rest.empty() || !pelzo::bench::startPictures("zoom_bench"))
        return 2;
    pelzo::setLogStreams(nullptr, nullptr);
    pelzo::bench::CReport report("zoom", o);

    std::set<std::string> made;
    auto input = [&](int side, const std::string& ext) {
        std::string path = o.work + "/photo" + std::to_string(side) + "." + ext;
        if (made.insert(path).second)
            pelzo::bench::savePhoto(path, side, side);
        return path;
    };
    for (const SCase& c : kCases) {
        const int side = o.quick ? c.side / 8 : c.side;
        const std::string in = input(side, c.in), vipsIn = input(side, vipsFormat(c.in));
        const std::string out = o.work + "/out." + c.out, vipsOut = o.work + "/vips." + vipsFormat(c.out);
        std::vector<std::string> ours = {o.pelzo, "zoom", "-q", "-m", c.method, "-s", c.scale, in, out};
        std::vector<std::string> convert = {o.convert, in, "-filter", c.filter, "-resize", percent(c.scale), out};
        std::vector<std::string> vips = {o.vips, "resize", vipsIn, vipsOut, c.scale, "--kernel", c.kernel};
        if (c.oneThread) {
            ours.insert(ours.begin() + 2, {"-t", "1"});
            convert.insert(convert.begin() + 1, {"-limit", "thread", "1"});
            vips.push_back("--vips-concurrency=1");
        }
        char name[128];
        std::snprintf(name, sizeof name, "%s x%s %d^2 %s>%s, %s", c.method, c.scale, side, c.in, c.out,
                      c.oneThread ? "1 thread" : "all cores");
        if (!report.compare(name, {{"pelzo", ours}, {"convert", convert}, {"vips", vips}}))
            return 1;
    }
    report.note("vips reads and writes PPM where a case says BMP: it has no BMP saver");
    return 0;
}
