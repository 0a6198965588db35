#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "methods/curve/furje.h"
#include "methods/curve/furje_sine.h"
#include "numeric/portable_math.h"
#include "tests/support/layers.h"

namespace {

// Every argument through each width, eight at a time in the order given, so
// that each lane meets every kind of neighbour; the bits must be the scalar
// function's.
void expectScalarBits(const std::vector<double>& arguments, const char* what) {
    for (const int lanes : {8, 4, 2}) {
        const furje::FSines sines = furje::sinesFor(lanes);
        int wrong = 0;
        for (std::size_t at = 0; at < arguments.size(); at += furje::kSineLanes) {
            double in[furje::kSineLanes], out[furje::kSineLanes];
            for (int i = 0; i < furje::kSineLanes; ++i)
                in[i] = arguments[(at + std::size_t(i)) % arguments.size()];
            sines(in, out);
            for (int i = 0; i < furje::kSineLanes; ++i) {
                const double want = pelzo::sin(in[i]);
                if (!testing_support::sameBits(out[i], want) && ++wrong <= 5)
                    ADD_FAILURE() << what << ", " << lanes << " lanes: sin(" << std::hexfloat << in[i] << ") gave "
                                  << out[i] << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << what << ", " << lanes << " lanes";
    }
}

}  // namespace

TEST(FurjeSines, TheBranchesOfTheScalarFunction) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::vector<double> edges = {0.0,
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 0x1p-27,
                                 0x1p-26,
                                 0x1.0000000000001p-26,
                                 0x1.921fb54442d18p-1,  // pi/4 as the scalar function has it
                                 0x1.921fb54442d19p-1,
                                 0x1.921fb54442d17p-1,
                                 0x1.921fb54442d18p+0,  // near multiples of pi/2
                                 0x1.921fb54442d18p+1,
                                 0x1.2d97c7f3321d2p+2,
                                 0x1.921fb54442d18p+2,
                                 0x1.6a6a6a6a6a6a6p+19,
                                 0x1.fffffffffffffp+19,  // the last reduced the short way
                                 0x1p20,
                                 0x1.0000000000001p20,
                                 0x1p60,
                                 std::numeric_limits<double>::max(),
                                 kInf,
                                 std::numeric_limits<double>::quiet_NaN()};
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i)
        edges.push_back(-edges[i]);
    expectScalarBits(edges, "edges");
    // The same edges among ordinary arguments: a lane that needs the scalar
    // function must not disturb the others.
    std::vector<double> mixed;
    for (const double e : edges)
        for (const double a : {0.5, -3.25, 1000.0})
            mixed.insert(mixed.end(), {a, e, a * 3.0, -a});
    expectScalarBits(mixed, "edges among ordinary arguments");
}

TEST(FurjeSines, ArgumentsOfEveryMagnitude) {
    std::mt19937_64 random(7);
    std::vector<double> arguments;
    std::uniform_real_distribution<double> uniform(-0x1p20, 0x1p20), exponent(-40.0, 21.0);
    for (int i = 0; i < 200000; ++i) {
        arguments.push_back(uniform(random));
        arguments.push_back((i % 2 ? -1.0 : 1.0) * std::exp2(exponent(random)));
    }
    expectScalarBits(arguments, "random");
}

// What the Fourier tables ask for: every harmonic and phase of lines up to
// 256 samples at every render position of a few widths.
TEST(FurjeSines, TheFourierSeriesArguments) {
    const double phases[] = {furje::phaseOf(0.0, -1.0), furje::phaseOf(0.0, 1.0), furje::phaseOf(1.0, 0.0),
                             furje::phaseOf(-1.0, 0.0)};
    std::vector<double> arguments;
    for (const long long positions : {20LL, 1280LL, 2570LL})
        for (int k = 0; k < 129; ++k)
            for (const double phase : phases)
                for (long long i = 0; i < positions; ++i)
                    arguments.push_back(furje::argument(k, double(i) / double(positions - 1), phase));
    expectScalarBits(arguments, "series");
}
