#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "methods/curve/simple_curves.h"
#include "methods/neural/method_neural.h"
#include "methods/neural/neural_curve.h"
#include "methods/neural/neural_driver.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "numeric/simd.h"
#include "schedule/lines.h"
#include "tests/support/layers.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using testing_support::rowLayer;
using testing_support::sameBits;
using testing_support::sameBytes;

namespace {

using SThreads = testing_support::SLineThreads;

// A newline at the very end adds no empty entry, so the size of the result is the number of lines
// written.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Samples that alternate 0 and 1: a 27-layer network of 10 does not bend
// that often in the epochs a line gets.
std::vector<double> zigzag(int n) {
    std::vector<double> v;
    v.reserve(std::size_t(n));
    for (int j = 0; j < n; ++j)
        v.push_back(j % 2);
    return v;
}

}  // namespace

// Writing and reading use different scales: a sample s is trained as 0.1 + 0.8 s but an output is
// read as (output - 0.05) / 0.9. Black therefore comes back as 0.0556 and white as 0.9444, and
// only 0.5 returns unchanged.
TEST(NeuralCurve, ScalesAndBounds) {
    struct Case {
        double output, readBack;
    } reads[] = {{0.5, 0.5}, {0.1, 0.0556}, {0.9, 0.9444}};
    for (const Case& c : reads)
        EXPECT_NEAR(readBack(c.output), c.readBack, 5e-5) << c.output;
    EXPECT_EQ(netTarget(0.0), 0.1);
    EXPECT_EQ(netTarget(1.0), 0.9);
    // Positions 0 to 1 are spread over -4 to 4 before they enter the network.
    EXPECT_EQ(netInput(0.0), -4.0);
    EXPECT_EQ(netInput(1.0), 4.0);
    // The bound grows in proportion to the samples, 25 for every 640, so 8 samples are allowed 8 *
    // 25 / 640 = 0.3125.
    EXPECT_EQ(errorBound(8), 0.3125);
    EXPECT_EQ(errorBound(640), 25.0);
    EXPECT_EQ(errorBound(12800), 500.0);
}

TEST(NeuralCurve, EmptyAndCleared) {
    ccurve_neural_2d curve;
    EXPECT_FALSE(curve.hasNetwork());
    EXPECT_EQ(curve.count(), 0);
    // Without a network the value is 0, and clearing a curve that is already empty is allowed.
    EXPECT_EQ(curve.value(0.5), 0.0);
    curve.clear();
    EXPECT_FALSE(curve.hasNetwork());
    std::ostringstream log;
    curve.setProgress(&log);
    curve.fit(rowLayer({0.2, 0.4, 0.6}), 0, true);
    EXPECT_TRUE(curve.hasNetwork());
    EXPECT_EQ(curve.count(), 3);
    curve.clear();
    EXPECT_FALSE(curve.hasNetwork());
    EXPECT_EQ(curve.count(), 0);
}

// The network the curve will build for that line, trained for no epoch,
// gives targets whose error is 0 in the first epoch.
TEST(NeuralCurve, AnAttemptThatMeetsTheBoundAtOnceWritesTwoLines) {
    const std::uint64_t seed = 3;
    // A curve whose plane is not set uses plane 0, and the line fitted below is row 0. With these
    // arguments the generator repeats the one the curve will use, and so do the starting weights.
    std::mt19937_64 random(lineSeed(seed, 0, true, 0));
    CNeuralNet net(1, 10, 25, 1, random);
    std::vector<double> samples;
    for (int j = 0; j < 4; ++j) {
        // Sample j of n sits at j / n, not j / (n - 1): the four samples enter at -4, -2, 0 and 2.
        const double in = netInput(j / 4.0);
        // Undoes the target scale, so that the curve's training target is the very output the
        // network already gives.
        samples.push_back((net.evaluate(&in) - 0.1) / 0.8);
    }
    ccurve_neural_2d curve;
    curve.setSeed(seed);
    std::ostringstream log;
    curve.setProgress(&log);
    curve.fit(rowLayer(samples), 0, true);
    EXPECT_EQ(curve.attempts(), 1);
    EXPECT_EQ(curve.epochs(), 1);
    // Printing through a stream with the default precision gives the same digits as the curve's
    // own log.
    std::ostringstream e;
    e << curve.error();
    // The first line belongs to epoch 0 and the second is the attempt's final error; they agree
    // because the bound was met before another epoch ran.
    EXPECT_EQ(log.str(), "0 " + e.str() + "\n" + e.str() + "\n");
    EXPECT_LE(curve.error(), errorBound(4));
}

TEST(NeuralCurve, EpochCapsAndAttemptLimitKeepTheSmallestError) {
    struct Case {
        bool alongRow;
        int epochs;
    } cases[] = {{true, 1000}, {false, 200}};
    for (const Case& c : cases) {
        const std::vector<double> samples = zigzag(16);
        // A column is the same zigzag laid out in a layer one pixel wide. Direction matters
        // because a row trains for up to 1000 epochs per attempt and a column for up to 200.
        SLayer layer = c.alongRow ? rowLayer(samples) : SLayer(1, 16);
        if (!c.alongRow)
            for (int y = 0; y < 16; ++y)
                layer[0][y] = samples[std::size_t(y)];
        ccurve_neural_2d curve;
        curve.setSeed(4);
        std::ostringstream log;
        // Seventeen digits let std::stod give back exactly the double that was printed, which the
        // equality at the end of the loop relies on.
        log.precision(17);
        curve.setProgress(&log);
        curve.fit(layer, 0, c.alongRow);
        ASSERT_EQ(curve.attempts(), kMaxAttempts) << "the line was fitted; pick a harder one";
        EXPECT_EQ(curve.epochs(), kMaxAttempts * c.epochs);
        EXPECT_TRUE(curve.hasNetwork());
        // Per attempt: "epoch error" every 100 epochs, then the final error.
        const std::vector<std::string> lines = linesOf(log.str());
        // Ten progress lines and the final error make 11 for a row; a column has 2 + 1 = 3.
        const int perAttempt = c.epochs / 100 + 1;
        ASSERT_EQ(lines.size(), std::size_t(kMaxAttempts * perAttempt));
        double smallest = 1e300;
        for (int a = 0; a < kMaxAttempts; ++a) {
            // Stops one short of the attempt's last line, which holds an error without an epoch in
            // front.
            for (int k = 0; k + 1 < perAttempt; ++k) {
                const std::string& line = lines[std::size_t(a) * std::size_t(perAttempt) + std::size_t(k)];
                EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(k * 100));
            }
            const std::string& last = lines[std::size_t(a * perAttempt + perAttempt - 1)];
            EXPECT_EQ(last.find(' '), std::string::npos);
            const double final = std::stod(last);
            EXPECT_GT(final, errorBound(16));
            smallest = std::min(smallest, final);
        }
        // The curve keeps the best of its attempts, which need not be the last one, so its error
        // has to be the minimum over all of them.
        EXPECT_EQ(curve.error(), smallest);
    }
}

TEST(NeuralCurve, ALineOf12800SamplesReadsLinearly) {
    std::vector<double> samples(12800);
    // Neighbours lie far apart, 0, 0.37, 0.74, 0.10 and so on, so reading the wrong sample would
    // give a clearly different value.
    for (std::size_t j = 0; j < samples.size(); ++j)
        samples[j] = double((j * 37) % 101) / 100.0;
    const SLayer layer = rowLayer(samples);
    ccurve_neural_2d curve;
    std::ostringstream log;
    curve.setProgress(&log);
    curve.fit(layer, 0, true);
    // A line this long is not trained at all: no attempt, no log, and values equal to those of the
    // linear curve. The count is still set, so hasNetwork is what tells the two cases apart.
    EXPECT_FALSE(curve.hasNetwork());
    EXPECT_EQ(curve.count(), 12800);
    EXPECT_EQ(curve.attempts(), 0);
    EXPECT_EQ(log.str(), "");
    ccurve_linear_2d linear;
    linear.fit(layer, 0, true);
    for (double x : {0.0, 0.123456, 0.5, 0.99999, 1.0})
        EXPECT_EQ(curve.value(x), linear.value(x)) << x;
}

// A line's result depends on the seed, plane, pass and line only, not on
// which lines were fitted before it: the lines may run in any order.
TEST(NeuralCurve, EachLineDrawsFromItsOwnGenerator) {
    SLayer layer(5, 3);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 3; ++y)
            layer[x][y] = (x * 3 + y * 7) % 10 / 9.0;
    // Whichever rows a curve saw before, it must hold row 2 when this is called; 21 evenly spaced
    // positions then stand for its result.
    auto valuesOfRow2 = [&](ccurve_neural_2d& c) {
        std::vector<double> v;
        for (int i = 0; i <= 20; ++i)
            v.push_back(c.value(i / 20.0));
        return v;
    };
    ccurve_neural_2d inOrder, alone;
    inOrder.setSeed(9);
    alone.setSeed(9);
    inOrder.setProgress(nullptr);
    alone.setProgress(nullptr);
    inOrder.setPlane(1);
    alone.setPlane(1);
    // This curve trains rows 0 and 1 first while the other goes straight to row 2. If random
    // numbers carried over from line to line, the two would start row 2 with different weights.
    for (int r = 0; r < 3; ++r)
        inOrder.refit(layer, r, true);
    alone.refit(layer, 2, true);
    const std::vector<double> a = valuesOfRow2(inOrder), b = valuesOfRow2(alone);
    EXPECT_TRUE(sameBits(a, b));
    // The samples stay the same and only the plane number changes, so the difference can come from
    // the seed alone.
    alone.setPlane(2);
    alone.refit(layer, 2, true);
    EXPECT_NE(valuesOfRow2(alone), a);
}

TEST(NeuralSeed, ParsesWholeNumbersOnly) {
    // The largest accepted number is 2^64 - 1, and one more must be refused instead of wrapping to
    // 0. Signs, blanks, fractions and trailing letters are refused too, so a number is never taken
    // from just part of the text.
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1.5", false, 0},
        {" 1", false, 0},
        {"12x", false, 0},
    };
    for (const Case& c : cases) {
        // None of the accepted numbers is 7, so a parser that reports success without storing
        // anything fails.
        std::uint64_t v = 7;
        EXPECT_EQ(parseSeed(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(NeuralSeed, LineSeedsDifferForEveryPlanePassAndLine) {
    std::vector<std::uint64_t> seen;
    for (std::uint64_t s : {0ull, 1ull})
        for (int plane = 0; plane < 3; ++plane)
            for (bool row : {true, false})
                for (int line = 0; line < 50; ++line)
                    seen.push_back(lineSeed(s, plane, row, line));
    // Sorting puts equal seeds next to each other, so one pass finds any repeat among the 2 * 3 *
    // 2 * 50 = 600. Two lines sharing a seed would start from the same weights.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(NeuralMethod, SitsBetweenCubAndXcubAndTakesItsSeed) {
    const int index = findMethod("Neural Networks");
    ASSERT_GE(index, 0);
    EXPECT_EQ(findMethod("Cub (JW)"), index - 1);
    EXPECT_EQ(findMethod("Xcub (JW)"), index + 1);
    EXPECT_STREQ(methodTable()[std::size_t(index)].maker, "CNeuralMaker");

    // This setting outlives the call and is read when a method is made, so it has to be set before
    // create.
    setFixedSeed(12345);
    std::unique_ptr<IMethod> made = methodTable()[std::size_t(index)].create();
    EXPECT_STREQ(made->getName(), "Neural Networks");
    EXPECT_TRUE(made->worksWithRGB());
    EXPECT_EQ(static_cast<CMethodNeural&>(*made).seed(), 12345u);
    // Taken back here so that methods made later are not tied to 12345.
    setFixedSeed(std::nullopt);
    // Read before the method is made, so the clock seed cannot be smaller; five seconds are
    // allowed for a slow machine.
    const std::uint64_t now = std::uint64_t(std::time(nullptr));
    const std::uint64_t clock = CMethodNeural().seed();
    EXPECT_GE(clock, now);
    EXPECT_LE(clock, now + 5);
}

namespace {

// Besides returning the result, this checks on every call that process leaves the planes kHue to
// kValue alone. Each gets a value of its own, 0.25 * k, so swapping them would show as well as
// overwriting them.
SImage zoomed(const SImage& source, int width, int height, std::uint64_t seed) {
    CMethodNeural method(seed);
    method.setProgress(false);
    SImage destination(width, height);
    for (int k = kHue; k <= kValue; ++k)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                destination.planes[k][x][y] = 0.25 * k;
    EXPECT_TRUE(method.process(destination, source));
    for (int k = kHue; k <= kValue; ++k)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                EXPECT_EQ(destination.planes[k][x][y], 0.25 * k);
    return destination;
}

// Compares the three planes the method writes; the others are already checked in zoomed.
bool samePlanes(const SImage& a, const SImage& b) {
    for (int k = kRed; k <= kBlue; ++k)
        if (!sameBytes(a.planes[k], b.planes[k]))
            return false;
    return true;
}

}  // namespace

TEST(NeuralMethod, AFixedSeedRepeatsTheResultAndAnotherSeedChangesIt) {
    SImage source(4, 3);
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                source.planes[k][x][y] = ((x + 2 * y + k) % 5) / 4.0;
    const SImage a = zoomed(source, 8, 6, 100), b = zoomed(source, 8, 6, 100), c = zoomed(source, 8, 6, 101);
    EXPECT_TRUE(samePlanes(a, b));
    EXPECT_FALSE(samePlanes(a, c));
}

namespace {

// The curve's networks as they start, untrained: what the method would give
// if training did nothing.
class CUntrainedCurve : public ccurve_2d {
public:
    explicit CUntrainedCurve(std::uint64_t s) : seed(s) {}
    void fit(const SLayer&, int index, bool alongRow) override {
        // Uses the same seed arguments as the real curve, so each line starts from the same
        // weights and training is the only difference left between the two pictures.
        std::mt19937_64 random(lineSeed(seed, plane, alongRow, index));
        network = std::make_unique<CNeuralNet>(1, 10, 25, 1, random);
    }
    void clear() override { network.reset(); }
    double value(double x) override {
        const double in = netInput(x);
        // There has to be a network at this point, so value may be called only between a fit and
        // the next clear.
        return readBack(network->evaluate(&in));
    }
    // Set from outside before each plane, because fit is told the line and direction but not the
    // plane.
    int plane = 0;

private:
    std::uint64_t seed;
    std::unique_ptr<CNeuralNet> network;
};

// Mean distance of planes 0..2 from a diagonal gradient zoomed by the
// method's own mapping: sample j of a line of n sits at j / n along it,
// and each pass squeezes by the read-back, s -> (0.8 s + 0.05) / 0.9.
double distanceFromGradient(const SImage& d, int w, int h) {
    // Applied twice below because a pixel passes through a row network and then a column network:
    // 0 becomes 0.0556 and then 0.1049, and 1 becomes 0.9444 and then 0.8951.
    auto squeeze = [](double s) { return (0.8 * s + 0.05) / 0.9; };
    double total = 0;
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < d.width; ++x)
            for (int y = 0; y < d.height; ++y) {
                // For 6 samples zoomed to 12 pixels, pixel 0 lies at 0.5 / 12 * 6 = 0.25. The last
                // pixel would lie at 5.75, beyond the last sample, and is held at 5.
                const double sx = std::min((x + 0.5) / d.width * w, double(w - 1));
                const double sy = std::min((y + 0.5) / d.height * h, double(h - 1));
                total += std::fabs(d.planes[k][x][y] - squeeze(squeeze((sx + sy) / double(w + h - 2))));
            }
    return total / (3.0 * d.width * d.height);
}

}  // namespace

TEST(NeuralMethod, ASmoothGradientStaysCloseToTheGradient) {
    const int w = 6, h = 5, zw = 12, zh = 10;
    const std::uint64_t seed = 3;
    SImage source(w, h);
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                source.planes[k][x][y] = double(x + y) / double(w + h - 2);
    const double trained = distanceFromGradient(zoomed(source, zw, zh, seed), w, h);

    auto untrainedCurve = std::make_unique<CUntrainedCurve>(seed);
    // The driver takes ownership in the next step, so this pointer is kept to set the plane and is
    // valid only while the driver lives.
    CUntrainedCurve* curve = untrainedCurve.get();
    ccurve_3drgb driver(std::move(untrainedCurve));
    SImage untrained(zw, zh);
    for (int k = kRed; k <= kBlue; ++k) {
        curve->plane = k;
        driver.load(source.planes[k]);
        driver.render(untrained.planes[k]);
    }
    const double bound = 0.2;
    const double start = distanceFromGradient(untrained, w, h);
    // Without this check the bound could be so loose that networks which learned nothing would
    // meet it too.
    EXPECT_GT(start, bound) << "trained " << trained;
    EXPECT_LT(trained, bound) << "untrained " << start;
}

namespace {

// The straight reading: one ccurve_neural_2d in the generic driver, every
// line in order, its progress lines into `log`.
SImage straightZoom(const SImage& source, int width, int height, std::uint64_t seed, std::ostream& log) {
    auto c = std::make_unique<ccurve_neural_2d>();
    ccurve_neural_2d* curve = c.get();
    curve->setSeed(seed);
    curve->setProgress(&log);
    ccurve_3drgb driver(std::move(c));
    SImage destination(width, height);
    for (int k = kRed; k <= kBlue; ++k) {
        // Must come before the render, since the plane is part of every line's seed and the driver
        // does not know it.
        curve->setPlane(k);
        driver.load(source.planes[k]);
        driver.render(destination.planes[k]);
    }
    return destination;
}

}  // namespace

// The method's own driver trains the lines side by side in vector lanes,
// groups of them spread over the runner, a line's later attempts in lanes
// its group has no more lines for (these small pictures have lines that
// need several attempts, some all ten, and later attempts that end before
// earlier ones): the same bytes and the same
// console text as the one curve going through the lines in order, on every
// vector path and for any number of threads; a plane at a time too, as
// large pictures go.
TEST(NeuralMethod, ItsDriverMatchesTheGenericOneOnEveryPathAndForAnyNumberOfThreads) {
    struct Case {
        int w, h, zw, zh;
        std::uint64_t seed;
    } cases[] = {{3, 3, 5, 4, 21}, {2, 2, 3, 3, 8}};
    for (const Case& c : cases) {
        SImage source(c.w, c.h);
        for (int k = kRed; k <= kBlue; ++k)
            for (int x = 0; x < c.w; ++x)
                for (int y = 0; y < c.h; ++y)
                    source.planes[k][x][y] = double(x + y + k) / 6.0;
        std::ostringstream straightLog;
        const SImage straight = straightZoom(source, c.zw, c.zh, c.seed, straightLog);
        ASSERT_NE(straightLog.str(), "");
        // Every path on 7 threads; the widest on 1 and 15 too.
        const std::vector<pelzo::simd::EPath> paths = pelzo::simd::supportedPaths();
        for (const pelzo::simd::EPath path : paths) {
            const pelzo::simd::CForcedPath forced(path);
            for (const int threads : {1, 7, 15}) {
                if (threads != 7 && path != paths.back())
                    continue;
                const SThreads use(threads);
                CMethodNeural method(c.seed);
                SImage zoomed(c.zw, c.zh);
                testing_support::CLogCapture capture;
                EXPECT_TRUE(method.process(zoomed, source));
                EXPECT_TRUE(samePlanes(zoomed, straight)) << pelzo::simd::name(path) << ", " << threads << " threads";
                EXPECT_EQ(capture.out.str(), straightLog.str())
                    << pelzo::simd::name(path) << ", " << threads << " threads";
            }
        }
        const SThreads use(3);
        ccurve_3dneural driver(c.seed);
        SImage zoomed(c.zw, c.zh);
        testing_support::CLogCapture capture;
        for (int k = kRed; k <= kBlue; ++k) {
            driver.setPlane(k);
            driver.load(source.planes[k]);
            driver.render(zoomed.planes[k]);
        }
        EXPECT_TRUE(samePlanes(zoomed, straight));
        EXPECT_EQ(capture.out.str(), straightLog.str());
    }
}

// The first run takes the seed itself (what `pelzo zoom --seed` gives), the
// next one a seed of its own: another picture, the same in every session.
TEST(NeuralMethod, EachRunAfterTheFirstTakesASeedOfItsOwn) {
    const std::uint64_t seed = 31;
    EXPECT_EQ(runSeed(seed, 0), seed);
    EXPECT_NE(runSeed(seed, 1), seed);
    EXPECT_NE(runSeed(seed, 1), runSeed(seed, 2));
    EXPECT_NE(runSeed(seed, 1), runSeed(seed + 1, 1));
    SImage source(3, 2);
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y)
                source.planes[k][x][y] = double(2 * x + y + k) / 7.0;
    std::ostringstream log;
    const SImage first = straightZoom(source, 5, 3, seed, log),
                 second = straightZoom(source, 5, 3, runSeed(seed, 1), log);
    ASSERT_FALSE(samePlanes(first, second));
    for (int session = 0; session < 2; ++session) {
        CMethodNeural method(seed);
        method.setProgress(false);
        SImage runs[2] = {SImage(5, 3), SImage(5, 3)};
        for (SImage& r : runs)
            EXPECT_TRUE(method.process(r, source));
        EXPECT_TRUE(samePlanes(runs[0], first)) << "session " << session;
        EXPECT_TRUE(samePlanes(runs[1], second)) << "session " << session;
    }
}

// A cancel reaches a line while it trains, and leaves nothing behind: the
// same method then zooms as any method's second run does, bytes and text
// alike.
TEST(NeuralMethod, ACancelStopsALineInTrainingAndTheMethodThenRunsAsNew) {
    using Clock = std::chrono::steady_clock;
    const SThreads use(3);
    const std::uint64_t seed = 5;
    // Rows that no network of the shape fits: ten attempts of 1000 epochs each.
    SImage hard(24, 2);
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < hard.width; ++x)
            for (int y = 0; y < hard.height; ++y)
                hard.planes[k][x][y] = (x + y) % 2;
    CMethodNeural method(seed);
    {
        testing_support::CLogCapture capture;
        pelzo::CRunControl control;
        Clock::time_point asked;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            asked = Clock::now();
            control.cancel();
        });
        SImage zoomed(48, 4);
        pelzo::CRunScope scope(control);
        EXPECT_THROW(method.process(zoomed, hard), pelzo::CRunCancelled);
        const Clock::time_point end = Clock::now();
        canceller.join();
        EXPECT_LT(std::chrono::duration<double>(end - asked).count(), 0.5) << "seconds from the cancel";
    }

    SImage source(3, 3);
    for (int k = kRed; k <= kBlue; ++k)
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                source.planes[k][x][y] = double(x * y + k) / 7.0;
    // The cancelled run was the method's first: the next is a second run,
    // as a fresh method's after a whole one.
    CMethodNeural fresh(seed);
    {
        fresh.setProgress(false);
        SImage one(2, 2);
        EXPECT_TRUE(fresh.process(one, SImage(1, 1)));
        fresh.setProgress(true);
    }
    std::string logs[2];
    SImage results[2] = {SImage(5, 6), SImage(5, 6)};
    CMethodNeural* const methods[2] = {&method, &fresh};
    for (int i = 0; i < 2; ++i) {
        testing_support::CLogCapture capture;
        EXPECT_TRUE(methods[i]->process(results[i], source));
        logs[i] = capture.out.str();
    }
    EXPECT_TRUE(samePlanes(results[0], results[1]));
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_NE(logs[0], "");
}
