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

protected:
    // straight: build an interpolator per line as the classes define it,
    // the reference the fast reading (the default) is checked against.
    CPolyFamilyMethod(EPolyKind kind, const char* processLine, bool straight);

private:
    void processLayer(SLayer& destination, const SLayer& source, const CLineZoom& vertical,
                      const CLineZoom& horizontal) const;
    void processLayerStraight(SLayer& destination, const SLayer& source) const;

    EPolyKind kind;
    const char* processLine;
    bool straight;
};
