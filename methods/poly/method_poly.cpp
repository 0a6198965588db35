/*
 * Picks the plain power system, n coefficients for n samples, and leaves all plane processing to
 * the base.
 */
#include "methods/poly/method_poly.h"

#include <ostream>

#include "base/log.h"

CPolyMethod::CPolyMethod(bool useStraight)
    : CPolyFamilyMethod(EPolyKind::kPolynomial, "Polynomial Interpolation", useStraight) {
    pelzo::out() << "CPolyMethod" << std::endl;
}

CPolyMethod::~CPolyMethod() {
    pelzo::out() << "~CPolyMethod" << std::endl;
}
