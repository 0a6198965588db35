/*
 * Runs commands and in-process work in alternating rounds, collects their times and peak memory,
 * and prints them as table rows. parseOptions comes first: it forks a small launcher process and
 * settles the tools, the counts and the work folder. runChild then sends each command through a
 * pipe to the launcher, which starts it, waits and sends the measurements back; without a launcher
 * the command is started directly. CReport turns the samples into rows of text fields, which go to
 * standard output as a table and, if asked for, to a tab-separated file. The launcher and a work
 * folder made here are static objects, cleaned up at exit.
 */
#include "bench/support/harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "process/spawn.h"

namespace pelzo::bench {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's runs in the order they were made. An even count
// averages the middle two: 1, 2, 4, 10 gives 3. No values give 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void SSample::add(double seconds, long kb) {
    runs.push_back(seconds);
    peakKb = std::max(peakKb, kb);
}

void SSample::add(const SRun& run) {
    add(run.seconds, run.peakKb);
}

// Needs at least one run, as max does; parseOptions refuses a --repeats below 1.
double SSample::min() const {
    return *std::min_element(runs.begin(), runs.end());
}

double SSample::max() const {
    return *std::max_element(runs.begin(), runs.end());
}

double SSample::median() const {
    return bench::median(runs);
}

// Half the range as a share of the median: runs of 0.9, 1.0 and 1.2 s give 0.3 / 2 = 0.15, shown
// as 15%. Without runs the median is 0, so min and max are not called.
double SSample::spread() const {
    const double m = median();
    return m > 0 ? (max() - min()) / (2 * m) : 0;
}

namespace {

SRun spawnAndWait(const std::vector<std::string>& argv, const SChildIo& io) {
    SSpawnOptions options;
    options.output = io.output;
    options.error = io.error;
    SRun r;
    // The clock starts before the spawn, so starting the process is part of the time.
    const Clock::time_point start = Clock::now();
    pid_t pid;
    if (spawn(argv, options, pid) != 0)
        return r;
    struct rusage usage {};
    r.exitCode = waitExit(pid, &usage);
    const double s = secondsSince(start);
    // Linux gives ru_maxrss in KiB.
    r.peakKb = usage.ru_maxrss;
    r.userSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6;
    r.systemSeconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    // Seconds are set only for exit status 0. After any other end they keep their initial value,
    // which callers test as negative, while the exit code is there for the message.
    if (r.exitCode == 0)
        r.seconds = s;
    return r;
}

// All `size` bytes through `step` (read or write), retried after a signal;
// false at an error or the end of the data.
template <class Byte, class Step>
bool transferAll(Byte* p, std::size_t size, Step step) {
    while (size > 0) {
        const ssize_t n = step(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A pipe may move fewer bytes than asked: if 4 of 10 went through, the next step handles
        // the other 6. A size of 0 succeeds without a call, which is how empty strings pass.
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    return transferAll(static_cast<const char*>(data), size,
                       [fd](const char* p, std::size_t n) { return write(fd, p, n); });
}

bool readAll(int fd, void* data, std::size_t size) {
    return transferAll(static_cast<char*>(data), size, [fd](char* p, std::size_t n) { return read(fd, p, n); });
}

// Sends a 32-bit count, then a 32-bit length and the bytes of each string, so {"ls", ""} takes 4 +
// 4 + 2 + 4 = 14 bytes. Native byte order will do, since both ends are the same program.
bool writeStrings(int fd, const std::vector<std::string>& strings) {
    const std::uint32_t count = std::uint32_t(strings.size());
    if (!writeAll(fd, &count, sizeof count))
        return false;
    for (const std::string& s : strings) {
        const std::uint32_t length = std::uint32_t(s.size());
        if (!writeAll(fd, &length, sizeof length) || !writeAll(fd, s.data(), s.size()))
            return false;
    }
    return true;
}

// Must mirror writeStrings. It also returns false when the other end has closed the pipe, which is
// how the launcher learns that it is to stop.
bool readStrings(int fd, std::vector<std::string>& strings) {
    std::uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count))
        return false;
    strings.assign(count, {});
    for (std::string& s : strings) {
        std::uint32_t length = 0;
        if (!readAll(fd, &length, sizeof length))
            return false;
        s.resize(length);
        if (!readAll(fd, s.data(), length))
            return false;
    }
    return true;
}

// Starts the children from a copy of this program forked while it was
// still small. At exec Linux keeps the larger of the old and the new
// image's peak, and posix_spawn's child shares our memory until then, so a
// child started from us after we made large pictures would count our size
// in its peak.
class CLauncher {
public:
    // Does nothing if a launcher already runs. When a pipe or the fork fails, pid stays below 1,
    // and runChild starts its children directly.
    void start() {
        int requests[2], replies[2];
        // O_CLOEXEC keeps the pipe ends out of the measured programs; a child that held a copy of
        // the request pipe's writing end could keep the launcher from seeing it close.
        if (pid > 0 || pipe2(requests, O_CLOEXEC) != 0)
            return;
        if (pipe2(replies, O_CLOEXEC) != 0) {
            close(requests[0]);
            close(requests[1]);
            return;
        }
        // Empties the stdio buffers, so that the forked copy holds no output still waiting to be
        // written.
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            // The launcher has to drop its own copy of the writing end, or its read would never
            // reach the end of the data once the parent closes the pipe.
            close(requests[1]);
            close(replies[0]);
            serve(requests[0], replies[1]);
        }
        close(requests[0]);
        close(replies[1]);
        if (pid < 0) {
            close(requests[1]);
            close(replies[0]);
            return;
        }
        toLauncher = requests[1];
        fromLauncher = replies[0];
    }

    // True means that a reply came, not that the command succeeded; that is told by r.seconds and
    // r.exitCode. The two output paths travel as the last two strings, where serve takes them off
    // again.
    bool run(const std::vector<std::string>& argv, const SChildIo& io, SRun& r) {
        if (pid <= 0)
            return false;
        std::vector<std::string> request = argv;
        request.push_back(io.output);
        request.push_back(io.error);
        // The result crosses the pipe as raw bytes, so SRun must stay trivially copyable, without
        // strings or pointers.
        return writeStrings(toLauncher, request) && readAll(fromLauncher, &r, sizeof r);
    }

    ~CLauncher() {
        if (pid <= 0)
            return;
        // Closing comes before waiting: the end of the request pipe is what makes serve leave its
        // loop, and waiting first would hang.
        close(toLauncher);
        close(fromLauncher);
        waitExit(pid);
    }

private:
    [[noreturn]] static void serve(int requests, int replies) {
        std::vector<std::string> request;
        // A request holds at least the program and the two output paths. A shorter one, or a
        // closed pipe, ends the loop.
        while (readStrings(requests, request) && request.size() >= 3) {
            // Copies both paths before the resize below removes them from the request.
            const SChildIo io{request[request.size() - 2], request.back()};
            request.resize(request.size() - 2);
            const SRun r = spawnAndWait(request, io);
            if (!writeAll(replies, &r, sizeof r))
                break;
        }
        _exit(0);  // not our parent's exit handlers: its work folder stays
    }

    pid_t pid = -1;
    int toLauncher = -1, fromLauncher = -1;
};

CLauncher launcher;

}  // namespace

SRun runChild(const std::vector<std::string>& argv, const SChildIo& io) {
    SRun r;
    if (launcher.run(argv, io, r))
        return r;
    // Also reached when the launcher could not be started or its pipe broke. The peak may then
    // include this process's own size.
    return spawnAndWait(argv, io);
}

long processPeakKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

namespace {

// The folder of this program, from /proc, with a slash.
std::string ownFolder() {
    // Callers append a file name directly, hence the slash: /tmp/build/png_bench gives
    // /tmp/build/. If the link cannot be read, the current folder stands in.
    std::error_code e;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", e);
    return e ? std::string("./") : self.parent_path().string() + "/";
}

std::string fromPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = folder;
        candidate += "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Nothing executable was found. The bare name is kept, so a missing peer stops only the
    // benchmarks that run it.
    return name;
}

std::string fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Removes the work folder it made, at exit.
struct SWorkFolder {
    // Stays empty when the folder was given by --work or the environment, so that a folder of the
    // user's is not deleted.
    std::string path;
    ~SWorkFolder() {
        if (!path.empty()) {
            // The error_code form keeps remove_all from throwing file errors out of a destructor.
            std::error_code e;
            std::filesystem::remove_all(path, e);
        }
    }
};
SWorkFolder madeFolder;

[[noreturn]] void usageError(const char* program, const char* usage, const std::string& problem) {
    std::cerr << program << ": " << problem << "\nUsage: " << program
              << " [--quick] [--repeats N] [--warmup N] [--pelzo PATH] [--convert PATH] [--vips PATH] [--work DIR]"
                 " [--rows FILE]"
              << (*usage ? " " : "") << usage << "\n";
    // std::exit still destroys static objects, so the launcher is ended here as well.
    std::exit(2);
}

}  // namespace

SOptions parseOptions(int argc, char** argv, const char* usage, int defaultRepeats) {
    // Has to stay ahead of everything that takes much memory, so a benchmark must call
    // parseOptions before it makes its pictures.
    launcher.start();
    const std::string self = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "bench";
    SOptions o;
    o.repeats = defaultRepeats;
    // These are defaults; the loop below writes over them, so an option wins over the environment.
    o.pelzo = ownFolder() + "pelzo";
    o.convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : fromPath("convert");
    o.vips = fromPath("vips");
    o.work = fromEnvironment("PELZO_BENCH_WORK");
    o.rows = fromEnvironment("PELZO_BENCH_ROWS");
    bool repeatsGiven = false, warmupsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = a == "--repeats" || a == "--warmup" || a == "--pelzo" || a == "--convert" ||
                            a == "--vips" || a == "--work" || a == "--rows";
        if (a == "--quick") {
            o.quick = true;
        } else if (valued) {
            if (i + 1 >= argc)
                usageError(self.c_str(), usage, a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--repeats" || a == "--warmup") {
                char* end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                // *end rejects trailing characters, as in "3x". Repeats run from 1 to 1000 and
                // warm-ups from 0 to 1000, so the cast to int cannot overflow.
                if (*end || n < (a == "--repeats" ? 1 : 0) || n > 1000) {
                    std::string problem = a;
                    problem += ": not a count: ";
                    usageError(self.c_str(), usage, problem + v);
                }
                (a == "--repeats" ? o.repeats : o.warmups) = int(n);
                (a == "--repeats" ? repeatsGiven : warmupsGiven) = true;
            } else {
                (a == "--pelzo"     ? o.pelzo
                 : a == "--convert" ? o.convert
                 : a == "--vips"    ? o.vips
                 : a == "--work"    ? o.work
                                    : o.rows) = v;
            }
        } else {
            // Unknown options land here too; each benchmark decides what to accept and what to
            // refuse.
            o.rest.push_back(a);
        }
    }
    // Done after the loop, so the place of --quick among the arguments does not matter. A default
    // of 5 repeats falls to 3, but an explicit --repeats 10 stays 10.
    if (o.quick) {
        if (!repeatsGiven)
            o.repeats = std::min(o.repeats, 3);
        if (!warmupsGiven)
            o.warmups = 0;
    }
    if (o.work.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelzo-bench-XXXXXX").string();
        // mkdtemp creates the folder and replaces the X's in place, so `pattern` holds the real
        // path afterwards.
        if (!mkdtemp(pattern.data()))
            usageError(self.c_str(), usage, "cannot make a work folder");
        o.work = madeFolder.path = pattern;
    }
    return o;
}

// Each round runs every command once, so a slow drift of the machine falls on all of them alike.
// One warm-up and 3 repeats of two commands make 8 runs, with 3 kept in each sample. The first
// failure stops everything and leaves the samples incomplete.
bool measureInTurn(const std::vector<SCommand>& commands, const SOptions& options, std::vector<SSample>& samples) {
    samples.assign(commands.size(), {});
    for (int round = 0; round < options.warmups + options.repeats; ++round)
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const SRun run = runChild(commands[c].argv, commands[c].io);
            if (run.seconds < 0) {
                std::string line;
                for (const std::string& a : commands[c].argv)
                    line += (line.empty() ? "" : " ") + a;
                std::cerr << "bench: failed (exit " << run.exitCode << "): " << line << "\n";
                return false;
            }
            if (round >= options.warmups)
                samples[c].add(run.seconds, run.peakKb);
        }
    return true;
}

std::vector<SSample> measureInTurn(const std::vector<SWork>& work, const SOptions& options) {
    std::vector<SSample> samples(work.size());
    for (int round = 0; round < options.warmups + options.repeats; ++round)
        for (std::size_t w = 0; w < work.size(); ++w) {
            const double s = work[w].run();
            // The peak covers the process so far, not this piece of work alone, so work that needs
            // little may show the memory of what ran before it.
            if (round >= options.warmups)
                samples[w].add(s, processPeakKb());
        }
    return samples;
}

namespace {

std::string format(const char* pattern, double v) {
    char b[64];
    std::snprintf(b, sizeof b, pattern, v);
    return b;
}

// Picks the largest unit that gives at least 1, with nanoseconds for the rest: 0.0123 becomes
// "12.30 ms".
std::string duration(double s) {
    if (s >= 1)
        return format("%.3f s", s);
    if (s >= 1e-3)
        return format("%.2f ms", s * 1e3);
    if (s >= 1e-6)
        return format("%.2f us", s * 1e6);
    return format("%.2f ns", s * 1e9);
}

// The fields of a row: subject, case, role (ours/peer/note), who, median s,
// spread, min s, peak KiB, time ratio, memory ratio.
enum EField { kSubject, kCase, kRole, kWho, kMedian, kSpread, kMin, kPeak, kTimeRatio, kMemoryRatio, kFields };

}  // namespace

std::string tableHeader() {
    char b[256];
    std::snprintf(b, sizeof b, "%-8s %-44s %-12s %11s %6s %11s %9s %7s %7s", "subject", "case", "who", "median", "+-",
                  "min", "peak MiB", "time x", "mem x");
    return b;
}

std::string tableLine(std::vector<std::string> f) {
    // Lines read back from a rows file may be short or empty; they give an empty string, which
    // bench_table skips.
    if (f.size() <= kWho)
        return "";
    if (f[kRole] == "note")
        return "  " + f[kSubject] + ": " + f[kWho];
    // Splitting a stored line at its tabs loses a last empty field, so our own row comes back with
    // 9 fields instead of 10. Without the resize the ratios below would be read past the end.
    f.resize(kFields);  // the ratios of our own row are empty
    const bool ours = f[kRole] == "ours";
    const double peakKb = std::atof(f[kPeak].c_str());
    char b[512];
    // Subject and case appear only on our own line, so the peers stand as a group beneath it.
    std::snprintf(b, sizeof b, "%-8s %-48s %-16s %11s %5.0f%% %11s %9s %7s %7s", ours ? f[kSubject].c_str() : "",
                  ours ? f[kCase].c_str() : "", f[kWho].c_str(), duration(std::atof(f[kMedian].c_str())).c_str(),
                  std::atof(f[kSpread].c_str()) * 100, duration(std::atof(f[kMin].c_str())).c_str(),
                  peakKb > 0 ? format("%.1f", peakKb / 1024).c_str() : "-", f[kTimeRatio].c_str(),
                  f[kMemoryRatio].c_str());
    std::string line = b;
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

CReport::CReport(std::string subjectName, const SOptions& o) : subject(std::move(subjectName)), options(o) {}

namespace {

void emit(const std::string& rowsFile, const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + fields[i];
    // std::endl flushes, so each row shows as soon as it is measured.
    std::cout << tableLine(fields) << std::endl;
    if (!rowsFile.empty()) {
        // Opened to append for every row, so several benchmarks can share the file and earlier
        // rows survive a later failure. Fields are stored without escaping, so names and notes
        // must hold no tab or newline.
        std::ofstream rows(rowsFile, std::ios::app);
        rows << line << "\n";
    }
}

}  // namespace

void CReport::row(const std::string& name, const std::vector<SContender>& contenders) {
    if (contenders.empty())
        return;
    if (!headerShown)
        std::cout << tableHeader() << "\n";
    headerShown = true;
    // The first contender is ours by position, and the others are compared with it.
    const SSample& ours = contenders.front().sample;
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        const SSample& s = contenders[i].sample;
        std::vector<std::string> f(kFields);
        f[kSubject] = subject;
        f[kCase] = name;
        f[kRole] = i == 0 ? "ours" : "peer";
        f[kWho] = contenders[i].who;
        f[kMedian] = format("%.9g", s.median());
        f[kSpread] = format("%.4f", s.spread());
        f[kMin] = format("%.9g", s.min());
        f[kPeak] = std::to_string(s.peakKb);
        if (i > 0) {
            // Our figure over the peer's, so below 1 means that we are faster: 0.5 s against 2 s
            // gives 0.25.
            f[kTimeRatio] = format("%.2f", ours.median() / s.median());
            // A peak of 0 means none was recorded; the ratio then stays empty.
            if (ours.peakKb > 0 && s.peakKb > 0)
                f[kMemoryRatio] = format("%.2f", double(ours.peakKb) / double(s.peakKb));
        }
        emit(options.rows, f);
    }
}

bool CReport::compare(const std::string& name, const std::vector<SCommand>& commands, int rounds) {
    SOptions o = options;
    // A positive count replaces the repeats and drops the warm-ups for this comparison only, on
    // the copy; 0 keeps the report's options.
    if (rounds > 0) {
        o.repeats = rounds;
        o.warmups = 0;
    }
    std::vector<SSample> samples;
    if (!measureInTurn(commands, o, samples))
        return false;
    std::vector<SContender> contenders;
    // Samples come back in the order of the commands, so equal indexes belong together, and the
    // first command becomes our row.
    for (std::size_t i = 0; i < commands.size(); ++i)
        contenders.push_back({commands[i].who, samples[i]});
    row(name, contenders);
    return true;
}

void CReport::note(const std::string& text) {
    std::vector<std::string> f(kFields);
    f[kSubject] = subject;
    f[kRole] = "note";
    // The text travels in the field for the contender's name, where tableLine looks for it once
    // the role says note.
    f[kWho] = text;
    emit(options.rows, f);
}

}  // namespace pelzo::bench
