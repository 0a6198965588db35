#pragma once
// The check of the eight-lane sine against the scalar one, shared by the
// tests of the sine itself and of the arguments its users give it.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "numeric/portable_math.h"
#include "tests/support/layers.h"

namespace lane_sines {

// Every argument through each width, eight at a time in the order given, so
// that each lane meets every kind of neighbour; the bits must be the scalar
// function's.
inline void expectScalarBits(const std::vector<double>& arguments, const char* what) {
    for (const int lanes : {8, 4, 2}) {
        const pelzo::FSines sines = pelzo::sinesFor(lanes);
        int wrong = 0;
        for (std::size_t at = 0; at < arguments.size(); at += pelzo::kSineLanes) {
            double in[pelzo::kSineLanes], out[pelzo::kSineLanes];
            for (int i = 0; i < pelzo::kSineLanes; ++i)
                in[i] = arguments[(at + std::size_t(i)) % arguments.size()];
            sines(in, out);
            for (int i = 0; i < pelzo::kSineLanes; ++i) {
                const double want = pelzo::sin(in[i]);
                if (!testing_support::sameBits(out[i], want) && ++wrong <= 5)
                    ADD_FAILURE() << what << ", " << lanes << " lanes: sin(" << std::hexfloat << in[i] << ") gave "
                                  << out[i] << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << what << ", " << lanes << " lanes";
    }
}

}  // namespace lane_sines
