// threads_bench: what the line runner gives.
//   speed-up  every method of the table (or --method NAME) at x2 on a
//             512 x 512 picture (the neural method on 64 x 64, a fixed seed),
//             process() timed in a child of its own, every core (or
//             --threads N) against one thread and any --counts 2,4,8;
//   cancel    from SIGINT to the end of a pelzo run of the heaviest method
//             present, and from cancel() to the end of its process().
// Peak memory is the maximum resident set of the measured process.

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
using pelzo::bench::SSample;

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
    // Taken before the spawn, so times counted from it include starting the process.
    c.start = Clock::now();
    if (pelzo::spawn(argv, options, c.pid) != 0)
        c.pid = -1;
    return c;
}

// Gives an empty string for a file that cannot be opened, which lets measureCancel poll a log that
// may not be there yet.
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
    // timeChild reads this output with atof, so the seconds have to be the first thing on standard
    // output.
    std::printf("%.6f\n", pelzo::run(request).timings.method);
    return 0;
}

// Seconds of process() in a child, or -1.
double timeChild(const std::string& self, const std::string& dir, int method, int threads, int side, long& peakKb) {
    const std::string path = dir + "/child-time";
    // runChild waits for the child, so the file is complete when it is read, and one path serves
    // every run in turn. The empty second stream leaves the child's errors on our standard error.
    const pelzo::bench::SRun run = pelzo::bench::runChild(
        {self, "child", std::to_string(method), std::to_string(threads), std::to_string(side)}, {path, ""});
    peakKb = run.peakKb;
    // run.seconds only tells whether the child succeeded. It also covers starting the process and
    // making the picture, so the figure returned is the one the child measured itself.
    return run.seconds < 0 ? -1 : std::atof(readFile(path).c_str());
}

// The methods the issue names heavy; the speed-up goal is for them.
bool isHeavy(const char* name) {
    // Matches any part of the name, so "Polynomial" also covers "Advanced Polynomial".
    for (const char* h : {"Polynomial", "Furje", "Neural", "Edge scale"})
        if (std::strstr(name, h))
            return true;
    return false;
}

// Fills one report row per method, with a contender for each thread count. The order of `runs`
// matters: index 0 is the full thread count, which CReport takes as ours, and index 1 is the
// single thread the speed-up is computed from. With --counts 2,4 on 8 workers the list is 8, 1, 2,
// 4.
int speedUp(const std::string& self, const pelzo::bench::SOptions& o, int threads, std::vector<int> counts,
            const std::string& only) {
    const int cores = threads > 0 ? threads : pelzo::lineWorkers();
    counts.insert(counts.begin(), 1);
    pelzo::bench::CReport report("threads", o);
    const auto& table = methodTable();
    for (std::size_t m = 0; m < table.size(); ++m) {
        if (!only.empty() && only != table[m].name)
            continue;
        // With --quick the sides shrink to 128, and to 16 for the neural method.
        const int side = sideFor(table[m].name) / (o.quick ? 4 : 1);
        // Ours on every core first, then its peers: the same on fewer threads.
        std::vector<int> runs = {cores};
        runs.insert(runs.end(), counts.begin(), counts.end());
        std::vector<SSample> samples(runs.size());
        // A neural run on one thread takes minutes: once, without warm-up.
        const int warmups = isNeural(table[m].name) ? 0 : o.warmups;
        const int rounds = isNeural(table[m].name) ? 1 : o.warmups + o.repeats;
        // `rounds` includes the warm-ups: 1 warm-up and 5 repeats make 6 rounds, of which round 0
        // is not recorded. Every thread count runs once per round, so a change of load falls on
        // all of them.
        for (int r = 0; r < rounds; ++r)
            for (std::size_t i = 0; i < runs.size(); ++i) {
                long kb = 0;
                const double s = timeChild(self, o.work, int(m), runs[i], side, kb);
                if (s < 0) {
                    std::fprintf(stderr, "threads_bench: %s failed\n", table[m].name);
                    return 1;
                }
                if (r >= warmups)
                    samples[i].add(s, kb);
            }
        std::vector<pelzo::bench::SContender> contenders;
        for (std::size_t i = 0; i < runs.size(); ++i)
            contenders.push_back({std::to_string(runs[i]) + " thr", samples[i]});
        char name[128];
        std::snprintf(name, sizeof name, "%s x2 %d^2, process()", table[m].name, side);
        report.row(name, contenders);
        // One thread's median over that of the full count: 8 s against 1.25 s on 8 threads is
        // 6.40, or 0.80 x N, and meets the goal of 0.7 * 8 = 5.6.
        const double x = samples[1].median() / samples[0].median();
        std::snprintf(name, sizeof name, "%s: speed-up %.2f on %d threads, %.2f x N%s", table[m].name, x, cores,
                      x / cores, isHeavy(table[m].name) ? (x >= 0.7 * cores ? ", goal met" : ", goal 0.7 x N") : "");
        report.note(name);
    }
    return 0;
}

// kNotCancellable makes cancelLatency try its next method; the other two end the search, kTimed
// with success and kBroken with failure.
enum ECancel { kTimed, kNotCancellable, kBroken };

// Times cancelling twice over: first by cancel() from a second thread in this process, then by
// SIGINT to a pelzo program working on the same picture from a file. The rows are written only
// after both have succeeded, so a method given up halfway leaves nothing in the table.
ECancel measureCancel(int method, const std::string& pelzo, const std::string& dir, int runs,
                      pelzo::bench::CReport& report) {
    const char* name = methodTable()[std::size_t(method)].name;
    // Long enough that a run is still going 0.1 s in.
    const int side = isNeural(name) ? 128 : 2048;
    const std::string input = dir + "/cancel.bmp", output = dir + "/cancel-out.bmp", err = dir + "/err";
    savePicture(input, makePicture(side).get());

    SSample inProcess;
    {
        BitmapPtr picture = makePicture(side);
        for (int r = 0; r < runs; ++r) {
            pelzo::CRunControl control;
            Clock::time_point asked;
            // The 0.1 s runs from the start of this thread, not from a signal by the method.
            // `asked` is written here without a lock, so it may be read only after the join.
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
            // Taken before the join, so that waiting for the thread is not counted.
            const Clock::time_point end = Clock::now();
            const bool cancelled = result.failure && result.failure->code() == pelzo::EError::kCancelled;
            // Has to come before any return: destroying a thread that is still joinable ends the
            // program, and this one refers to `control` and `asked`. If the run ended early, the
            // join waits out the rest of the 0.1 s.
            canceller.join();
            if (!cancelled) {
                std::printf("  %s ran to its end under cancel(): not on the line runner yet\n", name);
                return kNotCancellable;
            }
            inProcess.add(std::chrono::duration<double>(end - asked).count());
        }
    }

    SSample signal;
    for (int r = 0; r < runs; ++r) {
        const SChild c = spawn({pelzo, "zoom", "-m", std::to_string(method), "-s", "2", input, output}, err);
        // Waits for the word "makeMethod" in pelzo's standard error, looking every 2 ms. If that
        // log text changes, each run sits here for the full 30 s and then goes on regardless.
        while (readFile(err).find("makeMethod") == std::string::npos && secondsSince(c.start) < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Past reading and importing the picture, into the method.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const Clock::time_point asked = Clock::now();
        kill(c.pid, SIGINT);
        const int rc = pelzo::waitExit(c.pid);
        const double s = secondsSince(asked);
        // 130 is 128 + 2, the number of SIGINT. A run that finished before the signal gives
        // another code and ends the measurement, so its time is never recorded.
        if (rc != 130) {
            std::fprintf(stderr, "threads_bench: pelzo ended with %d, not 130, after SIGINT\n", rc);
            return kBroken;
        }
        // No peak: started by pelzo::spawn from us, it would count ours too.
        signal.add(s);
    }
    char what[160];
    std::snprintf(what, sizeof what, "%s x2 %d^2, cancel() to its end", name, side);
    report.row(what, {{"in process", inProcess}});
    std::snprintf(what, sizeof what, "%s x2 %d^2, SIGINT to exit 130", name, side);
    report.row(what, {{"pelzo", signal}});
    report.note("cancel goal: under 0.2 s; cancel() 0.1 s into process(), SIGINT 0.4 s after the method was made");
    return kTimed;
}

// The heaviest method present that the runner can stop, by the list.
int cancelLatency(const pelzo::bench::SOptions& o) {
    // Shares its name with the namespace. Before `::` only namespaces, types and templates are
    // looked up, so pelzo::bench below still means the namespace.
    const std::string& pelzo = o.pelzo;
    const std::string& dir = o.work;
    const int runs = o.quick ? 1 : o.repeats;
    pelzo::bench::CReport report("threads", o);
    for (const char* name :
         {"Neural Networks", "Furje (KTR)", "Advanced Polynomial", "Polynomial", "Edge scale", "Xcub (JW)"}) {
        // Negative when the table has no method of that name; the next one in the list is then
        // tried.
        const int method = findMethod(name);
        if (method < 0)
            continue;
        const ECancel result = measureCancel(method, pelzo, dir, runs, report);
        if (result != kNotCancellable)
            return result == kTimed ? 0 : 1;
    }
    // Reached when no method in the list is present and can be cancelled, which counts as a
    // failure.
    return 1;
}

int usage() {
    std::cerr << "Usage: threads_bench [harness options] [--threads N] [--counts 2,4,8] [--method NAME] "
                 "speed-up|cancel...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line timeChild builds: program, "child", method, threads, side. Keep the two in
    // step. It is handled before the options are parsed, because the loop below would answer
    // "child" with the usage text.
    if (argc == 5 && std::strcmp(argv[1], "child") == 0) {
        if (!pelzo::bench::startPictures("threads_bench"))
            return 1;
        return childProcess(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    // Parsed before startPictures, so the launcher for the children is made while this process is
    // still small. Each CReport keeps a reference to these options, so they must outlive the
    // reports.
    const pelzo::bench::SOptions o =
        pelzo::bench::parseOptions(argc, argv, "[--threads N] [--counts 2,4,8] [--method NAME] speed-up|cancel...", 5);
    int threads = 0;
    std::vector<int> counts;
    std::string only;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < o.rest.size(); ++i) {
        const std::string& a = o.rest[i];
        // An option given last, without its value, fails this test and ends in usage().
        if ((a == "--threads" || a == "--counts" || a == "--method") && i + 1 < o.rest.size()) {
            const std::string& v = o.rest[++i];
            if (a == "--threads")
                threads = std::atoi(v.c_str());
            else if (a == "--method")
                only = v;
            else
                for (std::size_t at = 0; at < v.size(); at = v.find(',', at) + 1) {
                    // atoi stops at the comma, so "2,4,8" is read from offsets 0, 2 and 4.
                    counts.push_back(std::atoi(v.c_str() + at));
                    // Without this break, npos + 1 would wrap to 0 and the list would be read
                    // again without end.
                    if (v.find(',', at) == std::string::npos)
                        break;
                }
        } else if (a == "speed-up" || a == "cancel") {
            parts.push_back(a);
        } else {
            return usage();
        }
    }
    if (parts.empty())
        parts = {"speed-up", "cancel"};
    if (!only.empty() && findMethod(only.c_str()) < 0) {
        std::fprintf(stderr, "threads_bench: no method \"%s\"\n", only.c_str());
        return 2;
    }
    char exe[4096];
    // speedUp starts this same program again as its child, by this path. readlink adds no
    // terminating zero, hence the byte held back here and the zero written at `n` once the result
    // is known to be positive.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || !pelzo::bench::startPictures("threads_bench"))
        return 1;
    exe[n] = '\0';
    pelzo::setLogStreams(nullptr, nullptr);
    for (const std::string& part : parts) {
        // --threads, --counts and --method reach speedUp alone; cancelLatency picks from its own
        // list. The first part that fails ends the program with its code, and later parts do not
        // run.
        const int r = part == "speed-up" ? speedUp(exe, o, threads, counts, only) : cancelLatency(o);
        if (r != 0)
            return r;
    }
    return 0;
}
// Allegro requires this after main: on some platforms its header renames main, and the macro
// supplies the real entry point.
END_OF_MAIN()
