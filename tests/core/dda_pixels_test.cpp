// DDA's pixel path against its planes (import, process, export), which stay
// the oracle: the same bytes and the same log lines for every size, factor
// and thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "image/bitmap.h"
#include "methods/dda/dda.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using testing_support::CLogCapture;

namespace {

// Equality below is exact, so this must be the same double the import multiplies bytes by.
const double K = 1.0 / 255.0;

// Every byte in every component, and noise in the fourth byte, which the
// result must not keep.
BitmapPtr noise(int w, int h) {
    BitmapPtr b = createBitmap32(w, h);
    std::uint32_t state = 12345u + std::uint32_t(w * 31 + h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            // Written as a raw word, because makecol32 would leave the fourth byte zero. The pixel
            // index times 0x010101 repeats a small index in the three low bytes, so index 2 flips
            // bits with 0x020202.
            reinterpret_cast<std::uint32_t*>(b->line[y])[x] = state ^ std::uint32_t(x + y * w) * 0x010101u;
        }
    return b;
}

// Builds the byte table the pixel path applies to each component. With exported set, levels must
// give what import followed by export gives, 127 for 128 for example; otherwise bytes pass
// unchanged. The shifts follow the order kRed, kGreen, kBlue, since the test indexes them by plane
// number.
SPixelFormat allegroFormat(bool exported) {
    SPixelFormat f;
    f.shifts[0] = _rgb_r_shift_32;
    f.shifts[1] = _rgb_g_shift_32;
    f.shifts[2] = _rgb_b_shift_32;
    for (int b = 0; b < 256; ++b)
        f.levels[b] = std::uint8_t(exported ? copiedComponent(b) : b);
    return f;
}

struct SZoomed {
    bool ok = false;
    std::string log;
    SImage planes;  // the planes' way only
    BitmapPtr picture;
};

SZoomed byPlanes(BITMAP* source, int w, int h, bool exported = true) {
    SZoomed z;
    const SImage imported = imageFromSource(source);
    z.planes = SImage(w, h);
    {
        // The capture outlives the method object, so the text read afterwards includes the
        // destructor's line. Import and export stay outside the capture and cannot add lines to
        // the comparison.
        CLogCapture log;
        {
            CDdaMethod dda;
            z.ok = dda.process(z.planes, imported);
        }
        z.log = log.out.str();
    }
    if (exported)
        z.picture = exportResult(z.planes, true);
    return z;
}

SZoomed byPixels(BITMAP* source, int w, int h, const SPixelFormat& format) {
    SZoomed z;
    z.picture = createBitmap32(w, h);
    // Garbage, so that a pixel the path leaves alone shows.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<std::uint32_t*>(z.picture->line[y])[x] = 0xA5A5A5A5u;
    CLogCapture log;
    z.ok = ddaZoomPixels(SSourceRows{source->w, source->h, source->line}, SPixelRows{w, h, z.picture->line}, format);
    z.log = log.out.str();
    return z;
}

std::uint32_t at(BITMAP* b, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(b->line[y])[x];
}

struct SCase {
    const char* what;
    int sw, sh, dw, dh;
};

// Sizes are source width and height, then destination. Steps quoted in the names are thousandths
// of a source pixel per destination pixel, truncated: 2 to 3 columns gives 2000 / 3 = 666, and 2
// to 5 gives 400.
const SCase kCases[] = {
    {"x1: a copy", 5, 4, 5, 4},
    {"x2", 7, 5, 14, 10},
    {"x3 wraps a column and a row", 4, 2, 12, 6},
    {"x3 on 1000 columns emits 3004 a row", 1000, 3, 3000, 9},
    {"x1.5 on 2x2 (step 666)", 2, 2, 3, 3},
    {"x4/3 on 3x3 (step 750)", 3, 3, 4, 4},
    {"x1.75 leaves the last row unwritten", 3, 20, 5, 35},
    {"x2.5 (step 400)", 2, 1, 5, 2},
    {"x7", 3, 3, 21, 21},
    {"x0.5 keeps every other", 6, 4, 3, 2},
    {"x0.3", 37, 23, 11, 6},
    {"x0.1 down to one pixel", 12, 15, 1, 1},
    {"1 x n, x2", 1, 9, 2, 18},
    {"1 x n, x1", 1, 7, 1, 7},
    {"n x 1, x3", 9, 1, 27, 3},
    {"n x 1 to 1 x 1", 9, 1, 1, 1},
    {"x1.75 on 130x90", 130, 90, 227, 157},
    {"x0.66 on 200x150", 200, 150, 132, 99},
    {"x3 on 7x300", 7, 300, 21, 900},
    {"step 0: x1000 is refused", 1, 1, 1000, 2},
};

class DdaPixels : public ::testing::Test {
protected:
    void SetUp() override { testing_support::initAllegroHeadless(); }
};

}  // namespace

TEST_F(DdaPixels, GiveThePlanesBytesAndLinesForAnySizeAndThreadCount) {
    const SPixelFormat exported = allegroFormat(true), copied = allegroFormat(false);
    for (const SCase& c : kCases) {
        const BitmapPtr source = noise(c.sw, c.sh);
        const SZoomed want = byPlanes(source.get(), c.dw, c.dh);
        for (const int threads : {1, 3, 15}) {
            testing_support::SLineThreads use(threads);
            const std::string where = std::string(c.what) + ", " + std::to_string(threads) + " threads";
            const SZoomed got = byPixels(source.get(), c.dw, c.dh, exported);
            EXPECT_EQ(got.ok, want.ok) << where;
            // ddaZoomPixels runs without a method object, so the constructor and destructor lines
            // are added here; the lines between them must come from the pixel path itself.
            EXPECT_EQ("CDdaMethod\n" + got.log + "~CDdaMethod\n", want.log) << where;
            // Copied as they are, the bytes give back the plane values exactly.
            const SZoomed raw = byPixels(source.get(), c.dw, c.dh, copied);
            for (int y = 0; y < c.dh; ++y)
                for (int x = 0; x < c.dw; ++x) {
                    // This runs for the refused size as well. Its planes stay zero, so the pixel
                    // path has to clear a non-empty destination even when it returns false, or the
                    // garbage fill shows.
                    ASSERT_EQ(at(got.picture.get(), x, y), at(want.picture.get(), x, y))
                        << where << " at " << x << "," << y;
                    // Bytes 127 and 128 both export as 127, so the exported picture alone can hide
                    // a pixel taken from the wrong source. The unconverted bytes cannot: times K
                    // they must equal the plane values.
                    for (int k = kRed; k <= kBlue; ++k)
                        ASSERT_EQ(double((at(raw.picture.get(), x, y) >> copied.shifts[k]) & 0xFF) * K,
                                  want.planes.planes[k][x][y])
                            << where << " at " << x << "," << y << " plane " << k;
                    ASSERT_EQ(at(raw.picture.get(), x, y) >> 24 & 0xFF, 0u) << where << ": the fourth byte";
                }
        }
    }
}

TEST_F(DdaPixels, AnEmptySideIsRefusedAsThePlanesRefuseIt) {
    // Past an empty side nothing is the destination's: the row stays as it was.
    const BitmapPtr source = noise(4, 2);
    // Eight pixels of four bytes, the width of the first empty shape. That shape has columns but
    // no rows; the second has one row without columns.
    unsigned char row[32];
    std::fill_n(row, sizeof row, 0x5A);
    unsigned char* rows[] = {row};
    for (const SPixelRows& empty : {SPixelRows{8, 0, rows}, SPixelRows{0, 1, rows}}) {
        const SZoomed want = byPlanes(source.get(), empty.width, empty.height, false);
        CLogCapture log;
        EXPECT_FALSE(ddaZoomPixels(SSourceRows{4, 2, source->line}, empty, allegroFormat(true)));
        EXPECT_FALSE(want.ok);
        EXPECT_EQ("CDdaMethod\n" + log.out.str() + "~CDdaMethod\n", want.log);
        EXPECT_EQ(std::count(row, row + sizeof row, 0x5A), 32);
    }
}
