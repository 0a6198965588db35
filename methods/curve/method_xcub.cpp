/*
 * Hands CCurveMethod a fast driver that works with ccurve_xcub_2d.
 */
#include "methods/curve/method_xcub.h"

#include "methods/curve/fast.h"

CMethodXcub::CMethodXcub() : CCurveMethod(std::make_unique<ccurve_3dfast<ccurve_xcub_2d>>()) {}
