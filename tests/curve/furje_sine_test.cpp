#include <gtest/gtest.h>

#include <vector>

#include "methods/curve/furje.h"
#include "tests/numeric/lane_sines.h"

// What the Fourier tables ask of the eight-lane sine: every harmonic and
// phase of lines up to 256 samples at every render position of a few widths.
TEST(FurjeSines, TheFourierSeriesArguments) {
    const double phases[] = {furje::phaseOf(0.0, -1.0), furje::phaseOf(0.0, 1.0), furje::phaseOf(1.0, 0.0),
                             furje::phaseOf(-1.0, 0.0)};
    std::vector<double> arguments;
    for (const long long positions : {20LL, 1280LL, 2570LL})
        for (int k = 0; k < 129; ++k)
            for (const double phase : phases)
                for (long long i = 0; i < positions; ++i)
                    arguments.push_back(furje::argument(k, double(i) / double(positions - 1), phase));
    lane_sines::expectScalarBits(arguments, "series");
}
