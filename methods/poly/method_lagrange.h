#pragma once
// "Lagrange": the two-pass zoom with CLagrangeInt through every line.

#include "methods/poly/poly_method.h"

class CLagrangeMethod : public CPolyFamilyMethod {
public:
    static constexpr const char* kName = "Lagrange";

    // straight: the reference reading, one CLagrangeInt per line.
    explicit CLagrangeMethod(bool straight = false);
    ~CLagrangeMethod() override;
    const char* getName() override { return kName; }
};
