/*
 * Checks the viewer's rules and helpers without opening a window. The argument check, the window
 * size, the drag offset and the command line are plain calls compared with expected values, and
 * the pixel tests work on memory bitmaps. The spawn test uses a real process: it changes this
 * process's signals and descriptors, starts the child, puts the signals back, and only then reads
 * the child's state from /proc and ends it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"
#include "image/bitmap.h"
#include "tests/support/support.h"
#include "viewer/viewer.h"

using testing_support::CTempDir;

namespace {

using testing_support::CLogCapture;

}  // namespace

// The files hold only "x", not a picture: parse_args looks at whether the path exists and is no
// folder, so their content plays no part.
TEST(ParseArgs, AcceptsAnExistingFileAndATitleOfOneTo31Characters) {
    CTempDir dir;
    const std::string pic = dir.file("pic.bmp");
    const std::string spaced = dir.file("a picture with blanks, named longer than 32 characters.bmp");
    testing_support::writeFile(pic, "x");
    testing_support::writeFile(spaced, "x");
    const std::string missing = dir.file("missing.bmp");
    const std::string noFile = "PelzoView: Cannot find or open file specified: ";
    const std::string noTitle = "PelzoView: Invalid window title specified\n";
    struct SCase {
        std::string file, title;
        int code;
        std::string message;
    } cases[] = {
        {pic, "none", kViewerOk, ""},
        {pic, "t", kViewerOk, ""},
        {pic, std::string(31, 'a'), kViewerOk, ""},
        {spaced, "a title with blanks, 31 chars..", kViewerOk, ""},
        {pic, "", kViewerBadTitle, noTitle},
        {pic, std::string(32, 'a'), kViewerBadTitle, noTitle},
        {missing, "none", kViewerNoFile, noFile + missing + "\n"},
        {missing, "", kViewerNoFile, noFile + missing + "\n"},  // the file is checked first
        {dir.path(), "none", kViewerNoFile, noFile + dir.path() + "\n"},
    };
    for (const SCase& c : cases) {
        // A fresh capture for each case, so that an accepted one must leave the error stream
        // empty.
        CLogCapture errors;
        EXPECT_EQ(parse_args(c.file.c_str(), c.title.c_str()), c.code) << c.file << " / " << c.title;
        EXPECT_EQ(errors.err.str(), c.message) << c.file << " / " << c.title;
    }
}

// Width and height are limited separately, so the picture's proportions are not kept: 40000 x 8 on
// 1280 x 1024 becomes 960 x 100. With known false the result is 640 x 480, whatever size the
// desktop carries.
TEST(GetDims, RaisesTo100AndCapsAtThreeQuartersOfTheDesktop) {
    struct SCase {
        int width, height;
        SDesktop desktop;
        int windowWidth, windowHeight;
    } cases[] = {
        {50, 50, {true, 1280, 1024}, 100, 100},
        {1, 1, {true, 1280, 1024}, 100, 100},
        {333, 77, {true, 1280, 1024}, 333, 100},
        {3000, 2000, {true, 1600, 1200}, 1200, 900},
        {1200, 900, {true, 1600, 1200}, 1200, 900},
        {1000, 1000, {true, 1001, 1003}, 750, 752},  // trunc(750.75), trunc(752.25)
        {40000, 8, {true, 1280, 1024}, 960, 100},
        {3000, 2000, {false, 0, 0}, 640, 480},
        {50, 50, {false, 1600, 1200}, 640, 480},
        {100, 100, {true, 100, 100}, 75, 75},  // the cap wins over the minimum
    };
    for (const SCase& c : cases) {
        int w = c.width, h = c.height;
        getDims(w, h, c.desktop);
        EXPECT_EQ(w, c.windowWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.windowHeight) << c.width << " x " << c.height;
    }
}

// getDims does not refuse odd desktops; windowSizeUsable has to catch them afterwards. 43690 *
// 0.75 = 32767.5 is cut to 32767 and fits, 43691 * 0.75 = 32768.25 to 32768, one too many. A
// desktop of 1 x 1 gives 0 and a width of -1280 gives -960, both below 1.
TEST(GetDims, AnOddDesktopGivesAWindowSizeThatNeverReachesTheWindowSystem) {
    struct SCase {
        SDesktop desktop;
        bool usable;
    } cases[] = {
        {{true, 1280, 1024}, true},
        // 32767 each way.
        {{true, 43690, 43690}, true},
        // 32768 wide.
        {{true, 43691, 1024}, false},
        {{true, 1, 1}, false},
        {{true, 0, 0}, false},
        {{true, -1280, 1024}, false},
    };
    for (const SCase& c : cases) {
        // Larger than each cap in the table, so that the desktop alone decides the size.
        int w = 40000, h = 40000;
        getDims(w, h, c.desktop);
        EXPECT_EQ(windowSizeUsable(w, h), c.usable) << c.desktop.width << " x " << c.desktop.height;
    }
    EXPECT_TRUE(windowSizeUsable(640, 480));
    EXPECT_FALSE(windowSizeUsable(40000, 40000));
}

// The offset moves against the mouse: 100 with a delta of 30 gives 70. The result is held within 0
// to maxOffset, so 0 - (-5000) = 5000 ends at 1800.
TEST(MoveOffset, FollowsTheMouseAndStopsAtBothEdges) {
    struct SCase {
        int offset, delta, maxOffset, expected;
    } cases[] = {
        // A picture no larger than the window never moves.
        {0, -10, 0, 0},
        {0, 10, 0, 0},
        // Dragging right at the left edge stays there.
        {0, 10, 1800, 0},
        // Dragging left shows columns further right.
        {0, -10, 1800, 10},
        {100, 30, 1800, 70},
        // Far left stops at the last column.
        {0, -5000, 1800, 1800},
        {1800, -1, 1800, 1800},
        {1800, 5000, 1800, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(moveOffset(c.offset, c.delta, c.maxOffset), c.expected)
            << c.offset << " " << c.delta << " " << c.maxOffset;
}

// Blanks inside an argument are not quoted, so the line is for reading and cannot be split back
// into its arguments.
TEST(CommandLine, JoinsTheArgumentsWithSingleBlanks) {
    EXPECT_EQ(commandLine({"./PelzoView", "tmp.bmp", "none", "STA"}), "./PelzoView tmp.bmp none STA");
    EXPECT_EQ(commandLine({"/bin/v", "my picture.bmp", "a title", "STA"}), "/bin/v my picture.bmp a title STA");
}

namespace {

// The process must not have been reaped yet, as its /proc folder goes with it.
std::string readProc(pid_t pid, const std::string& name) {
    return testing_support::readFile("/proc/" + std::to_string(pid) + "/" + name);
}

// Matches the name together with its colon at the start of a line, so a longer name with the same
// beginning is not taken for it. Returns the text after the blanks and tabs, or "" if no line has
// the field.
std::string statusField(const std::string& status, const std::string& field) {
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return "";
}

}  // namespace

TEST(SpawnDetached, StartsAChildInItsOwnSessionWithCleanSignalsAndDescriptors) {
    // What a background job of a shell hands on: SIGINT ignored, a signal
    // blocked, a descriptor without close-on-exec.
    struct sigaction ignore {
    }, oldInt{};
    // An ignored signal stays ignored across exec, while a caught one falls back to its default,
    // so this is the setting a child would really inherit.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &oldMask);
    const int stray = open("/proc/self/exe", O_RDONLY);
    // Above the three standard descriptors, which are checked separately below.
    ASSERT_GE(stray, 3);

    pid_t pid = 0;
    const int rc = spawnDetached({"/bin/sleep", "30"}, pid);

    // Put back before rc is checked: a failed ASSERT leaves the test at once, and the tests after
    // it would run with SIGINT ignored and SIGUSR1 blocked.
    close(stray);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_GT(pid, 0);

    const std::string status = readProc(pid, "status");
    EXPECT_EQ(statusField(status, "SigBlk"), "0000000000000000");
    // Signal n is bit n - 1 of the mask: SIGINT is 2, so bit 1 is tested. Other signals may be
    // ignored without failing this.
    EXPECT_EQ(std::stoull(statusField(status, "SigIgn"), nullptr, 16) & (1ull << (SIGINT - 1)), 0u);

    // stat: pid (comm) state ppid pgrp session tty_nr ...
    std::istringstream stat(readProc(pid, "stat").substr(readProc(pid, "stat").rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty = -1;
    // Parsing begins at the state, two characters after the last ')', because the program name may
    // itself hold blanks or parentheses.
    stat >> state >> ppid >> pgrp >> session >> tty;
    // A session leader also leads its process group, so both numbers equal its pid; a tty of 0
    // means no controlling terminal.
    EXPECT_EQ(session, pid);
    EXPECT_EQ(pgrp, pid);
    EXPECT_EQ(tty, 0);

    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 3; ++fd) {
        // readlink writes no terminating zero; the cleared buffer and the size less one supply it.
        char target[PATH_MAX] = {};
        ASSERT_GT(readlink((fdDir + std::to_string(fd)).c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/dev/null") << fd;
    }
    // The child's loader opens and closes its libraries on fd 3 and up, so
    // only descriptors that stay are inherited ones.
    std::string extra;
    // Up to 200 looks 10 ms apart, about two seconds. The list is rebuilt each time, so only the
    // last look counts.
    for (int attempt = 0; attempt < 200; ++attempt) {
        extra.clear();
        for (int fd = 3; fd < 64; ++fd)
            if (testing_support::fileExists(fdDir + std::to_string(fd)))
                extra += " " + std::to_string(fd);
        if (extra.empty())
            break;
        usleep(10000);
    }
    EXPECT_EQ(extra, "") << "inherited descriptors";

    // Ending by SIGTERM also shows that the child was still running and neither blocked nor
    // ignored that signal. The waitpid below reaps it, trying again if a signal interrupts the
    // wait.
    kill(pid, SIGTERM);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM);
}

// A failed start must come back as an errno value from the call itself, not as a child that dies
// later. An empty list names no program at all.
TEST(SpawnDetached, ReportsAProgramThatCannotRun) {
    CTempDir dir;
    pid_t pid = 0;
    EXPECT_EQ(spawnDetached({dir.file("no-such-program"), "a"}, pid), ENOENT);
    EXPECT_EQ(spawnDetached({}, pid), EINVAL);
}

namespace {

class RepackPixels : public ::testing::Test {
protected:
    void SetUp() override { testing_support::initAllegroHeadless(); }
};

// Expects components of 0 to 255. An alpha of 0 adds no bits, which is how the 24-bit values are
// made.
unsigned pack(const SPixelLayout& l, unsigned r, unsigned g, unsigned b, unsigned a = 0) {
    return r << l.r | g << l.g | b << l.b | a << l.a;
}

}  // namespace

// Red differs by column and green by row, so a misplaced pixel shows as well as a swapped
// component. The first one, 200, 100, 8, goes in as 0x0864C8 and must come out as 0xC86408.
TEST_F(RepackPixels, MovesEveryComponentToTheNewLayout) {
    // Before a mode Allegro packs red low; an X11 window packs it high.
    const SPixelLayout before{0, 8, 16, 24}, after{16, 8, 0, 24};
    for (int depth : {24, 32}) {
        const bool alpha = depth == 32;
        BitmapPtr b(create_bitmap_ex(depth, 3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                putpixel(b.get(), x, y, static_cast<int>(pack(before, 200 + x, 100 + y, 8, alpha ? 130 : 0)));
        repackPixels(b.get(), before, after);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(static_cast<unsigned>(getpixel(b.get(), x, y)),
                          pack(after, 200 + x, 100 + y, 8, alpha ? 130 : 0))
                    << depth << " " << x << "," << y;
    }
}

// The 16-bit bitmap stays as it is although the layouts differ, the 24-bit one because they are
// equal. Swapping red and blue would turn 0x123456 into 0x563412, so a wrong move is noticed.
TEST_F(RepackPixels, LeavesOtherDepthsAndAnUnchangedLayoutAlone) {
    const SPixelLayout before{0, 8, 16, 24}, after{16, 8, 0, 24};
    BitmapPtr b16(create_bitmap_ex(16, 1, 1));
    putpixel(b16.get(), 0, 0, 0x1234);
    repackPixels(b16.get(), before, after);
    EXPECT_EQ(getpixel(b16.get(), 0, 0), 0x1234);
    BitmapPtr b24(create_bitmap_ex(24, 1, 1));
    putpixel(b24.get(), 0, 0, 0x123456);
    repackPixels(b24.get(), after, after);
    EXPECT_EQ(getpixel(b24.get(), 0, 0), 0x123456);
}
