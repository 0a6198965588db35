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
#include "methods/poly/method_adv_poly.h"
#include "methods/poly/method_lagrange.h"
#include "methods/poly/method_poly.h"
#include "picture/picture.h"

namespace {

using pelzo::bench::makePicture;

// These names go to the tool after -m and to this program's own child runs. straightZoom picks the
// class by position, so a change of order here must be made there too.
const char* const kMethods[] = {"Polynomial", "Advanced Polynomial", "Lagrange"};

// Used by the parent, which writes the input pictures, and by each straight child, which is a
// process of its own and must set up the library again.
bool startPictures() {
    if (!pelzo::bench::startPictures("poly_bench"))
        return false;
    pelzo::setLogStreams(nullptr, nullptr);
    return true;
}

// What pelzo zoom -q does, with the straight reading of the method.
int straightZoom(const std::string& method, const std::string& scale, const std::string& in, const std::string& out) {
    // The returned number becomes the exit status of the child: 1 when the pictures cannot be
    // started, 2 for an unknown method name, otherwise whatever zoomFile reports.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--straight-zoom")
        return straightZoom(argv[2], argv[3], argv[4], argv[5]);

    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "[--skip-large]", 5);
    bool skipLarge = o.quick;
    for (const std::string& a : o.rest) {
        if (a != "--skip-large") {
            std::cerr << "poly_bench --straight-zoom METHOD SCALE IN OUT: one straight zoom\n";
            return 2;
        }
        skipLarge = true;
    }
    const std::string tool = o.pelzo, dir = o.work;
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return 1;
    self[len] = '\0';
    if (!startPictures())
        return 1;
    std::vector<int> sides = {64, 256};
    if (!skipLarge)
        sides.push_back(1024);
    for (int side : sides)
        for (const char* format : {"png", "bmp"})
            savePicture(dir + "/in" + std::to_string(side) + "." + format, makePicture(side).get());

    auto zoomArgs = [&](const std::string& program, const char* method, int side, const char* format) {
        const std::string in = dir + "/in" + std::to_string(side) + "." + format;
        const std::string out = dir + "/out." + format;
        if (program == self)
            return std::vector<std::string>{program, "--straight-zoom", method, "2", in, out};
        return std::vector<std::string>{program, "zoom", "-q", "--threads", "1", "-m", method, "-s", "2", in, out};
    };

    // End to end (open, zoom x2, save), one thread; at 64x64 against the
    // straight reading, larger the fast one alone.
    pelzo::bench::CReport report("poly", o);
    for (int side : sides)
        for (const char* format : {"png", "bmp"})
            for (const char* m : kMethods) {
                std::vector<pelzo::bench::SCommand> commands = {{"pelzo", zoomArgs(tool, m, side, format)}};
                if (side == 64)
                    commands.push_back({"straight", zoomArgs(self, m, side, format)});
                const std::string name = std::string(m) + " x2 " + std::to_string(side) + "^2 " + format + ", 1 thread";
                // The largest pictures take long enough to be measured once.
                if (!report.compare(name, commands, side == 1024 ? 1 : 0)) {
                    std::cerr << "poly_bench: '" << m << "' failed\n";
                    return 1;
                }
            }
    report.note("goals: fast at least 100x the straight reading at 64^2; under 2 s per method at 256^2");
    return 0;
}
END_OF_MAIN()
