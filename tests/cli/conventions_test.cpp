// The command-line habits of the field, run through pelzo: - for standard
// input and output with --format, every format of the table under each of
// its extensions, --quality, --lossless and --compression, and one clear
// line for each way these can be misused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/picture_file.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

class Conventions : public ::testing::Test {
protected:
    CTempDir dir;
    std::string input;

    void SetUp() override {
        testing_support::initAllegroHeadless();
        // Smooth with a little texture, 40 x 30: lossy writers have something to drop.
        input = testing_support::writePicture(dir.file("in.png"), 40, 30,
                                              [](int x, int y) { return makecol32(x * 6, y * 8, (x * y) % 13 * 19); });
    }

    static SRun pelzo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }

    // pelzo ARGS < IN > OUT through the shell; the temporary paths need no quoting.
    static SRun piped(const std::string& args, const std::string& in, const std::string& out) {
        return runProgram({"/bin/sh", "-c", std::string(PELZO_BIN) + " " + args + " <" + in + " >" + out});
    }

    static std::string pixelsOf(const std::string& path) {
        BitmapPtr b = loadPicture(path);
        std::string rgb;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                const int c = getpixel(b.get(), x, y);
                rgb += {char(getr32(c)), char(getg32(c)), char(getb32(c))};
            }
        return std::to_string(b->w) + "x" + std::to_string(b->h) + ":" + rgb;
    }

    std::string zoomed(const std::string& name, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"zoom", "-q", "-m", "0", "-s", "2"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(input);
        args.push_back(dir.file(name));
        const SRun run = pelzo(args);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        return dir.file(name);
    }
};

}  // namespace

TEST_F(Conventions, EveryFormatUnderEachExtensionAndThroughStandardInputAndOutput) {
    const std::string reference = pixelsOf(zoomed("reference.png"));
    for (const picture::SFormat& f : picture::formats()) {
        const bool lossy = std::string(f.name) == "JPG" || std::string(f.name) == "WEBP";
        std::string first;
        for (const char* ext : f.exts) {
            SCOPED_TRACE(std::string(f.name) + " as ." + ext);
            const std::string file = zoomed(std::string("out.") + ext);
            if (first.empty())
                first = readFile(file);
            EXPECT_EQ(readFile(file), first) << "every extension gives the same bytes";
            if (!lossy) {
                EXPECT_TRUE(pixelsOf(file) == reference) << "the result's pixels";
            }
            // The same bytes through standard output, named by --format in
            // any case, then back through standard input, told by its bytes.
            const std::string streamed = dir.file(std::string("streamed.") + ext);
            std::string name = ext;
            name[0] = char(std::toupper(name[0]));
            const SRun out = piped("zoom -q -m 0 -s 2 - - --format " + name, input, streamed);
            ASSERT_EQ(out.exitCode, 0) << out.err;
            EXPECT_EQ(readFile(streamed), first) << "standard output";
            const SRun back = piped("zoom -q -m 0 -s 1 - " + dir.file("back.png"), streamed, dir.file("log"));
            ASSERT_EQ(back.exitCode, 0) << back.err;
            const SRun direct = pelzo({"zoom", "-q", "-m", "0", "-s", "1", file, dir.file("direct.png")});
            ASSERT_EQ(direct.exitCode, 0) << direct.err;
            EXPECT_EQ(readFile(dir.file("back.png")), readFile(dir.file("direct.png"))) << "standard input";
        }
    }
    // --format in single-file mode writes its format whatever the extension says.
    const std::string named = zoomed("really-a-tiff.png", {"--format", "tiff"});
    EXPECT_EQ(readFile(named).substr(0, 4), std::string("II*\0", 4));
}

TEST_F(Conventions, QualityLosslessAndCompressionChangeTheFileAsTheySay) {
    // JPG: the default is 75, and a higher quality takes more bytes.
    const std::size_t jpgDefault = readFile(zoomed("d.jpg")).size();
    EXPECT_EQ(readFile(zoomed("q75.jpg", {"--quality", "75"})), readFile(dir.file("d.jpg")));
    const std::size_t jpgLow = readFile(zoomed("q20.jpg", {"--quality", "20"})).size();
    const std::size_t jpgHigh = readFile(zoomed("q98.jpeg", {"--quality", "98"})).size();
    EXPECT_LT(jpgLow + 500, jpgDefault);
    EXPECT_LT(jpgDefault + 500, jpgHigh);
    // WebP likewise, and lossless gives the result's pixels exactly.
    const std::size_t webpLow = readFile(zoomed("q20.webp", {"--quality", "20"})).size();
    const std::size_t webpHigh = readFile(zoomed("q98.webp", {"--quality", "98"})).size();
    EXPECT_LT(webpLow + 200, webpHigh);
    EXPECT_EQ(readFile(zoomed("d.webp")), readFile(zoomed("q75.webp", {"--quality", "75"})));
    const std::string reference = pixelsOf(zoomed("reference.png"));
    EXPECT_FALSE(pixelsOf(dir.file("q98.webp")) == reference);
    EXPECT_TRUE(pixelsOf(zoomed("lossless.webp", {"--lossless"})) == reference);
    // TIFF: none by default; LZW and Deflate smaller, and the same pixels.
    const std::string plain = zoomed("d.tif");
    EXPECT_EQ(readFile(plain), readFile(zoomed("none.tif", {"--compression", "none"})));
    for (const char* c : {"lzw", "Deflate"}) {
        const std::string file = zoomed(std::string(c) + ".tif", {"--compression", c});
        EXPECT_LT(readFile(file).size() * 2, readFile(plain).size()) << c;
        EXPECT_TRUE(pixelsOf(file) == reference) << c;
    }
    // The options of other formats leave a PNG as it was.
    EXPECT_EQ(readFile(zoomed("q.png", {"--quality", "20", "--lossless", "--compression", "lzw"})),
              readFile(dir.file("reference.png")));
}

TEST_F(Conventions, EachMisuseIsOneClearLine) {
    testing_support::writeFile(dir.file("junk"), "this is not a picture at all, only some text");
    const std::string out = dir.file("out.png");
    struct SCase {
        std::string args;  // for the shell, standard input from `in`
        std::string in;
        int code;
        std::string line;  // the start of the one line on standard error, after "pelzo: "
    } cases[] = {
        {"- " + out, dir.file("junk"), 1, "standard input: not a picture of a known format (PCX, BMP, TGA, LBM, PNG"},
        {"- " + out, "/dev/null", 1, "standard input: is empty; pipe a picture into it"},
        {input + " -", "/dev/null", 2, "an OUTPUT of - (standard output) needs --format to name the format"},
        {"- --out-dir " + dir.file("d"), input, 2, "standard input (-) has no name to write into --out-dir"},
        {input + " - --format gif", "/dev/null", 2, "unknown format 'gif'; the formats are PCX, BMP"},
        {input + " " + out + " --quality 0", "/dev/null", 2,
         "the quality must be a whole number from 1 to 100, not '0'"},
        {input + " " + out + " --quality 101", "/dev/null", 2, "the quality must be a whole number from 1 to 100"},
        {input + " " + out + " --quality 7.5", "/dev/null", 2, "the quality must be a whole number from 1 to 100"},
        {input + " " + out + " --compression zip", "/dev/null", 2,
         "unknown compression 'zip'; the compressions are none, lzw and deflate"},
        {input + " " + dir.file("out.xyz"), "/dev/null", 2, "'" + dir.file("out.xyz") + "': unknown picture format"},
        {input + " " + dir.file("big.webp") + " -s 500", "/dev/null", 2,
         "'" + dir.file("big.webp") + "': a WEBP file holds at most 16383 x 16383 pixels"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.args);
        const SRun run = piped("zoom -q -m 0 -s 2 " + c.args, c.in, dir.file("stdout"));
        EXPECT_EQ(run.exitCode, c.code) << run.err;
        EXPECT_EQ(run.err.rfind("pelzo: " + c.line, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(readFile(dir.file("stdout")), "") << "nothing on standard output";
        EXPECT_FALSE(fileExists(out));
    }
    // A terminal is neither a picture to read nor a place to write one.
    if (!testing_support::terminalAvailable())
        GTEST_SKIP() << "no script(1) for a terminal";
    const SRun in = testing_support::runOnTerminal({PELZO_BIN, "zoom", "-m", "0", "-s", "2", "-", out});
    EXPECT_EQ(in.exitCode, 2) << in.out;
    EXPECT_NE(in.out.find("pelzo: standard input (-) is a terminal; pipe a picture into it"), std::string::npos)
        << in.out;
    const SRun outTerm =
        testing_support::runOnTerminal({PELZO_BIN, "zoom", "-m", "0", "-s", "2", input, "-", "--format", "png"});
    EXPECT_EQ(outTerm.exitCode, 2) << outTerm.out;
    EXPECT_NE(outTerm.out.find("pelzo: standard output (-) is a terminal; redirect it to a file or a pipe"),
              std::string::npos)
        << outTerm.out;
}
