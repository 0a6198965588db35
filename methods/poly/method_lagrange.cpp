#include "methods/poly/method_lagrange.h"

#include <ostream>

#include "image/log.h"

CLagrangeMethod::CLagrangeMethod(bool straight)
    : CPolyFamilyMethod(EPolyKind::kLagrange, "Lagrange Interpolation", straight) {
    pelzo::out() << "CLagrangeMethod" << std::endl;
}

CLagrangeMethod::~CLagrangeMethod() {
    pelzo::out() << "~CLagrangeMethod" << std::endl;
}
