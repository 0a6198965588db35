/*
 * Sends each colour plane through one Fourier driver: the source plane is lent, rendered into the
 * destination, then released before the next. The driver's tables outlast the single planes and
 * are dropped once per run. Separately, the first maker constructed registers itself in a
 * file-local pointer, through which instance() finds it.
 */
#include "methods/curve/method_furje.h"

#include "base/log.h"
#include "methods/curve/furje_fast.h"
#include "schedule/lines.h"

CMethodFurje2d::CMethodFurje2d() : CMethodFurje2d(std::make_unique<ccurve_3dfurje_fast>()) {}

CMethodFurje2d::CMethodFurje2d(std::unique_ptr<ccurve_3dfurje> d) : driver(std::move(d)) {}

bool CMethodFurje2d::process(SImage& destination, const SImage& source) {
    static const char* const kLabels[] = {"Red layer:", "Green layer:", "Blue layer:"};
    pelzo::out() << "Starting Furje method." << std::endl;
    // The tables go however the run ends, a cancelled one included.
    struct SForget {
        ccurve_3dfurje& driver;
        ~SForget() { driver.forget_tables(); }
    } forget{*driver};
    pelzo::forEachPlane(kRed, kBlue, [&](int k) {
        pelzo::out() << kLabels[k] << std::endl;
        driver->borrow(source.planes[k]);
        driver->render(destination.planes[k]);
        // The plane is the caller's, and may go once the body ends.
        driver->clear_source();
    });
    return true;
}

namespace {

CFurje2dMaker* first = nullptr;  // constant-initialised: safe before any constructor runs

}  // namespace

CFurje2dMaker::CFurje2dMaker() {
    if (!first)
        first = this;
    pelzo::out() << "CFurje2dMaker" << std::endl;
}

CFurje2dMaker::~CFurje2dMaker() {
    pelzo::out() << "~CFurje2dMaker" << std::endl;
    // Destroying a maker that never registered must leave the registered one reachable.
    if (first == this)
        first = nullptr;
}

std::unique_ptr<IMethod> CFurje2dMaker::makeMethod() {
    pelzo::out() << "CFurje2dMaker::makeMethod" << std::endl;
    return std::make_unique<CMethodFurje2d>();
}

CFurje2dMaker& CFurje2dMaker::instance() {
    if (first)
        return *first;
    // Building this one runs the constructor, which sets `first`, so later calls return from the
    // test above.
    static CFurje2dMaker made;
    return made;
}
