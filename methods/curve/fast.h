#pragma once
// The separable driver for the simple curves, fast: the same bytes as
// ccurve_3drgb's line-by-line reading, with where every sub-sample falls
// worked out once per pass, many lines evaluated per sub-sample and no
// allocation per line.

#include <memory>

#include "methods/curve/curve.h"
#include "methods/curve/simple_curves.h"

// Curve: one of the simple curves; its Kernel is evaluated directly.
template <class Curve>
class ccurve_3dfast : public ccurve_3drgb {
public:
    ccurve_3dfast() : ccurve_3drgb(std::make_unique<Curve>()) {}
    void render(SLayer& destination) override;
};

extern template class ccurve_3dfast<ccurve_linear_2d>;
extern template class ccurve_3dfast<ccurve_sin_2d>;
extern template class ccurve_3dfast<ccurve_cub_2d>;
extern template class ccurve_3dfast<ccurve_xcub_2d>;
