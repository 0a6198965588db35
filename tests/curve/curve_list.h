#pragma once
// The simple curve methods as the tests walk them, from the one list.

#include <memory>
#include <string>
#include <vector>

#include "methods/curve/curve_methods.h"

struct SCurveMethodCase {
    const char* name;  // the display name
    std::unique_ptr<IMethod> (*method)();
    std::unique_ptr<ccurve_points_2d> (*curve)();

    // The first word of the display name: "Linear", "Sin", ...
    std::string shortName() const {
        const std::string n = name;
        return n.substr(0, n.find(' '));
    }
};

template <class M>
SCurveMethodCase curveMethodCase() {
    return SCurveMethodCase{M::kName, [] { return std::unique_ptr<IMethod>(std::make_unique<M>()); },
                            [] { return std::unique_ptr<ccurve_points_2d>(std::make_unique<typename M::Curve>()); }};
}

template <class... M>
std::vector<SCurveMethodCase> curveMethodCases(SCurveMethodList<M...>) {
    return {curveMethodCase<M>()...};
}

inline const std::vector<SCurveMethodCase>& simpleCurveMethods() {
    static const std::vector<SCurveMethodCase> cases = curveMethodCases(SimpleCurveMethods());
    return cases;
}
