// `pelzo zoom --seed`: the same seed gives the same bytes, another seed other
// bytes; a seed that is not a whole number is a usage error.

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <string>
#include <vector>

#include "numeric/simd.h"
#include "picture/picture.h"
#include "tests/support/picture_file.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

class NeuralCli : public ::testing::Test {
protected:
    CTempDir dir;
    std::string input;

    void SetUp() override {
        testing_support::initAllegroHeadless();
        input = testing_support::writePicture(
            dir.file("in.png"), 3, 2, [](int x, int y) { return makecol32(40 * x, 200 - 90 * y, 30 + 50 * x * y); });
    }

    // The options go before the two paths, and output is a file name inside the test's directory.
    SRun zoom(const std::vector<std::string>& options, const std::string& output) {
        std::vector<std::string> argv{PELZO_BIN, "zoom", "-m", "Neural Networks", "-s", "2"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(input);
        argv.push_back(dir.file(output));
        return runProgram(argv);
    }
};

}  // namespace

TEST_F(NeuralCli, ASeedRepeatsTheBytes) {
    const SRun a = zoom({"--seed", "17"}, "a.png");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    // The progress lines go with the other diagnostics, to standard error.
    EXPECT_EQ(a.out, "");
    EXPECT_NE(a.err.find("\n0 "), std::string::npos) << a.err;
    // b.png must equal a.png, so this also shows that the form with an equals sign reads the same
    // seed and that -q leaves the picture alone.
    ASSERT_EQ(zoom({"-q", "--seed=17"}, "b.png").exitCode, 0);
    ASSERT_EQ(zoom({"-q", "--seed", "18"}, "c.png").exitCode, 0);
    const std::string bytes = readFile(dir.file("a.png"));
    // Two empty files would compare equal.
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, readFile(dir.file("b.png")));
    EXPECT_NE(bytes, readFile(dir.file("c.png")));
}

TEST_F(NeuralCli, ASeedMustBeAWholeNumber) {
    // The last value is 2^64, one more than the largest seed; the empty string must not pass as 0.
    for (const char* bad : {"-1", "1.5", "x", "", "18446744073709551616"}) {
        const SRun run = zoom({"--seed", bad}, "out.png");
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_NE(run.err.find("the seed must be a whole number from 0 to 18446744073709551615, not '" +
                               std::string(bad) + "'"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(testing_support::fileExists(dir.file("out.png")));
    }
    // Here --seed has to be the last argument, with nothing left to take as its value. The helper
    // puts options before the paths, so the command is spelled out.
    const SRun missing = runProgram({PELZO_BIN, "zoom", "-m", "DDA", "-s", "2", input, dir.file("o.png"), "--seed"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--seed needs a value"), std::string::npos) << missing.err;
}

// PELZO_SIMD forces a vector path: every path the processor has gives the
// same bytes; a name pelzo does not know, or a path the processor lacks, is
// refused with one line before anything runs.
TEST_F(NeuralCli, EveryVectorPathGivesTheSameBytesAndOthersAreRefused) {
    auto forced = [&](const std::string& path, const std::string& output) {
        return runProgram({"/usr/bin/env", "PELZO_SIMD=" + path, PELZO_BIN, "zoom", "-q", "--seed", "5", "-m",
                           "Neural Networks", "-s", "2", input, dir.file(output)});
    };
    std::string bytes;
    for (const pelzo::simd::EPath p : pelzo::simd::supportedPaths()) {
        const std::string name = pelzo::simd::name(p);
        const SRun run = forced(name, name + ".png");
        ASSERT_EQ(run.exitCode, 0) << name << run.err;
        const std::string b = readFile(dir.file(name + ".png"));
        if (bytes.empty())
            bytes = b;
        EXPECT_EQ(b, bytes) << name;
    }
    std::vector<std::pair<std::string, std::string>> refused = {
        {"avx", "pelzo: PELZO_SIMD=avx is not one of sse2, avx2, avx512\n"},
        {"AVX2", "pelzo: PELZO_SIMD=AVX2 is not one of sse2, avx2, avx512\n"},
        {"", "pelzo: PELZO_SIMD= is not one of sse2, avx2, avx512\n"},
    };
    for (const pelzo::simd::EPath p : {pelzo::simd::EPath::kAvx2, pelzo::simd::EPath::kAvx512})
        if (!pelzo::simd::supported(p))
            refused.push_back({pelzo::simd::name(p), std::string("pelzo: PELZO_SIMD=") + pelzo::simd::name(p) +
                                                         ": this processor has no " + pelzo::simd::name(p) + "\n"});
    for (const auto& [value, line] : refused) {
        const SRun run = forced(value, "refused.png");
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_EQ(run.err, line) << value;
        EXPECT_FALSE(testing_support::fileExists(dir.file("refused.png"))) << value;
    }
}

namespace {

// The percentages a terminal bar showed while its step was `step`, in order.
std::vector<int> percentsShown(const std::string& screen, const std::string& step) {
    std::vector<int> shown;
    std::size_t at = 0;
    while ((at = screen.find('\r', at)) != std::string::npos) {
        const std::size_t end = std::min(screen.find('\r', at + 1), screen.find('\n', at + 1));
        const std::string frame = screen.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = at + 1;
        const std::size_t s = frame.find("  " + step + "  ");
        const std::size_t percent = frame.find('%');
        if (s == std::string::npos || percent == std::string::npos || percent < 3)
            continue;
        shown.push_back(std::atoi(frame.substr(percent - 3, 3).c_str()));
    }
    return shown;
}

}  // namespace

// The bar's fraction comes from the method's own work: while the method
// runs it shows something strictly between 0 and 100 %, never goes back,
// and only the writing of the file fills it (the import once filled it at
// once). For zoom and for compare.
TEST_F(NeuralCli, TheBarShowsTheMethodsOwnProgressOnATerminal) {
    if (!testing_support::terminalAvailable())
        GTEST_SKIP() << "no script(1)";
    const std::string picture = testing_support::writePicture(
        dir.file("slow.png"), 16, 10, [](int x, int y) { return makecol32(16 * x, 255 - 25 * y, (x * y * 40) % 256); });
    const std::vector<std::vector<std::string>> commands = {
        {PELZO_BIN, "zoom", "-t", "2", "--seed", "3", "-m", "Neural Networks", "-s", "2", picture, dir.file("z.png")},
        {PELZO_BIN, "compare", "--seed", "3", "-m", "Neural Networks", "-s", "2", picture},
    };
    for (const std::vector<std::string>& command : commands) {
        const SRun run = testing_support::runOnTerminal(command);
        ASSERT_EQ(run.exitCode, 0) << command[1] << run.out;
        const std::vector<int> shown = percentsShown(run.out, "Neural Networks");
        ASSERT_GE(shown.size(), 3u) << command[1] << run.out;
        bool midway = false;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_LT(shown[i], 100) << command[1] << " frame " << i;
            if (i > 0) {
                EXPECT_GE(shown[i], shown[i - 1]) << command[1] << " frame " << i;
            }
            midway = midway || (shown[i] > 0 && shown[i] < 100);
        }
        EXPECT_TRUE(midway) << command[1] << run.out;
    }
}
