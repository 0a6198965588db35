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
#include <sstream>

#include "base/log.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "image/bitmap.h"
#include "methods/registry.h"
#include "picture/picture.h"
#include "run/pipeline.h"
#include "schedule/lines.h"

namespace {

enum EOutcome {
    kWritten,      // done, or (before the run) nothing stands in the way
    kFailed,       // reported; nothing written
    kRefused,      // the output cannot hold the result: a usage error for one file
    kInterrupted,  // by a signal; nothing written
};

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's identity, when it exists.
bool identity(const std::string& path, dev_t& dev, ino_t& ino) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

struct SZoomer {
    const SZoomRequest& request;
    const SMethodRow& row;
    CProgress& progress;
    CInterrupts& interrupts;

    void fail(const std::string& message) {
        progress.clear();
        std::cerr << "pelzo: " << message << "\n";
    }

    EOutcome zoom(const std::string& input, const std::string& output, const std::string& label) {
        try {
            // What can be known before the input is read: a read-only output, a missing folder.
            const picture::SFormat* forced =
                request.format.empty() ? nullptr : picture::formatOf("x." + request.format);
            checkOutput(output, 1, 1, forced);
            const picture::SFormat& format = outputFormat(output, forced);
            progress.show(label, "reading", nullptr);
            // The whole run is weighed from the header, before any pixel is decoded.
            CPictureFile file(input);
            if (const EOutcome refused = refuseBefore(file, format, input, output); refused != kWritten)
                return refused;
            SColourInfo colour;  // a PNG source's, for a PNG result to look the same
            BitmapPtr picture = file.decode(&colour);
            if (interrupts.received())
                return kInterrupted;
            std::unique_ptr<IMethod> method = makeMethod(row);
            BitmapPtr result;
            SRunIo io;
            io.importSource = [&] { return imageFromSource(picture.get()); };
            io.exportResult = [&](const SImage& d, bool rgb) { result = exportResult(d, rgb); };
            io.scratch = [&](SSize s, SSize d) { return scratchBytes(row, s, d); };
            std::string error;
            pelzo::CRunControl control;
            // Writing the file is the run's last share of the progress.
            pelzo::CRunScope scope(control);
            interrupts.watch(&control);
            progress.show(label, row.name, &control);
            const bool ok = runPipeline(*method, request.scale.c_str(), io, &error);
            interrupts.watch(nullptr);
            picture.reset();
            if (control.cancelled() || interrupts.received())
                return kInterrupted;
            if (!ok) {
                fail(std::string(row.name) + " gave no result" + (request.outDir.empty() ? "" : " for " + input) +
                     (error.empty() ? " for this picture and scale" : ": " + error) + "; nothing written");
                return kFailed;
            }
            progress.show(label, "writing", &control);
            CInterrupts::CDefaultAction uninterruptible;
            if (interrupts.received())
                return kInterrupted;
            const pelzo::CProgressShare share(1.0 - kSaveShare, kSaveShare);
            SSaveOptions save;
            save.colour = &colour;
            save.format = &format;
            save.encoding = request.encoding;
            savePicture(output, result.get(), save);
        } catch (const std::exception& e) {
            fail(e.what());
            return kFailed;
        }
        progress.clear();
        return kWritten;
    }

    // Refuses, before the method runs, a result that would be empty, that
    // the format cannot hold, or that does not fit in memory; kWritten when
    // the run may go on.
    EOutcome refuseBefore(const CPictureFile& picture, const picture::SFormat& format, const std::string& input,
                          const std::string& output) {
        const SSize source{picture.width(), picture.height()};
        const SSize size = destinationSize(parseScale(request.scale.c_str()), source.width, source.height);
        const std::string of = request.outDir.empty() ? "" : " for " + input;
        if (size.width <= 0 || size.height <= 0) {
            fail(std::string(row.name) + " gave no result" + of + ": at scale " + request.scale + " the " +
                 std::to_string(source.width) + " x " + std::to_string(source.height) + " picture becomes " +
                 std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels; nothing written");
            return kFailed;
        }
        const std::string problem = picture::sizeProblem(format, size.width, size.height);
        if (!problem.empty()) {
            fail("'" + output + "': " + problem);
            return kRefused;
        }
        SRunMemory need = estimateRun(source, size, format.heldBytes, scratchBytes(row, source, size));
        // Reading the picture may need more than the run after it.
        need.resident = std::max(need.resident, picture.decodeBytes());
        need.address = std::max(need.address, picture.decodeBytes());
        const SMemoryBudget budget = memoryBudget();
        if (!runFits(need, budget)) {
            auto mb = [](std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; };
            fail("not enough memory: zooming " + std::to_string(source.width) + " x " + std::to_string(source.height) +
                 " to " + std::to_string(size.width) + " x " + std::to_string(size.height) + of + " needs about " +
                 mb(need.resident) + (need.address > need.resident ? " (" + mb(need.address) + " mapped)" : "") +
                 ", this process may use " + mb(std::min(budget.resident, budget.address)) + "; nothing written");
            return kFailed;
        }
        return kWritten;
    }
};

int interruptedExit(CInterrupts& interrupts, CProgress& progress, const std::string& what) {
    progress.clear();
    std::cerr << "pelzo: interrupted; " << what << "\n";
    return 128 + (interrupts.received() ? interrupts.received() : SIGINT);
}

int zoomMany(SZoomer& z) {
    const SZoomRequest& r = z.request;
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
    for (const std::string& in : r.inputs) {
        dev_t dev;
        ino_t ino;
        if (identity(in, dev, ino))
            inputs.emplace(std::make_pair(dev, ino), in);
    }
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
        if (identity(out, dev, ino) && inputs.count({dev, ino})) {
            std::string message = in;
            message += ": not written, " + out + " would overwrite the input " + inputs[{dev, ino}];
            z.fail(message);
            ++failed;
            continue;
        }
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
                if (took < 60)
                    line << std::fixed << std::setprecision(1) << took << " s)";
                else
                    line << clockText(took) << ")";
                z.progress.print(line.str());
            }
        } else {
            ++failed;
        }
    }
    if (!r.quiet || failed)
        std::cerr << "pelzo: " << written << " of " << total << (total == 1 ? " file" : " files") << " zoomed into "
                  << r.outDir << (failed ? ", " + std::to_string(failed) + " failed" : "") << "\n";
    return failed ? 1 : 0;
}

}  // namespace

std::string outputPath(const std::string& input, const std::string& dir, const std::string& format) {
    std::string name = baseName(input);
    if (!format.empty()) {
        const std::size_t dot = name.find_last_of('.');
        name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + format;
    }
    return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

int runZoom(const SZoomRequest& request) {
    const bool bar = !request.quiet && isatty(STDERR_FILENO);
    CProgress progress(bar);
    if (request.quiet)
        pelzo::setLogStreams(nullptr, nullptr);
    else if (bar)
        pelzo::setLogStreams(request.verbose ? &progress.lines() : nullptr, &progress.lines());
    else
        pelzo::setLogStreams(&std::cerr, &std::cerr);

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::cerr << "pelzo: cannot start the picture library\n";
        return 1;
    }
    registerPictureFormats();

    CInterrupts interrupts;
    SZoomer z{request, methodTable()[std::size_t(request.method)], progress, interrupts};
    int rc;
    if (request.outDir.empty()) {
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
