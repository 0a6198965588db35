/*
 * Carries out one zoom request from picture to picture. run() wraps SRun::zoom, which checks the
 * output, reads and weighs the input, makes or borrows the method, and sends it down one of two
 * paths: the row's pixel path, or the pipeline over planes of doubles. CScheduledMethod stands
 * around the work on both paths for timing, watching and threading, while CPlaneFeed swaps planes
 * in and out for methods that work plane by plane. Steps below run() report trouble by throwing;
 * run() turns what is thrown into the result's failure, and the SRunResult is filled along the
 * way, so a failed run may still hold sizes, times or a picture.
 */
#include "run/run.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/budget.h"
#include "methods/neural/seed.h"
#include "picture/picture.h"
#include "run/pipeline.h"
#include "run/pixels.h"

namespace pelzo {

const char* const kNoResultReason = "no result for this picture and scale";

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Units of 1,048,576 bytes, rounded down: 1,572,864 bytes read "1 MB", and anything under one unit
// reads "0 MB".
std::string megabytes(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

// Stops at the first value that is not 0. A negative zero counts as 0, a NaN does not, and a plane
// without pixels counts as all zero.
bool planeAllZero(const SLayer& plane) {
    for (int x = 0; x < plane.width; ++x)
        for (int y = 0; y < plane.height; ++y)
            if (plane[x][y] != 0)
                return false;
    return true;
}

std::string sizeText(SSize s) {
    return std::to_string(s.width) + " x " + std::to_string(s.height);
}

// The method under the run's scheduling, from outside: its loops report to
// the control and stop when it is cancelled, and with a polling watcher it
// runs on a thread of its own.
class CScheduledMethod : public IMethod {
public:
    CScheduledMethod(IMethod& inner, CRunControl& run, IRunWatcher* runWatcher, double& took)
        : method(inner), control(run), watcher(runWatcher), seconds(took) {}

    bool process(SImage& destination, const SImage& source) override {
        // Goes through schedule() so that a method over planes and a pixel zoom get the same
        // timing, watching and threading.
        return schedule([&] { return method.process(destination, source); });
    }
    const char* getName() override { return method.getName(); }
    bool worksWithRGB() override { return method.worksWithRGB(); }

    // Any work in the method's place, as its process() would run.
    bool schedule(const std::function<bool()>& work) {
        if (watcher)
            watcher->step(method.getName(), &control);
        const Clock::time_point start = Clock::now();
        bool result = false;
        // An exception is held here rather than let through, so that the seconds are stored and
        // the watcher hears methodEnded before it goes on to the caller. It also carries a failure
        // over from the worker thread.
        std::exception_ptr failure;
        if (watcher && watcher->polls()) {
            result = onWorker(work, failure);
        } else {
            try {
                result = work();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        seconds = since(start);
        if (watcher)
            watcher->methodEnded(bool(failure));
        if (failure)
            std::rethrow_exception(failure);
        return result;
    }

private:
    // Runs the work on a second thread while this one polls the watcher. The worker uses this
    // function's locals and the caller's failure by reference, so it has to be joined before the
    // return.
    bool onWorker(const std::function<bool()>& work, std::exception_ptr& failure) {
        std::mutex mutex;
        std::condition_variable finishedSignal;
        bool finished = false, result = false;
        std::thread worker([&] {
            try {
                // The worker opens its own scope and share, because the scope that zoom() opened
                // belongs to the calling thread. The method's share covers the progress from 0.02
                // to 0.96.
                CRunScope scope(control);
                const CProgressShare share(kImportShare, kMethodShare);
                result = work();
            } catch (...) {
                failure = std::current_exception();
            }
            // The flag changes under the mutex, so the signal cannot fall between the waiter's
            // look at the flag and its going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            finishedSignal.notify_all();
        });
        {
            // At least once, so that a run that ends at once still shows.
            std::unique_lock<std::mutex> lock(mutex);
            do {
                // The lock is let go during the poll: otherwise a slow poll would hold up the
                // worker as it tries to set its flag.
                lock.unlock();
                watcher->poll(control);
                lock.lock();
                // Returns as soon as the work is finished, or after about 20 ms for another poll.
                // If the work ended during the poll, the flag is already set and there is no wait.
                finishedSignal.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; });
            } while (!finished);
        }
        // After the join, the result and the failure written by the worker can be read without the
        // lock.
        worker.join();
        return result;
    }

    IMethod& method;
    CRunControl& control;
    IRunWatcher* watcher;
    double& seconds;
};

// Brings each source plane in just before a plane-by-plane method's body
// and takes the destination plane out into the result just after it, so
// that one plane of each is alive at a time.
class CPlaneFeed : public IPlaneHook {
public:
    CPlaneFeed(BITMAP* file, STimings& took, bool linesOut) : picture(file), timings(took), straightOut(linesOut) {}

    // Arms the hook: until both images are given here, before() and after() return at once. The
    // images are kept by address and must stay in place while the method runs.
    void images(SImage& destination, SImage& source) {
        to = &destination;
        from = &source;
    }
    // Has to come before the first plane, since before() and after() write through this export
    // object.
    CChannelExport& channels(SSize size) {
        out = std::make_unique<CChannelExport>(size.width, size.height);
        return *out;
    }
    CChannelExport* exported() { return out.get(); }
    // The decoded file, given back once every plane is in.
    void release(BitmapPtr& decoded) { owned = &decoded; }

    void before(int k) override {
        // Lets through calls for planes other than red, green and blue, and runs that are not
        // plane by plane, for which images() is not called.
        if (k < kRed || k > kBlue || !to)
            return;
        // The decoded file is gone once all three planes were read, so a further request has
        // nothing to read from.
        if (!picture)
            throw std::logic_error("a plane came in twice");
        const Clock::time_point start = Clock::now();
        from->planes[k] = planeFromSource(picture, k);
        // Adds to the time that the import step stored earlier, so the total covers the planes
        // that come in during the method.
        timings.import += since(start);
        // Red, green and blue are planes 0, 1 and 2, so their bits 1, 2 and 4 add up to 7. A plane
        // read twice sets the same bit again and does not count as a new one.
        imported |= 1 << k;
        // The comparison keeps a caller's bitmap from being freed: for one, the decoded pointer is
        // null and differs from picture.
        if (imported == 7 && owned && owned->get() == picture) {
            owned->reset();
            picture = nullptr;
        }
        // Either a view into the result bitmap, which makes the export in after() needless, or a
        // fresh plane of doubles.
        to->planes[k] = straightOut ? out->planeInto(k) : SLayer(to->width, to->height);
    }
    void after(int k) override {
        if (k < kRed || k > kBlue || !to)
            return;
        const Clock::time_point start = Clock::now();
        if (!straightOut)
            out->exportPlane(k, to->planes[k]);
        // Emptied after the export has read it. Dropping both planes now is what keeps one source
        // and one destination plane alive at a time.
        to->planes[k] = SLayer();
        from->planes[k] = SLayer();
        timings.exported += since(start);
    }

private:
    BITMAP* picture;
    STimings& timings;
    bool straightOut;  // the destination planes write into the result themselves
    BitmapPtr* owned = nullptr;
    int imported = 0;  // planes in, a bit each
    SImage* to = nullptr;
    SImage* from = nullptr;
    std::unique_ptr<CChannelExport> out;
};

// The state of one run. The request, control and arena are references that must outlive it; run()
// supplies its own control and arena where the request has none.
struct SRun {
    const SRunRequest& request;
    CRunControl& control;
    CPlaneArena& arena;
    SRunResult result;

    void step(const char* name) {
        if (request.watcher)
            request.watcher->step(name, nullptr);
    }

    // The row's pixel path, when it has one, for a method made here or the
    // row's own.
    bool byPixels() const {
        // A ready-made method without madeFromRow may differ from what the row describes, so it
        // goes through its own process() instead.
        const SMethodRow* row = request.row;
        return row && row->pixels && (!request.method || request.madeFromRow);
    }

    // Fits the pixel path to this run: the zoom goes through the scheduled method's schedule(),
    // and what comes back is copied into the result. A null picture is passed on, for
    // pixelPipeline to report.
    std::optional<CError> zoomPixels(CScheduledMethod& scheduled, BITMAP* picture, bool& ok) {
        SPixelIo io;
        io.source = picture;
        io.zoom = request.row->pixels;
        io.schedule = [&](const std::function<bool()>& zoom) { return scheduled.schedule(zoom); };
        if (picture)
            result.source = SSize{picture->w, picture->h};
        SPixelResult zoomed;
        std::optional<CError> failure = pixelPipeline(request.scale.c_str(), io, zoomed, ok);
        // There is no picture when the zoom threw or did not start; the result's size then stays
        // unset.
        if (zoomed.picture)
            result.size = SSize{zoomed.picture->w, zoomed.picture->h};
        result.picture = std::move(zoomed.picture);
        result.timings.exported = zoomed.exportSeconds;
        result.rgb = true;
        for (int k = kRed; k <= kBlue; ++k)
            result.allZero[k] = zoomed.allZero[k];
        return failure;
    }

    void throwIfCancelled() {
        if (control.cancelled())
            throw CError(EError::kCancelled, "cancelled");
    }

    // The file read once the run's whole need, weighed from its header and
    // the scale, fits: nothing is decoded for a run that cannot be done.
    BitmapPtr read(const picture::SFormat* format) {
        step("reading");
        const Clock::time_point start = Clock::now();
        CPictureFile file(request.input);
        const SSize source{file.width(), file.height()};
        SSize size;
        try {
            size = destinationSize(parseScale(request.scale.c_str()), source.width, source.height);
        } catch (const std::length_error& e) {
            // The size is beyond an int, which a caller sees as the same kind of failure as a
            // picture too large for memory.
            throw CError(EError::kMemory, e.what());
        }
        // Sides are truncated, so a small scale can leave nothing: 10 x 10 at 0.05 gives 0.5,
        // hence 0 x 0. Text that reads as 0 ends here too.
        if (size.width <= 0 || size.height <= 0)
            throw CError(EError::kNoResult, "at scale " + request.scale + " the " + sizeText(source) +
                                                " picture becomes " + sizeText(size) + " pixels");
        if (format) {
            // Asked before decoding, so that a size the output format cannot hold costs no work.
            const std::string problem = picture::sizeProblem(*format, size.width, size.height);
            if (!problem.empty())
                throw CError(EError::kUsage, problem, request.output);
        }
        const std::size_t scratch = request.row ? scratchBytes(*request.row, source, size) : 0;
        const std::size_t held = format ? format->heldBytes : 0;
        SRunMemory need = byPixels() ? pixelRunMemory(source, size, held)
                                     : estimateRun(source, size, held, scratch, shapeOfRequest());
        // Reading the picture may need more than the run after it.
        need.resident = std::max(need.resident, file.decodeBytes());
        need.address = std::max(need.address, file.decodeBytes());
        const SMemoryBudget budget = memoryBudget();
        if (!runFits(need, budget))
            throw CError(EError::kMemory,
                         "not enough memory: zooming " + sizeText(source) + " to " + sizeText(size) + request.about +
                             " needs about " + megabytes(need.resident) +
                             (need.address > need.resident ? " (" + megabytes(need.address) + " mapped)" : "") +
                             ", this process may use " + megabytes(std::min(budget.resident, budget.address)));
        // Done after the last refusal and before the decoding, so that blocks left from an earlier
        // run do not add to this run's memory.
        keepForRun(source, size);
        BitmapPtr picture = file.decode(&result.colour);
        result.source = source;
        result.timings.read = since(start);
        return picture;
    }

    // How the request's method will hold its planes, as far as its row tells.
    SRunShape shapeOfRequest() const {
        SRunShape shape;
        // The method may not be made yet, so this goes by the row alone; zoom() later also asks
        // the method whether it works in RGB.
        const bool ownRow = request.row && (!request.method || request.madeFromRow);
        shape.planeByPlane = ownRow && request.row->planeByPlane;
        shape.linesOut = ownRow && request.row->linesOut;
        return shape;
    }

    // Before anything of this run is made, the arena keeps only the blocks
    // this run will have alive at once: its source and destination planes.
    void keepForRun(SSize source, SSize size) {
        const SRunShape shape = shapeOfRequest();
        auto plane = [](SSize s) {
            return std::size_t(std::max(0, s.width)) * std::size_t(std::max(0, s.height)) * sizeof(double);
        };
        // For a 100 x 50 source and a 200 x 100 destination the blocks are 40,000 and 160,000
        // bytes: one of each when run plane by plane, else three of each. With linesOut the
        // destination blocks are left out.
        const int planes = shape.planeByPlane ? 1 : 3;
        std::vector<std::size_t> kept(std::size_t(planes), plane(source));
        if (!shape.linesOut)
            kept.insert(kept.end(), std::size_t(planes), plane(size));
        arena.keepOnly(kept);
    }

    void zoom() {
        // A negative count leaves the thread setting as an earlier call made it; 0 is passed on
        // and means every core.
        if (request.threads >= 0)
            setLineThreads(request.threads);
        const picture::SFormat* format = nullptr;
        if (!request.output.empty()) {
            // What can be known before the input is read: a read-only output, a missing folder.
            checkOutput(request.output, 1, 1, request.format);
            format = &outputFormat(request.output, request.format);
        }
        BitmapPtr decoded;
        // A bitmap in the request wins over an input file, which is then not read.
        BITMAP* picture = request.picture;
        if (!picture && !request.input.empty()) {
            decoded = read(format);
            picture = decoded.get();
        }
        throwIfCancelled();
        // A bitmap in memory does not pass through read(), so the arena is trimmed here. A size
        // beyond an int is let pass at this point, because the run sizes the picture again and
        // reports it there.
        if (request.picture) {
            SSize size;
            try {
                size = destinationSize(parseScale(request.scale.c_str()), picture->w, picture->h);
            } catch (const std::length_error&) {
            }
            keepForRun(SSize{picture->w, picture->h}, size);
        }
        // From here the import, the method, the export and the file each
        // fill their share of the control's progress; the reading has none.
        CRunScope scope(control);

        // Methods that draw random numbers read the seed when they are made.
        std::unique_ptr<IMethod> made;
        IMethod* method = request.method;
        if (!method) {
            // The seed must be set before makeMethod. For a method that came ready-made it is
            // ignored.
            if (request.seed)
                setFixedSeed(*request.seed);
            made = makeMethod(*request.row);
            method = made.get();
        }
        CScheduledMethod scheduled(*method, control, request.watcher, result.timings.method);
        SRunIo io;
        // Only a method made from its row is known to be what the row's columns say.
        const SMethodRow* const ownRow = request.method && !request.madeFromRow ? nullptr : request.row;
        const bool inRgb = method->worksWithRGB();
        io.shape.planeByPlane = ownRow && ownRow->planeByPlane && inRgb;
        io.shape.linesOut = ownRow && ownRow->linesOut && inRgb;
        CPlaneFeed feed(picture, result.timings, io.shape.linesOut);
        // The feed keeps the address of decoded, which is declared earlier and so outlives it. For
        // a caller's bitmap decoded is null, and nothing is given back.
        feed.release(decoded);
        io.importSource = [&] {
            if (!picture)
                throw CError(EError::kFailed, "no picture to zoom");
            const Clock::time_point start = Clock::now();
            SImage source;
            if (io.shape.planeByPlane) {
                // Checked here because this branch takes just the sizes; the planes are read
                // later, from inside the method.
                if (bitmap_color_depth(picture) != 32)
                    throw std::invalid_argument("the source picture is not a 32-bit bitmap");
                // Its planes come in one at a time.
                source.width = picture->w;
                source.height = picture->h;
            } else {
                source = imageFromSource(picture);
                // Nothing reads the file's pixels again.
                if (decoded) {
                    // The lambda and zoom() share picture, so it is cleared along with the bitmap
                    // it pointed to. A caller's bitmap leaves decoded null and is kept.
                    decoded.reset();
                    picture = nullptr;
                }
            }
            result.source = SSize{source.width, source.height};
            result.timings.import = since(start);
            return source;
        };
        if (io.shape.planeByPlane || io.shape.linesOut) {
            // Used when the planes come one at a time or the lines go straight out. The image gets
            // its sizes by hand, as its planes are either still to come or views into the export
            // object.
            io.makeDestination = [&](SSize size) {
                CChannelExport& channels = feed.channels(size);
                SImage destination;
                destination.width = size.width;
                destination.height = size.height;
                // Plane by plane, each comes as its body starts.
                if (!io.shape.planeByPlane)
                    for (int k = kRed; k <= kBlue; ++k)
                        destination.planes[k] = channels.planeInto(k);
                return destination;
            };
        }
        if (io.shape.planeByPlane)
            io.ready = [&](SImage& destination, SImage& source) { feed.images(destination, source); };
        io.exportResult = [&](const SImage& destination, bool rgb) {
            const Clock::time_point start = Clock::now();
            result.size = SSize{destination.width, destination.height};
            result.rgb = rgb;
            // With an export object the planes may already be gone, so their zero flags come from
            // the notes it took, read before take() hands over the bitmap. Otherwise the planes
            // are still whole and are scanned here.
            if (CChannelExport* channels = feed.exported()) {
                for (int k = kRed; k <= kBlue; ++k)
                    result.allZero[k] = channels->allZero(k);
                result.picture = channels->take();
            } else {
                // Three planes from red for an RGB method, else three from hue, so the flags land
                // at 0 to 2 or at 3 to 5.
                for (int k = rgb ? kRed : kHue, end = k + 3; k < end; ++k)
                    result.allZero[k] = planeAllZero(destination.planes[k]);
                result.picture = exportResult(destination, rgb);
            }
            result.timings.exported += since(start);
        };
        if (request.row)
            io.scratch = [row = request.row](SSize s, SSize d) { return scratchBytes(*row, s, d); };
        bool ok = false;
        std::optional<CError> failure;
        if (byPixels()) {
            failure = zoomPixels(scheduled, picture, ok);
        } else {
            // The hook is in force for the pipeline call alone; the pixel path has no planes to
            // feed.
            const CPlaneHookScope hook(control, feed);
            failure = pipeline(scheduled, request.scale.c_str(), io, ok);
        }
        // The source bitmap and the method are freed before the file is written, so their memory
        // does not add to what writing needs.
        decoded.reset();
        made.reset();
        // Comes before the other two checks: a cancelled method may return false or throw, and the
        // run should report the cancelling, not that. The half-done picture is dropped.
        if (control.cancelled()) {
            result.picture.reset();
            throw CError(EError::kCancelled, "cancelled");
        }
        if (failure)
            throw *failure;
        // The picture stays in the result, so a caller can still look at what the method left.
        if (!ok)
            throw CError(EError::kNoResult, kNoResultReason);

        if (!request.output.empty()) {
            if (request.watcher)
                request.watcher->step("writing", &control);
            // The last look at the cancel flag before the file is touched; a cancel made while the
            // watcher handled the step is caught here.
            throwIfCancelled();
            const Clock::time_point start = Clock::now();
            // Writing the file is the run's last share of the progress.
            const CProgressShare share(1.0 - kSaveShare, kSaveShare);
            SSaveOptions save;
            save.colour = &result.colour;
            save.format = format;
            save.encoding = request.encoding;
            savePicture(request.output, result.picture.get(), save);
            result.timings.write = since(start);
        }
        result.ok = true;
    }
};

}  // namespace

// Does not pass on what zoom() throws: it becomes the failure, and ok follows from there being
// none. The total time is set and the watcher told on success and failure alike.
SRunResult run(const SRunRequest& request) {
    CRunControl own;
    CPlaneArena ownArena;
    SRun r{request, request.control ? *request.control : own, request.arena ? *request.arena : ownArena, {}};
    const Clock::time_point start = Clock::now();
    try {
        // In force for the whole zoom, so that its planes draw on the chosen arena, the request's
        // or the run's own.
        const CArenaScope planes(r.arena);
        r.zoom();
    } catch (...) {
        r.result.failure = caughtFailure();
    }
    r.result.ok = !r.result.failure;
    r.result.timings.total = since(start);
    if (request.watcher)
        request.watcher->finished();
    // A member of a local is not moved out by itself, so the move is spelled out.
    return std::move(r.result);
}

SRunResult zoomFile(const std::string& input, const std::string& output, const std::string& method,
                    const std::string& scale) {
    SRunRequest request;
    request.input = input;
    request.output = output;
    request.scale = scale;
    // An unknown name comes back as a usage failure in the result, like the failures of run(),
    // without a run being started.
    const int index = findMethod(method);
    if (index < 0) {
        SRunResult result;
        result.failure = CError(EError::kUsage, "unknown method '" + method + "'");
        return result;
    }
    request.row = &methodTable()[std::size_t(index)];
    return run(request);
}

// Rounds to the nearest second before splitting: 59.6 becomes 60 and reads "1:00", and 3725 reads
// "1:02:05". Negative values and NaN read "0:00".
std::string clockText(double seconds) {
    const long s = seconds > 0 ? std::lround(seconds) : 0;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string progressText(double fraction, double seconds, int width) {
    char percent[16];
    // The percentage is cut, not rounded, so 0.999 still shows 99% and 100% appears at the very
    // end.
    std::snprintf(percent, sizeof percent, "%*d%%", width, int(fraction * 100));
    std::string text = std::string(percent) + "  " + clockText(seconds);
    // Assumes the rest goes at the speed so far: 0.37 done in 12 seconds gives 12 x 0.63 / 0.37,
    // about 20 seconds left. The lower limit on the fraction also keeps the division away from 0.
    text += fraction >= 0.01 && seconds >= 0.5 ? "  ~" + clockText(seconds * (1 - fraction) / fraction) + " left"
                                               : "  estimating";
    return text;
}

}  // namespace pelzo
