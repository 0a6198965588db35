#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/log.h"
#include "methods/curve/furje_fast.h"
#include "methods/curve/method_furje.h"
#include "methods/registry.h"
#include "numeric/simd.h"
#include "run/pipeline.h"
#include "schedule/lines.h"
#include "tests/support/layers.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using testing_support::caseName;
using testing_support::CLogCapture;
using testing_support::filled;
using testing_support::fillNoise;
using testing_support::rowLayer;
using testing_support::sameValues;

namespace {

// The drivers write one dot per line they process, so expected console text is built from a count
// of lines.
std::string dots(int n) {
    return std::string(std::size_t(n), '.');
}

// The straight driver, with its curve in view.
struct CStraight : ccurve_3dfurje {
    CStraight() : ccurve_3dfurje(std::make_unique<ccurve_furje_2d>()) {}
    // A curve holds the coefficients of the line it was fitted to last, so after a render this
    // allows comparing them between two drivers, not only the pixels they led to.
    const ccurve_furje_2d& last() const { return *curve; }
};

struct CFast : ccurve_3dfurje_fast {
    explicit CFast(SFurjeTuning b) : ccurve_3dfurje_fast(b) {}
    const ccurve_furje_2d& last() const { return *curve; }
};

}  // namespace

TEST(FurjeCurve, TheMirroredRampFitsAndRendersAsWorkedOut) {
    const SLayer extended = mirroredRows(rowLayer({0.2, 0.4, 0.6, 0.8}));
    // The second half starts the row again, 0.2 after 0.8, instead of running back down from 0.8.
    const double wantLine[] = {0.2, 0.4, 0.6, 0.8, 0.2, 0.4, 0.6, 0.8};
    ASSERT_EQ(extended.width, 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_DOUBLE_EQ(extended[k][0], wantLine[k]) << k;

    ccurve_furje_2d curve;
    curve.refit(extended, 0, true);
    ASSERT_EQ(curve.harmonicCount(), 5);
    // Eight samples give 8 / 2 + 1 = 5 harmonics, and a row repeated twice leaves the odd ones
    // empty. For harmonic 2 the differences 0.2 - 0.6 and 0.4 - 0.8 have length 0.56569, twice
    // that over both halves, and times 2/8 this is 0.28284. Harmonic 4 has the alternating sum
    // -0.8, which is divided by 8 without the factor 2, hence 0.1.
    const double amplitudes[] = {0, 0, 0.28284, 0, 0.1};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(curve.amplitudes()[std::size_t(k)], amplitudes[k], 5e-6) << "harmonic " << k;
    // These follow harmonic 2 alone, one full swing about 0.5: 0.5 - 0.28284 = 0.2172 at a quarter
    // and 0.5 + 0.28284 = 0.7828 at three quarters.
    const struct { double x, want; } values[] = {{0, 0.5}, {0.25, 0.2172}, {0.5, 0.5}, {0.75, 0.7828}, {1, 0.5}};
    for (const auto& v : values)
        EXPECT_NEAR(curve.value(v.x), v.want, 5e-5) << "x = " << v.x;

    SLayer row(8, 1);
    curve.render(row, 0, true);
    // Each pixel averages ten positions, which softens the extremes: the lowest is 0.2439 although
    // the curve itself goes down to 0.2172. The swing is odd about the middle, so pixels p and 7 -
    // p add up to 1, as 0.4035 and 0.5965 do.
    const double pixels[] = {0.4035, 0.2482, 0.2439, 0.3933, 0.6067, 0.7561, 0.7518, 0.5965};
    for (int p = 0; p < 8; ++p)
        EXPECT_NEAR(row[p][0], pixels[p], 5e-5) << "pixel " << p;
}

TEST(FurjeCurve, PhasesFollowTheSignsOnly) {
    const double quarter = std::atan(-1.0);
    // As soon as the second argument is not zero its sign alone decides, however small it is; the
    // first argument counts only when the second is zero.
    EXPECT_EQ(furje::phaseOf(5.0, -1e-300), quarter);
    EXPECT_EQ(furje::phaseOf(-5.0, -7.0), quarter);
    EXPECT_EQ(furje::phaseOf(0.0, 3.0), quarter + kFurjePi);
    // Compared exactly on purpose: 1.570796 is about 3e-7 short of pi/2, so putting a fuller
    // constant in its place would change the rendered bits.
    EXPECT_EQ(furje::phaseOf(2.0, 0.0), 1.570796);
    EXPECT_EQ(furje::phaseOf(0.0, 0.0), 1.570796);
    EXPECT_EQ(furje::phaseOf(-2.0, 0.0), -1.570796);
}

// The arctangent taken once gives the bits of taking it every time, for
// every kind of coefficient; and it is -pi/4 correctly rounded, so that the
// C library of no machine can make it another.
TEST(FurjeCurve, TheQuickPhaseIsThePhase) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double big = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    // Each of the 13 values meets each other one and itself, 169 pairs, so both zeros, the
    // smallest denormals, the infinities and NaN all occur on either side.
    const double values[] = {-inf, -big, -7.0, -1e-300, -tiny, -0.0, 0.0, tiny, 1e-300, 7.0, big, inf, nan};
    for (const double re : values)
        for (const double im : values) {
            // Bits rather than ==, because a NaN never equals itself and -0 would pass for 0.
            EXPECT_TRUE(testing_support::sameBits(furje::quickPhase(re, im), furje::phaseOf(re, im)))
                << "re " << re << ", im " << im;
        }
    EXPECT_EQ(furje::phaseOf(0.0, -1.0), -0x1.921fb54442d18p-1);
}

TEST(FurjeCurve, LinesOfNoneOrOneSampleAndAClearedCurveGiveHalf) {
    // The lone 0.9 must not come through: a single sample has no swing to describe, so the curve
    // stays at its middle value.
    for (const std::vector<double>& line : {std::vector<double>{}, std::vector<double>{0.9}}) {
        ccurve_furje_2d curve;
        const SLayer layer = rowLayer(line);
        curve.refit(layer, 0, true);
        for (double x : {0.0, 0.3, 1.0})
            EXPECT_EQ(curve.value(x), 0.5) << line.size() << " samples at " << x;
    }
    // A curve that was never fitted and one cleared after a fit must behave alike, so clear has to
    // drop the harmonics and not just mark them stale.
    ccurve_furje_2d curve;
    EXPECT_EQ(curve.value(0.5), 0.5);
    curve.refit(rowLayer({0.1, 0.9, 0.3}), 0, true);
    curve.clear();
    EXPECT_EQ(curve.harmonicCount(), 0);
    EXPECT_EQ(curve.value(0.5), 0.5);
}

// Planes that come out mid-grey, each zoomed by the straight driver.
TEST(FurjeDriver, HalfAndOnePixelThinSourcesComeOutMidGrey) {
    // The two thin sources reach mid-grey in different passes. With one column, each row is a
    // single sample and the row pass already gives 0.5; with one row, the row pass still varies
    // and it is the column pass, with one sample per column, that flattens it.
    SLayer wide(1, 4), high(5, 1);
    const double values[] = {0.0, 1.0, 0.3, 0.85, 0.6};
    for (int k = 0; k < 4; ++k)
        wide[0][k] = values[k];
    for (int k = 0; k < 5; ++k)
        high[k][0] = values[k];
    const struct {
        const char* label;
        SLayer source;
        int w, h;
    } cases[] = {
        {"0.5 everywhere", filled(3, 2, 0.5), 7, 5}, {"one pixel wide", wide, 3, 8}, {"one pixel high", high, 10, 2}};
    for (const auto& c : cases) {
        CLogCapture log;
        CStraight driver;
        driver.load(c.source);
        // Starting at -1 makes a pixel that was never written fail the check. The tolerance below
        // is there for rounding left over when the terms of a series cancel.
        SLayer destination = filled(c.w, c.h, -1.0);
        driver.render(destination);
        for (int x = 0; x < c.w; ++x)
            for (int y = 0; y < c.h; ++y)
                EXPECT_NEAR(destination[x][y], 0.5, 1e-12) << c.label << " at " << x << "," << y;
    }
}

TEST(FurjeDriver, WritesADotPerRowAndPerDestinationColumn) {
    CLogCapture log;
    CStraight driver;
    driver.load(filled(2, 2, 0.25));
    SLayer destination(4, 4);
    driver.render(destination);
    EXPECT_EQ(log.out.str(), "Processing layer...\n" + dots(2 + 4) + "...done\n");  // two rows, four columns
}

// With nothing to do even the opening message is left out, so the log must stay empty and not
// merely lack dots.
TEST(FurjeDriver, WithoutCurveOrSourceWritesNothing) {
    CLogCapture log;
    ccurve_3dfurje noCurve(nullptr);
    noCurve.load(filled(2, 2, 0.25));
    SLayer destination = filled(3, 3, 0.75);
    noCurve.render(destination);
    CStraight noSource;
    noSource.render(destination);
    ccurve_3dfurje_fast fastNoSource;
    fastNoSource.render(destination);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(destination[x][y], 0.75);
    EXPECT_EQ(log.out.str(), "");
}

TEST(FurjeMethod, LabelsThePlanesInOrderAndLeavesPlanesThreeToFiveAlone) {
    CLogCapture log;
    CMethodFurje2d method;
    EXPECT_STREQ(method.getName(), "Furje (KTR)");
    EXPECT_TRUE(method.worksWithRGB());
    SImage source(2, 3), destination(4, 6);
    // One marked pixel among zeros catches both mistakes at once: clearing the plane would lose
    // the 0.5, and rendering into it would disturb the zeros.
    for (int k = kHue; k <= kValue; ++k)
        destination.planes[k][1][2] = 0.5;
    EXPECT_TRUE(method.process(destination, source));
    std::string want = "Starting Furje method.\n";
    // Every plane logs the same text under its own label: three source rows and four destination
    // columns make seven dots. The source width and destination height do not count.
    for (const char* label : {"Red layer:\n", "Green layer:\n", "Blue layer:\n"})
        want += std::string(label) + "Processing layer...\n" + dots(3 + 4) + "...done\n";
    EXPECT_EQ(log.out.str(), want);
    for (int k = kHue; k <= kValue; ++k)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 6; ++y)
                EXPECT_EQ(destination.planes[k][x][y], x == 1 && y == 2 ? 0.5 : 0.0);
}

TEST(FurjeMethod, SitsBetweenLinearAndSinAndIsMadeByItsMakerObject) {
    const int index = findMethod("Furje (KTR)");
    // Greater than 0 and not merely found, since another method has to stand right before it.
    ASSERT_GT(index, 0);
    EXPECT_EQ(findMethod("Linear (KTR)"), index - 1);
    EXPECT_EQ(findMethod("Sin (JW)"), index + 1);
    const SMethodRow& row = methodTable()[std::size_t(index)];
    EXPECT_STREQ(row.maker, "CFurje2dMaker");

    CFurje2dMaker::instance();  // this program has no global maker: one is built on first use
    // Capture begins after the maker exists, because building one writes a line of its own that
    // does not belong to the text expected here.
    CLogCapture log;
    std::unique_ptr<IMethod> method = makeMethod(row);
    EXPECT_STREQ(method->getName(), "Furje (KTR)");
    EXPECT_EQ(log.out.str(), "CFurje2dMaker::makeMethod\n");
    EXPECT_EQ(&CFurje2dMaker::instance(), &CFurje2dMaker::instance());
}

TEST(FurjeMaker, AnnouncesItselfAndItsEnd) {
    CLogCapture log;
    { CFurje2dMaker maker; }
    // The maker lives in an inner block so that its destructor runs while the capture still
    // listens.
    EXPECT_EQ(log.out.str(), "CFurje2dMaker\n~CFurje2dMaker\n");
}

// The fast driver against the straight reading, byte for byte.

namespace {

struct SPicture {
    int width, height;
    bool wild = false;   // also NaN, infinities and values beyond [0, 1]
    bool ramps = false;  // lines that repeat: red the same in each row but one, green in each column, blue flat
};

// The sizes include single rows, single columns, a single pixel and odd as well as even lengths,
// where the count of harmonics or the split into lanes has its edge cases.
const SPicture kPictures[] = {{1, 7}, {9, 1},   {1, 1},   {2, 2},       {3, 5},
                              {8, 3}, {17, 11}, {40, 30}, {6, 5, true}, {24, 13, false, true}};
const double kFactors[] = {0.5, 1.0, 2.0, 3.0};

// The default; budgets so small that every table and every block of lines
// holds a single unit of work; budgets that hold every pass whole.
const SFurjeTuning kTunings[] = {SFurjeTuning(), SFurjeTuning{1, 1, 1}, SFurjeTuning{1 << 30, 1 << 30, 1 << 30}};
const char* const kTuningNames[] = {"", "_tiny_blocks", "_whole"};

SImage picture(const SPicture& p) {
    SImage image(p.width, p.height);
    // The size goes into the seed, so each shape gets noise of its own and the same noise on every
    // run.
    fillNoise(image, {0x2545F4914F6CDD1Dull * std::uint64_t(p.width * 1000 + p.height), false, p.wild ? 4 : 0});
    if (p.ramps)
        for (int c = 0; c < p.width; ++c)
            for (int r = 0; r < p.height; ++r) {
                // The middle row keeps its noise, which interrupts the run of equal rows once:
                // with 13 rows these are rows 0 to 5, then a different row 6, then the first
                // pattern again from row 7.
                if (r != p.height / 2)
                    image.planes[kRed][c][r] = double(c) / double(p.width);
                image.planes[kGreen][c][r] = double(r) / double(p.height);
                image.planes[kBlue][c][r] = 0.3;
            }
    return image;
}

// Several workers whatever the machine, so that the loops of a block and the
// tables built between them are really shared; all cores again afterwards.
using SThreads = testing_support::SLineThreads;

}  // namespace

namespace {

// A console that notes how far the run says it is at each flush, that is
// after each block of lines and at each message.
class CProgressLog : public std::stringbuf {
public:
    explicit CProgressLog(const pelzo::CRunControl& c) : control(c) {}
    std::vector<std::pair<double, long long>> seen;

protected:
    // Flushing the stream ends up here. The text stays in the buffer, and returning 0 reports
    // success; a -1 would put the stream into a failed state.
    int sync() override {
        seen.emplace_back(control.fraction(), control.linesDone());
        return 0;
    }

private:
    const pelzo::CRunControl& control;
};

struct SConsole {
    explicit SConsole(std::ostream& s) { pelzo::setLogStreams(&s, &s); }
    // Puts the standard streams back when the block ends, before the stream and buffer it pointed
    // at are destroyed.
    ~SConsole() { pelzo::setLogStreams(&std::cout, &std::cerr); }
};

}  // namespace

// The bar fills evenly: at every point between the loops the fraction shown
// is the share of the plane's lines done, so a plane's count of lines that
// its loops go through is neither short nor long.
TEST(FurjeMethod, ProgressGrowsWithTheLinesOfEachPlane) {
    const SImage source = picture(SPicture{13, 9});
    for (const SFurjeTuning& tuning : kTunings) {
        const SThreads threads(3);
        pelzo::CRunControl control;
        CProgressLog log(control);
        std::ostream out(&log);
        {
            const SConsole console(out);
            CMethodFurje2d method(std::make_unique<ccurve_3dfurje_fast>(tuning));
            SImage destination(26, 18);
            const pelzo::CRunScope scope(control);
            method.process(destination, source);
        }
        ASSERT_EQ(control.fraction(), 1.0);
        // The planes have the same size and thus the same number of lines, so a third of the final
        // total belongs to each.
        const double perPlane = double(control.linesDone()) / 3.0;
        ASSERT_GT(perPlane, 0.0);
        bool between = false;
        for (const auto& s : log.seen) {
            // With 30 lines per plane, 45 done means plane 1 and half of it: (1 + 15/30) / 3 =
            // 0.5. At 90 the division gives 3, which the minimum holds at plane 2, and the share
            // still comes to (2 + 30/30) / 3 = 1.
            const int plane = std::min(2, int(double(s.second) / perPlane));
            const double share = (plane + (double(s.second) - plane * perPlane) / perPlane) / 3.0;
            EXPECT_NEAR(s.first, share, 1e-12) << s.second << " lines done";
            between |= s.second > 0 && s.second < control.linesDone();
        }
        // Flushes only at the very start and end would satisfy the loop above without testing any
        // progress in between.
        EXPECT_TRUE(between) << "no flush between the first line and the last";
    }
}

// The parameters are positions in kPictures, kFactors and kTunings, which keeps the tuple small
// and lets the test name be made from the same three numbers.
class FurjeFastEqualsStraight : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

// Every vector width the processor has gives the straight reading's bytes,
// its console text and its last fit.
TEST_P(FurjeFastEqualsStraight, ByteForByte) {
    const SPicture& p = kPictures[std::get<0>(GetParam())];
    const double factor = kFactors[std::get<1>(GetParam())];
    const SSize size = destinationSize(factor, p.width, p.height);
    const SImage source = picture(p);
    struct SPlane {
        SLayer values;
        std::string log;
        std::vector<double> amplitudes, phases;
    };
    std::vector<SPlane> want;
    CStraight straight;
    for (int k = kRed; k <= kBlue; ++k) {
        SPlane plane{SLayer(size.width, size.height), "", {}, {}};
        CLogCapture log;
        straight.load(source.planes[k]);
        straight.render(plane.values);
        plane.log = log.out.str();
        plane.amplitudes = straight.last().amplitudes();
        plane.phases = straight.last().phases();
        want.push_back(std::move(plane));
    }
    const SThreads threads(3);
    for (const pelzo::simd::EPath path : pelzo::simd::supportedPaths()) {
        const pelzo::simd::CForcedPath forced(path);
        CFast fast(kTunings[std::get<2>(GetParam())]);
        for (int k = kRed; k <= kBlue; ++k) {
            SLayer got = filled(size.width, size.height, 7.0);
            std::string gotLog;
            {
                CLogCapture log;
                fast.load(source.planes[k]);
                fast.render(got);
                gotLog = log.out.str();
            }
            const SPlane& w = want[std::size_t(k)];
            const std::string what = std::string(pelzo::simd::name(path)) + ", plane " + std::to_string(k);
            EXPECT_TRUE(sameValues(got, w.values)) << what;
            EXPECT_EQ(gotLog, w.log) << what;
            EXPECT_TRUE(sameValues(fast.last().amplitudes(), w.amplitudes)) << what;
            EXPECT_TRUE(sameValues(fast.last().phases(), w.phases)) << what;
        }
    }
}

// Ten pictures, four factors and four tunings make 160 cases.
INSTANTIATE_TEST_SUITE_P(Table, FurjeFastEqualsStraight,
                         ::testing::Combine(::testing::Range(0, int(std::size(kPictures))),
                                            ::testing::Range(0, int(std::size(kFactors))),
                                            ::testing::Range(0, int(std::size(kTunings)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int, int>>& test) {
                             // Test names have to be unique within the suite, so what caseName
                             // does not receive, the ramps and the tuning, is appended.
                             const SPicture& p = kPictures[std::get<0>(test.param)];
                             return caseName(p.width, p.height, p.wild, kFactors[std::get<1>(test.param)]) +
                                    (p.ramps ? "_ramps" : "") + kTuningNames[std::get<2>(test.param)];
                         });

// The Fourier tables count in the run's memory: about 100 MB at 512² x 2
// (164 MB measured in all, PNG in and out, 322 MB at 1024²), and never
// beyond the tuning's bounds, however large the picture.
TEST(FurjeScratch, IsCountedAndBounded) {
    const SMethodRow& row = methodTable()[std::size_t(findMethod("Furje (KTR)"))];
    const std::size_t at512 = scratchBytes(row, SSize{512, 512}, SSize{1024, 1024});
    EXPECT_GE(at512, std::size_t(60) << 20);
    EXPECT_LE(at512, std::size_t(160) << 20);
    const SFurjeTuning tuning;
    const std::size_t bound = tuning.fitTables + tuning.renderTables + tuning.lines;
    EXPECT_LE(scratchBytes(row, SSize{8000, 6000}, SSize{32000, 24000}), bound + (std::size_t(64) << 20));
    EXPECT_LT(scratchBytes(row, SSize{16, 16}, SSize{32, 32}), std::size_t(4) << 20);
}
