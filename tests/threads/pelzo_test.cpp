/*
 * Starts the built program as a child process and judges it from outside, by exit code, error text
 * and the files it leaves. Each test gets a fresh fixture, writes its input pictures into the
 * temporary directory, runs the program on them and reads the results back. Across the tests, exit
 * code 0 stands for success, 1 for a run in which some file failed, 2 for a refused command line
 * and 130 for an interrupted run.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "picture/picture.h"
#include "process/spawn.h"
#include "tests/support/picture_file.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

class PelzoRun : public ::testing::Test {
protected:
    CTempDir dir;

    void SetUp() override { testing_support::initAllegroHeadless(); }

    // A w × h picture with something in every pixel.
    std::string writePicture(const std::string& name, int w, int h) {
        // The masks wrap each channel into a byte: at x = 40, y = 10 red is 290 & 255 = 34 and
        // blue is 400 & 255 = 144.
        return testing_support::writePicture(dir.file(name), w, h, [](int x, int y) {
            return makecol32((x * 7 + y) & 255, (x ^ y) & 255, (x * y) & 255);
        });
    }

    static SRun pelzo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }

    // Splits the listing at newlines, so a name counts once its newline has arrived. With -A
    // hidden files show up too, while "." and ".." stay out, which lets a test compare the whole
    // directory with a fixed, sorted list.
    std::vector<std::string> files() const {
        const SRun ls = runProgram({"/bin/ls", "-A", dir.path()});
        std::vector<std::string> names;
        std::string name;
        for (char c : ls.out) {
            if (c == '\n') {
                names.push_back(name);
                name.clear();
            } else {
                name += c;
            }
        }
        return names;
    }
};

}  // namespace

TEST_F(PelzoRun, TheSameFileForOneThreadAndForSeveral) {
    const std::string in = writePicture("in.png", 150, 90);
    // The network trains for seconds on every line.
    const std::string small = writePicture("small.png", 4, 3);
    const SRun list = pelzo({"list"});
    ASSERT_EQ(list.exitCode, 0);
    std::vector<std::string> names;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        // The name is the second tab-separated field. In "0\tDDA\tx" it starts at 2 and the next
        // tab is at 5, so substr(2, 3) gives "DDA". Without a tab, npos + 1 wraps to 0 and the
        // whole line is taken.
        const std::size_t name = line.find('\t') + 1;
        names.push_back(line.substr(name, line.find('\t', name) - name));
    }
    ASSERT_FALSE(names.empty());
    // The position in the listing doubles as the method number given to -m, so the listing has to
    // be in numbering order.
    for (std::size_t m = 0; m < names.size(); ++m) {
        const std::string method = std::to_string(m);
        const std::string& input = names[m] == "Neural Networks" ? small : in;
        // Both results go before each method; otherwise a method that fails would be judged by the
        // files of the one before it.
        std::remove(dir.file("one.bmp").c_str());
        std::remove(dir.file("many.bmp").c_str());
        const SRun one =
            pelzo({"zoom", "-m", method, "-s", "2.5", "--seed", "7", "--threads", "1", input, dir.file("one.bmp")});
        // Same seed as the one-thread run, so methods that draw random numbers can be compared.
        // The count is written with "=" here and as a separate argument above, which covers both
        // spellings.
        const SRun many =
            pelzo({"zoom", "-m", method, "-s", "2.5", "--seed", "7", "--threads=3", input, dir.file("many.bmp")});
        EXPECT_EQ(many.exitCode, one.exitCode) << "method " << method << ": " << one.err << many.err;
        EXPECT_EQ(many.err, one.err) << "method " << method;
        // A failing method is acceptable as long as it fails alike for both thread counts and
        // leaves no file behind.
        EXPECT_EQ(fileExists(dir.file("many.bmp")), one.exitCode == 0) << "method " << method;
        EXPECT_EQ(readFile(dir.file("many.bmp")), readFile(dir.file("one.bmp"))) << "method " << method;
    }
}

TEST_F(PelzoRun, ThreadsAndFormatsAreChecked) {
    const std::string in = writePicture("in.png", 4, 4);
    // A negative number, a word, a number that is too large and an empty argument: each has to be
    // refused with a message that mentions threads.
    for (const char* threads : {"-1", "two", "1025", ""}) {
        const SRun run = pelzo({"zoom", "-m", "0", "-s", "2", "--threads", threads, in, dir.file("o.png")});
        EXPECT_EQ(run.exitCode, 2) << threads;
        EXPECT_NE(run.err.find("threads"), std::string::npos) << run.err;
    }
    // Three more refusals: an unknown format with an output directory, the same with a single
    // output file, and an output directory without any input.
    EXPECT_EQ(pelzo({"zoom", "-m", "0", "-s", "2", "--format", "gif", in, "--out-dir", dir.file("d")}).exitCode, 2);
    EXPECT_EQ(pelzo({"zoom", "-m", "0", "-s", "2", "--format", "gif", in, dir.file("o.png")}).exitCode, 2);
    EXPECT_EQ(pelzo({"zoom", "-m", "0", "-s", "2", "--out-dir", dir.file("d")}).exitCode, 2);
    // Arguments are checked before anything is created, so neither the output file nor the
    // directory may exist after all these runs.
    EXPECT_FALSE(fileExists(dir.file("o.png")));
    EXPECT_FALSE(fileExists(dir.file("d")));
}

TEST_F(PelzoRun, ManyFilesGoOnPastABrokenOneAndSayHowItWent) {
    const std::string a = writePicture("a.png", 6, 5);
    const std::string b = writePicture("b.bmp", 3, 7);
    // Starts with the real eight-byte PNG signature, so the file can only be found broken by
    // reading past it.
    testing_support::writeFile(dir.file("broken.png"), "\x89PNG\r\n\x1a\nnot a picture at all");
    const std::string out = dir.file("out");
    const SRun run = pelzo({"zoom", "-m", "DDA", "-s", "2", a, dir.file("broken.png"), dir.file("missing.tga"), b,
                            "--out-dir", out, "--format", "PNG"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("broken.png"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.tga"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pelzo: 2 of 4 files zoomed into " + out + ", 2 failed\n"), std::string::npos) << run.err;
    // Scale 2 doubles both sides: 6 x 5 becomes 12 x 10 and 3 x 7 becomes 6 x 14. The second input
    // was b.bmp; --format gives its result the new extension.
    for (const auto& [name, w, h] : {std::tuple<const char*, int, int>{"a.png", 12, 10}, {"b.png", 6, 14}}) {
        BitmapPtr result = loadPicture(out + "/" + name);
        EXPECT_EQ(result->w, w) << name;
        EXPECT_EQ(result->h, h) << name;
    }
    EXPECT_FALSE(fileExists(out + "/broken.png"));
    EXPECT_FALSE(fileExists(out + "/missing.png"));

    // Without --format each keeps its own; all good gives 0.
    const SRun again = pelzo({"zoom", "-q", "-m", "Linear (KTR)", "-s", "2", a, b, "--out-dir=" + out + "/"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(fileExists(out + "/a.png"));
    EXPECT_TRUE(fileExists(out + "/b.bmp"));
    EXPECT_EQ(again.err, "");
}

TEST_F(PelzoRun, NoOutputOverwritesAnInputOrAnEarlierOutput) {
    const std::string a = writePicture("a.png", 5, 5);
    const std::string before = readFile(a);
    const std::string sub = dir.file("sub");
    ASSERT_EQ(runProgram({"/bin/mkdir", sub}).exitCode, 0);
    const std::string b = writePicture("sub/a.bmp", 4, 4);
    const std::string c = writePicture("c.bmp", 4, 4);
    // Into the inputs' own folder: a.png onto itself; sub/a.bmp would then
    // land on the result of a.png; c.bmp is fine.
    const SRun run = pelzo({"zoom", "-m", "0", "-s", "2", a, b, c, "--out-dir", dir.path(), "--format", "png"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The message names the input as it was given on the command line, hence the search for the
    // full path in a.
    EXPECT_NE(run.err.find("would overwrite the input " + a), std::string::npos) << run.err;
    EXPECT_EQ(readFile(a), before);
    EXPECT_TRUE(fileExists(dir.file("c.png")));
    EXPECT_NE(run.err.find("1 of 3 files zoomed"), std::string::npos) << run.err;
    // The same folder under another name is still the same file.
    const SRun dotted = pelzo({"zoom", "-m", "0", "-s", "2", a, "--out-dir", sub + "/.."});
    EXPECT_EQ(dotted.exitCode, 1) << dotted.err;
    EXPECT_EQ(readFile(a), before);
}

TEST_F(PelzoRun, CtrlCStopsTheRunAtOnceAndWritesNothing) {
    // Big enough that the method is still running when the signal comes.
    const std::string in = writePicture("in.bmp", 1024, 1024);
    // Once with a single output file and once with an output directory, since both forms must
    // clean up after an interrupt.
    for (const bool many : {false, true}) {
        const std::string err = dir.file("err");
        std::vector<std::string> args{PELZO_BIN, "zoom", "-t", "1", "-m", "Linear (KTR)", "-s", "4", in};
        if (many) {
            args.insert(args.end(), {in, "--out-dir", dir.file("out")});
        } else {
            args.push_back(dir.file("out.bmp"));
        }
        pelzo::SSpawnOptions options;
        // The child's error stream goes to a file that can be read while the child is still
        // running; the loop below depends on that.
        options.error = err;
        options.defaultInterrupt = true;
        pid_t pid;
        ASSERT_EQ(pelzo::spawn(args, options, pid), 0);
        // The method's maker logs just before the picture goes in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (readFile(err).find("makeMethod") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        // The child has to catch the signal and exit by itself; being killed by it would make
        // WIFEXITED false. The code 130 follows the shell convention of 128 plus the signal
        // number, 2 for SIGINT.
        ASSERT_TRUE(WIFEXITED(status)) << readFile(err);
        EXPECT_EQ(WEXITSTATUS(status), 130) << readFile(err);
        EXPECT_NE(readFile(err).find("pelzo: interrupted;"), std::string::npos) << readFile(err);
        if (many)  // fails, and so leaves it in the listing, unless empty
            runProgram({"/bin/rmdir", dir.file("out")});
        // An exact comparison, so a partly written picture or a leftover temporary file fails the
        // test as well.
        EXPECT_EQ(files(), (std::vector<std::string>{"err", "in.bmp"})) << (many ? "many files" : "one file");
    }
}

TEST_F(PelzoRun, OnATerminalABarAndTheMethodLinesOnlyWhenVerbose) {
    if (!testing_support::terminalAvailable())
        GTEST_SKIP() << "no script(1) to give pelzo a terminal";
    const std::string in = writePicture("in.png", 64, 48);
    struct Case {
        const char* locale;
        bool verbose;
        const char* bar;  // a piece of the bar as that terminal draws it
    } cases[] = {{"C.UTF-8", false, "\xe2\x94\x80"}, {"C", false, "[>"}, {"C.UTF-8", true, "\xe2\x94\x80"}};
    for (const Case& c : cases) {
        std::vector<std::string> args{PELZO_BIN, "zoom"};
        if (c.verbose)
            args.push_back("--verbose");
        args.insert(args.end(), {"-m", "Linear (KTR)", "-s", "2", in, dir.file("out.png")});
        const SRun run = testing_support::runOnTerminal(args, {std::string("LC_ALL=") + c.locale});
        const std::string what = std::string(c.locale) + (c.verbose ? " verbose" : "");
        EXPECT_EQ(run.exitCode, 0) << what << run.out;
        EXPECT_NE(run.out.find("Linear (KTR)  "), std::string::npos) << what << run.out;
        EXPECT_NE(run.out.find(c.bar), std::string::npos) << what << run.out;
        // Carriage return followed by the terminal's "erase to end of line", the sequence that
        // wipes the bar.
        EXPECT_NE(run.out.find("\r\033[K"), std::string::npos) << what << ": the bar is not removed at the end";
        // Compares two booleans, so the log line must be there when verbose and must be absent
        // when not.
        EXPECT_EQ(run.out.find("CLinearMaker::makeMethod") != std::string::npos, c.verbose) << what << run.out;
        EXPECT_TRUE(fileExists(dir.file("out.png")));
    }
}
