// threads_bench: what the line runner gives.
//   speed-up  every method of the table at x2 on a 512 x 512 picture (the
//             neural method on 64 x 64, a fixed seed), one thread against every core;
//   simple    the simple methods end to end through pelzo, 2048 x 2048 PNG in
//             and out at x2, every core, against ImageMagick with all its
//             threads, in the same run;
//   cancel    from SIGINT to the end of a pelzo run of the heaviest method
//             present, and from cancel() to the end of its process().
// Every figure is the minimum and the median of several runs, peak memory
// (maximum resident set of the measured process) beside it.

#include <allegro.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"
#include "image/bitmap.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "picture/picture.h"
#include "process/spawn.h"
#include "run/run.h"
#include "schedule/lines.h"

namespace {

using pelzo::bench::Clock;
using pelzo::bench::makePicture;
using pelzo::bench::secondsSince;
using pelzo::bench::SRunResult;
using pelzo::bench::STimes;

struct SChild {
    pid_t pid = -1;
    Clock::time_point start;
};

SChild spawn(const std::vector<std::string>& argv, const std::string& errFile = "") {
    pelzo::SSpawnOptions options;
    options.output = "/dev/null";
    options.error = errFile.empty() ? "/dev/null" : errFile;
    options.defaultInterrupt = true;
    SChild c;
    c.start = Clock::now();
    if (pelzo::spawn(argv, options, c.pid) != 0)
        c.pid = -1;
    return c;
}

// Exit code (128 + signal when killed), the child's peak memory in KB.
int reap(pid_t pid, long& peakKb) {
    struct rusage ru = {};
    const int rc = pelzo::waitExit(pid, &ru);
    peakKb = ru.ru_maxrss;
    return rc;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isNeural(const char* name) {
    return std::strstr(name, "Neural") != nullptr;
}

int sideFor(const char* name) {
    return isNeural(name) ? 64 : 512;
}

// The seed of every timed network, so that runs of any thread count train the same ones.
constexpr std::uint64_t kBenchSeed = 1;

// One timed process() in this process: the child end of the speed-up table.
int childProcess(int method, int threads, int side) {
    pelzo::setLogStreams(nullptr, nullptr);
    pelzo::setLineThreads(threads);
    setFixedSeed(kBenchSeed);
    BitmapPtr picture = makePicture(side);
    pelzo::SRunRequest request;
    request.picture = picture.get();
    request.row = &methodTable()[std::size_t(method)];
    request.scale = "2";
    std::printf("%.6f\n", pelzo::run(request).timings.method);
    return 0;
}

// Seconds of process() in a child, or -1.
double timeChild(const std::string& self, int method, int threads, int side, long& peakKb) {
    char path[] = "/tmp/threads_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    close(fd);
    const std::vector<std::string> argv{self, "child", std::to_string(method), std::to_string(threads),
                                        std::to_string(side)};
    pelzo::SSpawnOptions options;
    options.output = path;
    pid_t pid;
    const int rc = pelzo::spawn(argv, options, pid);
    double s = -1;
    if (rc == 0 && reap(pid, peakKb) == 0)
        s = std::atof(readFile(path).c_str());
    unlink(path);
    return s;
}

// The methods the issue names heavy; the speed-up goal is for them.
bool isHeavy(const char* name) {
    for (const char* h : {"Polynomial", "Furje", "Neural", "Edge scale"})
        if (std::strstr(name, h))
            return true;
    return false;
}

int speedUp(const std::string& self, int runs, int threads) {
    const int cores = threads > 0 ? threads : pelzo::lineWorkers();
    std::printf("Speed-up of process() at x2, 1 thread against %d%s, %d runs each, interleaved\n", cores,
                threads > 0 ? "" : " (every core)", runs);
    std::printf("  %-22s %9s %12s %12s %12s %12s %8s %9s %10s\n", "method", "picture", "1 thr min", "1 thr med",
                "N thr min", "N thr med", "speedup", "x / N", "peak MB");
    const auto& table = methodTable();
    for (std::size_t m = 0; m < table.size(); ++m) {
        const int side = sideFor(table[m].name);
        STimes one, all;
        for (int r = 0; r < runs; ++r) {
            long kb = 0;
            const double a = timeChild(self, int(m), 1, side, kb);
            one.add({a, kb});
            const double b = timeChild(self, int(m), cores, side, kb);
            all.add({b, kb});
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "threads_bench: %s failed\n", table[m].name);
                return 1;
            }
        }
        const double s = one.min() / all.min();
        std::printf("  %-22s %4dx%-4d %12.4f %12.4f %12.4f %12.4f %8.2f %9.2f %10.1f%s\n", table[m].name, side, side,
                    one.min(), one.median(), all.min(), all.median(), s, s / cores,
                    double(std::max(one.peakKb, all.peakKb)) / 1024.0,
                    isHeavy(table[m].name) ? (s >= 0.7 * cores ? "  goal met" : "  goal: 0.7 x N") : "");
    }
    return 0;
}

struct SPeer {
    const char* method;
    const char* filter;  // ImageMagick's nearest resize
};

int simple(const std::string& pelzo, const std::string& convert, const std::string& dir, int runs) {
    const std::string input = dir + "/photo.png", output = dir + "/out.png";
    savePicture(input, makePicture(2048).get());
    const SPeer peers[] = {{"DDA", "Point"},
                           {"Linear (KTR)", "Triangle"},
                           {"Sin (JW)", "Hermite"},
                           {"Cub (JW)", "Catrom"},
                           {"Xcub (JW)", "Catrom"}};
    std::printf("End to end, 2048x2048 PNG in and out at x2, every core, %d runs each, interleaved\n", runs);
    std::printf("  %-14s %9s %9s %9s | %-18s %9s %9s %9s | %8s %8s\n", "pelzo", "min s", "median s", "peak MB",
                "ImageMagick", "min s", "median s", "peak MB", "min x", "median x");
    for (const SPeer& p : peers) {
        if (findMethod(p.method) < 0)
            continue;
        STimes ours, theirs;
        for (int r = 0; r < runs; ++r) {
            const SRunResult a =
                pelzo::bench::timeCommand({pelzo, "zoom", "-q", "-m", p.method, "-s", "2", input, output}, "/dev/null");
            ours.add(a);
            const SRunResult b = pelzo::bench::timeCommand(
                {convert, input, "-filter", p.filter, "-resize", "200%", output}, "/dev/null");
            theirs.add(b);
            if (a.seconds < 0 || b.seconds < 0) {
                std::fprintf(stderr, "threads_bench: %s or its peer failed\n", p.method);
                return 1;
            }
        }
        std::printf("  %-14s %9.3f %9.3f %9.1f | %-18s %9.3f %9.3f %9.1f | %8.2f %8.2f\n", p.method, ours.min(),
                    ours.median(), ours.peakKb / 1024.0, (std::string("-filter ") + p.filter).c_str(), theirs.min(),
                    theirs.median(), theirs.peakKb / 1024.0, ours.min() / theirs.min(),
                    ours.median() / theirs.median());
    }
    std::printf("  (x: pelzo's time over ImageMagick's; below 1 is faster)\n");

    // Where the time of one run goes, in this process, every core.
    std::printf("Inside one pelzo run, best of %d (s)\n", runs);
    std::printf("  %-14s %7s %7s %7s %7s %7s\n", "", "read", "import", "zoom", "export", "save");
    for (const SPeer& p : peers) {
        if (findMethod(p.method) < 0)
            continue;
        pelzo::bench::printStages(p.method, input, output, runs);
    }
    return 0;
}

enum ECancel { kTimed, kNotCancellable, kBroken };

ECancel measureCancel(int method, const std::string& pelzo, const std::string& dir, int runs) {
    const char* name = methodTable()[std::size_t(method)].name;
    // Long enough that a run is still going 0.1 s in.
    const int side = isNeural(name) ? 128 : 2048;
    const std::string input = dir + "/cancel.bmp", output = dir + "/cancel-out.bmp", err = dir + "/err";
    savePicture(input, makePicture(side).get());

    STimes inProcess;
    {
        BitmapPtr picture = makePicture(side);
        for (int r = 0; r < runs; ++r) {
            pelzo::CRunControl control;
            Clock::time_point asked;
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                asked = Clock::now();
                control.cancel();
            });
            pelzo::SRunRequest request;
            request.picture = picture.get();
            request.row = &methodTable()[std::size_t(method)];
            request.scale = "2";
            request.control = &control;
            const pelzo::SRunResult result = pelzo::run(request);
            const Clock::time_point end = Clock::now();
            const bool cancelled = result.failure && result.failure->code() == pelzo::EError::kCancelled;
            canceller.join();
            if (!cancelled) {
                std::printf("  %s ran to its end under cancel(): not on the line runner yet\n", name);
                return kNotCancellable;
            }
            inProcess.add({std::chrono::duration<double>(end - asked).count(), 0});
        }
    }

    STimes signal;
    for (int r = 0; r < runs; ++r) {
        const SChild c = spawn({pelzo, "zoom", "-m", std::to_string(method), "-s", "2", input, output}, err);
        while (readFile(err).find("makeMethod") == std::string::npos && secondsSince(c.start) < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Past reading and importing the picture, into the method.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const Clock::time_point asked = Clock::now();
        kill(c.pid, SIGINT);
        long kb = 0;
        const int rc = reap(c.pid, kb);
        const double s = secondsSince(asked);
        if (rc != 130) {
            std::fprintf(stderr, "threads_bench: pelzo ended with %d, not 130, after SIGINT\n", rc);
            return kBroken;
        }
        signal.add({s, kb});
    }
    std::printf(
        "Cancel latency, %s at x2 on %dx%d, %d runs: cancel() 0.1 s into process(), SIGINT 0.4 s after the "
        "method was made\n",
        name, side, side, runs);
    std::printf("  %-36s %9s %9s %9s\n", "", "min s", "median s", "peak MB");
    std::printf("  %-36s %9.4f %9.4f %9s\n", "cancel() to the end of process()", inProcess.min(), inProcess.median(),
                "");
    std::printf("  %-36s %9.4f %9.4f %9.1f\n", "SIGINT to pelzo's exit (130)", signal.min(), signal.median(),
                signal.peakKb / 1024.0);
    std::printf("  (goal: under 0.2 s)\n");
    return kTimed;
}

// The heaviest method present that the runner can stop, by the list.
int cancelLatency(const std::string& pelzo, const std::string& dir, int runs) {
    std::printf("Cancel latency on the heaviest method present\n");
    for (const char* name :
         {"Neural Networks", "Furje (KTR)", "Advanced Polynomial", "Polynomial", "Edge scale", "Xcub (JW)"}) {
        const int method = findMethod(name);
        if (method < 0)
            continue;
        const ECancel result = measureCancel(method, pelzo, dir, runs);
        if (result != kNotCancellable)
            return result == kTimed ? 0 : 1;
    }
    return 1;
}

int usage() {
    std::cerr << "Usage: threads_bench [--runs N] [--threads N] speed-up|simple|cancel PELZO CONVERT WORKDIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!pelzo::bench::startPictures("threads_bench"))
        return 1;
    if (argc == 5 && std::strcmp(argv[1], "child") == 0)
        return childProcess(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    int runs = 5, threads = 0;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            positional.push_back(a);
    }
    if (positional.size() != 4 || runs < 1)
        return usage();
    const std::string& what = positional[0];
    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return 1;
    exe[n] = '\0';
    pelzo::setLogStreams(nullptr, nullptr);
    if (what == "speed-up")
        return speedUp(exe, runs, threads);
    if (what == "simple")
        return simple(positional[1], positional[2], positional[3], runs);
    if (what == "cancel")
        return cancelLatency(positional[1], positional[3], runs);
    return usage();
}
END_OF_MAIN()
