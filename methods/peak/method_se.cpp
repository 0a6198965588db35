/*
 * Scales a picture by first trying to write straight into the destination, and falls back to a
 * ScaleEdge object with its own result when that returns false.
 */
#include "methods/peak/method_se.h"

#include <memory>
#include <ostream>

#include "base/log.h"
#include "methods/peak/scale_edge.h"

CSEMethod::CSEMethod() {
    pelzo::out() << "CSEMethod" << std::endl;
}

CSEMethod::~CSEMethod() {
    pelzo::out() << "~CSEMethod" << std::endl;
}

bool CSEMethod::process(SImage& destination, const SImage& source) {
    pelzo::out() << "SE: creating object: " << std::flush;
    if (ScaleEdge::scaleInto(source, destination, kEdgeSteepness)) {
        pelzo::out() << "OK\nSE: Retrieving image: OK\n" << std::flush;
        return true;
    }
    // Reached only when the direct way returned false; it starts again from the source with the
    // same steepness.
    std::unique_ptr<ScaleEdge> scaler(new (std::nothrow) ScaleEdge(source, destination, kEdgeSteepness));
    pelzo::out() << "OK\nSE: Retrieving image: " << std::flush;
    if (!scaler) {
        pelzo::out() << "Failed\n" << std::flush;
        return false;
    }
    if (scaler->getResult()) {
        if (destination.planes[kRed].sink()) {
            // The scaler's result goes whole into a destination that writes into the result.
            SImage whole(destination.width, destination.height);
            // The temporary has the destination's size, so the export sees matching dimensions;
            // the planes are then handed over one at a time.
            scaler->exportScaled(whole);
            for (int k = kRed; k <= kBlue; ++k)
                putValues(destination.planes[k], whole.planes[k]);
        } else {
            scaler->exportScaled(destination);
        }
    }
    // Tested after the export, so an error flagged there counts as well as one from construction.
    if (scaler->failed) {
        pelzo::out() << "Failed\n" << std::flush;
        return false;
    }
    pelzo::out() << "OK\n" << std::flush;
    return true;
}
