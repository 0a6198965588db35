/*
 * Checks the conversion between 32-bit Allegro bitmaps and planes of doubles, in both directions.
 * Importing multiplies a colour byte by 1/255; exporting multiplies by 255, truncates and clamps,
 * so a byte sent through both can come back one lower. The larger tests work out the expected
 * pixels by a plainer route, and the threaded, plane-by-plane and single-plane versions must then
 * match exactly, without tolerance. Tests that touch bitmaps use the fixture, which starts Allegro
 * first; the purely arithmetic ones do without it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/bitmap.h"
#include "image/hsv.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

namespace {

class Bitmap : public ::testing::Test {
protected:
    void SetUp() override { testing_support::initAllegroHeadless(); }
};

// The double nearest to 1/255, a little below the true quotient. 255 * K rounds to exactly 1.0,
// while 1 * K * 255 stays just under 1 and truncates to 0. The exact comparisons hold only if the
// import multiplies by this same double.
const double K = 0.00392156862745098;

}  // namespace

TEST_F(Bitmap, ImportsEachComponentTimesK) {
    BitmapPtr b(create_bitmap_ex(32, 1, 1));
    putpixel(b.get(), 0, 0, makecol32(255, 1, 128));
    const SImage image = imageFromSource(b.get());
    ASSERT_EQ(image.width, 1);
    ASSERT_EQ(image.height, 1);
    EXPECT_EQ(image.planes[kRed][0][0], 1.0);
    EXPECT_EQ(image.planes[kGreen][0][0], 1 * K);
    EXPECT_EQ(image.planes[kBlue][0][0], 128 * K);
    for (int k = kHue; k < kPlaneCount; ++k)
        EXPECT_EQ(image.planes[k][0][0], 0.0);
}

// Each red byte encodes its position as 10 * x + y, so pixel (2, 1) holds 21 and must land in
// planes[kRed][2][1]. Swapped columns and rows would show at once.
TEST_F(Bitmap, ImportReadsColumnsAndRowsInPlace) {
    BitmapPtr b(create_bitmap_ex(32, 3, 2));
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            putpixel(b.get(), x, y, makecol32(10 * x + y, 0, 0));
    const SImage image = imageFromSource(b.get());
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(image.planes[kRed][x][y], (10 * x + y) * K);
}

TEST_F(Bitmap, ImportRefusesAnythingButThirtyTwoBits) {
    BitmapPtr b(create_bitmap_ex(24, 1, 1));
    EXPECT_THROW(imageFromSource(b.get()), std::invalid_argument);
    EXPECT_THROW(imageFromSource(nullptr), std::invalid_argument);
}

// The product is truncated, so a byte survives only when rounding c * K to a double did not leave
// it below c / 255. That holds for 89 of the 256 bytes; the other 167 lose one.
TEST(ExportComponent, UnchangedCopiesFollowThe167And89Rule) {
    int unchanged = 0;
    for (int c = 0; c < 256; ++c) {
        const int back = exportComponent(c * K);
        EXPECT_TRUE(back == c || back == c - 1) << c;
        unchanged += back == c;
    }
    EXPECT_EQ(unchanged, 89);
    const int kept[] = {0, 35, 127, 133, 255};
    for (int c : kept)
        EXPECT_EQ(exportComponent(c * K), c);
    // Multiplying by a power of two is exact, so 1 * K and 128 * K carry K's own shortfall: 128 *
    // K * 255 lies just under 128 and becomes 127.
    EXPECT_EQ(exportComponent(1 * K), 0);
    EXPECT_EQ(exportComponent(128 * K), 127);
}

TEST(ExportComponent, TruncatesThenClamps) {
    // 254.9 / 255 must give 254, where rounding would give 255. Infinity and 1e300 need the clamp
    // before the conversion to int, since converting an out-of-range double is undefined, and NaN
    // has to end as 0.
    struct Case {
        double value;
        int component;
    } cases[] = {
        {0.999, 254}, {1.0, 255}, {1.5, 255}, {1e300, 255}, {INFINITY, 255},
        {-0.001, 0},  {-1.0, 0},  {NAN, 0},   {0.0, 0},     {254.9 / 255, 254},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportComponent(c.value), c.component) << c.value;
}

TEST_F(Bitmap, ExportPacksAtTheLibraryShiftsWithAlphaZero) {
    SImage image(2, 1);
    image.planes[kRed][0][0] = 1.0;
    image.planes[kGreen][0][0] = 0.999;
    image.planes[kBlue][0][0] = -0.2;
    // 1.5 * 255 is 382, or 0x17E, which needs nine bits; packed unclamped, the top bit would spill
    // into the neighbouring byte.
    image.planes[kRed][1][0] = 1.5;  // clamped: no bits reach green
    BitmapPtr b = exportResult(image, true);
    ASSERT_EQ(bitmap_color_depth(b.get()), 32);
    const int p = getpixel(b.get(), 0, 0);
    EXPECT_EQ(getr32(p), 255);
    EXPECT_EQ(getg32(p), 254);
    EXPECT_EQ(getb32(p), 0);
    EXPECT_EQ(geta32(p), 0);
    const int q = getpixel(b.get(), 1, 0);
    EXPECT_EQ(getr32(q), 255);
    EXPECT_EQ(getg32(q), 0);
    EXPECT_EQ(geta32(q), 0);
}

TEST_F(Bitmap, ExportFromHsvPlanes) {
    SImage image(1, 1);
    image.planes[kHue][0][0] = 0.0;
    image.planes[kSaturation][0][0] = 0.0;
    image.planes[kValue][0][0] = 1.0 / 255;  // times 255 inside: v = 1, grey 255
    BitmapPtr b = exportResult(image, false);
    const int p = getpixel(b.get(), 0, 0);
    EXPECT_EQ(getr32(p), 255);
    EXPECT_EQ(getb32(p), 255);
}

TEST_F(Bitmap, ExportOfAnEmptyImageAndOfOneTooLarge) {
    BitmapPtr empty = exportResult(SImage(0, 0), true);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->w, 0);
    // The size is set by hand, so no planes that large are allocated. 2^20 by 2^12 is 2^32 pixels,
    // 16 GiB at four bytes each, and the export has to refuse it before reading a plane.
    SImage wide;
    wide.width = 1 << 20;
    wide.height = 1 << 12;
    EXPECT_THROW(exportResult(wide, true), std::length_error);
}

TEST(ExportComponent, EqualsTheExtendedProductTruncated) {
    // The reference compares with 255 before the cast, so the conversion to int cannot overflow.
    auto straight = [](double v) {
        const long double p = (long double)v * 255.0L;
        const long double t = p < 0 ? 0 : p;
        return t >= 255 ? 255 : int(t);
    };
    std::vector<double> values;
    // Takes eight values from c * K upwards, one representable step at a time, and eight just
    // below it, where a product rounded differently would truncate to another integer.
    for (int c = 0; c < 256; ++c)
        for (double v = c * K, i = 0; i < 8; ++i, v = std::nextafter(v, 2.0)) {
            values.push_back(v);
            values.push_back(std::nextafter(c * K, -1.0) - i * 1e-17);
        }
    for (int n = 0; n <= 255; ++n)  // values whose product lands on or next to a whole number
        for (double v = n / 255.0, i = 0; i < 4; ++i, v = std::nextafter(v, -1.0))
            values.push_back(v);
    // Unsigned arithmetic wraps modulo 2^32, so each run sees the same sequence. The scaling
    // spreads it over -0.1 to 1.1, past both clamps.
    for (unsigned seed = 1, i = 0; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(double(seed) / 4294967296.0 * 1.2 - 0.1);
    }
    for (double v : values)
        ASSERT_EQ(exportComponent(v), straight(v)) << std::hexfloat << v;
}

// The strips go to the line runner: every pixel as the one-pixel reading
// gives it, for any thread count, both ways and from both kinds of planes.
TEST_F(Bitmap, ImportAndExportAreThePixelByPixelReadingForAnyThreadCount) {
    const int w = 70, h = 300;  // strips of 16 columns and one of 6; two row tiles and a short one
    BitmapPtr source(create_bitmap_ex(32, w, h));
    SImage planes(w, h);
    unsigned seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            putpixel(source.get(), x, y, makecol32(int(next() >> 24), int(next() >> 24), int(next() >> 24)));
            // The generator's low bit flips with every draw. A pixel takes 15 draws and a column
            // has 300 pixels, so the choice depends on the row alone: even rows get stored
            // components in all six planes, odd rows get values from -0.1 to 1.1. Changing h or
            // the draws per pixel changes this pattern.
            for (int k = 0; k < kPlaneCount; ++k)  // copies of stored components, and values between
                planes.planes[k][x][y] = next() % 2 ? int(next() >> 24) * K : double(next()) / 4294967296.0 * 1.2 - 0.1;
        }
    for (const bool rgb : {true, false}) {
        std::vector<int> want;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int r, g, b;
                if (rgb) {
                    r = exportComponent(planes.planes[kRed][x][y]);
                    g = exportComponent(planes.planes[kGreen][x][y]);
                    b = exportComponent(planes.planes[kBlue][x][y]);
                } else {
                    // The HSV planes hold their values divided by 255, hence the scaling. Since
                    // they reach about 1.1, hsvToRgb can return far more than 255 or less than 0,
                    // so the clamp must come before makecol32 packs the result.
                    hsvToRgb(planes.planes[kHue][x][y] * 255, planes.planes[kSaturation][x][y] * 255,
                             planes.planes[kValue][x][y] * 255, r, g, b);
                    r = std::min(255, std::max(0, r));
                    g = std::min(255, std::max(0, g));
                    b = std::min(255, std::max(0, b));
                }
                want.push_back(makecol32(r, g, b));
            }
        for (const int threads : {1, 3, 7}) {
            testing_support::SLineThreads use(threads);
            BitmapPtr out = exportResult(planes, rgb);
            std::vector<int> got;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    got.push_back(getpixel(out.get(), x, y));
            ASSERT_EQ(got, want) << threads << " threads, rgb " << rgb;
        }
    }
    for (const int threads : {1, 3, 7}) {
        testing_support::SLineThreads use(threads);
        const SImage image = imageFromSource(source.get());
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const int p = getpixel(source.get(), x, y);
                ASSERT_EQ(image.planes[kRed][x][y], getr32(p) * K) << threads;
                ASSERT_EQ(image.planes[kGreen][x][y], getg32(p) * K) << threads;
                ASSERT_EQ(image.planes[kBlue][x][y], getb32(p) * K) << threads;
            }
    }
}

// The result made plane by plane, whole or in tiles from a last pass, is
// exportResult's, and what no plane gave is 0; a plane is empty only when
// every value it held was 0.
TEST_F(Bitmap, ChannelsMadePlaneByPlaneAreTheWholeExport) {
    const int w = 37, h = 21;
    SImage image(w, h);
    const double values[] = {0.0, -0.0, 1e-300, K, 128 * K, 0.999, 1.0, 2.0, -1.0, std::nan("")};
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            image.planes[kRed][x][y] = values[std::size_t(x * 7 + y) % std::size(values)];
            // Blue has a single nonzero value, 1e-300 at (3, 5); the -0.0 elsewhere compares equal
            // to zero. That one pixel, outside the tile below, decides allZero(kBlue).
            image.planes[kBlue][x][y] = x == 3 && y == 5 ? 1e-300 : -0.0;
        }
    const BitmapPtr whole = exportResult(image, true);
    for (const bool tiles : {false, true}) {
        CChannelExport out(w, h);
        for (const int k : {kBlue, kRed}) {  // green never comes
            if (!tiles) {
                out.exportPlane(k, image.planes[k]);
                continue;
            }
            SLayer into = out.planeInto(k);
            ASSERT_TRUE(into.sink());
            // A row-major tile of 5 x 4, and the rest column by column.
            std::vector<double> tile;
            for (int y = 2; y < 6; ++y)
                for (int x = 10; x < 15; ++x)
                    tile.push_back(image.planes[k][x][y]);
            // The last two arguments are the distances between neighbours in x and in y. The tile
            // is row-major and five wide, so pixel (10 + i, 2 + j) is tile[i + 5 * j].
            putValues(into, 10, 2, 5, 4, tile.data(), 1, 5);
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    if (!(x >= 10 && x < 15 && y >= 2 && y < 6))
                        putValues(into, x, y, 1, 1, &image.planes[k][x][y], 0, 0);
        }
        EXPECT_FALSE(out.allZero(kRed));
        EXPECT_TRUE(out.allZero(kGreen));
        EXPECT_FALSE(out.allZero(kBlue)) << "1e-300 exports as 0 but is not 0";
        const BitmapPtr made = out.take();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(getpixel(made.get(), x, y), getpixel(whole.get(), x, y)) << x << "," << y << " " << tiles;
    }
    // Without a sink the values land in the layer itself.
    SLayer plain(3, 2);
    const double two[] = {0.25, 0.5};
    putValues(plain, 1, 0, 1, 2, two, 0, 1);
    EXPECT_EQ(plain[1][1], 0.5);
    EXPECT_EQ(plain[0][0], 0.0);
}

TEST_F(Bitmap, APlaneFromTheSourceIsTheImportsPlane) {
    BitmapPtr b(create_bitmap_ex(32, 5, 3));
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 3; ++y)
            putpixel(b.get(), x, y, makecol32(x * 50, y * 90 + 1, 255 - x - y));
    const SImage image = imageFromSource(b.get());
    for (int k = kRed; k <= kBlue; ++k) {
        const SLayer plane = planeFromSource(b.get(), k);
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(plane[x][y], image.planes[k][x][y]);
    }
}
