// curve_bench: the four simple curve methods at x2, end to end through the
// pelzo tool, against ImageMagick's Triangle and Catrom resize on the same
// file in the same run; then where the time of one pelzo run goes.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"
#include "image/bitmap.h"
#include "picture/picture.h"

namespace {

using pelzo::bench::makePicture;

int usage() {
    std::cerr << "Usage: curve_bench [harness options] [--size S] [--format bmp|png]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "[--size S] [--format bmp|png]", 7);
    int side = o.quick ? 256 : 1024;
    std::string format = "bmp";
    for (std::size_t i = 0; i < o.rest.size(); ++i) {
        const std::string& a = o.rest[i];
        if ((a == "--size" || a == "--format") && i + 1 < o.rest.size()) {
            const std::string& v = o.rest[++i];
            if (a == "--size")
                side = std::atoi(v.c_str());
            else
                format = v;
        } else {
            return usage();
        }
    }
    if (side < 2)
        return usage();
    const std::string tool = o.pelzo, convert = o.convert, dir = o.work;
    const std::string input = dir + "/in." + format, output = dir + "/out." + format;

    if (!pelzo::bench::startPictures("curve_bench"))
        return 1;
    pelzo::setLogStreams(nullptr, nullptr);
    savePicture(input, makePicture(side).get());

    const char* methods[] = {"Linear (KTR)", "Sin (JW)", "Cub (JW)", "Xcub (JW)"};
    const char* filters[] = {"Triangle", "Triangle", "Catrom", "Catrom"};  // the peer of each
    pelzo::bench::CReport report("curve", o);
    for (int i = 0; i < 4; ++i) {
        const std::string name =
            std::string(methods[i]) + " x2 " + std::to_string(side) + "^2 " + format + ", 1 thread";
        if (!report.compare(
                name,
                {{"pelzo", {tool, "zoom", "-q", "--threads", "1", "-m", methods[i], "-s", "2", input, output}},
                 {std::string("convert ") + filters[i],
                  {convert, "-limit", "thread", "1", input, "-filter", filters[i], "-resize", "200%", output}}})) {
            std::cerr << "curve_bench: '" << methods[i] << "' or its peer failed\n";
            return 1;
        }
    }
    report.note("goal: at most 2x ImageMagick");

    // The same run in process, stage by stage: the zoom against the rest.
    std::cout << "Inside one pelzo run, best of " << o.repeats << " (s)\n";
    std::printf("  %-14s %7s %7s %7s %7s %7s %7s\n", "", "open", "import", "alloc", "zoom", "export", "save");
    for (const char* m : methods)
        pelzo::bench::printStages(m, input, output, o.repeats);
    return 0;
}
END_OF_MAIN()
