// curve_bench: the four simple curve methods at x2, end to end through the
// pelzo tool, against ImageMagick's Triangle and Catrom resize on the same
// file in the same run; then where the time of one pelzo run goes.

#include <algorithm>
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
using pelzo::bench::STimes;

struct SCommand {
    std::string label;
    std::vector<std::string> argv;
    STimes times;
};

int usage() {
    std::cerr << "Usage: curve_bench [--runs N] [--size S] [--format bmp|png] PELZO CONVERT WORKDIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7, side = 1024;
    std::string format = "bmp";
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--runs" || a == "--size" || a == "--format") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--runs")
                runs = std::atoi(v.c_str());
            else if (a == "--size")
                side = std::atoi(v.c_str());
            else
                format = v;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 3 || runs < 1 || side < 2)
        return usage();
    const std::string tool = positional[0], convert = positional[1], dir = positional[2];
    const std::string input = dir + "/in." + format, output = dir + "/out." + format;

    if (!pelzo::bench::startPictures("curve_bench"))
        return 1;
    pelzo::setLogStreams(nullptr, nullptr);
    savePicture(input, makePicture(side).get());

    const char* methods[] = {"Linear (KTR)", "Sin (JW)", "Cub (JW)", "Xcub (JW)"};
    std::vector<SCommand> commands;
    for (const char* m : methods)
        commands.push_back({m, {tool, "zoom", "-q", "--threads", "1", "-m", m, "-s", "2", input, output}, {}});
    for (const char* filter : {"Triangle", "Catrom"})
        commands.push_back({std::string("convert ") + filter,
                            {convert, "-limit", "thread", "1", input, "-filter", filter, "-resize", "200%", output},
                            {}});

    std::cout << "End to end (open, zoom x2, save), " << side << "x" << side << " " << format << ", " << runs
              << " runs each, interleaved, one thread\n";
    for (int r = 0; r < runs; ++r)
        for (SCommand& c : commands) {
            const double s = pelzo::bench::timeCommand(c.argv).seconds;
            if (s < 0) {
                std::cerr << "curve_bench: '" << c.label << "' failed\n";
                return 1;
            }
            c.times.runs.push_back(s);
        }
    std::printf("  %-18s %9s %9s\n", "", "min s", "median s");
    for (const SCommand& c : commands)
        std::printf("  %-18s %9.3f %9.3f\n", c.label.c_str(), c.times.min(), c.times.median());
    const STimes& triangle = commands[4].times;
    const STimes& catrom = commands[5].times;
    const STimes* peers[] = {&triangle, &triangle, &catrom, &catrom};
    std::printf("Ratios against ImageMagick (goal: at most 2)\n");
    for (int i = 0; i < 4; ++i)
        std::printf("  %-18s / %-8s  min %5.2f  median %5.2f\n", methods[i], i < 2 ? "Triangle" : "Catrom",
                    commands[std::size_t(i)].times.min() / peers[i]->min(),
                    commands[std::size_t(i)].times.median() / peers[i]->median());

    // The same run in process, stage by stage: the zoom against the rest.
    std::cout << "Inside one pelzo run, best of " << runs << " (s)\n";
    std::printf("  %-14s %7s %7s %7s %7s %7s\n", "", "read", "import", "zoom", "export", "save");
    for (const char* m : methods)
        pelzo::bench::printStages(m, input, output, runs);
    return 0;
}
END_OF_MAIN()
