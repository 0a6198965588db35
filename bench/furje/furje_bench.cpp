// furje_bench: "Furje (KTR)" at x2, end to end (open, zoom, save): the fast
// driver through the pelzo tool against the straight reading run by this
// program in the same way, in the same run; then larger pictures, fast only.
//
//   furje_bench [harness options]     the benchmark, on one core as its goals are stated
//   furje_bench --straight IN OUT     one straight zoom (used by the above)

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

std::string ratio(const char* what, double straight, double fast, const char* goal) {
    char b[160];
    std::snprintf(b, sizeof b, "%s straight / fast: %.1f%s", what, straight / fast, goal);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--straight")
        return straightZoom(argv[2], argv[3]);
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "", 5);
    if (!o.rest.empty()) {
        std::cerr << "furje_bench --straight IN OUT: one straight zoom\n";
        return 2;
    }
    const std::string tool = o.pelzo, dir = o.work, self = argv[0];
    if (!startPictures())
        return 1;
    pelzo::setLogStreams(nullptr, nullptr);
    pelzo::bench::CReport report("furje", o);
    bool same = true;
    for (const char* format : {"png", "bmp"}) {
        const std::string f = format;
        const std::string small = join({dir, "/in64.", f});
        savePicture(small, makePicture(64).get());
        const std::string fastOut = join({dir, "/fast64.", f}), straightOut = join({dir, "/straight64.", f});
        // The floor: what any method costs here, starting the tool, reading and writing the files.
        std::vector<pelzo::bench::SSample> s;
        const std::vector<pelzo::bench::SCommand> commands = {
            {"pelzo", {tool, "zoom", "-q", "--threads", "1", "-m", "Furje (KTR)", "-s", "2", small, fastOut}},
            {"straight", {self, "--straight", small, straightOut}},
            {"Linear",
             {tool, "zoom", "-q", "--threads", "1", "-m", "Linear (KTR)", "-s", "2", small,
              join({dir, "/linear64.", f})}}};
        if (!pelzo::bench::measureInTurn(commands, o, s)) {
            std::cerr << "furje_bench: a run failed\n";
            return 1;
        }
        report.row(join({"Furje x2 64^2 ", f, ", 1 thread"}), {{"pelzo", s[0]}, {"straight", s[1]}, {"Linear", s[2]}});
        report.note(ratio(join({"64^2 ", f}).c_str(), s[1].median(), s[0].median(), " (goal: at least 50)"));
        const bool equal = readFile(fastOut) == readFile(straightOut);
        report.note(join({"64^2 ", f, ": the two results are ", equal ? "the same bytes" : "DIFFERENT"}));
        same = same && equal;
    }

    // The zoom alone, in this process: what the two readings cost without
    // starting a program and coding files.
    {
        const BitmapPtr picture = makePicture(64);
        auto zoom = [&](bool straight) {
            std::unique_ptr<CMethodFurje2d> method =
                straight ? std::make_unique<CMethodFurje2d>(
                               std::make_unique<ccurve_3dfurje>(std::make_unique<ccurve_furje_2d>()))
                         : std::make_unique<CMethodFurje2d>();
            pelzo::SRunRequest request;
            request.picture = picture.get();
            request.method = method.get();
            request.scale = "2";
            return pelzo::run(request).timings.method;
        };
        const std::vector<pelzo::bench::SSample> s = pelzo::bench::measureInTurn(
            {{"fast", [&] { return zoom(false); }}, {"straight", [&] { return zoom(true); }}}, o);
        report.row("Furje x2 64^2, the zoom alone", {{"fast", s[0]}, {"straight", s[1]}});
    }

    const int side = o.quick ? 128 : 512;
    for (const char* format : {"png", "bmp"}) {
        const std::string in = join({dir, "/in", std::to_string(side), ".", format}),
                          out = join({dir, "/out.", format});
        savePicture(in, makePicture(side).get());
        if (!report.compare(
                join({"Furje x2 ", std::to_string(side), "^2 ", format, ", 1 thread"}),
                {{"pelzo", {tool, "zoom", "-q", "--threads", "1", "-m", "Furje (KTR)", "-s", "2", in, out}}})) {
            std::cerr << "furje_bench: a run failed\n";
            return 1;
        }
    }
    report.note("goal: 512^2 png under 15 s");
    return same ? 0 : 1;
}
END_OF_MAIN()
