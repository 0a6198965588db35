// Time per call of pelzo::exp, sin and cos against glibc's over each
// caller's range, taken in turn in the same run.

#include <cmath>
#include <random>
#include <vector>

#include "bench/support/harness.h"
#include "numeric/portable_math.h"

namespace {

// Arguments per pass: 1048576 doubles, 8 MiB.
constexpr int kCalls = 1 << 20;

// Seconds per call of one pass over x. The sum keeps the calls alive.
template <class F>
double perCall(F f, const std::vector<double>& x, double& sink) {
    double sum = 0.0;
    const double s = pelzo::bench::timed([&] {
        for (double v : x)
            sum += f(v);
    });
    // The sum leaves through the caller's sink, which main tests at the end; a sum that stayed
    // local could be optimised away with the calls.
    sink += sum;
    return s / double(x.size());
}

// The shift leaves the top 53 bits of the draw, as many as a double holds exactly, and the factor
// 2^-53 brings them into [0, 1). With low -20 and high 20, a draw of 0.75 gives 10. The same seed
// gives the same arguments in every run.
std::vector<double> uniform(double low, double high, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<double> x(kCalls);
    for (double& v : x)
        v = low + (high - low) * (double(random() >> 11) * 0x1p-53);
    return x;
}

// Both functions are plain pointers, so each side pays for the same kind of indirect call. The
// glibc entries are lambdas without captures, which convert to such a pointer and pick the double
// overload.
struct SCase {
    const char* name;
    double (*ours)(double);
    double (*glibc)(double);
    double low, high;
};

// Puts x in both lanes and returns the lower one, to fit the one-argument signature. The time is
// thus that of a whole pair, with the broadcast and the store, not half of it.
double ourPairHalf(double x) {
    double pair[2];
    _mm_storeu_pd(pair, pelzo::expPair(_mm_set1_pd(x)));
    return pair[0];
}

}  // namespace

int main(int argc, char** argv) {
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "", 15);
    if (!o.rest.empty())
        return 2;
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
    pelzo::bench::CReport report("numeric", o);
    double sink = 0.0;
    for (const SCase& c : cases) {
        // Drawn once per case, outside the timing, so both contenders read the same arguments.
        const std::vector<double> x = uniform(c.low, c.high, 5);
        const std::vector<pelzo::bench::SSample> s = pelzo::bench::measureInTurn(
            {{"pelzo", [&] { return perCall(c.ours, x, sink); }}, {"glibc", [&] { return perCall(c.glibc, x, sink); }}},
            o);
        // The samples are read in the order of the contenders above: s[0] is pelzo, s[1] glibc.
        report.row(std::string(c.name) + ", per call", {{"pelzo", s[0]}, {"glibc", s[1]}});
    }
    const std::vector<double> x = uniform(-4e5, 4e5, 6);
    double sn = 0.0, cs = 0.0;
    const std::vector<pelzo::bench::SSample> s = pelzo::bench::measureInTurn(
        {{"sinCos",
          [&] {
              return perCall(
                  [&](double v) {
                      pelzo::sinCos(v, sn, cs);
                      // Adding both results uses the sine and the cosine, as the glibc side does.
                      // A call here means one argument, so glibc's figure covers two function
                      // calls.
                      return sn + cs;
                  },
                  x, sink);
          }},
         {"glibc sin+cos", [&] { return perCall([](double v) { return std::sin(v) + std::cos(v); }, x, sink); }}},
        o);
    report.row("sinCos [-4e5, 4e5], per call", {{"pelzo", s[0]}, {"glibc sin+cos", s[1]}});
    // The sums are used, so that the calls stay; a NaN among them would be a fault.
    return std::isnan(sink) ? 1 : 0;
}
