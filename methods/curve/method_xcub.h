#pragma once
// "Xcub (JW)": a cubic through reflected neighbours of every row, then of every column, clamped into [0, 1].

#include "methods/curve/curve_method.h"

class CMethodXcub : public CCurveMethod {
public:
    static constexpr const char* kName = "Xcub (JW)";

    CMethodXcub();
    const char* getName() override { return kName; }
};
