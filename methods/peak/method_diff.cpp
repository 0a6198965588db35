/*
 * Runs the difference maps over a picture and exports the absolute one, reporting progress on the
 * output stream and failure by returning false.
 */
#include "methods/peak/method_diff.h"

#include <memory>
#include <ostream>

#include "base/log.h"
#include "methods/peak/diffr.h"
#include "methods/peak/mdata.h"
#include "schedule/lines.h"

CDiffMethod::CDiffMethod() {
    pelzo::out() << "CDiffMethod" << std::endl;
}

CDiffMethod::~CDiffMethod() {
    pelzo::out() << "~CDiffMethod" << std::endl;
}

bool CDiffMethod::process(SImage& destination, const SImage& source) {
    pelzo::out() << "Diff: creating object: " << std::flush;
    // Declared outside the block so that it outlives the picture copy, which is released at the
    // closing brace; the maps no longer need it.
    std::unique_ptr<diffr> diff;
    {
        // The copy-in, the constructor's maps, the larger and the absolute
        // one, the export.
        if (copyLines(source) > 0)
            pelzo::expectLines(copyLines(source) + diffLines(std::uint16_t(source.height)) + 2LL * source.height +
                               source.width);
        std::unique_ptr<mData> picture(new (std::nothrow) mData(source));
        diff.reset(new (std::nothrow) diffr(picture.get()));
    }
    pelzo::out() << "OK\nDiff: retrieving image: " << std::flush;
    mData* map = diff ? diff->getAbs() : nullptr;
    if (map)
        map->exportImg(destination);
    // Read after the export, because exportImg reports a size mismatch only through the map's
    // failed flag.
    if (!diff || diff->failed || !map || map->failed) {
        pelzo::out() << "Failed\n" << std::flush;
        return false;
    }
    diff.reset();
    pelzo::out() << "OK\n" << std::flush;
    return true;
}
