/*
 * Cuts line loops into numbered groups, runs them on OpenMP threads and puts their text and errors
 * back into the order one thread would give. Both simpler forms of forEachLine end in the one that
 * takes parts, where idle threads pick groups and runGroup runs one, parks its text and flushes
 * what has become due. Where progress goes is thread-local: a run scope sets the control, and
 * planes, shares and expectWork adjust the current stage before loops start. Worker threads have
 * their own copies of those variables, so a line finds its control, stream and work record through
 * insideLine.
 */
#include "schedule/lines.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"

namespace pelzo {
namespace {

// A plain int read without a lock, so it must not change while another thread may be starting a
// loop. 0 leaves the number to OpenMP.
int configuredThreads = 0;

// Work counted by the lines themselves (expectWork): shared by the threads
// that run them.
struct SWork {
    CRunControl* control;
    // Copied from the stage, since the threads that publish work cannot see the caller's
    // thread-local stage.
    double start, width;
    long long total;
    // Units finished, and units of the total that turned out not to be needed.
    std::atomic<long long> done{0}, spared{0};
};

// The share of the run the current plane (or the run itself) covers, and
// how many of its lines are done and expected.
struct SStage {
    double start = 0.0, width = 1.0;
    long long done = 0, total = 0;
    std::shared_ptr<SWork> work;  // set: the share fills by work, not by lines
};

// Null outside a run scope, and on the worker threads of a loop; code inside a line takes the
// control from insideLine instead.
thread_local CRunControl* currentControl = nullptr;
thread_local SStage currentStage;

// Set while a line's body runs on this thread. A loop started inside a line
// runs on that thread alone, writes into the line's text, can be cancelled,
// and leaves the progress to the loop around it.
struct SInsideLine {
    CRunControl* control;
    std::ostream* out;
    SWork* work;
};
thread_local const SInsideLine* insideLine = nullptr;

// Keeps a bare pointer, so the SInsideLine it is given must outlive it. Restoring the saved one,
// not null, lets a nested loop return to the line around it.
struct SInsideLineScope {
    const SInsideLine* saved;
    explicit SInsideLineScope(const SInsideLine* now) : saved(insideLine) { insideLine = now; }
    ~SInsideLineScope() { insideLine = saved; }
};

// Puts the stage back however the plane's body ends.
struct SStageRestore {
    SStage saved;
    ~SStageRestore() { currentStage = saved; }
};

}  // namespace

// The friend of CRunControl through which the free functions here reach its private counters.
struct SRunState {
    static void publish(CRunControl& c, double f) {
        f = std::min(1.0, std::max(0.0, f));
        double seen = c.published.load(std::memory_order_relaxed);
        // A failed exchange reloads `seen`, so the loop ends as soon as another thread has
        // published as much or more: publishing 0.4 over 0.6 leaves 0.6.
        while (f > seen && !c.published.compare_exchange_weak(seen, f, std::memory_order_relaxed)) {
        }
    }
    static IPlaneHook* hook(const CRunControl& c) { return c.planeHook.load(); }
    static void addDone(CRunControl& c, long long n) { c.done.fetch_add(n, std::memory_order_relaxed); }
    // Leaves the cancel flag alone: a cancel requested before the run scope opens still stops the
    // run.
    static void reset(CRunControl& c) {
        c.published.store(0.0, std::memory_order_relaxed);
        c.done.store(0, std::memory_order_relaxed);
    }
};

void setLineThreads(int n) {
    configuredThreads = n > 0 ? n : 0;
}

int lineWorkers() {
    return configuredThreads > 0 ? configuredThreads : std::max(1, omp_get_max_threads());
}

CRunScope::CRunScope(CRunControl& control) : previous(currentControl) {
    SRunState::reset(control);
    currentControl = &control;
    currentStage = SStage{};
}

CRunScope::~CRunScope() {
    currentControl = previous;
    currentStage = SStage{};
}

void forEachLine(const SLineLoop& loop, const std::function<void(const SLines&)>& body) {
    if (loop.count <= 0)
        return;
    forEachLine(std::vector<SLoopPart>{SLoopPart{loop, -1, [&body](const SLines& lines) { body(lines); }}});
}

void forEachLine(const std::vector<SLoopPart>& parts) {
    const int partCount = int(parts.size());
    // Groups are numbered in the one-thread order, part after part.
    std::vector<int> firstGroup(std::size_t(partCount) + 1, 0), level(std::size_t(partCount), 0);
    long long lineCount = 0;
    bool serial = false;
    for (int p = 0; p < partCount; ++p) {
        const SLoopPart& part = parts[std::size_t(p)];
        if (part.after < -1 || part.after >= p)
            throw std::invalid_argument("a loop part can only wait for an earlier one");
        // A negative count is treated as an empty part and a grain below 1 as 1. The sums are in
        // long long so that the limit below is tested before narrowing to int.
        const long long count = std::max(0, part.loop.count), grain = std::max(1, part.loop.grain);
        // Rounds up: 70 lines with grain 32 make 3 groups, of 32, 32 and 6 lines.
        const long long groups = firstGroup[std::size_t(p)] + (count + grain - 1) / grain;
        if (groups > INT_MAX)
            throw std::length_error("too many line groups in one loop");
        firstGroup[std::size_t(p) + 1] = int(groups);
        // The length of the chain of waits before this part. Parts waiting for -1, 0, -1, 2 get
        // levels 0, 1, 0, 1, which byLevel later orders as 0, 2, 1, 3.
        level[std::size_t(p)] = part.after < 0 ? 0 : level[std::size_t(part.after)] + 1;
        lineCount += count;
        // One serial part puts the whole call on one thread, the other parts included.
        serial = serial || part.loop.serial;
    }
    const int groups = firstGroup.back();
    if (groups == 0)
        return;
    const bool nested = insideLine != nullptr;
    CRunControl* const control = nested ? insideLine->control : currentControl;
    if (control && control->cancelled())
        throw CRunCancelled();
    // Progress is counted by the outermost loop only.
    CRunControl* const reporting = nested ? nullptr : control;

    // A nested loop counts into this throwaway stage, so its lines do not disturb the stage of the
    // thread it happens to run on.
    SStage ownStage;
    SStage& stage = nested ? ownStage : currentStage;
    SWork* const work = nested ? insideLine->work : stage.work.get();
    // Only raises the total: lines announced by expectLines stay as they are while they cover this
    // loop, otherwise the total grows by what is missing.
    stage.total = std::max(stage.total, stage.done + lineCount);
    const SStage at = stage;

    // A loop already inside a line or an OpenMP parallel region stays on its thread. More threads
    // than groups would have nothing to do.
    const int threads = serial || nested || omp_in_parallel() ? 1 : std::min(lineWorkers(), groups);

    std::vector<int> partOf(static_cast<std::size_t>(groups));
    for (int p = 0; p < partCount; ++p)
        std::fill(partOf.begin() + firstGroup[std::size_t(p)], partOf.begin() + firstGroup[std::size_t(p) + 1], p);
    // Several threads look for work level by level, each level in part order,
    // so that a part's groups go out as soon as the part it waits for ends.
    std::vector<int> byLevel(static_cast<std::size_t>(partCount));
    for (int p = 0; p < partCount; ++p)
        byLevel[std::size_t(p)] = p;
    std::stable_sort(byLevel.begin(), byLevel.end(),
                     [&](int a, int b) { return level[std::size_t(a)] < level[std::size_t(b)]; });

    // Each group's text waits in its slot until every group before it is
    // done, then goes out; after a failure nothing past the failing group does.
    std::vector<std::string> text(static_cast<std::size_t>(groups));
    std::vector<std::atomic<char>> finished(static_cast<std::size_t>(groups));
    for (std::atomic<char>& f : finished)
        f.store(0, std::memory_order_relaxed);
    // Groups whose text waits for an earlier group. A group without text
    // takes the lock only when there are some, to let them out: marking
    // itself finished before looking, and a group with text looking at the
    // marks after counting itself, one of the two always sees the other.
    std::atomic<int> waitingText{0};
    std::vector<std::ostringstream> streams(static_cast<std::size_t>(threads));
    std::mutex mutex;
    std::condition_variable partEnded;
    // Groups of each part handed out, and not ended yet (done, failed or skipped).
    std::vector<std::atomic<int>> handed(static_cast<std::size_t>(partCount)),
        unfinished(static_cast<std::size_t>(partCount));
    // An empty part starts with 0 unfinished, so a part that waits for it can start at once.
    for (int p = 0; p < partCount; ++p) {
        handed[std::size_t(p)].store(0);
        unfinished[std::size_t(p)].store(firstGroup[std::size_t(p) + 1] - firstGroup[std::size_t(p)]);
    }
    // Groups from the front whose turn has passed; read and written under the mutex only.
    int flushed = 0;
    std::exception_ptr failure;
    // Written under the mutex only; read outside it to skip later groups.
    std::atomic<int> firstFailure{INT_MAX};
    std::atomic<long long> loopDone{0};
    std::ostream& sink = nested ? *insideLine->out : out();
    // Groups before a failed one still run, because one of them may fail too and the lowest
    // failure is the one rethrown. With group 5 failed, 3 runs and 7 is skipped.
    auto stopped = [&](int g) {
        return g > firstFailure.load(std::memory_order_relaxed) || (control && control->cancelled());
    };

    auto runGroup = [&](int g, int worker) {
        const int p = partOf[std::size_t(g)];
        const SLoopPart& part = parts[std::size_t(p)];
        // Counts the group as ended on each way out, skipped and failed ones included; otherwise
        // threads waiting for this part would never be let go. It locks the mutex itself, so it
        // must run after the lock_guard further down has been released, as its place at function
        // scope ensures.
        struct SEnded {
            std::atomic<int>& left;
            std::mutex& m;
            std::condition_variable& ended;
            ~SEnded() {
                if (left.fetch_sub(1) == 1) {
                    // Without the lock the notification could fall between a waiter's check and
                    // its sleep, and be lost until the timeout.
                    std::lock_guard<std::mutex> lock(m);
                    ended.notify_all();
                }
            }
        } ended{unfinished[std::size_t(p)], mutex, partEnded};
        if (stopped(g))
            return;
        const int grain = std::max(1, part.loop.grain);
        // For 70 lines with grain 32, the part's third group begins at 2 * 32 = 64 and ends at
        // min(70, 96) = 70.
        const int begin = int(static_cast<long long>(g - firstGroup[std::size_t(p)]) * grain);
        const int end = int(std::min<long long>(part.loop.count, static_cast<long long>(begin) + grain));
        std::ostringstream& os = streams[std::size_t(worker)];
        std::exception_ptr error;
        std::string written;
        // An exception may not leave an OpenMP parallel region, so it is carried out as a pointer
        // and rethrown after the loop. Text written before the throw is kept, as one thread would
        // have printed it.
        try {
            {
                const SInsideLine here{control, &os, work};
                SInsideLineScope scope(&here);
                part.body(SLines{begin, end, worker, os});
            }
            written = os.str();
        } catch (...) {
            error = std::current_exception();
            written = os.str();
        }
        // The stream is reused by this worker's next group: str drops the text, clear drops any
        // error state.
        os.str(std::string());
        os.clear();
        const bool quiet = written.empty() && !error;
        // This store and the load of waitingText below rely on the default sequentially consistent
        // order; weaker ones would let a quiet group and a waiting one miss each other.
        if (quiet)
            finished[std::size_t(g)].store(1);
        if (!quiet || waitingText.load() > 0) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!quiet) {
                if (!written.empty()) {
                    text[std::size_t(g)] = std::move(written);
                    waitingText.fetch_add(1);
                }
                finished[std::size_t(g)].store(1);
            }
            if (error && g < firstFailure.load(std::memory_order_relaxed)) {
                failure = error;
                firstFailure.store(g, std::memory_order_relaxed);
            }
            bool wrote = false;
            // Advances over the unbroken run of finished groups, up to and including the failing
            // one. If 0 and 2 are done, 0 goes out and 2 waits for 1. A group skipped by a cancel
            // is not marked, so the text stops before it.
            while (flushed < groups && flushed <= firstFailure.load(std::memory_order_relaxed) &&
                   finished[std::size_t(flushed)].load()) {
                std::string& t = text[std::size_t(flushed)];
                if (!t.empty()) {
                    sink << t;
                    wrote = true;
                    // Swapping with an empty string frees the buffer now, where clear() would
                    // usually keep it until the loop ends.
                    std::string().swap(t);
                    waitingText.fetch_sub(1);
                }
                ++flushed;
            }
            if (wrote)
                sink.flush();
        }
        if (error)
            return;
        const long long lines = end - begin;
        const long long now = loopDone.fetch_add(lines, std::memory_order_relaxed) + lines;
        if (!reporting)
            return;
        SRunState::addDone(*reporting, lines);
        // When work was announced, workDone and workSpared move the fraction; the lines still
        // count in linesDone.
        if (work)
            return;
        // With start 0, width 0.5, 100 of 300 lines done before the loop and 50 in it, this
        // publishes 0.5 * 150 / 300 = 0.25. The total is at least this loop's line count, so it is
        // not zero here.
        SRunState::publish(*reporting, at.start + at.width * double(at.done + now) / double(at.total));
    };

    // Group numbers follow part order and a part can only wait for an earlier one, so counting up
    // meets every wait.
    if (threads == 1) {
        for (int g = 0; g < groups && !stopped(g); ++g)
            runGroup(g, 0);
    } else {
        enum { kNoneLeft = -1, kNoneReady = -2 };
        // The first group of a part whose wait is over, taken when `take`.
        auto look = [&](bool take) {
            bool waiting = false;
            for (const int p : byLevel) {
                std::atomic<int>& taken = handed[std::size_t(p)];
                const int size = firstGroup[std::size_t(p) + 1] - firstGroup[std::size_t(p)];
                // Tested before the fetch_add so that the counter does not keep growing once the
                // part is handed out. Threads racing for the last group may still overshoot; they
                // get i >= size and move on to the next part.
                if (taken.load() >= size)
                    continue;
                const int after = parts[std::size_t(p)].after;
                if (after >= 0 && unfinished[std::size_t(after)].load() > 0) {
                    waiting = true;
                    continue;
                }
                // Here 0 only says that waiting is over, not which group to run; the caller must
                // look again with `take`.
                if (!take)
                    return 0;
                const int i = taken.fetch_add(1);
                if (i < size)
                    return firstGroup[std::size_t(p)] + i;
            }
            return waiting ? int(kNoneReady) : int(kNoneLeft);
        };
#pragma omp parallel num_threads(threads)
        {
            const int worker = omp_get_thread_num();
            while (!(control && control->cancelled())) {
                const int g = look(true);
                if (g == kNoneLeft)
                    break;
                if (g >= 0) {
                    // After a failure the threads keep drawing groups; the skipped ones return at
                    // once but still count as ended, which lets the waiting parts drain.
                    runGroup(g, worker);
                    continue;
                }
                std::unique_lock<std::mutex> lock(mutex);
                // Woken when a part ends; a cancel comes without a notification.
                partEnded.wait_for(lock, std::chrono::milliseconds(5), [&] { return look(false) != kNoneReady; });
            }
        }
    }

    // Set before anything is thrown, from the lines that really finished; the next loop of this
    // stage counts on from here.
    stage.done = at.done + loopDone.load();
    // A line's own exception goes before the general cancel when both happened.
    if (failure)
        std::rethrow_exception(failure);
    if (control && control->cancelled())
        throw CRunCancelled();
}

void throwIfCancelled() {
    const CRunControl* const control = insideLine ? insideLine->control : currentControl;
    if (control && control->cancelled())
        throw CRunCancelled();
}

void forEachLine(int count, const std::function<void(int line, std::ostream& out)>& body) {
    SLineLoop loop;
    loop.count = count;
    // The grain stays 1, so each line is a group with its own text slot and its own check for a
    // cancel.
    forEachLine(loop, [&](const SLines& lines) {
        for (int line = lines.begin; line < lines.end; ++line)
            body(line, lines.out);
    });
}

CPlaneHookScope::CPlaneHookScope(CRunControl& c, IPlaneHook& hook) : control(c), previous(c.planeHook.load()) {
    control.planeHook.store(&hook);
}

// Puts back the hook found at construction, so nested scopes must end in reverse order.
CPlaneHookScope::~CPlaneHookScope() {
    control.planeHook.store(previous);
}

namespace {

thread_local bool inPlanes = false;

}  // namespace

void forEachPlane(int first, int last, const std::function<void(int plane)>& body) {
    if (last < first)
        return;
    CRunControl* const control = currentControl;
    // Looked up before inPlanes is set below, so the outermost call gets the hook and a
    // forEachPlane inside its body does not.
    IPlaneHook* const hook = control && !insideLine && !inPlanes ? SRunState::hook(*control) : nullptr;
    const SStage parent = currentStage;
    const double n = double(last - first) + 1.0;
    {
        // In a block of its own: the parent stage is restored at the closing brace, or by an
        // exception, before the code after it marks the share as used up.
        SStageRestore restore{parent};
        struct SInPlanes {
            bool saved = inPlanes;
            ~SInPlanes() { inPlanes = saved; }
        } planes;
        inPlanes = true;
        for (int k = first; k <= last; ++k) {
            if (control && control->cancelled())
                throw CRunCancelled();
            const double i = double(k - first);
            // Both ends are included: planes 0 to 2 of a full run make n = 3, and plane 1 gets
            // start 1/3 and width 1/3, with fresh line counts and no work record.
            currentStage = SStage{parent.start + parent.width * i / n, parent.width / n, 0, 0, nullptr};
            if (hook)
                hook->before(k);
            body(k);
            if (hook)
                hook->after(k);
            // Fills the plane's share even if its body ran no loop or fewer lines than expected.
            if (control)
                SRunState::publish(*control, parent.start + parent.width * (i + 1.0) / n);
        }
    }
    // The planes took the whole share.
    currentStage = SStage{parent.start + parent.width, 0.0, parent.done, parent.total, nullptr};
}

void expectLines(long long lines) {
    // Counts from the lines already done: with 40 done, expecting 100 makes the total at least
    // 140. A smaller later call changes nothing.
    if (lines > 0)
        currentStage.total = std::max(currentStage.total, currentStage.done + lines);
}

void expectWork(long long units) {
    if (units <= 0 || insideLine)
        return;
    SStage& s = currentStage;
    // Replaces any earlier record of this stage, so counting starts again from zero. Loops take
    // the pointer when they start, hence the call has to come before them.
    s.work = std::make_shared<SWork>();
    s.work->control = currentControl;
    s.work->start = s.start;
    s.work->width = s.width;
    s.work->total = units;
}

namespace {

void publishWork(SWork& w) {
    if (!w.control)
        return;
    // Spared units shrink the total instead of counting as done: with 1000 units, 200 spared and
    // 400 done, the share is 400 / 800 = 0.5 full. Nothing left to do counts as full.
    const long long left = w.total - w.spared.load(std::memory_order_relaxed);
    const double f = left > 0 ? std::min(1.0, double(w.done.load(std::memory_order_relaxed)) / double(left)) : 1.0;
    SRunState::publish(*w.control, w.start + w.width * f);
}

SWork* currentWork() {
    // Null when no work was announced, which turns workDone and workSpared into no-ops.
    return insideLine ? insideLine->work : currentStage.work.get();
}

}  // namespace

void workDone(long long units) {
    if (SWork* w = currentWork()) {
        w->done.fetch_add(units, std::memory_order_relaxed);
        publishWork(*w);
    }
}

void workSpared(long long units) {
    if (SWork* w = currentWork()) {
        w->spared.fetch_add(units, std::memory_order_relaxed);
        publishWork(*w);
    }
}

struct CProgressShare::SSaved {
    SStage stage;
};

CProgressShare::CProgressShare(double start, double width) : saved(std::make_unique<SSaved>()) {
    saved->stage = currentStage;
    const SStage& parent = saved->stage;
    // Start and width are relative to the stage around it: a share of (0.2, 0.6) in a stage at 0.5
    // with width 0.5 begins at 0.6 and is 0.3 wide.
    currentStage = SStage{parent.start + parent.width * start, parent.width * width, 0, 0, nullptr};
}

CProgressShare::~CProgressShare() {
    // Read before the parent stage is put back. The end comes out the same after a forEachPlane,
    // which moves start to the end and sets width to 0.
    const SStage share = currentStage;
    currentStage = saved->stage;
    // When the scope is left by an exception the part is not shown as full.
    if (currentControl && !std::uncaught_exceptions())
        SRunState::publish(*currentControl, share.start + share.width);
}

}  // namespace pelzo
