/*
 * Runs a zoom request whose arguments are already checked, for one output file or a folder of
 * them, and turns the outcomes into an exit code. The process-wide settings (log streams, Allegro,
 * seed, threads) are made first, because every run after them depends on them. Both modes then go
 * through the same zoom call on one SZoomer, whose progress bar, interrupt handling and plane
 * arena are shared by all files of the request. Folder mode adds guards against overwriting, a
 * count of failures and a summary.
 */
#include "cli/batch.h"

#include <allegro.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "base/log.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/usage.h"
#include "image/bitmap.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "picture/picture.h"
#include "run/run.h"
#include "schedule/lines.h"

namespace {

// How a file's zoom ended, as the batch counts it.
enum EOutcome {
    kWritten,      // done
    kFailed,       // reported; nothing written
    kRefused,      // the output cannot hold the result: a usage error for one file
    kInterrupted,  // by a signal; nothing written
};

// A path without a slash comes back whole; one ending in a slash gives an empty name.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's identity, when it exists.
bool identity(const std::string& path, dev_t& dev, ino_t& ino) {
    // stat follows symbolic links, so a link and its target count as one file. On failure dev and
    // ino stay unset, so the result must be tested before they are read.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

// The run's steps on the bar; Ctrl-C cancels the method, and from the
// writing on it ends the process, so that no file is renamed into place
// half-way.
class CZoomWatcher : public pelzo::IRunWatcher {
public:
    CZoomWatcher(CProgress& bar, const std::string& file) : progress(bar), label(file) {}
    void step(const std::string& name, const pelzo::CRunControl* control) override {
        // The step is recognised by its exact text, so this string must stay equal to the name the
        // run reports.
        if (name == "writing")
            uninterruptible.emplace();
        progress.show(label, name, control);
    }
    // Ends the default signal action once the run is over. If this call never comes, the watcher's
    // own destruction at the end of zoom has the same effect.
    void finished() override { uninterruptible.reset(); }

private:
    CProgress& progress;
    std::string label;
    // Empty until the writing step begins.
    std::optional<CInterrupts::CDefaultAction> uninterruptible;
};

// Holds references only, apart from the arena, so the request, row, bar and interrupts must
// outlive it.
struct SZoomer {
    const SZoomRequest& request;
    const SMethodRow& row;
    CProgress& progress;
    CInterrupts& interrupts;
    pelzo::CPlaneArena arena{};

    // The bar is cleared first so that the message does not land on its line.
    void fail(const std::string& message) {
        progress.clear();
        std::cerr << "pelzo: " << message << "\n";
    }

    EOutcome zoom(const std::string& input, const std::string& output, const std::string& label) {
        // Names the input only in folder mode, where a message must say which file it means; with
        // a single file the text stays empty.
        const std::string of = request.outDir.empty() ? "" : " for " + input;
        pelzo::CRunControl control;
        CZoomWatcher watcher(progress, label);
        pelzo::SRunRequest run;
        run.input = input;
        run.output = output;
        // formatOf is given a file name, so the bare extension "png" is passed as "x.png". Null
        // stands for no format asked for.
        run.format = request.format.empty() ? nullptr : picture::formatOf("x." + request.format);
        run.encoding = request.encoding;
        run.row = &row;
        run.scale = request.scale;
        run.control = &control;
        run.watcher = &watcher;
        run.about = of;
        run.arena = &arena;
        // control is local to this call, so the interrupts may point at it only while the run
        // lasts; the pointer is taken back right after.
        interrupts.watch(&control);
        const pelzo::SRunResult result = pelzo::run(run);
        interrupts.watch(nullptr);
        if (result.ok) {
            progress.clear();
            return kWritten;
        }
        const pelzo::CError& e = *result.failure;
        // Once a signal has come, a failure of any kind counts as an interruption, so the batch
        // stops instead of going on to the next file. A run that succeeded was already returned as
        // written above.
        if (e.code() == pelzo::EError::kCancelled || interrupts.received())
            return kInterrupted;
        const std::string nothing = "; nothing written";
        switch (e.code()) {
        case pelzo::EError::kNoResult:
            fail(std::string(row.name) + " gave no result" + of +
                 (e.reason() == pelzo::kNoResultReason ? " for this picture and scale" : ": " + e.reason()) + nothing);
            return kFailed;
        case pelzo::EError::kFailed:
            fail(std::string(row.name) + " gave no result" + of + ": " + e.reason() + nothing);
            return kFailed;
        case pelzo::EError::kMemory:
            // The ending is added only when the reason begins with "not enough memory"; rfind from
            // position 0 is a test for a prefix.
            fail(e.what() + (e.reason().rfind("not enough memory", 0) == 0 ? nothing : ""));
            return kFailed;
        default:
            fail(e.what());
            return exitCode(e) == kUsage ? kRefused : kFailed;
        }
    }
};

int interruptedExit(CInterrupts& interrupts, CProgress& progress, const std::string& what) {
    progress.clear();
    std::cerr << "pelzo: interrupted; " << what << "\n";
    // The usual shell convention: SIGINT is 2, so Ctrl-C gives 130. SIGINT also stands in when the
    // run was cancelled but no signal is recorded.
    return 128 + (interrupts.received() ? interrupts.received() : SIGINT);
}

// Takes the inputs in order. A failed or refused file is counted and the rest still run; only an
// interruption ends the loop early.
int zoomMany(SZoomer& z) {
    const SZoomRequest& r = z.request;
    // EEXIST also comes back when the name belongs to a plain file, which is why the stat below
    // checks for a folder.
    if (mkdir(r.outDir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::cerr << "pelzo: cannot make the folder " << r.outDir << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    struct stat st;
    if (stat(r.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::cerr << "pelzo: " << r.outDir << " is not a folder\n";
        return 1;
    }
    // Every input, so that no output lands on one, and every output so far,
    // so that no two inputs share one.
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    // An input that cannot be found is left out here and is still tried in the loop below, where
    // its failure is counted.
    for (const std::string& in : r.inputs) {
        dev_t dev;
        ino_t ino;
        if (identity(in, dev, ino))
            inputs.emplace(std::make_pair(dev, ino), in);
    }
    // Maps each output to the input that made it. Only written files are entered, so a failed one
    // leaves its name free for a later input.
    std::map<std::string, std::string> outputs;
    const std::size_t total = r.inputs.size();
    std::size_t written = 0, failed = 0;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& in = r.inputs[i];
        const std::string out = outputPath(in, r.outDir, r.format);
        const std::string label = "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " + in;
        dev_t dev;
        ino_t ino;
        // The folder's own identity plus the name tells whether two paths
        // name one file even before it exists.
        char resolved[PATH_MAX];
        const std::string key =
            realpath(r.outDir.c_str(), resolved) ? std::string(resolved) + "/" + baseName(out) : out;
        // With a/x.png zoomed into folder a, the output is the input itself. The map holds all
        // inputs found, so one whose turn has not come yet is protected too.
        if (identity(out, dev, ino) && inputs.count({dev, ino})) {
            std::string message = in;
            message += ": not written, " + out + " would overwrite the input " + inputs[{dev, ino}];
            z.fail(message);
            ++failed;
            continue;
        }
        // For example a/x.png and b/x.png both lead to x.png in the folder: the first is written,
        // the second refused.
        if (outputs.count(key)) {
            std::string message = in;
            message += ": not written, " + out + " would overwrite the result of " + outputs[key];
            z.fail(message);
            ++failed;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const EOutcome outcome = z.zoom(in, out, label);
        if (outcome == kInterrupted)
            return interruptedExit(
                z.interrupts, z.progress,
                std::to_string(written) + " of " + std::to_string(total) + " files written, nothing for " + in);
        if (outcome == kWritten) {
            ++written;
            outputs.emplace(key, in);
            if (z.progress.drawing()) {
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::ostringstream line;
                line << "zoomed " << in << " -> " << out << " (";
                // 12.34 seconds prints as "12.3 s"; from a minute on clockText words it.
                if (took < 60)
                    line << std::fixed << std::setprecision(1) << took << " s)";
                else
                    line << pelzo::clockText(took) << ")";
                z.progress.print(line.str());
            }
        } else {
            // kRefused lands here as well, so in folder mode it gives exit code 1, not the 2 of a
            // single file.
            ++failed;
        }
    }
    // Even a quiet run prints the summary when something failed.
    if (!r.quiet || failed)
        std::cerr << "pelzo: " << written << " of " << total << (total == 1 ? " file" : " files") << " zoomed into "
                  << r.outDir << (failed ? ", " + std::to_string(failed) + " failed" : "") << "\n";
    return failed ? 1 : 0;
}

}  // namespace

// For example "a/cat.bmp" with folder "out/" and format "png" gives "out/cat.png"; the slash is
// added only when the folder lacks one.
std::string outputPath(const std::string& input, const std::string& dir, const std::string& format) {
    std::string name = baseName(input);
    if (!format.empty())
        name = picture::withExtension(name, format);
    return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

int runZoom(const SZoomRequest& request) {
    const bool bar = !request.quiet && isatty(STDERR_FILENO);
    CProgress progress(bar);
    // While a bar is drawn, log lines must go through its own stream so as not to break it. The
    // method's lines are then dropped unless verbose is set.
    if (request.quiet)
        pelzo::setLogStreams(nullptr, nullptr);
    else if (bar)
        pelzo::setLogStreams(request.verbose ? &progress.lines() : nullptr, &progress.lines());
    else
        pelzo::setLogStreams(&std::cerr, &std::cerr);

    // SYSTEM_NONE starts Allegro without a display or input driver, and atexit lets it register
    // its own shutdown.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::cerr << "pelzo: cannot start the picture library\n";
        return 1;
    }

    if (request.seed)
        setFixedSeed(*request.seed);
    pelzo::setLineThreads(request.threads);
    CInterrupts interrupts;
    // The method number is used as an index unchecked, so it must already be a valid row.
    SZoomer z{request, methodTable()[std::size_t(request.method)], progress, interrupts};
    int rc;
    if (request.outDir.empty()) {
        // An empty outDir requires at least one input; only the first is used.
        const EOutcome outcome = z.zoom(request.inputs[0], request.output, request.inputs[0]);
        rc = outcome == kInterrupted ? interruptedExit(interrupts, progress, "nothing written")
             : outcome == kWritten   ? 0
             : outcome == kRefused   ? 2
                                     : 1;
    } else {
        rc = zoomMany(z);
    }
    // The bar's line stream ends here; what is logged later (a maker's
    // farewell at exit) goes where the run's lines went, or nowhere.
    if (request.quiet)
        pelzo::setLogStreams(nullptr, nullptr);
    else
        pelzo::setLogStreams(&std::cerr, &std::cerr);
    return rc;
}
