#include "bench/support/bench_support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "methods/registry.h"
#include "picture/picture.h"
#include "process/spawn.h"
#include "run/run.h"

namespace pelzo::bench {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

SRunResult timeCommand(const std::vector<std::string>& argv, const std::string& errorFile) {
    SSpawnOptions options;
    options.output = "/dev/null";
    options.error = errorFile;
    SRunResult r;
    const Clock::time_point start = Clock::now();
    pid_t pid;
    if (spawn(argv, options, pid) != 0)
        return r;
    struct rusage usage {};
    const int code = waitExit(pid, &usage);
    const double s = secondsSince(start);
    if (code == 0) {
        r.seconds = s;
        r.peakKb = usage.ru_maxrss;
    }
    return r;
}

void STimes::add(const SRunResult& run) {
    runs.push_back(run.seconds);
    peakKb = std::max(peakKb, run.peakKb);
}

double STimes::min() const {
    return *std::min_element(runs.begin(), runs.end());
}

double STimes::max() const {
    return *std::max_element(runs.begin(), runs.end());
}

double STimes::median() const {
    std::vector<double> s = runs;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

BitmapPtr makePicture(int side, const SPictureRecipe& recipe) {
    BitmapPtr b(create_bitmap_ex(32, side, side));
    unsigned state = 12345;
    auto clampByte = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int wave = int(127 + 120 * std::sin(x * recipe.xFrequency) * std::cos(y * recipe.yFrequency));
            int r, g, bl;
            if (recipe.textured) {
                state = state * 1103515245u + 12345u;
                const int noise = int((state >> 16) % 32) - 16;
                r = clampByte(wave + noise);
                g = clampByte((x ^ y) & 255);
                bl = clampByte(int(255.0 * y / side) + noise / 2);
            } else {
                r = wave;
                g = (x * 255) / (side - 1);
                bl = (y * 255) / (side - 1);
            }
            putpixel(b.get(), x, y, makecol32(r, g, bl));
        }
    return b;
}

bool startPictures(const char* program) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::cerr << program << ": cannot start the picture library\n";
        return false;
    }
    return true;
}

int zoomFile(IMethod& method, const char* scale, const std::string& in, const std::string& out, const char* program) {
    SRunRequest request;
    request.input = in;
    request.output = out;
    request.method = &method;
    request.scale = scale;
    const pelzo::SRunResult result = run(request);
    if (result.ok)
        return 0;
    if (result.failure->code() != EError::kNoResult)
        std::cerr << program << ": " << result.failure->what() << "\n";
    return 1;
}

void printStages(const char* name, const std::string& in, const std::string& out, int runs) {
    double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
    SRunRequest request;
    request.input = in;
    request.output = out;
    request.row = &methodTable()[std::size_t(findMethod(name))];
    request.scale = "2";
    for (int r = 0; r < runs; ++r) {
        const STimings t = run(request).timings;
        const double stages[5] = {t.read, t.import, t.method, t.exported, t.write};
        for (int i = 0; i < 5; ++i)
            best[i] = std::min(best[i], stages[i]);
    }
    std::printf("  %-14s %7.3f %7.3f %7.3f %7.3f %7.3f\n", name, best[0], best[1], best[2], best[3], best[4]);
}

}  // namespace pelzo::bench
