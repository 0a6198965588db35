#pragma once
// "Advanced Polynomial": the two-pass zoom with CAdvPolyInt through every line.

#include "methods/poly/poly_method.h"

class CAdvPolyMethod : public CPolyFamilyMethod {
public:
    static constexpr const char* kName = "Advanced Polynomial";

    // straight: the reference reading, one CAdvPolyInt per line.
    explicit CAdvPolyMethod(bool straight = false);
    ~CAdvPolyMethod() override;
    const char* getName() override { return kName; }
};
