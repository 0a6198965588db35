// The command line as CLI11 reads it for us: the forms of options, "--" and
// "-", and which wrong argument is reported when there are several; then the
// same through pelzo itself.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/picture_file.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::fileExists;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

using Args = std::vector<std::string>;

// What one parse leaves behind. read() ties its fields to the options, so after the parse method,
// scale and quiet hold what the arguments set, or stay empty and false when nothing did.
struct SLine {
    std::string method, scale;
    bool quiet = false;
    SParsed parsed;
    long methods = 0;  // times --method was given
};

// Parses args with a command line built anew for the call, so nothing given in one table row can
// leak into the next. The result is copied out in an SLine because the CCommandLine, and the
// options it owns, end with the call.
SLine read(const Args& args, bool prefix = false) {
    SLine l;
    CCommandLine line("test");
    line.addHelp();
    line.addVersion();
    // The option itself is kept because the text cannot tell "not given" from "given empty": both
    // "a" and "--method=" leave l.method empty, but count() is 0 for the first and 1 for the
    // second.
    const CLI::Option* method = line.addValue("-m,--method", l.method);
    line.addValue("-s,--scale", l.scale);
    line.addFlag("-q,--quiet", l.quiet);
    // With prefix on, reading stops at the first operand and everything from there is handed on
    // untouched. It has to be set before the parse, which is where it takes effect.
    line.prefix_command(prefix);
    l.parsed = line.parseArguments(args);
    // count() is known only after the parse, and the pointer leads into line, so it must be read
    // before line goes out of scope.
    l.methods = long(method->count());
    return l;
}

}  // namespace

// Each row gives the arguments, how the parse must end, which argument it must name and the
// operands read up to there. When two arguments are wrong the earlier one counts: "-x", "-s" ends
// as unknown "-x", although "-s" also lacks its value. A missing value is reported by the long
// name whatever was typed, so "-qs" names "--scale", while an unknown option is named just as it
// was typed.
TEST(CommandLine, ReadsEveryFormAndReportsTheFirstWrongArgument) {
    const EParseEnd done = EParseEnd::kDone, help = EParseEnd::kHelp, unknown = EParseEnd::kUnknown,
                    missing = EParseEnd::kMissingValue;
    // Rows that leave out method and scale expect them empty. The text "-2" after "-s" is a value,
    // yet "-1" standing where an option may stand is an unknown option.
    struct Case {
        Args args;
        EParseEnd end;
        std::string argument;
        Args operands;
        std::string method = "", scale = "";
    } cases[] = {
        {{"-m", "DDA", "a", "--scale", "2", "b"}, done, "", {"a", "b"}, "DDA", "2"},
        {{"--method=DDA", "--scale=2.5"}, done, "", {}, "DDA", "2.5"},
        // A value is the next argument whatever it looks like.
        {{"-m", "-q", "-s", "-2", "--method", "--"}, done, "", {}, "--", "-2"},
        {{"--method=", "a"}, done, "", {"a"}, "", ""},
        {{"--method=a=b"}, done, "", {}, "a=b"},
        {{"-m", "0", "-m", "1"}, done, "", {}, "1"},
        {{"-", "", "[a,b]", "list"}, done, "", {"-", "", "[a,b]", "list"}},
        {{"a", "--", "-b", "--", "--help", "-m"}, done, "", {"a", "-b", "--", "--help", "-m"}},
        // CLI11's short forms.
        {{"-qs2", "-mDDA"}, done, "", {}, "DDA", "2"},
        {{"-x", "a"}, unknown, "-x", {"a"}},
        {{"a", "-1", "---b", "-b"}, unknown, "-1", {"a"}},
        {{"--bogus=1", "-y"}, unknown, "--bogus=1", {}},
        {{"--quiet=no"}, unknown, "--quiet=no", {}},
        {{"-m"}, missing, "--method", {}},
        {{"-q", "-m", "0", "-qs"}, missing, "--scale", {}, "", ""},
        {{"-x", "-s"}, unknown, "-x", {}},
        // Help where it stands: what follows is not read, what precedes is.
        {{"a", "--help", "-x", "-s"}, help, "--help", {"a"}},
        {{"-h"}, help, "-h", {}},
        {{"-x", "-h"}, unknown, "-x", {}},
        {{"-qh"}, unknown, "-qh", {}},
        {{"--help=yes"}, unknown, "--help=yes", {}},
        {{"--version"}, EParseEnd::kVersion, "--version", {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The quotes keep empty arguments and blanks visible in a failure message, which the row
        // with "" among its operands needs.
        for (const std::string& a : c.args)
            shown += "'" + a + "' ";
        const SLine l = read(c.args);
        EXPECT_EQ(l.parsed.end, c.end) << shown;
        EXPECT_EQ(l.parsed.argument, c.argument) << shown;
        EXPECT_EQ(l.parsed.operands, c.operands) << shown;
        // Values are compared only after a complete parse. The row "-q", "-m", "0", "-qs" lists an
        // empty method, but since it ends with a missing value nothing is claimed about what "-m"
        // had stored by then.
        if (c.end == done) {
            EXPECT_EQ(l.method, c.method) << shown;
            EXPECT_EQ(l.scale, c.scale) << shown;
        }
    }
    EXPECT_TRUE(read({"-q"}).quiet);
    EXPECT_FALSE(read({}).quiet);
    // An empty value after "=" still counts as giving the option, so a caller can refuse it
    // instead of falling back to a default.
    EXPECT_EQ(read({"--method="}).methods, 1);
    EXPECT_EQ(read({"a"}).methods, 0);
}

// The first operand ends the reading, so "--", "--help" and "--method=" behind "zoom" come out as
// operands in their order. A "--" in front is kept too, whereas without the prefix the first "--"
// is swallowed. Options before the operand are still judged: "-x" is unknown and "--help" ends the
// parse with no operands.
TEST(CommandLine, APrefixCommandPassesItsArgumentsOnAsTyped) {
    struct Case {
        Args args;
        EParseEnd end;
        std::string argument;
        Args operands;
    } cases[] = {
        {{"zoom", "-x", "--", "--help", "--method="},
         EParseEnd::kDone,
         "",
         {"zoom", "-x", "--", "--help", "--method="}},
        {{"--", "zoom"}, EParseEnd::kDone, "", {"--", "zoom"}},
        {{"-x", "zoom"}, EParseEnd::kUnknown, "-x", {"zoom"}},
        {{"--help", "zoom"}, EParseEnd::kHelp, "--help", {}},
        {{"--version", "-x"}, EParseEnd::kVersion, "--version", {}},
    };
    // The first argument labels a failure here, so a row must not have an empty argument list.
    for (const Case& c : cases) {
        const SLine l = read(c.args, true);
        EXPECT_EQ(l.parsed.end, c.end) << c.args[0];
        EXPECT_EQ(l.parsed.argument, c.argument) << c.args[0];
        EXPECT_EQ(l.parsed.operands, c.operands) << c.args[0];
    }
}

// ------------------------------------------------------------ through pelzo

namespace {

// Runs the built program in a temporary folder of its own for each test. The folder holds in.bmp,
// 3 by 2 pixels of one colour, which the rows can name without a path.
class PelzoCommandLine : public ::testing::Test {
protected:
    CTempDir dir;
    std::string input;

    void SetUp() override {
        testing_support::initAllegroHeadless();
        registerPictureFormats();
        input = testing_support::writePicture(dir.file("in.bmp"), 3, 2, [](int, int) { return makecol32(10, 20, 30); });
    }

    // Puts the program's path in front of args and starts it in dir, so that a relative output
    // such as "d/in.png" lands where dir.file() looks for it.
    SRun pelzo(const Args& args) {
        Args argv{PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, dir.path());
    }
};

}  // namespace

TEST_F(PelzoCommandLine, EveryOptionInEveryFormAndTheFirstWrongArgument) {
    // The file named like an option has to exist for the row with "--", which loads it. It also
    // makes sure that the row without "--" fails over the option's name and not over a file that
    // isn't there.
    savePicture(dir.file("-x.bmp"), loadPicture(input).get());
    // Code 2 stands for a command line that is refused, code 1 for a run that fails later, as with
    // the empty standard input. An empty inErr is a demand for silence, not a check left out.
    struct Case {
        Args args;
        int code;
        std::string inErr;         // a piece of standard error; "" for none at all
        std::string written = "";  // a file that must then exist
    } cases[] = {
        {{"zoom", "--quiet", "--method=0", "--scale=2", "--threads=2", "--seed=5", "in.bmp", "a.bmp"}, 0, "", "a.bmp"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "-t", "2", "--seed", "5", "in.bmp", "b.bmp"}, 0, "", "b.bmp"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--out-dir=d", "--format=png", "in.bmp"}, 0, "", "d/in.png"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--", "-x.bmp", "c.bmp"}, 0, "", "c.bmp"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "-x.bmp", "c.bmp"}, 2, "unknown option '-x.bmp'"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "-", "c.bmp"}, 1, "standard input: is empty"},
        // An empty value after '=' is a value, and a wrong one.
        {{"zoom", "-q", "-m", "0", "--scale=", "in.bmp", "e.bmp"}, 2, "the scale must be a positive number, not ''"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--threads=", "in.bmp", "e.bmp"},
         2,
         "the threads must be a whole number from 1 to 1024, not ''"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--seed=", "in.bmp", "e.bmp"},
         2,
         "the seed must be a whole number from 0 to 18446744073709551615, not ''"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--out-dir=", "in.bmp"}, 2, "--out-dir needs a folder"},
        {{"zoom", "-q", "--method=", "-s", "2", "in.bmp", "e.bmp"}, 2, "unknown method ''"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--out-dir", "d", "--format=", "in.bmp"}, 2, "unknown format ''"},
        {{"zoom", "--help", "-x", "-s"}, 0, ""},
        {{"zoom", "in.bmp", "-h"}, 0, ""},
        {{"zoom", "-x", "--help"}, 2, "unknown option '-x'"},
        {{"zoom", "-y", "-m"}, 2, "unknown option '-y'"},
        {{"zoom", "-m", "0", "--out-dir"}, 2, "--out-dir needs a value"},
        {{"zoom", "-m", "0", "-s", "2", "in.bmp", "e.bmp", "--format"}, 2, "--format needs a value"},
        {{"zoom", "--quiet=yes"}, 2, "unknown option '--quiet=yes'"},
        {{"list", "--help", "x"}, 0, ""},
        {{"list", "x", "--help"}, 2, "list takes no arguments"},
        {{"list", "--"}, 2, "list takes no arguments"},
        {{"-x", "--help"}, 2, "unknown command '-x'"},
        {{"--", "list"}, 2, "unknown command '--'"},
        {{"--help", "frobnicate"}, 0, ""},
        {{"--version", "-x"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += "'" + a + "' ";
        const SRun run = pelzo(c.args);
        EXPECT_EQ(run.exitCode, c.code) << shown << "\n" << run.err;
        if (c.inErr.empty()) {
            EXPECT_EQ(run.err, "") << shown;
        } else {
            // The program's name is added here, so the rows hold the message alone. Searching for
            // a piece lets more text follow it.
            EXPECT_NE(run.err.find("pelzo: " + c.inErr), std::string::npos) << shown << "\n" << run.err;
        }
        if (!c.written.empty()) {
            EXPECT_TRUE(fileExists(dir.file(c.written))) << shown;
        }
        // e.bmp is the output in rows that must be refused, so it may not appear after any row.
        // The folder is shared by the whole loop, and a file left by one row would be seen by the
        // next.
        EXPECT_FALSE(fileExists(dir.file("e.bmp"))) << shown;
    }
}

// zoom and compare read --scale and --seed alike: the same texts, the same
// messages, the same exit code.
TEST_F(PelzoCommandLine, ZoomAndCompareReadScaleAndSeedAlike) {
    // The fixture's picture is 2 pixels high, too small for compare to shrink by 3 in the row
    // "03". Here 8 by 6 still leaves 2 by 2. The factors keep the channels within a byte: at most
    // 7 * 30 = 210, 5 * 40 = 200 and 7 * 20 = 140.
    const std::string picture = testing_support::writePicture(
        dir.file("eight.bmp"), 8, 6, [](int x, int y) { return makecol32(x * 30, y * 40, (x ^ y) * 20); });
    // Both messages stop at the opening quote. The row's text, the closing quote and the newline
    // are added when the whole of standard error is compared.
    const std::string scaleError = "the scale must be a positive number, not '";
    const std::string seedError = "the seed must be a whole number from 0 to 18446744073709551615, not '";
    // A good seed is shown as a number, so "007" must come back as 7. The largest seed,
    // 18446744073709551615, is 2^64 - 1, and one more must be refused rather than wrap round to 0.
    struct Case {
        std::string option, text;
        bool good;
        std::string shown = "";  // for a good seed, as compare's table shows it
    } cases[] = {
        {"--scale", "2", true},
        {"--scale", "1.5", true},
        {"--scale", ".5", true},
        {"--scale", "2.", true},
        {"--scale", "03", true},
        {"--scale", "1e3", false},
        {"--scale", "0x2", false},
        {"--scale", " 2", false},
        {"--scale", "2 ", false},
        {"--scale", "+2", false},
        {"--scale", "-2", false},
        {"--scale", "0", false},
        {"--scale", "0.0", false},
        {"--scale", ".", false},
        {"--scale", "", false},
        {"--scale", "1.2.3", false},
        {"--scale", "1,5", false},
        {"--scale", "2x", false},
        {"--scale", "inf", false},
        {"--scale", "nan", false},
        {"--scale", std::string(400, '9'), false},  // beyond a double
        {"--seed", "0", true, "0"},
        {"--seed", "007", true, "7"},
        {"--seed", "18446744073709551615", true, "18446744073709551615"},
        {"--seed", "18446744073709551616", false},
        {"--seed", "99999999999999999999999", false},
        {"--seed", "-1", false},
        {"--seed", "+1", false},
        {"--seed", "0x10", false},
        {"--seed", " 1", false},
        {"--seed", "1 ", false},
        {"--seed", "1e3", false},
        {"--seed", "1.0", false},
        {"--seed", "", false},
    };
    for (const Case& c : cases) {
        const bool scale = c.option == "--scale";
        // Seed rows need a valid scale, or the scale would be what gets refused. The text is
        // passed as a separate argument, so "-2" and " 2" arrive as values and not as options.
        const std::string scaleText = scale ? c.text : "2";
        // Stays empty for a scale row, and the two inserts below then add nothing.
        Args seed;
        if (!scale)
            seed = {"--seed", c.text};
        Args zoom = {"zoom", "-q", "-m", "0", "-s", scaleText, picture, "out.bmp"};
        Args compare = {"compare", "-q", "-m", "0", "-s", scaleText, picture};
        zoom.insert(zoom.end(), seed.begin(), seed.end());
        compare.insert(compare.end(), seed.begin(), seed.end());
        for (const Args& args : {zoom, compare}) {
            const std::string what = args[0] + " " + c.option + " '" + c.text + "'";
            const SRun run = pelzo(args);
            if (!c.good) {
                EXPECT_EQ(run.exitCode, 2) << what << "\n" << run.err;
                // The whole of standard error is compared, so a second line or other wording from
                // either command would fail.
                EXPECT_EQ(run.err, "pelzo: " + (scale ? scaleError : seedError) + c.text + "'\n") << what;
                continue;
            }
            EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
            if (args[0] == "compare" && !scale) {
                // The newline in the searched text ends the number: without it, "7" would also be
                // found in a seed such as 70.
                EXPECT_NE(run.out.find(", seed " + c.shown + "\n"), std::string::npos) << what << "\n" << run.out;
            }
        }
    }
}
