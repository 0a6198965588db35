/*
 * Pins the picture quality figures first to values worked out by hand, then to those of
 * scikit-image. For the second part, the fixture saves pictures as PNG files, runs a Python helper
 * on them, and reads figures from its JSON output or a shrunk picture from the file it writes. The
 * C++ side works on the pictures in memory, so the comparison relies on PNG keeping every pixel
 * exactly.
 */
#include "quality/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "picture/picture.h"
#include "tests/support/support.h"

using quality::SPlane;
using quality::SRgbPicture;
using testing_support::CTempDir;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

// `assign` replaces the storage, so the list must hold exactly w × h values.
SPlane planeOf(int w, int h, std::initializer_list<double> values) {
    SPlane p(w, h);
    p.values.assign(values);
    return p;
}

SPlane constant(int w, int h, double v) {
    SPlane p(w, h);
    p.values.assign(p.values.size(), v);
    return p;
}

TEST(Metrics, LumaIsBt601OnTheStudioScale) {
    SRgbPicture p(4, 1);
    const std::uint8_t colours[4][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {10, 200, 30}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            p.at(x, 0)[c] = colours[x][c];
    const SPlane y = quality::luma(p);
    EXPECT_NEAR(y.at(0, 0), 16.0, 1e-12);
    EXPECT_NEAR(y.at(1, 0), 235.0, 1e-12);
    EXPECT_NEAR(y.at(2, 0), 16.0 + 65.481, 1e-12);
    // The terms are 10 × 65.481, 200 × 128.553 and 30 × 24.966. The three weights add up to 219,
    // which takes white to 16 + 219 = 235.
    EXPECT_NEAR(y.at(3, 0), 16.0 + (654.81 + 25710.6 + 748.98) / 255.0, 1e-12);
}

TEST(Metrics, PsnrUsesPeak255) {
    // One difference of 2 over four values: MSE 1.
    EXPECT_NEAR(quality::psnr(planeOf(2, 2, {0, 0, 0, 0}), planeOf(2, 2, {0, 0, 0, 2})), 10 * std::log10(65025.0),
                1e-12);
    // An error of 255 everywhere makes the MSE equal to the squared peak, 65025, and the logarithm
    // of 1 is 0. Equal planes have an MSE of 0 and give infinity.
    EXPECT_NEAR(quality::psnr(constant(3, 3, 0), constant(3, 3, 255)), 0.0, 1e-12);
    EXPECT_TRUE(std::isinf(quality::psnr(constant(3, 3, 7), constant(3, 3, 7))));
    EXPECT_THROW(quality::psnr(constant(3, 3, 0), constant(3, 2, 0)), std::invalid_argument);
}

TEST(Metrics, SsimOfConstantPlanesIsTheLuminanceTerm) {
    // Constant planes have no variance or covariance, so the other factor of SSIM is 1 and only
    // the means count: (22000 + 6.5025) / (22100 + 6.5025), about 0.9955.
    const double c1 = 2.55 * 2.55;
    EXPECT_NEAR(quality::ssim(constant(11, 11, 100), constant(11, 11, 110)),
                (2 * 100 * 110 + c1) / (100 * 100 + 110 * 110 + c1), 1e-12);
    EXPECT_NEAR(quality::ssim(constant(12, 15, 50), constant(12, 15, 50)), 1.0, 1e-12);
    // A side of 10 is too short for the 11 × 11 window, so there is no figure even for equal
    // planes.
    EXPECT_TRUE(std::isnan(quality::ssim(constant(10, 20, 1), constant(10, 20, 1))));
    EXPECT_THROW(quality::ssim(constant(11, 11, 0), constant(12, 11, 0)), std::invalid_argument);
}

TEST(Metrics, AreaShrinkRoundsHalfUpAndDropsTheSurplus) {
    SRgbPicture p(5, 3);  // 2 × 1 blocks of 2 × 2; column 4 and row 2 left out
    // The 99s would raise the averages if a surplus column or row were counted in.
    const int red[3][5] = {{0, 1, 0, 0, 99}, {1, 1, 0, 1, 99}, {99, 99, 99, 99, 99}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            p.at(x, y)[0] = std::uint8_t(red[y][x]);
    const SRgbPicture small = quality::areaShrink(p, 2);
    ASSERT_EQ(small.width, 2);
    ASSERT_EQ(small.height, 1);
    EXPECT_EQ(small.at(0, 0)[0], 1);  // 3 / 4 rounds to 1
    EXPECT_EQ(small.at(1, 0)[0], 0);  // 1 / 4 rounds to 0
    EXPECT_EQ(quality::areaShrink(p, 1).rgb, p.rgb);
}

// --- Against scikit-image ---

// A picture with edges, gradients and texture, so that every term of SSIM counts.
SRgbPicture scene(int w, int h) {
    SRgbPicture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* c = p.at(x, y);
            // Divides by w - 1, so the width must be at least 2.
            c[0] = std::uint8_t((x * 255) / (w - 1));
            c[1] = std::uint8_t(((x / 4 + y / 4) % 2) ? 200 : 40);
            c[2] = std::uint8_t(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
        }
    return p;
}

SRgbPicture noisy(const SRgbPicture& p) {
    SRgbPicture n = p;
    std::uint32_t state = 12345;
    for (std::uint8_t& v : n.rgb) {
        // The fixed start and unsigned wrap-around give the same noise on every run. The top byte
        // supplies d, which ranges from -20 to 20: for a byte of 200, 200 % 41 = 36 gives 16.
        state = state * 1664525u + 1013904223u;
        const int d = int(state >> 24) % 41 - 20;
        // Without the clamp, 250 + 16 would wrap to 10 in the byte.
        v = std::uint8_t(std::clamp(int(v) + d, 0, 255));
    }
    return n;
}

// Each pixel comes from its upper right neighbour, so the picture moves one left and one down; the
// limited indices repeat the edge pixels. It must read from p, since s is overwritten on the way.
SRgbPicture shifted(const SRgbPicture& p) {
    SRgbPicture s = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                s.at(x, y)[c] = p.at(std::min(x + 1, p.width - 1), std::max(y - 1, 0))[c];
    return s;
}

class AgainstSkimage : public ::testing::Test {
protected:
    CTempDir dir;

    void SetUp() override { testing_support::initAllegroHeadless(); }

    std::string save(const SRgbPicture& p, const std::string& name) {
        BitmapPtr b(create_bitmap_ex(32, p.width, p.height));
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                putpixel(b.get(), x, y, makecol32(p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]));
        std::string path = dir.file(name);
        savePicture(path, b.get());
        return path;
    }

    static SRgbPicture load(const std::string& path) {
        BitmapPtr b = loadPicture(path);
        SRgbPicture p(b->w, b->h);
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                const int c = getpixel(b.get(), x, y);
                p.at(x, y)[0] = std::uint8_t(getr32(c));
                p.at(x, y)[1] = std::uint8_t(getg32(c));
                p.at(x, y)[2] = std::uint8_t(getb32(c));
            }
        return p;
    }

    // PELZO_PYTHON and PELZO_SKIMAGE_HELPER are macros that the build must define.
    static SRun helper(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELZO_PYTHON, PELZO_SKIMAGE_HELPER};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }
};

// The value of "key": in the `section` object of the helper's JSON; NaN for
// null (an infinite PSNR).
double field(const std::string& json, const std::string& section, const std::string& key) {
    // This is a plain text search, so the helper must write exactly one space after each colon.
    const std::size_t from = json.find("\"" + section + "\": {");
    const std::size_t at = from == std::string::npos ? from : json.find("\"" + key + "\": ", from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + section + "." + key + " in " + json);
    // The 4 skips two quotes, the colon and the space. std::stod then reads the number and ignores
    // the text after it.
    const std::string value = json.substr(at + key.size() + 4);
    return value.rfind("null", 0) == 0 ? std::nan("") : std::stod(value);
}

// JSON has no infinity, so the helper's null arrives here as NaN and must meet an infinite PSNR on
// our side.
void expectPsnr(double ours, double theirs, const std::string& what) {
    if (std::isnan(theirs))
        EXPECT_TRUE(std::isinf(ours)) << what;
    else
        EXPECT_NEAR(ours, theirs, 0.01) << what;
}

TEST_F(AgainstSkimage, SameFiguresOnIdenticalNoisyAndShiftedPictures) {
    const SRgbPicture reference = scene(64, 48);
    const std::string referencePath = save(reference, "reference.png");
    const struct {
        const char* name;
        SRgbPicture picture;
    } cases[] = {{"identical", reference}, {"noisy", noisy(reference)}, {"shifted", shifted(reference)}};
    for (const auto& c : cases) {
        const std::string path = save(c.picture, std::string(c.name) + ".png");
        for (const int border : {0, 3}) {
            const std::string what = std::string(c.name) + ", border " + std::to_string(border);
            const SRun run = helper({"figures", path, referencePath, std::to_string(border)});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const quality::SFigures f = quality::figures(c.picture, reference, border);
            expectPsnr(f.psnrY, field(run.out, "psnr", "y"), what + ", PSNR Y");
            EXPECT_NEAR(f.ssimY, field(run.out, "ssim", "y"), 1e-4) << what << ", SSIM Y";
            for (int k = 0; k < 3; ++k) {
                // Indexing the literal gives "r", "g" or "b", the helper's key for channel k.
                const std::string key(1, "rgb"[k]);
                std::string label = what;
                label += ", PSNR " + key;
                expectPsnr(f.psnrRgb[k], field(run.out, "psnr", key), label);
                EXPECT_NEAR(f.ssimRgb[k], field(run.out, "ssim", key), 1e-4) << what << ", SSIM " << key;
            }
        }
    }
}

TEST_F(AgainstSkimage, SameAreaShrink) {
    // Neither 37 nor 23 divides by 2, 3 or 4, so each factor leaves a surplus column and row. At 4
    // the result is 9 × 5.
    const SRgbPicture picture = noisy(scene(37, 23));
    const std::string path = save(picture, "odd.png");
    for (const int factor : {2, 3, 4}) {
        const std::string out = dir.file("small" + std::to_string(factor) + ".png");
        const SRun run = helper({"shrink", path, std::to_string(factor), out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const SRgbPicture theirs = load(out), ours = quality::areaShrink(picture, factor);
        ASSERT_EQ(ours.width, theirs.width) << factor;
        ASSERT_EQ(ours.height, theirs.height) << factor;
        EXPECT_EQ(ours.rgb, theirs.rgb) << factor;
    }
}

}  // namespace
