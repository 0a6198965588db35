#pragma once
// The line-loop runner: the one place where the methods' per-line loops are
// spread over the cores, report their progress and can be cancelled. The
// numeric code stays plain C++; nothing here exposes a thread.
//
// A driver loop goes through it in one of two shapes. Each line only reads
// shared inputs and writes its own output line; console text goes to the
// stream the runner hands over, never to pelzo::out() directly, so that it
// comes out in line order whatever order the lines finish in.
//
//     for (int r = 0; r < rows; ++r) {              // before
//         renderRow(r);
//         pelzo::out() << '.';
//     }
//
//     pelzo::forEachLine(rows, [&](int r, std::ostream& out) {   // after
//         renderRow(r);
//         out << '.';
//     });
//
// Lines that are cheaper together (a sweep over a block of neighbouring
// lines, scratch reused) take the full form with a grain:
//
//     pelzo::SLineLoop loop;
//     loop.count = columns;
//     loop.grain = 32;
//     std::vector<Scratch> scratch(pelzo::lineWorkers());
//     pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
//         sweep(lines.begin, lines.end, scratch[lines.worker]);
//     });
//
// The colour planes go one after the other, each an equal share of the
// progress; a driver that knows how many lines its plane takes in all says
// so first, so that the share fills evenly across its passes:
//
//     pelzo::forEachPlane(kRed, kBlue, [&](int k) {
//         pelzo::expectLines(rows + columns);
//         ...two loops...
//     });
//
// Loops that one thread would run one after the other, some needing an
// earlier one's lines done first, can run as one, so that no core waits at
// the end of each for its slowest line; their text still comes out in the
// one-thread order:
//
//     std::vector<pelzo::SLoopPart> parts;
//     for (int k = kRed; k <= kBlue; ++k) {
//         parts.push_back({rowsLoop, -1, rowsOf(k)});
//         parts.push_back({columnsLoop, int(parts.size()) - 1, columnsOf(k)});
//     }
//     pelzo::forEachLine(parts);
//
// A cancelled run throws CRunCancelled out of the loop it was in (at the
// next line, or sooner where a long line calls throwIfCancelled); an
// exception from a line is rethrown after the loop, the one of the lowest
// line, as a one-thread run would have thrown it. A loop started inside a
// line runs on that line's thread, in order, its text part of the line's;
// only the outermost loop counts towards the progress.

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "base/error.h"

namespace pelzo {

// Threads the loops use: n >= 1, or 0 for every core (the default). Set it
// before work starts.
void setLineThreads(int n);
// The threads the next loop may use, also the bound of SLines::worker.
int lineWorkers();

class IPlaneHook;

// Progress and cancellation of one run, shared between the thread that runs
// the method and any thread that watches it.
class CRunControl {
public:
    // From any thread, or from a signal handler.
    void cancel() { cancelRequested.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelRequested.load(std::memory_order_relaxed); }
    // How far the run is, 0..1; never goes back.
    double fraction() const { return published.load(std::memory_order_relaxed); }
    // Lines finished so far, over all loops.
    long long linesDone() const { return done.load(std::memory_order_relaxed); }

private:
    friend class CRunScope;
    friend class CPlaneHookScope;
    friend struct SRunState;
    std::atomic<IPlaneHook*> planeHook{nullptr};
    std::atomic<bool> cancelRequested{false};
    std::atomic<double> published{0.0};
    std::atomic<long long> done{0};
};

// While it lives, loops started on this thread report to `control`. Without
// one, loops run as usual and cannot be cancelled.
class CRunScope {
public:
    explicit CRunScope(CRunControl& control);
    ~CRunScope();
    CRunScope(const CRunScope&) = delete;
    CRunScope& operator=(const CRunScope&) = delete;

private:
    CRunControl* previous;
};

// What a run throws when it was cancelled; the pipeline reports it like any
// other interrupted run.
class CRunCancelled : public CError {
public:
    CRunCancelled() : CError(EError::kCancelled, "cancelled") {}
};

struct SLineLoop {
    int count = 0;        // lines 0..count-1
    int grain = 1;        // lines handed out together (the last group may be shorter)
    bool serial = false;  // the body keeps state across lines: one thread, in order
};

struct SLines {
    int begin, end;     // the lines to do, begin < end
    int worker;         // 0..lineWorkers()-1; no two bodies run at once with the same one
    std::ostream& out;  // console text of these lines
};

void forEachLine(const SLineLoop& loop, const std::function<void(const SLines&)>& body);
void forEachLine(int count, const std::function<void(int line, std::ostream& out)>& body);

// One loop of several run as one.
struct SLoopPart {
    SLineLoop loop;
    int after = -1;  // an earlier part whose lines must all be done before any of these start; -1: none
    std::function<void(const SLines&)> body;
};

// Runs the parts' lines together: text, exceptions and a cancel as if the
// parts ran one after the other in their order (one of them serial: so they
// do, on one thread). A free thread takes the next line of the first part
// that may go: the parts that wait for none first, then those that wait for
// them, and so on, each level in part order; it sleeps only when every part
// left waits. std::invalid_argument for an `after` that is not an earlier part.
void forEachLine(const std::vector<SLoopPart>& parts);

// From inside a line, on whatever thread runs it: throws CRunCancelled when
// the run was cancelled, so that a long line ends early and its loop stops
// as after a cancel between lines. One relaxed load; nothing outside a run.
void throwIfCancelled();

// Runs body(k) for k = first..last in order, each an equal share of the progress.
void forEachPlane(int first, int last, const std::function<void(int plane)>& body);

// What a run does around each plane of a method that works plane by plane:
// brings the plane in just before the body and takes its result out just
// after, so that the method needs no more than one plane at a time and
// does not know it. Only the outermost forEachPlane outside any line calls
// it; a body that throws is not followed by after().
class IPlaneHook {
public:
    virtual ~IPlaneHook() = default;
    virtual void before(int plane) = 0;
    virtual void after(int plane) = 0;
};

// While alive, forEachPlane under `control` calls `hook` around its body.
class CPlaneHookScope {
public:
    CPlaneHookScope(CRunControl& control, IPlaneHook& hook);
    ~CPlaneHookScope();
    CPlaneHookScope(const CPlaneHookScope&) = delete;
    CPlaneHookScope& operator=(const CPlaneHookScope&) = delete;

private:
    CRunControl& control;
    IPlaneHook* previous;
};

// Lines the current plane (or run) goes through in all its loops from here;
// without it the share grows with each loop that starts.
void expectLines(long long lines);

// Progress by work instead of lines, for loops whose lines take very unequal
// times (a line that trains until it is good enough): before the loops, the
// work the current plane (or run) may take in all, at most; inside a line,
// the work done as it goes, and the work it was counted for but will not
// need once it ends early. The share then fills by work, not by lines.
void expectWork(long long units);
void workDone(long long units);
void workSpared(long long units);

// While alive, the progress of the loops started on this thread fills the
// part [start, start + width] of the run; at its end the part is full. So
// that reading a picture, zooming it and writing it each have a share, and
// none of them fills the whole bar.
class CProgressShare {
public:
    CProgressShare(double start, double width);
    ~CProgressShare();
    CProgressShare(const CProgressShare&) = delete;
    CProgressShare& operator=(const CProgressShare&) = delete;

private:
    struct SSaved;
    std::unique_ptr<SSaved> saved;
};

}  // namespace pelzo
