/*
 * Runs the peak finder with fixed settings and exports its map, reporting progress on the output
 * stream and failure by returning false.
 */
#include "methods/peak/method_peak.h"

#include <memory>
#include <ostream>

#include "base/log.h"
#include "methods/peak/simple_peak.h"

namespace {

// zero_cross, no merging, peaks that differ by less than 64/255 removed.
constexpr int kMode = 1;
constexpr std::uint16_t kMergeDistance = 0;
constexpr std::uint16_t kMergeLevel = 0;
// As a fraction of full scale this is 64/255, about 0.251.
constexpr std::uint16_t kRemoveLevel = 64;

}  // namespace

CPeakMethod::CPeakMethod() {
    pelzo::out() << "CPeakMethod" << std::endl;
}

CPeakMethod::~CPeakMethod() {
    pelzo::out() << "~CPeakMethod" << std::endl;
}

bool CPeakMethod::process(SImage& destination, const SImage& source) {
    pelzo::out() << "Peak: Creating object: " << std::flush;
    std::unique_ptr<SimplePeak> finder(new (std::nothrow)
                                           SimplePeak(source, kMode, kMergeDistance, kMergeLevel, kRemoveLevel));
    pelzo::out() << "OK\nPeak: Retrieving image " << std::flush;
    // A missing map and a failed export are both folded into the finder's own flag, so the single
    // test below covers them along with errors from construction.
    if (finder) {
        if (finder->peaks) {
            finder->peaks->exportImg(destination);
            if (finder->peaks->failed)
                finder->failed = true;
        } else {
            finder->failed = true;
        }
    }
    if (!finder || finder->failed) {
        // The finder and its memory are released before the closing message is written, on success
        // as well.
        finder.reset();
        pelzo::out() << "Failed\n" << std::flush;
        return false;
    }
    pelzo::out() << "OK\n" << std::flush;
    finder.reset();
    return true;
}
