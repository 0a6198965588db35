#pragma once
// "Cub (JW)": a cubic through the neighbour differences of every row, then of every column, clamped into [0, 1].

#include "methods/curve/curve_method.h"

class CMethodCub : public CCurveMethod {
public:
    static constexpr const char* kName = "Cub (JW)";

    CMethodCub();
    const char* getName() override { return kName; }
};
