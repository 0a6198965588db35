/*
 * Checks the plane of doubles that holds image data, the six-plane image built from it, the HSV to
 * RGB conversion, and the arena that recycles plane memory. A plane is addressed by column first,
 * starts zero-filled and owns its storage. While an arena scope is alive, a large plane that was
 * written goes to the arena on destruction and can serve the next plane of the same size, which
 * must again read as zero. The arena tests therefore depend on the order in which planes are
 * written and destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image/hsv.h"
#include "image/layer.h"
#include "schedule/arena.h"

TEST(Layer, IsZeroFilledAndIndexedColumnRow) {
    SLayer layer(3, 2);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(layer[x][y], 0.0);
    layer[2][1] = 0.5;
    layer[0][1] = 0.25;
    EXPECT_EQ(layer[2][1], 0.5);
    EXPECT_EQ(layer[0][1], 0.25);
    EXPECT_EQ(layer[1][1], 0.0);
    EXPECT_EQ(layer[2][0], 0.0);
}

TEST(Layer, RejectsSizesItCannotHold) {
    EXPECT_THROW(SLayer(-1, 3), std::length_error);
    EXPECT_THROW(SLayer(3, -1), std::length_error);
    EXPECT_NO_THROW(SLayer(0, 0));
    EXPECT_NO_THROW(SLayer(0, 5));
}

TEST(Image, HasSixPlanesOfItsSize) {
    SImage image(1, 1);
    for (const SLayer& plane : image.planes) {
        EXPECT_EQ(plane.width, 1);
        EXPECT_EQ(plane.height, 1);
        EXPECT_EQ(plane[0][0], 0.0);
    }
}

TEST(Image, CopiesAreDeepAndSelfAssignmentKeepsValues) {
    SImage a(2, 2);
    a.planes[kGreen][1][0] = 0.75;
    SImage b = a;
    b.planes[kGreen][1][0] = 0.125;
    EXPECT_EQ(a.planes[kGreen][1][0], 0.75);

    // Starts with another shape, so assignment has to replace the sizes and storage of the planes
    // too, not just copy values.
    SImage c(5, 1);
    c = a;
    EXPECT_EQ(c.width, 2);
    EXPECT_EQ(c.planes[kBlue].height, 2);
    c.planes[kGreen][1][0] = 0.5;
    EXPECT_EQ(a.planes[kGreen][1][0], 0.75);

    // Self-assignment must not free the storage it is about to copy from.
    SImage& alias = a;
    a = alias;
    EXPECT_EQ(a.planes[kGreen][1][0], 0.75);
    EXPECT_EQ(a.width, 2);
}

// Six planes of eight-byte doubles make 48 bytes a pixel, so 2 by 3 is 288. The last size needs
// about 1.9e20 bytes, more than 64 bits can hold, and a wrapped result could look small enough to
// allocate.
TEST(Image, BytesSaturateInsteadOfWrapping) {
    EXPECT_EQ(imageBytes(2, 3), 2u * 3u * 48u);
    EXPECT_EQ(imageBytes(0, 3), 0u);
    EXPECT_EQ(imageBytes(-4, 3), 0u);
    EXPECT_GT(imageBytes(2000000000, 2000000000), std::size_t(1) << 60);
}

TEST(HsvToRgb, FollowsTheSixSectors) {
    // Hue is in degrees, saturation and value run from 0 to 1, and results are truncated. For hue
    // 30 at saturation 0.5 the lowest component is 255 * 0.5 = 127.5, hence 127.
    struct Case {
        double h, s, v;
        int r, g, b;
    } cases[] = {
        {0, 0, 0.5, 127, 127, 127},                            // grey: trunc(127.5)
        {0, 1, 1, 255, 0, 0},        {60, 1, 1, 255, 255, 0},  // sector 1 starts at F = 0: q = V
        {120, 1, 1, 0, 255, 0},      {180, 1, 1, 0, 255, 255}, {240, 1, 1, 0, 0, 255},
        {300, 1, 1, 255, 0, 255},    {-60, 1, 1, 255, 0, 255},  // negative hue wraps once
        {720, 1, 1, 255, 0, 0},                                 // fmod
        {30, 0.5, 1, 255, 191, 127},                            // t = 255 × (1 − 0.5 × 0.5)
    };
    for (const Case& c : cases) {
        int r, g, b;
        hsvToRgb(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(r, c.r) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(g, c.g) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(b, c.b) << c.h << "," << c.s << "," << c.v;
    }
}

TEST(HsvToRgb, SurvivesValuesOutOfRange) {
    struct Case {
        double h, s, v;
        int r, g, b;
    };
    // The last row is -120 plus whole turns, which is 240 degrees, so blue.
    const Case cases[] = {
        {NAN, 1, 1, 255, 0, 0},                 // no hue reads as red
        {1e300, 1, 1e300, INT_MAX, 0, 0},       // saturates instead of overflowing
        {0, 0, NAN, 0, 0, 0},                   // grey of no value is black
        {-1e300, 1, 1, 255, 0, 0},              // ends, far below zero
        {-720.0 * 1e9 - 120, 1, 1, 0, 0, 255},  // and keeps the hue there
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output left unset fails.
        int r = -1, g = -1, b = -1;
        hsvToRgb(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(r, c.r) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(g, c.g) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(b, c.b) << c.h << "," << c.s << "," << c.v;
    }
}

namespace {

// A plane large enough to have pages of its own (2 MiB), written whole.
SLayer writtenPlane(int width = 512, int height = 512, double value = 0.5) {
    SLayer plane(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            plane[x][y] = value;
    return plane;
}

bool allZero(const SLayer& plane) {
    for (int x = 0; x < plane.width; ++x)
        for (int y = 0; y < plane.height; ++y)
            if (plane[x][y] != 0)
                return false;
    return true;
}

}  // namespace

TEST(Arena, AReleasedPlaneIsHandedOutAgainZeroFilled) {
    pelzo::CPlaneArena arena;
    const pelzo::CArenaScope scope(arena);
    // Outlives the plane it points into; it is only compared as an address, never read through.
    const double* first;
    {
        const SLayer plane = writtenPlane();
        first = plane[0];
    }
    EXPECT_EQ(arena.heldBytes(), std::size_t(512) * 512 * sizeof(double));
    const SLayer again(512, 512);
    EXPECT_EQ(again[0], first);
    EXPECT_TRUE(allZero(again));
    EXPECT_EQ(arena.mappedBlocks(), 1u);
    EXPECT_EQ(arena.heldBytes(), 0u);
}

TEST(Arena, HoldsOnlyWhatCannotRaiseThePeak) {
    pelzo::CPlaneArena arena;
    const pelzo::CArenaScope scope(arena);
    // A plane nobody wrote costs nothing: kept, it would when handed out again.
    { const SLayer untouched(512, 512); }
    EXPECT_EQ(arena.heldBytes(), 0u);
    // Another size gives back everything held before the system is asked.
    { const SLayer plane = writtenPlane(); }
    EXPECT_GT(arena.heldBytes(), 0u);
    { const SLayer other(512, 1024); }
    // The 4 MiB plane cannot use the held 2 MiB block, and being unwritten it is not kept either,
    // so nothing remains.
    EXPECT_EQ(arena.heldBytes(), 0u);
    // Small planes never come from the arena.
    { const SLayer small = writtenPlane(8, 8); }
    EXPECT_EQ(arena.heldBytes(), 0u);
    // What the next run cannot use at once goes back.
    const std::size_t plane = std::size_t(512) * 512 * sizeof(double);
    { const SLayer a = writtenPlane(), b = writtenPlane(); }
    EXPECT_EQ(arena.heldBytes(), 2 * plane);
    // The list counts blocks, not just sizes: one entry for this size keeps one of the two held
    // planes.
    arena.keepOnly({plane, 2 * plane});
    EXPECT_EQ(arena.heldBytes(), plane);
    arena.keepOnly({2 * plane});
    EXPECT_EQ(arena.heldBytes(), 0u);
}

TEST(Arena, PlanesOutliveTheirArenaAndNoScopeMeansNoArena) {
    SLayer kept;
    {
        pelzo::CPlaneArena arena;
        const pelzo::CArenaScope scope(arena);
        kept = writtenPlane();
    }
    EXPECT_EQ(kept[511][511], 0.5);
    // The arena is gone by now, so releasing this block must not touch it.
    kept = SLayer();
    pelzo::CPlaneArena unused;
    { const SLayer plane = writtenPlane(); }
    EXPECT_EQ(unused.heldBytes(), 0u);
    EXPECT_EQ(unused.mappedBlocks(), 0u);
}

TEST(Arena, ThreadsTakeAndGiveBackAtOnce) {
    pelzo::CPlaneArena arena;
    const pelzo::CArenaScope scope(arena);
    std::vector<std::thread> threads;
    threads.reserve(8);
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 20; ++i) {
                SLayer plane(512, 512);
                // Checked before writing: a reused block must arrive zeroed, whatever marks its
                // last user left.
                if (!allZero(plane))
                    ++wrong;
                plane[t][i] = 1.0;
                // A column is 512 doubles, 4096 bytes, so one write in each reaches across the
                // whole plane.
                for (int x = 0; x < 512; ++x)
                    plane[x][0] = double(t);
            }
        });
    // The workers must finish before wrong is read and before the arena goes out of scope.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
