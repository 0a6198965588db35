#pragma once
// The check of the eight-lane sine against the scalar one, shared by the
// tests of the sine itself and of the arguments its users give it.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "numeric/portable_math.h"
#include "numeric/simd.h"
#include "tests/support/layers.h"

namespace lane_sines {

// Every argument through each width the processor has, eight at a time in
// the order given, so that each lane meets every kind of neighbour; the
// bits must be the scalar function's.
inline void expectScalarBits(const std::vector<double>& arguments, const char* what) {
    for (const pelzo::simd::EPath path : pelzo::simd::supportedPaths()) {
        const pelzo::FSines sines = pelzo::sinesFor(path);
        const char* width = pelzo::simd::name(path);
        int wrong = 0;
        for (std::size_t at = 0; at < arguments.size(); at += pelzo::kSineLanes) {
            double in[pelzo::kSineLanes], out[pelzo::kSineLanes];
            for (int i = 0; i < pelzo::kSineLanes; ++i)
                in[i] = arguments[(at + std::size_t(i)) % arguments.size()];
            sines(in, out);
            for (int i = 0; i < pelzo::kSineLanes; ++i) {
                const double want = pelzo::sin(in[i]);
                if (!testing_support::sameBits(out[i], want) && ++wrong <= 5)
                    ADD_FAILURE() << what << ", " << width << ": sin(" << std::hexfloat << in[i] << ") gave " << out[i]
                                  << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << what << ", " << width;
    }
}

}  // namespace lane_sines
