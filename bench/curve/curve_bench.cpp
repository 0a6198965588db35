// curve_bench: the four simple curve methods at x2, end to end through the
// pelzo tool, against ImageMagick's Triangle and Catrom resize on the same
// file in the same run; then where the time of one pelzo run goes.

#include <allegro.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "image/log.h"
#include "image/pipeline.h"
#include "methods/registry.h"
#include "picture/picture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds the command took, or -1 when it could not run or failed.
double timeCommand(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double s = secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

struct STimes {
    std::vector<double> runs;
    double min() const { return *std::min_element(runs.begin(), runs.end()); }
    double median() const {
        std::vector<double> s = runs;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
};

// Smooth gradients under a little noise, so that every curve has work to
// do and the files do not compress to nothing.
BitmapPtr makePicture(int side) {
    BitmapPtr b(create_bitmap_ex(32, side, side));
    unsigned state = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = int((state >> 16) % 32) - 16;
            auto clampByte = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
            const int r = clampByte(int(127 + 120 * std::sin(x * 0.02) * std::cos(y * 0.013)) + noise);
            const int g = clampByte((x ^ y) & 255);
            const int bl = clampByte(int(255.0 * y / side) + noise / 2);
            putpixel(b.get(), x, y, makecol32(r, g, bl));
        }
    return b;
}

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

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::cerr << "curve_bench: cannot start the picture library\n";
        return 1;
    }
    registerPictureFormats();
    pelzo::setLogStreams(nullptr, nullptr);
    savePicture(input, makePicture(side).get());

    const char* methods[] = {"Linear (KTR)", "Sin (JW)", "Cub (JW)", "Xcub (JW)"};
    std::vector<SCommand> commands;
    for (const char* m : methods)
        commands.push_back({m, {tool, "zoom", "-q", "-m", m, "-s", "2", input, output}, {}});
    for (const char* filter : {"Triangle", "Catrom"})
        commands.push_back({std::string("convert ") + filter,
                            {convert, "-limit", "thread", "1", input, "-filter", filter, "-resize", "200%", output},
                            {}});

    std::cout << "End to end (open, zoom x2, save), " << side << "x" << side << " " << format << ", " << runs
              << " runs each, interleaved, one thread\n";
    for (int r = 0; r < runs; ++r)
        for (SCommand& c : commands) {
            const double s = timeCommand(c.argv);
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
    std::printf("  %-14s %7s %7s %7s %7s %7s %7s\n", "", "open", "import", "alloc", "zoom", "export", "save");
    for (const char* m : methods) {
        double best[6] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
        std::unique_ptr<IMethod> method = makeMethod(methodTable()[std::size_t(findMethod(m))]);
        for (int r = 0; r < runs; ++r) {
            Clock::time_point t = Clock::now();
            BitmapPtr picture = loadPicture(input);
            best[0] = std::min(best[0], secondsSince(t));
            t = Clock::now();
            const SImage source = imageFromSource(picture.get());
            best[1] = std::min(best[1], secondsSince(t));
            t = Clock::now();
            const SSize size = destinationSize(2.0, source.width, source.height);
            SImage destination(size.width, size.height);
            best[2] = std::min(best[2], secondsSince(t));
            t = Clock::now();
            method->process(destination, source);
            best[3] = std::min(best[3], secondsSince(t));
            t = Clock::now();
            BitmapPtr result = exportResult(destination, true);
            best[4] = std::min(best[4], secondsSince(t));
            t = Clock::now();
            savePicture(output, result.get());
            best[5] = std::min(best[5], secondsSince(t));
        }
        std::printf("  %-14s %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f\n", m, best[0], best[1], best[2], best[3], best[4],
                    best[5]);
    }
    return 0;
}
END_OF_MAIN()
