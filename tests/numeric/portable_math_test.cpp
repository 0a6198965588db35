#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "numeric/portable_math.h"
#include "tests/numeric/checksum.h"
#include "tests/support/layers.h"

using testing_support::bitsOf;

namespace {

// The bits, any NaN as one value: the sign and payload of a NaN are open.
std::uint64_t bitsOrNan(double x) {
    return std::isnan(x) ? ~0ull : bitsOf(x);
}

// The ulp of the double nearest to y, a true value.
long double ulpAt(long double y) {
    const double d = double(fabsl(y));
    if (d < DBL_MIN)
        return 0x1p-1074L;
    int e;
    std::frexp(d, &e);
    return ldexpl(1.0L, e - 53);
}

// One function three ways: ours, glibc's, and x87 extended precision (11
// bits beyond a double) as the reference.
struct SFunction {
    double (*ours)(double);
    double (*glibc)(double);
    long double (*reference)(long double);
    bool positive;  // a logarithm: positive arguments only
};

const SFunction kExp = {pelzo::exp, [](double x) { return std::exp(x); }, expl, false};
const SFunction kSin = {pelzo::sin, [](double x) { return std::sin(x); }, sinl, false};
const SFunction kCos = {pelzo::cos, [](double x) { return std::cos(x); }, cosl, false};
const SFunction kLog = {pelzo::log, [](double x) { return std::log(x); }, logl, true};
const SFunction kLog10 = {pelzo::log10, [](double x) { return std::log10(x); }, log10l, true};

struct SRange {
    const char* name;
    SFunction function;
    double low, high;
    bool logarithmic;  // uniform in log |x| rather than in x
    int count;
    // The share of glibc's bits asked for: its log10 is off by up to 1.6 ulp
    // (ours is nearly always the correctly rounded one).
    double sameShare = 0.99;
};

// How many doubles apart two results of one sign are.
std::uint64_t ulpsApart(double a, double b) {
    const std::uint64_t x = bitsOf(a), y = bitsOf(b);
    return x > y ? x - y : y - x;
}

}  // namespace

// Each caller's range and wider: the neural sigmoid and the edge share (exp
// over the whole finite range), the Sin curve's cos(t 3.14159265) for t in
// [0, 1], Furje's angles (up to about 2^18) and series arguments (large for
// long lines: the huge-argument reduction), PSNR's log10 of 255^2 / MSE, and
// the rest of the doubles (the logarithms on the positive ones).
TEST(PortableMath, WithinOneUlpAndMostlyGlibcsBits) {
    const SRange ranges[] = {
        {"exp near 0", kExp, -20.0, 20.0, false, 1500000},
        {"exp, all", kExp, -745.2, 709.78, false, 500000},
        {"sin, curve", kSin, -7.0, 7.0, false, 1000000},
        {"cos, curve", kCos, -7.0, 7.0, false, 1000000},
        {"sin, Furje", kSin, -4e5, 4e5, false, 500000},
        {"cos, Furje", kCos, -4e5, 4e5, false, 500000},
        {"sin, huge", kSin, 0x1p20, 0x1p1023, true, 300000},
        {"cos, huge", kCos, 0x1p20, 0x1p1023, true, 300000},
        {"sin, small", kSin, 0x1p-40, 1.0, true, 200000},
        {"cos, small", kCos, 0x1p-40, 1.0, true, 200000},
        {"log near 1", kLog, 0.5, 2.0, false, 1000000},
        {"log, all", kLog, 0x1p-1074, DBL_MAX, true, 500000},
        {"log10 near 1", kLog10, 0.5, 2.0, false, 1000000, 0.65},
        {"log10, PSNR", kLog10, 1.0, 1e20, true, 1000000, 0.95},
        {"log10, all", kLog10, 0x1p-1074, DBL_MAX, true, 500000, 0.99},
    };
    std::mt19937_64 random(7);
    for (const SRange& r : ranges) {
        long double worst = 0;
        double worstAt = 0;
        int same = 0;
        std::uint64_t apart = 0;
        for (int i = 0; i < r.count; ++i) {
            const double u = double(random() >> 11) * 0x1p-53;
            double x = r.logarithmic ? std::exp2(std::log2(r.low) + (std::log2(r.high) - std::log2(r.low)) * u)
                                     : r.low + (r.high - r.low) * u;
            if (r.logarithmic && (random() & 1) && !r.function.positive)
                x = -x;
            const double y = r.function.ours(x);
            const long double truth = r.function.reference(x);
            const long double error = fabsl((long double)y - truth) / ulpAt(truth);
            if (error > worst) {
                worst = error;
                worstAt = x;
            }
            const double theirs = r.function.glibc(x);
            same += bitsOf(y) == bitsOf(theirs);
            apart = std::max(apart, ulpsApart(y, theirs));
        }
        std::printf("%-12s worst %.3Lf ulp at %a, glibc's bits in %.3f%%, at most %" PRIu64 " ulp from glibc's\n",
                    r.name, worst, worstAt, 100.0 * same / r.count, apart);
        EXPECT_LE(worst, 1.0L) << r.name << " at " << std::hexfloat << worstAt;
        EXPECT_GE(same, r.count * r.sameShare) << r.name;
    }
}

// sinCos and expPair are what the Furje fit and the network's paired lanes
// call: each must give exactly the bits of the single functions.
TEST(PortableMath, SinCosAndExpPairGiveTheSingleFunctionsBits) {
    std::mt19937_64 random(11);
    const double spans[] = {1.0, 10.0, 4e5, 1e9, 1e300};
    for (double span : spans)
        for (int i = 0; i < 20000; ++i) {
            const double x = (double(random() >> 11) * 0x1p-53 * 2.0 - 1.0) * span;
            double s, c;
            pelzo::sinCos(x, s, c);
            ASSERT_EQ(bitsOf(s), bitsOf(pelzo::sin(x))) << std::hexfloat << x;
            ASSERT_EQ(bitsOf(c), bitsOf(pelzo::cos(x))) << std::hexfloat << x;
        }
    const double expSpans[] = {1.0, 40.0, 706.0, 708.0, 800.0};
    for (double span : expSpans)
        for (int i = 0; i < 20000; ++i) {
            const double x = (double(random() >> 11) * 0x1p-53 * 2.0 - 1.0) * span;
            const double y = (double(random() >> 11) * 0x1p-53 * 2.0 - 1.0) * span;
            double pair[2];
            _mm_storeu_pd(pair, pelzo::expPair(_mm_set_pd(y, x)));
            ASSERT_EQ(bitsOf(pair[0]), bitsOf(pelzo::exp(x))) << std::hexfloat << x;
            ASSERT_EQ(bitsOf(pair[1]), bitsOf(pelzo::exp(y))) << std::hexfloat << y;
        }
}

TEST(PortableMath, SpecialValuesAsTheCLibrary) {
    const double inf = INFINITY;
    // Arguments where glibc's results are the correctly rounded ones and
    // so are ours: signed zeros, the ends of exp's range, subnormals, and
    // the doubles nearest pi and pi/2, whose sine and cosine need every bit
    // of the reduction.
    const double arguments[] = {0.0,
                                -0.0,
                                0x1p-1074,
                                -0x1p-1074,
                                DBL_MIN,
                                0x1p-30,
                                -0x1p-30,
                                709.78,
                                709.79,
                                -708.5,
                                -745.13,
                                -745.2,
                                DBL_MAX,
                                -DBL_MAX,
                                M_PI,
                                M_PI_2,
                                -M_PI_2,
                                1e22,
                                0x1.6a09e667f3bcdp+1023,
                                M_PI_4,
                                inf,
                                -inf};
    for (double x : arguments) {
        EXPECT_EQ(bitsOf(pelzo::exp(x)), bitsOf(std::exp(x))) << "exp " << std::hexfloat << x;
        EXPECT_EQ(bitsOrNan(pelzo::cos(x)), bitsOrNan(std::cos(x))) << "cos " << std::hexfloat << x;
        EXPECT_EQ(bitsOrNan(pelzo::sin(x)), bitsOrNan(std::sin(x))) << "sin " << std::hexfloat << x;
    }
    EXPECT_TRUE(std::isnan(pelzo::exp(NAN)));
    EXPECT_TRUE(std::isnan(pelzo::sin(NAN)));
    EXPECT_TRUE(std::isnan(pelzo::cos(-NAN)));
    EXPECT_TRUE(std::isnan(pelzo::sin(inf)));
    EXPECT_TRUE(std::isnan(pelzo::cos(-inf)));
    EXPECT_EQ(pelzo::exp(-inf), 0.0);
    EXPECT_EQ(pelzo::exp(inf), inf);
    EXPECT_TRUE(std::signbit(pelzo::sin(-0.0)));
    EXPECT_FALSE(std::signbit(pelzo::sin(0.0)));
    EXPECT_EQ(bitsOf(pelzo::sin(M_PI)), bitsOf(0x1.1a62633145c07p-53));
    EXPECT_EQ(bitsOf(pelzo::cos(M_PI_2)), bitsOf(0x1.1a62633145c07p-54));
    // The double closest to a multiple of pi/2.
    const double closest = std::ldexp(6381956970095103.0, 797);
    const long double truth = sinl(closest);
    EXPECT_LE(fabsl((long double)pelzo::sin(closest) - truth), ulpAt(truth));
}

// The ends of the range, the neighbours of 1 (where the result is tiny and
// every bit of x - 1 counts), the edges of the reduction at sqrt 2 and
// PSNR's 255^2, where ln is glibc's bits and log10 the extended value
// rounded (glibc's log10 is a bit off at some of them).
TEST(PortableMath, LogarithmsAtSpecialValuesAndPowersOfTen) {
    const double inf = INFINITY;
    const double arguments[] = {1.0,
                                2.0,
                                0.5,
                                M_E,
                                0x1p-1074,
                                DBL_MIN,
                                DBL_MAX,
                                std::nextafter(1.0, 0.0),
                                std::nextafter(1.0, 2.0),
                                0x1.6a09e667f3bccp+0,
                                0x1.6a09e667f3bcdp+0,
                                0x1.6a09e667f3bccp-1,
                                65025.0,
                                inf};
    for (double x : arguments) {
        EXPECT_EQ(bitsOf(pelzo::log(x)), bitsOf(std::log(x))) << "log " << std::hexfloat << x;
        EXPECT_EQ(bitsOf(pelzo::log10(x)), bitsOf(double(log10l(x)))) << "log10 " << std::hexfloat << x;
    }
    EXPECT_EQ(bitsOf(pelzo::log(1.0)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(pelzo::log10(1.0)), bitsOf(0.0));
    for (double zero : {0.0, -0.0}) {
        EXPECT_EQ(pelzo::log(zero), -inf);
        EXPECT_EQ(pelzo::log10(zero), -inf);
    }
    for (double x : {-0x1p-1074, -1.0, -inf, double(NAN)}) {
        EXPECT_TRUE(std::isnan(pelzo::log(x))) << x;
        EXPECT_TRUE(std::isnan(pelzo::log10(x))) << x;
    }
    // Every power of ten that is a normal double, exact or the nearest one.
    for (int k = -307; k <= 308; ++k) {
        const double x = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        EXPECT_EQ(pelzo::log10(x), double(k)) << "1e" << k;
    }
}

namespace {

struct SCheckerRun {
    std::string checksums;
    std::vector<std::uint64_t> glibcBits;
};

SCheckerRun runChecker(const std::string& environment, const std::string& bitsPath) {
    const std::string command = environment + " '" PELZO_NUMERIC_CHECKER "' '" + bitsPath + "'";
    SCheckerRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char line[128] = {};
    if (std::fgets(line, sizeof line, pipe))
        run.checksums = line;
    if (pclose(pipe) != 0)
        run.checksums.clear();
    std::ifstream in(bitsPath, std::ios::binary);
    std::uint64_t b;
    while (in.read(reinterpret_cast<char*>(&b), sizeof b))
        run.glibcBits.push_back(b);
    std::remove(bitsPath.c_str());
    return run;
}

}  // namespace

// glibc chooses its exp, sin, cos and log (which its log10 calls) by
// processor; with its FMA variants switched off it rounds some results
// differently, ours must not change.
TEST(PortableMath, SameBitsWhateverGlibcChooses) {
    const std::string dir = testing::TempDir();
    const SCheckerRun usual = runChecker("env -u GLIBC_TUNABLES", dir + "numeric_usual.bin");
    const SCheckerRun plain = runChecker("env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA", dir + "numeric_plain.bin");
    ASSERT_EQ(usual.checksums.size(), 34u) << usual.checksums;
    ASSERT_EQ(plain.checksums.size(), 34u) << plain.checksums;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%016" PRIx64, checksums(checkerArguments()).ours);
    EXPECT_EQ(usual.checksums.substr(0, 16), expected);
    EXPECT_EQ(plain.checksums.substr(0, 16), expected);
    ASSERT_EQ(usual.glibcBits.size(), plain.glibcBits.size());
    const char* names[kGlibcFunctions] = {"exp", "sin", "cos", "log", "log10"};
    for (int f = 0; f < kGlibcFunctions; ++f) {
        std::size_t differ = 0;
        for (std::size_t i = std::size_t(f); i < usual.glibcBits.size(); i += kGlibcFunctions)
            differ += usual.glibcBits[i] != plain.glibcBits[i];
        std::printf("glibc's %s: %zu of %zu results differ without FMA\n", names[f], differ,
                    usual.glibcBits.size() / kGlibcFunctions);
    }
}
