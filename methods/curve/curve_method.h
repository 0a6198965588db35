#pragma once
// What every curve method does with its driver: zoom the red, green and
// blue planes one after the other. Planes 3 to 5 are not touched.

#include <memory>

#include "methods/curve/curve.h"
#include "methods/method.h"

class CCurveMethod : public IMethod {
public:
    // Always true.
    bool process(SImage& destination, const SImage& source) override;
    bool worksWithRGB() override { return true; }

protected:
    explicit CCurveMethod(std::unique_ptr<ccurve_3d> driver);

private:
    std::unique_ptr<ccurve_3d> driver;
};
