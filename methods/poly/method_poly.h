#pragma once
// "Polynomial": the two-pass zoom with CPolyInt through every line.

#include "methods/poly/poly_method.h"

class CPolyMethod : public CPolyFamilyMethod {
public:
    static constexpr const char* kName = "Polynomial";

    // straight: the reference reading, one CPolyInt per line.
    explicit CPolyMethod(bool straight = false);
    ~CPolyMethod() override;
    const char* getName() override { return kName; }
};
