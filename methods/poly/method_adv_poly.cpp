/*
 * Runs the base class's two-pass zoom with the n + 2 coefficient fit, adding only log lines for
 * lifetime.
 */
#include "methods/poly/method_adv_poly.h"

#include <ostream>

#include "base/log.h"

CAdvPolyMethod::CAdvPolyMethod(bool useStraight)
    : CPolyFamilyMethod(EPolyKind::kAdvancedPolynomial, "Advanced Polynomial Interpolation", useStraight) {
    pelzo::out() << "CAdvPolyMethod" << std::endl;
}

CAdvPolyMethod::~CAdvPolyMethod() {
    pelzo::out() << "~CAdvPolyMethod" << std::endl;
}
