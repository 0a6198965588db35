#include "methods/curve/curve_method.h"

#include "schedule/lines.h"

CCurveMethod::CCurveMethod(std::unique_ptr<ccurve_3d> d) : driver(std::move(d)) {}

bool CCurveMethod::process(SImage& destination, const SImage& source) {
    pelzo::forEachPlane(kRed, kBlue, [&](int k) {
        driver->borrow(source.planes[k]);
        driver->render(destination.planes[k]);
        // The plane is the caller's, and may go once the body ends.
        driver->clear_source();
    });
    return true;
}
