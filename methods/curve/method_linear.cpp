/*
 * Hands CCurveMethod a fast driver that works with ccurve_linear_2d.
 */
#include "methods/curve/method_linear.h"

#include "methods/curve/fast.h"

CMethodLinear::CMethodLinear() : CCurveMethod(std::make_unique<ccurve_3dfast<ccurve_linear_2d>>()) {}
