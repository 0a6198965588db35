/*
 * Checks how the SIMD width is picked, by scoped overrides and by the PELZO_SIMD environment
 * variable. The first test nests CForcedPath objects over the supported paths and reads chosen()
 * at each level. The second rewrites PELZO_SIMD between calls of environmentProblem(), so it needs
 * the variable read anew each time, and it puts the process-wide value back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "numeric/simd.h"

using pelzo::simd::CForcedPath;
using pelzo::simd::EPath;

// The tests of every kernel compare the widths through CForcedPath: it must
// hold while alive, nest, and give the earlier choice back.
TEST(SimdPaths, AForcedPathHoldsWhileAliveAndTheEarlierOneComesBack) {
    const EPath start = pelzo::simd::chosen();
    ASSERT_EQ(pelzo::simd::supportedPaths().front(), EPath::kSse2);
    if (!std::getenv("PELZO_SIMD")) {
        // Relies on the list ending with the widest path; skipped when PELZO_SIMD is set, since
        // that may choose a narrower one.
        EXPECT_EQ(pelzo::simd::supportedPaths().back(), start) << "the widest the processor has, unforced";
    }
    for (const EPath outer : pelzo::simd::supportedPaths()) {
        const CForcedPath forced(outer);
        EXPECT_EQ(pelzo::simd::chosen(), outer);
        {
            const CForcedPath inner(EPath::kSse2);
            EXPECT_EQ(pelzo::simd::chosen(), EPath::kSse2);
        }
        EXPECT_EQ(pelzo::simd::chosen(), outer);
    }
    EXPECT_EQ(pelzo::simd::chosen(), start);
}

TEST(SimdPaths, EnvironmentProblemNamesWhatCannotBeHad) {
    const char* before = std::getenv("PELZO_SIMD");
    // Copied because setenv and unsetenv may invalidate the string from getenv; afterwards the
    // pointer only tells unset from empty.
    const std::string saved = before ? before : "";
    const struct {
        const char* value;  // nullptr: unset
        const char* problem;
    } cases[] = {
        {nullptr, ""},
        {"sse2", ""},
        {"avx3", "PELZO_SIMD=avx3 is not one of sse2, avx2, avx512"},
        {"AVX2", "PELZO_SIMD=AVX2 is not one of sse2, avx2, avx512"},
        {"", "PELZO_SIMD= is not one of sse2, avx2, avx512"},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("PELZO_SIMD", c.value, 1);
        else
            unsetenv("PELZO_SIMD");
        EXPECT_EQ(pelzo::simd::environmentProblem(), c.problem) << (c.value ? c.value : "unset");
    }
    // Whether these names are accepted depends on the processor, so supported() gives the expected
    // outcome.
    for (const EPath p : {EPath::kAvx2, EPath::kAvx512}) {
        setenv("PELZO_SIMD", pelzo::simd::name(p), 1);
        const std::string problem = pelzo::simd::environmentProblem();
        EXPECT_EQ(problem.empty(), pelzo::simd::supported(p)) << problem;
    }
    if (before)
        setenv("PELZO_SIMD", saved.c_str(), 1);
    else
        unsetenv("PELZO_SIMD");
}
