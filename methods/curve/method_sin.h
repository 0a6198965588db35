#pragma once
// "Sin (JW)": a cosine blend between the samples of every row, then of every column.

#include "methods/curve/curve_method.h"

class CMethodSin : public CCurveMethod {
public:
    static constexpr const char* kName = "Sin (JW)";

    CMethodSin();
    const char* getName() override { return kName; }
};
