// "Edge scale", "Diffs" and "Peaks": their place in the table, progress
// texts, results, and clean failure when memory runs out anywhere.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "methods/peak/btm.h"
#include "methods/peak/method_diff.h"
#include "methods/peak/method_peak.h"
#include "methods/peak/method_se.h"
#include "methods/registry.h"
#include "run/pipeline.h"
#include "schedule/lines.h"
#include "tests/peak/peak_support.h"
#include "tests/support/support.h"

using peak_test::CFailingAllocator;
using peak_test::imageOf;
using peak_test::randomImage;
using peak_test::Rows;
using peak_test::rowsOf;
using testing_support::CLogCapture;

namespace {

template <class M>
std::unique_ptr<IMethod> make() {
    return std::make_unique<M>();
}

struct SMethod {
    const char* maker;
    const char* name;
    std::unique_ptr<IMethod> (*create)();
    const char* progressOk;  // what a successful run writes
    const char* progressFailed;
};

const SMethod kMethods[] = {
    {"CSEMaker", "Edge scale", &make<CSEMethod>, "SE: creating object: OK\nSE: Retrieving image: OK\n",
     "SE: creating object: OK\nSE: Retrieving image: Failed\n"},
    {"CDiffMaker", "Diffs", &make<CDiffMethod>, "Diff: creating object: OK\nDiff: retrieving image: OK\n",
     "Diff: creating object: OK\nDiff: retrieving image: Failed\n"},
    {"CPeakMaker", "Peaks", &make<CPeakMethod>, "Peak: Creating object: OK\nPeak: Retrieving image OK\n",
     "Peak: Creating object: OK\nPeak: Retrieving image Failed\n"},
};

// A factor the method succeeds at: "Edge scale" zooms, the others keep the size.
double workingFactor(const SMethod& m) {
    return std::string(m.name) == "Edge scale" ? 2.0 : 1.0;
}

// Runs one method, as the pipeline does, on a destination of factor × the
// source; the method's own console text is given back in *out.
bool run(const SMethod& m, const SImage& source, double factor, SImage& destination, std::string* out = nullptr,
         std::string* err = nullptr) {
    CLogCapture log;
    std::unique_ptr<IMethod> method = m.create();
    const SSize size = destinationSize(factor, source.width, source.height);
    destination = SImage(size.width, size.height);
    const std::size_t outStart = log.out.str().size();
    const bool ok = method->process(destination, source);
    if (out)
        *out = log.out.str().substr(outStart);
    if (err)
        *err = log.err.str();
    method.reset();
    return ok;
}

}  // namespace

TEST(PeakMethods, SitInTheTableAfterDdaInOrder) {
    CLogCapture log;
    ASSERT_EQ(findMethod("DDA"), 0);
    int previous = findMethod("Lagrange");  // the polynomial methods sit between
    ASSERT_EQ(previous, 3);
    for (const SMethod& m : kMethods) {
        const int index = findMethod(m.name);
        EXPECT_EQ(index, previous + 1) << m.name;
        EXPECT_STREQ(methodTable()[std::size_t(index)].maker, m.maker);
        auto made = m.create();
        EXPECT_STREQ(made->getName(), m.name);
        EXPECT_TRUE(made->worksWithRGB());
        previous = index;
    }
    EXPECT_STREQ(methodTable()[std::size_t(previous + 1)].name, "Linear (KTR)");
    {
        CLogCapture lifetime;
        {
            CSEMethod a;
            CDiffMethod b;
            CPeakMethod c;
        }
        EXPECT_EQ(lifetime.out.str(), "CSEMethod\nCDiffMethod\nCPeakMethod\n~CPeakMethod\n~CDiffMethod\n~CSEMethod\n");
    }
}

TEST(PeakMethods, ProgressTextsAndResultsAtFactorsOneAndTwo) {
    const SImage source = imageOf(Rows{{0, 0, 1, 1}, {0, 0, 1, 1}});
    for (const SMethod& m : kMethods)
        for (double factor : {1.0, 2.0}) {
            SImage destination;
            std::string out, err;
            const bool ok = run(m, source, factor, destination, &out, &err);
            const bool sizeKeeping = std::string(m.name) == "Edge scale" || factor == 1.0;
            EXPECT_EQ(ok, sizeKeeping) << m.name << " x" << factor;
            EXPECT_EQ(out, sizeKeeping ? m.progressOk : m.progressFailed) << m.name << " x" << factor;
            EXPECT_EQ(err, sizeKeeping ? ""
                                       : "Error in DoraZeduza/mData: exportImg() 2: source and destination "
                                         "dimensions not equal.\n")
                << m.name << " x" << factor;
            if (ok)
                continue;
            // The destination is left as it came.
            for (int k = 0; k < kPlaneCount; ++k)
                for (const auto& row : rowsOf(destination, k))
                    for (double v : row)
                        EXPECT_EQ(v, 0.0);
        }
}

TEST(PeakMethods, WhatTheMapsShow) {
    struct Case {
        int method;
        Rows source;
        double factor;
        Rows want;  // every plane
    } cases[] = {
        // The bright column is the last dark one: forward differences.
        {1, {{0, 0, 1, 1}, {0, 0, 1, 1}}, 1, {{0, 1, 0, 0}, {0, 1, 0, 0}}},
        {2,
         Rows(4, {0.3, 0.3, 0.3, 0.3, 0.3}),
         1,
         {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}}},
        {2, Rows(3, {0.2, 0.6, 0.3, 0.3, 0.9}), 1, {{1, 1, 1, 1, 1}, {1, 1, 0, 0, 1}, {1, 1, 1, 1, 1}}},
        {0, Rows(3, {0.6, 0.6, 0.6}), 2, Rows(6, std::vector<double>(6, 0.6))},
        {0, {{0.25}}, 2, Rows(2, {0.25, 0.25})},
        {0, {{0.25}}, 7, Rows(7, std::vector<double>(7, 0.25))},
    };
    for (const Case& c : cases) {
        SImage destination;
        ASSERT_TRUE(run(kMethods[c.method], imageOf(c.source), c.factor, destination)) << kMethods[c.method].name;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rowsOf(destination, k), c.want) << kMethods[c.method].name;
    }
    // A line one pixel high: "Edge scale" at 2 blends only along it.
    SImage destination;
    ASSERT_TRUE(run(kMethods[0], randomImage(9, 1, 3), 2, destination));
    EXPECT_EQ(destination.height, 2);
}

TEST(PeakMethods, PicturesWiderThanSixteenBitsFailWithAReason) {
    const SImage source(65536, 1);
    for (const SMethod& m : kMethods) {
        SImage destination;
        std::string out, err;
        EXPECT_FALSE(run(m, source, 1.0, destination, &out, &err)) << m.name;
        EXPECT_EQ(out, m.progressFailed) << m.name;
        EXPECT_NE(err.find("larger than 65535 pixels a side"), std::string::npos) << m.name << ": " << err;
    }
}

// Every allocation the library makes, refused in turn (for good, past the
// retries): the method fails cleanly or, where the shared reading's scratch
// was refused, still gives the very same picture; nothing leaks (under the
// leak checker) and nothing is read or written through a missing plane.
TEST(PeakMethods, FailCleanlyWhereverMemoryRunsOut) {
    const SImage source = randomImage(5, 4, 11);
    for (const SMethod& m : kMethods) {
        const double factor = workingFactor(m);
        SImage reference;
        long calls;
        {
            CFailingAllocator counting;
            ASSERT_TRUE(run(m, source, factor, reference));
            calls = CFailingAllocator::calls();
        }
        // "Edge scale" straight into the destination takes four blocks (its
        // result map's path has a test of its own); the others many more.
        ASSERT_GE(calls, 4);
        int recovered = 0;
        for (long n = 0; n < calls; ++n) {
            SImage destination;
            std::string out;
            bool ok;
            {
                CFailingAllocator failing(n, 101);
                ok = run(m, source, factor, destination, &out);
            }
            EXPECT_EQ(out, ok ? m.progressOk : m.progressFailed) << m.name << " failing call " << n;
            if (ok) {
                ++recovered;
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(rowsOf(destination, k), rowsOf(reference, k)) << m.name << " failing call " << n;
            }
        }
        if (std::string(m.name) != "Edge scale")
            EXPECT_EQ(recovered, 0) << m.name;
        else
            EXPECT_GT(recovered, 0);
    }
}

namespace {

// An allocator that cancels the run at its n-th call and counts the blocks
// still held.
pelzo::CRunControl* cancelling = nullptr;
long cancelAt = -1, allocations = 0, held = 0;

void* allocateAndCancel(std::size_t bytes) {
    if (allocations++ == cancelAt)
        cancelling->cancel();
    void* p = std::malloc(bytes);
    held += p != nullptr;
    return p;
}

void releaseCounted(void* p) {
    held -= p != nullptr;
    std::free(p);
}

}  // namespace

// The runner stops a cancelled run by throwing between lines, also out of the
// library's constructors: cancelled before any of its loops, every block the
// library took is given back.
TEST(PeakMethods, ACancelledRunReleasesEveryBuffer) {
    const SImage source = randomImage(9, 7, 3);
    for (const SMethod& m : kMethods) {
        const SSize size = destinationSize(workingFactor(m), source.width, source.height);
        long total = 0;
        int stopped = 0;
        for (long n = 0; n <= total || n == 0; ++n) {
            pelzo::CRunControl control;
            cancelling = &control;
            cancelAt = n;
            allocations = held = 0;
            const SPeakAllocator previous = setPeakAllocator(SPeakAllocator{&allocateAndCancel, &releaseCounted});
            bool cancelled = false;
            {
                CLogCapture log;
                std::unique_ptr<IMethod> method = m.create();
                SImage destination(size.width, size.height);
                const pelzo::CRunScope scope(control);
                try {
                    method->process(destination, source);
                } catch (const pelzo::CRunCancelled&) {
                    cancelled = true;
                }
            }
            setPeakAllocator(previous);
            if (n == 0)
                total = allocations;
            EXPECT_EQ(held, 0) << m.name << " cancelled at allocation " << n;
            stopped += cancelled;
        }
        EXPECT_GT(stopped, 0) << m.name;
    }
}

namespace {

// An allocator that notes how far the run says it is each time it is called.
pelzo::CRunControl* watched = nullptr;
std::vector<std::pair<double, long long>> progressSeen;

void* allocateAndNote(std::size_t bytes) {
    progressSeen.emplace_back(watched->fraction(), watched->linesDone());
    return std::malloc(bytes);
}

}  // namespace

// The bar fills evenly over the whole run: wherever the run is between its
// loops, the fraction shown is the share of all the lines it goes through.
TEST(PeakMethods, ProgressGrowsWithTheLinesOfTheWholeRun) {
    const SImage source = randomImage(45, 38, 4);
    for (const SMethod& m : kMethods) {
        const SSize size = destinationSize(workingFactor(m), source.width, source.height);
        pelzo::CRunControl control;
        watched = &control;
        progressSeen.clear();
        const SPeakAllocator previous = setPeakAllocator(SPeakAllocator{&allocateAndNote, &std::free});
        {
            CLogCapture log;
            std::unique_ptr<IMethod> method = m.create();
            SImage destination(size.width, size.height);
            const pelzo::CRunScope scope(control);
            // EXPECT: a failure must not leave the noting allocator installed.
            EXPECT_TRUE(method->process(destination, source)) << m.name;
        }
        setPeakAllocator(previous);
        EXPECT_EQ(control.fraction(), 1.0) << m.name;
        const double lines = double(control.linesDone());
        bool between = false;
        double worst = 0;
        long long where = 0;
        for (const auto& seen : progressSeen) {
            const double off = std::fabs(seen.first - double(seen.second) / lines);
            if (off > worst) {
                worst = off;
                where = seen.second;
            }
            between |= seen.second > 0;
        }
        EXPECT_LT(worst, 1e-12) << m.name << " after " << where << " of " << lines << " lines";
        EXPECT_TRUE(between) << m.name << ": no allocation between its loops";
    }
}
