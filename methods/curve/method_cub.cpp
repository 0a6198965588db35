/*
 * Hands CCurveMethod a fast driver that works with ccurve_cub_2d.
 */
#include "methods/curve/method_cub.h"

#include "methods/curve/fast.h"

CMethodCub::CMethodCub() : CCurveMethod(std::make_unique<ccurve_3dfast<ccurve_cub_2d>>()) {}
