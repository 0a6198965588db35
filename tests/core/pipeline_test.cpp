/*
 * Follows a scale text through to an exported picture: the text becomes a number, the number and
 * the source size give a destination size, and a run imports, processes and exports through
 * callbacks instead of files. A probe method records the size it was handed, then returns or
 * throws as told, so each ending can be matched with its result, exports, error text and log.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "base/log.h"
#include "run/pipeline.h"
#include "tests/support/support.h"

TEST(Scale, ReadsLikeAtof) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"2.0000", 2.0}, {"1.5x", 1.5}, {"abc", 0.0}, {"", 0.0}, {"  3", 3.0}, {"-2", -2.0}, {"1e1", 10.0}};
    for (const Case& c : cases)
        EXPECT_EQ(parseScale(c.text), c.value) << c.text;
    EXPECT_EQ(parseScale(nullptr), 0.0);
}

// Products are cut towards zero: 1.75 * 3 = 5.25 gives 5, and 0.1 * 4 gives 0. Zero, negative, NaN
// and infinite factors give 0 x 0, not an error.
TEST(Scale, SizesTruncateExtendedProducts) {
    struct Case {
        double factor;
        int w, h, dw, dh;
    } cases[] = {
        {2.0, 100, 50, 200, 100}, {1.5, 3, 3, 4, 4}, {0.0, 3, 3, 0, 0}, {-2.0, 3, 3, 0, 0},
        {1.75, 3, 20, 5, 35},     {0.1, 4, 2, 0, 0}, {NAN, 3, 3, 0, 0}, {INFINITY, 3, 3, 0, 0},
        {-INFINITY, 3, 3, 0, 0},  {1.0, 7, 1, 7, 1},
    };
    for (const Case& c : cases) {
        const SSize s = destinationSize(c.factor, c.w, c.h);
        EXPECT_EQ(s.width, c.dw) << c.factor;
        EXPECT_EQ(s.height, c.dh) << c.factor;
    }
    // 3e10 is finite but beyond an int, so it throws, while a product of exactly INT_MAX still
    // passes.
    EXPECT_THROW(destinationSize(1e10, 3, 3), std::length_error);
    EXPECT_EQ(destinationSize(1.0, INT_MAX, 1).width, INT_MAX);
}

namespace {

using testing_support::CLogCapture;

// A method that records what it was handed and does what it is told.
struct CProbe : IMethod {
    enum EAct { kTrue, kFalse, kThrowStd, kThrowText, kThrowInt } act = kTrue;
    // A destination is never -1 wide, so this tells a process that was not called from one that
    // was handed 0 x 0.
    int seenW = -1, seenH = -1;
    bool process(SImage& d, const SImage&) override {
        seenW = d.width;
        seenH = d.height;
        if (d.width > 0 && d.height > 0)
            d.planes[kRed][0][0] = 0.5;
        switch (act) {
        case kThrowStd:
            throw std::runtime_error("probe failed");
        case kThrowText:
            throw "Ooops";
        case kThrowInt:
            throw 42;
        case kFalse:
            return false;
        default:
            return true;
        }
    }
    const char* getName() override { return "probe"; }
    bool worksWithRGB() override { return true; }
};

struct SRun {
    bool ok;
    int exports = 0;
    double exported = -1;
    std::string error;
};

// The callbacks hold r and importThrows by reference, so io must not be used after this function
// returns.
SRun run(CProbe& probe, const char* scale, bool importThrows = false) {
    SRun r;
    SRunIo io;
    io.importSource = [&] {
        if (importThrows)
            throw "Ooops";
        return SImage(3, 3);
    };
    io.exportResult = [&](const SImage& d, bool) {
        ++r.exports;
        if (d.width > 0 && d.height > 0)
            r.exported = d.planes[kRed][0][0];
    };
    r.ok = runPipeline(probe, scale, io, &r.error);
    return r;
}

}  // namespace

TEST(Pipeline, SizesFromTheTextAndExportsWhateverProcessReturned) {
    CLogCapture log;
    CProbe probe;
    SRun r = run(probe, "1.5x");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(probe.seenW, 4);
    EXPECT_EQ(probe.seenH, 4);
    EXPECT_EQ(r.exports, 1);
    EXPECT_EQ(r.exported, 0.5);

    probe.act = CProbe::kFalse;
    r = run(probe, "2");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exports, 1) << "a false result is still exported";
    EXPECT_EQ(log.out.str(), "");

    // The probe still returns false here. The run before left 6 in both sizes, so reading 0 proves
    // that process is called even for an empty destination.
    r = run(probe, "abc");
    EXPECT_EQ(probe.seenW, 0);
    EXPECT_EQ(probe.seenH, 0);
}

TEST(Pipeline, CatchesEveryExceptionAndExportsNothing) {
    // The last two rows fail for different reasons: 3 * 1e10 does not fit an int, while 3 * 1e8
    // does, but a picture of 9e16 pixels does not fit in memory.
    struct Case {
        CProbe::EAct act;
        const char* scale;
        bool importThrows;
        const char* error;
    } cases[] = {
        {CProbe::kThrowStd, "2", false, "probe failed"},
        {CProbe::kThrowText, "2", false, "Ooops"},
        {CProbe::kThrowInt, "2", false, "unknown error"},
        {CProbe::kTrue, "2", true, "Ooops"},
        {CProbe::kTrue, "1e10", false, "the zoomed picture is too large"},
        {CProbe::kTrue, "1e8", false, "the zoomed picture is too large for this machine's memory"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        CProbe probe;
        probe.act = c.act;
        const SRun r = run(probe, c.scale, c.importThrows);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.exports, 0);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(log.out.str(), "Exception caught!\n");
    }
}
