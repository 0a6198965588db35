/*
 * Picks the basis-polynomial fit for the base class's zoom, so its tables come from CLagrangePlan,
 * not an elimination.
 */
#include "methods/poly/method_lagrange.h"

#include <ostream>

#include "base/log.h"

CLagrangeMethod::CLagrangeMethod(bool useStraight)
    : CPolyFamilyMethod(EPolyKind::kLagrange, "Lagrange Interpolation", useStraight) {
    pelzo::out() << "CLagrangeMethod" << std::endl;
}

CLagrangeMethod::~CLagrangeMethod() {
    pelzo::out() << "~CLagrangeMethod" << std::endl;
}
