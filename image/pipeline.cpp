/*
 * Runs one zoom from import to export and turns whatever is thrown on the way into a false result
 * with a message. The factor and the imported picture's size determine the destination size, which
 * is checked against physical memory before the planes are allocated. The method then fills the
 * destination, and the caller's export function receives it.
 */
#include "image/pipeline.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "image/log.h"

double parseScale(const char* text) { return text ? std::atof(text) : 0.0; }

namespace {

int scaledSide(double factor, int side) {
    // The wider product can change the result: the double nearest 0.7 lies just below it, so a
    // side of 10 gives 6.99... and truncates to 6, where a product rounded to double would give 7.
    const long double p = std::trunc((long double)factor * (long double)side);
    if (!(p > 0))  // negative, zero or NaN
        return 0;
    if (p > (long double)INT_MAX)
        throw std::length_error("the zoomed picture is too large");
    return int(p);
}

// A destination larger than the machine's memory is refused up front: with
// overcommit the allocation could succeed and the process die while
// filling it.
void checkFitsInMemory(const SSize& size) {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return;
    const std::size_t bytes = imageBytes(size.width, size.height);
    // Comparing whole pages avoids multiplying the page count by the page size; a saturated byte
    // count is refused here too.
    if (bytes / std::size_t(pageSize) >= std::size_t(pages))
        throw std::length_error("the zoomed picture is too large for this machine's memory");
}

}  // namespace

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
        const SImage source = io.importSource();
        const double factor = parseScale(scaleText);
        const SSize size = destinationSize(factor, source.width, source.height);
        checkFitsInMemory(size);
        SImage destination(size.width, size.height);
        const bool ok = method.process(destination, source);
        const bool rgb = method.worksWithRGB();
        // Export runs inside the try as well, so an exception from it also makes the run false.
        // When process merely returns false, *error is left untouched.
        io.exportResult(destination, rgb);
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
