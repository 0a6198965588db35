/*
 * Carries one zoom from the source picture to the exported result. `pipeline` fixes the order:
 * import, size from the scale text, memory check, destination, method, export. The callbacks in
 * SRunIo supply the pictures and take the result, and progress shares divide the bar among the
 * steps. An exception from any of these steps ends in `caughtFailure`, which turns it into a
 * CError, and `runPipeline` reduces that to a flag and a message. The memory estimate is plain
 * arithmetic on the sizes and allocates nothing.
 */
#include "run/pipeline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "base/budget.h"
#include "base/log.h"
#include "schedule/lines.h"

// A null text, or one that does not start with a number, gives 0, which leads to an empty
// destination size. Text after the number is ignored, so "1.5x" reads as 1.5.
double parseScale(const char* text) {
    return text ? std::atof(text) : 0.0;
}

namespace {

// Truncates the zoomed side, so 2.5 times 101 gives 252. The range is checked before the
// conversion, as converting a value outside int's range is undefined.
int scaledSide(double factor, int side) {
    const long double p = std::trunc((long double)factor * (long double)side);
    if (!(p > 0))  // negative, zero or NaN
        return 0;
    if (p > (long double)INT_MAX)
        throw std::length_error("the zoomed picture is too large");
    return int(p);
}

// A run larger than the machine's memory is refused up front: with
// overcommit the allocation could succeed and the process die while
// filling it.
void checkFitsInMemory(const SSize& source, const SSize& size, std::size_t scratch, SRunShape shape) {
    if (!runFits(estimateRun(source, size, 0, scratch, shape), memoryBudget()))
        throw std::length_error("the zoomed picture is too large for this machine's memory");
}

// Clamping keeps an oversized estimate at the largest size_t; plain conversion would wrap it to a
// small number that could pass `runFits`.
std::size_t saturated(unsigned __int128 v) {
    return v > SIZE_MAX ? SIZE_MAX : std::size_t(v);
}

}  // namespace

SRunMemory estimateRun(SSize source, SSize destination, std::size_t writeBytesPerPixel, std::size_t scratch,
                       SRunShape shape) {
    using Big = unsigned __int128;
    // A side of zero or less counts as no pixels, since a negative one would become enormous in
    // the unsigned type.
    auto area = [](long long w, long long h) { return w > 0 && h > 0 ? Big(w) * Big(h) : Big(0); };
    const Big s = area(source.width, source.height), d = area(destination.width, destination.height);
    // Room for a picture zoomed along one axis only, taking the larger of the two orders. From 100
    // x 100 to 300 x 200 the candidates are 300 x 100 and 100 x 200, so 30000 pixels are counted.
    const Big between = std::max(area(destination.width, source.height), area(source.width, destination.height));
    constexpr unsigned kPlane = sizeof(double), kUsedPlanes = 3, kBitmap = 4;
    const Big work = kPlane * s + kPlane * between;
    const Big common = kBitmap * s + work + kBitmap * d + Big(writeBytesPerPixel) * d + Big(scratch);
    const Big destinationPlanes = shape.linesOut ? 0 : d;
    SRunMemory m;
    if (shape.planeByPlane) {
        m.resident = m.address = saturated(common + kPlane * (s + destinationPlanes));
        return m;
    }
    // A method writes three planes of each image; the other three stay
    // untouched pages.
    m.resident = saturated(common + kUsedPlanes * kPlane * (s + destinationPlanes));
    // Address space counts all the planes of each image, touched or not, so it can exceed the
    // budget while resident memory still fits.
    m.address = saturated(common + kPlaneCount * kPlane * (s + destinationPlanes));
    return m;
}

bool runFits(const SRunMemory& run, const SMemoryBudget& budget) {
    return run.resident <= budget.resident && run.address <= budget.address;
}

SSize destinationSize(double factor, int sourceWidth, int sourceHeight) {
    // Without this an infinite factor would reach `scaledSide` and throw for a positive side.
    if (!std::isfinite(factor))
        return SSize{};
    SSize size;
    size.height = scaledSide(factor, sourceHeight);
    size.width = scaledSide(factor, sourceWidth);
    return size;
}

std::optional<pelzo::CError> pipeline(IMethod& method, const char* scaleText, const SRunIo& io, bool& ok) {
    ok = false;
    std::optional<pelzo::CError> failure;
    try {
        // The import and the export take a small share of the progress each,
        // the method the rest; writing the file, after the run, the last bit.
        SImage source;
        {
            const pelzo::CProgressShare share(0.0, kImportShare);
            source = io.importSource();
        }
        const double factor = parseScale(scaleText);
        const SSize size = destinationSize(factor, source.width, source.height);
        const SSize from{source.width, source.height};
        // Must come before the destination is made, which may be the largest allocation of the
        // run.
        checkFitsInMemory(from, size, io.scratch ? io.scratch(from, size) : 0, io.shape);
        SImage destination;
        if (io.makeDestination) {
            // Where the run readies its result: a step of no share of its own.
            const pelzo::CProgressShare share(kImportShare, 0.0);
            destination = io.makeDestination(size);
        } else {
            destination = SImage(size.width, size.height);
        }
        if (io.ready)
            io.ready(destination, source);
        {
            const pelzo::CProgressShare share(kImportShare, kMethodShare);
            // A method that returns false has not thrown: the export still runs, and the caller
            // gets `ok` false without a failure.
            ok = method.process(destination, source);
        }
        const bool rgb = method.worksWithRGB();
        {
            const pelzo::CProgressShare share(kImportShare + kMethodShare, kExportShare);
            io.exportResult(destination, rgb);
        }
        return failure;
    } catch (...) {
        failure = caughtFailure();
    }
    // The export may throw after the method has already set `ok` to true.
    ok = false;
    pelzo::out() << "Exception caught!" << std::endl;
    return failure;
}

// Rethrows the exception being handled to sort it by type, so it may be called only from inside a
// catch block; elsewhere the bare throw ends the process. std::bad_alloc must stand before
// std::exception, its base, or it would be reported as kFailed.
pelzo::CError caughtFailure() {
    try {
        throw;
    } catch (const pelzo::CError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return pelzo::CError(pelzo::EError::kMemory, "out of memory");
    } catch (const std::exception& e) {
        return pelzo::CError(pelzo::EError::kFailed, e.what());
    } catch (const char* text) {
        return pelzo::CError(pelzo::EError::kFailed, text ? text : "unknown error");
    } catch (...) {
        return pelzo::CError(pelzo::EError::kFailed, "unknown error");
    }
}

bool runPipeline(IMethod& method, const char* scaleText, const SRunIo& io, std::string* error) {
    bool ok = false;
    const std::optional<pelzo::CError> failure = pipeline(method, scaleText, io, ok);
    // `error` is written only after an exception, so a false result can leave it as it was.
    if (failure && error)
        *error = failure->what();
    return ok;
}
