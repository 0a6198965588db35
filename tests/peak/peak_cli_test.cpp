// pelzo with "Edge scale", "Diffs" and "Peaks", end to end.

#include <gtest/gtest.h>

#include "picture/picture.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::fileExists;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

// Each test draws a small grey picture with writeSource, runs the real program on it as a child
// process through pelzo, and reads the written file back with pixels. Files go into dir, which is
// new for each test.
class PeakCli : public ::testing::Test {
protected:
    CTempDir dir;

    // Runs before each test body, because writeSource and pixels work on Allegro bitmaps in this
    // process.
    void SetUp() override { testing_support::initAllegroHeadless(); }

    // Every row (0, 0, 255, 255) in each component, h rows; or w × h of one grey.
    std::string writeSource(const std::string& name, int w, int h, bool edge) {
        BitmapPtr b(create_bitmap_ex(32, w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = edge ? (x < 2 ? 0 : 255) : 128;
                putpixel(b.get(), x, y, makecol32(v, v, v));
            }
        std::string path = dir.file(name);
        savePicture(path, b.get());
        return path;
    }

    SRun pelzo(const std::vector<std::string>& args) {
        // The program's path comes first, as argv[0]; the caller's arguments follow it.
        std::vector<std::string> argv{PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }

    // Component c of every pixel, row by row.
    std::vector<std::vector<int>> pixels(const std::string& path) {
        BitmapPtr b = loadPicture(path);
        std::vector<std::vector<int>> rows(b->h, std::vector<int>(b->w));
        // Only red is read: the sources are grey, so the expected maps are given as one value per
        // pixel.
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x)
                rows[y][x] = getr32(getpixel(b.get(), x, y));
        return rows;
    }
};

}  // namespace

// On the 4 x 3 source the step from 0 to 255 lies between columns 1 and 2. "Diffs" marks column 1,
// the pixel before the step, while "Peaks" marks the border and leaves the two inner pixels 0.
TEST_F(PeakCli, MapsAtFactorOneAndNothingAtTwo) {
    const std::string input = writeSource("in.png", 4, 3, true);
    struct Case {
        const char* method;
        std::vector<std::vector<int>> want;
    } cases[] = {
        {"Diffs", {{0, 255, 0, 0}, {0, 255, 0, 0}, {0, 255, 0, 0}}},
        {"Peaks", {{255, 255, 255, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}}},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file(std::string(c.method) + ".png");
        SRun run = pelzo({"zoom", "-m", c.method, "-s", "1", input, out});
        ASSERT_EQ(run.exitCode, 0) << c.method << "\n" << run.err;
        EXPECT_EQ(pixels(out), c.want) << c.method;

        // A name of its own, so that the file left by the successful run cannot be mistaken for
        // output of this one.
        const std::string refused = dir.file(std::string(c.method) + "2.png");
        // Factor 2 asks for 8 x 6 pixels while the map stays 4 x 3, so the export refuses and the
        // run must end without a file.
        run = pelzo({"zoom", "-m", c.method, "-s", "2", input, refused});
        EXPECT_EQ(run.exitCode, 1) << c.method;
        EXPECT_NE(run.err.find("exportImg() 2: source and destination dimensions not equal."), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(std::string("pelzo: ") + c.method + " gave no result"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fileExists(refused)) << c.method;
    }
}

TEST_F(PeakCli, EdgeScaleAtTwoAlsoOnOnePixelAndOneLine) {
    // The first three sizes lack a neighbour in one or both directions; 3 x 4 is the ordinary
    // case.
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {1, 5}, {6, 1}, {3, 4}};
    for (const Case& c : cases) {
        const std::string input = writeSource("grey.bmp", c.w, c.h, false);
        // Both files are overwritten in each round. The sizes all differ, so a stale output would
        // fail the comparison below.
        const std::string out = dir.file("out.bmp");
        const SRun run = pelzo({"zoom", "-q", "-m", "Edge scale", "-s", "2", input, out});
        ASSERT_EQ(run.exitCode, 0) << c.w << "x" << c.h << "\n" << run.err;
        // 128 imports as 128/255 and comes back as 127, unchanged by the blends.
        EXPECT_EQ(pixels(out), std::vector<std::vector<int>>(2 * c.h, std::vector<int>(2 * c.w, 127)));
    }
    const std::string input = writeSource("one.bmp", 1, 1, false);
    // 1 x 1 at 0.3 leaves no whole pixel on either side.
    const SRun run = pelzo({"zoom", "-m", "Edge scale", "-s", "0.3", input, dir.file("none.bmp")});
    EXPECT_EQ(run.exitCode, 1);
    // pelzo refuses an empty result before the method runs.
    EXPECT_NE(run.err.find("becomes 0 x 0 pixels; nothing written"), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(dir.file("none.bmp")));
}
