// The option tables as the parser reads them: the forms of options, "--"
// and "-", help where it stands and which wrong argument is told; then the
// conventions every command of pelzo keeps (one-line usage errors, method
// aliases, -t 0), and the README's option lists against --help.

#include "cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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

// Quotes each argument so that an empty one, or one with a space at its edge, can be seen in a
// failure message: {"-m", ""} becomes '-m' '' there.
std::string shown(const Args& args) {
    std::string text;
    for (const std::string& a : args)
        text += "'" + a + "' ";
    return text;
}

// A command for the parser alone, with one option of each kind: a plain value that nothing checks,
// a value with a check, a list and a flag. FIRST must be given and REST takes whatever operands
// follow, so "a b c" gives FIRST a and REST b, c.
cli::SCommand testCommand() {
    cli::SCommand c;
    c.name = "test";
    c.usage = {"[OPTIONS] FIRST [REST...]"};
    c.operands = {{"FIRST", "", true, false}, {"REST", "", false, true}};
    cli::SOption method;
    method.names = "-m,--method";
    method.value = "M";
    cli::SOption scale;
    scale.names = "-s,--scale";
    scale.value = "F";
    // A check answers with the error text, and an empty text accepts the value. Only "bad" is
    // refused, so a case can provoke this error at will.
    scale.check = [](std::string& v) { return v == "bad" ? std::string("the scale is bad") : ""; };
    cli::SOption list;
    list.names = "-l,--list";
    list.value = "A,B";
    list.arity = cli::EArity::kList;
    // Sees the items one by one after the split, not the text as typed: ",," is not empty itself,
    // but its first item is.
    list.check = [](std::string& v) { return v.empty() ? std::string("an empty item") : ""; };
    cli::SOption quiet;
    quiet.names = "-q,--quiet";
    quiet.arity = cli::EArity::kFlag;
    c.options = {method, scale, list, quiet};
    return c;
}

}  // namespace

// Runs the parser in-process on a table of command lines. How the parse ended and its error text
// are compared for every case, operands and values only where the command would run.
TEST(Options, ReadEveryFormAndTellTheFirstWrongArgument) {
    const cli::EEnd run = cli::EEnd::kRun, help = cli::EEnd::kHelp, usage = cli::EEnd::kUsage;
    struct Case {
        Args args;
        cli::EEnd end;
        // Compared in all cases, so a run or a help request must leave it empty too.
        std::string error;   // for a usage error
        Args operands = {};  // FIRST and REST
        // Empty stands for an option that was not given: value() is expected to answer "" for it
        // rather than fail.
        std::string method = "", scale = "";
    } cases[] = {
        {{"-m", "DDA", "a", "--scale", "2", "b"}, run, "", {"a", "b"}, "DDA", "2"},
        {{"--method=DDA", "--scale=2.5", "a"}, run, "", {"a"}, "DDA", "2.5"},
        // A value is the next argument whatever it looks like.
        {{"-m", "-q", "a"}, run, "", {"a"}, "-q"},
        {{"-m", "0", "-m", "1", "a"}, run, "", {"a"}, "1"},
        {{"-", "", "[a,b].png", "list"}, run, "", {"-", "", "[a,b].png", "list"}},
        {{"a", "--", "-b", "--help", "-m"}, run, "", {"a", "-b", "--help", "-m"}},
        {{"-qs2", "-mDDA", "a"}, run, "", {"a"}, "DDA", "2"},
        {{"-x", "a"}, usage, "unknown option '-x'"},
        {{"a", "--bogus=1", "-y"}, usage, "unknown option '--bogus=1'"},
        {{"-m"}, usage, "--method needs a value"},
        {{"a", "-q", "-s"}, usage, "--scale needs a value"},
        {{"-s", "bad", "a"}, usage, "the scale is bad"},
        // An unknown option comes first, whatever CLI11 finds after it.
        {{"-x", "-s", "bad", "a"}, usage, "unknown option '-x'"},
        {{"-x"}, usage, "unknown option '-x'"},
        {{}, usage, "FIRST is required"},
        // A list is one value a time, split at commas; an empty item is one.
        {{"-l", ",,", "-q", "a"}, usage, "an empty item"},
        // Help where it stands: what follows is not read, what precedes is.
        {{"a", "--help", "-x", "-s"}, help, ""},
        {{"-s", "bad", "--help"}, help, ""},
        {{"-h"}, help, ""},
        {{"-x", "-h"}, usage, "unknown option '-x'"},
    };
    const cli::SCommand command = testCommand();
    for (const Case& c : cases) {
        const cli::SParsed p = cli::parse(command, c.args);
        // The enum is compared as int so that a failure prints plain numbers; the parser's own
        // error is added to explain an unexpected end.
        EXPECT_EQ(int(p.end), int(c.end)) << shown(c.args) << p.error;
        EXPECT_EQ(p.error, c.error) << shown(c.args);
        // After help or a usage error the table promises nothing about the values, so they are not
        // looked at.
        if (c.end != run)
            continue;
        // FIRST and REST are joined in order, which lets the table give one flat list: "a -- -b
        // --help -m" must come out as a, -b, --help, -m.
        Args operands = p.args.operands("FIRST");
        for (const std::string& r : p.args.operands("REST"))
            operands.push_back(r);
        EXPECT_EQ(operands, c.operands) << shown(c.args);
        EXPECT_EQ(p.args.value("method"), c.method) << shown(c.args);
        EXPECT_EQ(p.args.value("scale"), c.scale) << shown(c.args);
    }
    // Repeated lists add up in order, where a repeated single value keeps the last one (-m 0 -m 1
    // gives 1). The lone "a" between them must go to FIRST: a list that went on taking arguments
    // would give a, b, a, c.
    const cli::SParsed lists = cli::parse(command, {"-l", "a,b", "a", "--list=c", "-q"});
    EXPECT_EQ(lists.args.list("list"), (Args{"a", "b", "c"}));
    EXPECT_TRUE(lists.args.has("quiet"));
    EXPECT_FALSE(cli::parse(command, {"a"}).args.has("quiet"));
    // A flag written out as false counts as not given, so has() must go by the flag's value and
    // not by its mere presence.
    EXPECT_FALSE(cli::parse(command, {"a", "--quiet=false"}).args.has("quiet"));
    // Two commas make three items, and the empty ones at the ends are kept. Dropping them would
    // hide an empty item from the option's check.
    EXPECT_EQ(cli::splitAtCommas(",a,"), (Args{"", "a", ""}));
}

// ------------------------------------------------------------ through pelzo

namespace {

// Gives each test a folder of its own with a small in.bmp in it and runs the built program there,
// so command lines can use bare file names and results are looked up with dir.file().
class PelzoOptions : public ::testing::Test {
protected:
    CTempDir dir;
    std::string input;

    // Allegro is set up first because makecol32 and the picture writing rely on it. The picture is
    // 3 x 2 in one colour, which keeps the many program runs short.
    void SetUp() override {
        testing_support::initAllegroHeadless();
        input = testing_support::writePicture(dir.file("in.bmp"), 3, 2, [](int, int) { return makecol32(10, 20, 30); });
    }

    // Puts the program's path in front of the arguments and hands back exit code, standard output
    // and standard error apart, since the tests care which stream a text went to.
    SRun pelzo(const Args& args) {
        Args argv{PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, dir.path());
    }
};

}  // namespace

TEST_F(PelzoOptions, EveryOptionInEveryForm) {
    // A file whose name starts with a dash has to exist before the case that reaches it through
    // "--". The loaded bitmap's owner is a temporary that lives to the end of this statement, long
    // enough for the raw pointer passed to savePicture.
    savePicture(dir.file("-x.bmp"), loadPicture(input).get());
    struct Case {
        Args args;
        // Relative to the test's folder. In "d/in.png" neither the folder d nor the lower-case
        // ending is prepared here: the command must make the folder and derive the ending from
        // --format=PNG.
        std::string written;  // a file that must then exist
    } cases[] = {
        {{"zoom", "--quiet", "--method=0", "--scale=2", "--threads=2", "--seed=5", "in.bmp", "a.bmp"}, "a.bmp"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "-t", "2", "--seed", "5", "in.bmp", "b.bmp"}, "b.bmp"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--out-dir=d", "--format=PNG", "in.bmp"}, "d/in.png"},
        {{"zoom", "-q", "-m", "0", "-s", "2", "--", "-x.bmp", "c.bmp"}, "c.bmp"},
        {{"zoom", "-qm0", "-s2", "in.bmp", "e.bmp"}, "e.bmp"},
    };
    for (const Case& c : cases) {
        const SRun run = pelzo(c.args);
        EXPECT_EQ(run.exitCode, 0) << shown(c.args) << "\n" << run.err;
        // All cases ask for quiet, so neither stream may hold anything; joining them checks both
        // at once.
        EXPECT_EQ(run.out + run.err, "") << shown(c.args);
        EXPECT_TRUE(fileExists(dir.file(c.written))) << shown(c.args);
    }
}

// Every command: a usage error is one line that says what is wrong and
// where help is, and exit code 2; help itself goes to standard output.
TEST_F(PelzoOptions, AUsageErrorIsOneLineAndAPointerToHelp) {
    struct Case {
        Args args;
        // Only the beginning of the message is compared, after "pelzo: ", so a longer text may
        // follow it before the pointer to help.
        std::string message;
        // Stays empty when the error comes before a command is recognised; the pointer is then to
        // the general help. Once a command is known, its own page is named.
        std::string command = "";  // whose help the error points at
    } cases[] = {
        {{}, "a command is needed"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--", "list"}, "unknown command '--'"},
        {{"-x", "--help"}, "unknown option '-x'"},
        {{"list", "x"}, "list takes no arguments", "list"},
        {{"list", "x", "--help"}, "list takes no arguments", "list"},
        {{"list", "-x"}, "unknown option '-x'", "list"},
        {{"zoom", "-x", "--help"}, "unknown option '-x'", "zoom"},
        {{"zoom", "-m", "0", "-s", "2", "-x.bmp", "o.bmp"}, "unknown option '-x.bmp'", "zoom"},
        {{"zoom", "-s", "2", "in.bmp", "o.bmp"}, "--method is required", "zoom"},
        {{"zoom", "-m", "0", "-s"}, "--scale needs a value", "zoom"},
        {{"zoom", "-m", "0", "-s", "2", "in.bmp"}, "zoom needs an INPUT and an OUTPUT file", "zoom"},
        {{"zoom", "-m", "0", "-s", "2", "--view", "--out-dir", "d", "in.bmp"}, "--out-dir excludes --view", "zoom"},
        {{"zoom", "-m", "0", "-s", "2", "--out-dir", "d", "--format", "gif", "in.bmp"},
         "unknown format 'gif'; the formats are PCX, BMP, TGA, LBM, PNG, JPG",
         "zoom"},
        {{"zoom", "-m", "0", "-s", "2", "-t", "1025", "in.bmp", "o.bmp"},
         "the threads must be a whole number from 0 (every core) to 1024, not '1025'",
         "zoom"},
        {{"zoom", "-m", "p", "-s", "2", "in.bmp", "o.bmp"}, "the method 'p' could be any of poly, peaks", "zoom"},
        {{"compare", "in.bmp", "-s", "2", "--crop", "a,b,c,d", "--sheet", "s.png"},
         "--crop needs X,Y,W,H, four whole numbers, not 'a,b,c,d'",
         "compare"},
        {{"compare", "in.bmp", "-s", "2", "-f", "xml"}, "the format must be table, csv or json, not 'xml'", "compare"},
        {{"compare", "in.bmp", "-s", "2", "-m", ",,", "-q"}, "unknown method ''", "compare"},
        {{"compare", "in.bmp", "-s", "2", "-m", "DDA", "3"}, "unexpected argument '3'", "compare"},
        {{"compare", "-s", "2"}, "INPUT is required", "compare"},
    };
    for (const Case& c : cases) {
        const SRun run = pelzo(c.args);
        // For zoom this gives "pelzo zoom", and so the ending "; try 'pelzo zoom --help'"; without
        // a command it is "; try 'pelzo --help'".
        const std::string name = c.command.empty() ? "pelzo" : "pelzo " + c.command;
        EXPECT_EQ(run.exitCode, 2) << shown(c.args);
        EXPECT_EQ(run.out, "") << shown(c.args);
        const std::string head = "pelzo: " + c.message;
        EXPECT_EQ(run.err.substr(0, head.size()), head) << shown(c.args) << "\n" << run.err;
        const std::string tail = "; try '" + name + " --help'\n";
        // Must stop the test here: with a shorter text the subtraction below would wrap round,
        // being unsigned, and substr would throw.
        ASSERT_GE(run.err.size(), tail.size()) << shown(c.args);
        EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << shown(c.args) << "\n" << run.err;
        // The first line break must also be the last character, which proves that there is exactly
        // one line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    // Several refused zoom commands named o.bmp as their output; none of them may have written it
    // before noticing the error.
    EXPECT_FALSE(fileExists(dir.file("o.bmp")));
    // -f CSV is csv.
    const SRun csv = pelzo({"compare", "-q", "in.bmp", "-s", "2", "-m", "dda", "-f", "CSV"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    // rfind from position 0 can match only at the very start, so this asks whether the output
    // begins with the header. The same idiom serves the help pages below.
    EXPECT_EQ(csv.out.rfind("index,method,", 0), 0u) << csv.out;
}

// Help goes where it stands, on standard output, in one layout for all.
TEST_F(PelzoOptions, EveryHelpPageHasTheOneLayout) {
    // Two of these lines carry something wrong after the help option, an unknown command and an
    // unknown option; help must win because it stands first.
    for (const Args& args : {Args{"--help"}, Args{"-h", "frobnicate"}, Args{"list", "--help"},
                             Args{"zoom", "in.bmp", "-h", "-x"}, Args{"compare", "--help"}}) {
        const SRun run = pelzo(args);
        EXPECT_EQ(run.exitCode, 0) << shown(args);
        EXPECT_EQ(run.err, "") << shown(args);
        // A line that starts with an option asks for the general page, any other for the page of
        // the command it names.
        const std::string name = args[0].rfind('-', 0) == 0 ? "pelzo" : "pelzo " + args[0];
        EXPECT_EQ(run.out.rfind("Usage: " + name + " ", 0), 0u) << run.out;
        // The whole line is compared, spaces included, so this pins the column of the descriptions
        // as well as the place of help at the head of the options.
        EXPECT_NE(run.out.find("\nOptions:\n  -h, --help              show this help and exit\n"), std::string::npos)
            << run.out;
        std::istringstream lines(run.out);
        // getline drops the line break, so 80 is the length of the text itself. It is counted in
        // bytes.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << shown(args) << ": " << line;
    }
}

// A method by index, display name or alias in any case, or a unique
// beginning of either; the same bytes whichever way.
TEST_F(PelzoOptions, MethodsByAliasNameIndexOrPrefix) {
    // The list gives index, display name and alias, parted by tabs. These lines tie index 4 to
    // "Edge scale" and 12 to "Xcub (JW)", which the runs below depend on.
    const SRun list = pelzo({"list"});
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out.substr(0, 10), "0\tDDA\tdda\n");
    // The line break in front anchors the index: without it "4" would also match the end of "14".
    EXPECT_NE(list.out.find("\n4\tEdge scale\tedge\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\n12\tXcub (JW)\txcub\n"), std::string::npos) << list.out;
    // The picture made by index is the reference that every other spelling must reproduce byte for
    // byte.
    ASSERT_EQ(pelzo({"zoom", "-q", "-m", "4", "-s", "2", "in.bmp", "ref.bmp"}).exitCode, 0);
    const std::string reference = testing_support::readFile(dir.file("ref.bmp"));
    // "ed" begins both the alias and the display name of one method and so is not ambiguous; "Edge
    // s" goes past the alias and can match by the display name only.
    for (const char* name : {"edge", "EDGE", "Edge scale", "edge SCALE", "ed", "Edge s"}) {
        const SRun run = pelzo({"zoom", "-q", "-m", name, "-s", "2", "in.bmp", "o.bmp"});
        EXPECT_EQ(run.exitCode, 0) << name << run.err;
        EXPECT_EQ(testing_support::readFile(dir.file("o.bmp")), reference) << name;
    }
    // The same lookup through compare, whose csv row shows the index and display name that the
    // text was resolved to.
    for (const char* name : {"xc", "XCUB", "Xcub (JW)"}) {
        const SRun run = pelzo({"compare", "-q", "-f", "csv", "-m", name, "-s", "2", "in.bmp"});
        EXPECT_EQ(run.exitCode, 0) << name << run.err;
        EXPECT_NE(run.out.find("\n12,Xcub (JW),"), std::string::npos) << name << run.out;
    }
    // None of these may pick a method. "p" begins both poly and peaks, "edges" runs past the alias
    // edge without beginning "Edge scale", and the empty text would begin every name.
    for (const char* name : {"l", "d", "p", "13", "edges", ""}) {
        const SRun run = pelzo({"zoom", "-q", "-m", name, "-s", "2", "in.bmp", "o.bmp"});
        EXPECT_EQ(run.exitCode, 2) << name;
    }
}

// -t 0 is every core, as no -t is; the bytes do not depend on it.
TEST_F(PelzoOptions, ZeroThreadsMeansEveryCore) {
    // The empty entry stands for leaving the option out. The thread arguments are appended after
    // the file names, so options behind operands are read as well.
    for (const Args& threads : {Args{}, Args{"-t", "0"}, Args{"--threads=0"}, Args{"-t", "3"}}) {
        Args zoom = {"zoom", "-q", "-m", "linear", "-s", "3", "in.bmp", "o.bmp"};
        zoom.insert(zoom.end(), threads.begin(), threads.end());
        // Each round writes the same name, so an old file would satisfy the check for existence.
        // In the first round there is nothing to delete, and the result is ignored.
        std::remove(dir.file("o.bmp").c_str());
        const SRun run = pelzo(zoom);
        EXPECT_EQ(run.exitCode, 0) << shown(threads) << run.err;
        EXPECT_TRUE(fileExists(dir.file("o.bmp")));
        Args compare = {"compare", "-q", "-m", "linear", "-s", "2", "in.bmp"};
        compare.insert(compare.end(), threads.begin(), threads.end());
        EXPECT_EQ(pelzo(compare).exitCode, 0) << shown(threads);
    }
}

// zoom and compare read --scale and --seed alike: the same texts, the same
// messages, the same exit code.
TEST_F(PelzoOptions, ZoomAndCompareReadScaleAndSeedAlike) {
    // The factors keep each channel within a byte: at most 7 * 30 = 210, 5 * 40 = 200 and 7 * 20 =
    // 140.
    const std::string picture = testing_support::writePicture(
        dir.file("eight.bmp"), 8, 6, [](int x, int y) { return makecol32(x * 30, y * 40, (x ^ y) * 20); });
    // Both messages end at the opening quote; the loop adds the refused text, the closing quote
    // and the pointer to help.
    const std::string scaleError = "the scale must be a positive number, not '";
    const std::string seedError = "the seed must be a whole number from 0 to 18446744073709551615, not '";
    // The seed's limit is the largest unsigned 64-bit number, 2^64 - 1. One more must be refused
    // and not wrap round to 0, and signs, spaces and hexadecimal forms, which the C conversion
    // functions would accept, are refused too.
    struct Case {
        std::string option, text;
        bool good;
        // The number without its leading zeros: 007 is shown as 7.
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
        // A case for the seed runs with a good scale, so that only the text under test can cause
        // an error.
        const std::string scaleText = scale ? c.text : "2";
        Args zoom = {"zoom", "-q", "-m", "0", "-s", scaleText, picture, "out.bmp"};
        Args compare = {"compare", "-q", "-m", "0", "-s", scaleText, picture};
        if (!scale) {
            // Option and text go in as two arguments, so " 1", "-1" and "" reach the program
            // unchanged as values.
            zoom.insert(zoom.end(), {"--seed", c.text});
            compare.insert(compare.end(), {"--seed", c.text});
        }
        for (const Args& args : {zoom, compare}) {
            const std::string what = args[0] + " " + c.option + " '" + c.text + "'";
            const SRun run = pelzo(args);
            if (!c.good) {
                EXPECT_EQ(run.exitCode, 2) << what << "\n" << run.err;
                // Here the whole of standard error is compared, not just its ends. The two
                // commands may differ in nothing but the name in the pointer to help.
                EXPECT_EQ(run.err, "pelzo: " + (scale ? scaleError : seedError) + c.text + "'; try 'pelzo " + args[0] +
                                       " --help'\n")
                    << what;
                continue;
            }
            EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
            // Only compare prints the seed, even under -q. The text before the number and the line
            // break after it pin the number whole, so 007 left as typed would fail.
            if (args[0] == "compare" && !scale) {
                EXPECT_NE(run.out.find(", seed " + c.shown + "\n"), std::string::npos) << what << "\n" << run.out;
            }
        }
    }
}

// The README lists each command's options as its --help does, word for word.
TEST_F(PelzoOptions, TheReadmeListsTheOptionsAsHelpDoes) {
    std::ifstream file(PELZO_README);
    // An unreadable README ends the test at once with its path, before each command reports a
    // missing block.
    ASSERT_TRUE(file) << PELZO_README;
    std::stringstream readme;
    readme << file.rdbuf();
    for (const char* command : {"list", "zoom", "compare"}) {
        const std::string help = pelzo({command, "--help"}).out;
        const std::size_t from = help.find("\nOptions:\n");
        ASSERT_NE(from, std::string::npos) << help;
        // The options end at the first blank line after their heading, or with the page if none
        // follows.
        const std::size_t to = help.find("\n\n", from + 1);
        // Starts behind the line break that was searched for and keeps the one closing the last
        // option. With from 10 and to 50 it takes 40 characters, 11 to 50, and 50 is the first of
        // the two line breaks.
        const std::string options = help.substr(from + 1, to == std::string::npos ? std::string::npos : to - from);
        // The block must match exactly, marker and fences included, so a changed option text fails
        // here until the README is written anew.
        const std::string block = "<!-- pelzo " + std::string(command) + " --help -->\n```\n" + options + "```\n";
        EXPECT_NE(readme.str().find(block), std::string::npos)
            << "README.md should hold, as scripts/readme-options writes it:\n"
            << block;
    }
}
