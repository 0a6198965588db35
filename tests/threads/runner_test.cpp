#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/log.h"
#include "image/pipeline.h"
#include "schedule/lines.h"
#include "tests/support/support.h"

using testing_support::CLogCapture;

namespace {

const int kThreadCounts[] = {1, 2, 3, 8};

struct SThreads {
    explicit SThreads(int n) { pelzo::setLineThreads(n); }
    ~SThreads() { pelzo::setLineThreads(0); }
};

// Later lines finish first: line i waits longer the smaller i is.
void slowEarly(int line, int count) {
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (count - line)));
}

}  // namespace

TEST(LineRunner, TextComesOutInLineOrderAndEveryLineRunsOnce) {
    for (const int grain : {1, 3, 64}) {
        std::string expected;
        for (const int threads : kThreadCounts) {
            SThreads use(threads);
            CLogCapture log;
            const int count = 100;
            std::vector<std::atomic<int>> runs(count);
            pelzo::SLineLoop loop;
            loop.count = count;
            loop.grain = grain;
            pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
                EXPECT_LT(lines.worker, pelzo::lineWorkers());
                for (int i = lines.begin; i < lines.end; ++i) {
                    slowEarly(i, count);
                    ++runs[std::size_t(i)];
                    lines.out << i << (i % 10 == 9 ? "\n" : ".");
                }
            });
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(runs[std::size_t(i)], 1) << "line " << i << ", " << threads << " threads";
            if (expected.empty())
                expected = log.out.str();
            EXPECT_EQ(log.out.str(), expected) << threads << " threads, grain " << grain;
        }
        EXPECT_NE(expected.find("98.99\n"), std::string::npos);
    }
}

TEST(LineRunner, TheLowestFailingLineIsRethrownWithTheTextBeforeIt) {
    // Lines 30 and 70 fail; a one-thread run stops at 30 with its text so far.
    for (const int threads : kThreadCounts) {
        SThreads use(threads);
        CLogCapture log;
        try {
            pelzo::forEachLine(100, [&](int line, std::ostream& out) {
                slowEarly(line, 100);
                out << line << ' ';
                if (line == 30 || line == 70)
                    throw std::runtime_error("line " + std::to_string(line));
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "line 30") << threads << " threads";
        }
        std::string expected;
        for (int i = 0; i <= 30; ++i)
            expected += std::to_string(i) + ' ';
        EXPECT_EQ(log.out.str(), expected) << threads << " threads";
    }
}

TEST(LineRunner, ALoopInsideALineWritesIntoThatLineAndStillStopsOnCancel) {
    std::string expected;
    for (const int threads : kThreadCounts) {
        SThreads use(threads);
        CLogCapture log;
        pelzo::CRunControl control;
        pelzo::CRunScope scope(control);
        pelzo::forEachLine(40, [&](int line, std::ostream& out) {
            slowEarly(line, 40);
            out << '[';
            pelzo::forEachLine(3, [&](int inner, std::ostream& innerOut) { innerOut << line << '.' << inner << ' '; });
            out << ']';
        });
        EXPECT_EQ(control.linesDone(), 40) << "inner lines count towards nothing";
        if (expected.empty())
            expected = log.out.str();
        EXPECT_EQ(log.out.str(), expected) << threads << " threads";
    }
    EXPECT_EQ(expected.substr(0, 20), "[0.0 0.1 0.2 ][1.0 1");
    pelzo::CRunControl control;
    pelzo::CRunScope scope(control);
    EXPECT_THROW(pelzo::forEachLine(4,
                                    [&](int, std::ostream&) {
                                        control.cancel();
                                        pelzo::forEachLine(3, [](int, std::ostream&) { FAIL() << "ran after cancel"; });
                                    }),
                 pelzo::CRunCancelled);
}

TEST(LineRunner, SerialLoopsRunInOrderOnOneWorker) {
    SThreads use(4);
    std::vector<int> order;
    pelzo::SLineLoop loop;
    loop.count = 50;
    loop.serial = true;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        EXPECT_EQ(lines.worker, 0);
        for (int i = lines.begin; i < lines.end; ++i)
            order.push_back(i);
    });
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(LineRunner, ACancelStopsTheLoopBetweenLinesAndThrows) {
    for (const int threads : kThreadCounts) {
        SThreads use(threads);
        pelzo::CRunControl control;
        pelzo::CRunScope scope(control);
        std::atomic<int> ran{0};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(pelzo::forEachLine(100000,
                                        [&](int line, std::ostream&) {
                                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                            if (++ran == 20 || line == 5)
                                                control.cancel();
                                        }),
                     pelzo::CRunCancelled);
        EXPECT_LT(ran, 20 + 2 * threads) << threads << " threads";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // Once cancelled, any further loop or plane of the run refuses at once.
        EXPECT_THROW(pelzo::forEachLine(1, [](int, std::ostream&) {}), pelzo::CRunCancelled);
        EXPECT_THROW(pelzo::forEachPlane(0, 2, [](int) {}), pelzo::CRunCancelled);
    }
}

TEST(LineRunner, ProgressFillsEachPlaneAcrossItsExpectedLinesAndNeverGoesBack) {
    SThreads use(3);
    pelzo::CRunControl control;
    pelzo::CRunScope scope(control);
    std::vector<double> seen;
    pelzo::forEachPlane(0, 2, [&](int plane) {
        pelzo::expectLines(30);
        for (const int count : {10, 20}) {
            pelzo::forEachLine(count, [&](int, std::ostream&) {});
            seen.push_back(control.fraction());
        }
        EXPECT_DOUBLE_EQ(control.fraction(), (plane + 1) / 3.0);
    });
    // After the first loop of each plane: a third of the plane's share.
    EXPECT_DOUBLE_EQ(seen[0], 1.0 / 9.0);
    EXPECT_DOUBLE_EQ(seen[2], 1.0 / 3.0 + 1.0 / 9.0);
    EXPECT_DOUBLE_EQ(control.fraction(), 1.0);
    EXPECT_EQ(control.linesDone(), 90);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
}

TEST(LineRunner, ProgressIsReadableWhileTheLinesRun) {
    SThreads use(2);
    pelzo::CRunControl control;
    std::atomic<bool> finished{false};
    std::vector<double> seen;
    std::thread watcher([&] {
        while (!finished) {
            seen.push_back(control.fraction());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    {
        pelzo::CRunScope scope(control);
        pelzo::forEachLine(200,
                           [](int, std::ostream&) { std::this_thread::sleep_for(std::chrono::microseconds(500)); });
    }
    finished = true;
    watcher.join();
    EXPECT_EQ(control.fraction(), 1.0);
    bool between = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        between = between || (seen[i] > 0.0 && seen[i] < 1.0);
        if (i) {
            EXPECT_GE(seen[i], seen[i - 1]);
        }
    }
    EXPECT_TRUE(between);
}

namespace {

// A method whose lines notice a cancel from outside.
class CCancelledMethod : public IMethod {
public:
    pelzo::CRunControl* control = nullptr;
    bool process(SImage& destination, const SImage&) override {
        pelzo::forEachLine(destination.width, [&](int line, std::ostream&) {
            if (line == 3)
                control->cancel();
        });
        return true;
    }
    const char* getName() override { return "cancelled"; }
    bool worksWithRGB() override { return true; }
};

}  // namespace

TEST(LineRunner, TheRunPipelineReportsACancelledRunAndExportsNothing) {
    CLogCapture log;
    pelzo::CRunControl control;
    pelzo::CRunScope scope(control);
    CCancelledMethod method;
    method.control = &control;
    bool exported = false;
    SRunIo io;
    io.importSource = [] { return SImage(8, 8); };
    io.exportResult = [&](const SImage&, bool) { exported = true; };
    std::string error;
    EXPECT_FALSE(runPipeline(method, "2", io, &error));
    EXPECT_FALSE(exported);
    EXPECT_EQ(error, "cancelled");
    EXPECT_NE(log.out.str().find("Exception caught!"), std::string::npos);
}
