/*
 * Feeds argument lists to expectScalarBits, which compares the vector sines with the scalar one
 * bit for bit. One test takes hand-picked edge values, alone and then among ordinary numbers, and
 * the other takes random ones. Order in the lists matters, since it decides which values share a
 * vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/numeric/lane_sines.h"

TEST(LaneSines, TheBranchesOfTheScalarFunction) {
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
    // The size is taken before the loop because push_back grows the list. The negatives bring the
    // 21 values to 42, so the last group of eight wraps round to the start.
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i)
        edges.push_back(-edges[i]);
    lane_sines::expectScalarBits(edges, "edges");
    // The same edges among ordinary arguments: a lane that needs the scalar
    // function must not disturb the others.
    std::vector<double> mixed;
    // With e second of four, a group of eight holds edges in lanes 1 and 5 and ordinary values
    // elsewhere.
    for (const double e : edges)
        for (const double a : {0.5, -3.25, 1000.0})
            mixed.insert(mixed.end(), {a, e, a * 3.0, -a});
    lane_sines::expectScalarBits(mixed, "edges among ordinary arguments");
}

TEST(LaneSines, ArgumentsOfEveryMagnitude) {
    std::mt19937_64 random(7);
    std::vector<double> arguments;
    // The exponents reach 21, so some magnitudes pass 2^20, which the uniform draws do not.
    std::uniform_real_distribution<double> uniform(-0x1p20, 0x1p20), exponent(-40.0, 21.0);
    for (int i = 0; i < 200000; ++i) {
        arguments.push_back(uniform(random));
        arguments.push_back((i % 2 ? -1.0 : 1.0) * std::exp2(exponent(random)));
    }
    lane_sines::expectScalarBits(arguments, "random");
}
