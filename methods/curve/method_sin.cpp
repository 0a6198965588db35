/*
 * Hands CCurveMethod a fast driver that works with ccurve_sin_2d.
 */
#include "methods/curve/method_sin.h"

#include "methods/curve/fast.h"

CMethodSin::CMethodSin() : CCurveMethod(std::make_unique<ccurve_3dfast<ccurve_sin_2d>>()) {}
