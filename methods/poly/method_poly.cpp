#include "methods/poly/method_poly.h"

#include <ostream>

#include "image/log.h"

CPolyMethod::CPolyMethod(bool straight)
    : CPolyFamilyMethod(EPolyKind::kPolynomial, "Polynomial Interpolation", straight) {
    pelzo::out() << "CPolyMethod" << std::endl;
}

CPolyMethod::~CPolyMethod() {
    pelzo::out() << "~CPolyMethod" << std::endl;
}
