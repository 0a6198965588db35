/*
 * Tests the line runner: loops whose lines may run on several threads while their text, errors,
 * progress and cancelling behave as in a one-thread run. A loop body writes to the stream it is
 * handed, and the captured log shows the joined result. A CRunControl takes effect through a
 * CRunScope on it; from then on loops count their finished lines there and throw CRunCancelled
 * once it is cancelled. Several tests repeat one loop for a list of thread counts and compare the
 * results with those of the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "run/pipeline.h"
#include "schedule/lines.h"
#include "tests/support/line_threads.h"
#include "tests/support/support.h"

using testing_support::CLogCapture;

namespace {

// One thread has to come first: tests that store the expected text take it from the first pass and
// hold the later ones against it.
const int kThreadCounts[] = {1, 2, 3, 8};

using SThreads = testing_support::SLineThreads;

// Later lines finish first: line i waits longer the smaller i is.
void slowEarly(int line, int count) {
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (count - line)));
}

}  // namespace

// Also when few lines write anything: a line without text finishing
// after a later line's text waits must still let that text out.
TEST(LineRunner, TextComesOutInLineOrderAndEveryLineRunsOnce) {
    for (const bool sparse : {false, true})
        for (const int grain : {1, 3, 64}) {
            std::string expected;
            for (const int threads : kThreadCounts) {
                SThreads use(threads);
                CLogCapture log;
                const int count = 100;
                // Atomic because different workers may count at the same time; a line that is
                // skipped or handed out twice shows as 0 or 2.
                std::vector<std::atomic<int>> runs(count);
                pelzo::SLineLoop loop;
                loop.count = count;
                loop.grain = grain;
                pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
                    // Worker numbers stay below lineWorkers(), so a body can use them as an index
                    // into per-worker storage of that size.
                    EXPECT_LT(lines.worker, pelzo::lineWorkers());
                    for (int i = lines.begin; i < lines.end; ++i) {
                        slowEarly(i, count);
                        ++runs[std::size_t(i)];
                        if (!sparse || i % 7 == 3)
                            lines.out << i << (i % 10 == 9 ? "\n" : ".");
                    }
                });
                for (int i = 0; i < count; ++i)
                    EXPECT_EQ(runs[std::size_t(i)], 1) << "line " << i << ", " << threads << " threads";
                if (threads == 1)
                    expected = log.out.str();
                EXPECT_EQ(log.out.str(), expected) << threads << " threads, grain " << grain << ", sparse " << sparse;
            }
            // Looks at the reference itself, since runs that all lost their text would still
            // agree. The last writers are 80, 87 and 94 when sparse, 98 and 99 otherwise.
            EXPECT_NE(expected.find(sparse ? "80.87.94." : "98.99\n"), std::string::npos) << expected;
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
            // The inner loop has a stream of its own, yet its text must land between the brackets
            // of the outer line that started it.
            pelzo::forEachLine(3, [&](int inner, std::ostream& innerOut) { innerOut << line << '.' << inner << ' '; });
            out << ']';
        });
        // Counting the inner lines as well would give 40 + 120 = 160.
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
                                        // The cancel comes from inside an outer line that is
                                        // already running, so it is the inner loop that has to
                                        // notice it before its first line.
                                        control.cancel();
                                        pelzo::forEachLine(3, [](int, std::ostream&) { FAIL() << "ran after cancel"; });
                                    }),
                 pelzo::CRunCancelled);
}

TEST(LineRunner, SerialLoopsRunInOrderOnOneWorker) {
    SThreads use(4);
    // A plain vector without a lock is enough here because a serial loop keeps to one worker, even
    // with four threads configured.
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
        // Lines already under way may still finish after the cancel, so the bound grows with the
        // thread count: below 22 for one thread, below 36 for eight. All 100000 lines would take
        // 100 seconds on one thread, far over the limit checked next.
        EXPECT_LT(ran, 20 + 2 * threads) << threads << " threads";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // Once cancelled, any further loop or plane of the run refuses at once.
        EXPECT_THROW(pelzo::forEachLine(1, [](int, std::ostream&) {}), pelzo::CRunCancelled);
        EXPECT_THROW(pelzo::forEachPlane(0, 2, [](int) {}), pelzo::CRunCancelled);
    }
}

TEST(LineRunner, ALineThatPollsEndsSoonAfterACancelFromAnotherThread) {
    using Clock = std::chrono::steady_clock;
    for (const int threads : kThreadCounts) {
        SThreads use(threads);
        pelzo::CRunControl control;
        CLogCapture cancelledLog;
        std::atomic<int> started{0};
        Clock::time_point asked;
        std::thread canceller([&] {
            // Waits until lines are really running, so the cancel has to interrupt them instead of
            // stopping the loop before it starts. With eight threads four started lines are
            // enough.
            while (started < std::min(threads, 4))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Taken before the cancel so the measured time covers all of it. A plain variable will
            // do, as the main thread reads it only after join().
            asked = Clock::now();
            control.cancel();
        });
        {
            // The inner block ends this scope before the next run sets up its own control.
            pelzo::CRunScope scope(control);
            // Lines that would train for a minute each, looking for a cancel as they go.
            EXPECT_THROW(pelzo::forEachLine(64,
                                            [&](int, std::ostream& out) {
                                                ++started;
                                                out << "start ";
                                                const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
                                                while (Clock::now() < end) {
                                                    pelzo::throwIfCancelled();
                                                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                                                }
                                            }),
                         pelzo::CRunCancelled);
        }
        canceller.join();
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 2.0)
            << "seconds from the cancel, " << threads << " threads";
        // No line can end normally within its minute, so each worker gets to start at most one.
        EXPECT_LE(started, threads) << "no line starts once the run is cancelled";
        // Several lines may have written "start ", but only the text of the first one may come
        // out; a one-thread run would never have reached the others.
        EXPECT_EQ(cancelledLog.out.str(), "start ") << "the text of a one-thread run up to its cancel";

        // The runner is left as it was: the next run goes through, and a
        // cancelled control outside any scope stops nothing.
        pelzo::CRunControl next;
        pelzo::CRunScope scope(next);
        CLogCapture log;
        pelzo::forEachLine(10, [&](int line, std::ostream& out) {
            // Cancels the old control again in the middle of the new run. throwIfCancelled() must
            // look at the control in scope, which is next, and let the line go on.
            control.cancel();
            pelzo::throwIfCancelled();
            out << line;
        });
        EXPECT_EQ(log.out.str(), "0123456789");
        EXPECT_EQ(next.linesDone(), 10);
    }
    // No scope is active here, so there is nothing to cancel and the call must simply return.
    pelzo::throwIfCancelled();
}

TEST(LineRunner, PartsRunAsOneLoopWithTheTextOfOneAfterTheOther) {
    // The value after is the index of the part that must end first, or -1 for a part that can
    // start at once.
    struct SPart {
        int count, grain, after;
    };
    // Part 1 waits for 0, part 3 for 1 and part 4 for 2, which leaves two independent chains,
    // 0-1-3 and 2-4, that can overlap in time.
    const SPart shape[] = {{20, 3, -1}, {7, 1, 0}, {13, 1, -1}, {9, 2, 1}, {5, 1, 2}};
    const int partCount = int(std::size(shape));
    std::string expected;
    for (const int threads : kThreadCounts) {
        SThreads use(threads);
        CLogCapture log;
        pelzo::CRunControl control;
        pelzo::CRunScope scope(control);
        std::vector<std::atomic<int>> done(std::size_t(partCount) * 32);
        std::vector<std::atomic<int>> ended(static_cast<std::size_t>(partCount));
        std::vector<pelzo::SLoopPart> parts;
        int lines = 0;
        for (int p = 0; p < partCount; ++p) {
            const SPart s = shape[p];
            lines += s.count;
            pelzo::SLoopPart part;
            part.loop.count = s.count;
            part.loop.grain = s.grain;
            part.after = s.after;
            // p and s are copied because the body runs after this iteration is over; what is
            // captured by reference outlives the forEachLine call below.
            part.body = [&, p, s](const pelzo::SLines& l) {
                if (s.after >= 0) {
                    // Checked at the start of every group of lines: the counter of the awaited
                    // part must already have reached its full count.
                    EXPECT_EQ(ended[std::size_t(s.after)], shape[s.after].count)
                        << "part " << p << " started before part " << s.after << " ended";
                }
                for (int i = l.begin; i < l.end; ++i) {
                    slowEarly(i, s.count);
                    ++done[std::size_t(p) * 32 + std::size_t(i)];
                    l.out << p << ':' << i << ' ';
                    // Raised last, after the line's text, so a full counter means that the work of
                    // all lines in the part is done.
                    ++ended[std::size_t(p)];
                }
            };
            parts.push_back(std::move(part));
        }
        pelzo::forEachLine(parts);
        for (int p = 0; p < partCount; ++p)
            for (int i = 0; i < shape[p].count; ++i)
                EXPECT_EQ(done[std::size_t(p) * 32 + std::size_t(i)], 1) << p << ':' << i << ", " << threads;
        // Lines of all parts count towards the run: 20 + 7 + 13 + 9 + 5 = 54.
        EXPECT_EQ(control.linesDone(), lines);
        EXPECT_EQ(control.fraction(), 1.0);
        if (expected.empty())
            expected = log.out.str();
        EXPECT_EQ(log.out.str(), expected) << threads << " threads";
    }
    EXPECT_EQ(expected.substr(0, 12), "0:0 0:1 0:2 ");
    // Part 2 may run before part 1, but its text has to wait: 1:0 follows directly on the last
    // line of part 0.
    EXPECT_NE(expected.find("0:19 1:0 1:1 "), std::string::npos);
    EXPECT_NE(expected.find("3:8 4:0 "), std::string::npos);
}

// The rows of one plane still training must not hold up the columns of
// another whose rows are done.
TEST(LineRunner, APartThatCanGoDoesNotWaitBehindOneThatWaits) {
    using Clock = std::chrono::steady_clock;
    // One thread is left out: it would sit in part 0 with nobody to run part 3, and the wait would
    // time out.
    for (const int threads : {2, 3, 8}) {
        SThreads use(threads);
        std::atomic<bool> laterRan{false}, slowSawIt{false};
        std::vector<pelzo::SLoopPart> parts(4);
        // Part 1 waits for part 0 and part 3 for part 2. While part 0 holds one worker, another
        // has to pass over the 20 blocked lines of part 1 to reach parts 2 and 3.
        const int counts[] = {1, 20, 1, 20}, after[] = {-1, 0, -1, 2};
        for (int p = 0; p < 4; ++p) {
            parts[std::size_t(p)].loop.count = counts[p];
            parts[std::size_t(p)].after = after[p];
            parts[std::size_t(p)].body = [](const pelzo::SLines&) {};
        }
        parts[0].body = [&](const pelzo::SLines&) {
            // Part 0 stays busy until part 3 has run. The five seconds turn a runner that blocks
            // behind part 1 into a failed check instead of a hang.
            const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
            while (!laterRan && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            slowSawIt = laterRan.load();
        };
        parts[3].body = [&](const pelzo::SLines&) { laterRan = true; };
        pelzo::forEachLine(parts);
        EXPECT_TRUE(slowSawIt) << threads << " threads";
    }
}

TEST(LineRunner, PartsFailCancelAndRunSeriallyAsOneLoopAfterTheOther) {
    for (const int threads : kThreadCounts) {
        SThreads use(threads);
        // The lowest failing line in part order, with the text before it;
        // a part waiting for the failed one does not wait for ever.
        {
            CLogCapture log;
            std::vector<pelzo::SLoopPart> parts(3);
            for (int p = 0; p < 3; ++p) {
                parts[std::size_t(p)].loop.count = 10;
                parts[std::size_t(p)].after = p == 2 ? 0 : -1;
                // The bodies in this test look at l.begin alone, so they rely on the default grain
                // handing out one line per call.
                parts[std::size_t(p)].body = [p](const pelzo::SLines& l) {
                    slowEarly(l.begin, 10);
                    l.out << p << l.begin << ' ';
                    if ((p == 0 && l.begin == 6) || (p == 1 && l.begin == 2))
                        throw std::runtime_error(std::to_string(p) + ':' + std::to_string(l.begin));
                };
            }
            try {
                pelzo::forEachLine(parts);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "0:6") << threads << " threads";
            }
            EXPECT_EQ(log.out.str(), "00 01 02 03 04 05 06 ") << threads << " threads";
        }
        // A cancel while a part waits for the one before it.
        {
            pelzo::CRunControl control;
            pelzo::CRunScope scope(control);
            std::vector<pelzo::SLoopPart> parts(2);
            parts[0].loop.count = 4;
            parts[0].body = [&](const pelzo::SLines& l) {
                // The 30 milliseconds give other workers time to finish the rest of part 0 and
                // start waiting for it to end; the cancel has to release them too.
                if (l.begin == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    control.cancel();
                }
            };
            parts[1].loop.count = 100;
            parts[1].after = 0;
            parts[1].body = [](const pelzo::SLines&) { ADD_FAILURE() << "ran after the cancel"; };
            EXPECT_THROW(pelzo::forEachLine(parts), pelzo::CRunCancelled);
        }
        // One serial part makes the whole loop one thread's, in part order.
        {
            std::vector<int> order;
            std::vector<pelzo::SLoopPart> parts(3);
            for (int p = 0; p < 3; ++p) {
                parts[std::size_t(p)].loop.count = 5;
                // Only the middle part asks to be serial, yet the unlocked vector and the worker
                // check below need all three to run on one thread.
                parts[std::size_t(p)].loop.serial = p == 1;
                parts[std::size_t(p)].after = p == 2 ? 0 : -1;
                parts[std::size_t(p)].body = [&, p](const pelzo::SLines& l) {
                    EXPECT_EQ(l.worker, 0);
                    order.push_back(p * 10 + l.begin);
                };
            }
            pelzo::forEachLine(parts);
            const std::vector<int> expected{0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24};
            EXPECT_EQ(order, expected) << threads << " threads";
        }
    }
    // A part can only wait for one before it.
    for (const int after : {0, 1, 2, -2}) {
        std::vector<pelzo::SLoopPart> parts(2);
        parts[0].loop.count = parts[1].loop.count = 3;
        parts[0].body = parts[1].body = [](const pelzo::SLines&) {};
        parts[1].after = after;
        if (after == 0) {
            EXPECT_NO_THROW(pelzo::forEachLine(parts));
        } else {
            EXPECT_THROW(pelzo::forEachLine(parts), std::invalid_argument) << after;
        }
    }
}

TEST(LineRunner, ProgressFillsEachPlaneAcrossItsExpectedLinesAndNeverGoesBack) {
    SThreads use(3);
    pelzo::CRunControl control;
    pelzo::CRunScope scope(control);
    std::vector<double> seen;
    // Both bounds are included, so this runs planes 0, 1 and 2, and each is worth a third of the
    // progress.
    pelzo::forEachPlane(0, 2, [&](int plane) {
        // Announces both loops of the plane, 10 + 20 lines, in advance. That is why the first loop
        // fills just 10/30 of the plane's share and not all of it.
        pelzo::expectLines(30);
        for (const int count : {10, 20}) {
            pelzo::forEachLine(count, [&](int, std::ostream&) {});
            seen.push_back(control.fraction());
        }
        EXPECT_DOUBLE_EQ(control.fraction(), (plane + 1) / 3.0);
    });
    // After the first loop of each plane: a third of the plane's share.
    EXPECT_DOUBLE_EQ(seen[0], 1.0 / 9.0);
    // Two values are stored per plane, so index 2 is plane 1 after its first loop: 1/3 + 1/9 =
    // 4/9.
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
    // Touched only by the watcher until join(), so it needs no lock; the flag and the control are
    // what the two threads share while lines run.
    std::vector<double> seen;
    std::thread watcher([&] {
        while (!finished) {
            seen.push_back(control.fraction());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    {
        pelzo::CRunScope scope(control);
        // 200 lines of at least half a millisecond on two threads last 50 milliseconds or more,
        // which leaves the watcher, reading about every two, time to see values on the way.
        pelzo::forEachLine(200,
                           [](int, std::ostream&) { std::this_thread::sleep_for(std::chrono::microseconds(500)); });
    }
    finished = true;
    watcher.join();
    EXPECT_EQ(control.fraction(), 1.0);
    bool between = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Needed because progress that jumps straight from 0 to 1 never goes back either and would
        // pass the other check.
        between = between || (seen[i] > 0.0 && seen[i] < 1.0);
        if (i) {
            EXPECT_GE(seen[i], seen[i - 1]);
        }
    }
    EXPECT_TRUE(between);
}

namespace {

// A method whose lines notice a cancel from outside, between lines or
// inside the line that sees it.
class CCancelledMethod : public IMethod {
public:
    // Not owned, and used without a check, so it must be set before process() runs and must
    // outlive it.
    pelzo::CRunControl* control = nullptr;
    bool polls = false;
    bool process(SImage& destination, const SImage&) override {
        pelzo::forEachLine(destination.width, [&](int line, std::ostream&) {
            if (line == 3) {
                control->cancel();
                if (polls)
                    pelzo::throwIfCancelled();
            }
        });
        return true;
    }
    const char* getName() override { return "cancelled"; }
    bool worksWithRGB() override { return true; }
};

}  // namespace

TEST(LineRunner, TheRunPipelineReportsACancelledRunAndExportsNothing) {
    for (const bool polls : {false, true}) {
        SThreads use(3);
        CLogCapture log;
        pelzo::CRunControl control;
        pelzo::CRunScope scope(control);
        CCancelledMethod method;
        method.control = &control;
        method.polls = polls;
        bool exported = false;
        SRunIo io;
        io.importSource = [] { return SImage(8, 8); };
        io.exportResult = [&](const SImage&, bool) { exported = true; };
        std::string error;
        // The exception leaves process() through forEachLine; the pipeline has to turn it into a
        // false result and an error text, and must not call exportResult.
        EXPECT_FALSE(runPipeline(method, "2", io, &error)) << polls;
        EXPECT_FALSE(exported) << polls;
        EXPECT_EQ(error, "cancelled") << polls;
        EXPECT_NE(log.out.str().find("Exception caught!"), std::string::npos) << polls;
    }
}

// The run's hook goes round each plane of the outermost forEachPlane under
// its control, and round nothing else.
TEST(LineRunner, APlaneHookGoesRoundEachOutermostPlane) {
    std::vector<std::string> events;
    // Writes into the same list as the plane bodies, so one comparison checks both which calls
    // were made and their order.
    struct CHook : pelzo::IPlaneHook {
        std::vector<std::string>& events;
        explicit CHook(std::vector<std::string>& e) : events(e) {}
        void before(int k) override { events.push_back("before " + std::to_string(k)); }
        void after(int k) override { events.push_back("after " + std::to_string(k)); }
    } hook(events);
    auto planes = [&events] {
        pelzo::forEachPlane(0, 1, [&events](int k) {
            events.push_back("body " + std::to_string(k));
            // Two nested plane loops, one directly in the body and one inside a line. Neither may
            // reach the hook, so numbers 5 and 7 must not appear among the events.
            pelzo::forEachPlane(5, 5, [](int) {});
            pelzo::forEachLine(3, [](int, std::ostream&) { pelzo::forEachPlane(7, 7, [](int) {}); });
        });
    };
    const std::vector<std::string> bodies{"body 0", "body 1"};
    planes();
    EXPECT_EQ(events, bodies) << "no run, no hook";
    pelzo::CRunControl control;
    events.clear();
    {
        const pelzo::CRunScope scope(control);
        const pelzo::CPlaneHookScope hooked(control, hook);
        planes();
        // A divider between the normal run and the failing one in the combined list.
        events.push_back("|");
        // When the body throws, after() is not called: the list ends with "before 3", so a hook
        // cannot count on its calls coming in pairs.
        EXPECT_THROW(pelzo::forEachPlane(3, 3, [](int) { throw std::runtime_error("body"); }), std::runtime_error);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"before 0", "body 0", "after 0", "before 1", "body 1", "after 1", "|",
                                                "before 3"}));
    events.clear();
    {
        // The same control again, now without a hook scope: the hook must have been detached from
        // the control itself, not merely from the earlier run.
        const pelzo::CRunScope scope(control);
        planes();
    }
    EXPECT_EQ(events, bodies) << "the hook went with its scope";
}
