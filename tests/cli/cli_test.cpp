/*
 * Runs the built pelzo binary as a child process and judges it from outside, by its exit code, its
 * two output streams and the files it leaves. The plain fixture hands a command line to runProgram
 * and checks what comes back; the derived one can also fork the child itself, so that a test may
 * set limits for it, measure its memory or signal it while it works. Inputs are generated into a
 * temporary folder, and results are compared by pixel, by whole file or by folder listing. Exact
 * texts and sizes are part of the expectations, so a changed message or rounding rule shows up
 * here.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/simd.h"
#include "picture/picture.h"
#include "tests/support/picture_file.h"
#include "tests/support/support.h"

using testing_support::CTempDir;
using testing_support::fileExists;
using testing_support::runProgram;
using testing_support::SRun;

namespace {

// A pixel without its alpha: the comparison covers the three colour components, so whatever a
// reader puts in the fourth byte has no effect on it.
struct SRgb {
    int r, g, b;
    bool operator==(const SRgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The test framework finds this through the type's own namespace and prints a failed comparison as
// "127,255,0" rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const SRgb& c) {
    return os << c.r << "," << c.g << "," << c.b;
}

// 4 × 2 source; each component either survives an unchanged copy (0, 35,
// 127, 133, 255) or comes back one lower (1 → 0, 128 → 127, 200 → 199).
const SRgb kSource[2][4] = {
    {{255, 0, 35}, {127, 133, 1}, {128, 255, 0}, {35, 35, 35}},
    {{0, 0, 0}, {200, 127, 133}, {255, 255, 255}, {1, 128, 200}},
};

// Knows just the values that kSource uses: {200, 127, 133} becomes {199, 127, 133}. The default
// branch passes any other number through unchanged, so a new component in kSource has to be
// checked against a real copy first.
SRgb afterCopy(const SRgb& c) {
    auto f = [](int v) {
        switch (v) {
        case 1:
            return 0;
        case 128:
            return 127;
        case 200:
            return 199;
        default:
            return v;
        }
    };
    return {f(c.r), f(c.g), f(c.b)};
}

// The framework builds a new fixture object for each test, so tests share no folder and can reuse
// names such as in.bmp.
class Cli : public ::testing::Test {
protected:
    CTempDir dir;

    // The test process itself draws, saves and loads pictures with Allegro; the child is a
    // separate process and gets nothing from this set-up.
    void SetUp() override { testing_support::initAllegroHeadless(); }

    // kSource is indexed row first, so the callback's x and y are swapped on the way in.
    std::string writeSource(const std::string& name) {
        return testing_support::writePicture(dir.file(name), 4, 2, [](int x, int y) {
            return makecol32(kSource[y][x].r, kSource[y][x].g, kSource[y][x].b);
        });
    }

    // args begin with the subcommand; the binary's path goes in front as argv[0]. An empty list
    // therefore runs pelzo with no arguments at all.
    static SRun pelzo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }

    struct SCase {
        std::vector<std::string> args;
        int code;
        std::string inErr;  // a piece of the one error line
    };

    // Each run ends with its code and says its piece on standard error, with
    // nothing on standard output; a refused one leaves no `out` behind.
    static void expectRuns(const std::vector<SCase>& cases, const std::string& out) {
        for (const SCase& c : cases) {
            // An accepted case writes `out`, and the next refused one would then be blamed for
            // that file. The result is ignored because there is often nothing to remove.
            std::remove(out.c_str());
            const SRun run = pelzo(c.args);
            std::string shown;
            for (const std::string& a : c.args)
                shown += a + " ";
            EXPECT_EQ(run.exitCode, c.code) << shown << "\n" << run.err;
            // An empty piece is found at position 0 of any text, so a case with "" leaves standard
            // error unchecked.
            EXPECT_NE(run.err.find(c.inErr), std::string::npos) << shown << "\n" << run.err;
            EXPECT_EQ(run.out, "") << shown;
            if (c.code != 0) {
                EXPECT_FALSE(fileExists(out)) << shown << ": nothing may be written";
            }
        }
    }
};

}  // namespace

// Pairs each of five readers with each of five writers, 25 runs. The pixels are compared exactly,
// which works for these lossless formats; a lossy one such as JPG could not join the lists.
TEST_F(Cli, DdaByThreeWrapsAroundInEveryFormat) {
    // 13 values a row and 7 rows: the surplus column 3 lands on column 0,
    // the surplus row 1 on row 0.
    const int columns[12] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
    // Output pixel (x, y) comes from source row rows[y] and column columns[x]. So (0, 0) takes row
    // 1, column 3, {1, 128, 200}, and is expected as {0, 127, 199}.
    const int rows[6] = {1, 0, 0, 0, 1, 1};
    for (const char* in : {"bmp", "pcx", "tga", "png", "lbm"}) {
        for (const char* out : {"bmp", "pcx", "tga", "png", "lbm"}) {
            const std::string input = writeSource(std::string("in.") + in);
            const std::string output = dir.file(std::string("out.") + out);
            const SRun run = pelzo({"zoom", "-m", "DDA", "-s", "3", input, output});
            ASSERT_EQ(run.exitCode, 0) << in << "->" << out << ": " << run.err;
            EXPECT_EQ(run.out, "");
            BitmapPtr result = loadPicture(output);
            // Asserted before the pixel loop, so that a wrong size ends the test at once instead
            // of giving up to 72 pixel failures.
            ASSERT_EQ(result->w, 12);
            ASSERT_EQ(result->h, 6);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 12; ++x) {
                    const int p = getpixel(result.get(), x, y);
                    // The extra parentheses keep the commas inside the braces from splitting the
                    // macro's arguments.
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
    // The sizes are asserted first because the checks below index into the headers, and a shorter
    // file would be read past its end.
    ASSERT_GT(png.size(), 26u);
    ASSERT_GT(tga.size(), 18u);
    // Offset 25 is 8 bytes of signature, 8 of chunk length and name, 4 each of width and height,
    // and 1 of bit depth.
    EXPECT_EQ(png[25], 2) << "PNG colour type: RGB, no alpha channel";
    EXPECT_EQ(tga[16], 24) << "TGA pixel depth: no alpha bits";
}

TEST_F(Cli, DiagnosticsGoToStandardErrorUnlessQuiet) {
    const std::string input = writeSource("in.bmp");
    SRun run = pelzo({"zoom", "--method", "DDA", "--scale", "2", input, dir.file("a.bmp")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    // The whole text is compared, so a diagnostic line added, dropped or moved in the DDA path has
    // to be changed here too. 4 x 2 at scale 2 gives the (8, 4).
    EXPECT_EQ(run.err,
              "CDdaMaker::makeMethod\nCDdaMethod\n"
              "Destination layer's dimensions: (8, 4).\nDestination layer's dimensions: (8, 4).\n"
              "Destination layer's dimensions: (8, 4).\nCDdaMethod::process ()\n~CDdaMethod\n");
    // The same run with the options spelled --name=value; equal files at the end show that neither
    // the spelling nor --quiet changes the result.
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
    // The progress text of one colour layer, ten dots for this picture and scale; it has to come
    // back unchanged under each of the three layer titles.
    std::string plane = "Processing layer...\n" + std::string(2 + 8, '.') + "...done\n";
    EXPECT_EQ(run.err, "CFurje2dMaker\nCFurje2dMaker::makeMethod\nStarting Furje method.\nRed layer:\n" + plane +
                           "Green layer:\n" + plane + "Blue layer:\n" + plane + "~CFurje2dMaker\n");
    // --quiet also silences the farewell, which comes after the run.
    const SRun quiet = pelzo({"zoom", "-q", "-m", "Furje (KTR)", "-s", "2", input, dir.file("q.bmp")});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(Cli, ListsTheTableInOrder) {
    const SRun run = pelzo({"list"});
    ASSERT_EQ(run.exitCode, 0);
    // Ten characters are exactly the first row. Its three tab-separated fields, 0, DDA and dda,
    // are all forms that tests here pass to -m.
    EXPECT_EQ(run.out.substr(0, 10), "0\tDDA\tdda\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Cli, ExitCodesAndMessages) {
    const std::string input = writeSource("in.bmp");
    testing_support::writeFile(dir.file("junk.bmp"), "this is not a picture at all, only some text");
    const std::string out = dir.file("out.bmp");
    // Code 2 marks a command line refused as such, code 1 a well-formed one whose files or sizes
    // fail. In "-s -2" the value starts with a dash and must still be taken as the scale: the
    // expected message is about the number, not about an unknown option.
    expectRuns(
        {
            {{}, 2, "a command is needed"},
            {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
            {{"list", "extra"}, 2, "list takes no arguments"},
            {{"zoom", "-m", "Nope", "-s", "2", input, out}, 2, "unknown method 'Nope'; the methods are 0 \"DDA\""},
            {{"zoom", "-m", "ddax", "-s", "2", input, out}, 2, "unknown method 'ddax'"},
            {{"zoom", "-m", "99", "-s", "2", input, out}, 2, "unknown method '99'"},
            {{"zoom", "-m", "DDA", "-s", "abc", input, out}, 2, "the scale must be a positive number, not 'abc'"},
            {{"zoom", "-m", "DDA", "-s", "0", input, out}, 2, "positive number"},
            {{"zoom", "-m", "DDA", "-s", "-2", input, out}, 2, "positive number"},
            {{"zoom", "-m", "DDA", "-s", "1.5x", input, out}, 2, "positive number"},
            {{"zoom", "-m", "DDA", "-s", "nan", input, out}, 2, "positive number"},
            {{"zoom", "-m", "DDA", input, out}, 2, "--scale is required"},
            {{"zoom", "-s", "2", input, out}, 2, "--method is required"},
            {{"zoom", "-m", "DDA", "-s", "2", input}, 2, "an INPUT and an OUTPUT"},
            {{"zoom", "-m", "DDA", "-s"}, 2, "--scale needs a value"},
            {{"zoom", "-x", "-m", "DDA", "-s", "2", input, out}, 2, "unknown option '-x'"},
            {{"zoom", "-m", "DDA", "-s", "2", dir.file("missing.bmp"), out}, 1, "missing.bmp': No such file"},
            {{"zoom", "-m", "DDA", "-s", "2", dir.file("junk.bmp"), out}, 1, "junk.bmp'"},
            {{"zoom", "-m", "DDA", "-s", "2", dir.path(), out}, 1, "is a folder"},
            {{"zoom", "-m", "DDA", "-s", "2", input, dir.file("out.xyz")}, 2, "out.xyz': unknown picture format"},
            {{"zoom", "-m", "DDA", "-s", "2", input, dir.file("no/such/dir/out.bmp")}, 1, "out.bmp'"},
            // 4 × 2 at 0.1 is empty: DDA refuses it.
            {{"zoom", "-m", "DDA", "-s", "0.1", input, out}, 1, "DDA gave no result"},
            {{"zoom", "-m", "DDA", "-s", "10000000000", input, out}, 1, "too large"},
            {{"zoom", "-m", "DDA", "-s", "2", input, "--view", "--out-dir", dir.path()},
             2,
             "--out-dir excludes --view"},
            {{"view"}, 2, "view needs at least one picture"},
            {{"view", "--nope", input}, 2, "--nope"},
            {{"view", "--list", dir.file("missing.txt")}, 1, "cannot read the list"},
        },
        out);
}

TEST_F(Cli, HelpAndVersion) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"zoom", "--help"}, {"list", "--help"}}) {
        // Help that was asked for is a result: it belongs on standard output with code 0, unlike
        // the complaint about a missing command.
        const SRun run = pelzo(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("Usage"), std::string::npos);
    }
    const SRun run = pelzo({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // rfind limited to position 0 is a starts-with test; the version number after the name is left
    // open.
    EXPECT_EQ(run.out.rfind("pelzo ", 0), 0u);
}

TEST_F(Cli, AFailedSaveKeepsTheOlderFile) {
    const std::string input = writeSource("in.bmp");
    const std::string out = dir.file("keep.bmp");
    testing_support::writeFile(out, "older");
    // At 0.1 DDA gives no result, so the run ends with nothing to save. An output opened and
    // truncated ahead of the work would read back empty below.
    const SRun run = pelzo({"zoom", "-q", "-m", "DDA", "-s", "0.1", input, out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(testing_support::readFile(out), "older");
}

// PELZO_SIMD forces the kernels' vector width; every width the processor
// has writes the same file, and one it cannot run is refused before any
// work, not quietly replaced.
TEST_F(Cli, EveryVectorWidthWritesTheSameFileAndAnUnknownOneIsRefused) {
    // Both sides are odd, so no vector width divides them and a kernel that walks along a source
    // row or column has values left over at the end.
    const std::string input = testing_support::writePicture(dir.file("in.bmp"), 37, 23, [](int x, int y) {
        return makecol32((x * 37 + y * 11) % 256, (x * y) % 256, x % 3 == 0 ? 255 : (y * 29) % 256);
    });
    // env sets the variable for the child alone; the test process and its later runs keep their
    // own environment.
    const auto withSimd = [&](const std::string& value, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/env", "PELZO_SIMD=" + value, PELZO_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    };
    for (const char* method : {"Linear (KTR)", "Cub (JW)", "Furje (KTR)"}) {
        std::string first;
        // Asks the test process which widths this processor has; the child runs on the same
        // machine, so each of them must be accepted there.
        for (const pelzo::simd::EPath path : pelzo::simd::supportedPaths()) {
            const std::string name = pelzo::simd::name(path), out = dir.file(name + ".bmp");
            const SRun run = withSimd(name, {"zoom", "-q", "-m", method, "-s", "2.5", input, out});
            ASSERT_EQ(run.exitCode, 0) << method << ", " << name << ": " << run.err;
            const std::string bytes = testing_support::readFile(out);
            // The first width's file becomes the reference for its method. The failure text calls
            // it sse2, which relies on supportedPaths listing that one first.
            if (first.empty())
                first = bytes;
            // Compared as a plain truth value, so that a failure prints the names and not two
            // whole binary files.
            EXPECT_TRUE(bytes == first) << method << ": " << name << " differs from sse2";
        }
    }
    const SRun unknown = withSimd("avx3", {"zoom", "-q", "-m", "DDA", "-s", "2", input, dir.file("u.bmp")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("PELZO_SIMD=avx3 is not one of sse2, avx2, avx512"), std::string::npos) << unknown.err;
    EXPECT_FALSE(fileExists(dir.file("u.bmp")));
}

// ---------------------------------------------------------------- hostile use

namespace {

// A child run of pelzo with what a careless or hostile user does to it: a
// file-size limit (SIGXFSZ ignored, as a shell with `ulimit -f` and a trap
// gives it), extra environment, and a look at its open files.
struct SChild {
    // Stays -1 until startPelzo has forked. Whoever starts a child has to call wait on it once, or
    // it remains as a zombie until the test process ends.
    pid_t pid = -1;
    std::string out, err;  // files

    // The exit code; the child's peak memory in kB to *peakKb when given.
    int wait(long* peakKb = nullptr) const {
        int status = 0;
        struct rusage usage {};
        // wait4 reports the usage of this one child, where the totals for all children would mix
        // in earlier runs. It also reaps the child, so a second call finds nothing and returns -1,
        // which is no exit code.
        if (wait4(pid, &status, 0, &usage) != pid)
            return -1;
        if (peakKb)
            *peakKb = usage.ru_maxrss;
        // Follows the shell's rule, which keeps a death by signal apart from the codes 0, 1 and 2:
        // SIGTERM, 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // True once the child holds a file open in `folder` that is not its
    // input: the save has begun.
    bool writingIn(const std::string& folder, const std::string& input) const {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR* d = opendir(fds.c_str());
        if (!d)
            return false;
        bool found = false;
        while (const dirent* e = readdir(d)) {
            char target[4096];
            // readlink adds no terminator, so one byte of the buffer is held back for it.
            const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            // Skips "." and "..", which are no links, and descriptors that the child closed
            // between the listing and this call.
            if (n <= 0)
                continue;
            target[n] = '\0';
            const std::string t = target;
            // The slash keeps a neighbouring folder whose name merely begins the same from
            // matching. Linux shows an unnamed temporary file with its folder in front as well, so
            // that kind of save is seen too.
            found = found || (t.rfind(folder + "/", 0) == 0 && t != input);
        }
        closedir(d);
        return found;
    }
};

// The child's output streams go to files in `logs`, a folder of their own.
SChild startPelzo(const std::vector<std::string>& args, const std::string& logs, long fileLimit = -1,
                  const char* namedTemp = nullptr, bool sigxfszIgnored = true) {
    SChild c;
    c.out = logs + "/child.out";
    c.err = logs + "/child.err";
    // The parent returns right after the fork, with the child perhaps not yet running pelzo;
    // results may be read only after wait.
    c.pid = fork();
    if (c.pid == 0) {
        if (fileLimit >= 0) {
            // Ignored and default dispositions both survive exec, so pelzo starts with the one set
            // here. The default is set explicitly because the test process may itself have been
            // started with the signal ignored.
            signal(SIGXFSZ, sigxfszIgnored ? SIG_IGN : SIG_DFL);
            // Soft and hard limit are equal, so an unprivileged child cannot raise it again. The
            // limit also holds for the two log files, which a short error line does not fill.
            const rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (namedTemp)
            setenv("PELZO_NAMED_TEMP", namedTemp, 1);
        // Truncated at each start, so that a loop over several children reads just the latest
        // one's text.
        const int out = open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(PELZO_BIN)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PELZO_BIN, argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 is a code that no test expects.
        _exit(127);
    }
    return c;
}

// Lists hidden files too, so a leftover temporary that starts with a dot is noticed. readdir
// promises no order, hence the sort: expected lists must be sorted as well. A folder that cannot
// be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CliHostile : public Cli {
protected:
    // Kept apart from `dir`, because child.out and child.err would otherwise appear in the folder
    // listings and look like a save to writingIn.
    CTempDir logs;

    // A picture of noise, w x h, that no writer compresses much.
    std::string noise(const std::string& name, int w, int h) {
        // A fixed start gives the same picture on each run. The first step from 99 wraps at 32
        // bits to 1873839200, whose upper three bytes make the pixel 111, 176, 132.
        unsigned seed = 99;
        return testing_support::writePicture(dir.file(name), w, h, [&seed](int, int) {
            seed = seed * 1103515245u + 12345u;
            // Takes the upper three bytes and drops the lowest, since the low bits of such a
            // generator repeat after a few steps and would compress.
            return makecol32(seed >> 24, (seed >> 16) & 255, (seed >> 8) & 255);
        });
    }
};

}  // namespace

TEST_F(CliHostile, AFullDiskKeepsTheOlderFileInEveryFormat) {
    const std::string input = noise("in.bmp", 300, 200);
    for (const char* ext : {"bmp", "png", "jpg", "pcx", "tga", "lbm"}) {
        const std::string out = dir.file(std::string("old.") + ext);
        testing_support::writeFile(out, "the older file");
        // Room for a few kilobytes, not for a 600 x 400 picture.
        const SChild child = startPelzo({"zoom", "-q", "-m", "DDA", "-s", "2", input, out}, logs.path(), 4096);
        EXPECT_EQ(child.wait(), 1) << ext;
        EXPECT_EQ(testing_support::readFile(out), "the older file") << ext;
        const std::string err = testing_support::readFile(child.err);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG, and this is that error's
        // system text: the cause has to reach the user.
        EXPECT_NE(err.find("File too large"), std::string::npos) << ext << ": " << err;
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.bmp", std::string("old.") + ext})) << ext;
        // Clears the folder for the next format, whose listing must again hold just the input and
        // one output.
        std::remove(out.c_str());
    }
}

TEST_F(CliHostile, AFileSizeLimitIsAnErrorNotASignal) {
    // As `ulimit -f` leaves it: SIGXFSZ at its default, which ends a process
    // without a word.
    const std::string input = noise("in.bmp", 300, 200);
    // One pass without PELZO_NAMED_TEMP and one with it. The cast is needed because a bare nullptr
    // and a string literal would not give the list one common type.
    for (const char* named : {static_cast<const char*>(nullptr), "1"}) {
        const std::string out = dir.file("old.png");
        testing_support::writeFile(out, "the older file");
        const SChild child =
            startPelzo({"zoom", "-q", "-m", "DDA", "-s", "2", input, out}, logs.path(), 4096, named, false);
        // Had the signal ended the child, wait would return 128 + SIGXFSZ; a 1 shows that the
        // program itself turned the failed write into an error.
        EXPECT_EQ(child.wait(), 1) << (named ? "named" : "unnamed");
        EXPECT_EQ(testing_support::readFile(out), "the older file");
        const std::string err = testing_support::readFile(child.err);
        EXPECT_NE(err.find("File too large"), std::string::npos) << err;
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.bmp", "old.png"})) << "no .part left";
    }
}

TEST_F(CliHostile, AKillDuringASaveLeavesNoFileBesideTheOutput) {
    // 9 million pixels to encode: a save that lasts long enough to be caught.
    const std::string input = noise("in.bmp", 2000, 2000);
    // SIGKILL is paired with the unnamed temporary alone: it cannot be caught, so a named file
    // could not be removed, while the system frees an unnamed one when the process ends.
    const struct {
        int signal;
        const char* namedTemp;  // the fallback removes its file on INT and TERM
    } cases[] = {{SIGINT, nullptr}, {SIGTERM, nullptr}, {SIGKILL, nullptr}, {SIGINT, "1"}, {SIGTERM, "1"}};
    for (const auto& c : cases) {
        const std::string shown = std::string(strsignal(c.signal)) + (c.namedTemp ? ", named" : ", unnamed");
        const std::string out = dir.file("old.jpg");
        testing_support::writeFile(out, "the older file");
        const SChild child =
            startPelzo({"zoom", "-q", "-m", "DDA", "-s", "1.5", input, out}, logs.path(), -1, c.namedTemp);
        bool saving = false;
        // Polls every 2 ms for at least a minute. The signal has to arrive within the save: sent
        // earlier, it would find no temporary file to leave behind and prove nothing.
        for (int i = 0; i < 30000 && !saving; ++i) {
            saving = child.writingIn(dir.path(), input);
            if (!saving)
                usleep(2000);
        }
        ASSERT_TRUE(saving) << shown << ": the save was never seen";
        kill(child.pid, c.signal);
        // The program must still appear to have died of the signal, 130 for SIGINT, even where it
        // cleans up first; a plain exit code 1 would fail here.
        EXPECT_EQ(child.wait(), 128 + c.signal) << shown << ": " << testing_support::readFile(child.err);
        EXPECT_EQ(testing_support::readFile(child.err), "") << shown;
        EXPECT_EQ(testing_support::readFile(out), "the older file") << shown;
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.bmp", "old.jpg"})) << shown;
    }
}

TEST_F(CliHostile, EmptyOrOversizedResultsAreRefusedBeforeTheRun) {
    const std::string input = writeSource("in.bmp");  // 4 x 2
    const std::string out = dir.file("out");
    // Sides are cut to whole pixels, not rounded: 4 x 2 at 0.4 is 1.6 x 0.8 and becomes 1 x 0. The
    // side limits are passed narrowly: 4 x 16384 is 65536, one over 65535, and 4 x 16376 is 65504,
    // four over 65500.
    struct Case {
        std::string method, scale, ext;
        int code;
        std::string inErr;
    } cases[] = {
        // 4 x 2 at 0.001 is empty for every method.
        {"0", "0.001", "bmp", 1, "becomes 0 x 0 pixels; nothing written"},
        {"1", "0.001", "bmp", 1, "becomes 0 x 0 pixels"},
        {"2", "0.001", "tga", 1, "becomes 0 x 0 pixels"},
        {"3", "0.001", "pcx", 1, "becomes 0 x 0 pixels"},
        {"4", "0.001", "jpg", 1, "becomes 0 x 0 pixels"},
        {"1", "0.4", "png", 1, "becomes 1 x 0 pixels"},
        {"1", "0.3", "lbm", 1, "becomes 1 x 0 pixels"},
        // Sides a format cannot hold: a usage error, before any work.
        {"1", "16376", "jpg", 2, "a JPG file holds at most 65500 x 65500 pixels, not 65504 x 32752"},
        {"1", "16384", "pcx", 2, "a PCX file holds at most 65535 x 65535 pixels, not 65536 x 32768"},
        {"1", "16384", "tga", 2, "a TGA file holds at most 65535 x 65535"},
        {"1", "16384", "lbm", 2, "an LBM file holds at most 65535 x 65535"},
        {"1", "20000", "bmp", 2, "a BMP file holds at most 2 GiB of pixels, not 80000 x 40000"},
    };
    for (const Case& c : cases) {
        const std::string file = out + "." + c.ext;
        const SRun run = pelzo({"zoom", "-q", "-m", c.method, "-s", c.scale, input, file});
        EXPECT_EQ(run.exitCode, c.code) << c.method << " " << c.scale << " " << c.ext << ": " << run.err;
        // The runs use -q, so this also holds the rule that quiet drops diagnostics but not
        // errors.
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
        EXPECT_FALSE(fileExists(file));
    }
}

TEST_F(CliHostile, ARunThatCannotFitInMemoryIsRefusedBeforeItAllocates) {
    const std::string input = noise("in.bmp", 1000, 1000);
    // 400000 x 400000: hundreds of gigabytes even as bare 32-bit pixels, on any machine.
    for (const char* method : {"0", "1"}) {
        const SRun run = pelzo({"zoom", "-q", "-m", method, "-s", "400", input, dir.file("out.png")});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The text stops before the amount, which differs with the method's needs.
        EXPECT_NE(run.err.find("not enough memory: zooming 1000 x 1000 to 400000 x 400000 needs about"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fileExists(dir.file("out.png")));
    }
}

// DDA zooms bitmap to bitmap, and its run is weighed so: under an address
// limit that refuses the whole images of doubles of Peaks, it runs and writes what it
// writes without one. (AddressSanitizer's shadow maps more than any limit.)
TEST_F(CliHostile, DdaIsWeighedByItsBitmapsAlone) {
#if defined(__SANITIZE_ADDRESS__)
    // Ends the test at this point in such a build; what follows is compiled but not run.
    GTEST_SKIP() << "an address-space limit leaves no room for AddressSanitizer";
#endif
    const std::string input = noise("in.bmp", 1024, 1024);
    // The reference, made without a limit. It uses one thread like the limited runs, where the
    // stack of each further thread would count against the address space.
    ASSERT_EQ(pelzo({"zoom", "-q", "-t", "1", "-m", "dda", "-s", "2", input, dir.file("free.bmp")}).exitCode, 0);
    // The shell sets the limit and then becomes pelzo through exec, so the exit code is pelzo's
    // own. The first word after the script is $0, here the binary, and the rest arrive as "$@"
    // with their quoting intact.
    auto limited = [&](const char* method, const std::string& out) {
        return testing_support::runProgram({"/bin/sh", "-c", "ulimit -v 150000 && exec \"$0\" \"$@\"", PELZO_BIN,
                                            "zoom", "-q", "-t", "1", "-m", method, "-s", "2", input, out});
    };
    // The limit is in kB, about 146 MiB. At 32 bits a pixel the source takes 4 MiB and the 2048 x
    // 2048 result 16 MiB, while in doubles the result alone needs 32 MiB for each colour.
    const SRun peaks = limited("peaks", dir.file("peaks.bmp"));
    EXPECT_EQ(peaks.exitCode, 1) << peaks.err;
    EXPECT_NE(peaks.err.find("not enough memory"), std::string::npos) << peaks.err;
    const SRun dda = limited("dda", dir.file("dda.bmp"));
    ASSERT_EQ(dda.exitCode, 0) << dda.err;
    EXPECT_EQ(testing_support::readFile(dir.file("dda.bmp")), testing_support::readFile(dir.file("free.bmp")));
}

TEST_F(CliHostile, ARunIsWeighedFromTheHeaderBeforeThePictureIsDecoded) {
    // A legal run-length BMP of 20000 x 20000 in a few bytes (its end mark
    // at once): 1.6 GB to decode, hundreds of times that to zoom by 16.
    std::string file = "BM";
    // Writes the lowest byte first whatever the test machine's own byte order, as the BMP header
    // requires.
    auto le32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file += char(v >> (8 * i));
    };
    auto le16 = [&file](unsigned v) { file += char(v), file += char(v >> 8); };
    // File header, info header and two palette entries of 4 bytes: 62. The pixel data is the
    // 2-byte end mark, so the file is 64 bytes long.
    const std::uint32_t offset = 14 + 40 + 8;
    le32(offset + 2);
    le32(0);
    le32(offset);
    le32(40);
    le32(20000);
    le32(20000);
    le16(1);
    le16(8);
    le32(1);  // RLE8
    le32(2);
    // The third value says that two palette colours follow, in step with the 8 bytes counted in
    // the offset; a different count would shift the pixel data.
    le32(0), le32(0), le32(2), le32(0);
    le32(0x102030), le32(0x405060);
    // The length is given because the text starts with a zero byte and would otherwise be taken as
    // empty.
    file += std::string("\0\1", 2);
    testing_support::writeFile(dir.file("rle.bmp"), file);
    const SChild child =
        startPelzo({"zoom", "-q", "-m", "DDA", "-s", "16", dir.file("rle.bmp"), dir.file("out.png")}, logs.path());
    long peakKb = 0;
    EXPECT_EQ(child.wait(&peakKb), 1);
    const std::string err = testing_support::readFile(child.err);
    EXPECT_NE(err.find("not enough memory: zooming 20000 x 20000 to 320000 x 320000 needs about"), std::string::npos)
        << err;
    // 64 MiB lies far below the decoded picture, which would take 400 MB even at one byte a pixel,
    // and leaves room for the program itself.
    EXPECT_LT(peakKb, 64 * 1024) << "the picture was decoded before the run was refused";
    EXPECT_FALSE(fileExists(dir.file("out.png")));
}

TEST_F(CliHostile, OnlyRegularFilesArePlainDecimalScalesAndAFullStandardOutput) {
    const std::string input = writeSource("in.bmp");
    const std::string out = dir.file("out.bmp");
    // Opening a pipe that has no writer blocks, so a reader that did not look at the file type
    // first would hang here.
    ASSERT_EQ(mkfifo(dir.file("fifo.bmp").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.bmp").c_str()), 0);
    testing_support::writeFile(dir.file("sparse.bmp"), "BM");
    // The cast makes the shift a 64-bit one, as 40 places do not fit an int. The result is the
    // 1099511627776 in the expected message.
    ASSERT_EQ(truncate(dir.file("sparse.bmp").c_str(), off_t(1) << 40), 0);  // a terabyte of holes
    testing_support::writeFile(dir.file("read-only.bmp"), "older");
    ASSERT_EQ(chmod(dir.file("read-only.bmp").c_str(), 0444), 0);
    // Leading blanks, a plus sign, 0x2, 1e3 and inf are forms the C library's number parser
    // accepts, and they must be refused. Digits with one point pass, even with a side of it empty,
    // as in "2." and ".5"; a point alone does not.
    expectRuns(
        {
            {{"zoom", "-m", "0", "-s", "2", dir.file("fifo.bmp"), out}, 1, "fifo.bmp': is not a regular file"},
            {{"zoom", "-m", "0", "-s", "2", dir.file("zero.bmp"), out}, 1, "zero.bmp': is not a regular file"},
            {{"zoom", "-m", "0", "-s", "2", dir.file("sparse.bmp"), out},
             1,
             "sparse.bmp': too large to read: 1099511627776"},
            {{"zoom", "-m", "0", "-s", "2", input, dir.file("noextension")}, 2, "unknown picture format"},
            // Known before the input is read.
            {{"zoom", "-m", "0", "-s", "2", dir.file("missing.bmp"), dir.file("read-only.bmp")},
             1,
             "read-only.bmp': is read-only; nothing written"},
            {{"zoom", "-m", "0", "-s", " 2", input, out}, 2, "not ' 2'"},
            {{"zoom", "-m", "0", "-s", "2 ", input, out}, 2, "not '2 '"},
            {{"zoom", "-m", "0", "-s", "0x2", input, out}, 2, "not '0x2'"},
            {{"zoom", "-m", "0", "-s", "1e3", input, out}, 2, "not '1e3'"},
            {{"zoom", "-m", "0", "-s", "+2", input, out}, 2, "not '+2'"},
            {{"zoom", "-m", "0", "-s", "2.", input, out}, 0, ""},
            {{"zoom", "-m", "0", "-s", ".5", input, out}, 0, ""},
            {{"zoom", "-m", "0", "-s", "1.2.3", input, out}, 2, "not '1.2.3'"},
            {{"zoom", "-m", "0", "-s", "inf", input, out}, 2, "not 'inf'"},
            {{"zoom", "-m", "0", "-s", ".", input, out}, 2, "not '.'"},
        },
        out);
    // Each command starts with a blank because it is appended to the binary's path and split by
    // the shell, so the input path must contain no blanks.
    const std::string table = " compare -q -m DDA -s 2 " + input;
    for (const std::string& command : {std::string(" list"), std::string(" --help"), std::string(" zoom --help"),
                                       std::string(" --version"), table}) {
        // Writes to /dev/full fail with ENOSPC. Short output sits in a buffer until it is flushed,
        // so the program has to check the flush as well to notice.
        const SRun full = runProgram({"/bin/sh", "-c", std::string(PELZO_BIN) + command + " >/dev/full"});
        EXPECT_EQ(full.exitCode, 1) << command;
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    }
}

TEST_F(CliHostile, QuietSilencesTheReadersToo) {
    // A PNG whose text chunk has a bad checksum: libpng warns and drops it.
    BitmapPtr b(create_bitmap_ex(32, 3, 2));
    clear_to_color(b.get(), makecol32(1, 2, 3));
    const std::string png = dir.file("warns.png");
    savePicture(png, b.get());
    std::string bytes = testing_support::readFile(png);
    // A length of 5, the name, five letters and a zero checksum: 4 + 4 + 5 + 4 = 17 bytes, with
    // the size given because of the zeros inside.
    const std::string text = std::string("\0\0\0\x05tEXtabcde\0\0\0\0", 17);
    // The signature has 8 bytes and the IHDR chunk 25 (length 4, name 4, data 13, checksum 4),
    // which makes 33.
    bytes.insert(33, text);  // after the signature and IHDR
    testing_support::writeFile(png, bytes);
    const SRun run = pelzo({"zoom", "-q", "-m", "0", "-s", "1", png, dir.file("out.bmp")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
}
