#pragma once
// The simple curve methods. A method is its curve under a display name: a
// name, an alias and its place in the list below, which the tests walk; the
// method table names the alias in its own row, and the fast driver needs
// nothing per curve.

#include <memory>

#include "methods/curve/curve_method.h"
#include "methods/curve/fast.h"
#include "methods/curve/simple_curves.h"

// Zooms with the fast driver over Curve; writes no log lines.
template <class CurveT, const char* Name>
class CCurveMethodOf final : public CCurveMethod {
public:
    using Curve = CurveT;
    static constexpr const char* kName = Name;

    CCurveMethodOf() : CCurveMethod(std::make_unique<ccurve_3dfast<Curve>>()) {}
    const char* getName() override { return kName; }
};

inline constexpr char kLinearName[] = "Linear (KTR)";
inline constexpr char kSinName[] = "Sin (JW)";
inline constexpr char kCubName[] = "Cub (JW)";
inline constexpr char kXcubName[] = "Xcub (JW)";

using CMethodLinear = CCurveMethodOf<ccurve_linear_2d, kLinearName>;  // straight lines
using CMethodSin = CCurveMethodOf<ccurve_sin_2d, kSinName>;           // cosine blend
using CMethodCub = CCurveMethodOf<ccurve_cub_2d, kCubName>;           // cubic, clamped
using CMethodXcub = CCurveMethodOf<ccurve_xcub_2d, kXcubName>;        // cubic through reflections, clamped

// Every simple curve method, in the order of the method table.
template <class... Methods>
struct SCurveMethodList {};
using SimpleCurveMethods = SCurveMethodList<CMethodLinear, CMethodSin, CMethodCub, CMethodXcub>;
