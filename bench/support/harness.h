#pragma once
// The one way the benchmarks measure. Warm-up runs first, then rounds in
// which every contender runs once in turn, so that a change of load weighs
// on ours and the peers' alike; per contender the median (the mean of the
// middle two for an even count), the minimum and the spread, with the peak
// resident memory beside; and ratios of ours against each peer. A benchmark
// is a program that prints figures, never a test that passes or fails.
//
// A new benchmark: parseOptions, then per case a list of contenders (ours
// first) given to CReport::compare for programs or CReport::row for what it
// timed itself with measureInTurn. scripts/bench collects every program's
// rows into one table.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pelzo::bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

// The median as every benchmark takes it: the middle value of the sorted
// list, the mean of the middle two for an even count. 0 for none.
double median(std::vector<double> values);

// The record of several runs of one contender, in seconds (or any unit
// where less is better: seconds per call, per pass).
struct SSample {
    std::vector<double> runs;
    long peakKb = 0;  // the largest peak resident set of the runs

    void add(double seconds, long kb = 0);
    void add(const struct SRun& run);
    // Of a non-empty record.
    double min() const;
    double max() const;
    double median() const;
    // Half the range over the median: 0.05 reads as ±5 %.
    double spread() const;
};

// One run of a program.
struct SRun {
    double seconds = -1;  // wall time; -1 when it could not start or did not exit with 0
    long peakKb = 0;      // its maximum resident set, KiB (wait4's ru_maxrss)
    double userSeconds = 0, systemSeconds = 0;
    int exitCode = -1;  // 128 + signal when a signal ended it
};

// Where a child's standard streams go; empty keeps ours.
struct SChildIo {
    std::string output = "/dev/null";
    std::string error = "/dev/null";
};

// Runs argv[0] (a path) and waits for it. After parseOptions the child is
// started from a small copy of this program made then, so that its peak
// memory is its own, not ours as well.
SRun runChild(const std::vector<std::string>& argv, const SChildIo& io = {});

// The peak resident set of this process so far, KiB. It never goes down: an
// in-process figure is the largest of everything measured before it too.
long processPeakKb();

// What every benchmark program reads from its command line.
struct SOptions {
    bool quick = false;             // small inputs, few repeats: a check that everything runs
    int repeats = 5;                // recorded rounds
    int warmups = 1;                // unrecorded rounds first
    std::string pelzo;              // the tool measured; default: beside this program
    std::string convert;            // ImageMagick's, not a wrapper that /usr/local/bin may hold
    std::string vips;               // libvips' command-line tool
    std::string work;               // a folder for the pictures; default: a fresh one, removed at exit
    std::string rows;               // a file the report's rows are appended to, tab-separated (scripts/bench)
    std::vector<std::string> rest;  // the program's own arguments
};

// Reads --quick, --repeats N, --warmup N, --pelzo, --convert, --vips,
// --work and --rows (the latter three also from PELZO_BENCH_WORK and
// PELZO_BENCH_ROWS) and leaves the rest, in order, in `rest`. `usage` is the
// program's own part of the usage line. Exits with 2 on a bad value.
SOptions parseOptions(int argc, char** argv, const char* usage, int defaultRepeats = 5);

// A program to time: who it is in the table and how it is started.
struct SCommand {
    std::string who;
    std::vector<std::string> argv;
    SChildIo io = {};
};

// `warmups` unrecorded rounds, then `repeats` rounds of every command in
// turn, each one run recorded with its peak memory. False, with the
// failing command on standard error, when a run fails.
bool measureInTurn(const std::vector<SCommand>& commands, const SOptions& options, std::vector<SSample>& samples);

// The same for work done in this process: each function returns the seconds
// it measured (or its own unit), and the peak is the process's.
struct SWork {
    std::string who;
    std::function<double()> run;
};
std::vector<SSample> measureInTurn(const std::vector<SWork>& work, const SOptions& options);

// Times one call of f, in seconds.
template <class F>
double timed(F&& f) {
    const Clock::time_point start = Clock::now();
    f();
    return secondsSince(start);
}

struct SContender {
    std::string who;
    SSample sample;
};

// The table of one benchmark: per case our row, then one per peer with the
// ratios of ours to it (medians of the time, peaks of the memory; below 1
// ours is faster or leaner). Printed as it goes and, with --rows, appended
// to that file for scripts/bench's one table.
class CReport {
public:
    CReport(std::string subject, const SOptions& options);

    void row(const std::string& name, const std::vector<SContender>& contenders);
    // measureInTurn over the commands, then their row; false when one failed.
    // `rounds` above 0: that many, without warm-up, for the slowest cases.
    bool compare(const std::string& name, const std::vector<SCommand>& commands, int rounds = 0);
    // A line of its own under the table, kept in scripts/bench's too.
    void note(const std::string& text);

private:
    std::string subject;
    const SOptions& options;
    bool headerShown = false;
};

// The table's lines, the same here and in scripts/bench's table.
std::string tableHeader();
// One row from the fields CReport writes to --rows (tab-separated).
std::string tableLine(std::vector<std::string> fields);

}  // namespace pelzo::bench
