#pragma once
// "Linear (KTR)": straight lines between the samples of every row, then of every column.

#include "methods/curve/curve_method.h"

class CMethodLinear : public CCurveMethod {
public:
    static constexpr const char* kName = "Linear (KTR)";

    CMethodLinear();
    const char* getName() override { return kName; }
};
