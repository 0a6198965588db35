// `pelzo zoom --seed`: the same seed gives the same bytes, another seed other
// bytes; a seed that is not a whole number is a usage error.

#include <allegro.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    ASSERT_EQ(zoom({"-q", "--seed=17"}, "b.png").exitCode, 0);
    ASSERT_EQ(zoom({"-q", "--seed", "18"}, "c.png").exitCode, 0);
    const std::string bytes = readFile(dir.file("a.png"));
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, readFile(dir.file("b.png")));
    EXPECT_NE(bytes, readFile(dir.file("c.png")));
}

TEST_F(NeuralCli, ASeedMustBeAWholeNumber) {
    for (const char* bad : {"-1", "1.5", "x", "", "18446744073709551616"}) {
        const SRun run = zoom({"--seed", bad}, "out.png");
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_NE(run.err.find("the seed must be a whole number from 0 to 18446744073709551615, not '" +
                               std::string(bad) + "'"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(testing_support::fileExists(dir.file("out.png")));
    }
    const SRun missing = runProgram({PELZO_BIN, "zoom", "-m", "DDA", "-s", "2", input, dir.file("o.png"), "--seed"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--seed needs a value"), std::string::npos) << missing.err;
}
