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

double parseScale(const char* text) {
    return text ? std::atof(text) : 0.0;
}

namespace {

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
void checkFitsInMemory(const SSize& source, const SSize& size, std::size_t scratch) {
    if (!runFits(estimateRun(source, size, 0, scratch), memoryBudget()))
        throw std::length_error("the zoomed picture is too large for this machine's memory");
}

std::size_t saturated(unsigned __int128 v) {
    return v > SIZE_MAX ? SIZE_MAX : std::size_t(v);
}

}  // namespace

SRunMemory estimateRun(SSize source, SSize destination, std::size_t writeBytesPerPixel, std::size_t scratch) {
    using Big = unsigned __int128;
    auto area = [](long long w, long long h) { return w > 0 && h > 0 ? Big(w) * Big(h) : Big(0); };
    const Big s = area(source.width, source.height), d = area(destination.width, destination.height);
    const Big between = std::max(area(destination.width, source.height), area(source.width, destination.height));
    constexpr unsigned kPlane = sizeof(double), kUsedPlanes = 3, kBitmap = 4;
    const Big work = kPlane * s + kPlane * between;
    const Big common = kBitmap * s + work + kBitmap * d + Big(writeBytesPerPixel) * d + Big(scratch);
    SRunMemory m;
    // A method writes three planes of each image; the other three stay
    // untouched pages.
    m.resident = saturated(common + kUsedPlanes * kPlane * (s + d));
    m.address = saturated(common + kPlaneCount * kPlane * (s + d));
    return m;
}

bool runFits(const SRunMemory& run, const SMemoryBudget& budget) {
    return run.resident <= budget.resident && run.address <= budget.address;
}

SSize destinationSize(double factor, int sourceWidth, int sourceHeight) {
    if (!std::isfinite(factor))
        return SSize{};
    SSize size;
    size.height = scaledSide(factor, sourceHeight);
    size.width = scaledSide(factor, sourceWidth);
    return size;
}

bool runPipeline(IMethod& method, const char* scaleText, const SRunIo& io, std::string* error) {
    std::string message;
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
        checkFitsInMemory(from, size, io.scratch ? io.scratch(from, size) : 0);
        SImage destination(size.width, size.height);
        bool ok;
        {
            const pelzo::CProgressShare share(kImportShare, kMethodShare);
            ok = method.process(destination, source);
        }
        const bool rgb = method.worksWithRGB();
        {
            const pelzo::CProgressShare share(kImportShare + kMethodShare, kExportShare);
            io.exportResult(destination, rgb);
        }
        return ok;
    } catch (const std::bad_alloc&) {
        message = "out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (const char* text) {
        message = text ? text : "unknown error";
    } catch (...) {
        message = "unknown error";
    }
    pelzo::out() << "Exception caught!" << std::endl;
    if (error)
        *error = message;
    return false;
}
