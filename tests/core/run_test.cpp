// The run API: what each kind of failure comes back as, what is written
// and what is not, the steps a watcher is told in order, and the worker
// thread the workbench asks for giving the same bytes.

#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "methods/neural/seed.h"
#include "picture/picture.h"
#include "tests/support/picture_file.h"
#include "tests/support/support.h"

using testing_support::CLogCapture;
using testing_support::CTempDir;
using testing_support::fileExists;
using testing_support::readFile;

namespace {

// Gives no result after writing one pixel.
struct CRefuses : IMethod {
    bool process(SImage& d, const SImage&) override {
        d.planes[kRed][0][0] = 1;
        return false;
    }
    const char* getName() override { return "Refuses"; }
    bool worksWithRGB() override { return true; }
};

// Cancels its own run from inside, as Esc or Ctrl-C would.
struct CCancelled : IMethod {
    pelzo::CRunControl* control = nullptr;
    bool process(SImage&, const SImage&) override {
        control->cancel();
        pelzo::forEachLine(4, [](int, std::ostream&) {});
        return true;
    }
    const char* getName() override { return "Cancelled"; }
    bool worksWithRGB() override { return true; }
};

struct CRecorder : pelzo::IRunWatcher {
    bool worker = false;
    std::vector<std::string> events;
    int polled = 0;
    void step(const std::string& name, const pelzo::CRunControl* control) override {
        events.push_back(name + (control ? " (control)" : ""));
    }
    bool polls() const override { return worker; }
    void poll(pelzo::CRunControl& control) override {
        ++polled;
        seen = std::max(seen, control.fraction());
    }
    double seen = 0;
    void methodEnded(bool threw) override { events.push_back(threw ? "threw" : "returned"); }
    void finished() override { events.push_back("finished"); }
};

class Run : public ::testing::Test {
protected:
    CTempDir dir;
    std::string input;
    CLogCapture log;  // the methods' lines

    void SetUp() override {
        testing_support::initAllegroHeadless();
        input = testing_support::writePicture(dir.file("in.bmp"), 6, 4,
                                              [](int x, int y) { return makecol32(x * 40, y * 60, (x ^ y) * 30); });
    }

    pelzo::SRunRequest request(const std::string& method, const std::string& out) const {
        pelzo::SRunRequest r;
        r.input = input;
        r.output = out.empty() ? "" : dir.file(out);
        r.row = &methodTable()[std::size_t(findMethod(method))];
        r.scale = "2";
        return r;
    }
};

}  // namespace

TEST_F(Run, EachFailureHasItsCodeAndNothingIsWritten) {
    struct Case {
        std::string input, output, scale;
        pelzo::EError code;
        std::string reason;
    } cases[] = {
        {"missing.bmp", "a.bmp", "2", pelzo::EError::kFile, "No such file or directory"},
        {"in.bmp", "a.xyz", "2", pelzo::EError::kFile,
         "unknown picture format (use PCX;BMP;TGA;LBM;PNG;JPG;JPEG;TIF;TIFF;WEBP)"},
        {"in.bmp", "a.bmp", "0.1", pelzo::EError::kNoResult, "at scale 0.1 the 6 x 4 picture becomes 0 x 0 pixels"},
        {"in.bmp", "a.pcx", "20000", pelzo::EError::kUsage,
         "a PCX file holds at most 65535 x 65535 pixels, not 120000 x 80000"},
        {"in.bmp", "a.bmp", "10000000000", pelzo::EError::kMemory, "the zoomed picture is too large"},
    };
    for (const Case& c : cases) {
        pelzo::SRunRequest r = request("dda", c.output);
        r.input = dir.file(c.input);
        r.scale = c.scale;
        const pelzo::SRunResult result = pelzo::run(r);
        ASSERT_TRUE(result.failure) << c.reason;
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(int(result.failure->code()), int(c.code)) << result.failure->what();
        EXPECT_EQ(result.failure->reason(), c.reason);
        EXPECT_FALSE(fileExists(r.output)) << c.reason;
    }
}

TEST_F(Run, AMethodsFalseIsNoResultWithTheDestinationStillExported) {
    CRefuses method;
    pelzo::SRunRequest r = request("dda", "out.bmp");
    r.method = &method;
    const pelzo::SRunResult result = pelzo::run(r);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(int(result.failure->code()), int(pelzo::EError::kNoResult));
    EXPECT_EQ(result.failure->reason(), pelzo::kNoResultReason);
    ASSERT_TRUE(result.picture);
    EXPECT_EQ(result.picture->w, 12);
    EXPECT_FALSE(fileExists(r.output));
}

TEST_F(Run, ACancelledRunKeepsNothing) {
    CCancelled method;
    pelzo::CRunControl control;
    method.control = &control;
    pelzo::SRunRequest r = request("dda", "out.bmp");
    r.method = &method;
    r.control = &control;
    const pelzo::SRunResult result = pelzo::run(r);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(int(result.failure->code()), int(pelzo::EError::kCancelled));
    EXPECT_FALSE(result.picture);
    EXPECT_FALSE(fileExists(r.output));
    EXPECT_NE(log.out.str().find("Exception caught!"), std::string::npos);
}

// The easy call, the full one with a watcher, and the full one on a worker
// thread give one file; the watcher hears the steps in order.
TEST_F(Run, EveryCallGivesTheSameBytesAndTellsItsSteps) {
    const pelzo::SRunResult easy = pelzo::zoomFile(input, dir.file("easy.png"), "linear", "2.5");
    ASSERT_TRUE(easy.ok) << easy.failure->what();
    EXPECT_EQ(easy.source.width, 6);
    EXPECT_EQ(easy.size.width, 15);
    EXPECT_GE(easy.timings.total, easy.timings.method);
    for (const bool worker : {false, true}) {
        CRecorder watcher;
        watcher.worker = worker;
        pelzo::SRunRequest r = request("Linear (KTR)", worker ? "worker.png" : "full.png");
        r.scale = "2.5";
        r.threads = 2;
        r.watcher = &watcher;
        const pelzo::SRunResult result = pelzo::run(r);
        ASSERT_TRUE(result.ok) << result.failure->what();
        EXPECT_EQ(readFile(r.output), readFile(dir.file("easy.png"))) << worker;
        EXPECT_EQ(watcher.events, (std::vector<std::string>{"reading", "Linear (KTR) (control)", "returned",
                                                            "writing (control)", "finished"}));
        EXPECT_EQ(watcher.polled > 0, worker);
        EXPECT_EQ(watcher.seen > 0, worker) << "the method's progress reaches the control";
    }
    pelzo::setLineThreads(0);
}

// A picture already in memory: no file is read or written, and a missing
// one is the workbench's "no image" failure, logged as every run's is.
TEST_F(Run, APictureInMemory) {
    const BitmapPtr picture = loadPicture(input);
    pelzo::SRunRequest r = request("dda", "");
    r.input.clear();
    r.picture = picture.get();
    const pelzo::SRunResult result = pelzo::run(r);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.size.width, 12);
    EXPECT_TRUE(result.rgb);
    EXPECT_EQ(result.picture->h, 8);
    r.picture = nullptr;
    const pelzo::SRunResult none = pelzo::run(r);
    ASSERT_TRUE(none.failure);
    EXPECT_EQ(int(none.failure->code()), int(pelzo::EError::kFailed));
    EXPECT_NE(log.out.str().find("Exception caught!"), std::string::npos);
}

namespace {

std::vector<std::uint32_t> pixelsOf(const BITMAP* b) {
    std::vector<std::uint32_t> p;
    for (int y = 0; y < b->h; ++y)
        p.insert(p.end(), reinterpret_cast<const std::uint32_t*>(b->line[y]),
                 reinterpret_cast<const std::uint32_t*>(b->line[y]) + b->w);
    return p;
}

// Cancels its run as the method's step begins.
struct CCancelsAtTheMethod : CRecorder {
    pelzo::CRunControl* control = nullptr;
    void step(const std::string& name, const pelzo::CRunControl* c) override {
        CRecorder::step(name, c);
        if (c)
            control->cancel();
    }
};

}  // namespace

// DDA's row has a pixel path, which the run takes: the bytes, the log lines,
// the sizes and the empty planes are those of its planes. Green is 0 and
// blue 1 everywhere: 1 exports as 0, yet its plane is not all zero.
TEST_F(Run, DdaByPixelsGivesWhatItsPlanesGive) {
    const std::string dim = testing_support::writePicture(
        dir.file("dim.bmp"), 7, 5, [](int x, int y) { return makecol32((x * 37 + y * 11) & 0xFF, 0, 1); });
    SMethodRow planes = methodTable()[std::size_t(findMethod("dda"))];
    ASSERT_TRUE(planes.pixels);
    planes.pixels = nullptr;
    for (const char* scale : {"1", "2", "3", "1.5", "0.5", "0.3"}) {
        struct SSeen {
            pelzo::SRunResult result;
            std::string log;
        } seen[2];
        for (int path = 0; path < 2; ++path) {
            pelzo::SRunRequest r = request("dda", "");
            r.input = dim;
            r.scale = scale;
            if (path == 1)
                r.row = &planes;
            log.out.str("");
            seen[path].result = pelzo::run(r);
            seen[path].log = log.out.str();
        }
        const std::string what = std::string("scale ") + scale;
        const pelzo::SRunResult &pixels = seen[0].result, &want = seen[1].result;
        ASSERT_TRUE(pixels.ok && want.ok) << what;
        EXPECT_EQ(pixelsOf(pixels.picture.get()), pixelsOf(want.picture.get())) << what;
        EXPECT_EQ(seen[0].log, seen[1].log) << what;
        EXPECT_EQ(pixels.size.width, want.size.width) << what;
        EXPECT_EQ(pixels.size.height, want.size.height) << what;
        EXPECT_EQ(pixels.source.width, 7) << what;
        EXPECT_EQ(pixels.rgb, want.rgb) << what;
        EXPECT_EQ(std::vector<bool>(pixels.allZero, pixels.allZero + 3), (std::vector<bool>{false, true, false}))
            << what;
        EXPECT_EQ(std::vector<bool>(want.allZero, want.allZero + 3), (std::vector<bool>{false, true, false})) << what;
    }
}

// The pixel path is scheduled as a method is: its step on the watcher, on a
// thread of its own for a polling one, its progress, its cancel.
TEST_F(Run, DdaByPixelsIsScheduledAsAMethod) {
    for (const bool worker : {false, true}) {
        CRecorder watcher;
        watcher.worker = worker;
        pelzo::CRunControl done;
        pelzo::SRunRequest r = request("dda", "");
        r.threads = 3;
        r.watcher = &watcher;
        r.control = &done;
        const pelzo::SRunResult result = pelzo::run(r);
        ASSERT_TRUE(result.ok) << result.failure->what();
        EXPECT_EQ(watcher.events, (std::vector<std::string>{"reading", "DDA (control)", "returned", "finished"}));
        EXPECT_EQ(watcher.polled > 0, worker);
        EXPECT_EQ(done.linesDone(), 16) << "the zoom's rows and the export's reach the control";

        CCancelsAtTheMethod cancels;
        cancels.worker = worker;
        pelzo::CRunControl control;
        cancels.control = &control;
        r.watcher = &cancels;
        r.control = &control;
        r.output = dir.file("cancelled.png");
        log.out.str("");
        const pelzo::SRunResult cancelled = pelzo::run(r);
        ASSERT_TRUE(cancelled.failure);
        EXPECT_EQ(int(cancelled.failure->code()), int(pelzo::EError::kCancelled));
        EXPECT_FALSE(cancelled.picture);
        EXPECT_FALSE(fileExists(r.output));
        EXPECT_EQ(cancels.events, (std::vector<std::string>{"reading", "DDA (control)", "threw", "finished"}));
        EXPECT_NE(log.out.str().find("Exception caught!"), std::string::npos);
    }
}

// Every method of the table, run as its row says (plane by plane, its lines
// straight into the result, planes from an arena shared by the runs) gives
// the bytes, the empty planes and the log of the same method handed in
// whole, which the run gives both images whole.
TEST_F(Run, EveryMethodGivesTheBytesAndLogOfTheWholeImages) {
    // Green is 0 everywhere: an empty plane for every method.
    const std::string noGreen = testing_support::writePicture(
        dir.file("nogreen.bmp"), 9, 7, [](int x, int y) { return makecol32(x * 25 + 3, 0, (x * y) % 7 * 30); });
    const BitmapPtr pictures[] = {loadPicture(input), loadPicture(noGreen)};
    pelzo::CPlaneArena arena;
    // A maker made once logs its birth once: before any run.
    for (const SMethodRow& row : methodTable())
        makeMethod(row);
    for (const SMethodRow& row : methodTable())
        for (const BitmapPtr& picture : pictures)
            for (const char* scale : {"2", "1.5"})
                for (const int threads : {1, 3}) {
                    const std::string what = std::string(row.name) + " x" + scale + " on " + std::to_string(threads) +
                                             " threads, " + std::to_string(picture->w) + " wide";
                    pelzo::SRunRequest r;
                    r.picture = picture.get();
                    r.scale = scale;
                    r.threads = threads;
                    r.seed = 7;
                    r.row = &row;
                    r.arena = &arena;
                    log.out.str("");
                    const pelzo::SRunResult byRow = pelzo::run(r);
                    const std::string rowLog = log.out.str();
                    log.out.str("");
                    setFixedSeed(7);
                    std::unique_ptr<IMethod> whole = makeMethod(row);
                    r.method = whole.get();
                    r.arena = nullptr;
                    const pelzo::SRunResult handedIn = pelzo::run(r);
                    whole.reset();
                    EXPECT_EQ(log.out.str(), rowLog) << what;
                    ASSERT_EQ(byRow.ok, handedIn.ok) << what;
                    ASSERT_TRUE(byRow.picture && handedIn.picture) << what;
                    ASSERT_EQ(byRow.picture->w, handedIn.picture->w) << what;
                    ASSERT_EQ(byRow.picture->h, handedIn.picture->h) << what;
                    for (int y = 0; y < byRow.picture->h; ++y)
                        for (int x = 0; x < byRow.picture->w; ++x)
                            ASSERT_EQ(getpixel(byRow.picture.get(), x, y), getpixel(handedIn.picture.get(), x, y))
                                << what << " at " << x << "," << y;
                    for (int k = 0; k < kPlaneCount; ++k)
                        EXPECT_EQ(byRow.allZero[k], handedIn.allZero[k]) << what << " plane " << k;
                    if (picture.get() == pictures[1].get() && &row == &methodTable()[0]) {
                        EXPECT_TRUE(byRow.allZero[kGreen]) << what;
                    }
                }
    pelzo::setLineThreads(0);
}
