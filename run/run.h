#pragma once
// One zoom, from picture to picture: the one way every program runs a
// method (the workbench, pelzo zoom and compare, the benchmarks). A request
// says what to zoom, with what, by how much and how to report; the run
// reads the picture (its whole need weighed from the header and the scale
// before any pixel is decoded), makes the method, runs it under the
// scheduling asked for (threads, progress, cancel) from outside, exports
// the result and writes it.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "image/bitmap.h"
#include "image/layer.h"
#include "methods/registry.h"
#include "picture/codec.h"
#include "schedule/arena.h"
#include "schedule/lines.h"

namespace pelzo {

// Told how a run goes, on the thread that called run().
class IRunWatcher {
public:
    virtual ~IRunWatcher() = default;
    // Each step as it starts: "reading", the method's display name (with
    // the control it reports to), "writing".
    virtual void step(const std::string& /*name*/, const CRunControl* /*control*/) {}
    // True: the method runs on a thread of its own while poll() is called
    // at once and then about every 20 ms on the calling thread until it
    // returns, so that a window's thread can draw and read its keys meanwhile.
    virtual bool polls() const { return false; }
    virtual void poll(CRunControl& /*control*/) {}
    // The method returned, or threw.
    virtual void methodEnded(bool /*threw*/) {}
    // The run is over, whichever way.
    virtual void finished() {}
};

struct SRunRequest {
    // The picture: a file, or a 32-bit bitmap in memory (not owned).
    std::string input;
    BITMAP* picture = nullptr;
    // The method: a row of a method table, made for this run once the seed
    // is set; or one made already (not owned), which `row`, when given,
    // describes (its scratch memory). Only a method made here, or one that
    // madeFromRow says makeMethod(*row) made, is run plane by plane, with its
    // lines sent straight to the result, or by the row's pixel path, as its
    // row says.
    const SMethodRow* row = nullptr;
    IMethod* method = nullptr;
    bool madeFromRow = false;
    std::string scale;                         // as typed, read as atof reads it
    std::optional<std::uint64_t> seed;         // for a method made here; none: as set before
    int threads = -1;                          // 0: every core; -1: as set before
    std::string output;                        // written when not empty, in its extension's format
    const picture::SFormat* format = nullptr;  // the output's format whatever its extension (needed for "-")
    picture::SEncoding encoding;               // quality, lossless, TIFF compression
    CRunControl* control = nullptr;            // the cancel token; the run's own when null
    IRunWatcher* watcher = nullptr;
    // Put after the sizes in a memory failure's reason (" for photos/a.png").
    std::string about;
    // Where the planes' storage comes from and goes back to, so that the
    // runs of a batch, of compare's rows or of a workbench reuse it; the
    // run's own when null.
    CPlaneArena* arena = nullptr;
};

// Seconds each step took.
struct STimings {
    double read = 0, import = 0, method = 0, exported = 0, write = 0, total = 0;
};

// A method's false, as a failure's reason.
extern const char* const kNoResultReason;  // "no result for this picture and scale"

struct SRunResult {
    // The method gave a result and, when asked, it was written.
    bool ok = false;
    // The exported destination whenever the method returned, whatever it
    // answered; null when it threw or did not run.
    BitmapPtr picture;
    picture::SColourInfo colour;    // the input file's colour chunks
    std::optional<CError> failure;  // why not ok
    SSize source, size;
    STimings timings;
    // Whenever the method returned: the planes the result was exported from
    // (0..2 when rgb, else 3..5), and for each of them whether every value
    // it held was 0. Noted as each plane was exported, from its doubles, for
    // the planes of a method that works plane by plane are gone by the end.
    bool rgb = true;
    bool allZero[kPlaneCount] = {};
};

// The full call.
SRunResult run(const SRunRequest& request);

// The easy call: `input` zoomed by `scale` into `output` with the method
// table's row that `method` names (see findMethod).
SRunResult zoomFile(const std::string& input, const std::string& output, const std::string& method,
                    const std::string& scale);

// "37%  0:12  ~0:20 left" ("estimating" for the estimate until the first
// percent and half a second); the percentage padded to `width`.
std::string progressText(double fraction, double seconds, int width = 0);
// Seconds as m:ss, or h:mm:ss from an hour on.
std::string clockText(double seconds);

}  // namespace pelzo
