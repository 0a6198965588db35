/*
 * Checks the three polynomial interpolation methods through one table of rows, so that the same
 * test bodies serve them all. Small pictures with known results pin the arithmetic, the console
 * text and the handling of empty pictures. A parameterized suite then takes the straight reading
 * as the reference and requires the same bytes from the fast one. Planes from kHue up carry a
 * marker value, which shows whether a method writes outside the colour planes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "methods/poly/poly_method.h"
#include "tests/support/layers.h"
#include "tests/support/support.h"

using testing_support::caseName;
using testing_support::fillNoise;
using testing_support::sameBytes;

namespace {

// `name` also goes into generated test names, which may hold no spaces, hence the underscore in
// "Advanced_Polynomial". `processLine` is the first line process() is expected to log.
struct SMethod {
    const char* name;
    const char* processLine;
    std::unique_ptr<IMethod> (*make)(bool straight);
};

template <class M>
std::unique_ptr<IMethod> make(bool straight) {
    return std::make_unique<M>(straight);
}

const SMethod kMethods[] = {
    {"Polynomial", "Polynomial Interpolation", &make<CPolyMethod>},
    {"Advanced_Polynomial", "Advanced Polynomial Interpolation", &make<CAdvPolyMethod>},
    {"Lagrange", "Lagrange Interpolation", &make<CLagrangeMethod>},
};
// Indices into kMethods, so their order must follow its rows.
enum { kPolyRow, kAdvRow, kLagrangeRow };

// Every plane of the picture gets `values` (given row by row); planes 3
// to 5 of both images hold a marker that must survive.
constexpr double kMarker = 0.77;

// `rowsTopDown` must be empty or hold w × h values. It is read row by row while planes are indexed
// [x][y]: at w = 3, the pixel x = 2, y = 1 takes value 1 * 3 + 2 = 5. An empty list gives zero
// colour planes.
SImage image(int w, int h, const std::vector<double>& rowsTopDown = {}) {
    SImage im(w, h);
    for (int p = 0; p < kPlaneCount; ++p)
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                im.planes[p][x][y] = p >= kHue ? kMarker : rowsTopDown.empty() ? 0 : rowsTopDown[y * w + x];
    return im;
}

struct SExample {
    int method;
    int w, h, dw, dh;
    std::vector<double> source, expected;  // row by row
};

const std::vector<double> k2x2 = {0.2, 0.4, 0.6, 0.4};
const SExample kExamples[] = {
    {kPolyRow, 2, 2, 4, 4, k2x2, {0.2, 0.3, 0.4, 0.5, 0.4, 0.4, 0.4, 0.4, 0.6, 0.5, 0.4, 0.3, 0.8, 0.6, 0.4, 0.2}},
    {kLagrangeRow, 2, 2, 4, 4, k2x2, {0.2, 0.3, 0.4, 0.5, 0.4, 0.4, 0.4, 0.4, 0.6, 0.5, 0.4, 0.3, 0.8, 0.6, 0.4, 0.2}},
    {kAdvRow, 2, 2, 4, 4, k2x2, {0.2, 0.3, 0.4, 0.2, 0.4, 0.4, 0.4, 0.4, 0.6, 0.5, 0.4, 0.6, 0.2, 0.3, 0.4, 0.2}},
    // The extrapolated 1.25 is clamped.
    {kPolyRow, 1, 2, 1, 4, {0.2, 0.9}, {0.2, 0.55, 0.9, 1}},
    // Width 1: rows constant across.
    {kLagrangeRow, 1, 2, 3, 2, {0.2, 0.9}, {0.2, 0.2, 0.2, 0.9, 0.9, 0.9}},
    {kAdvRow, 1, 2, 3, 2, {0.2, 0.9}, {0.2, 0.2, 0.2, 0.9, 0.9, 0.9}},
    // Every position falls on a sample.
    {kPolyRow, 3, 3, 3, 3, {0.1, 0.5, 0.9, 0.3, 0.2, 0.7, 1, 0, 0.4}, {0.1, 0.5, 0.9, 0.3, 0.2, 0.7, 1, 0, 0.4}},
    {kLagrangeRow, 3, 3, 3, 3, {0.1, 0.5, 0.9, 0.3, 0.2, 0.7, 1, 0, 0.4}, {0.1, 0.5, 0.9, 0.3, 0.2, 0.7, 1, 0, 0.4}},
};

}  // namespace

TEST(PolyMethods, NamesAndLifeLines) {
    testing_support::CLogCapture log;
    for (const SMethod& m : kMethods) {
        // The method dies at the end of each pass, so its destructor line comes before the next
        // constructor line.
        const std::unique_ptr<IMethod> method = m.make(false);
        EXPECT_EQ(std::string(method->getName()),
                  std::string(m.name) == "Advanced_Polynomial" ? "Advanced Polynomial" : m.name);
        EXPECT_TRUE(method->worksWithRGB());
    }
    EXPECT_EQ(log.out.str(),
              "CPolyMethod\n~CPolyMethod\nCAdvPolyMethod\n~CAdvPolyMethod\nCLagrangeMethod\n~CLagrangeMethod\n");
}

TEST(PolyMethods, ExamplesOnBothReadings) {
    for (const SExample& e : kExamples)
        for (bool straight : {true, false}) {
            const SMethod& m = kMethods[e.method];
            testing_support::CLogCapture log;
            const SImage src = image(e.w, e.h, e.source);
            SImage dst = image(e.dw, e.dh);
            ASSERT_TRUE(m.make(straight)->process(dst, src));
            const std::string what = std::string(m.name) + (straight ? " straight " : " fast ") + std::to_string(e.w) +
                                     "x" + std::to_string(e.h) + " to " + std::to_string(e.dw) + "x" +
                                     std::to_string(e.dh);
            for (int p = 0; p < kPlaneCount; ++p)
                for (int y = 0; y < e.dh; ++y)
                    for (int x = 0; x < e.dw; ++x) {
                        const double want = p >= kHue ? kMarker : e.expected[y * e.dw + x];
                        // The marker planes must stay untouched, so their tolerance is 0; the
                        // colour planes allow for rounding.
                        EXPECT_NEAR(dst.planes[p][x][y], want, p >= kHue ? 0 : 1e-12)
                            << what << " plane " << p << " at " << x << "," << y;
                    }
        }
}

// One line per plane: its text, a dot per source column and per destination
// row, "Done.".
TEST(PolyMethods, ConsoleShowsADotPerLine) {
    for (const SMethod& m : kMethods)
        for (bool straight : {true, false}) {
            const SImage src = image(2, 2, k2x2);
            SImage dst = image(4, 4);
            testing_support::CLogCapture log;
            const std::unique_ptr<IMethod> method = m.make(straight);
            // The constructor has already logged a line, so only the text after this length
            // belongs to process(). Two source columns and four destination rows make the six dots
            // per plane.
            const std::size_t constructed = log.out.str().size();
            method->process(dst, src);
            EXPECT_EQ(log.out.str().substr(constructed),
                      std::string(m.processLine) +
                          "\nProcessing Red Layer......Done.\nProcessing Green Layer......Done.\n"
                          "Processing Blue Layer......Done.\n")
                << m.name << (straight ? " straight" : " fast");
            EXPECT_EQ(log.err.str(), "");
        }
}

TEST(PolyMethods, EmptyPicturesGiveEmptyOrZeroResults) {
    testing_support::CLogCapture log;
    for (const SMethod& m : kMethods)
        for (bool straight : {true, false})
            for (auto [w, h, dw, dh] :
                 {std::tuple{0, 0, 0, 0}, {3, 2, 0, 0}, {3, 2, 0, 5}, {3, 2, 4, 0}, {0, 0, 2, 2}}) {
                const SImage src = image(w, h, std::vector<double>(std::size_t(w * h), 0.5));
                SImage dst = image(dw, dh);
                // Only the 0 × 0 to 2 × 2 case has pixels to compare below; where the destination
                // has a zero side, the check is that process() still returns true.
                EXPECT_TRUE(m.make(straight)->process(dst, src));
                for (int x = 0; x < dw; ++x)
                    for (int y = 0; y < dh; ++y)
                        EXPECT_EQ(dst.planes[kRed][x][y], w ? 0.5 : 0.0) << m.name << " " << w << "x" << h;
            }
}

namespace {

// Lines of 128 give infinite and NaN coefficients (see the interpolator tests).
struct SPicture {
    int width, height;
    bool wild;  // also NaN, infinities and values beyond [0, 1], which no import gives
};

const SPicture kPictures[] = {{1, 9, false}, {9, 1, false},   {1, 1, false},   {2, 2, false},
                              {3, 3, false}, {5, 4, false},   {4, 7, false},   {40, 30, false},
                              {6, 5, true},  {1, 128, false}, {128, 1, false}, {128, 2, true}};
const double kFactors[] = {0.5, 1.0, 1.5, 2.0, 3.0};

// Mostly 8-bit imports, some arbitrary doubles, 0 and 1 exactly.
SImage picture(const SPicture& p) {
    SImage im = image(p.width, p.height);
    // Each picture gets its own seed, since the heights are all below 1000: 40 × 30 gives 40030
    // before the multiplication. The noise covers planes 0 to 2, so the markers stay.
    fillNoise(im, {0x9E3779B97F4A7C15ull * std::uint64_t(p.width * 1000 + p.height + p.wild), true, p.wild ? 5 : 0});
    return im;
}

}  // namespace

class FastEqualsStraight : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(FastEqualsStraight, ByteForByte) {
    const SMethod& m = kMethods[std::get<0>(GetParam())];
    const SPicture& p = kPictures[std::get<1>(GetParam())];
    const double factor = kFactors[std::get<2>(GetParam())];
    const SImage src = picture(p);
    // The cast truncates: 1.5 × 9 becomes 13, and 0.5 × 1 becomes 0, so pictures with a side of 1
    // also cover an empty destination.
    const int dw = int(factor * p.width), dh = int(factor * p.height);
    SImage fast = image(dw, dh), straight = image(dw, dh);
    testing_support::CLogCapture log;
    // Runs both conversions and compares their return values with each other. Each writes its own
    // image, so their order does not matter.
    EXPECT_EQ(m.make(false)->process(fast, src), m.make(true)->process(straight, src));
    for (int k = 0; k < kPlaneCount; ++k)
        EXPECT_TRUE(sameBytes(fast.planes[k], straight.planes[k])) << "plane " << k;
}

// Gives 3 × 12 × 5 = 180 cases; std::size lets rows added to the tables join by themselves. Test
// names must be unique, so each holds all that tells the cases apart, as in
// "Lagrange_6x5_wild_x1_5".
INSTANTIATE_TEST_SUITE_P(Table, FastEqualsStraight,
                         ::testing::Combine(::testing::Range(0, int(std::size(kMethods))),
                                            ::testing::Range(0, int(std::size(kPictures))),
                                            ::testing::Range(0, int(std::size(kFactors)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int, int>>& test) {
                             const SPicture& p = kPictures[std::get<1>(test.param)];
                             return std::string(kMethods[std::get<0>(test.param)].name) + "_" +
                                    caseName(p.width, p.height, p.wild, kFactors[std::get<2>(test.param)]);
                         });
