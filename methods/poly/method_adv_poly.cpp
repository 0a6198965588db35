#include "methods/poly/method_adv_poly.h"

#include <ostream>

#include "image/log.h"

CAdvPolyMethod::CAdvPolyMethod(bool straight)
    : CPolyFamilyMethod(EPolyKind::kAdvancedPolynomial, "Advanced Polynomial Interpolation", straight) {
    pelzo::out() << "CAdvPolyMethod" << std::endl;
}

CAdvPolyMethod::~CAdvPolyMethod() {
    pelzo::out() << "~CAdvPolyMethod" << std::endl;
}
