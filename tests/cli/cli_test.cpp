#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::fileExists;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

struct SRgb {
    int r, g, b;
    bool operator==(const SRgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const SRgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// 4 × 2 source; each component either survives an unchanged copy (0, 35,
// 127, 133, 255) or comes back one lower (1 → 0, 128 → 127, 200 → 199).
const SRgb kSource[2][4] = {
    {{255, 0, 35}, {127, 133, 1}, {128, 255, 0}, {35, 35, 35}},
    {{0, 0, 0}, {200, 127, 133}, {255, 255, 255}, {1, 128, 200}},
};

SRgb afterCopy(const SRgb& c) {
    auto f = [](int v) {
        switch (v) {
        case 1: return 0;
        case 128: return 127;
        case 200: return 199;
        default: return v;
        }
    };
    return {f(c.r), f(c.g), f(c.b)};
}

class Cli : public ::testing::Test {
protected:
    CTempDir dir;

    void SetUp() override {
        testing_support::initAllegroHeadless();
        registerPictureFormats();
    }

    std::string writeSource(const std::string& name) {
        BitmapPtr b(create_bitmap_ex(32, 4, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                putpixel(b.get(), x, y, makecol32(kSource[y][x].r, kSource[y][x].g, kSource[y][x].b));
        const std::string path = dir.file(name);
        savePicture(path, b.get());
        return path;
    }

    static SRun pelzo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }
};

}  // namespace

TEST_F(Cli, DdaByThreeWrapsAroundInEveryFormat) {
    // 13 values a row and 7 rows: the surplus column 3 lands on column 0,
    // the surplus row 1 on row 0.
    const int columns[12] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
    const int rows[6] = {1, 0, 0, 0, 1, 1};
    for (const char* in : {"bmp", "pcx", "tga", "png", "lbm"}) {
        for (const char* out : {"bmp", "pcx", "tga", "png", "lbm"}) {
            const std::string input = writeSource(std::string("in.") + in);
            const std::string output = dir.file(std::string("out.") + out);
            const SRun run = pelzo({"zoom", "-m", "DDA", "-s", "3", input, output});
            ASSERT_EQ(run.exitCode, 0) << in << "->" << out << ": " << run.err;
            EXPECT_EQ(run.out, "");
            BitmapPtr result = loadPicture(output);
            ASSERT_EQ(result->w, 12);
            ASSERT_EQ(result->h, 6);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 12; ++x) {
                    const int p = getpixel(result.get(), x, y);
                    EXPECT_EQ((SRgb{getr32(p), getg32(p), getb32(p)}), afterCopy(kSource[rows[y]][columns[x]]))
                        << in << "->" << out << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(Cli, WrittenFilesAreOpaque) {
    const std::string input = writeSource("in.bmp");
    ASSERT_EQ(pelzo({"zoom", "-q", "-m", "0", "-s", "1", input, dir.file("o.png")}).exitCode, 0);
    ASSERT_EQ(pelzo({"zoom", "-q", "-m", "0", "-s", "1", input, dir.file("o.tga")}).exitCode, 0);
    const std::string png = testing_support::readFile(dir.file("o.png"));
    const std::string tga = testing_support::readFile(dir.file("o.tga"));
    ASSERT_GT(png.size(), 26u);
    ASSERT_GT(tga.size(), 18u);
    EXPECT_EQ(png[25], 2) << "PNG colour type: RGB, no alpha channel";
    EXPECT_EQ(tga[16], 24) << "TGA pixel depth: no alpha bits";
}

TEST_F(Cli, DiagnosticsGoToStandardErrorUnlessQuiet) {
    const std::string input = writeSource("in.bmp");
    SRun run = pelzo({"zoom", "--method", "DDA", "--scale", "2", input, dir.file("a.bmp")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "CDdaMaker::makeMethod\nCDdaMethod\n"
              "Destination layer's dimensions: (8, 4).\nDestination layer's dimensions: (8, 4).\n"
              "Destination layer's dimensions: (8, 4).\nCDdaMethod::process ()\n~CDdaMethod\n");
    run = pelzo({"zoom", "--quiet", "--method=DDA", "--scale=2", input, dir.file("b.bmp")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(testing_support::readFile(dir.file("a.bmp")), testing_support::readFile(dir.file("b.bmp")));
}

// The Fourier maker is built on first use here, so its lines go with the
// other diagnostics; its farewell is the last of them.
TEST_F(Cli, FurjeKeepsStandardOutputClean) {
    const std::string input = writeSource("in.bmp");
    const SRun run = pelzo({"zoom", "-m", "Furje (KTR)", "-s", "2", input, dir.file("f.bmp")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    std::string plane = "Processing layer...\n" + std::string(2 + 8, '.') + "...done\n";
    EXPECT_EQ(run.err, "CFurje2dMaker\nCFurje2dMaker::makeMethod\nStarting Furje method.\nRed layer:\n" + plane +
                           "Green layer:\n" + plane + "Blue layer:\n" + plane + "~CFurje2dMaker\n");
}

TEST_F(Cli, ListsTheTableInOrder) {
    const SRun run = pelzo({"list"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.substr(0, 6), "0\tDDA\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Cli, ExitCodesAndMessages) {
    const std::string input = writeSource("in.bmp");
    testing_support::writeFile(dir.file("junk.bmp"), "this is not a picture at all, only some text");
    const std::string out = dir.file("out.bmp");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string inErr;  // a piece of the one error line
    } cases[] = {
        {{}, 2, "a command is needed"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"list", "extra"}, 2, "list takes no arguments"},
        {{"zoom", "-m", "Nope", "-s", "2", input, out}, 2, "unknown method 'Nope'; the methods are 0 \"DDA\""},
        {{"zoom", "-m", "dda", "-s", "2", input, out}, 2, "unknown method 'dda'"},
        {{"zoom", "-m", "99", "-s", "2", input, out}, 2, "unknown method '99'"},
        {{"zoom", "-m", "DDA", "-s", "abc", input, out}, 2, "the scale must be a positive number, not 'abc'"},
        {{"zoom", "-m", "DDA", "-s", "0", input, out}, 2, "positive number"},
        {{"zoom", "-m", "DDA", "-s", "-2", input, out}, 2, "positive number"},
        {{"zoom", "-m", "DDA", "-s", "1.5x", input, out}, 2, "positive number"},
        {{"zoom", "-m", "DDA", "-s", "nan", input, out}, 2, "positive number"},
        {{"zoom", "-m", "DDA", input, out}, 2, "zoom needs --scale"},
        {{"zoom", "-s", "2", input, out}, 2, "zoom needs --method"},
        {{"zoom", "-m", "DDA", "-s", "2", input}, 2, "an INPUT and an OUTPUT"},
        {{"zoom", "-m", "DDA", "-s"}, 2, "--scale needs a value"},
        {{"zoom", "-x", "-m", "DDA", "-s", "2", input, out}, 2, "unknown option '-x'"},
        {{"zoom", "-m", "DDA", "-s", "2", dir.file("missing.bmp"), out}, 1, "missing.bmp': No such file"},
        {{"zoom", "-m", "DDA", "-s", "2", dir.file("junk.bmp"), out}, 1, "junk.bmp'"},
        {{"zoom", "-m", "DDA", "-s", "2", dir.path(), out}, 1, "is a folder"},
        {{"zoom", "-m", "DDA", "-s", "2", input, dir.file("out.xyz")}, 1, "out.xyz': unknown picture format"},
        {{"zoom", "-m", "DDA", "-s", "2", input, dir.file("no/such/dir/out.bmp")}, 1, "out.bmp'"},
        // 4 × 2 at 0.1 is empty: DDA refuses it.
        {{"zoom", "-m", "DDA", "-s", "0.1", input, out}, 1, "DDA gave no result"},
        {{"zoom", "-m", "DDA", "-s", "1e10", input, out}, 1, "too large"},
    };
    for (const Case& c : cases) {
        const SRun run = pelzo(c.args);
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(run.exitCode, c.code) << shown << "\n" << run.err;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_FALSE(fileExists(out)) << shown << ": nothing may be written";
    }
}

TEST_F(Cli, HelpAndVersion) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"zoom", "--help"}, {"list", "--help"}}) {
        const SRun run = pelzo(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("Usage"), std::string::npos);
    }
    const SRun run = pelzo({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("pelzo ", 0), 0u);
}

TEST_F(Cli, AFailedSaveKeepsTheOlderFile) {
    const std::string input = writeSource("in.bmp");
    const std::string out = dir.file("keep.bmp");
    testing_support::writeFile(out, "older");
    const SRun run = pelzo({"zoom", "-q", "-m", "DDA", "-s", "0.1", input, out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(testing_support::readFile(out), "older");
}
