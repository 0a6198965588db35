#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "run/pipeline.h"
#include "schedule/lines.h"
#include "tests/support/layers.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using testing_support::CLogCapture;
using testing_support::sameBits;

namespace {

struct SPicture {
    int width, height;
    const char* scale;
};

// Big enough that every pass splits into several groups of lines; one tiny
// picture for the edges.
const std::vector<SPicture> kPictures = {{50, 70, "1.5"}, {5, 3, "2"}};
// The network trains for seconds on every line: small, but still several lines a pass.
const std::vector<SPicture> kTrainedPictures = {{4, 3, "1.5"}};

const std::vector<SPicture>& picturesFor(const SMethodRow& row) {
    return std::string(row.name) == "Neural Networks" ? kTrainedPictures : kPictures;
}

// A picture of byte values, as a file would give them.
SImage picture(int w, int h) {
    SImage image(w, h);
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                image.planes[k][x][y] = double((x * 37 + y * 91 + k * 53 + (x * y) % 17) % 256) * (1.0 / 255.0);
    return image;
}

struct SOutcome {
    bool ok = false;
    std::string log, error;
    std::vector<std::vector<double>> planes;
};

SOutcome run(const SMethodRow& row, const SPicture& p, int threads) {
    testing_support::SLineThreads use(threads);
    setFixedSeed(std::uint64_t(7));  // methods that draw random numbers repeat themselves
    SOutcome o;
    CLogCapture log;
    std::unique_ptr<IMethod> method = makeMethod(row);
    SRunIo io;
    io.importSource = [&] { return picture(p.width, p.height); };
    io.exportResult = [&](const SImage& d, bool) {
        for (const SLayer& plane : d.planes) {
            const std::size_t n = std::size_t(plane.width) * std::size_t(plane.height);
            o.planes.emplace_back(n);
            if (n)
                std::memcpy(o.planes.back().data(), plane[0], n * sizeof(double));
        }
    };
    o.ok = runPipeline(*method, p.scale, io, &o.error);
    method.reset();
    o.log = log.out.str() + log.err.str();
    setFixedSeed(std::nullopt);
    return o;
}

class ThreadCount : public ::testing::TestWithParam<std::size_t> {};

}  // namespace

// Every row of the method table: the same planes, bit for bit, and the same
// console text for one thread and for several.
TEST_P(ThreadCount, SameBytesAndSameConsoleForAnyNumberOfThreads) {
    const SMethodRow& row = methodTable()[GetParam()];
    {
        // A maker that announces itself when first used does so here, not in one of the runs.
        CLogCapture quiet;
        makeMethod(row);
    }
    for (const SPicture& p : picturesFor(row)) {
        const SOutcome one = run(row, p, 1);
        // Two runs that exported nothing would compare equal too.
        ASSERT_FALSE(one.planes.empty()) << row.name << ": " << one.error;
        for (const int threads : {2, 3, 7}) {
            const SOutcome many = run(row, p, threads);
            const std::string what = std::string(row.name) + " on " + std::to_string(p.width) + "x" +
                                     std::to_string(p.height) + ", " + std::to_string(threads) + " threads";
            EXPECT_EQ(many.ok, one.ok) << what;
            EXPECT_EQ(many.error, one.error) << what;
            EXPECT_EQ(many.log, one.log) << what;
            ASSERT_EQ(many.planes.size(), one.planes.size()) << what;
            for (std::size_t k = 0; k < one.planes.size(); ++k) {
                ASSERT_EQ(many.planes[k].size(), one.planes[k].size()) << what;
                EXPECT_TRUE(sameBits(many.planes[k], one.planes[k])) << what << ", plane " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ThreadCount, ::testing::Range<std::size_t>(0, methodTable().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& test) {
                             std::string name = std::to_string(test.param) + "_";
                             for (const char* c = methodTable()[test.param].name; *c; ++c)
                                 name += std::isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });
