#pragma once
// What the three polynomial methods share: each zooms the red, green and
// blue planes separably, every source column to the destination height,
// then every row of that to the destination width, with one polynomial
// through all samples of each line. Planes 3 to 5 are not touched.

#include "methods/method.h"
#include "methods/poly/line_plan.h"

// Bytes the fast reading's tables take at most for a zoom of `source` to
// `destination`, so that a run that cannot hold them is refused first.
std::size_t polyTableBytes(EPolyKind kind, int sourceWidth, int sourceHeight, int destinationWidth,
                           int destinationHeight);

class CPolyFamilyMethod : public IMethod {
public:
    // Writes the process line, then per plane "Processing <Colour> Layer",
    // one dot per line, in line order whatever the threads, and "Done.";
    // always true. The fast reading spreads the lines of each pass over the
    // runner's workers.
    bool process(SImage& destination, const SImage& source) override;
    bool worksWithRGB() override { return true; }

    // Logs "~" and the class's name.
    ~CPolyFamilyMethod() override;

protected:
    // Logs `className`. straight: build an interpolator per line as the
    // classes define it, the reference the fast reading (the default) is
    // checked against.
    CPolyFamilyMethod(EPolyKind kind, const char* className, const char* processLine, bool straight);

private:
    void processLayer(SLayer& destination, const SLayer& source, const CLineZoom& vertical,
                      const CLineZoom& horizontal) const;
    void processLayerStraight(SLayer& destination, const SLayer& source) const;

    EPolyKind kind;
    const char* className;
    const char* processLine;
    bool straight;
};

// The names of one kind: the display name, the class's (which its
// constructor and destructor log) and the process line.
template <EPolyKind Kind>
struct SPolyNames;
template <>
struct SPolyNames<EPolyKind::kPolynomial> {
    static constexpr const char* kName = "Polynomial";
    static constexpr const char* kClass = "CPolyMethod";
    static constexpr const char* kProcess = "Polynomial Interpolation";
};
template <>
struct SPolyNames<EPolyKind::kAdvancedPolynomial> {
    static constexpr const char* kName = "Advanced Polynomial";
    static constexpr const char* kClass = "CAdvPolyMethod";
    static constexpr const char* kProcess = "Advanced Polynomial Interpolation";
};
template <>
struct SPolyNames<EPolyKind::kLagrange> {
    static constexpr const char* kName = "Lagrange";
    static constexpr const char* kClass = "CLagrangeMethod";
    static constexpr const char* kProcess = "Lagrange Interpolation";
};

// "Polynomial", "Advanced Polynomial" and "Lagrange": the two-pass zoom with
// the kind's interpolator through every line.
template <EPolyKind Kind>
class CPolyKindMethod : public CPolyFamilyMethod {
public:
    static constexpr const char* kName = SPolyNames<Kind>::kName;
    static constexpr EPolyKind kKind = Kind;

    // useStraight: the reference reading, one interpolator per line.
    explicit CPolyKindMethod(bool useStraight = false)
        : CPolyFamilyMethod(Kind, SPolyNames<Kind>::kClass, SPolyNames<Kind>::kProcess, useStraight) {}
    const char* getName() override { return kName; }
};

using CPolyMethod = CPolyKindMethod<EPolyKind::kPolynomial>;
using CAdvPolyMethod = CPolyKindMethod<EPolyKind::kAdvancedPolynomial>;
using CLagrangeMethod = CPolyKindMethod<EPolyKind::kLagrange>;
