/*
 * Checks how the polynomial methods are wired into the program: their rows in the method table,
 * their tables in the run's memory estimate, and a whole zoom by the pelzo binary. The last test
 * repeats that zoom in process through imageFromSource, CLagrangeMethod and exportResult, and
 * compares the two results pixel by pixel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "image/bitmap.h"
#include "methods/poly/poly_method.h"
#include "methods/registry.h"
#include "picture/picture.h"
#include "run/pipeline.h"
#include "tests/support/support.h"

// The three rows of the method table and a zoom through the pelzo tool.

TEST(PolyRows, FollowDdaInTheTable) {
    const struct {
        const char *maker, *name, *constructed;
    } rows[] = {
        {"CPolyMaker", "Polynomial", "CPolyMethod"},
        {"CAdvPolyMaker", "Advanced Polynomial", "CAdvPolyMethod"},
        {"CLagrangeMaker", "Lagrange", "CLagrangeMethod"},
    };
    // Rows 1 to 3 are indexed below, so a shorter table must stop the test here.
    ASSERT_GE(methodTable().size(), 4u);
    EXPECT_STREQ(methodTable()[0].name, "DDA");
    for (int i = 0; i < 3; ++i) {
        const SMethodRow& row = methodTable()[std::size_t(i) + 1];
        EXPECT_STREQ(row.maker, rows[i].maker);
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_EQ(findMethod(rows[i].name), i + 1);
        testing_support::CLogCapture log;
        EXPECT_STREQ(makeMethod(row)->getName(), rows[i].name);
        // The temporary method is destroyed with the statement above, so its destructor line is
        // already in the log.
        EXPECT_EQ(log.out.str(), std::string(rows[i].maker) + "::makeMethod\n" + rows[i].constructed + "\n~" +
                                     rows[i].constructed + "\n");
    }
}

// A 5000-sample line takes a gigabyte of tables (1.0 GB measured for
// Polynomial at x2): the run's memory check counts them from the row.
TEST(PolyRows, CountTheirTablesInTheRunsMemory) {
    const SSize line{5000, 1}, zoomed{10000, 2};
    for (const char* name : {"Polynomial", "Advanced Polynomial", "Lagrange"}) {
        const std::size_t bytes = scratchBytes(methodTable()[std::size_t(findMethod(name))], line, zoomed);
        EXPECT_GE(bytes, std::size_t(1000) << 20) << name;
        EXPECT_LE(bytes, std::size_t(1400) << 20) << name;
        // Strictly greater, because the run holds the pictures as well as the method's tables.
        EXPECT_GT(estimateRun(line, zoomed, 0, bytes).resident, bytes) << name;
    }
    EXPECT_EQ(scratchBytes(methodTable()[0], line, zoomed), 0u) << "DDA holds nothing of its own";
}

TEST(PolyRows, PelzoZoomShowsTheDotsAndWritesTheMethodsResult) {
    testing_support::initAllegroHeadless();
    testing_support::CTempDir dir;
    BitmapPtr b(create_bitmap_ex(32, 4, 3));
    // All three formulas stay within a byte: red ends at 182, green goes down to 75 and blue
    // reaches 222.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            putpixel(b.get(), x, y, makecol32(x * 60 + y, 255 - y * 90, (x * y * 37) % 256));
    const std::string in = dir.file("in.png"), out = dir.file("out.png");
    savePicture(in, b.get());

    const testing_support::SRun run =
        testing_support::runProgram({PELZO_BIN, "zoom", "-m", "Lagrange", "-s", "2", in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 4 source columns and 6 destination rows: 10 dots per plane.
    EXPECT_EQ(run.err,
              "CLagrangeMaker::makeMethod\nCLagrangeMethod\nLagrange Interpolation\n"
              "Processing Red Layer..........Done.\nProcessing Green Layer..........Done.\n"
              "Processing Blue Layer..........Done.\n~CLagrangeMethod\n");
    // Progress goes to standard error, which leaves standard output empty.
    EXPECT_EQ(run.out, "");

    const SImage source = imageFromSource(b.get());
    SImage destination(8, 6);
    {
        testing_support::CLogCapture log;
        CLagrangeMethod().process(destination, source);
    }
    const BitmapPtr expected = exportResult(destination, true);
    const BitmapPtr written = loadPicture(out);
    // A wrong size stops the test before the pixel loop.
    ASSERT_EQ(written->w, 8);
    ASSERT_EQ(written->h, 6);
    // The mask leaves out the top byte, so just the three colour bytes are compared.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(getpixel(written.get(), x, y) & 0xFFFFFF, getpixel(expected.get(), x, y) & 0xFFFFFF)
                << x << "," << y;
}
