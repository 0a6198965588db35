// Time per call of pelzo::exp, sin and cos against glibc's over each
// caller's range: the minimum and median of several runs and the ratio of
// the medians, measured in the same run.

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "numeric/portable_math.h"

namespace {

// Odd, so that index kRuns / 2, here 7, is the true median of the sorted times with seven on
// either side.
constexpr int kRuns = 15;
// About a million calls between two clock readings make the cost of reading the clock vanish in
// the average.
constexpr int kCalls = 1 << 20;

// Nanoseconds per call, sorted over the runs. The sum keeps the calls alive.
template <class F>
std::vector<double> time(F f, const std::vector<double>& x, double& sink) {
    std::vector<double> ns;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        double sum = 0.0;
        for (double v : x)
            sum += f(v);
        const auto stop = std::chrono::steady_clock::now();
        // Added after the clock has stopped; main prints the sink at the end, which is what makes
        // the sums count as used.
        sink += sum;
        // For example, 1048576 calls in 10.49 ms come to about 10 ns per call.
        ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count() / double(x.size()));
    }
    std::sort(ns.begin(), ns.end());
    return ns;
}

// Both functions are held as plain pointers, so each side pays for the same kind of indirect call.
struct SCase {
    const char* name;
    double (*ours)(double);
    double (*glibc)(double);
    double low, high;
};

// Puts x in both lanes and returns the lower one, so the time shown is that of a whole pair per
// value, not half of it.
double ourPairHalf(double x) {
    double pair[2];
    _mm_storeu_pd(pair, pelzo::expPair(_mm_set1_pd(x)));
    return pair[0];
}

}  // namespace

int main() {
    // The lambdas pick the double overload of the std functions and, capturing nothing, convert to
    // function pointers.
    const SCase cases[] = {
        {"exp [-20, 20]", pelzo::exp, [](double x) { return std::exp(x); }, -20.0, 20.0},
        {"exp [-700, 700]", pelzo::exp, [](double x) { return std::exp(x); }, -700.0, 700.0},
        {"expPair lane [-20, 20]", ourPairHalf, [](double x) { return std::exp(x); }, -20.0, 20.0},
        {"sin [0, pi]", pelzo::sin, [](double x) { return std::sin(x); }, 0.0, 3.14159265},
        {"cos [0, pi]", pelzo::cos, [](double x) { return std::cos(x); }, 0.0, 3.14159265},
        {"sin [-4e5, 4e5]", pelzo::sin, [](double x) { return std::sin(x); }, -4e5, 4e5},
        {"cos [-4e5, 4e5]", pelzo::cos, [](double x) { return std::cos(x); }, -4e5, 4e5},
        {"sin [1e6, 1e10]", pelzo::sin, [](double x) { return std::sin(x); }, 1e6, 1e10},
    };
    std::printf("%-24s %21s %21s %8s\n", "per call, ns", "ours min / median", "glibc min / median", "ratio");
    double sink = 0.0;
    for (const SCase& c : cases) {
        // Seeded anew for each case: every range gets the same fractions, and both functions see
        // the same x.
        std::mt19937_64 random(5);
        std::vector<double> x(kCalls);
        // The top 53 bits scaled by 2^-53 give a fraction in [0, 1). A draw of 2^63 becomes 2^52,
        // then 0.5, which is 0 in [-20, 20].
        for (double& v : x)
            v = c.low + (c.high - c.low) * (double(random() >> 11) * 0x1p-53);
        const std::vector<double> ours = time(c.ours, x, sink), glibc = time(c.glibc, x, sink);
        const double om = ours[kRuns / 2], gm = glibc[kRuns / 2];
        std::printf("%-24s %10.2f / %8.2f %10.2f / %8.2f %8.2f\n", c.name, ours[0], om, glibc[0], gm, om / gm);
    }
    double s = 0.0, co = 0.0;
    std::mt19937_64 random(6);
    std::vector<double> x(kCalls);
    for (double& v : x)
        v = -4e5 + 8e5 * (double(random() >> 11) * 0x1p-53);
    // One call giving both results against two separate calls on the same values; a ratio below 1
    // means the joint call is faster.
    const std::vector<double> both = time(
        [&](double v) {
            pelzo::sinCos(v, s, co);
            return s + co;
        },
        x, sink);
    const std::vector<double> apart = time([](double v) { return std::sin(v) + std::cos(v); }, x, sink);
    std::printf("%-24s %10.2f / %8.2f %10.2f / %8.2f %8.2f\n", "sinCos vs sin + cos", both[0], both[kRuns / 2],
                apart[0], apart[kRuns / 2], both[kRuns / 2] / apart[kRuns / 2]);
    // Linux reports ru_maxrss in KiB, the unit printed.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %ld KiB (checksum %g)\n", usage.ru_maxrss, sink);
    return 0;
}
